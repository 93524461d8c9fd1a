// PlatformRuntime: opening and closing the sound, input and file systems; the DirectInput setting.
#include "os/dinput/dinput.h"
#include "os/sound/sound_system.h"
#include "platform/device_calls.h"
#include "platform/display_modes.h"
#include "platform/platform_runtime.h"

AudioSystem* PlatformRuntime::openAudio() {
  if (audio_) return nullptr;
  (void)os::FSOUND_SetHWND(window_);  // only where sound would go; Init tells of a failure
  if (!os::FSOUND_Init(44100, 32, os::FSOUND_INIT_USEDEFAULTMIDISYNTH)) return nullptr;
  audio_ = make_audio_system(this);
  return audio_;
}

void PlatformRuntime::closeAudio(AudioSystem* system) {
  if (system == nullptr || system != audio_) return;
  free_audio_system(audio_);  // closes the sound system last
  audio_ = nullptr;
}

InputSystem* PlatformRuntime::openInput() {
  if (input_) return nullptr;
  std::unique_ptr<os::DirectInput7> di;
  if (!os::di_succeeded(os::DirectInput7::create(instance_, os::DIRECTINPUT_VERSION,
                                                 os::IID_IDirectInput7A, di))) {
    debugInfo("Create DirectInput failed");
    return nullptr;
  }
  input_ = make_input_system(this, std::move(di));
  acquireInput();
  return input_;
}

void PlatformRuntime::closeInput(InputSystem* system) {
  if (system == nullptr || system != input_) return;
  unacquireInput();
  free_input_system(input_);
  input_ = nullptr;
}

FileSystem* PlatformRuntime::openFileSystem() {
  if (fileSystem_) return nullptr;
  fileSystem_ = make_file_system();
  return fileSystem_;
}

void PlatformRuntime::closeFileSystem(FileSystem* system) {
  if (system == nullptr || system != fileSystem_) return;
  free_file_system(fileSystem_);
  fileSystem_ = nullptr;
}

void PlatformRuntime::enableDirectInput(bool enable) {
  if (enable) {
    directInput_ = 1;
    acquireInput();
  } else {
    // Released while the setting is still on, so that full screen gives them up at once.
    unacquireInput();
    directInput_ = 0;
  }
}
