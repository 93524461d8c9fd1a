// A process that ends without its program thread (os/process/forced_end.h) still writes out what
// its open files buffer, even while a write of another file never returns.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "os/files/files.h"
#include "os/process/forced_end.h"
#include "support/scratch_dir.h"

namespace {

// Runs `body` in a child process; its wait status, or -1 when it has not ended after a minute
// (it is killed then).
int status_of_child(const std::function<void()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(99);  // the body was to end the process itself
  }
  int status = 0;
  for (int i = 0; i < 600; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

// Opens `path` for writing and hands it bytes that stay in its buffer.
std::unique_ptr<os::BufferedFile> buffered(const std::string& path, const std::string& text) {
  auto f = os::BufferedFile::open(path, os::BufferedFile::Mode::kWrite);
  if (f &&
      f->write(text.data(), static_cast<int32_t>(text.size())) != static_cast<int32_t>(text.size()))
    f.reset();
  return f;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(ForcedEnd, WritesOutTheOpenFilesAndEndsAsTheRequestSays) {
  const struct {
    int sig;
    bool exited;  // with status 1, else by the signal
  } cases[] = {{0, true}, {SIGTERM, false}, {SIGHUP, false}};
  for (const auto& [sig, exited] : cases) {
    const ScratchDir scratch;
    const std::string a = scratch / "a.txt", b = scratch / "b.txt";
    const int status = status_of_child([&] {
      auto first = buffered(a, "first line\r\n");
      // The second write does not fit beside the first: the first goes out, the second waits.
      auto second = buffered(b, std::string(3000, 'b'));
      const std::string more = std::string(2000, 'b') + "tail";
      if (!first || !second || second->write(more.data(), 2004) != 2004) _exit(98);
      os::force_end(sig);
    });
    ASSERT_NE(status, -1) << sig << ": the child did not end";
    if (exited) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << sig << ": " << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << ": " << status;
    }
    EXPECT_EQ(file_text(a), "first line\r\n") << sig;
    EXPECT_EQ(file_text(b), std::string(5000, 'b') + "tail") << sig;
  }
}

// A named pipe whose reader keeps it open (so a writer's open does not wait) and never reads.
struct UnreadPipe {
  ScratchDir scratch;
  std::string path = scratch / "pipe";
  int reader =
      mkfifo(path.c_str(), 0600) == 0 ? open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
  UnreadPipe() = default;
  UnreadPipe(const UnreadPipe&) = delete;
  UnreadPipe& operator=(const UnreadPipe&) = delete;
  ~UnreadPipe() {
    if (reader >= 0) close(reader);
  }
};

// A write into a pipe that nobody reads never returns and keeps that file's lock: the other files
// are written out all the same, and the process ends.
TEST(ForcedEnd, AWriteThatNeverReturnsHoldsUpNoOtherFile) {
  const UnreadPipe unread;
  ASSERT_GE(unread.reader, 0);
  const std::string &pipe = unread.path, kept = unread.scratch / "kept.txt";
  const int reader = unread.reader;
  const int status = status_of_child([&] {
    auto file = buffered(kept, "kept\r\n");
    auto stuck = os::BufferedFile::open(pipe, os::BufferedFile::Mode::kWrite);
    if (!file || !stuck) _exit(98);
    std::thread([&] {
      const std::vector<char> lots(1 << 20, 'x');  // far more than the pipe holds
      (void)stuck->write(lots.data(), static_cast<int32_t>(lots.size()));
    }).detach();
    // The pipe is full: the write waits inside the file's call.
    for (int queued = 0; queued < 4096;) {
      if (ioctl(reader, FIONREAD, &queued) != 0) _exit(97);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    os::force_end(0);
  });
  ASSERT_NE(status, -1) << "the child did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(file_text(kept), "kept\r\n");
}

// A pipe nobody reads, already full, with bytes of the file's still in its buffer and no call of
// its in progress: the write-out gives up on that pipe in bounded time and the process ends; the
// other files are written out.
TEST(ForcedEnd, AFullPipeWithBytesBufferedDoesNotHoldTheEnd) {
  const UnreadPipe unread;
  ASSERT_GE(unread.reader, 0);
  const std::string &pipe = unread.path, kept = unread.scratch / "kept.txt";
  const int status = status_of_child([&] {
    auto file = buffered(kept, "kept\r\n");
    const int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (!file || writer < 0) _exit(98);
    // Fill the pipe to the last byte, then leave a few bytes in a file of it.
    const std::vector<char> chunk(4096, 'x');
    while (write(writer, chunk.data(), chunk.size()) > 0) {
    }
    while (write(writer, chunk.data(), 1) > 0) {
    }
    auto stuck = buffered(pipe, "tail");
    if (!stuck) _exit(97);
    os::force_end(0);
  });
  ASSERT_NE(status, -1) << "the child did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(file_text(kept), "kept\r\n");
}
