// The input commands, called through the entries the module registers.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/modules.h"
#include "input/input_fixture.h"
#include "os/dinput/dinput.h"
#include "os/process/mmtimer.h"
#include "support/platform_probe.h"
#include "support/virtual_joystick.h"

namespace {

// Every name and address that input_link hands to record, in registration order; SetUp clears it
// before each link.
std::vector<std::pair<std::string, uint32_t>> registered;

void record(const char* name, uint32_t address) { registered.emplace_back(name, address); }

// Builds a key message's lParam: repeat count 1 in the low bits, the scan code from bit 16, bit 24
// for an extended key, and bits 30 and 31 for a release. Example: scan 0x48, extended, down gives
// 0x01480001.
int32_t key_lparam(uint32_t scan, bool extended, bool up = false) {
  return static_cast<int32_t>(1 | (scan << 16) | (extended ? 1u << 24 : 0) | (up ? 3u << 30 : 0));
}

class Commands : public InputFixture {
 protected:
  void SetUp() override {
    InputFixture::SetUp();
    registered.clear();
    // Each test links again, so command finds the addresses of this run's module.
    input_link(Registrar(record));
  }
  void TearDown() override {
    // The module goes before the runtime it was created on.
    input_destroy();
    InputFixture::TearDown();
  }
  void create() { ASSERT_TRUE(input_create()); }
  // A new platform runtime (an ended one stays ended) with the module created on it.
  void fresh() {
    // The module is destroyed before the runtime under it is torn down, and the new runtime must
    // exist before create.
    input_destroy();
    InputFixture::TearDown();
    InputFixture::SetUp();
    create();
  }

