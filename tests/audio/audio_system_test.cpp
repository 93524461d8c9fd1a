// The audio system over the sound system on the disk driver: sounds and their defaults, the
// channel pool, the music cache, the CD channel and channels that no longer play.
#include "audio/audio_system.h"

#include <gtest/gtest.h>

#include <memory>

#include "audio_files.h"
#include "encoded_audio.h"
#include "support/scratch_dir.h"

using namespace os;
namespace af = audio_files;
namespace ea = encoded_audio;

namespace {

// Each test starts the sound system at 44100 Hz with 32 voices, which is the limit
// NoFreeVoiceGivesNoChannelAndLeavesThePool fills, and builds an AudioSystem with no owner;
// TearDown destroys it before FSOUND_Close.
class Audio : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FSOUND_Init(44100, 32, FSOUND_INIT_USEDEFAULTMIDISYNTH));
    audio = std::make_unique<AudioSystem>(nullptr);
  }
  void TearDown() override {
    audio.reset();
    FSOUND_Close();
  }
  std::string file(const std::string& name, const std::string& bytes) {
    af::write(scratch.path() / name, bytes);
    return scratch / name;
  }
  // A sample of 20 ms.
  Sound* sound(bool loop = false) {
    Sound* s = audio->loadSound(file("beep.wav", af::constant_wav(22050, 441, 8000)), false);
    EXPECT_NE(s, nullptr);
    if (s && loop) s->setLoop(true);
    return s;
  }
  // The bytes of a tone of a quarter of a second made by the encoder.
  std::string encoded(const char* encoder, const char* muxer) {
    const std::filesystem::path path = scratch.path() / "encoded";
    EXPECT_TRUE(ea::write_tone(path, {encoder, muxer, 22050, 1, 32000, 0.25})) << encoder;
    return af::read(path);
  }
  // Reads what the sound system holds for the sample, not the Sound's own fields, so a test can
  // tell pending defaults from applied ones.
  std::vector<int32_t> kit_defaults(Sound* s) {
    int32_t rate, volume, pan, priority;
    EXPECT_TRUE(FSOUND_Sample_GetDefaults(s->kitSample, &rate, &volume, &pan, &priority));
    return {rate, volume, pan, priority};
  }

  ScratchDir scratch;
  std::unique_ptr<AudioSystem> audio;
};

// Every case fits volume = in × 255 and pan = (in + 1) × 127.5, truncated toward zero: for example
// 0.999 gives 254.7 → 254 and 1.999 × 127.5 = 254.9 → 254, while -3 gives -765 and -255.
TEST(AudioConversions, VolumeAndPanScaleTo255TruncatedAndUnclamped) {
  const struct {
    float in;
    int32_t volume, pan;
  } cases[] = {
      {0.5f, 127, 191}, {1.0f, 255, 255},    {0.0f, 0, 127},     {-1.0f, -255, 0},
      {2.0f, 510, 382}, {-3.0f, -765, -255}, {0.999f, 254, 254},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kit_volume(c.in), c.volume) << c.in;
    EXPECT_EQ(kit_pan(c.in), c.pan) << c.in;
  }
}

// The setters only change the Sound's fields and clear defaultsApplied; play then hands over
// 11025, 0.5 × 255 → 127, pan -1 → 0, and leaves priority at 128.
TEST_F(Audio, SoundDefaultsReachTheSoundSystemAtTheNextPlayOnly) {
  Sound* s = sound();
  EXPECT_EQ(s->defaultsApplied, 1);
  EXPECT_EQ((std::vector<int32_t>{s->rate, s->volume, s->pan, s->priority}),
            (std::vector<int32_t>{22050, 255, 128, 128}));

  s->setPitch(11025);
  s->setVolume(0.5f);
  s->setPan(-1.0f);
  EXPECT_EQ(s->defaultsApplied, 0);
  EXPECT_EQ(kit_defaults(s), (std::vector<int32_t>{22050, 255, 128, 128})) << "not yet";
  Channel* c = s->play();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(s->defaultsApplied, 1);
  EXPECT_EQ(kit_defaults(s), (std::vector<int32_t>{11025, 127, 0, 128}));

  // Without a change since, a play hands nothing over: what the sound system holds stays.
  EXPECT_TRUE(FSOUND_Sample_SetDefaults(s->kitSample, 8000, 1, 2, 3));
  s->play();
  EXPECT_EQ(kit_defaults(s), (std::vector<int32_t>{8000, 1, 2, 3}));
}

