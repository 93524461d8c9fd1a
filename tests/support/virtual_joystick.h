#pragma once
#include <cstdint>

// A joystick made in software, attached while the object lives: DirectInput enumerates and
// reads it like a real one, so joysticks can be tested on machines without one.
class VirtualJoystick {
 public:
  VirtualJoystick(bool gamepad, int32_t axes, int32_t buttons);
  ~VirtualJoystick();
  VirtualJoystick(const VirtualJoystick&) = delete;
  VirtualJoystick& operator=(const VirtualJoystick&) = delete;

  bool attached() const { return joystick_ != nullptr; }
  // -32768..32767 over the axis; the next poll sees it.
  void setAxis(int32_t axis, int16_t value);
  void setButton(int32_t button, bool down);

 private:
  void* joystick_ = nullptr;  // the SDL joystick through which its values are set
};
