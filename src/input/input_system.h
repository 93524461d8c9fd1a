#pragma once
#include <cstdint>
#include <memory>

#include "input/input_device.h"

class PlatformRuntime;

// The keyboard, mouse and joysticks as the window procedure and the input commands see them.
class InputSystem {
 public:
  explicit InputSystem(PlatformRuntime* runtime);
  ~InputSystem();

  InputDevice* keyboard() { return keyboard_.get(); }
  InputDevice* mouse() { return mouse_.get(); }

  // The window path.
  void onKeyDown(int32_t code);
  void onKeyUp(int32_t code);
  void onMouseDown(int32_t button);
  void onMouseUp(int32_t button);
  void onMouseMove(int32_t x, int32_t y);
  void onMouseWheel(int32_t delta);

  void resetAll();
  bool acquire();
  void unacquire();

  PlatformRuntime* runtime;

 private:
  std::unique_ptr<InputDevice> keyboard_;
  std::unique_ptr<InputDevice> mouse_;
};