// All three files share the name effect.snd, so the format must come from the bytes; the rate is
// the tone's 22050, not the 44100 the system was started at.
TEST_F(Audio, CompressedSoundsLoadWithTheirOwnRateAndPlay) {
  for (auto [encoder, muxer] : {std::pair{"libmp3lame", "mp3"}, {"mp2", "mp2"}, {"wmav2", "asf"}}) {
    Sound* s = audio->loadSound(file("effect.snd", encoded(encoder, muxer)), false);
    ASSERT_NE(s, nullptr) << encoder;
    EXPECT_EQ(s->rate, 22050) << encoder;
    Channel* c = s->play();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->isPlaying());
    c->stop();
    audio->freeSound(s);
  }
  // The first 100 bytes of an MP3 are not enough to load a sound.
  EXPECT_EQ(
      audio->loadSound(file("effect.snd", encoded("libmp3lame", "mp3").substr(0, 100)), false),
      nullptr);
}

TEST_F(Audio, LoopingIsForLaterPlays) {
  Sound* s = sound(true);
  Channel* looping = s->play();
  // 100 ms is five times the 20 ms sample, so the channel is still playing only because it loops.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(looping->isPlaying());
  looping->stop();
  // Looping is turned off after the looping channel has stopped; the next play runs the sample
  // once and ends.
  s->setLoop(false);
  Channel* once = s->play();
  EXPECT_TRUE(wait_until([once] { return !once->isPlaying(); }));
}

TEST_F(Audio, ThePoolFillsItsSlotsInOrderAndThenReusesFromTheCursor) {
  ASSERT_EQ(audio->pool.size(), 4096u);
  ASSERT_EQ(audio->channels.size(), 1u);
  EXPECT_EQ(audio->channels[0].get(), audio->cdChannel);
  for (uint32_t i = 0; i < 4096; ++i) {
    // A kit channel of -1 is never playing, so each slot it fills can be taken again later.
    SoundChannel* c = audio->allocChannel(-1);  // a voice that has ended
    ASSERT_EQ(audio->pool[i], c) << i;
    ASSERT_EQ(audio->poolCursor, (i + 1) % 4096);
  }
  EXPECT_EQ(audio->channels.size(), 4097u);
  // The cursor has wrapped to 0, and slot 0's voice is not playing, so the slot and its object are
  // reused with the new kit channel.
  SoundChannel* again = audio->allocChannel(123);
  EXPECT_EQ(again, audio->pool[0]);
  EXPECT_EQ(again->kitChannel, 123);
  EXPECT_EQ(audio->poolCursor, 1u);
  EXPECT_EQ(audio->channels.size(), 4097u) << "no new object";
}

// The first slot comes from play and slots 1 to 4095 share the same live voice, so every slot is
// busy when the cursor returns to 0.
TEST_F(Audio, ThePoolDoublesWhenEveryObjectPlays) {
  Sound* s = sound(true);
  auto* first = static_cast<SoundChannel*>(s->play());
  const int32_t live = first->kitChannel;
  for (int i = 1; i < 4096; ++i) audio->allocChannel(live);
  EXPECT_EQ(audio->poolCursor, 0u);
  // With no free slot the pool grows from 4096 to 8192; the new object goes in slot 4096, the
  // cursor moves to 4097, and the slots after it stay null.
  SoundChannel* grown = audio->allocChannel(live);
  EXPECT_EQ(audio->pool.size(), 8192u);
  EXPECT_EQ(audio->pool[4096], grown);
  EXPECT_EQ(audio->pool[4097], nullptr);
  EXPECT_EQ(audio->poolCursor, 4097u);
  EXPECT_EQ(audio->channels.back().get(), grown);
}

