// WAV files in the two ADPCM encodings whose data ends in a block shorter than the others, as
// encoders write them: the last block's frames are sound like the rest.
#include <gtest/gtest.h>

#include "audio/audio_files.h"
#include "os/sound/sound_decoders.h"
#include "support/scratch_dir.h"

namespace af = audio_files;

namespace {

enum Encoding { kMsAdpcm = 2, kImaAdpcm = 0x11 };

// The frames of a mono block of `bytes` bytes: the header's own samples and two a data byte.
int block_frames(Encoding e, int bytes) {
  return e == kMsAdpcm ? 2 + (bytes - 7) * 2 : 1 + (bytes - 4) * 2;
}

// A mono file of `blocks` full blocks of 256 bytes and one of `lastBytes`, with a fact chunk
// that counts every frame. The samples wander a little, from a fixed start.
std::string adpcm_wav(Encoding e, int blocks, int lastBytes) {
  constexpr int kBlock = 256, kRate = 22050;
  std::string data;
  for (int b = 0; b <= blocks; ++b) {
    const int bytes = b < blocks ? kBlock : lastBytes;
    std::string block;
    if (e == kMsAdpcm) {
      block += '\0';           // predictor 0
      af::put16(block, 16);    // delta
      af::put16(block, 1000);  // second sample
      af::put16(block, 900);   // first sample
    } else {
      af::put16(block, 1000);  // first sample
      block += '\x10';         // step index
      block += '\0';
    }
    for (int i = static_cast<int>(block.size()); i < bytes; ++i)
      block += static_cast<char>(0x17 + i * 3);
    data += block;
  }
  const int frames = blocks * block_frames(e, kBlock) + block_frames(e, lastBytes);
  std::string fmt;
  af::put16(fmt, e);
  af::put16(fmt, 1);
  af::put32(fmt, kRate);
  af::put32(fmt, kRate * kBlock / block_frames(e, kBlock));
  af::put16(fmt, kBlock);
  af::put16(fmt, 4);
  if (e == kMsAdpcm) {
    af::put16(fmt, 32);
    af::put16(fmt, block_frames(e, kBlock));
    af::put16(fmt, 7);
    const int16_t coefficients[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                        {240, 0}, {460, -208}, {392, -232}};
    for (const auto& c : coefficients) {
      af::put16(fmt, static_cast<uint16_t>(c[0]));
      af::put16(fmt, static_cast<uint16_t>(c[1]));
    }
  } else {
    af::put16(fmt, 2);
    af::put16(fmt, block_frames(e, kBlock));
  }
  std::string s = "RIFF";
  af::put32(s, static_cast<uint32_t>(4 + 8 + fmt.size() + 12 + 8 + data.size()));
  s += "WAVEfmt ";
  af::put32(s, static_cast<uint32_t>(fmt.size()));
  s += fmt;
  s += "fact";
  af::put32(s, 4);
  af::put32(s, static_cast<uint32_t>(frames));
  s += "data";
  af::put32(s, static_cast<uint32_t>(data.size()));
  return s + data;
}

TEST(AdpcmWav, SamplesAndStreamsKeepTheLastShortBlock) {
  const ScratchDir scratch;
  const struct {
    const char* name;
    Encoding encoding;
    int lastBytes;
  } cases[] = {
      {"ms.wav", kMsAdpcm, 182},
      {"ms-header-only.wav", kMsAdpcm, 7},
      {"ima.wav", kImaAdpcm, 100},
      {"ima-header-only.wav", kImaAdpcm, 4},
  };
  for (const auto& c : cases) {
    const int frames = 16 * block_frames(c.encoding, 256) + block_frames(c.encoding, c.lastBytes);
    af::write(scratch.path() / c.name, adpcm_wav(c.encoding, 16, c.lastBytes));
    const std::string path = scratch / c.name;

    const std::optional<os::PcmBuffer> sample = os::decode_sound_file(path);
    ASSERT_TRUE(sample) << c.name;
    EXPECT_EQ(sample->channels, 1);
    EXPECT_EQ(sample->frames(), static_cast<size_t>(frames)) << c.name;

    std::optional<os::PcmSource> stream = os::open_sound_stream(path);
    ASSERT_TRUE(stream) << c.name;
    std::vector<int16_t> buffer(1000);
    size_t streamed = 0;
    while (const size_t n = stream->read(buffer.data(), buffer.size())) streamed += n;
    EXPECT_EQ(streamed, static_cast<size_t>(frames)) << c.name;
  }
}

}  // namespace
