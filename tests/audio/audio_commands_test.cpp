// The audio module: its registrations, the platform runtime's opening and closing of audio, and
// the commands called by programs through the test host (debug flag on).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "audio/audio_system.h"
#include "audio_files.h"
#include "core/kv_str.h"
#include "base/modules.h"
#include "base/run_state.h"
#include "platform/platform_runtime.h"
#include "support/disk_audio.h"
#include "support/module_run.h"
#include "support/scratch_dir.h"
#include "support/test_host.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
namespace af = audio_files;

namespace {

// Directory of the linked .kvm programs that the command tests read and run.
const std::filesystem::path kPrograms = PROGRAM_DIR;

// Each (name, address) pair that audio_link hands to the registrar, in call order; it is global so
// that record, a plain function pointer with no captures, can append to it.
std::vector<std::pair<std::string, uint32_t>> registered;
void record(const char* name, uint32_t address) { registered.emplace_back(name, address); }

TEST(AudioModule, RegistersSixteenCommandsInOrder) {
  // The list is global and outlives each test, so it is emptied before audio_link fills it again.
  registered.clear();
  audio_link(Registrar(record));
  std::vector<std::string> names;
  std::set<uint32_t> addresses;
  for (const auto& [name, address] : registered) {
    names.push_back(name);
    addresses.insert(address);
  }
  EXPECT_THAT(names, ElementsAreArray({
                         "%LoadSound$filename",
                         "FreeSound%sound",
                         "LoopSound%sound",
                         "SoundPitch%sound%pitch",
                         "SoundVolume%sound#volume",
                         "SoundPan%sound#pan",
                         "%PlaySound%sound",
                         "%PlayMusic$midifile",
                         "%PlayCDTrack%track%mode=1",
                         "StopChannel%channel",
                         "PauseChannel%channel",
                         "ResumeChannel%channel",
                         "ChannelPitch%channel%pitch",
                         "ChannelVolume%channel#volume",
                         "ChannelPan%channel#pan",
                         "%ChannelPlaying%channel",
                     }));
  // The set drops duplicates, so sixteen entries means no two commands were given the same
  // address.
  EXPECT_EQ(addresses.size(), 16u);
}

TEST(AudioModule, ThePlatformRuntimeOpensOneAudioSystemAndClosesOnlyIt) {
  RecordingDebugger debugger;
  PlatformRuntime* platform = PlatformRuntime::create(nullptr, "", &debugger);
  ASSERT_NE(platform, nullptr);
  AudioSystem* audio = platform->openAudio();
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(platform->audio(), audio);
  EXPECT_EQ(audio->owner, platform);
  EXPECT_EQ(platform->openAudio(), nullptr) << "a second one is never made";
  EXPECT_EQ(platform->audio(), audio);
  // Closing a pointer other than the open system leaves that system in place.
  platform->closeAudio(nullptr);
  EXPECT_EQ(platform->audio(), audio);
  platform->closeAudio(audio);
  EXPECT_EQ(platform->audio(), nullptr);
  {
    // For this block SDL is told to use a driver that does not exist, so starting the sound system
    // fails; the open after the block expects success again.
    const ScopedEnv noDevice("SDL_AUDIODRIVER", "no-such-driver");
    EXPECT_EQ(platform->openAudio(), nullptr) << "no sound system: no audio, silently";
    EXPECT_EQ(platform->audio(), nullptr);
  }
  ASSERT_NE(platform->openAudio(), nullptr);
  PlatformRuntime::destroy(platform);  // closes what is still open
  // Init is expected to succeed only if destroying the runtime left the sound system closed; the
  // Close that follows leaves it closed for later tests.
  EXPECT_TRUE(os::FSOUND_Init(44100, 32, 1)) << "destroying the runtime closed the sound system";
  os::FSOUND_Close();
  // Neither the failed open nor any close reported anything to the debugger.
  EXPECT_TRUE(debugger.calls.empty());
}

// The module starts no sound system with the program: the first use does, once a run, and a
// start that failed is not tried again in that run.
class AudioOnFirstUse : public ModuleRun {
 protected:
  // ModuleRun supplies the platform and debugger that these tests use.
  AudioOnFirstUse() : ModuleRun({"audio"}) {}
};

TEST_F(AudioOnFirstUse, TheModuleLeavesTheSoundSystemToTheFirstUse) {
  EXPECT_EQ(platform->audio(), nullptr) << "creating the module started no sound system";
  AudioSystem* const audio = platform->audioOnFirstUse();
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(platform->audio(), audio);
  EXPECT_EQ(platform->audioOnFirstUse(), audio) << "started once";
}

// The second call is made after the block, when the missing driver is no longer forced, so a null
// result there shows that the first failure was remembered.
TEST_F(AudioOnFirstUse, AFailedStartIsNotTriedAgainInTheRun) {
  {
    const ScopedEnv noDevice("SDL_AUDIODRIVER", "no-such-driver");
    EXPECT_EQ(platform->audioOnFirstUse(), nullptr);
  }
  EXPECT_EQ(platform->audioOnFirstUse(), nullptr) << "each sound command would pay the start";
  EXPECT_TRUE(debugger.calls.empty());
}

// Exposed to programs as a routine with no arguments; with_sound expects it to give 0 once every
// string argument has been released.
int32_t live_strings() { return live_string_count(); }

// Defaults of one Sound as note_sound found them, kept in a global so that the test can check them
// after the program has run.
struct SoundSeen {
  int32_t rate, volume, pan, applied;
} seen;
// The program's handle is taken as an unsigned 32-bit address, widened to a pointer and read
// directly, so it must be the handle of a live sound.
void note_sound(int32_t handle) {
  const Sound* s =
      reinterpret_cast<const Sound*>(static_cast<uintptr_t>(static_cast<uint32_t>(handle)));
  seen = {s->rate, s->volume, s->pan, s->defaultsApplied};
}

class AudioCommands : public ::testing::Test {
 protected:
  // The routines are registered under the names the programs declare extern; beep.wav is 441
  // frames at 22050 Hz (20 ms), and the programs load both files by relative name from the scratch
  // directory.
  AudioCommands() {
    host.add_routine<live_strings>("_ftestlivestrings");
    host.add_routine<note_sound>("_ftestsound");
    af::write(scratch.path() / "beep.wav", af::constant_wav(22050, 441, 8000));
    af::write(scratch.path() / "tune.mod", af::short_module());
  }
  ScratchDir scratch;
  // Built from scratch.path(), so scratch must stay declared before it; members are destroyed in
  // reverse order, host first.
  InDirectory here{scratch.path()};
  TestHost host;
};

TEST_F(AudioCommands, EveryCommandWithSoundThenAFreedSoundEndsTheProgram) {
  const LinkedProgram program = host.link(read_file(kPrograms / "audio_with_sound.kvm"));
  host.execute(program);
  const auto v = [&](const char* name) { return program.value_of<int32_t>(name); };

  EXPECT_NE(v("_vsound"), 0);
  EXPECT_EQ(v("_vmissing"), 0);
  EXPECT_EQ(seen.rate, 11025);
  // The kit volume is 0.5 × 255 = 127.5, truncated to 127; the pan of -1.0 becomes 0; applied is 0
  // because _ftestsound runs before any play hands the new defaults over.
  EXPECT_EQ(seen.volume, 127) << "0.5 arrived as a single";
  EXPECT_EQ(seen.pan, 0);
  EXPECT_EQ(seen.applied, 0);
  EXPECT_NE(v("_vchannel"), 0);
  EXPECT_EQ(v("_vplaying"), 1);
  EXPECT_EQ(v("_vpaused"), 1) << "a paused channel still plays";
  EXPECT_EQ(v("_vstopped"), 0);
  // PlaySound of handle 0 gives no channel, and ChannelPlaying of 0 reports 0 rather than ending
  // the run.
  EXPECT_EQ(v("_vzero"), 0);
  EXPECT_EQ(v("_vzeroplaying"), 0);
  EXPECT_NE(v("_vmusic1"), 0);
  EXPECT_EQ(v("_vmusic2"), v("_vmusic1")) << "the same channel for the same name";
  EXPECT_NE(v("_vcd"), 0);
  EXPECT_EQ(v("_vcdplaying"), 1);
  EXPECT_EQ(v("_vstrings"), 0) << "every string argument was released";
  // A command after the free ends the run, so the last assignment to _vafter never happens.
  EXPECT_EQ(v("_vafter"), 0);
  EXPECT_THAT(host.debugger.calls, ElementsAre("stop", "error: Sound does not exist"));
}

TEST_F(AudioCommands, WithoutASoundSystemNothingPlaysAndNoHandleIsASound) {
  const ScopedEnv noDevice("SDL_AUDIODRIVER", "no-such-driver");
  const LinkedProgram program = host.link(read_file(kPrograms / "audio_without_sound.kvm"));
  host.execute(program);
  const auto v = [&](const char* name) { return program.value_of<int32_t>(name); };
  EXPECT_EQ(v("_vsound"), 0);
  EXPECT_EQ(v("_vmusic"), 0);
  EXPECT_EQ(v("_vcd"), 0);
  EXPECT_EQ(v("_vzero"), 0);
  EXPECT_EQ(v("_vzeroplaying"), 0);
  EXPECT_EQ(v("_vstrings"), 0);
  EXPECT_EQ(v("_vafter"), 0) << "LoopSound of 0 fails the sound check";
  EXPECT_THAT(host.debugger.calls, ElementsAre("stop", "error: Sound does not exist"));
}

// Gives 1 only when a runtime exists and its audio system is open.
int32_t audio_open() { return runtimePlatform && runtimePlatform->audio() ? 1 : 0; }

// A program opens the sound device at its first command that makes a sound, not before; one
// that makes none never opens it. Either way the run ends with the sound system closed.
TEST_F(AudioCommands, TheSoundDeviceOpensAtTheFirstCommandThatMakesSound) {
  host.add_routine<audio_open>("_ftestaudioopen");
  const struct {
    const char* argument;
    bool opens;
  } cases[] = {{"0", false}, {"1", true}, {"2", true}, {"3", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("first command ") + c.argument);
    // Each case gets its own device path, so a file left by an earlier case cannot satisfy this
    // case's check.
    const std::filesystem::path device = scratch.path() / (std::string("device") + c.argument);
    const ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    // The disk driver writes to this path, so whether the file exists after the run shows whether
    // the device was opened.
    const DiskOutput output(device);
    const LinkedProgram program = host.link(read_file(kPrograms / "audio_first_use.kvm"));
    host.execute(program, c.argument);
    // PlaySound, FreeSound, StopChannel, ChannelVolume and ChannelPlaying of 0 all ran before this
    // point without starting the sound system.
    EXPECT_EQ(program.value_of<int32_t>("_vbefore"), 0);
    EXPECT_EQ(program.value_of<int32_t>("_vafter"), c.opens ? 1 : 0);
    if (c.opens) {
      EXPECT_NE(program.value_of<int32_t>("_vresult"), 0);
    }
    EXPECT_EQ(std::filesystem::exists(device), c.opens) << "the disk driver makes its file";
    EXPECT_TRUE(os::FSOUND_Init(44100, 32, 1)) << "the run left the sound system closed";
    os::FSOUND_Close();
  }
  // The debugger's calls pile up across all four runs, and none of them may be an error.
  EXPECT_THAT(host.debugger.calls, ::testing::Each(::testing::Not(::testing::StartsWith("error"))));
}

}  // namespace
