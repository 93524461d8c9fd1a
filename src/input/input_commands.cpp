// The input module: keyboard, mouse and joystick commands over the input system's records.
#include <vector>

#include "core/conversions.h"
#include "base/kv_ex.h"
#include "base/modules.h"
#include "base/run_state.h"
#include "input/input_system.h"
#include "platform/platform_runtime.h"
#include "platform/pump.h"

namespace {

// Module state, set by input_create. The device pointers and the joystick list are taken once:
// joysticks attached later are not seen.
struct InputState {
  // The open input system, which the platform runtime holds; null without a runtime.
  InputSystem* inputSystem() const { return runtimePlatform ? runtimePlatform->input() : nullptr; }
  // keyboard and mouse are non-null only after a successful input_create; the keyboard and mouse
  // commands dereference them without a check, so they may be called only between input_create and
  // input_destroy.
  KeyboardDevice* keyboard = nullptr;
  MouseDevice* mouse = nullptr;
  // Indexed by port; port_device checks each index against this list.
  std::vector<JoystickDevice*> joysticks;
  // The previous readings the speed commands measure from; MoveMouse also sets them, and
  // input_create zeroes them.
  int32_t lastMouseX = 0;
  int32_t lastMouseY = 0;
  int32_t lastMouseZ = 0;
};
InputState input;

constexpr float kWheelNotch = 0.008333334f;  // one 120th: wheel units to notches
// Joystick axes read from -1 to 1; a reading beyond a third either way counts as a direction.
constexpr float kDirThreshold = 0.33333334f;

// Ports out of range, negative ones included, give null, and each joystick command turns that into
// 0 instead of failing.
JoystickDevice* port_device(int32_t port) {
  return port >= 0 && static_cast<size_t>(port) < input.joysticks.size() ? input.joysticks[port]
                                                                         : nullptr;
}

float joy_axis(int32_t port, int32_t axis) {
  JoystickDevice* j = port_device(port);
  return j ? j->getAxis(axis) : 0.0f;
}

// Scales the -1..1 axis reading to degrees: 0.5 gives 90.0, rounded back to single precision.
float joy_angle(int32_t port, int32_t axis) {
  return to_single(static_cast<double>(joy_axis(port, axis)) * 180.0);
}

// With the threshold at one third, -0.5 gives -1, 0.2 gives 0 and 0.4 gives 1; exactly plus or
// minus one third gives 0.
int32_t joy_dir(int32_t port, int32_t axis) {
  JoystickDevice* j = port_device(port);
  if (!j) return 0;
  const float a = j->getAxis(axis);
  if (!(a >= -kDirThreshold)) return -1;  // a value that is not a number too
  return a > kDirThreshold ? 1 : 0;
}

// Keyboard.

int32_t KeyDown(int32_t key) { return input.keyboard->keyDown(key) ? 1 : 0; }
int32_t KeyHit(int32_t key) { return input.keyboard->keyHit(key); }
// Unlike WaitKey, a queued code whose character is 0 is still consumed here, and 0 is returned.
int32_t GetKey() { return input.inputSystem()->toAscii(input.keyboard->getKey()); }

int32_t WaitKey() {
  for (;;) {
    // pump_or_end runs at the start of each round, so events keep being processed while the loop
    // waits.
    pump_or_end();
    // A key without a character is dropped.
    if (const int32_t code = input.keyboard->getKey())
      if (const int32_t c = input.inputSystem()->toAscii(code)) return c;
    // Waits between polls instead of spinning on the queue.
    runtimePlatform->delay(20);
  }
}

void FlushKeys() { input.keyboard->flush(); }

// Mouse.

int32_t MouseDown(int32_t button) { return input.mouse->keyDown(button) ? 1 : 0; }
int32_t MouseHit(int32_t button) { return input.mouse->keyHit(button); }
int32_t GetMouse() { return input.mouse->getKey(); }

int32_t WaitMouse() {
  for (;;) {
    pump_or_end();
    if (const int32_t button = input.mouse->getKey()) return button;
    runtimePlatform->delay(20);
  }
}

// Axes 0 and 1 hold the pixel position that MouseDevice::update keeps clamped to the screen.
int32_t MouseX() { return float_to_int(input.mouse->getAxis(0)); }
int32_t MouseY() { return float_to_int(input.mouse->getAxis(1)); }
// The product rounded as a 32-bit float product is, whatever precision the unit works at.
int32_t MouseZ() {
  // A wheel total of 240 units gives 240 × 1/120 = 2 notches.
  return float_to_int(to_single(static_cast<double>(input.mouse->getAxis(2)) * kWheelNotch));
}

// Returns the change since the previous call and stores now as the new reference, so a second call
// with no movement in between gives 0.
int32_t speed(int32_t now, int32_t& last) {
  const int32_t d = now - last;
  last = now;
  return d;
}

int32_t MouseXSpeed() { return speed(MouseX(), input.lastMouseX); }
int32_t MouseYSpeed() { return speed(MouseY(), input.lastMouseY); }
int32_t MouseZSpeed() { return speed(MouseZ(), input.lastMouseZ); }

void FlushMouse() { input.mouse->flush(); }

// Setting the last positions to the target keeps the next MouseXSpeed and MouseYSpeed from
// counting the jump as movement.
void MoveMouse(int32_t x, int32_t y) {
  input.lastMouseX = x;
  input.lastMouseY = y;
  input.inputSystem()->moveMouse(x, y);
}

// Joysticks.

int32_t JoyType(int32_t port) { return input.inputSystem()->joystickType(port); }

int32_t JoyDown(int32_t button, int32_t port) {
  JoystickDevice* j = port_device(port);
  return j && j->keyDown(button) ? 1 : 0;
}

int32_t JoyHit(int32_t button, int32_t port) {
  JoystickDevice* j = port_device(port);
  return j ? j->keyHit(button) : 0;
}

int32_t GetJoy(int32_t port) {
  JoystickDevice* j = port_device(port);
  return j ? j->getKey() : 0;
}

// An absent port returns 0 at once instead of waiting forever.
int32_t WaitJoy(int32_t port) {
  JoystickDevice* j = port_device(port);
  if (!j) return 0;
  for (;;) {
    pump_or_end();
    if (const int32_t button = j->getKey()) return button;
    runtimePlatform->delay(20);
  }
}

float JoyX(int32_t port) { return joy_axis(port, 0); }
float JoyY(int32_t port) { return joy_axis(port, 1); }
float JoyZ(int32_t port) { return joy_axis(port, 2); }
float JoyU(int32_t port) { return joy_axis(port, 3); }
float JoyV(int32_t port) { return joy_axis(port, 4); }
float JoyPitch(int32_t port) { return joy_angle(port, 5); }
float JoyYaw(int32_t port) { return joy_angle(port, 6); }
float JoyRoll(int32_t port) { return joy_angle(port, 7); }
int32_t JoyXDir(int32_t port) { return joy_dir(port, 0); }
int32_t JoyYDir(int32_t port) { return joy_dir(port, 1); }
int32_t JoyZDir(int32_t port) { return joy_dir(port, 2); }
int32_t JoyUDir(int32_t port) { return joy_dir(port, 3); }
int32_t JoyVDir(int32_t port) { return joy_dir(port, 4); }

// Only the joysticks listed when the module was created are flushed.
void FlushJoy() {
  for (JoystickDevice* j : input.joysticks) j->flush();
}

// The DirectInput switch.

void EnableDirectInput(int32_t enable) { runtimePlatform->enableDirectInput(enable != 0); }
int32_t DirectInputEnabled() { return runtimePlatform->directInput(); }

// The cached device pointers are cleared before the system is closed; closing is skipped when
// there is no platform runtime or it reports no input system.
void forget_input_system() {
  input.joysticks.clear();
  input.keyboard = nullptr;
  input.mouse = nullptr;
  if (InputSystem* system = input.inputSystem()) runtimePlatform->closeInput(system);
}

}  // namespace

