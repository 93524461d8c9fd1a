#pragma once
// Small sound files made by the tests and the committed Ogg fixture.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/disk_audio.h"

inline const std::filesystem::path kFixtures = AUDIO_FIXTURE_DIR;

namespace audio_files {

inline void put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}
inline void put32be(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
}

inline void write(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes of a committed fixture.
inline std::string fixture(const std::string& name) {
  std::ifstream in(kFixtures / name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A WAV file: `format` 1 (PCM, 8 or 16 bits) or 3 (32-bit float); sample(frame, channel) gives
// each value in -1..1.
inline std::string wav(int32_t rate, int channels, int bits, int frames,
                       const std::function<double(int, int)>& sample, int format = 1) {
  std::string data;
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) {
      const double x = sample(f, c);
      if (format == 3) {
        float v = static_cast<float>(x);
        uint32_t u;
        std::memcpy(&u, &v, 4);
        put32(data, u);
      } else if (bits == 8) {
        data += static_cast<char>(static_cast<uint8_t>(128 + static_cast<int>(x * 127)));
      } else {
        put16(data, static_cast<uint16_t>(static_cast<int16_t>(x * 32767)));
      }
    }
  const int block = channels * bits / 8;
  std::string s = "RIFF";
  put32(s, static_cast<uint32_t>(36 + data.size()));
  s += "WAVEfmt ";
  put32(s, 16);
  put16(s, static_cast<uint32_t>(format));
  put16(s, static_cast<uint32_t>(channels));
  put32(s, static_cast<uint32_t>(rate));
  put32(s, static_cast<uint32_t>(rate * block));
  put16(s, static_cast<uint32_t>(block));
  put16(s, static_cast<uint32_t>(bits));
  s += "data";
  put32(s, static_cast<uint32_t>(data.size()));
  return s + data;
}

// Mono 16-bit, every sample the same value (in 16-bit units).
inline std::string constant_wav(int32_t rate, int frames, int16_t value) {
  return wav(rate, 1, 16, frames, [value](int, int) { return value / 32767.0; });
}

// A four-channel ProTracker module of one pattern whose first row plays a square-wave sample
// and breaks to the end: a song of one row (six ticks, about 0.12 s).
inline std::string short_module() {
  std::string s(20, '\0');
  s.replace(0, 4, "test");
  const int sampleWords = 512;
  for (int i = 0; i < 31; ++i) {
    std::string header(30, '\0');
    if (i == 0) {
      header[22] = static_cast<char>(sampleWords >> 8);
      header[23] = static_cast<char>(sampleWords & 0xFF);
      header[25] = 64;  // volume
      header[29] = 1;   // repeat length of one word: no loop
    }
    s += header;
  }
  s += static_cast<char>(1);    // one order
  s += static_cast<char>(127);  // restart position
  s += std::string(128, '\0');  // order table: pattern 0
  s += "M.K.";
  std::string pattern(1024, '\0');
  const int period = 428;
  pattern[0] = static_cast<char>(period >> 8);  // sample 1 (high nibble 0)
  pattern[1] = static_cast<char>(period & 0xFF);
  pattern[2] = static_cast<char>(1 << 4);  // sample 1 low nibble, no effect
  pattern[4 + 2] = 0x0D;                   // channel 2: pattern break
  s += pattern;
  for (int i = 0; i < sampleWords * 2; ++i) s += static_cast<char>((i / 16) % 2 ? 100 : -100);
  return s;
}

// A DIGI Booster module with no channels and 51 orders of a pattern it lacks: it loads, but its
// frames give no samples.
inline std::string module_without_channels() {
  std::string s(1572, '\0');
  s.replace(0, 19, "DIGI Booster module");
  s[47] = 50;  // orders - 1
  s[48] = 55;  // the first order's pattern
  return s;
}

// A standard MIDI file of one closed hi-hat (a short sound) held for a quarter of a second.
inline std::string short_midi() {
  const std::string track = {0x00, static_cast<char>(0x99), 0x2A, 0x64,   // drum note on
                             0x30, static_cast<char>(0x89), 0x2A, 0x40,   // 48 ticks later off
                             0x00, static_cast<char>(0xFF), 0x2F, 0x00};  // end of track
  std::string s = "MThd";
  put32be(s, 6);
  s += std::string{0, 0, 0, 1, 0, 96};  // format 0, one track, 96 ticks a quarter
  s += "MTrk";
  put32be(s, static_cast<uint32_t>(track.size()));
  return s + track;
}

}  // namespace audio_files
