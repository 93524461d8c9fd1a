#include <cstdint>
#include <string>

#include "audio/audio_system.h"
#include "base/handle.h"
#include "core/kv_str.h"
#include "base/kv_ex.h"
#include "base/modules.h"
#include "base/run_state.h"
#include "platform/platform_runtime.h"

// The audio commands. Without a sound system every command plays nothing instead of failing.

namespace {

// The module keeps no state of its own: the audio system is the platform runtime's, null without
// a runtime or a sound system. The commands that make sounds and channels start it; a live sound
// or channel means it has started.
AudioSystem* audio_system() { return runtimePlatform ? runtimePlatform->audio() : nullptr; }
AudioSystem* started_audio_system() {
  return runtimePlatform ? runtimePlatform->audioOnFirstUse() : nullptr;
}

// With the debug flag on, a handle must be a live sound. Without it the handle is trusted,
// except that 0 does nothing.
Sound* debug_sound(int32_t h) {
  Sound* sound = from_handle<Sound>(h);
  AudioSystem* const audio = audio_system();
  if (debugFlag && !(audio && audio->verifySound(sound)))
    raise_runtime_error("Sound does not exist");
  return sound;
}

int32_t LoadSound(kvStr* filename) {
  // The name is copied and the string released at once, audio or not.
  const std::string name = StrArg(filename).take();
  AudioSystem* const audio = started_audio_system();
  if (!audio) return 0;
  return to_handle(audio->loadSound(name, false));
}

void FreeSound(int32_t sound) {
  if (AudioSystem* audio = audio_system()) audio->freeSound(from_handle<Sound>(sound));
}

void LoopSound(int32_t sound) {
  if (Sound* s = debug_sound(sound)) s->setLoop(true);
}

void SoundPitch(int32_t sound, int32_t pitch) {
  if (Sound* s = debug_sound(sound)) s->setPitch(pitch);
}

void SoundVolume(int32_t sound, float volume) {
  if (Sound* s = debug_sound(sound)) s->setVolume(volume);
}

void SoundPan(int32_t sound, float pan) {
  if (Sound* s = debug_sound(sound)) s->setPan(pan);
}

int32_t PlaySound(int32_t sound) {
  if (sound == 0) return 0;
  return to_handle(debug_sound(sound)->play());
}

int32_t PlayMusic(kvStr* midifile) {
  const std::string name = StrArg(midifile).take();
  AudioSystem* const audio = started_audio_system();
  if (!audio) return 0;
  return to_handle(audio->playMusic(name, 0));
}

int32_t PlayCDTrack(int32_t track, int32_t mode) {
  AudioSystem* const audio = started_audio_system();
  if (!audio) return 0;
  return to_handle(audio->playCDTrack(track, mode));
}

// A non-zero channel handle can only come from a live audio system.
void StopChannel(int32_t channel) {
  if (channel) from_handle<Channel>(channel)->stop();
}

void PauseChannel(int32_t channel) {
  if (channel) from_handle<Channel>(channel)->setPaused(true);
}

void ResumeChannel(int32_t channel) {
  if (channel) from_handle<Channel>(channel)->setPaused(false);
}

void ChannelPitch(int32_t channel, int32_t pitch) {
  if (channel) from_handle<Channel>(channel)->setPitch(pitch);
}

void ChannelVolume(int32_t channel, float volume) {
  if (channel) from_handle<Channel>(channel)->setVolume(volume);
}

void ChannelPan(int32_t channel, float pan) {
  if (channel) from_handle<Channel>(channel)->setPan(pan);
}

int32_t ChannelPlaying(int32_t channel) {
  return channel && from_handle<Channel>(channel)->isPlaying() ? 1 : 0;
}

}  // namespace

// The sound system starts at the first sound command, not with the program.
bool audio_create() { return true; }

bool audio_destroy() {
  if (AudioSystem* audio = audio_system()) runtimePlatform->closeAudio(audio);
  return true;
}

void audio_link(const Registrar& r) {
  r.command<LoadSound>("%LoadSound$filename");
  r.command<FreeSound>("FreeSound%sound");
  r.command<LoopSound>("LoopSound%sound");
  r.command<SoundPitch>("SoundPitch%sound%pitch");
  r.command<SoundVolume>("SoundVolume%sound#volume");
  r.command<SoundPan>("SoundPan%sound#pan");
  r.command<PlaySound>("%PlaySound%sound");
  r.command<PlayMusic>("%PlayMusic$midifile");
  r.command<PlayCDTrack>("%PlayCDTrack%track%mode=1");
  r.command<StopChannel>("StopChannel%channel");
  r.command<PauseChannel>("PauseChannel%channel");
  r.command<ResumeChannel>("ResumeChannel%channel");
  r.command<ChannelPitch>("ChannelPitch%channel%pitch");
  r.command<ChannelVolume>("ChannelVolume%channel#volume");
  r.command<ChannelPan>("ChannelPan%channel#pan");
  r.command<ChannelPlaying>("%ChannelPlaying%channel");
}
