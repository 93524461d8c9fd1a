// The sound system through its FSOUND and FMUSIC calls, on SDL's disk driver: what loads, what
// the calls answer, and what reaches the output file.
#include "os/sound/sound_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include "audio/audio_files.h"
#include "support/scratch_dir.h"

using namespace os;
namespace af = audio_files;

namespace {

// The mode passed to every sample load here; looped_sample adds FSOUND_LOOP_NORMAL to it.
constexpr uint32_t kMode2d = 0x2130;

class SoundSystem : public ::testing::Test {
 protected:
  // Closing after each test lets the next one start from a closed system, as the init() calls in
  // the tests expect.
  void TearDown() override { FSOUND_Close(); }
  // Opens at 44100 Hz with 32 channels, the limit the channel test runs into.
  bool init() { return FSOUND_Init(44100, 32, FSOUND_INIT_USEDEFAULTMIDISYNTH); }
  // Writes bytes under scratch and returns the path as the string the load calls take.
  std::string file(const std::string& name, const std::string& bytes) {
    af::write(scratch.path() / name, bytes);
    return scratch / name;
  }
  // A 441-frame WAV of constant 8000 at 22050 Hz, loaded to loop; a null load is marked as a
  // failure without stopping the test.
  FSOUND_SAMPLE* looped_sample() {
    FSOUND_SAMPLE* s =
        FSOUND_Sample_Load(-1, file("loop.wav", af::constant_wav(22050, 441, 8000)).c_str(),
                           kMode2d | FSOUND_LOOP_NORMAL, 0);
    EXPECT_NE(s, nullptr);
    return s;
  }

