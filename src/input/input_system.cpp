/*
 * Builds the keyboard, mouse and attached joysticks over DirectInput, and feeds the keyboard and
 * mouse from the window procedure's messages into the same device records. acquire and unacquire
 * hand the keyboard and mouse to DirectInput and take them back together, hiding or showing the
 * pointer. toAscii reads the modifier states from the keyboard record. The runtime drives one
 * system through the kInputCalls table.
 */
#include "input/input_system.h"

#include <string>

#include "os/window/interface.h"
#include "platform/device_calls.h"
#include "platform/platform_runtime.h"

namespace {

constexpr uint32_t kCooperation = os::DISCL_EXCLUSIVE | os::DISCL_FOREGROUND;

// The system keyboard or mouse, set up step by step; the first failing step is reported as
// "<name>: <step> failed" and leaves no device.
std::unique_ptr<os::DirectInputDevice7> open_system_device(PlatformRuntime* runtime,
                                                           os::DirectInput7& di,
                                                           const os::GUID& guid,
                                                           const os::DIDataFormat& format,
                                                           uint32_t bufferSize, const char* name) {
  std::unique_ptr<os::DirectInputDevice7> device;
  const char* failed = nullptr;
  // The steps stop at the first failure; a bufferSize of 0, as for the mouse, skips the buffer
  // property.
  if (!os::di_succeeded(di.createDeviceEx(guid, os::IID_IDirectInputDevice7A, device))) {
    failed = "CreateDeviceEx";
  } else if (!os::di_succeeded(device->setCooperativeLevel(runtime->window(), kCooperation))) {
    failed = "SetCooperativeLevel";
  } else if (!os::di_succeeded(device->setDataFormat(&format))) {
    failed = "SetDataFormat";
  } else if (bufferSize != 0) {
    // The header records the struct and header sizes; the keyboard asks for 32 buffered events.
    const os::DIPropDword size{
        {sizeof(os::DIPropDword), sizeof(os::DIPropHeader), 0, os::DIPH_DEVICE}, bufferSize};
    if (!os::di_succeeded(device->setProperty(os::DIPROP_BUFFERSIZE, &size.header)))
      failed = "SetProperty";
  }
  if (!failed) return device;
  // A device that passed earlier steps is released too; a failed data format logs "mouse:
  // SetDataFormat failed".
  device.reset();
  const std::string message = std::string(name) + ": " + failed + " failed";
  runtime->debugInfo(message.c_str());
  return nullptr;
}

// The pointer display counter ends at exactly -1 (hidden) or 0 (shown).
void cursor_hide() {
  // Each call moves the counter one step and returns it: from 1, two hides reach -1; from -3, one
  // hide gives -4 and three shows bring it back to -1.
  int32_t count = os::show_cursor(false);
  while (count >= 0) count = os::show_cursor(false);
  while (count < -1) count = os::show_cursor(true);
}

void cursor_show() {
  // From 2, one show gives 3 and three hides bring it to 0.
  int32_t count = os::show_cursor(true);
  while (count < 0) count = os::show_cursor(true);
  while (count > 0) count = os::show_cursor(false);
}

}  // namespace

// Either device may end null; joysticks are added by the enumeration callback, which gets this
// system as its context.
InputSystem::InputSystem(PlatformRuntime* rt, std::unique_ptr<os::DirectInput7> di)
    : runtime(rt), directInput(std::move(di)) {
  keyboard_ = createKeyboard();
  mouse_ = createMouse();
  joysticks_.clear();
  // Refused only for arguments other than these; no joystick attached lists none.
  (void)directInput->enumDevices(os::DIDEVTYPE_JOYSTICK, enumJoystick, this,
                                 os::DIEDFL_ATTACHEDONLY);
}

// The devices go before the DirectInput interface that made them; the pointer is then shown,
// whatever state acquire left it in.
InputSystem::~InputSystem() {
  joysticks_.clear();
  mouse_.reset();
  keyboard_.reset();
  directInput.reset();
  cursor_show();
}

std::unique_ptr<KeyboardDevice> InputSystem::createKeyboard() {
  auto device = open_system_device(runtime, *directInput, os::GUID_SysKeyboard, os::c_dfDIKeyboard,
                                   32, "keyboard");
  return device ? std::make_unique<KeyboardDevice>(this, std::move(device)) : nullptr;
}

std::unique_ptr<MouseDevice> InputSystem::createMouse() {
  auto device =
      open_system_device(runtime, *directInput, os::GUID_SysMouse, os::c_dfDIMouse, 0, "mouse");
  return device ? std::make_unique<MouseDevice>(this, std::move(device)) : nullptr;
}

std::unique_ptr<JoystickDevice> InputSystem::createJoystick(const os::GUID& instance,
                                                            uint32_t devType) {
  std::unique_ptr<os::DirectInputDevice7> device;
  // A failing step here is not logged; the joystick is just left out.
  if (!os::di_succeeded(
          directInput->createDeviceEx(instance, os::IID_IDirectInputDevice7A, device)) ||
      !os::di_succeeded(device->setCooperativeLevel(runtime->window(), kCooperation)) ||
      !os::di_succeeded(device->setDataFormat(&os::c_dfDIJoystick)))
    return nullptr;
  // Bits 8..15 of the device type hold the subtype: a gamepad gives 1 and any other subtype gives
  // 2.
  const int32_t type = ((devType >> 8) & 0xFF) == os::DIDEVTYPEJOYSTICK_GAMEPAD ? 1 : 2;
  return std::make_unique<JoystickDevice>(this, std::move(device), type);
}

