/*
 * Emulates the keyboard, mouse and joystick devices of the DirectInput 7 interface on SDL.
 * DirectInput7 checks the requested version and interface, installs feed_system_input as the
 * window's input feed, creates device objects and enumerates the mouse, the keyboard and SDL's
 * joysticks. Every device object registers itself in DeviceRegistry, through which
 * feed_system_input hands keyboard and mouse events to the acquired ones; joysticks are instead
 * read from SDL at each poll. A device is configured with setCooperativeLevel, setDataFormat and
 * setProperty, then acquired before getDeviceState, getDeviceData or poll answer; losing the
 * foreground unacquires it, and the loss is reported once.
 */
#include "os/dinput/dinput.h"

#include <SDL2/SDL.h>
#include <dirent.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "os/process/end_requests.h"
#include "os/process/mmtimer.h"
#include "os/window/sdl_events.h"

namespace os {

const GUID IID_IDirectInput7A = {
    0x9A4CB684, 0x236D, 0x11D3, {0x8E, 0x9D, 0x00, 0xC0, 0x4F, 0x68, 0x44, 0xAE}};
const GUID IID_IDirectInputDevice7A = {
    0x57D7C6BC, 0x2356, 0x11D3, {0x8E, 0x9D, 0x00, 0xC0, 0x4F, 0x68, 0x44, 0xAE}};
const GUID GUID_SysKeyboard = {
    0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_SysMouse = {
    0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// Each format's dataSize is the exact size getDeviceState demands, and its devType ties it to one
// kind of device in setDataFormat.
const DIDataFormat c_dfDIKeyboard = {256, DIDEVTYPE_KEYBOARD};
const DIDataFormat c_dfDIMouse = {sizeof(DIMouseState), DIDEVTYPE_MOUSE};
const DIDataFormat c_dfDIJoystick = {sizeof(DIJoyState), DIDEVTYPE_JOYSTICK};

namespace {

constexpr uint32_t kDevTypeHid = 0x10000;
// A joystick's instance GUID: this mark, then the SDL instance id in the last four bytes.
constexpr uint32_t kJoystickMark = 0x4B564A53;
// Storage for a keyboard buffer, whatever size is asked for.
constexpr uint32_t kMaxBuffer = 4096;
// Axes beyond this count are ignored, matching the eight axis fields of the joystick state record.
constexpr int32_t kJoystickAxes = 8;

// The first line of a small file, empty when it cannot be read.
std::string first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Whether a capability bitmap as the kernel prints it (words of `wordBits` bits in hexadecimal,
// the most significant first) has a bit set in [from, to).
bool any_bit_in(const std::string& bitmap, int32_t wordBits, uint32_t from, uint32_t to) {
  std::istringstream in(bitmap);
  std::vector<unsigned long long> words;
  // Words are parsed most significant first and then reversed, so words[i] holds bits i*wordBits
  // up to i*wordBits + wordBits - 1. With 64-bit words, "1 0" sets bit 64 only, which the range
  // [0, 0x40) does not include.
  for (std::string w; in >> w;) words.push_back(std::strtoull(w.c_str(), nullptr, 16));
  std::reverse(words.begin(), words.end());
  for (size_t i = 0; i < words.size(); ++i)
    for (int32_t b = 0; b < wordBits; ++b) {
      const uint64_t bit = i * wordBits + b;
      if (bit >= from && bit < to && ((words[i] >> b) & 1)) return true;
    }
  return false;
}

// The kernel prints its bitmaps in words of its own long, whatever the process's.
int32_t kernel_word_bits() {
  utsname u{};
  // A failed uname assumes 64-bit words; a machine name containing 64, or s390x, counts as 64-bit
  // and any other as 32.
  if (uname(&u) != 0) return 64;
  const std::string m = u.machine;
  return m.find("64") != std::string::npos || m == "s390x" ? 64 : 32;
}

GUID joystick_guid(SDL_JoystickID id) {
  GUID g{kJoystickMark, 0, 0, {}};
  // Data2, Data3 and the first four bytes of Data4 stay zero; joystick_index checks Data1 to Data3
  // and reads the id back from the last four bytes.
  std::memcpy(g.Data4 + 4, &id, sizeof id);
  return g;
}

int32_t joystick_index(const GUID& g) {
  if (g.Data1 != kJoystickMark || g.Data2 != 0 || g.Data3 != 0) return -1;
  SDL_JoystickID id;
  std::memcpy(&id, g.Data4 + 4, sizeof id);
  // The id is matched against the sticks attached now, so one unplugged since enumeration gives
  // -1.
  for (int i = 0; i < SDL_NumJoysticks(); ++i)
    if (SDL_JoystickGetDeviceInstanceID(i) == id) return i;
  return -1;
}

bool valid_header(const DIPropHeader* h, uint32_t size) {
  // Both the header's own size and the size of the whole property must match what the property
  // type expects.
  return h && h->headerSize == sizeof(DIPropHeader) && h->size == size;
}

// The pointer's relative mode is the display's: none once it is lost.
bool has_video() { return SDL_WasInit(SDL_INIT_VIDEO) != 0 && !display_lost(); }

uint32_t pov_of(Uint8 hat) {
  switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    // Any other hat value, the centred one included, gives all bits set, the same value the
    // constructor puts in every pov field.
    default: return 0xFFFFFFFFu;
  }
}

}  // namespace

// The live device objects, which system input is handed to.
struct DeviceRegistry {
  static std::vector<DirectInputDevice7*>& devices() {
    static std::vector<DirectInputDevice7*> d;
    return d;
  }
  static uint32_t nextSequence() {
    static uint32_t s = 0;
    // One sequence shared by every device, starting at 1, so events buffered by different objects
    // can be put in order.
    return ++s;
  }
  static void keyEvent(uint32_t code, bool down) {
    // Each device filters for itself: only acquired keyboards take the event.
    for (DirectInputDevice7* d : devices()) d->keyEvent(code, down);
  }
  // Mouse input goes to every acquired mouse object.
  template <typename F>
  static void eachAcquiredMouse(F f) {
    for (DirectInputDevice7* d : devices())
      if (d->devType_ == DIDEVTYPE_MOUSE && d->checkAcquired()) f(d->mouse_);
  }
};

DirectInputDevice7::DirectInputDevice7(uint32_t devType, const GUID& instance)
    : devType_(devType), instance_(instance) {
  for (int i = 0; i < kJoystickAxes; ++i) {
    rangeMin_[i] = 0;
    // Every axis starts with the range 0 to 65535, onto which readJoystick maps SDL's axis value
    // unscaled.
    rangeMax_[i] = 65535;
  }
  for (uint32_t& p : joyState_.pov) p = 0xFFFFFFFFu;
  // A device stays registered for its whole life and is removed in the destructor, so the registry
  // never holds a destroyed object.
  DeviceRegistry::devices().push_back(this);
}

DirectInputDevice7::~DirectInputDevice7() {
  (void)unacquire();  // not acquired already is as good
  auto& d = DeviceRegistry::devices();
  d.erase(std::remove(d.begin(), d.end(), this), d.end());
  if (joystick_) {
    SDL_JoystickClose(static_cast<SDL_Joystick*>(joystick_));
    // Each opened stick holds its own start of SDL's joystick subsystem, taken in openJoystick,
    // and gives it back here.
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }
}

bool DirectInputDevice7::openJoystick() {
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return false;
  const int32_t index = joystick_index(instance_);
  SDL_Joystick* j = index < 0 ? nullptr : SDL_JoystickOpen(index);
  if (!j) {
    // On failure the subsystem start taken just above is given back, keeping starts and quits
    // paired.
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    return false;
  }
  joystick_ = j;
  return true;
}

HRESULT DirectInputDevice7::setCooperativeLevel(HWND window, uint32_t flags) {
  if (!is_window(window)) return DIERR_INVALIDHANDLE;
  const uint32_t exclusive = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
  const uint32_t ground = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
  // Only the four low flag bits are known; exactly one of exclusive and nonexclusive, and exactly
  // one of foreground and background, must be given.
  if ((flags & ~0xFu) || exclusive == 0 || exclusive == (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE) ||
      ground == 0 || ground == (DISCL_FOREGROUND | DISCL_BACKGROUND))
    return DIERR_INVALIDPARAM;
  // Cooperation can change only while unacquired, as can the data format and the properties.
  if (acquired_) return DIERR_ACQUIRED;
  window_ = window;
  cooperation_ = flags;
  return DI_OK;
}

HRESULT DirectInputDevice7::setDataFormat(const DIDataFormat* format) {
  if (!format || format->devType != devType_) return DIERR_INVALIDPARAM;
  if (acquired_) return DIERR_ACQUIRED;
  format_ = format;
  return DI_OK;
}

HRESULT DirectInputDevice7::setProperty(uint32_t property, const DIPropHeader* header) {
  if (acquired_) return DIERR_ACQUIRED;
  switch (property) {
    case DIPROP_BUFFERSIZE: {
      if (!valid_header(header, sizeof(DIPropDword)) || header->how != DIPH_DEVICE ||
          header->object != 0)
        return DIERR_INVALIDPARAM;
      if (devType_ != DIDEVTYPE_KEYBOARD) return DIERR_UNSUPPORTED;
      // A request above kMaxBuffer is capped: asking for 10000 events gives a buffer of 4096.
      // Events already buffered are dropped.
      bufferSize_ = std::min(reinterpret_cast<const DIPropDword*>(header)->data, kMaxBuffer);
      buffer_.clear();
      buffer_.reserve(bufferSize_);
      return DI_OK;
    }
    case DIPROP_RANGE: {
      if (!valid_header(header, sizeof(DIPropRange))) return DIERR_INVALIDPARAM;
      if (devType_ != DIDEVTYPE_JOYSTICK) return DIERR_UNSUPPORTED;
      const auto* r = reinterpret_cast<const DIPropRange*>(header);
      if (r->min > r->max) return DIERR_INVALIDPARAM;
      const int32_t axes =
          std::min(SDL_JoystickNumAxes(static_cast<SDL_Joystick*>(joystick_)), kJoystickAxes);
      // Set for the whole device, the range applies to every axis the stick has, up to eight.
      if (header->how == DIPH_DEVICE && header->object == 0) {
        for (int i = 0; i < axes; ++i) {
          rangeMin_[i] = r->min;
          rangeMax_[i] = r->max;
        }
        return DI_OK;
      }
      if (header->how != DIPH_BYOFFSET) return DIERR_INVALIDPARAM;
      // The object is a byte offset into the state record, four bytes per axis field: offset 8
      // names the third axis (z), and an offset past the stick's axes is not found.
      if (header->object % 4 != 0 || header->object / 4 >= static_cast<uint32_t>(axes))
        return DIERR_OBJECTNOTFOUND;
      rangeMin_[header->object / 4] = r->min;
      rangeMax_[header->object / 4] = r->max;
      return DI_OK;
    }
    default: return DIERR_UNSUPPORTED;
  }
}

HRESULT DirectInputDevice7::getProperty(uint32_t property, DIPropHeader* header) {
  switch (property) {
    case DIPROP_BUFFERSIZE:
      if (!valid_header(header, sizeof(DIPropDword)) || header->how != DIPH_DEVICE)
        return DIERR_INVALIDPARAM;
      // Answered for every kind of device; only keyboards can have a non-zero size.
      reinterpret_cast<DIPropDword*>(header)->data = bufferSize_;
      return DI_OK;
    case DIPROP_RANGE: {
      if (!valid_header(header, sizeof(DIPropRange))) return DIERR_INVALIDPARAM;
      if (devType_ != DIDEVTYPE_JOYSTICK) return DIERR_UNSUPPORTED;
      if (header->how != DIPH_BYOFFSET) return DIERR_INVALIDPARAM;
      const int32_t axes =
          std::min(SDL_JoystickNumAxes(static_cast<SDL_Joystick*>(joystick_)), kJoystickAxes);
      // Only axes have ranges; the hats and buttons of the format do not.
      if (header->object % 4 != 0 || header->object / 4 >= static_cast<uint32_t>(axes))
        return DIERR_OBJECTNOTFOUND;
      auto* r = reinterpret_cast<DIPropRange*>(header);
      r->min = rangeMin_[header->object / 4];
      r->max = rangeMax_[header->object / 4];
      return DI_OK;
    }
    default: return DIERR_UNSUPPORTED;
  }
}

bool DirectInputDevice7::checkAcquired() {
  if (acquired_ && (cooperation_ & DISCL_FOREGROUND) &&
      (!is_window(window_) || foreground_window() != window_))
    lose();
  return acquired_;
}

HRESULT DirectInputDevice7::notAcquired() {
  // Never acquired, or released by unacquire: plain not acquired.
  if (!lost_) return DIERR_NOTACQUIRED;
  lost_ = false;  // the loss is reported once
  return DIERR_INPUTLOST;
}

void DirectInputDevice7::lose() {
  acquired_ = false;
  lost_ = true;
  // An exclusive mouse gives up the relative pointer mode it took in acquire.
  if (devType_ == DIDEVTYPE_MOUSE && (cooperation_ & DISCL_EXCLUSIVE) && has_video())
    SDL_SetRelativeMouseMode(SDL_FALSE);
}

HRESULT DirectInputDevice7::acquire() {
  if (!format_) return DIERR_INVALIDPARAM;
  if (checkAcquired()) return DI_NOEFFECT;
  // A foreground device can be acquired only while its window is in front.
  if ((cooperation_ & DISCL_FOREGROUND) && foreground_window() != window_)
    return DIERR_OTHERAPPHASPRIO;
  // Exclusive access conflicts only with another exclusive object of the same instance that is
  // still acquired after its own foreground check.
  if (cooperation_ & DISCL_EXCLUSIVE)
    for (DirectInputDevice7* d : DeviceRegistry::devices())
      if (d != this && d->instance_ == instance_ && (d->cooperation_ & DISCL_EXCLUSIVE) &&
          d->checkAcquired())
        return DIERR_OTHERAPPHASPRIO;
  if (devType_ == DIDEVTYPE_JOYSTICK &&
      !SDL_JoystickGetAttached(static_cast<SDL_Joystick*>(joystick_)))
    return DIERR_UNPLUGGED;
  acquired_ = true;
  lost_ = false;
  // Acquiring starts from a clean state: no keys down, no buffered events, no overflow and no
  // accumulated mouse motion.
  std::memset(keys_, 0, sizeof keys_);
  buffer_.clear();
  overflow_ = false;
  mouse_ = {};
  if (devType_ == DIDEVTYPE_MOUSE && (cooperation_ & DISCL_EXCLUSIVE) && has_video())
    SDL_SetRelativeMouseMode(SDL_TRUE);
  return DI_OK;
}

HRESULT DirectInputDevice7::unacquire() {
  if (!acquired_) return DI_NOEFFECT;
  lose();
  // A release the program asked for is not reported later as lost input.
  lost_ = false;
  return DI_OK;
}

HRESULT DirectInputDevice7::poll() {
  if (!checkAcquired()) return notAcquired();
  if (devType_ != DIDEVTYPE_JOYSTICK) return DI_NOEFFECT;
  SDL_JoystickUpdate();
  if (!SDL_JoystickGetAttached(static_cast<SDL_Joystick*>(joystick_))) {
    lose();
    // An unplugged stick reports its loss here at once, so later calls get plain not acquired.
    lost_ = false;
    return DIERR_INPUTLOST;
  }
  readJoystick();
  return DI_OK;
}

void DirectInputDevice7::readJoystick() {
  auto* j = static_cast<SDL_Joystick*>(joystick_);
  // The state record's eight axis fields in order: x, y, z, rx, ry, rz, the two sliders.
  int32_t* fields = &joyState_.x;
  const int32_t axes = std::min(SDL_JoystickNumAxes(j), kJoystickAxes);
  for (int32_t i = 0; i < axes; ++i) {
    const int64_t v = static_cast<int64_t>(SDL_JoystickGetAxis(j, i)) + 32768;
    const int64_t span = static_cast<int64_t>(rangeMax_[i]) - rangeMin_[i];
    // Maps SDL's axis value from -32768..32767 onto the set range through v in 0..65535. With
    // range -1000..1000 a centred axis gives v 32768 and -1000 + 32768 * 2000 / 65535 = 0, and
    // full travel gives -1000 and 1000. The 64-bit product keeps wide ranges from overflowing.
    fields[i] = static_cast<int32_t>(rangeMin_[i] + v * span / 65535);
  }
  const int32_t hats = std::min(SDL_JoystickNumHats(j), 4);
  // At most four hats and 32 buttons fit the record; a pressed button reads 0x80.
  for (int32_t i = 0; i < hats; ++i) joyState_.pov[i] = pov_of(SDL_JoystickGetHat(j, i));
  const int32_t buttons = std::min(SDL_JoystickNumButtons(j), 32);
  for (int32_t i = 0; i < buttons; ++i)
    joyState_.buttons[i] = SDL_JoystickGetButton(j, i) ? 0x80 : 0;
}

HRESULT DirectInputDevice7::getDeviceState(uint32_t size, void* data) {
  if (!data || !format_ || size != format_->dataSize) return DIERR_INVALIDPARAM;
  if (!checkAcquired()) return notAcquired();
  switch (devType_) {
    case DIDEVTYPE_KEYBOARD: std::memcpy(data, keys_, sizeof keys_); break;
    case DIDEVTYPE_MOUSE:
      std::memcpy(data, &mouse_, sizeof mouse_);
      // Motion and wheel are deltas since the last read, zeroed after each copy, while buttons
      // keep their state.
      mouse_.x = mouse_.y = mouse_.z = 0;
      break;
    default: std::memcpy(data, &joyState_, sizeof joyState_); break;
  }
  return DI_OK;
}

HRESULT DirectInputDevice7::getDeviceData(uint32_t itemSize, DIDeviceObjectData* items,
                                          uint32_t* count, uint32_t flags) {
  if (itemSize != sizeof(DIDeviceObjectData) || !items || !count || flags != 0)
    return DIERR_INVALIDPARAM;
  if (bufferSize_ == 0) return DIERR_NOTBUFFERED;
  if (!checkAcquired()) return notAcquired();
  // Hands over the oldest events first, up to *count, and removes them; *count becomes the number
  // given, so a caller can drain the buffer over several reads.
  const uint32_t n = std::min<uint32_t>(*count, static_cast<uint32_t>(buffer_.size()));
  std::copy_n(buffer_.begin(), n, items);
  buffer_.erase(buffer_.begin(), buffer_.begin() + n);
  *count = n;
  const bool overflowed = overflow_;
  overflow_ = false;
  // An overflow is reported once, with the first read after it.
  return overflowed ? DI_BUFFEROVERFLOW : DI_OK;
}

void DirectInputDevice7::keyEvent(uint32_t code, bool down) {
  if (devType_ != DIDEVTYPE_KEYBOARD || !checkAcquired()) return;
  // Codes of 256 and above are still buffered but have no slot in the key array.
  if (code < 256) keys_[code] = down ? 0x80 : 0;
  if (bufferSize_ == 0) return;
  if (buffer_.size() >= bufferSize_) {
    overflow_ = true;  // the newest events are the ones dropped
    return;
  }
  buffer_.push_back({code, down ? 0x80u : 0u, time_get_time(), DeviceRegistry::nextSequence()});
}

void feed_system_input(const SDL_Event& e);  // below

HRESULT DirectInput7::create(void*, uint32_t version, const GUID& iid,
                             std::unique_ptr<DirectInput7>& out) {
  // Only the exact version is accepted; older and newer versions fail with different codes.
  if (version < DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
  if (version > DIRECTINPUT_VERSION) return DIERR_BETADIRECTINPUTVERSION;
  if (!(iid == IID_IDirectInput7A)) return DIERR_NOINTERFACE;
  // From now on the window's keyboard and mouse events reach the acquired devices.
  set_input_feed(feed_system_input);
  out.reset(new DirectInput7());
  return DI_OK;
}

bool input_nodes_may_hold_joystick(const char* classDirectory, int32_t wordBits) {
  DIR* dir = opendir(classDirectory);
  if (!dir) return false;
  bool found = false;
  while (!found) {
    const dirent* e = readdir(dir);
    if (!e) break;
    const std::string name = e->d_name;
    // A js node is enough on its own; event nodes are judged by their capability files, and the
    // scan stops at the first match. A directory that cannot be opened gives false.
    if (name.rfind("js", 0) == 0) {
      found = true;
    } else if (name.rfind("event", 0) == 0) {
      // What SDL's joystick drivers look for: absolute axes, or joystick and gamepad buttons.
      const std::string caps = std::string(classDirectory) + "/" + name + "/device/capabilities/";
      const std::string keys = first_line(caps + "key");
      found = any_bit_in(first_line(caps + "abs"), wordBits, 0, 0x40) ||
              any_bit_in(keys, wordBits, 0x120, 0x140) || any_bit_in(keys, wordBits, 0x2C0, 0x300);
    }
  }
  closedir(dir);
  return found;
}

DirectInput7::DirectInput7() = default;

bool DirectInput7::startJoysticks() {
  if (joysticks_) return true;
  // SDL's joystick start reads its whole table of controller mappings and looks through the
  // system's devices: a tenth of the runtime's own start. Where no input device could be a
  // joystick, nor a joystick of SDL's own is there (the tests attach virtual ones), there is
  // nothing for it to find.
  if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0 &&
      !input_nodes_may_hold_joystick("/sys/class/input", kernel_word_bits()))
    return false;
  // Once started, the subsystem stays started until this object is destroyed; a failed start is
  // tried again at the next call.
  joysticks_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
  // Sticks are read at each poll; their events would only pile up in the queue.
  if (joysticks_) SDL_JoystickEventState(SDL_IGNORE);
  return joysticks_;
}

DirectInput7::~DirectInput7() {
  if (joysticks_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

HRESULT DirectInput7::createDeviceEx(const GUID& instance, const GUID& iid,
                                     std::unique_ptr<DirectInputDevice7>& out) {
  if (!(iid == IID_IDirectInputDevice7A)) return DIERR_NOINTERFACE;
  if (instance == GUID_SysKeyboard) {
    out.reset(new DirectInputDevice7(DIDEVTYPE_KEYBOARD, instance));
    return DI_OK;
  }
  if (instance == GUID_SysMouse) {
    out.reset(new DirectInputDevice7(DIDEVTYPE_MOUSE, instance));
    return DI_OK;
  }
  // A joystick instance must name a stick attached now; keyboard and mouse objects need no SDL
  // subsystem.
  if (!startJoysticks() || joystick_index(instance) < 0) return DIERR_DEVICENOTREG;
  std::unique_ptr<DirectInputDevice7> d(new DirectInputDevice7(DIDEVTYPE_JOYSTICK, instance));
  if (!d->openJoystick()) return DIERR_DEVICENOTREG;
  out = std::move(d);
  return DI_OK;
}

HRESULT DirectInput7::enumDevices(uint32_t devType, DIEnumDevicesCallback callback, void* context,
                                  uint32_t flags) {
  if (!callback || flags > DIEDFL_ATTACHEDONLY) return DIERR_INVALIDPARAM;
  auto offer = [&](const GUID& g, const GUID& product, uint32_t type, const char* name) {
    // devType 0 offers every kind; otherwise the low byte of the type must match, so a joystick's
    // subtype and HID bits do not stop it matching.
    if (devType != 0 && (type & 0xFF) != devType) return true;
    DIDeviceInstance d{g, product, type, {}, {}};
    std::snprintf(d.instanceName, sizeof d.instanceName, "%s", name);
    std::snprintf(d.productName, sizeof d.productName, "%s", name);
    // DIENUM_STOP ends the enumeration, which still returns DI_OK.
    return callback(&d, context) != DIENUM_STOP;
  };
  if (!offer(GUID_SysMouse, GUID_SysMouse, DIDEVTYPE_MOUSE, "Mouse")) return DI_OK;
  if (!offer(GUID_SysKeyboard, GUID_SysKeyboard, DIDEVTYPE_KEYBOARD, "Keyboard")) return DI_OK;
  if ((devType != 0 && devType != DIDEVTYPE_JOYSTICK) || !startJoysticks()) return DI_OK;
  SDL_JoystickUpdate();
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    const uint32_t sub = SDL_JoystickGetDeviceType(i) == SDL_JOYSTICK_TYPE_GAMECONTROLLER
                             ? DIDEVTYPEJOYSTICK_GAMEPAD
                             : DIDEVTYPEJOYSTICK_TRADITIONAL;
    const SDL_JoystickGUID sg = SDL_JoystickGetDeviceGUID(i);
    GUID product;
    static_assert(sizeof product == sizeof sg.data);
    // The product GUID is SDL's 16-byte joystick GUID copied byte for byte, while the instance
    // GUID carries SDL's instance id.
    std::memcpy(&product, sg.data, sizeof product);
    const char* name = SDL_JoystickNameForIndex(i);
    if (!offer(joystick_guid(SDL_JoystickGetDeviceInstanceID(i)), product,
               DIDEVTYPE_JOYSTICK | (sub << 8) | kDevTypeHid, name ? name : "Joystick"))
      break;
  }
  return DI_OK;
}

void system_key_event(uint32_t code, bool down) { DeviceRegistry::keyEvent(code, down); }

void system_mouse_motion(int32_t dx, int32_t dy) {
  DeviceRegistry::eachAcquiredMouse([&](DIMouseState& m) {
    m.x += dx;
    m.y += dy;
  });
}

void system_mouse_wheel(int32_t delta) {
  DeviceRegistry::eachAcquiredMouse([&](DIMouseState& m) { m.z += delta; });
}

void system_mouse_button(int32_t index, bool down) {
  // Only left, right, middle and the first extra button have slots.
  if (index < 0 || index > 3) return;
  DeviceRegistry::eachAcquiredMouse([&](DIMouseState& m) { m.buttons[index] = down ? 0x80 : 0; });
}

void feed_system_input(const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      if (e.key.repeat) return;  // the device reports changes, not the typematic repeat
      const uint32_t sc = scan_code_of(e.key.keysym.scancode);
      // The low seven bits are kept and bit 0x100 becomes bit 0x80: 0x11C gives 0x9C. A result of
      // 0 is dropped.
      const uint32_t code = (sc & 0x7F) | ((sc & 0x100) ? 0x80 : 0);
      if (code != 0) system_key_event(code, e.type == SDL_KEYDOWN);
      return;
    }
    case SDL_MOUSEMOTION: system_mouse_motion(e.motion.xrel, e.motion.yrel); return;
    case SDL_MOUSEWHEEL: {
      // Each wheel step counts 120; a flipped wheel reverses the sign, so one step gives 120 or
      // -120.
      const int32_t delta = e.wheel.y * 120;
      system_mouse_wheel(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -delta : delta);
      return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      int32_t index;
      switch (e.button.button) {
        case SDL_BUTTON_LEFT: index = 0; break;
        case SDL_BUTTON_RIGHT: index = 1; break;
        case SDL_BUTTON_MIDDLE: index = 2; break;
        case SDL_BUTTON_X1: index = 3; break;
        default: return;
      }
      system_mouse_button(index, e.type == SDL_MOUSEBUTTONDOWN);
      return;
    }
    default: return;
  }
}

}  // namespace os