TEST_F(Audio, NoFreeVoiceGivesNoChannelAndLeavesThePool) {
  Sound* s = sound(true);
  // These 32 looping plays take all 32 voices.
  for (int i = 0; i < 32; ++i) ASSERT_NE(s->play(), nullptr) << i;
  const uint32_t cursor = audio->poolCursor;
  const size_t made = audio->channels.size();
  // With no free voice, play gives null before touching the pool: neither the cursor nor the
  // number of channel objects changes.
  EXPECT_EQ(s->play(), nullptr);
  EXPECT_EQ(audio->poolCursor, cursor);
  EXPECT_EQ(audio->channels.size(), made);
}

TEST_F(Audio, AFreedSoundLeavesItsChannelsForLaterPlays) {
  Sound* freed = sound(true);
  Channel* itsChannel = freed->play();  // slot 0
  auto* other = static_cast<SoundChannel*>(sound(true)->play());
  // Slot 0 holds the channel of the sound to be freed, and slots 1 to 4095 hold live looping
  // voices, so slot 0 is the only one that can be reused.
  for (int i = 2; i < 4096; ++i) audio->allocChannel(other->kitChannel);
  ASSERT_EQ(audio->poolCursor, 0u);

  audio->freeSound(freed);
  EXPECT_EQ(audio->verifySound(freed), nullptr);
  EXPECT_FALSE(itsChannel->isPlaying()) << "freeing the sample ended its voice";
  // Freeing a sound that is already freed, and freeing null, are both expected to pass without
  // error.
  audio->freeSound(freed);
  audio->freeSound(nullptr);
  Sound* next = sound();
  EXPECT_EQ(audio->verifySound(next), next);
  // The cursor is at 0 and slot 0's voice has ended, so the next play gets back the same channel
  // object.
  EXPECT_EQ(next->play(), itsChannel);
  EXPECT_TRUE(itsChannel->isPlaying());
}

TEST_F(Audio, TheMusicCacheKeepsAChannelPerExactName) {
  const std::string oggBytes = af::fixture("tone.ogg");
  const std::string wavBytes = af::constant_wav(22050, 2205, 4000);
  const std::string mp3Bytes = encoded("libmp3lame", "mp3");
  // Upper-case TUNE.MP3 gets no channel while tune.mp3.mod streams, so the streamed names are
  // matched by case and need not end the name.
  const struct {
    std::string name, bytes;
    const char* kind;  // "stream", "music" or nullptr for no channel
  } cases[] = {
      {"tune.ogg", oggBytes, "stream"},
      {"tune.mp3", mp3Bytes, "stream"},
      {"tune.mp2", encoded("mp2", "mp2"), "stream"},
      {"tune.wma", encoded("wmav2", "asf"), "stream"},
      {"tune.asf", encoded("wmav1", "asf"), "stream"},
      {"tune.raw", std::string(22050, '\x20'), "stream"},  // a quarter of a second
      {"TUNE.MP3", mp3Bytes, nullptr},
      {"tune.mp3.mod", mp3Bytes, "stream"},
      {"TUNE.WAV", wavBytes, nullptr},       // not a streamed name, and no song
      {"song.wav.mid", wavBytes, "stream"},  // ".wav" anywhere streams
      {"song.mod", af::short_module(), "music"},
      {"song.mid", af::short_midi(), "music"},
  };
  for (const auto& c : cases) {
    const std::string path = file(c.name, c.bytes);
    const size_t made = audio->channels.size();
    Channel* ch = audio->playMusic(path, 0);
    if (!c.kind) {
      EXPECT_EQ(ch, nullptr) << c.name;
      EXPECT_EQ(audio->musicCache.count(path), 0u);
      continue;
    }
    ASSERT_NE(ch, nullptr) << c.name;
    EXPECT_EQ(dynamic_cast<StreamChannel*>(ch) != nullptr, std::string(c.kind) == "stream")
        << c.name;
    EXPECT_TRUE(ch->isPlaying()) << c.name;
    // Each first play of a name adds exactly one channel object; a replay adds none.
    EXPECT_EQ(audio->channels.size(), made + 1);
    EXPECT_EQ(audio->musicCache.at(path), ch);

    // Played again: the same channel, started again from the beginning.
    ch->stop();
    EXPECT_FALSE(ch->isPlaying()) << c.name;
    EXPECT_EQ(audio->playMusic(path, 0), ch);
    EXPECT_TRUE(ch->isPlaying()) << c.name;
    EXPECT_EQ(audio->channels.size(), made + 1);
  }

  // Names that differ in case are two entries, though both open the same file.
  const std::string lower = scratch / "tune.ogg";
  const std::string upper = scratch / "Tune.ogg";
  Channel* other = audio->playMusic(upper, 0);
  ASSERT_NE(other, nullptr);
  // The cache is keyed by the exact string, so the upper-case name gets its own channel.
  EXPECT_NE(other, audio->musicCache.at(lower));

  // A failure caches nothing: once the file is there, the same name plays.
  const std::string later = scratch / "later.ogg";
  // The file does not exist yet; the failure leaves no cache entry, so the same name plays once
  // the file is there.
  EXPECT_EQ(audio->playMusic(later, 0), nullptr);
  file("later.ogg", oggBytes);
  EXPECT_NE(audio->playMusic(later, 0), nullptr);
}

