#pragma once
#include <memory>

#include "io/stream.h"
#include "os/files/interface.h"

// A stream over a buffered file; closing the stream closes the file.
class kvFileStream final : public kvStream {
 public:
  explicit kvFileStream(std::unique_ptr<os::BufferedFile> file) : file_(std::move(file)) {}

  int32_t read(void* buffer, int32_t count) override { return file_->read(buffer, count); }
  int32_t write(const void* buffer, int32_t count) override { return file_->write(buffer, count); }
  // What the buffer has read ahead, never the rest of the file.
  int32_t avail() override { return file_->readAhead(); }
  // Never -1: a file that cannot be read is at its end.
  int32_t eof() override { return file_->atEnd() ? 1 : 0; }

  os::BufferedFile& file() { return *file_; }

 private:
  std::unique_ptr<os::BufferedFile> file_;
};
