#pragma once
#include <cstdint>
#include <memory>

// What the platform runtime asks of the devices it opens and owns. The devices' subsystems sit
// above the platform (they call it), so the platform sees the device types only as names and
// reaches each device through a table of calls that its subsystem defines beside it; the host,
// above them all, hands the tables over before it makes the platform runtime.

class AudioSystem;
class FileSystem;
class GraphicsDevice;
class InputSystem;
class PlatformRuntime;
namespace os {
class DirectDraw;
class DirectInput7;
class Surface;
}  // namespace os

// Graphics (graphics/graphics_device.cpp). The device takes over one reference on the DirectDraw
// object and one on each surface.
struct GraphicsCalls {
  GraphicsDevice* (*make)(PlatformRuntime* runtime, os::DirectDraw* directDraw,
                          os::Surface* frontSurface, os::Surface* backSurface);
  void (*free)(GraphicsDevice* device);
  void (*backupSurfaces)(GraphicsDevice* device);
  void (*restoreSurfaces)(GraphicsDevice* device);
  void (*vwait)(GraphicsDevice* device);
  os::DirectDraw* (*directDraw)(const GraphicsDevice* device);
  os::Surface* (*frontSurface)(const GraphicsDevice* device);
  // The buffers' modification counts; the front one is read from the refresh timer's thread too.
  int32_t (*frontCount)(const GraphicsDevice* device);
  int32_t (*backCount)(const GraphicsDevice* device);
  int32_t (*width)(const GraphicsDevice* device);
  int32_t (*height)(const GraphicsDevice* device);
};

// Input (input/input_system.cpp); the key and mouse calls are the window path of keyboard and
// mouse.
struct InputCalls {
  InputSystem* (*make)(PlatformRuntime* runtime, std::unique_ptr<os::DirectInput7> directInput);
  void (*free)(InputSystem* system);
  bool (*acquire)(InputSystem* system);
  void (*unacquire)(InputSystem* system);
  void (*reset)(InputSystem* system);
  void (*keyDown)(InputSystem* system, int32_t code);
  void (*keyUp)(InputSystem* system, int32_t code);
  void (*mouseDown)(InputSystem* system, int32_t button);
  void (*mouseUp)(InputSystem* system, int32_t button);
  void (*mouseMove)(InputSystem* system, int32_t x, int32_t y);
  void (*mouseWheel)(InputSystem* system, int32_t delta);
};

// Audio (audio/audio_system.cpp): made once the platform has started the sound system; the free
// closes it.
struct AudioCalls {
  AudioSystem* (*make)(PlatformRuntime* runtime);
  void (*free)(AudioSystem* system);
};

// Files (io/file_system.cpp).
struct FileCalls {
  FileSystem* (*make)();
  void (*free)(FileSystem* system);
};

struct DeviceCalls {
  const GraphicsCalls* graphics;
  const InputCalls* input;
  const AudioCalls* audio;
  const FileCalls* files;
};

// Set once by the host before the first platform runtime is made; a device whose table is
// missing cannot be opened.
void set_device_calls(const DeviceCalls& calls);
const DeviceCalls& device_calls();
