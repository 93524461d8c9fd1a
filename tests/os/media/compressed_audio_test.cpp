// Compressed sound files (MP2, MP3, WMA, ASF and raw PCM) decoded and played through the mixer,
// checked sample by sample: length, level, gaps and restarts; damaged files and odd names.
#include "os/media/compressed_audio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>

#include "audio/audio_files.h"
#include "audio/encoded_audio.h"
#include "os/sound/mixer.h"
#include "os/sound/sound_system.h"
#include "support/scratch_dir.h"

using namespace os;
namespace ea = encoded_audio;
namespace af = audio_files;

namespace {

constexpr int32_t kMixRate = 44100;
constexpr size_t kHalfPeriod = kMixRate / ea::kToneHz / 2;  // 50 frames at the mixing rate

struct Kind {
  const char* name;
  ea::Tone tone;
};

// MP3 at a rate the mixer must double, MP2 and WMA version 1 in stereo at the mixing rate, WMA
// version 2 in mono. Half a second each.
const Kind kKinds[] = {
    {"tone.mp3", {"libmp3lame", "mp3", 22050, 1, 32000, 0.5}},
    {"tone.mp2", {"mp2", "mp2", 44100, 2, 128000, 0.5}},
    {"tone.wma", {"wmav2", "asf", 22050, 1, 32000, 0.5}},
    {"tone.asf", {"wmav1", "asf", 44100, 2, 64000, 0.5}},
};

// Little enough to make the decoding thread start again and wrap its ring on the tones.
constexpr StreamBuffering kSmallBuffers{1024, 8192};

class CompressedAudio : public ::testing::Test {
 protected:
  std::string tone(const Kind& k) {
    const std::string path = scratch / k.name;
    EXPECT_TRUE(ea::write_tone(path, k.tone)) << k.name << ": the encoder or muxer is missing";
    return path;
  }
  ScratchDir scratch;
};

// Renders `frames` frames, the decoding settled ahead of every step (the mixer reads a stream
// at most 4096 frames ahead of what it plays).
std::vector<int16_t> render(Mixer& m, CompressedStream& s, size_t frames) {
  std::vector<int16_t> out(2 * frames);
  for (size_t at = 0; at < frames; at += 2048) {
    s.settle();
    m.render(out.data() + 2 * at, std::min<size_t>(2048, frames - at));
  }
  return out;
}

// The frames from the first to the last whose last channel (the right side of the mixer's
// output) is louder than a twelfth of the tone.
struct Span {
  size_t first = 0, frames = 0;
};
Span audible(const std::vector<int16_t>& samples, int channels = 2) {
  Span s;
  size_t last = 0;
  bool any = false;
  for (size_t f = 0; f < samples.size() / channels; ++f)
    if (std::abs(samples[channels * f + channels - 1]) > 1000) {
      if (!any) s.first = f;
      any = true;
      last = f;
    }
  if (any) s.frames = last - s.first + 1;
  return s;
}

// The longest run of quiet frames inside the span: a gap, when it outlasts a half period.
size_t longest_quiet(const std::vector<int16_t>& stereo, Span span, int side) {
  size_t longest = 0, run = 0;
  for (size_t f = span.first; f < span.first + span.frames; ++f) {
    run = std::abs(stereo[2 * f + side]) > 500 ? 0 : run + 1;
    longest = std::max(longest, run);
  }
  return longest;
}

double rms(const std::vector<int16_t>& stereo, Span span, int side) {
  double sum = 0;
  for (size_t f = span.first; f < span.first + span.frames; ++f)
    sum += double(stereo[2 * f + side]) * stereo[2 * f + side];
  return span.frames ? std::sqrt(sum / span.frames) : 0;
}

TEST_F(CompressedAudio, FilesDecodeWholeAtTheirOwnRateAndPlayAsSamples) {
  for (const Kind& k : kKinds) {
    const std::optional<PcmBuffer> pcm = decode_compressed_file(tone(k));
    ASSERT_TRUE(pcm) << k.name;
    EXPECT_EQ(pcm->rate, k.tone.rate) << k.name;
    EXPECT_EQ(pcm->channels, k.tone.channels) << k.name;
    // Codecs pad the tone to whole frames of theirs and may lose a part of the last one.
    const double length = double(pcm->frames()) / pcm->rate;
    EXPECT_GT(length, 0.45) << k.name;
    EXPECT_LT(length, 0.55) << k.name;

    MixSample sample;
    sample.pcm = *pcm;
    sample.frequency = pcm->rate;
    Mixer m(kMixRate, 4);
    ASSERT_GE(m.play(sample), 0);
    std::vector<int16_t> out(2 * kMixRate);
    m.render(out.data(), kMixRate);
    const Span span = audible(out);
    EXPECT_NEAR(span.frames, 0.5 * kMixRate, 0.05 * kMixRate) << k.name;
    for (int side = 0; side < 2; ++side) {
      EXPECT_NEAR(rms(out, span, side), ea::kToneLevel, 0.08 * ea::kToneLevel) << k.name;
      EXPECT_LT(longest_quiet(out, span, side), kHalfPeriod) << k.name;
    }
  }
}

TEST_F(CompressedAudio, StreamsPlayAtTheMixingRateAndStartAgainAtOnce) {
  for (const Kind& k : kKinds) {
    const std::string path = tone(k);
    const std::optional<PcmBuffer> whole = decode_compressed_file(path);
    ASSERT_TRUE(whole) << k.name;
    const double expected =
        double(audible(whole->samples, whole->channels).frames) * kMixRate / whole->rate;
    for (const StreamBuffering& buffering : {StreamBuffering{}, kSmallBuffers}) {
      SCOPED_TRACE(std::string(k.name) + (buffering.headFrames ? " small buffers" : ""));
      std::shared_ptr<CompressedStream> s =
          CompressedStream::open(path, kMixRate, nullptr, buffering);
      ASSERT_TRUE(s);
      EXPECT_EQ(s->rate(), kMixRate);
      EXPECT_EQ(s->channels(), k.tone.channels);
      MixStream stream(source_of(s));
      Mixer m(kMixRate, 4);

      // One whole play: as long as the file, at its level, without gaps.
      const int32_t first = m.play(stream);
      const std::vector<int16_t> played = render(m, *s, kMixRate);
      EXPECT_FALSE(m.isPlaying(first)) << "the stream plays once";
      const Span span = audible(played);
      EXPECT_NEAR(span.frames, expected, 4) << "resampled, to within a frame or two";
      for (int side = 0; side < 2; ++side) {
        EXPECT_NEAR(rms(played, span, side), ea::kToneLevel, 0.08 * ea::kToneLevel);
        EXPECT_LT(longest_quiet(played, span, side), kHalfPeriod);
      }

      // Played again after its end, and again half-way through: the same frames from the first
      // one on.
      EXPECT_GE(m.play(stream), 0);
      EXPECT_EQ(render(m, *s, kMixRate), played);
      EXPECT_GE(m.play(stream), 0);
      const std::vector<int16_t> partly = render(m, *s, 7000);
      EXPECT_TRUE(std::equal(partly.begin(), partly.end(), played.begin()));
      EXPECT_GE(m.play(stream), 0);
      EXPECT_EQ(render(m, *s, kMixRate), played);
    }
  }
}

TEST_F(CompressedAudio, TheLengthOfAnMp3IsExactAfterResampling) {
  // The encoder's delay and padding are recorded in the file and dropped; the resampler's last
  // frames are drained: 11025 frames at 22050 Hz become 22050 at 44100.
  std::shared_ptr<CompressedStream> s = CompressedStream::open(tone(kKinds[0]), kMixRate);
  ASSERT_TRUE(s);
  std::vector<int16_t> out(kMixRate);
  size_t total = 0;
  while (size_t n = s->read(out.data(), out.size())) total += n;
  EXPECT_EQ(total, 22050u);
}

TEST_F(CompressedAudio, RawDataHasTheLayoutGiven) {
  const struct {
    RawLayout layout;
    std::string frame;  // the bytes of one frame
    int16_t left, right;
  } cases[] = {
      {{44100, 1, 16, true}, "\x10\x27", 10000, 10000},
      {{44100, 1, 16, false}, "\x88\x93", 5000, 5000},
      {{44100, 2, 8, false}, "\xC0\x40", 16384, -16384},
      {{44100, 1, 8, true}, "\x20", 8192, 8192},
  };
  for (const auto& c : cases) {
    std::string bytes;
    for (int i = 0; i < 3000; ++i) bytes += c.frame;
    af::write(scratch.path() / "data.raw", bytes);
    std::shared_ptr<CompressedStream> s =
        CompressedStream::open(scratch / "data.raw", kMixRate, &c.layout);
    ASSERT_TRUE(s) << c.left;
    ASSERT_EQ(s->channels(), c.layout.channels);
    std::vector<int16_t> out(4000 * 2);
    EXPECT_EQ(s->read(out.data(), 4000), 3000u);
    const int ch = c.layout.channels;
    EXPECT_EQ(out[0], c.left);
    EXPECT_EQ(out[ch - 1], c.right);
    EXPECT_EQ(out[2999 * ch], c.left) << "the same rate: no resampling";
  }
  af::write(scratch.path() / "empty.raw", "");
  const RawLayout mono;
  EXPECT_FALSE(CompressedStream::open(scratch / "empty.raw", kMixRate, &mono));
  for (RawLayout odd :
       {RawLayout{44100, 3, 16, true}, RawLayout{44100, 1, 24, true}, RawLayout{0, 1, 16, true}})
    EXPECT_FALSE(CompressedStream::open(scratch / "data.raw", kMixRate, &odd));
}

TEST(RawStreams, TheModeGivesTheLayoutOfFilesNamedRaw) {
  const struct {
    const char* name;
    uint32_t mode;
    bool raw;
    int32_t channels, bits;
    bool isSigned;
  } cases[] = {
      {"music.raw", 0, true, 1, 16, true},
      {"dir.x/MUSIC.RAW", 0, true, 1, 16, true},
      {"music.raw", FSOUND_8BITS | FSOUND_STEREO | FSOUND_UNSIGNED, true, 2, 8, false},
      {"music.raw", FSOUND_8BITS | FSOUND_16BITS | FSOUND_STEREO | FSOUND_MONO, true, 1, 16, true},
      {"music.raw", FSOUND_UNSIGNED | FSOUND_SIGNED, true, 1, 16, true},
      {"music.raw.mp3", 0, false, 0, 0, false},
      {"a.raw/music", 0, false, 0, 0, false},
      {"raw", 0, false, 0, 0, false},
  };
  for (const auto& c : cases) {
    const std::optional<RawLayout> layout = raw_stream_layout(c.name, c.mode);
    ASSERT_EQ(layout.has_value(), c.raw) << c.name;
    if (!layout) continue;
    EXPECT_EQ(layout->rate, 44100);
    EXPECT_EQ(layout->channels, c.channels) << c.name << " " << c.mode;
    EXPECT_EQ(layout->bits, c.bits) << c.name << " " << c.mode;
    EXPECT_EQ(layout->isSigned, c.isSigned) << c.name << " " << c.mode;
  }
}

// Bytes `from` to `to` of the text replaced by noise that is the same in every run.
std::string noise(std::string s, size_t from, size_t to) {
  uint32_t x = 12345;
  for (size_t i = from; i < std::min(to, s.size()); ++i) {
    x = x * 1103515245 + 12345;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

TEST_F(CompressedAudio, DamagedFilesPlayWhatIsIntactOrNothing) {
  // MPEG audio finds its frames again after a damaged start; an ASF file needs its header.
  for (const auto& [k, resyncs] : {std::pair{kKinds[0], true}, std::pair{kKinds[2], false}}) {
    const std::string good = af::read(tone(k));
    const size_t n = good.size();
    const struct {
      const char* what;
      std::string bytes;
      bool refused;  // else it may open, and then plays to a clean end
    } cases[] = {
        {"empty", "", true},
        {"the header only", good.substr(0, 120), true},
        {"noise", noise(good, 0, n), true},
        {"the header in noise", noise(good, 0, 200), !resyncs},
        {"cut half-way", good.substr(0, n / 2), false},
        {"cut in a frame", good.substr(0, n - 37), false},
        {"noise half-way", noise(good, n / 2, n / 2 + 300), false},
        {"noise at the end", noise(good, n - 400, n), false},
    };
    const std::optional<PcmBuffer> whole = decode_compressed_file(tone(k));
    ASSERT_TRUE(whole);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(k.name) + ": " + c.what);
      const std::string path = scratch / (std::string("damaged") + (k.name + 4));
      af::write(path, c.bytes);
      const std::optional<PcmBuffer> pcm = decode_compressed_file(path);
      std::shared_ptr<CompressedStream> s =
          CompressedStream::open(path, kMixRate, nullptr, kSmallBuffers);
      if (c.refused) {
        EXPECT_FALSE(pcm);
        EXPECT_FALSE(s);
        continue;
      }
      if (!s) continue;
      size_t total = 0;
      std::vector<int16_t> out(2 * 4096);
      for (;;) {
        s->settle();
        const size_t got = s->read(out.data(), 4096);
        total += got;
        if (got < 4096) break;
      }
      EXPECT_LE(total, 2 * kMixRate) << "the stream ends";
      if (pcm) {
        EXPECT_LE(pcm->frames(), whole->frames() + 4096);
      }
    }
  }
}

TEST_F(CompressedAudio, OnlyRegularFilesOfTheseKindsOpen) {
  const std::string wav = scratch / "tone.wav";
  af::write(wav, af::constant_wav(22050, 1000, 1000));
  const std::string ogg = (kFixtures / "tone.ogg").string();
  std::filesystem::create_directories(scratch.path() / "folder.mp3");
  const std::string fifo = scratch / "pipe.mp3";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = scratch / (std::string(300000, 'a') + ".mp3");
  const std::string ac3 = scratch / "ac3.asf";  // a container allowed, its codec not
  ASSERT_TRUE(ea::write_tone(ac3, {"ac3", "asf", 44100, 2, 128000, 0.25}));
  for (const std::string& path : {wav, ogg, ac3, scratch / "folder.mp3", fifo, huge,
                                  scratch / "missing.mp3", std::string()}) {
    EXPECT_FALSE(decode_compressed_file(path)) << path.substr(0, 80);
    EXPECT_FALSE(CompressedStream::open(path, kMixRate)) << path.substr(0, 80);
  }
  EXPECT_FALSE(CompressedStream::open(tone(kKinds[0]), 0)) << "no rate to resample to";
}

// The same through the sound system's calls, which try these decoders after WAV and Ogg.
TEST_F(CompressedAudio, TheSoundSystemLoadsAndStreamsThemAndRefusesTheRest) {
  ASSERT_TRUE(FSOUND_Init(kMixRate, 32, FSOUND_INIT_USEDEFAULTMIDISYNTH));
  for (const Kind& k : kKinds) {
    const std::string path = tone(k);
    FSOUND_SAMPLE* sample = FSOUND_Sample_Load(-1, path.c_str(), 0x2130, 0);
    ASSERT_NE(sample, nullptr) << k.name;
    int32_t rate = 0;
    EXPECT_TRUE(FSOUND_Sample_GetDefaults(sample, &rate, nullptr, nullptr, nullptr)) << k.name;
    EXPECT_EQ(rate, k.tone.rate) << k.name;
    FSOUND_STREAM* stream = FSOUND_Stream_OpenFile(path.c_str(), 0, 0);
    ASSERT_NE(stream, nullptr) << k.name;
    const int32_t channel = FSOUND_Stream_Play(FSOUND_FREE, stream);
    EXPECT_TRUE(FSOUND_IsPlaying(channel)) << k.name;
    EXPECT_TRUE(FSOUND_Stream_Close(stream));
    FSOUND_Sample_Free(sample);
  }
  af::write(scratch.path() / "tune.raw", std::string(8000, '\x10'));
  FSOUND_STREAM* raw = FSOUND_Stream_OpenFile((scratch / "tune.raw").c_str(), 0, 0);
  EXPECT_NE(raw, nullptr);
  EXPECT_EQ(FSOUND_Sample_Load(-1, (scratch / "tune.raw").c_str(), 0x2130, 0), nullptr)
      << "samples are told by content only";

  af::write(scratch.path() / "cut.mp3", af::read(scratch / "tone.mp3").substr(0, 120));
  std::filesystem::create_directories(scratch.path() / "folder.mp3");
  const std::string huge = std::string(300000, 'a') + ".mp3";
  for (const std::string& name : {scratch / "cut.mp3", scratch / "folder.mp3", huge}) {
    EXPECT_EQ(FSOUND_Sample_Load(-1, name.c_str(), 0x2130, 0), nullptr) << name.substr(0, 80);
    EXPECT_EQ(FSOUND_Stream_OpenFile(name.c_str(), 0, 0), nullptr) << name.substr(0, 80);
  }
  FSOUND_Close();
}

}  // namespace
