#include "input/input_system.h"

InputSystem::InputSystem(PlatformRuntime* rt)
    : runtime(rt), keyboard_(std::make_unique<InputDevice>()), mouse_(std::make_unique<InputDevice>()) {}

InputSystem::~InputSystem() = default;

void InputSystem::onKeyDown(int32_t code) {
  if (keyboard_) keyboard_->downEvent(code);
}
void InputSystem::onKeyUp(int32_t code) {
  if (keyboard_) keyboard_->upEvent(code);
}
void InputSystem::onMouseDown(int32_t button) {
  if (mouse_) mouse_->downEvent(button);
}
void InputSystem::onMouseUp(int32_t button) {
  if (mouse_) mouse_->upEvent(button);
}
void InputSystem::onMouseMove(int32_t x, int32_t y) {
  if (!mouse_) return;
  mouse_->axes[0] = static_cast<float>(x);
  mouse_->axes[1] = static_cast<float>(y);
}
void InputSystem::onMouseWheel(int32_t delta) {
  if (mouse_) mouse_->axes[2] += static_cast<float>(delta);
}

void InputSystem::resetAll() {
  if (mouse_) mouse_->reset();
  if (keyboard_) keyboard_->reset();
}

// Direct device access arrives with the DirectInput layer; until then acquisition fails and the
// window path stays in use.
bool InputSystem::acquire() { return false; }
void InputSystem::unacquire() {}