// Fails, and closes what it opened, when the system lacks a keyboard or a mouse. The joystick list
// is rebuilt from the ports present now, so a port number is a position in that list.
bool input_create() {
  InputSystem* const system = runtimePlatform->openInput();
  if (!system) return false;
  input.keyboard = system->keyboard();
  input.mouse = system->mouse();
  if (!input.keyboard || !input.mouse) {
    forget_input_system();
    return false;
  }
  input.joysticks.clear();
  for (int32_t port = 0; port < system->joystickCount(); ++port)
    input.joysticks.push_back(system->joystick(port));
  // Zeroed so that the first speed readings are measured from 0.
  input.lastMouseX = input.lastMouseY = input.lastMouseZ = 0;
  return true;
}

// Always reports success, even when nothing was open.
bool input_destroy() {
  forget_input_system();
  return true;
}

void input_link(const Registrar& r) {
  r.command<KeyDown>("%KeyDown%key");
  r.command<KeyHit>("%KeyHit%key");
  r.command<GetKey>("%GetKey");
  r.command<WaitKey>("%WaitKey");
  r.command<FlushKeys>("FlushKeys");
  r.command<MouseDown>("%MouseDown%button");
  r.command<MouseHit>("%MouseHit%button");
  r.command<GetMouse>("%GetMouse");
  r.command<WaitMouse>("%WaitMouse");
  // MouseWait is a second name for the same function as WaitMouse.
  r.command<WaitMouse>("%MouseWait");
  r.command<MouseX>("%MouseX");
  r.command<MouseY>("%MouseY");
  r.command<MouseZ>("%MouseZ");
  r.command<MouseXSpeed>("%MouseXSpeed");
  r.command<MouseYSpeed>("%MouseYSpeed");
  r.command<MouseZSpeed>("%MouseZSpeed");
  r.command<FlushMouse>("FlushMouse");
  r.command<MoveMouse>("MoveMouse%x%y");
  r.command<JoyType>("%JoyType%port=0");
  r.command<JoyDown>("%JoyDown%button%port=0");
  r.command<JoyHit>("%JoyHit%button%port=0");
  r.command<GetJoy>("%GetJoy%port=0");
  r.command<WaitJoy>("%WaitJoy%port=0");
  // JoyWait is a second name for the same function as WaitJoy.
  r.command<WaitJoy>("%JoyWait%port=0");
  r.command<JoyX>("#JoyX%port=0");
  r.command<JoyY>("#JoyY%port=0");
  r.command<JoyZ>("#JoyZ%port=0");
  r.command<JoyU>("#JoyU%port=0");
  r.command<JoyV>("#JoyV%port=0");
  r.command<JoyPitch>("#JoyPitch%port=0");
  r.command<JoyYaw>("#JoyYaw%port=0");
  r.command<JoyRoll>("#JoyRoll%port=0");
  r.command<JoyXDir>("%JoyXDir%port=0");
  r.command<JoyYDir>("%JoyYDir%port=0");
  r.command<JoyZDir>("%JoyZDir%port=0");
  r.command<JoyUDir>("%JoyUDir%port=0");
  r.command<JoyVDir>("%JoyVDir%port=0");
  r.command<FlushJoy>("FlushJoy");
  r.command<EnableDirectInput>("EnableDirectInput%enable");
  r.command<DirectInputEnabled>("%DirectInputEnabled");
}
