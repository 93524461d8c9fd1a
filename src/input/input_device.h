#pragma once
#include <cstdint>

// One device's record: down states, hit counters, a 32-entry queue of codes, axes.
class InputDevice {
 public:
  InputDevice() { reset(); }
  virtual ~InputDevice() = default;
  virtual void update() {}

  void reset();
  void downEvent(int32_t code);
  void upEvent(int32_t code);
  void setDownState(int32_t code, bool isDown);
  void flush();
  bool keyDown(int32_t code);
  int32_t keyHit(int32_t code);
  int32_t getKey();
  float getAxis(int32_t axis);

  float axes[32];
  int32_t hits[256];
  uint8_t down[256];
  int32_t queue[32];
  int32_t put;
  int32_t get;
};
