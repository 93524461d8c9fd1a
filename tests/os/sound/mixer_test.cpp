// The software mixer, rendered by hand: gains, rates, loops, handles, pauses, streams and songs.
#include "os/sound/mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using os::Mixer;
using os::MixSample;
using os::MixSong;
using os::MixStream;
using os::PcmSource;
using os::SongSource;

namespace {

// The sample's playback frequency starts at its own rate, so it plays at its natural speed until a
// test changes it.
MixSample sample_of(std::vector<int16_t> samples, int32_t channels = 1, int32_t rate = 44100) {
  MixSample s;
  s.pcm.samples = std::move(samples);
  s.pcm.channels = channels;
  s.pcm.rate = rate;
  s.frequency = rate;
  return s;
}

MixSample constant(int frames, int16_t value, int32_t rate = 44100) {
  return sample_of(std::vector<int16_t>(static_cast<size_t>(frames), value), 1, rate);
}

// Frame i holds 100 * i + 100, so no frame is silent and a value tells which frame sounded: 1000
// is frame 9.
MixSample ramp(int frames) {
  std::vector<int16_t> v;
  for (int i = 0; i < frames; ++i) v.push_back(static_cast<int16_t>(100 * i + 100));
  return sample_of(v);
}

// The mixer writes interleaved stereo, left then right, so each frame takes two slots.
std::vector<int16_t> render(Mixer& m, size_t frames) {
  std::vector<int16_t> out(frames * 2);
  m.render(out.data(), frames);
  return out;
}

size_t audible_frames(const std::vector<int16_t>& out) {
  size_t n = 0;
  for (size_t f = 0; f < out.size() / 2; ++f) n += out[2 * f] != 0 || out[2 * f + 1] != 0;
  return n;
}

TEST(Mixer, VolumeAndPanSetTheGainOfEachSide) {
  // clang-format off
  const struct {
    int32_t volume, pan;
    int16_t left, right;
  } cases[] = {
      {255, 128, 16320, 16384},  // the default centre: right full, left a step below
      {255, 127, 16384, 16320},  // the converted centre 0.0 of the commands
      {255, 0, 16384, 0},
      {255, 255, 0, 16384},
      {127, 255, 0, 8160},
      {0, 128, 0, 0},
      {-255, 128, 0, 0},    // below the range: silent
      {300, 300, 0, 16384},  // above it: as full and right
  };
  // clang-format on
  for (const auto& c : cases) {
    Mixer m(44100, 4);
    // A constant 16384 makes each side's output read directly as that side's gain, 16384 being
    // full.
    MixSample s = constant(64, 16384);
    s.volume = c.volume;
    s.pan = c.pan;
    ASSERT_GE(m.play(s), 0);
    const std::vector<int16_t> out = render(m, 1);
    EXPECT_EQ(out[0], c.left) << c.volume << " " << c.pan;
    EXPECT_EQ(out[1], c.right) << c.volume << " " << c.pan;
  }
}

TEST(Mixer, StereoSamplesKeepTheirSidesAndVoicesAddUp) {
  Mixer m(44100, 4);
  MixSample stereo = sample_of({16000, -8000, 16000, -8000}, 2);
  stereo.pan = 0;
  MixSample mono = constant(2, 1000);
  mono.pan = 255;
  EXPECT_GE(m.play(stereo), 0);
  EXPECT_GE(m.play(mono), 0);
  const std::vector<int16_t> out = render(m, 1);
  // The left side hears only the stereo sample's left, as the mono voice is panned fully right.
  EXPECT_EQ(out[0], 16000);
  EXPECT_EQ(out[1], 1000);  // the stereo sample's right side is panned away

  Mixer loud(44100, 4);
  MixSample big = constant(4, 30000);
  big.pan = 127;
  EXPECT_GE(loud.play(big), 0);
  EXPECT_GE(loud.play(big), 0);
  // Two voices of 30000 at full left gain add to 60000, which is held at 32767.
  EXPECT_EQ(render(loud, 1)[0], 32767) << "clipped, not wrapped";
}

TEST(Mixer, FrequencySetsHowLongASamplePlays) {
  const struct {
    int32_t sampleRate, frequency;
    size_t frames;
  } cases[] = {
      {44100, 44100, 1000}, {44100, 22050, 2000}, {44100, 88200, 500},
      {22050, 22050, 2000}, {22050, 11025, 4000},
  };
  // A 1000-frame sample lasts 1000 * 44100 / frequency output frames, whatever its own rate: 11025
  // gives 4000, inside the 6000 rendered, so every case must have ended.
  for (const auto& c : cases) {
    Mixer m(44100, 4);
    MixSample s = constant(1000, 5000, c.sampleRate);
    s.frequency = c.frequency;
    const int32_t h = m.play(s);
    EXPECT_EQ(audible_frames(render(m, 6000)), c.frames) << c.sampleRate << " " << c.frequency;
    EXPECT_FALSE(m.isPlaying(h));
  }
}

TEST(Mixer, ChangedFrequencyInterpolatesBetweenFrames) {
  Mixer m(44100, 1);
  MixSample s = sample_of({0, 1000, 2000, 3000, 4000});
  s.pan = 127;
  const int32_t h = m.play(s);
  EXPECT_TRUE(m.setFrequency(h, 22050));
  const std::vector<int16_t> out = render(m, 6);
  // At 22050 in a 44100 mixer each source frame spans two output frames, and the odd ones take the
  // midpoint, such as 500 between 0 and 1000.
  const int16_t expected[] = {0, 500, 1000, 1500, 2000, 2500};
  for (int f = 0; f < 6; ++f) EXPECT_EQ(out[2 * f], expected[f]) << f;
}

TEST(Mixer, LoopedSamplesWrapAndOthersEnd) {
  for (bool loop : {true, false}) {
    Mixer m(44100, 1);
    MixSample s = ramp(100);
    s.loop = loop;
    s.pan = 127;
    const int32_t h = m.play(s);
    const std::vector<int16_t> out = render(m, 250);
    for (int f = 0; f < 250; ++f) {
      // Looped, output frame 150 replays source frame 50, giving 5100; unlooped, everything after
      // frame 99 is silence.
      const int16_t want = loop || f < 100 ? static_cast<int16_t>(100 * (f % 100) + 100) : 0;
      ASSERT_EQ(out[2 * f], want) << "loop " << loop << " frame " << f;
    }
    EXPECT_EQ(m.isPlaying(h), loop);
  }
}

TEST(Mixer, AHandleControlsOnlyItsOwnPlay) {
  Mixer m(44100, 1);
  MixSample s = constant(10, 1000);
  const int32_t first = m.play(s);
  ASSERT_GE(first, 0);
  render(m, 20);
  EXPECT_FALSE(m.isPlaying(first));
  const int32_t second = m.play(s);
  ASSERT_GE(second, 0);
  // With one voice, the second play reuses the voice the first one finished on.
  EXPECT_NE(second, first) << "the same voice, a new play";
  // None of these names a current play: the finished first, a negative value, the largest int32
  // and a handle not yet given out.
  for (int32_t stale : {first, -1, 0x7FFFFFFF, second + 1}) {
    EXPECT_FALSE(m.isPlaying(stale)) << stale;
    EXPECT_FALSE(m.setPaused(stale, true)) << stale;
    EXPECT_FALSE(m.setVolume(stale, 0)) << stale;
    EXPECT_FALSE(m.setPan(stale, 0)) << stale;
    EXPECT_FALSE(m.setFrequency(stale, 1)) << stale;
    EXPECT_FALSE(m.stop(stale)) << stale;
  }
  EXPECT_TRUE(m.isPlaying(second));
  // All ten frames sound, so none of the refused calls reached the second play.
  EXPECT_EQ(audible_frames(render(m, 20)), 10u) << "the old handle changed nothing";
}

TEST(Mixer, BusyVoicesRefuseNewPlays) {
  Mixer m(44100, 3);
  MixSample s = constant(10, 1000);
  s.loop = true;
  int32_t handles[3];
  for (int32_t& h : handles) ASSERT_GE(h = m.play(s), 0);
  // Three looping plays fill the three voices, so a fourth gets a negative handle until one is
  // stopped.
  EXPECT_LT(m.play(s), 0);
  EXPECT_TRUE(m.stop(handles[1]));
  EXPECT_GE(m.play(s), 0);
  // stopSample ends every play of s, including the one started after the stop.
  m.stopSample(s);
  for (int32_t h : handles) EXPECT_FALSE(m.isPlaying(h));
  EXPECT_EQ(audible_frames(render(m, 10)), 0u);
}

TEST(Mixer, PausedPlaysHoldTheirPlaceAndStillCountAsPlaying) {
  Mixer m(44100, 1);
  MixSample s = ramp(100);
  s.pan = 127;
  const int32_t h = m.play(s);
  // Slot 18 is frame 9's left side, ramp value 1000.
  EXPECT_EQ(render(m, 10)[18], 1000);
  EXPECT_TRUE(m.setPaused(h, true));
  EXPECT_EQ(audible_frames(render(m, 10)), 0u);
  EXPECT_TRUE(m.isPlaying(h));
  EXPECT_TRUE(m.setPaused(h, false));
  // Resumed, it goes on at frame 10, so the ten paused frames did not advance it.
  EXPECT_EQ(render(m, 1)[0], 1100);

  // A frequency of zero is silent too, and moves nothing on.
  EXPECT_TRUE(m.setFrequency(h, 0));
  EXPECT_EQ(audible_frames(render(m, 10)), 0u);
  EXPECT_TRUE(m.isPlaying(h));
  EXPECT_TRUE(m.setFrequency(h, 44100));
  // Frame 11 follows, so the frequency of zero held the place as the pause did.
  EXPECT_EQ(render(m, 1)[0], 1200);
}

TEST(Mixer, WithNothingSoundingEveryFrameIsWrittenSilent) {
  // The output buffer comes with whatever it held before; silence must overwrite all of it.
  Mixer m(44100, 2);
  MixSample s = constant(10, 1000);
  // A song that fills every frame with 0.25 on both sides, which the mixer renders as 8192.
  MixSong song(SongSource{[](float* stereo, size_t frames) {
                            std::fill_n(stereo, frames * 2, 0.25f);
                            return frames;
                          },
                          [] {}});
  const auto rendered_over_noise = [&m] {
    std::vector<int16_t> out(16 * 2, int16_t{0x1234});
    m.render(out.data(), 16);
    return out;
  };
  EXPECT_EQ(audible_frames(rendered_over_noise()), 0u) << "nothing started";
  const int32_t h = m.play(s);
  EXPECT_TRUE(m.setPaused(h, true));
  m.playSong(song);
  m.pauseSong(song, true);
  EXPECT_EQ(audible_frames(rendered_over_noise()), 0u) << "a paused voice and a paused song";
  m.pauseSong(song, false);
  EXPECT_EQ(rendered_over_noise()[0], 8192) << "the song sounds again";
  m.stopSong(song);
  EXPECT_TRUE(m.setPaused(h, false));
  // The song is stopped, so the only sound left is the voice's ten frames out of sixteen.
  EXPECT_EQ(audible_frames(rendered_over_noise()), 10u) << "the voice plays out, then silence";
  EXPECT_EQ(audible_frames(rendered_over_noise()), 0u);
}

// A stereo source of `frames` frames: a sawtooth on the left, its negation on the right.
struct CountingSource {
  size_t frames;
  size_t next = 0;
  int rewinds = 0;
  // left runs from -16000 in steps of 500 and starts over every 64 frames: left(0) is -16000 and
  // left(63) is 15500.
  static int16_t left(size_t f) {
    return static_cast<int16_t>(static_cast<int>(f % 64) * 500 - 16000);
  }
  PcmSource source() {
    PcmSource s;
    s.channels = 2;
    s.rate = 44100;
    // read fills up to n frames, returns how many it filled, and returns 0 once every frame has
    // been given.
    s.read = [this](int16_t* out, size_t n) {
      size_t k = 0;
      for (; k < n && next < frames; ++k, ++next) {
        out[2 * k] = left(next);
        out[2 * k + 1] = static_cast<int16_t>(-left(next));
      }
      return k;
    };
    // rewind starts the frames over and counts its calls, which shows that each play rewinds.
    s.rewind = [this] {
      next = 0;
      ++rewinds;
    };
    return s;
  }
};

TEST(Mixer, StreamsPullTheirFramesAcrossRefills) {
  CountingSource src{10000};
  MixStream stream(src.source());
  Mixer m(44100, 2);
  const int32_t h = m.play(stream);
  ASSERT_GE(h, 0);
  const std::vector<int16_t> out = render(m, 10100);
  for (size_t f = 0; f < 10000; ++f)
    ASSERT_EQ(out[2 * f + 1], -CountingSource::left(f)) << f;  // the right side at full gain
  // Offset 20000 is frame 10000, the first after the source ran out.
  EXPECT_EQ(audible_frames({out.begin() + 20000, out.end()}), 0u);
  EXPECT_FALSE(m.isPlaying(h));

  // Playing again starts from the beginning on a new handle.
  const int32_t again = m.play(stream);
  EXPECT_NE(again, h);
  // Frame 0's right side is -left(0), which is 16000.
  EXPECT_EQ(render(m, 1)[1], 16000);
  // One rewind per play, the first play included.
  EXPECT_EQ(src.rewinds, 2);

  // At half speed the frames either side of a refill are interpolated.
  m.stopStream(stream);
  EXPECT_FALSE(m.isPlaying(again));
  const int32_t slow = m.play(stream);
  EXPECT_TRUE(m.setFrequency(slow, 22050));
  const std::vector<int16_t> half = render(m, 8200);
  const size_t f = 2 * 4095 + 1;  // halfway between source frames 4095 and 4096
  // left(4095) is 15500 and left(4096) is -16000, so the right sides are -15500 and 16000 and
  // their midpoint is 250.
  EXPECT_EQ(half[2 * f + 1], (-CountingSource::left(4095) - CountingSource::left(4096)) / 2);
}

TEST(Mixer, SongsRenderUntilTheyEnd) {
  struct Fake {
    size_t length = 1500;
    size_t at = 0;
    int restarts = 0;
  };
  auto fake = std::make_shared<Fake>();
  SongSource src;
  src.render = [fake](float* stereo, size_t frames) {
    // The fake ends once at reaches length, returning fewer frames than asked and then 0.
    const size_t n = std::min(frames, fake->length - fake->at);
    for (size_t i = 0; i < 2 * n; ++i) stereo[i] = 0.25f;
    fake->at += n;
    return n;
  };
  src.restart = [fake] {
    fake->at = 0;
    ++fake->restarts;
  };
  MixSong song(src);
  Mixer m(44100, 1);
  EXPECT_TRUE(m.songFinished(song)) << "before its first play";
  m.playSong(song);
  EXPECT_FALSE(m.songFinished(song));
  // 0.25 renders as 8192 at the song's starting volume.
  EXPECT_EQ(render(m, 1)[0], 8192);
  m.setSongVolume(song, 128);
  // A song volume of 128 halves it to 4096.
  EXPECT_EQ(render(m, 1)[1], 4096);
  m.pauseSong(song, true);
  EXPECT_EQ(audible_frames(render(m, 100)), 0u);
  m.pauseSong(song, false);
  // Two of its 1500 frames were rendered above, and the 100 paused frames used none.
  EXPECT_EQ(audible_frames(render(m, 2000)), 1498u);  // the rest of its 1500 frames
  EXPECT_TRUE(m.songFinished(song));

  m.playSong(song);
  // Each playSong restarts the source, the first one included.
  EXPECT_EQ(fake->restarts, 2);
  EXPECT_FALSE(m.songFinished(song));
  m.stopSong(song);
  EXPECT_TRUE(m.songFinished(song));
  EXPECT_EQ(audible_frames(render(m, 10)), 0u);
}

}  // namespace

