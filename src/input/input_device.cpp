#include "input/input_device.h"

#include <cstring>

void InputDevice::reset() {
  for (float& a : axes) a = 0.0f;
  std::memset(hits, 0, sizeof hits);
  std::memset(down, 0, sizeof down);
  std::memset(queue, 0, sizeof queue);
  put = get = 0;
}

void InputDevice::downEvent(int32_t code) {
  down[code] = 1;
  ++hits[code];
  if (put - get < 32) queue[put++ & 31] = code;
}

void InputDevice::upEvent(int32_t code) { down[code] = 0; }

void InputDevice::setDownState(int32_t code, bool isDown) {
  if (isDown == (down[code] != 0)) return;
  if (isDown)
    downEvent(code);
  else
    down[code] = 0;
}

void InputDevice::flush() {
  update();
  std::memset(hits, 0, sizeof hits);
  put = get = 0;
}

bool InputDevice::keyDown(int32_t code) {
  update();
  return down[code] != 0;
}

int32_t InputDevice::keyHit(int32_t code) {
  update();
  int32_t n = hits[code];
  hits[code] = 0;
  return n;
}

int32_t InputDevice::getKey() {
  update();
  if (get == put) return 0;
  return queue[get++ & 31];
}

float InputDevice::getAxis(int32_t axis) {
  update();
  return axes[axis];
}
