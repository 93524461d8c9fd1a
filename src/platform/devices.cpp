#include "audio/audio_system.h"
#include "input/input_system.h"
#include "os/sound_system.h"
#include "platform/display_modes.h"
#include "platform/platform_runtime.h"

AudioSystem* PlatformRuntime::openAudio() {
  if (audio) return nullptr;
  os::FSOUND_SetHWND(window);
  if (!os::FSOUND_Init(44100, 32, os::FSOUND_INIT_USEDEFAULTMIDISYNTH)) return nullptr;
  audio = new AudioSystem(this);
  return audio;
}

void PlatformRuntime::closeAudio(AudioSystem* system) {
  if (system == nullptr || system != audio) return;
  delete audio;  // closes the sound system last
  audio = nullptr;
}

void PlatformRuntime::closeInput(InputSystem* system) {
  if (system == nullptr || system != input) return;
  unacquireInput();
  delete input;
  input = nullptr;
}
