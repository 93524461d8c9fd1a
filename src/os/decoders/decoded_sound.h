#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Sound as the decoders hand it to the mixer: whole buffers, sources that hand out frames while
// they play, and songs that render themselves; and the layout of raw data given to a decoder.
namespace os {

// 16-bit signed frames, one or two channels interleaved.
struct PcmBuffer {
  std::vector<int16_t> samples;
  int32_t channels = 1;
  int32_t rate = 44100;
  size_t frames() const { return channels > 0 ? samples.size() / channels : 0; }
};

// A decoder that hands out frames while its stream plays.
struct PcmSource {
  int32_t channels = 1;
  int32_t rate = 44100;
  // Fills up to `frames` frames; fewer only at the end of the data.
  std::function<size_t(int16_t* out, size_t frames)> read;
  std::function<void()> rewind;
};

// A song renders stereo float frames at the mixing rate by itself.
struct SongSource {
  // Writes up to `frames` frames; fewer once the song has ended.
  std::function<size_t(float* stereo, size_t frames)> render;
  // Back to the beginning, ready to render.
  std::function<void()> restart;
};

// The layout of headerless PCM data: little-endian samples, channels interleaved.
struct RawLayout {
  int32_t rate = 44100;
  int32_t channels = 1;  // 1 or 2
  int32_t bits = 16;     // 8 or 16
  bool isSigned = true;
};

}  // namespace os
