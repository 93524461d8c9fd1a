#pragma once
#include <cstdint>

// The runtime's byte stream: files, TCP and UDP streams all derive from it, and the generic
// Read and Write commands work on any of them. Every stream is in the live-stream set exactly
// while it exists. A handle in a program is the stream's address.
class kvStream {
 public:
  kvStream();
  virtual ~kvStream();
  kvStream(const kvStream&) = delete;
  kvStream& operator=(const kvStream&) = delete;

  // The bytes read, 0..count.
  virtual int32_t read(void* buffer, int32_t count) = 0;
  // The bytes written.
  virtual int32_t write(const void* buffer, int32_t count) = 0;
  // The bytes that can be read now without waiting.
  virtual int32_t avail() = 0;
  // 0 while more may come, 1 at the end, -1 when the stream has failed.
  virtual int32_t eof() = 0;
};

bool stream_is_live(const kvStream* stream);

// With the debug flag on, a handle that is not a live stream is the runtime error "Stream does
// not exist".
void debug_stream(const kvStream* stream);
