#pragma once
#include <cstdint>
#include <memory>

// What the platform runtime asks of the devices it opens and owns. Each device subsystem defines
// its part beside the device, so the platform sees the device types only as names, and the
// include lines run one way: from the devices to the platform.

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
GraphicsDevice* make_graphics_device(PlatformRuntime* runtime, os::DirectDraw* directDraw,
                                     os::Surface* frontSurface, os::Surface* backSurface);
void free_graphics_device(GraphicsDevice* device);
void backup_graphics_surfaces(GraphicsDevice* device);
void restore_graphics_surfaces(GraphicsDevice* device);
void graphics_vwait(GraphicsDevice* device);
os::DirectDraw* graphics_direct_draw(const GraphicsDevice* device);
os::Surface* graphics_front_surface(const GraphicsDevice* device);
// The buffers' modification counts; the front one is read from the refresh timer's thread too.
int32_t graphics_front_count(const GraphicsDevice* device);
int32_t graphics_back_count(const GraphicsDevice* device);
int32_t graphics_width(const GraphicsDevice* device);
int32_t graphics_height(const GraphicsDevice* device);

// Input (input/input_system.cpp).
InputSystem* make_input_system(PlatformRuntime* runtime,
                               std::unique_ptr<os::DirectInput7> directInput);
void free_input_system(InputSystem* system);
bool acquire_input(InputSystem* system);
void unacquire_input(InputSystem* system);
void reset_input(InputSystem* system);
// The window path of keyboard and mouse.
void input_key_down(InputSystem* system, int32_t code);
void input_key_up(InputSystem* system, int32_t code);
void input_mouse_down(InputSystem* system, int32_t button);
void input_mouse_up(InputSystem* system, int32_t button);
void input_mouse_move(InputSystem* system, int32_t x, int32_t y);
void input_mouse_wheel(InputSystem* system, int32_t delta);

// Audio (audio/audio_system.cpp): the sound system is started before and closed by the free.
AudioSystem* make_audio_system(PlatformRuntime* runtime);
void free_audio_system(AudioSystem* system);

// Files (io/file_system.cpp).
FileSystem* make_file_system();
void free_file_system(FileSystem* system);
