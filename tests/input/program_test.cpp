// Input commands called from compiled programs through the test host: pumping inside queries
// and waits, the end of the program inside a wait, float results on the x87 stack.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "os/dinput/dinput.h"
#include "os/window/window.h"
#include "platform/platform_runtime.h"
#include "support/test_host.h"
#include "support/virtual_joystick.h"

namespace {

// Directory of the compiled test programs, from the INPUT_PROGRAM_DIR macro.
const std::filesystem::path kPrograms = INPUT_PROGRAM_DIR;

// The helpers post to the window of the current runtime, so they are only called from programs
// running inside host.execute.
os::HWND runtime_window() { return PlatformRuntime::current->window(); }

void test_press(int32_t scan, int32_t extended) {
  // Keyboard lParam: repeat count 1 in the low word, scan code in bits 16 to 23, and the extended
  // flag in bit 24.
  const uint32_t l = 1 | (static_cast<uint32_t>(scan) << 16) | (extended ? 1u << 24 : 0);
  EXPECT_TRUE(os::post_message(runtime_window(), os::WM_KEYDOWN, 0, static_cast<int32_t>(l)));
  // The key-up adds bits 30 and 31, the previous-state and transition flags Windows sets for a
  // release.
  EXPECT_TRUE(
      os::post_message(runtime_window(), os::WM_KEYUP, 0, static_cast<int32_t>(l | 3u << 30)));
}

void test_wheel(int32_t delta) {
  // The delta goes in the high word of wParam; one notch is 120, so pump.c's 120 and 240 add up to
  // the 3 notches checked below.
  EXPECT_TRUE(
      os::post_message(runtime_window(), os::WM_MOUSEWHEEL, static_cast<uint32_t>(delta) << 16, 0));
}

void test_button(int32_t button) {
  // 1 is left, 2 right and any other value middle; pump.c presses 3 and expects MouseWait to
  // report 3.
  const uint32_t message = button == 1   ? os::WM_LBUTTONDOWN
                           : button == 2 ? os::WM_RBUTTONDOWN
                                         : os::WM_MBUTTONDOWN;
  EXPECT_TRUE(os::post_message(runtime_window(), message, 0, 0));
}

// Requests the end of the program from outside; pump.c calls it right before a WaitKey.
void test_end() { PlatformRuntime::current->asyncEnd(); }
void test_foreground() { os::set_foreground_window(runtime_window()); }

TEST(InputPrograms, QueriesAndWaitsPumpAndAWaitEndsTheProgram) {
  TestHost host;
  // Each routine is registered under the symbol the programs declare extern, so link resolves
  // their calls to these functions.
  host.add_routine<test_press>("_ftestpress");
  host.add_routine<test_wheel>("_ftestwheel");
  host.add_routine<test_button>("_ftestbutton");
  host.add_routine<test_end>("_ftestend");
  const LinkedProgram program = host.link(read_file(kPrograms / "input_pump.kvm"));
  host.execute(program);
  EXPECT_EQ(program.value_of<int32_t>("_vup"), 28);
  EXPECT_EQ(program.value_of<int32_t>("_vletter"), 'a') << "Shift alone was dropped";
  EXPECT_EQ(program.value_of<int32_t>("_vhits"), 1);
  EXPECT_EQ(program.value_of<int32_t>("_vheld"), 0);
  EXPECT_EQ(program.value_of<int32_t>("_vnotches"), 3);
  EXPECT_EQ(program.value_of<int32_t>("_vbutton"), 3);
  EXPECT_EQ(program.value_of<int32_t>("_vdirect"), 1)
      << "in a window the switch waits for full screen";
  EXPECT_EQ(program.value_of<int32_t>("_vafter"), 1) << "the wait ended the program";
}

TEST(InputPrograms, JoystickFloatsAndWaits) {
  VirtualJoystick pad(true, 4, 4);
  ASSERT_TRUE(pad.attached());
  pad.setAxis(0, 32767);
  pad.setAxis(3, -32768);
  pad.setButton(1, true);
  TestHost host;
  host.add_routine<test_foreground>("_ftestforeground");
  const LinkedProgram program = host.link(read_file(kPrograms / "input_sticks.kvm"));
  host.execute(program);
  EXPECT_EQ(program.value_of<int32_t>("_vtype"), 1);
  // Axis 0 at 32767 makes each of the twelve JoyX calls give 1, so the sum of 12 shows no call
  // left a value behind on the x87 stack.
  EXPECT_EQ(program.value_of<float>("_vsum"), 12.0f);
  EXPECT_EQ(program.value_of<float>("_vpitch"), -180.0f);
  EXPECT_EQ(program.value_of<int32_t>("_vdir"), 1);
  // Port 1 has no stick, so JoyX there gives 0.
  EXPECT_EQ(program.value_of<float>("_vbeyond"), 0.0f);
  EXPECT_EQ(program.value_of<int32_t>("_vdown"), 1);
  EXPECT_EQ(program.value_of<int32_t>("_vwaited"), 2);
  EXPECT_EQ(program.value_of<int32_t>("_vnone"), 100) << "a wait on a missing port returns at once";
  EXPECT_THAT(host.debugger.calls, ::testing::Contains("info: Program has ended"));
}

}  // namespace