  ScratchDir scratch;
};

// A name in code page 1252 finds the file that Linux names in UTF-8, as every file is found.
TEST_F(SoundSystem, ASoundNamedInTheCodePageLoadsFromItsUtf8File) {
  ASSERT_TRUE(init());
  file("s\xC3\xBC\xC3\x9F.wav", af::constant_wav(22050, 441, 8000));
  // The file exists only under its UTF-8 name, so a sample comes back only if the code-page name
  // is converted before the open.
  FSOUND_SAMPLE* s = FSOUND_Sample_Load(-1, (scratch / "s\xFC\xDF.wav").c_str(), kMode2d, 0);
  EXPECT_NE(s, nullptr);
  if (s) FSOUND_Sample_Free(s);
}

TEST_F(SoundSystem, OpensOnceAndNothingWorksWhileClosed) {
  const std::string beep = file("beep.wav", af::constant_wav(22050, 100, 1000));
  // Before init every load refuses, even of a file that exists.
  EXPECT_EQ(FSOUND_Sample_Load(-1, beep.c_str(), kMode2d, 0), nullptr);
  EXPECT_EQ(FSOUND_Stream_OpenFile(beep.c_str(), 0, 0), nullptr);
  EXPECT_EQ(FMUSIC_LoadSong(file("song.mid", af::short_midi()).c_str()), nullptr);
  EXPECT_LT(FSOUND_PlaySound(-1, nullptr), 0);
  // No play is known while closed, whatever the handle.
  EXPECT_FALSE(FSOUND_IsPlaying(256));

  ASSERT_TRUE(init());
  EXPECT_FALSE(init()) << "already open";
  FSOUND_Close();
  // Closing twice leaves the system closed and ready, and the next init opens it again.
  FSOUND_Close();
  EXPECT_TRUE(init());
  FSOUND_Close();
  {
    // An audio driver that does not exist makes init fail while noDevice is in scope.
    const ScopedEnv noDevice("SDL_AUDIODRIVER", "no-such-driver");
    EXPECT_FALSE(init());
  }
  EXPECT_TRUE(init()) << "a failed start leaves nothing half open";
}

TEST_F(SoundSystem, SamplesLoadByContentWithTheFileRateAsDefault) {
  ASSERT_TRUE(init());
  // Channel 0 is a square wave switching between 0.5 and -0.5 every ten frames; channel 1 stays at
  // -0.25.
  const auto tone = [](int f, int c) { return c ? -0.25 : 0.5 * ((f / 10) % 2 ? 1 : -1); };
  // A data chunk that claims gigabytes more than the file holds (its samples are what is there).
  std::string claimsGigabytes = af::wav(16000, 2, 16, 300, tone), huge;
  af::put32(huge, 0xF0000000u);
  // The four bytes at offset 40 take the size 0xF0000000, far beyond the 300 frames written.
  claimsGigabytes.replace(40, 4, huge);
  const struct {
    std::string name;
    std::string bytes;
    int32_t rate;  // 0: refused
  } cases[] = {
      {"pcm16.wav", af::wav(22050, 1, 16, 300, tone), 22050},
      {"pcm8.wav", af::wav(11025, 2, 8, 300, tone), 11025},
      {"float.wav", af::wav(48000, 2, 32, 300, tone, 3), 48000},
      {"silent.wav", af::wav(8000, 1, 16, 0, tone), 8000},  // an empty data chunk: no samples
      {"claims.wav", claimsGigabytes, 16000},
      {"named.ogg", af::wav(8000, 1, 16, 300, tone), 8000},  // the content decides, not the name
      {"missing.wav", "", 0},
      {"text.wav", "not a sound at all", 0},
      {"header.wav", "RIFF\x04\0\0\0WAVE", 0},
      {"song.wav", af::short_midi(), 0},
  };
  for (const auto& c : cases) {
    // Cases without bytes get no file, so missing.wav is looked up but never written.
    const std::string path = c.bytes.empty() ? scratch / c.name : file(c.name, c.bytes);
    FSOUND_SAMPLE* s = FSOUND_Sample_Load(-1, path.c_str(), kMode2d, 0);
    if (c.rate == 0) {
      EXPECT_EQ(s, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(s, nullptr) << c.name;
    int32_t rate = 0, volume = 0, pan = 0, priority = 0;
    EXPECT_TRUE(FSOUND_Sample_GetDefaults(s, &rate, &volume, &pan, &priority));
    EXPECT_EQ(rate, c.rate) << c.name;
    // Every loaded sample starts at volume 255, pan 128 and priority 128, whatever the file.
    EXPECT_EQ(volume, 255);
    EXPECT_EQ(pan, 128);
    EXPECT_EQ(priority, 128);
    FSOUND_Sample_Free(s);
  }

  FSOUND_SAMPLE* ogg = FSOUND_Sample_Load(-1, (kFixtures / "tone.ogg").c_str(), kMode2d, 0);
  ASSERT_NE(ogg, nullptr);
  int32_t rate = 0;
  // Null pointers are allowed for the defaults that are not wanted.
  EXPECT_TRUE(FSOUND_Sample_GetDefaults(ogg, &rate, nullptr, nullptr, nullptr));
  EXPECT_EQ(rate, 22050);

  const std::string pcm = scratch / "pcm16.wav";
  EXPECT_EQ(FSOUND_Sample_Load(3, pcm.c_str(), kMode2d, 0), nullptr) << "only free slots";
  EXPECT_EQ(FSOUND_Sample_Load(-1, pcm.c_str(), kMode2d, 16), nullptr) << "no memory loads";
  EXPECT_EQ(FSOUND_Sample_Load(-1, nullptr, kMode2d, 0), nullptr);
}

TEST_F(SoundSystem, FileNamesResolveAsTheProgramWroteThem) {
  ASSERT_TRUE(init());
  file("Sounds/Beep.wav", af::constant_wav(22050, 100, 1000));
  const InDirectory here(scratch.path());
  // Each name is relative and must reach scratch's Sounds/Beep.wav although it differs in letter
  // case, in separator or by a drive prefix.
  for (const char* name : {"Sounds/Beep.wav", "sounds\\BEEP.WAV", "C:Sounds\\beep.wav"}) {
    FSOUND_SAMPLE* s = FSOUND_Sample_Load(-1, name, kMode2d, 0);
    EXPECT_NE(s, nullptr) << name;
    // A null sample from a failed load is freed too, which FSOUND_Sample_Free accepts.
    FSOUND_Sample_Free(s);
  }
}

TEST_F(SoundSystem, APlayedSampleReachesTheOutputAtTheMixingRate) {
  // The disk driver's output is captured in out.raw under scratch and read back through samples().
  const DiskOutput out(scratch.path() / "out.raw");
  ASSERT_TRUE(init());
  FSOUND_SAMPLE* s = FSOUND_Sample_Load(
      -1, file("beep.wav", af::constant_wav(22050, 2205, 10000)).c_str(), kMode2d, 0);
  ASSERT_NE(s, nullptr);
  const int32_t h = FSOUND_PlaySound(FSOUND_FREE, s);
  ASSERT_GE(h, 0);
  EXPECT_TRUE(FSOUND_IsPlaying(h));
  EXPECT_TRUE(wait_until([h] { return !FSOUND_IsPlaying(h); }));
  // The last buffer mixed may still be on its way to the file; a close now would drop it.
  EXPECT_TRUE(wait_until([&] { return heard_to_the_end(out.samples()); }));
  FSOUND_Close();

  const std::vector<int16_t> mixed = out.samples();
  size_t frames = 0;
  for (size_t f = 0; f < mixed.size() / 2; ++f)
    frames += mixed[2 * f] == 9961 && mixed[2 * f + 1] == 10000;  // the centre pan of 128
  EXPECT_EQ(frames, 4410u) << "0.1 s of 22050 Hz at 44100 Hz";
  EXPECT_EQ(audible_span(mixed), 4410u);
}

TEST_F(SoundSystem, LoopModeAndDefaultsApplyToLaterPlays) {
  ASSERT_TRUE(init());
  FSOUND_SAMPLE* s = looped_sample();
  const int32_t looping = FSOUND_PlaySound(-1, s);
  // Volume, pan, frequency and 3D position are all accepted while the channel plays.
  EXPECT_TRUE(FSOUND_SetVolume(looping, 100));
  EXPECT_TRUE(FSOUND_SetPan(looping, 0));
  EXPECT_TRUE(FSOUND_SetFrequency(looping, 11025));
  float where[3] = {1, 2, 3};
  EXPECT_TRUE(FSOUND_3D_SetAttributes(looping, where, where));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // ten times the sample's length
  EXPECT_TRUE(FSOUND_IsPlaying(looping));
  EXPECT_TRUE(FSOUND_SetPaused(looping, true));
  EXPECT_TRUE(FSOUND_IsPlaying(looping)) << "paused is still playing";
  EXPECT_TRUE(FSOUND_StopSound(looping));
  EXPECT_FALSE(FSOUND_IsPlaying(looping));
  // After a stop the handle is dead: a second stop and every setter return false.
  for (bool result :
       {FSOUND_StopSound(looping), FSOUND_SetPaused(looping, false), FSOUND_SetVolume(looping, 1),
        FSOUND_SetPan(looping, 1), FSOUND_SetFrequency(looping, 1),
        FSOUND_3D_SetAttributes(looping, where, where)})
    EXPECT_FALSE(result) << "a stopped channel takes nothing";

  // Switching the sample's loop off lets its next play end by itself.
  EXPECT_TRUE(FSOUND_Sample_SetMode(s, FSOUND_LOOP_OFF));
  EXPECT_TRUE(FSOUND_Sample_SetDefaults(s, 44100, 200, 10, 7));
  int32_t rate, volume, pan, priority;
  EXPECT_TRUE(FSOUND_Sample_GetDefaults(s, &rate, &volume, &pan, &priority));
  EXPECT_EQ((std::vector<int32_t>{rate, volume, pan, priority}),
            (std::vector<int32_t>{44100, 200, 10, 7}));
  const int32_t once = FSOUND_PlaySound(-1, s);
  // The new play gets a handle different from the stopped one.
  EXPECT_NE(once, looping);
  EXPECT_TRUE(wait_until([once] { return !FSOUND_IsPlaying(once); }));
}

TEST_F(SoundSystem, FreeingASampleEndsItsVoicesAndVoicesRunOut) {
  ASSERT_TRUE(init());
  FSOUND_SAMPLE* s = looped_sample();
  std::vector<int32_t> handles;
  // The 32 looping plays hold every channel, as none of them ends.
  for (int i = 0; i < 32; ++i) handles.push_back(FSOUND_PlaySound(-1, s));
  for (int32_t h : handles) ASSERT_GE(h, 0);
  EXPECT_LT(FSOUND_PlaySound(-1, s), 0) << "32 channels";
  // Asking for channel 0 by number fails too, as it is taken.
  EXPECT_LT(FSOUND_PlaySound(0, s), 0) << "only free channels are asked for";

  FSOUND_Sample_Free(s);
  for (int32_t h : handles) EXPECT_FALSE(FSOUND_IsPlaying(h));
  // The freed sample answers nothing and plays nothing.
  EXPECT_FALSE(FSOUND_Sample_GetDefaults(s, nullptr, nullptr, nullptr, nullptr));
  EXPECT_LT(FSOUND_PlaySound(-1, s), 0);
  // Freeing it again and freeing null are tolerated.
  FSOUND_Sample_Free(s);
  FSOUND_Sample_Free(nullptr);
  EXPECT_GE(FSOUND_PlaySound(-1, looped_sample()), 0) << "the voices are free again";
}

TEST_F(SoundSystem, StreamsPlayOnceAndStartAgainFromTheBeginning) {
  const DiskOutput out(scratch.path() / "out.raw");
  ASSERT_TRUE(init());
  // A missing file and one that starts like Ogg but holds nothing more are both refused.
  EXPECT_EQ(FSOUND_Stream_OpenFile((scratch / "missing.ogg").c_str(), 0, 0), nullptr);
  EXPECT_EQ(FSOUND_Stream_OpenFile(file("junk.ogg", "OggS but not really").c_str(), 0, 0), nullptr);

  FSOUND_STREAM* ogg = FSOUND_Stream_OpenFile((kFixtures / "tone.ogg").c_str(), 0, 0);
  ASSERT_NE(ogg, nullptr);
  const int32_t first = FSOUND_Stream_Play(-1, ogg);
  ASSERT_GE(first, 0);
  EXPECT_TRUE(FSOUND_IsPlaying(first));
  EXPECT_TRUE(wait_until([first] { return !FSOUND_IsPlaying(first); }));
  EXPECT_TRUE(wait_until([&] { return heard_to_the_end(out.samples()); }));
  // Playing the finished stream again starts it on a new play, which Stream_Stop ends.
  const int32_t second = FSOUND_Stream_Play(-1, ogg);
  EXPECT_TRUE(FSOUND_IsPlaying(second));
  EXPECT_TRUE(FSOUND_Stream_Stop(ogg));
  EXPECT_FALSE(FSOUND_IsPlaying(second));

  FSOUND_STREAM* wav =
      FSOUND_Stream_OpenFile(file("tune.wav", af::constant_wav(44100, 500, 3000)).c_str(), 0, 0);
  ASSERT_NE(wav, nullptr);
  const int32_t w = FSOUND_Stream_Play(-1, wav);
  // Closing a stream ends its play; after that it cannot be closed again or played.
  EXPECT_TRUE(FSOUND_Stream_Close(wav));
  EXPECT_FALSE(FSOUND_IsPlaying(w));
  EXPECT_FALSE(FSOUND_Stream_Close(wav));
  EXPECT_LT(FSOUND_Stream_Play(-1, wav), 0);
  FSOUND_Close();

  // The first play ran its whole 0.1 s at 22050 Hz; the tone fades in and out a little.
  const size_t span = audible_span(out.samples(), 200);
  // The whole 0.1 s would be 4410 frames at 44100 Hz; 4000 leaves room for the fades.
  EXPECT_GT(span, 4000u);
}

TEST_F(SoundSystem, SongsPlayThroughOnceAndAreHeard) {
  std::string rmid = "RIFF";
  const std::string smf = af::short_midi();
  // The RIFF size counts RMID (4), the data chunk header (8) and the SMF bytes: 12 + smf.size().
  af::put32(rmid, static_cast<uint32_t>(12 + smf.size()));
  rmid += "RMIDdata";
  af::put32(rmid, static_cast<uint32_t>(smf.size()));
  rmid += smf;
  const struct {
    std::string name, bytes;
  } songs[] = {{"tune.mod", af::short_module()}, {"tune.mid", smf}, {"tune.rmi", rmid}};
  for (const auto& c : songs) {
    // A new output file and a fresh init per song, closed at the end, so each song's output is
    // checked on its own.
    const DiskOutput out(scratch.path() / (c.name + ".raw"));
    ASSERT_TRUE(init());
    FMUSIC_MODULE* song = FMUSIC_LoadSong(file(c.name, c.bytes).c_str());
    ASSERT_NE(song, nullptr) << c.name;
    // A loaded song counts as finished until it is first played.
    EXPECT_TRUE(FMUSIC_IsFinished(song));
    EXPECT_TRUE(FMUSIC_PlaySong(song));
    EXPECT_FALSE(FMUSIC_IsFinished(song)) << c.name;
    EXPECT_TRUE(wait_until([song] { return FMUSIC_IsFinished(song); })) << c.name;
    EXPECT_TRUE(FMUSIC_PlaySong(song)) << "again from the beginning";
    EXPECT_TRUE(FMUSIC_SetMasterVolume(song, 128));
    EXPECT_TRUE(FMUSIC_SetPaused(song, true));
    EXPECT_FALSE(FMUSIC_IsFinished(song)) << "paused, not finished";
    EXPECT_TRUE(FMUSIC_StopSong(song));
    EXPECT_TRUE(FMUSIC_IsFinished(song));
    EXPECT_TRUE(FMUSIC_FreeSong(song));
    // A freed song cannot be played.
    EXPECT_FALSE(FMUSIC_PlaySong(song));
    FSOUND_Close();
    EXPECT_GT(audible_span(out.samples(), 100), 1000u) << c.name << " was not heard";
  }
  ASSERT_TRUE(init());
  // Frames that give no samples end the song instead of keeping the mixer asking for more.
  FMUSIC_MODULE* silent =
      FMUSIC_LoadSong(file("silent.mod", af::module_without_channels()).c_str());
  ASSERT_NE(silent, nullptr);
  EXPECT_TRUE(FMUSIC_PlaySong(silent));
  EXPECT_TRUE(wait_until([silent] { return FMUSIC_IsFinished(silent); }));
  EXPECT_TRUE(FMUSIC_FreeSong(silent));
  // A WAV under a .mid name, which the song loader must refuse.
  file("beep.mid", af::constant_wav(22050, 100, 1000));
  // MIDI files whose chunks lie about their lengths (the player spent minutes on the first).
  std::string hugeHeader = smf;
  // Bytes 4 to 7 of a standard MIDI file are the MThd chunk's length, here made far larger than
  // the file.
  hugeHeader.replace(4, 4, "\xD2\xD2\xD2\xD2");
  file("huge-header.mid", hugeHeader);
  // Dropping the last byte leaves the track shorter than its chunk length says.
  file("cut-track.mid", smf.substr(0, smf.size() - 1));
  std::string noDivision = smf;
  // Bytes 12 and 13 are the MThd division; zero gives no ticks per quarter note.
  noDivision[12] = noDivision[13] = '\0';
  file("no-division.mid", noDivision);
  for (const char* name :
       {"missing.mod", "beep.mid", "huge-header.mid", "cut-track.mid", "no-division.mid"})
    EXPECT_EQ(FMUSIC_LoadSong((scratch / name).c_str()), nullptr) << name;
}

// The synthesiser's OpenMP team faulted and stalled under qemu-i386: a MIDI song loads and plays
// on the threads that call it.
TEST_F(SoundSystem, MidiSongsLoadAndPlayWithoutThreadsOfTheirOwn) {
  const auto threads = [] {
    // Each entry under /proc/self/task is one thread of this process.
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                         std::filesystem::directory_iterator());
  };
  // Opens at 44100 Hz for mixing that sound_pull drives on the caller's thread.
  ASSERT_TRUE(sound_open_pulled(44100, 8));
  const auto before = threads();
  FMUSIC_MODULE* song = FMUSIC_LoadSong(file("tune.mid", af::short_midi()).c_str());
  ASSERT_NE(song, nullptr);
  EXPECT_TRUE(FMUSIC_PlaySong(song));
  std::vector<int16_t> stereo(2 * 1024);
  // Eight pulls of 1024 frames render the song on this thread.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(sound_pull(stereo.data(), 1024));
  // No thread was added by the load or by rendering the song.
  EXPECT_EQ(threads(), before);
}

// A name that is no regular file is refused at once by every way a sound or song is loaded: a FIFO
// without a writer would keep the open waiting for ever, /dev/zero would be read for ever.
TEST_F(SoundSystem, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
  ASSERT_TRUE(init());
  // A directory and two FIFOs with no writer stand for names that are not regular files.
  std::filesystem::create_directory(scratch.path() / "folder.mod");
  for (const char* fifo : {"pipe.wav", "pipe.raw"})
    ASSERT_EQ(mkfifo((scratch / fifo).c_str(), 0600), 0);
  const struct {
    const char* call;
    std::function<bool(const char*)> loads;
  } calls[] = {
      {"sample",
       [](const char* n) { return FSOUND_Sample_Load(FSOUND_FREE, n, kMode2d, 0) != nullptr; }},
      {"stream", [](const char* n) { return FSOUND_Stream_OpenFile(n, 0, 0) != nullptr; }},
      {"song", [](const char* n) { return FMUSIC_LoadSong(n) != nullptr; }},
  };
  for (const std::string& name : {scratch / "pipe.wav", scratch / "pipe.raw",
                                  scratch / "folder.mod", std::string("/dev/zero")}) {
    for (const auto& c : calls) {
      // Each load runs on its own thread so that one which waits can be detected and released
      // instead of hanging the test.
      std::future<bool> loaded = std::async(std::launch::async, c.loads, name.c_str());
      if (loaded.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << c.call << " waits on " << name;
        // A writer that comes and goes lets a waiting open of the FIFO go on, to its end at once.
        const int writer = open(name.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) close(writer);
      }
      // get() returns once the load ends, released by the writer if it had been waiting.
      EXPECT_FALSE(loaded.get()) << c.call << " of " << name;
    }
  }
}

TEST_F(SoundSystem, CdCallsFailWithoutADrive) {
  ASSERT_TRUE(init());
  // Every CD call on drive 0 fails.
  EXPECT_FALSE(FSOUND_CD_SetPlayMode(0, FSOUND_CD_PLAYONCE));
  EXPECT_FALSE(FSOUND_CD_Play(0, 1));
  EXPECT_FALSE(FSOUND_CD_SetPaused(0, true));
  EXPECT_FALSE(FSOUND_CD_SetVolume(0, 255));
  EXPECT_FALSE(FSOUND_CD_Stop(0));
}

}  // namespace
