#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "os/decoders/decoded_sound.h"

// Compressed sound files decoded through ffmpeg's libraries: MPEG audio layers 1 to 3 (MP2,
// MP3) and ASF files with Windows Media Audio (WMA, ASF), told by content; and headerless PCM
// data in a layout the caller gives. Only these demuxers and decoders are used, and only the
// named file is read. Damaged files decode as far as they are intact; a file in which nothing
// can be decoded is refused.
namespace os {

struct AudioDecoding;

// Frames a stream keeps from its beginning and decodes ahead of its reader; 0 for half a second
// and one second at the stream's rate.
struct StreamBuffering {
  size_t headFrames = 0;
  size_t aheadFrames = 0;
};

// The whole file decoded at its own rate, one or two channels (more are mixed down to two);
// nothing when it is missing, not a regular file or holds none of these kinds.
std::optional<PcmBuffer> decode_compressed_file(const std::string& path);

// A file decoded while it plays, resampled to the mixer's rate. Its beginning is decoded when it
// opens and kept, so that it starts, and starts again, at once; a thread of its own decodes the
// rest ahead of the reader. The mixer only copies decoded frames: when the thread falls behind,
// the reader gets silence until it catches up, and the music resumes where it was.
class CompressedStream {
 public:
  // Null for what decode_compressed_file refuses (with `raw`, data of that layout is read instead
  // of a file told by its content), and when the rate is not positive.
  static std::shared_ptr<CompressedStream> open(const std::string& path, int32_t rate,
                                                const RawLayout* raw = nullptr,
                                                StreamBuffering buffering = {});
  // Stops the decoding thread.
  ~CompressedStream();
  CompressedStream(const CompressedStream&) = delete;
  CompressedStream& operator=(const CompressedStream&) = delete;

  int32_t channels() const { return channels_; }
  int32_t rate() const { return rate_; }

  // Up to `frames` frames; fewer only at the end of the stream. Never decodes.
  size_t read(int16_t* out, size_t frames);
  // Back to the beginning; never decodes either (the thread starts again behind the kept
  // beginning when it has moved on from there).
  void rewind();
  // Waits until the thread has decoded as far ahead as it may, or to the end: from then on the
  // reader hears no gap until it has read that far.
  void settle();

 private:
  CompressedStream(int32_t rate, int32_t channels);
  void feed(std::vector<int16_t> pending);
  size_t room() const;  // frames the thread may add now; under the lock

  static constexpr uint64_t kUnknown = UINT64_MAX;
  const int32_t rate_;
  const int32_t channels_;
  std::vector<int16_t> head_;  // the first frames, kept
  size_t headFrames_ = 0;
  std::unique_ptr<AudioDecoding> decoding_;  // used by the thread only, once it runs

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<int16_t> ring_;  // frame p of the stream at p % capacity_ while it is held
  size_t capacity_ = 0;
  uint64_t readAt_ = 0;
  uint64_t ringStart_ = 0;  // the frames [ringStart_, ringEnd_) are in the ring
  uint64_t ringEnd_ = 0;
  uint64_t end_ = kUnknown;  // the stream's length once the decoding has reached it
  uint32_t generation_ = 0;  // counts the times the thread must start again
  bool stopping_ = false;
  std::thread feeder_;
};

// A source over the stream, for the mixer.
PcmSource source_of(std::shared_ptr<CompressedStream> stream);

// A source over a stream of the file, opened with the usual buffering.
std::optional<PcmSource> open_compressed_stream(const std::string& path, int32_t rate,
                                                const RawLayout* raw = nullptr);

}  // namespace os
