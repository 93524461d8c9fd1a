#pragma once
#include <cstdint>
#include <memory>

#include "os/dinput/dinput.h"
#include "os/process/interface.h"

class InputSystem;

// One device's record: which codes are down, how often each went down since it was last asked,
// the codes that went down in order (32 at most), and 32 axes. Codes 0..255 and axes 0..31; an
// index outside them reads 0 and changes nothing.
class InputDevice {
 public:
  InputDevice() { reset(); }
  virtual ~InputDevice() = default;
  // Brings the record up to date from its source; the base has none.
  virtual void update() {}

  void reset();
  void downEvent(int32_t code);
  void upEvent(int32_t code);
  // For sources that report states: a change to down counts as a down event.
  void setDownState(int32_t code, bool isDown);
  // Hit counts and the queue cleared; down flags and axes kept.
  void flush();
  bool keyDown(int32_t code);
  // The count, which is cleared.
  int32_t keyHit(int32_t code);
  // The oldest queued code, 0 when none.
  int32_t getKey();
  float getAxis(int32_t axis);

  float axes[32];
  int32_t hits[256];
  uint8_t down[256];
  int32_t queue[32];
  int32_t put;  // codes queued since the last flush or reset
  int32_t get;  // codes taken since then

 private:
  static bool validCode(int32_t code) { return static_cast<uint32_t>(code) < 256; }
};

// A device read through DirectInput, made by the input system.
class DirectInputDevice : public InputDevice {
 public:
  DirectInputDevice(InputSystem* owner, std::unique_ptr<os::DirectInputDevice7> device)
      : owner(owner), device(std::move(device)) {}

  bool acquire();
  void unacquire();

  uint8_t acquired = 0;
  InputSystem* owner;
  std::unique_ptr<os::DirectInputDevice7> device;
};

// Buffered key events while acquired; window messages otherwise.
class KeyboardDevice : public DirectInputDevice {
 public:
  using DirectInputDevice::DirectInputDevice;
  void update() override;
};

// Relative motion clamped to the display and buttons 1..3 while acquired; window messages
// otherwise.
class MouseDevice : public DirectInputDevice {
 public:
  using DirectInputDevice::DirectInputDevice;
  void update() override;
};

// Polled at most once every 3 ms; axes scaled to -1.0..1.0 from the device's ranges, buttons
// 1..31.
class JoystickDevice : public DirectInputDevice {
 public:
  JoystickDevice(InputSystem* owner, std::unique_ptr<os::DirectInputDevice7> device, int32_t type);
  void update() override;

  int32_t type;  // 1 gamepad, 2 any other joystick
  uint32_t lastPoll = 0;
  uint32_t (*clock)() = os::time_get_time;  // milliseconds, for the poll interval
  int32_t axisMin[12];
  int32_t axisRange[12];

 private:
  bool poll();
};
