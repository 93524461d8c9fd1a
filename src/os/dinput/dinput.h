#pragma once
#include "os/com/guid.h"
#include "os/com/hresult.h"
#include <cstdint>
#include <memory>
#include <vector>

#include "os/window/window.h"

// DirectInput 7 in the platform's terms: the system keyboard with an event buffer, the system
// mouse with relative motion and buttons, and the joysticks attached now, with their axis
// ranges; cooperative levels, acquisition, Poll, GetDeviceState and GetDeviceData, with the
// platform's record layouts, flags and results. Keyboard and mouse input reaches an acquired
// device from the pump (SDL events, on the program thread); joysticks are SDL joysticks read at
// each poll. Program thread only.
namespace os {


inline bool di_succeeded(HRESULT r) { return (r & 0x80000000u) == 0; }

enum : HRESULT {
  DI_OK = 0,
  DI_NOEFFECT = 1,        // S_FALSE: already acquired, not acquired, nothing to poll
  DI_BUFFEROVERFLOW = 1,  // S_FALSE: events were lost since the last read
  DIERR_UNSUPPORTED = 0x80004001,
  DIERR_NOINTERFACE = 0x80004002,
  DIERR_NOTBUFFERED = 0x80040207,
  DIERR_UNPLUGGED = 0x80040209,
  DIERR_DEVICENOTREG = 0x80040154,
  DIERR_OBJECTNOTFOUND = 0x80070002,
  DIERR_OTHERAPPHASPRIO = 0x80070005,
  DIERR_INVALIDHANDLE = 0x80070006,
  DIERR_NOTACQUIRED = 0x8007000C,
  DIERR_INPUTLOST = 0x8007001E,
  DIERR_INVALIDPARAM = 0x80070057,
  DIERR_ACQUIRED = 0x800700AA,
  DIERR_OLDDIRECTINPUTVERSION = 0x8007047E,
  DIERR_BETADIRECTINPUTVERSION = 0x80070481,
};

extern const GUID IID_IDirectInput7A;        // {9A4CB684-236D-11D3-8E9D-00C04F6844AE}
extern const GUID IID_IDirectInputDevice7A;  // {57D7C6BC-2356-11D3-8E9D-00C04F6844AE}
extern const GUID GUID_SysKeyboard;          // {6F1D2B61-D5A0-11CF-BFC7-444553540000}
extern const GUID GUID_SysMouse;             // {6F1D2B60-D5A0-11CF-BFC7-444553540000}

inline constexpr uint32_t DIRECTINPUT_VERSION = 0x0700;

// Device types: the low byte the type, the second byte the subtype.
enum : uint32_t {
  DIDEVTYPE_MOUSE = 2,
  DIDEVTYPE_KEYBOARD = 3,
  DIDEVTYPE_JOYSTICK = 4,
  DIDEVTYPEJOYSTICK_TRADITIONAL = 2,
  DIDEVTYPEJOYSTICK_GAMEPAD = 4,
};

enum : uint32_t { DIEDFL_ALLDEVICES = 0, DIEDFL_ATTACHEDONLY = 1 };
enum : int32_t { DIENUM_STOP = 0, DIENUM_CONTINUE = 1 };

enum : uint32_t {
  DISCL_EXCLUSIVE = 0x1,
  DISCL_NONEXCLUSIVE = 0x2,
  DISCL_FOREGROUND = 0x4,
  DISCL_BACKGROUND = 0x8,
};

// Properties (the platform passes them as small integers in a GUID pointer's place).
enum : uint32_t { DIPROP_BUFFERSIZE = 1, DIPROP_RANGE = 4 };
enum : uint32_t { DIPH_DEVICE = 0, DIPH_BYOFFSET = 1 };

struct DIPropHeader {
  uint32_t size;        // of the whole property record
  uint32_t headerSize;  // 16
  uint32_t object;      // 0 for the device, else the object's offset in the data format
  uint32_t how;         // DIPH_DEVICE or DIPH_BYOFFSET
};

struct DIPropDword {
  DIPropHeader header;
  uint32_t data;
};

struct DIPropRange {
  DIPropHeader header;
  int32_t min;
  int32_t max;
};

// The standard data formats; a device takes the one of its kind.
struct DIDataFormat {
  uint32_t dataSize;  // bytes of the state record
  uint32_t devType;
};
extern const DIDataFormat c_dfDIKeyboard;  // 256 key bytes
extern const DIDataFormat c_dfDIMouse;     // DIMouseState
extern const DIDataFormat c_dfDIJoystick;  // DIJoyState

struct DIMouseState {
  int32_t x, y, z;  // deltas since the last read; z the wheel (120 a notch)
  uint8_t buttons[4];
};
static_assert(sizeof(DIMouseState) == 16);

struct DIJoyState {
  int32_t x, y, z;
  int32_t rx, ry, rz;
  int32_t sliders[2];
  uint32_t pov[4];  // hundredths of a degree clockwise from north; 0xFFFFFFFF centred
  uint8_t buttons[32];
};
static_assert(sizeof(DIJoyState) == 80);

struct DIDeviceObjectData {
  uint32_t offset;  // keyboard: the key code
  uint32_t data;    // keyboard: 0x80 down, 0 up
  uint32_t timeStamp;
  uint32_t sequence;
};
static_assert(sizeof(DIDeviceObjectData) == 16);

struct DIDeviceInstance {
  GUID instance;
  GUID product;
  uint32_t devType;
  char instanceName[260];
  char productName[260];
};

using DIEnumDevicesCallback = int32_t (*)(const DIDeviceInstance* device, void* context);

class DirectInputDevice7 {
 public:
  ~DirectInputDevice7();  // the release; an acquired device is given up
  DirectInputDevice7(const DirectInputDevice7&) = delete;
  DirectInputDevice7& operator=(const DirectInputDevice7&) = delete;

