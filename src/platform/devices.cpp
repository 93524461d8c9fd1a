// PlatformRuntime: opening and closing the sound, input and file systems; the DirectInput setting.
#include "os/dinput/dinput.h"
#include "os/sound/sound_system.h"
#include "platform/device_calls.h"
#include "platform/display_modes.h"
#include "platform/platform_runtime.h"

namespace {
DeviceCalls deviceCalls{};
}  // namespace

void set_device_calls(const DeviceCalls& calls) { deviceCalls = calls; }
const DeviceCalls& device_calls() { return deviceCalls; }

AudioSystem* PlatformRuntime::openAudio() {
  if (audio_ || !deviceCalls.audio) return nullptr;
  (void)os::FSOUND_SetHWND(window_);  // only where sound would go; Init tells of a failure
  if (!os::FSOUND_Init(44100, 32, os::FSOUND_INIT_USEDEFAULTMIDISYNTH)) return nullptr;
  audio_ = deviceCalls.audio->make(this);
  return audio_;
}

AudioSystem* PlatformRuntime::audioOnFirstUse() {
  if (!audio_ && !audioTried_) {
    audioTried_ = true;
    (void)openAudio();
  }
  return audio_;
}

void PlatformRuntime::closeAudio(AudioSystem* system) {
  if (system == nullptr || system != audio_) return;
  deviceCalls.audio->free(audio_);  // closes the sound system last
  audio_ = nullptr;
}

InputSystem* PlatformRuntime::openInput() {
  if (input_ || !deviceCalls.input) return nullptr;
  std::unique_ptr<os::DirectInput7> di;
  if (!os::di_succeeded(os::DirectInput7::create(instance_, os::DIRECTINPUT_VERSION,
                                                 os::IID_IDirectInput7A, di))) {
    debugInfo("Create DirectInput failed");
    return nullptr;
  }
  input_ = deviceCalls.input->make(this, std::move(di));
  acquireInput();
  return input_;
}

void PlatformRuntime::closeInput(InputSystem* system) {
  if (system == nullptr || system != input_) return;
  unacquireInput();
  deviceCalls.input->free(input_);
  input_ = nullptr;
}

FileSystem* PlatformRuntime::openFileSystem() {
  if (fileSystem_ || !deviceCalls.files) return nullptr;
  fileSystem_ = deviceCalls.files->make();
  return fileSystem_;
}

void PlatformRuntime::closeFileSystem(FileSystem* system) {
  if (system == nullptr || system != fileSystem_) return;
  deviceCalls.files->free(fileSystem_);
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
