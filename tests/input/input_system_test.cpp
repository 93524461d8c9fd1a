// The input system over the DirectInput layer: opening, acquisition, the keyboard's buffered
// events, the mouse's relative motion, the window path, the pointer and key translation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/input_fixture.h"
#include "os/dinput/dinput.h"
#include "support/platform_probe.h"

namespace {

using os::system_key_event;

// Only key-down lParams are needed here: repeat count 1, the scan code from bit 16, and bit 24 for
// an extended key.
int32_t key_lparam(uint32_t scan, bool extended) {
  return static_cast<int32_t>(1 | (scan << 16) | (extended ? 1u << 24 : 0));
}

// While one input system is open, a second open returns null. Joystick indices outside 0 to
// count-1 give null and type 0.
TEST_F(InputFixture, OpenGivesKeyboardMouseAndNoJoysticksHere) {
  InputSystem& in = open();
  EXPECT_NE(in.keyboard(), nullptr);
  EXPECT_NE(in.mouse(), nullptr);
  EXPECT_EQ(p->openInput(), nullptr) << "one input system at a time";
  const int32_t n = in.joystickCount();
  EXPECT_EQ(in.joystick(-1), nullptr);
  EXPECT_EQ(in.joystick(n), nullptr);
  EXPECT_EQ(in.joystickType(n), 0);
  EXPECT_EQ(in.joystickType(-1), 0);

  // closeInput ignores a pointer that is not the open system and reports nothing to the debugger.
  p->closeInput(reinterpret_cast<InputSystem*>(&dbg));  // anything else: nothing
  EXPECT_EQ(p->input(), &in);
  p->closeInput(&in);
  EXPECT_EQ(p->input(), nullptr);
  EXPECT_TRUE(dbg.calls.empty());
}

// Without a window, setting the cooperation level fails for both devices, which are then left
// null. Each failure is reported once as an info line.
TEST_F(InputFixture, SetUpFailuresNameTheDeviceAndStep) {
  const os::HWND window = p->window();
  PlatformRuntimeProbe::window(p) = 0;  // no window to cooperate with
  InputSystem& in = open();
  PlatformRuntimeProbe::window(p) = window;
  EXPECT_EQ(in.keyboard(), nullptr);
  EXPECT_EQ(in.mouse(), nullptr);
  const std::vector<std::string> reports(dbg.calls.begin(), dbg.calls.end());
  EXPECT_EQ(
      std::count(reports.begin(), reports.end(), "info: keyboard: SetCooperativeLevel failed"), 1);
  EXPECT_EQ(std::count(reports.begin(), reports.end(), "info: mouse: SetCooperativeLevel failed"),
            1);
  // Nothing to translate with and nothing to acquire; neither crashes.
  EXPECT_EQ(in.toAscii(30), 97);
  EXPECT_TRUE(in.acquire());
  in.unacquire();
}

// In full screen with DirectInput on, the keyboard is acquired and reads buffered events. Codes
// 300 and 256 are out of range and offset 0 is skipped. The second press of 30 counts and queues
// again, giving two hits.
TEST_F(InputFixture, KeyboardBufferItems) {
  InputSystem& in = open();
  directInputFullScreen();
  ASSERT_EQ(p->directInput(), 2);
  KeyboardDevice& k = *in.keyboard();
  ASSERT_EQ(k.acquired, 1);
  const struct {
    uint32_t code;
    bool down;
  } items[] = {{30, true}, {0, true},   {300, true}, {256, false},
               {30, true}, {30, false}, {0x9D, true}};
  for (auto i : items) system_key_event(i.code, i.down);
  EXPECT_EQ(k.keyHit(30), 2) << "a second press of a key already down counts";
  EXPECT_FALSE(k.keyDown(30));
  EXPECT_TRUE(k.keyDown(0x9D));
  EXPECT_EQ(k.hits[0], 0) << "offset 0 is skipped";
  std::vector<int32_t> queued;
  while (const int32_t c = k.getKey()) queued.push_back(c);
  EXPECT_EQ(queued, (std::vector<int32_t>{30, 30, 0x9D}));
}

// Forty events arrive before a read, but the device buffer keeps only 32. Once update has read
// them, the up event for 16 fits again.
TEST_F(InputFixture, KeyboardTakesThirtyTwoBufferedEventsBetweenUpdates) {
  InputSystem& in = open();
  directInputFullScreen();
  for (int i = 0; i < 40; ++i) system_key_event(16 + i % 4, true);
  KeyboardDevice& k = *in.keyboard();
  k.update();
  int32_t hits = 0;
  for (int32_t c = 16; c < 20; ++c) hits += k.hits[c];
  EXPECT_EQ(hits, 32) << "the buffer dropped the excess";
  system_key_event(16, false);
  EXPECT_FALSE(k.keyDown(16)) << "the buffer takes events again after a read";
}

// When the devices are not acquired, keys and buttons come from window messages. The extended flag
// adds 0x80 to the scan code, so 0x48 arrives as 0xC8, and the left button is code 1.
TEST_F(InputFixture, WindowPathWhileNotAcquired) {
  InputSystem& in = open();
  display(kWindowed, 640, 480);
  // A query services the window first, so a pending message is seen.
  EXPECT_TRUE(os::post_message(p->window(), os::WM_KEYDOWN, 0, key_lparam(0x48, true)));
  EXPECT_TRUE(in.keyboard()->keyDown(0xC8));
  EXPECT_TRUE(os::post_message(p->window(), os::WM_LBUTTONDOWN, os::MK_LBUTTON, 0));
  EXPECT_EQ(in.mouse()->keyHit(1), 1);
  system_key_event(30, true);
  EXPECT_EQ(in.keyboard()->keyHit(30), 0)
      << "DirectInput does not feed a keyboard it does not hold";
}

// While the keyboard is acquired, window key messages are ignored.
TEST_F(InputFixture, FullScreenDirectInputTakesKeysFromTheDeviceNotTheWindow) {
  InputSystem& in = open();
  directInputFullScreen();
  ASSERT_EQ(p->directInput(), 2);
  EXPECT_TRUE(os::post_message(p->window(), os::WM_KEYDOWN, 0, key_lparam(0x1E, false)));
  EXPECT_EQ(in.keyboard()->keyHit(30), 0);
  EXPECT_EQ(p->directInput(), 2) << "the keyboard's update does not pump while acquired";
  p->idle();
  EXPECT_EQ(p->directInput(), 3) << "every window message acquires again";
  EXPECT_EQ(in.keyboard()->keyHit(30), 0);
}

// Disabling always gives 0 and releases both devices. After all cases the pointer counter is back
// at 0.
TEST_F(InputFixture, DirectInputSwitch) {
  const struct {
    const char* name;
    int32_t mode;
    bool foreground;
    int32_t value;
    bool acquired;
  } cases[] = {
      {"window: waits for full screen", kWindowed, true, 1, false},
      {"full screen: acquired", kFullScreen, true, 2, true},
      {"full screen without the foreground: off", kFullScreen, false, 0, false},
  };
  for (const auto& c : cases) {
    InputSystem& in = open();
    display(c.mode, 640, 480);
    os::set_foreground_window(c.foreground ? p->window() : os::desktop_window());
    p->enableDirectInput(true);
    EXPECT_EQ(p->directInput(), c.value) << c.name;
    EXPECT_EQ(in.keyboard()->acquired, c.acquired) << c.name;
    EXPECT_EQ(in.mouse()->acquired, c.acquired) << c.name;
    p->enableDirectInput(false);
    EXPECT_EQ(p->directInput(), 0) << c.name;
    EXPECT_EQ(in.keyboard()->acquired, 0) << c.name;
    EXPECT_EQ(in.mouse()->acquired, 0) << c.name;
    p->closeInput(&in);
  }
  EXPECT_EQ(cursor_count(), 0);
}

// Acquiring sets the pointer counter to -1, whatever it was. Unacquiring sets it back to 0, again
// whatever it was, including below 0.
TEST_F(InputFixture, AcquisitionIsBothOrNeitherAndSetsThePointerCounter) {
  InputSystem& in = open();
  os::show_cursor(true);
  os::show_cursor(true);
  EXPECT_TRUE(in.acquire());
  EXPECT_EQ(cursor_count(), -1);
  in.unacquire();
  EXPECT_EQ(cursor_count(), 0);

  // Another holder of the keyboard: the mouse, taken first, is given back.
  std::unique_ptr<os::DirectInput7> di;
  ASSERT_EQ(os::DirectInput7::create(nullptr, 0x0700, os::IID_IDirectInput7A, di), os::DI_OK);
  std::unique_ptr<os::DirectInputDevice7> other;
  ASSERT_EQ(di->createDeviceEx(os::GUID_SysKeyboard, os::IID_IDirectInputDevice7A, other),
            os::DI_OK);
  EXPECT_EQ(other->setCooperativeLevel(p->window(), os::DISCL_EXCLUSIVE | os::DISCL_FOREGROUND),
            os::DI_OK);
  EXPECT_EQ(other->setDataFormat(&os::c_dfDIKeyboard), os::DI_OK);
  ASSERT_EQ(other->acquire(), os::DI_OK);
  // The keyboard cannot be acquired while another exclusive holder has it. The test acquires the
  // mouse device directly to show it was given back.
  EXPECT_FALSE(in.acquire());
  EXPECT_EQ(in.keyboard()->acquired, 0);
  EXPECT_EQ(in.mouse()->acquired, 0);
  EXPECT_TRUE(os::di_succeeded(in.mouse()->device->acquire())) << "the mouse was released";
  EXPECT_EQ(cursor_count(), -1) << "the pointer stays hidden";
  other.reset();
  in.unacquire();
  for (int i = 0; i < 3; ++i) os::show_cursor(false);
  // Three hides leave the counter below 0; this unacquire, with nothing acquired, still brings it
  // back to 0.
  in.unacquire();
  EXPECT_EQ(cursor_count(), 0);
}

// After the foreground is lost, the device read fails. Even the event buffered before the loss,
// scan 30, never reaches the record.
TEST_F(InputFixture, LosingTheForegroundLosesTheDevices) {
  InputSystem& in = open();
  directInputFullScreen();
  system_key_event(30, true);
  os::set_foreground_window(os::desktop_window());
  system_key_event(31, true);
  KeyboardDevice& k = *in.keyboard();
  k.update();
  EXPECT_EQ(k.hits[30], 0) << "a lost device's read fails and changes nothing";
  EXPECT_EQ(k.hits[31], 0);
  os::set_foreground_window(p->window());
  EXPECT_TRUE(k.acquire());
  system_key_event(31, true);
  EXPECT_EQ(k.keyHit(31), 1);
}

// Motion is relative and clamped to 0 through width-1 and height-1. Example: 10 + 700 = 710 clamps
// to 639. The wheel adds without limit: -240 + 100000 = 99760. Device button 0 is code 1, button 2
// is code 3, and button 3 is not read.
TEST_F(InputFixture, DirectInputMouseClampsToTheDisplay) {
  InputSystem& in = open();
  directInputFullScreen();
  MouseDevice& m = *in.mouse();
  ASSERT_EQ(m.acquired, 1);
  const struct {
    int32_t dx, dy, wheel;
    float x, y, z;
  } steps[] = {
      {10, 20, 0, 10, 20, 0},           {700, 0, 120, 639, 20, 120}, {5, 0, 0, 639, 20, 120},
      {-1000, -1000, -360, 0, 0, -240}, {0, 479, 0, 0, 479, -240},   {0, 1, 100000, 0, 479, 99760},
  };
  for (const auto& s : steps) {
    os::system_mouse_motion(s.dx, s.dy);
    os::system_mouse_wheel(s.wheel);
    EXPECT_EQ(m.getAxis(0), s.x) << s.dx;
    EXPECT_EQ(m.getAxis(1), s.y) << s.dy;
    EXPECT_EQ(m.getAxis(2), s.z) << "the wheel is never clamped";
  }
  os::system_mouse_button(0, true);
  os::system_mouse_button(2, true);
  os::system_mouse_button(3, true);  // the fourth button is not read
  EXPECT_TRUE(m.keyDown(1));
  EXPECT_TRUE(m.keyDown(3));
  EXPECT_EQ(m.hits[4], 0);
  os::system_mouse_button(0, false);
  EXPECT_FALSE(m.keyDown(1));
  EXPECT_EQ(m.keyHit(1), 1);
}

// With no display device, motion and the wheel are ignored but buttons are read: device button 1
// is code 2.
TEST_F(InputFixture, DirectInputMouseWithoutADisplayChangesOnlyButtons) {
  InputSystem& in = open();
  platformState.displayMode = kFullScreen;
  p->enableDirectInput(true);
  MouseDevice& m = *in.mouse();
  ASSERT_EQ(m.acquired, 1);
  os::system_mouse_motion(30, 40);
  os::system_mouse_wheel(120);
  os::system_mouse_button(1, true);
  EXPECT_TRUE(m.keyDown(2));
  EXPECT_EQ(m.axes[0], 0.0f);
  EXPECT_EQ(m.axes[1], 0.0f);
  EXPECT_EQ(m.axes[2], 0.0f);
}

// moveMouse sets the axes unclamped in every mode. The pointer maps one to one in a window and is
// doubled in a scaled window with a 1280 by 960 client. The cases run in order, so the last case's
// pointer is where the previous full-screen case put it.
TEST_F(InputFixture, MoveMouseSetsTheAxesAndThePointer) {
  const struct {
    int32_t mode;
    bool directInput;
    int32_t x, y;
    os::Point pointer;
  } cases[] = {
      {kWindowed, false, 100, 50, {100, 50}},
      {kWindowed, false, -5, 9999, {-5, 9999}},  // unclamped
      {kScaledWindow, false, 100, 50, {200, 100}},
      {kFullScreen, false, 30, 40, {30, 40}},
      {kFullScreen, true, 70, 80, {30, 40}},  // DirectInput holds the pointer: it stays
  };
  InputSystem& in = open();
  for (const auto& c : cases) {
    display(c.mode, 640, 480);
    os::set_client_size(p->window(), c.mode == kScaledWindow ? 1280 : 640,
                        c.mode == kScaledWindow ? 960 : 480);
    p->enableDirectInput(c.directInput);
    in.moveMouse(c.x, c.y);
    EXPECT_EQ(in.mouse()->axes[0], c.x);
    EXPECT_EQ(in.mouse()->axes[1], c.y);
    const os::Point at = os::cursor_pos();
    EXPECT_EQ(at.x, c.pointer.x) << c.mode << " " << c.x;
    EXPECT_EQ(at.y, c.pointer.y) << c.mode << " " << c.y;
  }
}

// Either shift gives upper case and symbols, while Caps Lock and Alt change nothing. Control maps
// letters to 1 through 26, and one further held key (184) makes the result 0. Navigation keys map
// to 1 through 6 and the arrows to 28 through 31. Modifiers, function keys and unmapped codes give
// 0.
TEST_F(InputFixture, ToAscii) {
  // clang-format off
  const struct {
    int32_t code;
    std::vector<int32_t> held;
    int32_t result;
  } cases[] = {
      {30, {}, 'a'},        {30, {42}, 'A'},       {30, {54}, 'A'},      {30, {58}, 'a'},  // Caps Lock: no effect
      {30, {29}, 1},        {44, {157}, 26},       {30, {56}, 'a'},      {30, {29, 184}, 0},
      {2, {}, '1'},         {2, {42}, '!'},        {12, {54}, '_'},      {0x28, {42}, '"'},
      {57, {}, ' '},        {28, {}, 13},          {0x9C, {}, 13},       {0xB5, {}, '/'},
      {14, {}, 8},          {1, {}, 27},           {15, {}, 9},          {0x37, {}, '*'},
      {199, {}, 1},         {207, {}, 2},          {210, {}, 3},         {211, {}, 4},
      {201, {}, 5},         {209, {}, 6},          {200, {42}, 28},      {208, {}, 29},
      {205, {}, 30},        {203, {}, 31},         {0, {}, 0},           {42, {}, 0},
      {54, {}, 0},          {29, {}, 0},           {157, {}, 0},         {56, {}, 0},
      {58, {}, 0},          {59, {}, 0},           {0x58, {}, 0},        {0x48, {}, 0},
      {0x7F, {}, 0},
  };
  // clang-format on
  InputSystem& in = open();
  for (const auto& c : cases) {
    // Clears the held keys of the previous case.
    in.resetAll();
    for (int32_t h : c.held) in.onKeyDown(h);
    EXPECT_EQ(in.toAscii(c.code), c.result) << c.code << " with " << c.held.size() << " held";
  }
  // Only modifier entries are written, and no toggle state ever.
  in.resetAll();
  in.onKeyDown(54);
  in.onKeyDown(58);
  in.toAscii(30);
  for (int i = 0; i < 256; ++i) {
    // 16 and 161 are the Windows virtual-key codes for Shift and right Shift. The held Caps Lock
    // leaves no entry.
    const bool shiftEntry = i == 16 || i == 161;
    EXPECT_EQ(in.keyState[i], shiftEntry ? 0x80 : 0) << i;
  }
}

}  // namespace
