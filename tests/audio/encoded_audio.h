#pragma once
// Compressed sound files made by the tests with ffmpeg's encoders: a square wave of a known
// frequency and level, so that what the decoders give back can be checked sample by sample.
#include <cstdint>
#include <filesystem>
#include <string>

namespace encoded_audio {

struct Tone {
  const char* encoder;  // ffmpeg's name: "libmp3lame", "mp2", "wmav2", ...
  const char* muxer;    // "mp3", "mp2", "asf"
  int32_t rate;
  int32_t channels;
  int64_t bitRate;
  double seconds;
};

// A square wave of this frequency: a whole number of periods a second at every rate used.
inline constexpr int32_t kToneHz = 441;
inline constexpr int16_t kToneLevel = 12000;

// Writes the tone as the encoder and muxer make it; false when this ffmpeg has either missing.
bool write_tone(const std::filesystem::path& path, const Tone& tone);

}  // namespace encoded_audio