int32_t InputSystem::enumJoystick(const os::DIDeviceInstance* device, void* context) {
  auto* self = static_cast<InputSystem*>(context);
  // Devices that fail to open are skipped, so ports count only opened joysticks; the enumeration
  // always continues.
  if ((device->devType & 0xFF) != os::DIDEVTYPE_JOYSTICK) return os::DIENUM_CONTINUE;
  if (auto j = self->createJoystick(device->instance, device->devType))
    self->joysticks_.push_back(std::move(j));
  return os::DIENUM_CONTINUE;
}

JoystickDevice* InputSystem::joystick(int32_t port) {
  // With two joysticks, ports 0 and 1 answer, while -1 and 2 give null.
  return port >= 0 && port < joystickCount() ? joysticks_[port].get() : nullptr;
}

int32_t InputSystem::joystickType(int32_t port) {
  const JoystickDevice* j = joystick(port);
  return j ? j->type : 0;
}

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
  // Window coordinates replace axes 0 and 1, while wheel deltas add up in axis 2 until a reset.
  mouse_->axes[0] = static_cast<float>(x);
  mouse_->axes[1] = static_cast<float>(y);
}

void InputSystem::onMouseWheel(int32_t delta) {
  if (mouse_) mouse_->axes[2] += static_cast<float>(delta);
}

void InputSystem::resetAll() {
  if (mouse_) mouse_->reset();
  if (keyboard_) keyboard_->reset();
  for (auto& j : joysticks_) j->reset();
}

bool InputSystem::acquire() {
  cursor_hide();
  // Mouse first, then keyboard: if only one acquires, it is released again, so false means neither
  // is held.
  const bool mouseOk = !mouse_ || mouse_->acquire();
  const bool keyboardOk = !keyboard_ || keyboard_->acquire();
  if (mouseOk && keyboardOk) return true;
  if (mouseOk && mouse_) mouse_->unacquire();
  if (keyboardOk && keyboard_) keyboard_->unacquire();
  return false;
}

void InputSystem::unacquire() {
  if (keyboard_) keyboard_->unacquire();
  if (mouse_) mouse_->unacquire();
  cursor_show();
}

void InputSystem::moveMouse(int32_t x, int32_t y) {
  if (!mouse_) return;
  mouse_->axes[0] = static_cast<float>(x);
  mouse_->axes[1] = static_cast<float>(y);
  runtime->movePointer(x, y);
}

int32_t InputSystem::toAscii(int32_t code) {
  // The cursor and edit block: fixed control codes, whatever the layout.
  switch (code) {
    case 199: return 1;   // Home
    case 207: return 2;   // End
    case 210: return 3;   // Insert
    case 211: return 4;   // Delete
    case 201: return 5;   // Page Up
    case 209: return 6;   // Page Down
    case 200: return 28;  // Up
    case 208: return 29;  // Down
    case 205: return 30;  // Right
    case 203: return 31;  // Left
    default: break;
  }
  // An extended code maps as its base key: 156 & 127 gives 28.
  const uint32_t scan = static_cast<uint32_t>(code) & 127;
  const uint32_t vk = os::map_virtual_key(scan, os::MAPVK_VSC_TO_VK);
  if (vk == 0) return 0;
  // Each read runs the keyboard's update, as every query of the record does.
  auto held = [this](int32_t key) -> uint8_t {
    return keyboard_ && keyboard_->keyDown(key) ? 0x80 : 0;
  };
  // Held keys carry the high bit 0x80; each combined modifier is the OR of its two sides, so
  // either side counts.
  keyState[os::VK_LSHIFT] = held(42);
  keyState[os::VK_RSHIFT] = held(54);
  keyState[os::VK_SHIFT] = keyState[os::VK_LSHIFT] | keyState[os::VK_RSHIFT];
  keyState[os::VK_LCONTROL] = held(29);
  keyState[os::VK_RCONTROL] = held(157);
  keyState[os::VK_CONTROL] = keyState[os::VK_LCONTROL] | keyState[os::VK_RCONTROL];
  keyState[os::VK_LMENU] = held(56);
  keyState[os::VK_RMENU] = held(184);
  keyState[os::VK_MENU] = keyState[os::VK_LMENU] | keyState[os::VK_RMENU];
  uint16_t word = 0;
  // Any result other than exactly one character gives 0; only the low byte of the word is
  // returned.
  if (os::to_ascii(vk, scan, keyState, &word, 0) != 1) return 0;
  return word & 0xFF;
}

// ---- the platform runtime's calls -------------------------------------------------------------

namespace {
InputSystem* make_system(PlatformRuntime* runtime, std::unique_ptr<os::DirectInput7> directInput) {
  return new InputSystem(runtime, std::move(directInput));
}
}  // namespace

// The table is filled by position, so the entries must follow the field order of InputCalls;
// captureless lambdas convert to plain function pointers.
extern const InputCalls kInputCalls = {
    make_system,
    [](InputSystem* system) { delete system; },
    [](InputSystem* system) { return system->acquire(); },
    [](InputSystem* system) { system->unacquire(); },
    [](InputSystem* system) { system->resetAll(); },
    [](InputSystem* system, int32_t code) { system->onKeyDown(code); },
    [](InputSystem* system, int32_t code) { system->onKeyUp(code); },
    [](InputSystem* system, int32_t button) { system->onMouseDown(button); },
    [](InputSystem* system, int32_t button) { system->onMouseUp(button); },
    [](InputSystem* system, int32_t x, int32_t y) { system->onMouseMove(x, y); },
    [](InputSystem* system, int32_t delta) { system->onMouseWheel(delta); },
};