  // Exactly one of exclusive and non-exclusive and one of foreground and background; an
  // existing window.
  [[nodiscard]] HRESULT setCooperativeLevel(HWND window, uint32_t flags);
  [[nodiscard]] HRESULT setDataFormat(const DIDataFormat* format);
  // DIPROP_BUFFERSIZE for the whole keyboard; DIPROP_RANGE of a joystick axis (by offset) or of
  // all of them (device). Only while not acquired.
  [[nodiscard]] HRESULT setProperty(uint32_t property, const DIPropHeader* header);
  // DIPROP_BUFFERSIZE; DIPROP_RANGE of a joystick axis by offset (0..65535 until set).
  [[nodiscard]] HRESULT getProperty(uint32_t property, DIPropHeader* header);
  // Needs a data format; the cooperative level is non-exclusive background until one is set.
  // A foreground level needs the window in the foreground; an exclusive one fails while another
  // device object holds the same device exclusively.
  [[nodiscard]] HRESULT acquire();
  [[nodiscard]] HRESULT unacquire();
  // Joysticks: reads the stick now; keyboard and mouse have nothing to poll.
  [[nodiscard]] HRESULT poll();
  // The state record of the data format: the keyboard's 256 key bytes, the mouse's deltas since
  // the last read and its buttons, the joystick's state at the last poll.
  [[nodiscard]] HRESULT getDeviceState(uint32_t size, void* data);
  // The keyboard's buffered events, oldest first, removed from the buffer; `count` in: room, out:
  // how many were written. Flags 0 only. DI_BUFFEROVERFLOW when the buffer was full and events
  // were dropped since the last read.
  [[nodiscard]] HRESULT getDeviceData(uint32_t itemSize, DIDeviceObjectData* items, uint32_t* count,
                                      uint32_t flags);

  uint32_t devType() const { return devType_; }

 private:
  friend class DirectInput7;
  friend struct DeviceRegistry;
  DirectInputDevice7(uint32_t devType, const GUID& instance);
  // A foreground device whose window left the foreground is lost; true while it is acquired.
  bool checkAcquired();
  void lose();
  // DIERR_INPUTLOST for the first read after a loss, DIERR_NOTACQUIRED after that.
  [[nodiscard]] HRESULT notAcquired();
  [[nodiscard]] bool openJoystick();
  void readJoystick();
  void keyEvent(uint32_t code, bool down);

  uint32_t devType_;
  GUID instance_;
  HWND window_ = 0;
  uint32_t cooperation_ = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
  const DIDataFormat* format_ = nullptr;
  bool acquired_ = false;
  bool lost_ = false;
  // Keyboard.
  uint8_t keys_[256] = {};
  std::vector<DIDeviceObjectData> buffer_;
  uint32_t bufferSize_ = 0;
  bool overflow_ = false;
  // Mouse: motion gathered since the last state read.
  DIMouseState mouse_{};
  // Joystick.
  void* joystick_ = nullptr;  // the SDL joystick, opened by createDeviceEx
  int32_t rangeMin_[8];
  int32_t rangeMax_[8];
  DIJoyState joyState_{};
};

class DirectInput7 {
 public:
  // Version 0x0700 and IID_IDirectInput7A only.
  [[nodiscard]] static HRESULT create(void* instance, uint32_t version, const GUID& iid,
                                      std::unique_ptr<DirectInput7>& out);
  ~DirectInput7();
  DirectInput7(const DirectInput7&) = delete;
  DirectInput7& operator=(const DirectInput7&) = delete;

  // GUID_SysKeyboard, GUID_SysMouse or an enumerated joystick's instance, with
  // IID_IDirectInputDevice7A.
  [[nodiscard]] HRESULT createDeviceEx(const GUID& instance, const GUID& iid,
                                       std::unique_ptr<DirectInputDevice7>& out);
  // Devices of one type (0 for all), in the system's order, until the callback stops it.
  [[nodiscard]] HRESULT enumDevices(uint32_t devType, DIEnumDevicesCallback callback, void* context,
                                    uint32_t flags);

 private:
  DirectInput7();
  // Starts SDL's joystick subsystem at the first look for joysticks; false when it did not
  // start or there is nothing it could find.
  bool startJoysticks();
  bool joysticks_ = false;  // whether the joystick subsystem started
};

// Whether a device under a directory laid out as /sys/class/input may be a joystick (a js node,
// or an event device with absolute axes or joystick buttons); the kernel's bitmaps are in words
// of `wordBits`.
bool input_nodes_may_hold_joystick(const char* classDirectory, int32_t wordBits);

// System keyboard and mouse input as it arrives; the pump feeds it from SDL, and code (and
// tests) without a display may feed it directly. Only acquired devices take it; a key event is
// buffered as it comes, whatever its code.
void system_key_event(uint32_t code, bool down);  // code: scan code, 0x80 added when extended
void system_mouse_motion(int32_t dx, int32_t dy);
void system_mouse_wheel(int32_t delta);
void system_mouse_button(int32_t index, bool down);  // 0 left, 1 right, 2 middle, 3 fourth

}  // namespace os
