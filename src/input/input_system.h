#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "input/input_device.h"
#include "os/dinput/dinput.h"

class PlatformRuntime;

// The keyboard, the mouse and the joysticks attached at start, made over DirectInput; the window
// path that feeds keyboard and mouse while DirectInput does not hold them; and the translation
// of key codes to characters. One at a time, made by PlatformRuntime::openInput.
class InputSystem {
 public:
  InputSystem(PlatformRuntime* runtime, std::unique_ptr<os::DirectInput7> directInput);
  ~InputSystem();
  InputSystem(const InputSystem&) = delete;
  InputSystem& operator=(const InputSystem&) = delete;

  // Either may be null when its set-up failed.
  KeyboardDevice* keyboard() { return keyboard_.get(); }
  MouseDevice* mouse() { return mouse_.get(); }
  int32_t joystickCount() const { return static_cast<int32_t>(joysticks_.size()); }
  // Null outside 0..count - 1.
  JoystickDevice* joystick(int32_t port);
  // 1 gamepad, 2 other joystick, 0 outside 0..count - 1.
  int32_t joystickType(int32_t port);

  // The window path, called by the window procedure.
  void onKeyDown(int32_t code);
  void onKeyUp(int32_t code);
  void onMouseDown(int32_t button);
  void onMouseUp(int32_t button);
  void onMouseMove(int32_t x, int32_t y);
  void onMouseWheel(int32_t delta);

  // Resets the mouse, the keyboard, then every joystick.
  void resetAll();
  // Keyboard and mouse both acquired, or neither; the pointer is hidden either way.
  bool acquire();
  void unacquire();
  // The mouse's position and the system pointer, unclamped.
  void moveMouse(int32_t x, int32_t y);
  // A key code's character with the live Shift, Ctrl and Alt states, 0 when it has none.
  int32_t toAscii(int32_t code);

  PlatformRuntime* runtime;
  std::unique_ptr<os::DirectInput7> directInput;
  // The table handed to the translation: only the modifier entries are ever set.
  uint8_t keyState[256] = {};

 private:
  std::unique_ptr<KeyboardDevice> createKeyboard();
  std::unique_ptr<MouseDevice> createMouse();
  std::unique_ptr<JoystickDevice> createJoystick(const os::GUID& instance, uint32_t devType);
  static int32_t enumJoystick(const os::DIDeviceInstance* device, void* context);

  std::unique_ptr<KeyboardDevice> keyboard_;
  std::unique_ptr<MouseDevice> mouse_;
  std::vector<std::unique_ptr<JoystickDevice>> joysticks_;
};

// The platform runtime's calls on this device (platform/device_calls.h), handed over by the host.
struct InputCalls;
extern const InputCalls kInputCalls;
