/*
 * Keeps the state of each input device (down flags, hit counts, a 32-code queue and its axes) and
 * fills it from DirectInput. Every query calls the device's update first. When the keyboard or
 * mouse is acquired, update reads its buffered data or its state; when it is not, update lets the
 * runtime idle so the window path can deliver events. Joysticks are polled no more often than
 * every few clock ticks and are re-acquired after a failed poll. downEvent and setDownState are
 * the shared routes that turn presses into down flags, hit counts and queued codes.
 */
#include "input/input_device.h"

#include <cstring>

#include "core/conversions.h"
#include "input/input_system.h"
#include "os/process/interface.h"
#include "platform/device_calls.h"
#include "platform/platform_runtime.h"

void InputDevice::reset() {
  for (float& a : axes) a = 0.0f;
  std::memset(hits, 0, sizeof hits);
  std::memset(down, 0, sizeof down);
  std::memset(queue, 0, sizeof queue);
  put = get = 0;
}

void InputDevice::downEvent(int32_t code) {
  if (!validCode(code)) return;
  down[code] = 1;
  ++hits[code];
  // put and get only grow and are masked with & 31 when indexing, so put - get is the number
  // waiting: put 40 and get 10 means 30 queued, and a press is not queued while 32 wait.
  if (put - get < 32) queue[put++ & 31] = code;
}

void InputDevice::upEvent(int32_t code) {
  if (validCode(code)) down[code] = 0;
}

void InputDevice::setDownState(int32_t code, bool isDown) {
  // Acts only on a change of state, so a button still down on the next update counts as one hit,
  // not one per update.
  if (!validCode(code) || isDown == (down[code] != 0)) return;
  if (isDown)
    downEvent(code);
  else
    down[code] = 0;
}

void InputDevice::flush() {
  // update runs first so pending events are read and then discarded; down flags are kept, so a
  // held key still reads as down.
  update();
  std::memset(hits, 0, sizeof hits);
  put = get = 0;
}

bool InputDevice::keyDown(int32_t code) {
  update();
  return validCode(code) && down[code] != 0;
}

int32_t InputDevice::keyHit(int32_t code) {
  update();
  if (!validCode(code)) return 0;
  const int32_t n = hits[code];
  hits[code] = 0;
  return n;
}

int32_t InputDevice::getKey() {
  update();
  if (get >= put) return 0;
  return queue[get++ & 31];
}

float InputDevice::getAxis(int32_t axis) {
  update();
  // The cast to unsigned makes negative axis numbers fail the range test as well.
  return static_cast<uint32_t>(axis) < 32 ? axes[axis] : 0.0f;
}

bool DirectInputDevice::acquire() {
  acquired = os::di_succeeded(device->acquire()) ? 1 : 0;
  return acquired != 0;
}

void DirectInputDevice::unacquire() {
  (void)device->unacquire();  // not acquired already is as good
  acquired = 0;
}

void KeyboardDevice::update() {
  if (!acquired) {
    owner->runtime->idle();  // the window path delivers the events
    return;
  }
  os::DIDeviceObjectData items[32];
  uint32_t count = 32;
  if (!os::di_succeeded(device->getDeviceData(sizeof items[0], items, &count, 0))) return;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t code = items[i].offset;
    // Offsets outside 1..255 are not taken as key codes and are skipped.
    if (code < 1 || code > 255) continue;
    // Every buffered press counts, even for a key already down.
    if (items[i].data & 0x80)
      downEvent(static_cast<int32_t>(code));
    else
      upEvent(static_cast<int32_t>(code));
  }
}

void MouseDevice::update() {
  if (!acquired) {
    owner->runtime->idle();
    return;
  }
  os::DIMouseState state;
  if (!os::di_succeeded(device->getDeviceState(sizeof state, &state))) return;
  // Without a graphics device the position is left unchanged, though the buttons are still read
  // below.
  if (const GraphicsDevice* g = owner->runtime->graphics()) {
    auto clamp = [](int32_t v, int32_t size) { return v < 0 ? 0 : (v >= size ? size - 1 : v); };
    const int32_t width = device_calls().graphics->width(g),
                  height = device_calls().graphics->height(g);
    // Adds the relative motion to the last position and clamps it to the screen: at width 640, x =
    // 630 moving +20 becomes 639.
    const int32_t x = clamp(float_to_int(axes[0] + static_cast<float>(state.x)), width);
    const int32_t y = clamp(float_to_int(axes[1] + static_cast<float>(state.y)), height);
    axes[0] = static_cast<float>(x);
    axes[1] = static_cast<float>(y);
    // The wheel is not clamped; it accumulates raw units, which MouseZ divides by 120.
    axes[2] += static_cast<float>(state.z);
  }
  for (int32_t n = 1; n <= 3; ++n) setDownState(n, (state.buttons[n - 1] & 0x80) != 0);
}

JoystickDevice::JoystickDevice(InputSystem* owner, std::unique_ptr<os::DirectInputDevice7> dev,
                               int32_t joyType)
    : DirectInputDevice(owner, std::move(dev)), type(joyType) {
  // Slot s lies 4·s bytes into the state record; when a slot's range can't be read, it defaults to
  // minimum 0 and range 65535.
  for (int32_t s = 0; s < 12; ++s) {
    os::DIPropRange range{{sizeof(os::DIPropRange), sizeof(os::DIPropHeader),
                           static_cast<uint32_t>(4 * s), os::DIPH_BYOFFSET},
                          0,
                          0};
    if (os::di_succeeded(device->getProperty(os::DIPROP_RANGE, &range.header))) {
      axisMin[s] = range.min;
      axisRange[s] = range.max - range.min;
    } else {
      axisMin[s] = 0;
      axisRange[s] = 65535;
    }
  }
}

// After a failed poll, the runtime idles, one acquire is tried and the device is polled once more.
bool JoystickDevice::poll() {
  if (os::di_succeeded(device->poll())) return true;
  acquired = 0;
  owner->runtime->idle();
  acquire();
  return os::di_succeeded(device->poll());
}

void JoystickDevice::update() {
  const uint32_t now = clock();
  // lastPoll is set only after a successful poll, so a failed poll is retried on the next query.
  if (now - lastPoll < 3) return;
  if (!poll()) return;
  lastPoll = now;
  os::DIJoyState state;
  if (!os::di_succeeded(device->getDeviceState(sizeof state, &state))) return;
  // Axis a reads state slot kSlot[a]: x, y, z, the two sliders, then the three rotations.
  static constexpr int32_t kSlot[8] = {0, 1, 2, 6, 7, 3, 4, 5};
  int32_t slots[12];
  std::memcpy(slots, &state, sizeof slots);
  // With minimum 0 and range 65535, a reading of 0 gives -1.0, 65535 gives 1.0, and 32767 gives
  // about 0.
  for (int32_t a = 0; a < 8; ++a) {
    const int32_t s = kSlot[a];
    // An empty range has no position along it: the axis reads centred.
    axes[a] =
        axisRange[s] == 0
            ? 0.0f
            : to_single(static_cast<double>(slots[s] - axisMin[s]) / axisRange[s] * 2.0 - 1.0);
  }
  // Buttons 1..31 read state.buttons[0..30]; bit 0x80 marks a button as down.
  for (int32_t n = 1; n <= 31; ++n) setDownState(n, (state.buttons[n - 1] & 0x80) != 0);
}
