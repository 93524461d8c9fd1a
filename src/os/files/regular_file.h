#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace os {

struct FileClose {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileClose>;

// The file at `path` open for reading when it is a regular file; null for anything else
// (missing, unreadable, a directory, a FIFO, a device). A FIFO without a writer would block an
// ordinary open for ever, and a device such as /dev/zero never ends: the open does not wait, and
// what it opened is looked at before a byte is read.
inline FilePtr open_regular_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  const int flags = ::fcntl(fd, F_GETFL);
  FILE* f = nullptr;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 &&
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
    f = ::fdopen(fd, "rb");
  if (f == nullptr) ::close(fd);
  return FilePtr(f);
}

// What is left to read of the file.
inline std::vector<char> read_rest(FILE* f) {
  std::vector<char> bytes;
  char chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
    bytes.insert(bytes.end(), chunk, chunk + n);
  return bytes;
}

}  // namespace os
