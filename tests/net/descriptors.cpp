/*
 * Uses up the process's open-file slots. The constructor saves the limit and lowers it to the
 * highest descriptor in use plus 17. It then opens /dev/null until open fails with EMFILE, and
 * closes `spare` of those descriptors again. The destructor closes the rest and puts back the
 * saved limit.
 */
#include "descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

NoDescriptors::NoDescriptors(int spare) {
  EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &saved_), 0);
  // The highest descriptor in use bounds what the process holds.
  int highest = 0;
  for (int fd = 0; fd < 65536 && static_cast<rlim_t>(fd) < saved_.rlim_cur; ++fd)
    if (fcntl(fd, F_GETFD) != -1) highest = fd;
  rlimit low = saved_;
  // For example, if descriptor 9 is the highest in use, the limit becomes 26, which leaves 16
  // slots to take.
  low.rlim_cur = static_cast<rlim_t>(highest) + 1 + 16;
  EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  for (;;) {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      EXPECT_EQ(errno, EMFILE);
      break;
    }
    taken_.push_back(fd);
  }
  for (int i = 0; i < spare && !taken_.empty(); ++i) {
    close(taken_.back());
    taken_.pop_back();
  }
}

NoDescriptors::~NoDescriptors() {
  for (int fd : taken_) close(fd);
  setrlimit(RLIMIT_NOFILE, &saved_);
}
