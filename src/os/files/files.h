#pragma once
#include <cstdint>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

// Files and directories as the file commands knew them from Windows: a buffered file opened with
// a binary mode string, directory searches with wildcards, and the plain file operations. Every
// path a program gives goes through the shared resolver first.
namespace os {

// A file read ahead and written behind through one buffer. Reads and writes may follow each
// other in any order: each happens at the position the one before left, as if unbuffered. A
// process that ends without its program thread's help (os/process/forced_end.h) still writes out
// what every open file buffers.
class BufferedFile {
 public:
  enum class Mode { kRead, kWrite, kReadWrite };  // "rb", "wb" (creates or empties), "r+b"
  static constexpr int32_t kBufferSize = 4096;

  // Null when the file cannot be opened so: missing (for kRead and kReadWrite), no permission,
  // a directory, a bad path.
  static std::unique_ptr<BufferedFile> open(std::string_view path, Mode mode);
  // Writes out what is still buffered.
  ~BufferedFile();
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  // Bytes read, fewer at the end of the file; 0 for a file not open for reading.
  [[nodiscard]] int32_t read(void* buffer, int32_t count);
  // Bytes taken; 0 for a file not open for writing.
  [[nodiscard]] int32_t write(const void* buffer, int32_t count);
  // Bytes read ahead and not consumed yet.
  int32_t readAhead() const { return readEnd_ - readPos_; }
  // True when no byte can be read at the position (also for a file not open for reading); may
  // read ahead.
  bool atEnd();
  // Moves to offset from the start, or from the position; the new position, or -1 when the
  // move fails (the position then stays).
  [[nodiscard]] int64_t seek(int64_t offset, bool fromStart);
  // The position as bytes from the start; -1 when the system cannot tell it.
  int64_t position() const;

 private:
  BufferedFile(int fd, Mode mode);
  [[nodiscard]] bool flush();
  void dropReadAhead();
  int64_t positionHeld() const;
  // The forced end's write-out: every open file's buffer, each lock waited for a bounded time.
  static void writeOutOpenFiles();

  // Held by each operation and by the forced end's write-out, never across anything but the
  // file's own reads and writes. Taken without a call into the C library: the small reads and
  // writes of ReadByte and WriteByte are a hot path, and only the write-out ever waits for it.
  class Lock {
   public:
    void lock() {
      while (held_.exchange(true, std::memory_order_acquire)) yield();
    }
    void unlock() { held_.store(false, std::memory_order_release); }
    [[nodiscard]] bool try_lock_until(std::chrono::steady_clock::time_point deadline);

   private:
    static void yield();
    std::atomic<bool> held_{false};
  };
  mutable Lock lock_;
  int fd_;
  bool readable_;
  bool writable_;
  std::unique_ptr<uint8_t[]> buffer_;
  // The buffer holds either read-ahead bytes (readPos_..readEnd_) or bytes waiting to be
  // written (0..pending_), never both.
  int32_t readPos_ = 0;
  int32_t readEnd_ = 0;
  int32_t pending_ = 0;
};

// One entry of a directory search.
struct FindData {
  std::string name;
  bool directory = false;
  uint64_t size = 0;
};

// A directory search in progress. The pattern is a path whose last component may hold the
// wildcards * (any bytes) and ? (one byte), matched ignoring letter case (as the path resolver
// compares names); names come in the program's code page where they read in it; a last component
// without wildcards finds that one entry. Entries come in the system's order, "." and ".."
// included.
class FileFind {
 public:
  // The search and its first match; null when nothing matches (a missing directory, for one).
  static std::unique_ptr<FileFind> first(std::string_view pattern, FindData& found);
  ~FileFind();
  FileFind(const FileFind&) = delete;
  FileFind& operator=(const FileFind&) = delete;

  // The next match; false once there is none.
  [[nodiscard]] bool next(FindData& found);

 private:
  FileFind(void* dir, std::string name);
  void* dir_;  // the open directory; null for a search without wildcards
  std::string name_;
};

enum class EntryType : int32_t { kMissing = 0, kFile = 1, kDirectory = 2 };
EntryType entry_type(std::string_view path);

[[nodiscard]] bool create_directory(std::string_view path);
// Only an empty directory.
[[nodiscard]] bool remove_directory(std::string_view path);
// A file, never a directory.
[[nodiscard]] bool delete_file(std::string_view path);
// Overwrites an existing target; refuses to copy a file onto itself. A copy that fails part way
// leaves no target behind.
[[nodiscard]] bool copy_file(std::string_view from, std::string_view to);
[[nodiscard]] bool set_current_directory(std::string_view path);
// The current directory as the system names it, in the program's code page where it reads in
// it; "" when it cannot be told.
std::string current_directory();

}  // namespace os