  // Looks the signature up among the recorded entries and casts its 32-bit address to the type the
  // caller names. That type must match the command: the tests call entries starting with % as
  // returning int32_t, those starting with # as returning float, and the rest as void.
  template <typename F>
  F* command(const std::string& signature) {
    for (const auto& [name, address] : registered)
      if (name == signature) return reinterpret_cast<F*>(static_cast<uintptr_t>(address));
    ADD_FAILURE() << "not registered: " << signature;
    return nullptr;
  }
  int32_t call(const std::string& signature) { return command<int32_t()>(signature)(); }
  int32_t call(const std::string& signature, int32_t a) {
    return command<int32_t(int32_t)>(signature)(a);
  }
  int32_t call(const std::string& signature, int32_t a, int32_t b) {
    return command<int32_t(int32_t, int32_t)>(signature)(a, b);
  }
  float fcall(const std::string& signature, int32_t port) {
    return command<float(int32_t)>(signature)(port);
  }
  void press(uint32_t scan, bool extended = false) {
    EXPECT_TRUE(os::post_message(p->window(), os::WM_KEYDOWN, 0, key_lparam(scan, extended)));
    EXPECT_TRUE(os::post_message(p->window(), os::WM_KEYUP, 0, key_lparam(scan, extended, true)));
  }
};

// Forty names but 38 addresses, because two pairs of names share one function each.
TEST_F(Commands, LinkRegistersTheFortySignaturesInOrder) {
  // clang-format off
  const std::vector<std::string> expected = {
      "%KeyDown%key", "%KeyHit%key", "%GetKey", "%WaitKey", "FlushKeys", "%MouseDown%button",
      "%MouseHit%button", "%GetMouse", "%WaitMouse", "%MouseWait", "%MouseX", "%MouseY", "%MouseZ",
      "%MouseXSpeed", "%MouseYSpeed", "%MouseZSpeed", "FlushMouse", "MoveMouse%x%y", "%JoyType%port=0",
      "%JoyDown%button%port=0", "%JoyHit%button%port=0", "%GetJoy%port=0", "%WaitJoy%port=0",
      "%JoyWait%port=0", "#JoyX%port=0", "#JoyY%port=0", "#JoyZ%port=0", "#JoyU%port=0", "#JoyV%port=0",
      "#JoyPitch%port=0", "#JoyYaw%port=0", "#JoyRoll%port=0", "%JoyXDir%port=0", "%JoyYDir%port=0",
      "%JoyZDir%port=0", "%JoyUDir%port=0", "%JoyVDir%port=0", "FlushJoy", "EnableDirectInput%enable",
      "%DirectInputEnabled"};
  // clang-format on
  std::vector<std::string> names;
  std::map<std::string, uint32_t> at;
  for (const auto& [name, address] : registered) {
    names.push_back(name);
    at[name] = address;
  }
  EXPECT_EQ(names, expected);
  EXPECT_EQ(at["%WaitMouse"], at["%MouseWait"]);
  EXPECT_EQ(at["%WaitJoy%port=0"], at["%JoyWait%port=0"]);
  std::set<uint32_t> distinct;
  for (const auto& [name, address] : at) distinct.insert(address);
  EXPECT_EQ(distinct.size(), 38u);
}

// With no window the keyboard and mouse cannot be set up, so create fails and leaves no input
// system behind.
TEST_F(Commands, CreateNeedsKeyboardAndMouse) {
  const os::HWND window = p->window();
  PlatformRuntimeProbe::window(p) = 0;
  EXPECT_FALSE(input_create());
  PlatformRuntimeProbe::window(p) = window;
  EXPECT_EQ(p->input(), nullptr) << "the input system was closed again";
  create();
  EXPECT_NE(p->input(), nullptr);
}

// Scan 42 is queued but gives no character, and GetKey still takes it off the queue. Because 42
// stays held, scan 30 then reads as an upper-case letter. Code 1000 is outside the record and
// reads 0.
TEST_F(Commands, GetKeyTranslatesAndConsumes) {
  create();
  EXPECT_EQ(call("%GetKey"), 0);
  p->input()->onKeyDown(42);  // Shift alone
  EXPECT_EQ(call("%GetKey"), 0);
  EXPECT_EQ(p->input()->keyboard()->get, 1) << "an untranslatable key is consumed";
  p->input()->onKeyDown(30);
  EXPECT_EQ(call("%GetKey"), 'A');
  EXPECT_EQ(call("%KeyDown%key", 42), 1);
  EXPECT_EQ(call("%KeyHit%key", 30), 1);
  EXPECT_EQ(call("%KeyHit%key", 30), 0);
  EXPECT_EQ(call("%KeyDown%key", 1000), 0);
  call("FlushKeys");
  EXPECT_EQ(call("%KeyHit%key", 42), 0);
  EXPECT_EQ(call("%KeyDown%key", 42), 1) << "a flush keeps the held key down";
}

// press posts a down and an up, so the modifiers in the third case are released again before 0x1E
// arrives, giving lower case. The extended 0x48 becomes code 0xC8, which translates to 28.
TEST_F(Commands, WaitKeyPumpsAndSkipsKeysWithoutACharacter) {
  create();
  const struct {
    std::vector<std::pair<uint32_t, bool>> keys;
    int32_t result;
  } cases[] = {
      {{{0x48, true}}, 28},
      {{{0x1C, false}}, 13},
      {{{0x2A, false}, {0x1D, false}, {0x3B, false}, {0x1E, false}}, 'a'},
  };
  for (const auto& c : cases) {
    for (auto [scan, extended] : c.keys) press(scan, extended);
    EXPECT_EQ(call("%WaitKey"), c.result);
  }
}

// A second thread asks the runtime to end while the command waits. The wait has to notice it while
// pumping and throw.
TEST_F(Commands, WaitEndsTheProgramWhenThePumpSaysSo) {
  for (const char* wait : {"%WaitKey", "%WaitMouse", "%MouseWait"}) {
    fresh();
    p->input()->onKeyDown(30);  // held before the wait and flushed: it does not end the wait
    p->input()->onMouseDown(1);
    call("FlushKeys");
    call("FlushMouse");
    // Read before the other thread starts, so the end request comes 60 ms after it at least.
    const uint32_t start = os::time_get_time();
    std::thread other([&] {
      os::sleep_ms(60);
      p->asyncEnd();
    });
    const char* message = "not thrown";
    try {
      call(wait);
    } catch (const kvEx& e) {
      message = e.message;
    }
    other.join();
    // The end request shows up as a kvEx with a null message; if nothing is thrown, message keeps
    // its placeholder and this check fails.
    EXPECT_EQ(message, nullptr) << wait;
    // The bound sits below the 60 ms sleep so that timer granularity cannot fail it.
    EXPECT_GE(os::time_get_time() - start, 50u) << wait;
  }
}

// MouseWait returns the queued button but leaves its hit count, so MouseHit still sees 1
// afterwards. GetMouse then finds the queue empty.
TEST_F(Commands, WaitMouseReturnsTheQueuedButton) {
  create();
  EXPECT_TRUE(os::post_message(p->window(), os::WM_RBUTTONDOWN, os::MK_RBUTTON, 0));
  EXPECT_EQ(call("%MouseWait"), 2);
  EXPECT_EQ(call("%MouseHit%button", 2), 1);
  EXPECT_EQ(call("%MouseDown%button", 2), 1);
  EXPECT_EQ(call("%GetMouse"), 0);
  call("FlushMouse");
  EXPECT_EQ(call("%MouseDown%button", 2), 1);
}

// Notches are wheel units divided by 120 and cut toward zero: 119 gives 0 and -361 gives -3.
// MouseZSpeed reports notches since its last call: 360 from 0 gives 3, then 0.
TEST_F(Commands, MouseZCountsNotches) {
  create();
  const struct {
    float units;
    int32_t notches;
  } cases[] = {{120, 1}, {119, 0}, {-120, -1}, {-60, 0}, {360, 3}, {-361, -3}};
  for (auto c : cases) {
    p->input()->mouse()->axes[2] = c.units;
    EXPECT_EQ(call("%MouseZ"), c.notches) << c.units;
  }
  p->input()->mouse()->axes[2] = 360;
  EXPECT_EQ(call("%MouseZSpeed"), 3);
  EXPECT_EQ(call("%MouseZSpeed"), 0);
}

// The display gives the mouse a 640 by 480 area to clamp to. MoveMouse makes (100, 50) the new
// base, so moving to (130, 20) reads as 30 and -30. The wheel still counts from 0, so 240 gives 2.
TEST_F(Commands, SpeedsMeasureFromTheLastLookOrFromMoveMouse) {
  create();
  display(kWindowed, 640, 480);
  p->input()->onMouseMove(40, 30);
  EXPECT_EQ(call("%MouseXSpeed"), 40);
  EXPECT_EQ(call("%MouseXSpeed"), 0);
  EXPECT_EQ(call("%MouseYSpeed"), 30);
  p->input()->mouse()->axes[2] = 240;
  command<void(int32_t, int32_t)>("MoveMouse%x%y")(100, 50);
  EXPECT_EQ(call("%MouseX"), 100);
  EXPECT_EQ(call("%MouseY"), 50);
  p->input()->onMouseMove(130, 20);
  EXPECT_EQ(call("%MouseXSpeed"), 30);
  EXPECT_EQ(call("%MouseYSpeed"), -30);
  EXPECT_EQ(call("%MouseZSpeed"), 2) << "MoveMouse leaves the wheel's tracker alone";
}

// With no stick, every port reads 0, including negative ports and ports past the count.
TEST_F(Commands, JoystickCommandsWithoutAJoystick) {
  create();
  ASSERT_EQ(p->input()->joystickCount(), 0);
  for (const char* s : {"%JoyType%port=0", "%GetJoy%port=0", "%WaitJoy%port=0", "%JoyWait%port=0",
                        "%JoyXDir%port=0", "%JoyVDir%port=0"})
    for (int32_t port : {0, -1, 3}) EXPECT_EQ(call(s, port), 0) << s << " " << port;
  EXPECT_EQ(call("%JoyDown%button%port=0", 1, 0), 0);
  EXPECT_EQ(call("%JoyHit%button%port=0", 1, 0), 0);
  for (const char* s : {"#JoyX%port=0", "#JoyPitch%port=0", "#JoyRoll%port=0"})
    EXPECT_EQ(fcall(s, 0), 0.0f) << s;
  call("FlushJoy");
}

// Axis values are read on a -1 to 1 scale, so a full positive rotation reads as 180 degrees.
// Buttons are numbered from 1: stick button 2 is button 3. JoyWait, like MouseWait, leaves the hit
// count in place.
TEST_F(Commands, JoystickAxesDirectionsAndAngles) {
  VirtualJoystick stick(false, 8, 8);
  ASSERT_TRUE(stick.attached());
  create();
  ASSERT_EQ(p->input()->joystickCount(), 1);
  EXPECT_EQ(call("%JoyType%port=0", 0), 2);
  EXPECT_EQ(fcall("#JoyX%port=0", 5), 0.0f) << "a port beyond the sticks";
  EXPECT_EQ(call("%JoyXDir%port=0", -1), 0);

  stick.setAxis(3, 32767);   // the first rotation: JoyPitch
  stick.setAxis(6, -32768);  // the first slider: JoyU
  stick.setButton(2, true);
  EXPECT_EQ(fcall("#JoyPitch%port=0", 0), 180.0f);
  EXPECT_EQ(fcall("#JoyU%port=0", 0), -1.0f);
  EXPECT_EQ(call("%JoyUDir%port=0", 0), -1);
  EXPECT_EQ(call("%JoyDown%button%port=0", 3, 0), 1);
  EXPECT_EQ(call("%JoyWait%port=0", 0), 3);
  EXPECT_EQ(call("%JoyHit%button%port=0", 3, 0), 1);

  // With the stick's polls failing, the record keeps what the test puts in it.
  os::set_foreground_window(os::desktop_window());
  JoystickDevice& j = *p->input()->joystick(0);
  // A direction stays 0 while the value is no further than t from zero and becomes ±1 just past
  // it. NaN reads as -1.
  const float t = 0.33333334f;
  const struct {
    float value;
    int32_t dir;
  } cases[] = {{t, 0},   {std::nextafter(t, 1.0f), 1},
               {-t, 0},  {std::nextafter(-t, -1.0f), -1},
               {0, 0},   {1, 1},
               {-1, -1}, {NAN, -1}};
  for (auto c : cases) {
    for (int a = 0; a < 5; ++a) j.axes[a] = c.value;
    for (const char* s : {"%JoyXDir%port=0", "%JoyYDir%port=0", "%JoyZDir%port=0",
                          "%JoyUDir%port=0", "%JoyVDir%port=0"})
      EXPECT_EQ(call(s, 0), c.dir) << s << " " << c.value;
  }
  // Yaw and roll are the value times 180: 0.5 gives 90 and -0.25 gives -45.
  j.axes[6] = 0.5f;
  j.axes[7] = -0.25f;
  j.axes[2] = 0.75f;
  j.axes[4] = -0.5f;
  EXPECT_EQ(fcall("#JoyYaw%port=0", 0), 90.0f);
  EXPECT_EQ(fcall("#JoyRoll%port=0", 0), -45.0f);
  EXPECT_EQ(fcall("#JoyZ%port=0", 0), 0.75f);
  EXPECT_EQ(fcall("#JoyV%port=0", 0), -0.5f);
  j.downEvent(4);
  // The flush empties the queue, so the down event queued just before is gone.
  call("FlushJoy");
  EXPECT_EQ(call("%GetJoy%port=0", 0), 0);
}

// In a window, enabling gives 1 until full screen. In full screen any nonzero argument, here -7,
// gives 2 and acquires the keyboard.
TEST_F(Commands, DirectInputSwitch) {
  create();
  display(kWindowed, 640, 480);
  EXPECT_EQ(call("%DirectInputEnabled"), 0);
  command<void(int32_t)>("EnableDirectInput%enable")(1);
  EXPECT_EQ(call("%DirectInputEnabled"), 1);
  command<void(int32_t)>("EnableDirectInput%enable")(0);
  EXPECT_EQ(call("%DirectInputEnabled"), 0);
  display(kFullScreen, 640, 480);
  command<void(int32_t)>("EnableDirectInput%enable")(-7);
  EXPECT_EQ(call("%DirectInputEnabled"), 2);
  EXPECT_EQ(p->input()->keyboard()->acquired, 1);
}

}  // namespace