TEST_F(Audio, TheCdChannelIsOneObjectAndAlwaysPlays) {
  for (auto [track, mode] : {std::pair{1, 1}, {5, 2}, {2, 3}, {3, 0}, {4, 4}}) {
    Channel* cd = audio->playCDTrack(track, mode);
    EXPECT_EQ(cd, audio->cdChannel);
    EXPECT_TRUE(cd->isPlaying());
  }
  Channel* cd = audio->cdChannel;
  cd->setPaused(true);
  cd->setVolume(0.5f);
  cd->stop();
  EXPECT_TRUE(cd->isPlaying()) << "a program cannot see a CD track end";
  // Only the CD channel built with the system exists, whichever track and mode were asked for.
  EXPECT_EQ(audio->channels.size(), 1u);
}

TEST_F(Audio, ChannelsThatNoLongerPlayTakeEveryOperationHarmlessly) {
  Sound* s = sound(true);
  Channel* stoppedVoice = s->play();
  stoppedVoice->stop();
  // A slot given no voice at all.
  SoundChannel* unused = audio->allocChannel(-1);
  Channel* stream = audio->playMusic(file("a.ogg", af::fixture("tone.ogg")), 0);
  stream->stop();
  // Stopping a stream drops its kit channel to -1.
  EXPECT_EQ(static_cast<StreamChannel*>(stream)->kitChannel, -1);
  Channel* song = audio->playMusic(file("a.mod", af::short_module()), 0);
  song->stop();
  // Started after the others were stopped, so it could reuse a voice one of them had.
  Channel* playing = s->play();

  // Pitch 0, volume -1 and pan 2 lie outside the usual ranges; the calls must still be accepted.
  const float at[3] = {1, 2, 3};
  for (Channel* c : {stoppedVoice, static_cast<Channel*>(unused), stream, song}) {
    c->setPaused(true);
    c->setPaused(false);
    c->setPitch(0);
    c->setVolume(-1.0f);
    c->setPan(2.0f);
    c->set3d(at, at);
    c->stop();
    EXPECT_FALSE(c->isPlaying());
  }
  EXPECT_TRUE(playing->isPlaying()) << "no other voice was touched";
}

TEST_F(Audio, DestructionFreesEverythingAndClosesTheSoundSystem) {
  sound(true)->play();
  audio->playMusic(file("a.mod", af::short_module()), 0);
  audio->playMusic(file("b.wav", af::constant_wav(22050, 2205, 4000)), 0);
  audio.reset();
  // Loading a sample fails once destroying audio has closed the sound system; the system is then
  // started again so that a new AudioSystem, destroyed in TearDown, can play.
  EXPECT_EQ(FSOUND_Sample_Load(-1, (scratch / "beep.wav").c_str(), 0x2130, 0), nullptr) << "closed";
  ASSERT_TRUE(FSOUND_Init(44100, 32, 1));
  audio = std::make_unique<AudioSystem>(nullptr);
  EXPECT_NE(sound()->play(), nullptr);
}

}  // namespace
