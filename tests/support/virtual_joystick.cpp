/*
 * Attaches an SDL virtual joystick for the object's lifetime and forwards axis and button values
 * to it. Any failure during construction leaves `joystick_` null, which turns the setters and the
 * destructor into no-ops.
 */
#include "support/virtual_joystick.h"

#include <SDL2/SDL.h>

VirtualJoystick::VirtualJoystick(bool gamepad, int32_t axes, int32_t buttons) {
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return;
  const int index = SDL_JoystickAttachVirtual(
      gamepad ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_FLIGHT_STICK, axes, buttons,
      0);
  if (index >= 0) joystick_ = SDL_JoystickOpen(index);
  // A failed open detaches the device it attached and releases the subsystem, leaving nothing for
  // the destructor.
  if (!joystick_) {
    if (index >= 0) SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }
}

VirtualJoystick::~VirtualJoystick() {
  if (!joystick_) return;
  auto* j = static_cast<SDL_Joystick*>(joystick_);
  const SDL_JoystickID id = SDL_JoystickInstanceID(j);
  SDL_JoystickClose(j);
  // Device indexes can shift while joysticks come and go, so the device is found again by its
  // instance ID before it is detached.
  for (int i = 0; i < SDL_NumJoysticks(); ++i)
    if (SDL_JoystickGetDeviceInstanceID(i) == id) {
      SDL_JoystickDetachVirtual(i);
      break;
    }
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

void VirtualJoystick::setAxis(int32_t axis, int16_t value) {
  if (joystick_) SDL_JoystickSetVirtualAxis(static_cast<SDL_Joystick*>(joystick_), axis, value);
}

void VirtualJoystick::setButton(int32_t button, bool down) {
  if (joystick_)
    SDL_JoystickSetVirtualButton(static_cast<SDL_Joystick*>(joystick_), button, down ? 1 : 0);
}