// A decoder that faults on the mixing thread (a damaged file its library did not refuse) ends
// its own stream or song; the process and the other voices go on, and it is never called again.
TEST(Mixer, ADecoderThatFaultsEndsOnlyItsOwnPlay) {
  // volatile makes the divisor read at run time, so the division by zero happens when render runs.
  static volatile size_t zero = 0;
  // Both bad decoders add to one counter, so any later call by either shows.
  auto calls = std::make_shared<int>(0);
  SongSource badSong;
  badSong.render = [calls](float*, size_t frames) {
    ++*calls;
    return frames / zero;  // an integer division by zero: SIGFPE
  };
  badSong.restart = [calls] { ++*calls; };
  PcmSource badStream;
  badStream.read = [calls](int16_t*, size_t) -> size_t {
    ++*calls;
    return *static_cast<volatile size_t*>(nullptr);  // SIGSEGV
  };
  badStream.rewind = [] {};
  MixSong song(badSong);
  MixStream stream(badStream);
  MixSample tone = constant(1000, 1000);
  Mixer m(44100, 4);
  m.playSong(song);
  const int32_t s = m.play(stream);
  const int32_t t = m.play(tone);
  ASSERT_GE(s, 0);
  ASSERT_GE(t, 0);
  const std::vector<int16_t> out = render(m, 100);
  // Slot 1 is the tone's right side at full gain for the default pan.
  EXPECT_EQ(out[1], 1000) << "the tone still plays";
  // The faulted song is reported finished and the faulted stream no longer plays, while the tone
  // goes on.
  EXPECT_TRUE(m.songFinished(song));
  EXPECT_FALSE(m.isPlaying(s));
  EXPECT_TRUE(m.isPlaying(t));
  // The count after the faults; playing the same song and stream again must not raise it.
  const int before = *calls;
  m.playSong(song);
  (void)m.play(stream);  // played or not, nothing more is decoded
  render(m, 100);
  EXPECT_EQ(*calls, before) << "a faulted decoder is left alone";
}
