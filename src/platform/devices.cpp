#include "audio/audio_system.h"
#include "graphics/graphics_device.h"
#include "input/input_system.h"
#include "io/file_system.h"
#include "os/dinput.h"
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

InputSystem* PlatformRuntime::openInput() {
  if (input) return nullptr;
  std::unique_ptr<os::DirectInput7> di;
  if (!os::di_succeeded(os::DirectInput7::create(instance, os::DIRECTINPUT_VERSION, os::IID_IDirectInput7A, di))) {
    debugInfo("Create DirectInput failed");
    return nullptr;
  }
  input = new InputSystem(this, std::move(di));
  acquireInput();
  return input;
}

void PlatformRuntime::closeInput(InputSystem* system) {
  if (system == nullptr || system != input) return;
  unacquireInput();
  delete input;
  input = nullptr;
}

FileSystem* PlatformRuntime::openFileSystem() {
  if (fileSystem) return nullptr;
  fileSystem = new FileSystem();
  return fileSystem;
}

void PlatformRuntime::closeFileSystem(FileSystem* system) {
  if (system == nullptr || system != fileSystem) return;
  delete fileSystem;
  fileSystem = nullptr;
}

void PlatformRuntime::enableDirectInput(bool enable) {
  if (enable) {
    directInput = 1;
    acquireInput();
  } else {
    // Released while the setting is still on, so that full screen gives them up at once.
    unacquireInput();
    directInput = 0;
  }
}
