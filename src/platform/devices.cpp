#include "input/input_system.h"
#include "io/file_system.h"
#include "platform/display_modes.h"
#include "platform/platform_runtime.h"

// Audio opens with the audio subsystem; until then it is never open.
void PlatformRuntime::closeAudio() { audio = nullptr; }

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
