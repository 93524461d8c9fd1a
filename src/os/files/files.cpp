#include "os/files/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "os/files/path_resolver.h"
#include "os/process/ansi_text.h"
#include "os/process/forced_end.h"

namespace os {
namespace {

// The whole count unless the file ends or fails first.
int64_t read_fully(int fd, uint8_t* to, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd, to + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t write_fully(int fd, const uint8_t* from, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd, from + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

// As write_fully, but only until the deadline: a pipe or device that takes nothing more (its
// reader stopped) gives up its tail rather than the end of the process.
int64_t write_until(int fd, const uint8_t* from, int64_t count,
                    std::chrono::steady_clock::time_point deadline) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) (void)::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd, from + done, static_cast<size_t>(count - done));
    if (n > 0) {
      done += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    pollfd p{fd, POLLOUT, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
  }
  return done;
}

bool has_wildcards(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

uint8_t fold(char c, bool ansiLetters) {
  const uint8_t b = static_cast<uint8_t>(c);
  return ansiLetters ? ansi_upper(b) : b >= 'a' && b <= 'z' ? b - ('a' - 'A') : b;
}

// * matches any run of bytes, ? one byte, everything else itself ignoring letter case: the code
// page's letters for a name in the program's text, ASCII letters for one that kept Linux's bytes.
bool wildcard_match(std::string_view pattern, std::string_view name, bool ansiLetters) {
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || fold(pattern[p], ansiLetters) == fold(name[n], ansiLetters))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// An entry's record, its name as the program reads it; a link that leads nowhere counts as a
// file of size 0.
FindData describe(int dirFd, const char* path, std::string name) {
  FindData data;
  data.name = std::move(name);
  struct stat st;
  if (fstatat(dirFd, path, &st, 0) == 0) {
    data.directory = S_ISDIR(st.st_mode);
    data.size = static_cast<uint64_t>(st.st_size);
  }
  return data;
}

// The files open now, for a forced end. Never destroyed: that end may come while the process
// runs its exit-time destructors.
struct OpenFiles {
  std::timed_mutex lock;
  std::vector<BufferedFile*> files;
};

OpenFiles& open_files() {
  static OpenFiles* f = new OpenFiles;
  return *f;
}

}  // namespace

// ---- BufferedFile ----

std::unique_ptr<BufferedFile> BufferedFile::open(std::string_view path, Mode mode) {
  const std::string resolved = resolve_path(path);
  if (resolved.empty()) return nullptr;
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::kRead: flags |= O_RDONLY; break;
    case Mode::kWrite: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case Mode::kReadWrite: flags |= O_RDWR; break;
  }
  const int fd = ::open(resolved.c_str(), flags, 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<BufferedFile>(new BufferedFile(fd, mode));
}

BufferedFile::BufferedFile(int fd, Mode mode)
    : fd_(fd),
      readable_(mode != Mode::kWrite),
      writable_(mode != Mode::kRead),
      buffer_(new uint8_t[kBufferSize]) {
  static const bool watched = (set_forced_end_writer(writeOutOpenFiles), true);
  (void)watched;
  std::lock_guard g(open_files().lock);
  open_files().files.push_back(this);
}

BufferedFile::~BufferedFile() {
  {
    std::lock_guard g(lock_);
    (void)flush();  // closing: the file commands report no write failure
    ::close(fd_);
  }
  std::lock_guard g(open_files().lock);
  std::erase(open_files().files, this);
}

bool BufferedFile::Lock::try_lock_until(std::chrono::steady_clock::time_point deadline) {
  while (held_.exchange(true, std::memory_order_acquire)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void BufferedFile::Lock::yield() { std::this_thread::yield(); }

void BufferedFile::writeOutOpenFiles() {
  // A write that never returns (a pipe nobody reads) keeps its file's lock: the others are
  // written all the same, and the end is not held up for long. Nor is it by a write of ours into
  // a pipe that takes nothing more.
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::seconds(1);
  const auto writesEnd = start + std::chrono::seconds(2);
  OpenFiles& open = open_files();
  if (!open.lock.try_lock_until(deadline)) return;
  for (BufferedFile* f : open.files)
    if (f->lock_.try_lock_until(deadline)) {
      if (f->pending_ != 0)  // ending: nothing to report a failure to
        (void)write_until(f->fd_, f->buffer_.get(), f->pending_, writesEnd);
      f->pending_ = 0;
      f->lock_.unlock();
    }
  open.lock.unlock();
}

bool BufferedFile::flush() {
  if (pending_ == 0) return true;  // also once closed
  const bool ok = write_fully(fd_, buffer_.get(), pending_) == pending_;
  pending_ = 0;
  return ok;
}

// Puts the system's position back where the program's is, so the next write lands there.
void BufferedFile::dropReadAhead() {
  if (readEnd_ > readPos_) lseek(fd_, -static_cast<off_t>(readEnd_ - readPos_), SEEK_CUR);
  readPos_ = readEnd_ = 0;
}

int32_t BufferedFile::read(void* buffer, int32_t count) {
  if (!readable_ || count <= 0) return 0;
  std::lock_guard g(lock_);
  if (!flush()) return 0;
  uint8_t* to = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    if (readPos_ == readEnd_) {
      readPos_ = readEnd_ = 0;
      // A large rest goes straight to the caller; a small one through the buffer.
      if (count - done >= kBufferSize) {
        done += static_cast<int32_t>(read_fully(fd_, to + done, count - done));
        break;
      }
      readEnd_ = static_cast<int32_t>(read_fully(fd_, buffer_.get(), kBufferSize));
      if (readEnd_ == 0) break;
    }
    const int32_t n = std::min(count - done, readEnd_ - readPos_);
    std::memcpy(to + done, buffer_.get() + readPos_, static_cast<size_t>(n));
    readPos_ += n;
    done += n;
  }
  return done;
}

int32_t BufferedFile::write(const void* buffer, int32_t count) {
  if (!writable_ || count <= 0) return 0;
  std::lock_guard g(lock_);
  dropReadAhead();
  const uint8_t* from = static_cast<const uint8_t*>(buffer);
  if (pending_ + count > kBufferSize) {
    if (!flush()) return 0;
    if (count >= kBufferSize) return static_cast<int32_t>(write_fully(fd_, from, count));
  }
  std::memcpy(buffer_.get() + pending_, from, static_cast<size_t>(count));
  pending_ += count;
  if (pending_ == kBufferSize && !flush()) return 0;
  return count;
}

bool BufferedFile::atEnd() {
  if (!readable_) return true;
  std::lock_guard g(lock_);
  if (readPos_ < readEnd_) return false;
  if (!flush()) return true;
  readPos_ = 0;
  readEnd_ = static_cast<int32_t>(read_fully(fd_, buffer_.get(), kBufferSize));
  return readEnd_ == 0;
}

int64_t BufferedFile::position() const {
  std::lock_guard g(lock_);
  return positionHeld();
}

int64_t BufferedFile::positionHeld() const {
  const off_t system = lseek(fd_, 0, SEEK_CUR);
  if (system < 0) return -1;
  return static_cast<int64_t>(system) - (readEnd_ - readPos_) + pending_;
}

int64_t BufferedFile::seek(int64_t offset, bool fromStart) {
  std::lock_guard g(lock_);
  int64_t target = offset;
  if (!fromStart) {
    const int64_t here = positionHeld();
    if (here < 0) return -1;
    target += here;
  }
  if (target < 0) return -1;
  (void)flush();  // the file commands report no write failure
  readPos_ = readEnd_ = 0;
  const off_t moved = lseek(fd_, static_cast<off_t>(target), SEEK_SET);
  return moved < 0 ? -1 : static_cast<int64_t>(moved);
}

// ---- FileFind ----

FileFind::FileFind(void* dir, std::string name) : dir_(dir), name_(std::move(name)) {}

FileFind::~FileFind() {
  if (dir_) closedir(static_cast<DIR*>(dir_));
}

std::unique_ptr<FileFind> FileFind::first(std::string_view pattern, FindData& found) {
  const std::string resolved = resolve_path(pattern);
  const size_t slash = resolved.rfind('/');
  // The program's text again: a pattern left unmatched came back in its UTF-8 form.
  const std::string name =
      program_text(slash == std::string::npos ? resolved : resolved.substr(slash + 1));
  if (name.empty()) return nullptr;
  if (!has_wildcards(name)) {
    struct stat st;
    if (lstat(resolved.c_str(), &st) != 0) return nullptr;
    found = describe(AT_FDCWD, resolved.c_str(), name);
    return std::unique_ptr<FileFind>(new FileFind(nullptr, name));
  }
  std::string directory = slash == std::string::npos ? "." : resolved.substr(0, slash);
  if (directory.empty()) directory = "/";
  DIR* dir = opendir(directory.c_str());
  if (!dir) return nullptr;
  std::unique_ptr<FileFind> search(new FileFind(dir, name));
  if (!search->next(found)) return nullptr;
  return search;
}

bool FileFind::next(FindData& found) {
  if (!dir_) return false;
  DIR* dir = static_cast<DIR*>(dir_);
  while (dirent* e = readdir(dir)) {
    std::string name = program_text(e->d_name);
    if (!wildcard_match(name_, name, reads_in_code_page(e->d_name))) continue;
    found = describe(dirfd(dir), e->d_name, std::move(name));
    return true;
  }
  return false;
}

// ---- Plain operations ----

EntryType entry_type(std::string_view path) {
  struct stat st;
  if (stat(resolve_path(path).c_str(), &st) != 0) return EntryType::kMissing;
  return S_ISDIR(st.st_mode) ? EntryType::kDirectory : EntryType::kFile;
}

bool create_directory(std::string_view path) {
  return mkdir(resolve_path(path).c_str(), 0777) == 0;
}

bool remove_directory(std::string_view path) { return rmdir(resolve_path(path).c_str()) == 0; }

bool delete_file(std::string_view path) {
  const std::string resolved = resolve_path(path);
  struct stat st;
  if (lstat(resolved.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return unlink(resolved.c_str()) == 0;
}

bool copy_file(std::string_view from, std::string_view to) {
  const std::string source = resolve_path(from), target = resolve_path(to);
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat sourceStat;
  if (fstat(in, &sourceStat) != 0 || S_ISDIR(sourceStat.st_mode)) {
    ::close(in);
    return false;
  }
  // Opened without truncating first: a target that is the source itself must keep its bytes.
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, sourceStat.st_mode & 0777);
  if (out < 0) {
    ::close(in);
    return false;
  }
  struct stat targetStat;
  bool ok = fstat(out, &targetStat) == 0 &&
            !(targetStat.st_dev == sourceStat.st_dev && targetStat.st_ino == sourceStat.st_ino);
  if (ok) {
    ok = ftruncate(out, 0) == 0;
    std::vector<uint8_t> block(65536);
    for (int64_t n; ok && (n = ::read(in, block.data(), block.size())) != 0;) {
      if (n < 0) {
        ok = errno == EINTR;
        continue;
      }
      ok = write_fully(out, block.data(), n) == n;
    }
    if (close(out) != 0) ok = false;
    if (!ok) unlink(target.c_str());
  } else {
    close(out);
  }
  ::close(in);
  return ok;
}

bool set_current_directory(std::string_view path) { return chdir(resolve_path(path).c_str()) == 0; }

std::string current_directory() {
  std::string text(256, '\0');
  for (;;) {
    if (getcwd(text.data(), text.size())) {
      text.resize(std::strlen(text.c_str()));
      return program_text(text);
    }
    if (errno != ERANGE) return {};
    text.resize(text.size() * 2);
  }
}

}  // namespace os
