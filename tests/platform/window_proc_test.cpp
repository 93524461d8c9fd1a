/*
 * Feeds window messages straight into windowProc and checks what reaches the input devices, the
 * mouse capture, the close prompt and the run, stop and end states. Each test gets a fresh runtime
 * with input opened and a RecordingDebugger. Message boxes are answered by hooks that TearDown
 * clears, and tests needing other settings re-create the runtime themselves.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "graphics/graphics_device.h"
#include "base/kv_ex.h"
#include "host/debugger.h"
#include "input/input_system.h"
#include "os/window/message_box.h"
#include "os/process/mmtimer.h"
#include "platform/platform_runtime.h"
#include "support/display_device.h"
#include "support/platform_probe.h"
#include "support/test_host.h"

namespace {

using namespace os;

// Packs a key message's lParam: repeat count 1 in the low word, scan code from bit 16, extended
// flag at bit 24 and previous-state flag at bit 30. For example, key_lparam(0x1D, true) is
// 0x011D0001.
int32_t key_lparam(uint32_t scan, bool extended, bool repeat = false) {
  return static_cast<int32_t>(1 | (scan << 16) | (extended ? 1u << 24 : 0) |
                              (repeat ? 1u << 30 : 0));
}

class Platform : public ::testing::Test {
 protected:
  void SetUp() override {
    p = PlatformRuntime::create(nullptr, "", &dbg);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->openInput(), nullptr);
  }
  void TearDown() override {
    set_message_box_answer(nullptr);
    PlatformRuntime::destroy(p);
  }
  int32_t send(uint32_t m, uint32_t w, int32_t l) { return p->windowProc(p->window(), m, w, l); }
  InputDevice& keys() { return *p->input()->keyboard(); }
  InputDevice& mouse() { return *p->input()->mouse(); }

  RecordingDebugger dbg;
  PlatformRuntime* p = nullptr;
};

TEST_F(Platform, KeyCodesFromScanCodes) {
  struct {
    uint32_t scan;
    bool extended;
    int32_t code;
  } cases[] = {{0x1D, false, 0x1D},
               {0x1D, true, 0x9D},
               {0x48, true, 0xC8},
               {0x01, false, 0x01},
               {0xFF, false, 0x7F}};
  // The table expects the low seven bits of the scan code, plus 0x80 when extended: 0x48 extended
  // gives 0xC8, and 0xFF plain gives 0x7F.
  for (auto c : cases) {
    EXPECT_EQ(send(WM_KEYDOWN, 0, key_lparam(c.scan, c.extended)), 0);
    EXPECT_EQ(keys().down[c.code], 1) << c.code;
    EXPECT_EQ(send(WM_KEYUP, 0, key_lparam(c.scan, c.extended)), 0);
    EXPECT_EQ(keys().down[c.code], 0) << c.code;
    EXPECT_EQ(keys().hits[c.code], 1) << c.code;
  }
}

TEST_F(Platform, AutoRepeatAndCodeZeroAreIgnored) {
  send(WM_KEYDOWN, 0, key_lparam(0x1E, false));
  // With the previous-state bit set, a message is a repeat and adds no hit, as either WM_KEYDOWN
  // or WM_SYSKEYDOWN, so put stays 1. Scan code 0 is dropped too.
  send(WM_KEYDOWN, 0, key_lparam(0x1E, false, true));
  send(WM_SYSKEYDOWN, 0, key_lparam(0x1E, false, true));
  EXPECT_EQ(keys().hits[0x1E], 1);
  EXPECT_EQ(keys().put, 1);
  send(WM_KEYDOWN, 0, key_lparam(0, false));
  EXPECT_EQ(keys().hits[0], 0);
  EXPECT_EQ(keys().put, 1);
}

TEST_F(Platform, ReleaseOfTabOrEscapeWithAltReachesTheInputSystem) {
  for (uint32_t vk : {VK_TAB, VK_ESCAPE}) {
    const uint32_t scan = vk == VK_TAB ? 0x0F : 0x01;
    send(WM_SYSKEYDOWN, vk, key_lparam(scan, false));
    ASSERT_EQ(keys().down[scan], 1);
    EXPECT_EQ(send(WM_SYSKEYUP, vk, key_lparam(scan, false)), 0);
    EXPECT_EQ(keys().down[scan], 0) << "no key stays down";
  }
  EXPECT_TRUE(dbg.calls.empty()) << "nothing suspends in a window";
}

TEST_F(Platform, ScaledWindowPointerMapping) {
  platformState.displayMode = kScaledWindow;
  PlatformRuntimeProbe::graphics(p) = make_window_device(p, 640, 480);
  set_client_size(p->window(), 1280, 960);
  struct {
    int32_t x, y, ex, ey;
  } cases[] = {{1279, 959, 639, 479}, {-5, 10, 0, 5}, {0, 0, 0, 0}, {2000, -1, 639, 0}};
  // The 1280 by 960 client area shows the 640 by 480 device, so positions are halved and clamped:
  // 1279, 959 gives 639, 479, and 2000, -1 gives 639, 0.
  for (auto c : cases) {
    // -5 travels as 0xFFFB in the low word, so the expected 0 holds only if the runtime reads it
    // as signed.
    const int32_t l = static_cast<int32_t>((static_cast<uint32_t>(c.y) << 16) |
                                           (static_cast<uint32_t>(c.x) & 0xFFFF));
    EXPECT_EQ(send(WM_MOUSEMOVE, 0, l), 0);
    EXPECT_EQ(mouse().axes[0], c.ex) << c.x;
    EXPECT_EQ(mouse().axes[1], c.ey) << c.y;
  }
  // A minimised window has no client area: positions are only clamped.
  set_client_size(p->window(), 0, 0);
  send(WM_MOUSEMOVE, 0, (20 << 16) | 30);
  EXPECT_EQ(mouse().axes[0], 30);
  EXPECT_EQ(mouse().axes[1], 20);
}

// Capture is expected while any button is held and released with the last one.
TEST_F(Platform, MouseButtonsCaptureAndWheel) {
  send(WM_LBUTTONDOWN, MK_LBUTTON, 0);
  send(WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, 0);
  EXPECT_EQ(capture_window(), p->window());
  send(WM_LBUTTONUP, MK_RBUTTON, 0);
  EXPECT_EQ(capture_window(), p->window()) << "the right button is still held";
  send(WM_RBUTTONUP, 0, 0);
  EXPECT_EQ(capture_window(), 0u);
  EXPECT_EQ(mouse().hits[1], 1);
  EXPECT_EQ(mouse().hits[2], 1);
  // The wheel delta rides in the high word of wParam and is expected unchanged on the third axis.
  send(WM_MOUSEWHEEL, static_cast<uint32_t>(-240) << 16, 0);
  EXPECT_EQ(mouse().axes[2], -240);
}

struct PromptCase {
  const char* prompt;
  int32_t answer;
  bool ends;
};

// The hooks below capture nothing, so they take the answer from, and record boxes into, these
// variables.
int32_t promptAnswer;
std::vector<std::string> boxes;

TEST_F(Platform, ClosePrompt) {
  // An empty prompt ends with no box. Otherwise IDOK ends and IDCANCEL goes on, which idle then
  // reports.
  const PromptCase cases[] = {
      {"", IDCANCEL, true}, {"Quit?", IDOK, true}, {"Quit?", IDCANCEL, false}};
  for (const PromptCase& c : cases) {
    PlatformRuntime::destroy(p);
    p = PlatformRuntime::create(nullptr, "", &dbg);
    PlatformRuntimeProbe::title(p) = "Gorm";
    PlatformRuntimeProbe::closePrompt(p) = c.prompt;
    boxes.clear();
    promptAnswer = c.answer;
    set_message_box_answer([](const char* text, const char* caption, uint32_t style) {
      boxes.push_back(std::string(caption) + "|" + text + "|" + std::to_string(style));
      return promptAnswer;
    });
    EXPECT_EQ(send(WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(is_window(p->window())) << "closing never destroys the window";
    EXPECT_EQ(p->idle(), !c.ends) << c.prompt << " " << c.answer;
    if (*c.prompt)
      EXPECT_EQ(boxes, std::vector<std::string>{"Gorm|Quit?|327729"});
    else
      EXPECT_TRUE(boxes.empty());
  }
}

TEST_F(Platform, IdleAndRequests) {
  EXPECT_TRUE(p->idle());
  EXPECT_TRUE(post_message(p->window(), kRunRequest, 0, 0));  // run while running: ignored
  EXPECT_TRUE(p->idle());
  EXPECT_TRUE(dbg.calls.empty());
  // A stop request suspends inside the pump, which then waits until another thread's run
  // request comes in; a second stop while suspended is ignored.
  p->asyncStop();
  std::thread other([&] {
    os::sleep_ms(30);
    p->asyncStop();
    p->asyncRun();
  });
  // idle returns only after the other thread's run request, and true since nothing ended the
  // program.
  EXPECT_TRUE(p->idle());
  other.join();
  EXPECT_EQ(dbg.calls, (std::vector<std::string>{"stop", "run"}));
  EXPECT_EQ(platformState.programSuspended, 0);

  p->asyncEnd();
  // After an end request idle stays false, and debugLog no longer reaches the debugger.
  EXPECT_FALSE(p->idle());
  EXPECT_FALSE(p->idle()) << "ended for good";
  p->debugLog("late");
  EXPECT_EQ(dbg.calls.size(), 2u) << "no report after the end request";
}

TEST_F(Platform, SuspendedIdleWokenByAnEndRequest) {
  p->stop();
  ASSERT_EQ(platformState.programSuspended, 1);
  std::thread other([&] {
    os::sleep_ms(30);
    p->asyncEnd();
  });
  // An end request from another thread also wakes a suspended pump.
  EXPECT_FALSE(p->idle());
  other.join();
}

TEST_F(Platform, DelayPumpsAndEndsEarly) {
  // Zero and negative delays return true. 120 ms lasts at least that by time_get_time, and an end
  // request makes a one-minute delay return false early.
  EXPECT_TRUE(p->delay(0));
  EXPECT_TRUE(p->delay(-5));
  const uint32_t start = time_get_time();
  EXPECT_TRUE(p->delay(120));
  EXPECT_GE(static_cast<int32_t>(time_get_time() - start), 120);

  std::thread other([&] {
    os::sleep_ms(30);
    p->asyncEnd();
  });
  EXPECT_FALSE(p->delay(60000));
  other.join();
}

TEST_F(Platform, RuntimeErrorWithTheDefaultDebuggerShowsTheBoxThenEnds) {
  for (int32_t mode : {kWindowed, kFullScreen}) {
    PlatformRuntime::destroy(p);
    // dd is static so that it outlives the runtime, which TearDown destroys after the loop. window
    // is static so that the captureless hook can reach it.
    static DefaultDebugger dd;
    p = PlatformRuntime::create(nullptr, "", &dd);
    platformState.displayMode = mode;
    boxes.clear();
    static os::HWND window;
    window = p->window();
    set_message_box_answer([](const char* text, const char* caption, uint32_t) -> int32_t {
      // The box takes the focus; that must not throw out of the box.
      EXPECT_TRUE(post_message(window, WM_ACTIVATE, WA_INACTIVE, 0));
      EXPECT_TRUE(post_message(window, WM_ACTIVATEAPP, 0, 0));
      boxes.push_back(std::string(caption) + "|" + text);
      return IDOK;
    });
    bool caught = false;
    try {
      p->debugError("Image does not exist");
    } catch (const kvEx&) {
      caught = true;
    }
    if (mode == kFullScreen) {
      // In full screen the suspension waits for the deactivation; the error's own kvEx ends it.
      EXPECT_FALSE(caught);
    } else {
      EXPECT_TRUE(caught);
    }
    EXPECT_EQ(boxes, std::vector<std::string>{"Error!|Image does not exist"}) << mode;
    EXPECT_FALSE(p->idle()) << "the end request comes before the deactivation";
    // Reset so that later tests do not inherit a display mode.
    platformState.displayMode = kNoDisplay;
  }
}

}  // namespace
