// The display modes of the platform runtime over the display layer: opening and closing,
// window styles and placement, depth scoring, flip and the window refresh, drivers and modes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "graphics/canvas.h"
#include "graphics/graphics_device.h"
#include "os/ddraw/interface.h"
#include "os/process/mmtimer.h"
#include "platform/display_modes.h"
#include "platform/platform_runtime.h"
#include "support/platform_probe.h"
#include "support/given_displays.h"
#include "support/test_host.h"
#include "support/window_pixel.h"

namespace {

using namespace os;
using ::testing::Contains;

// Colours as ARGB. kBlack is what a surface shows before anything is drawn on it.
constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kBlack = 0xFF000000;

// A 1024 x 768 desktop listing 640 x 480 and 800 x 600 at 16, 24 and 32 bits.
DisplaySpec test_display(const char* name = "Test Display") {
  // The fifth member is the mode list filled below.
  DisplaySpec d{name, 1024, 768, pixel_format_xrgb8888(), {}, {}};
  // Two sizes at three depths give six modes, which is the count countGfxModes(0) reports later.
  for (int32_t depth : {16, 24, 32}) {
    d.modes.push_back({640, 480, depth});
    d.modes.push_back({800, 600, depth});
  }
  return d;
}

// Each test starts a runtime over one test display. TearDown destroys the runtime and clears the
// given displays.
class Display : public ::testing::Test {
 protected:
  void SetUp() override { start({test_display()}); }
  void TearDown() override {
    PlatformRuntime::destroy(p);
    use_displays(std::nullopt);
  }
  void start(std::vector<DisplaySpec> displays) {
    // The old runtime goes first, and the new display list is set before create runs, so the new
    // runtime sees only these displays.
    PlatformRuntime::destroy(p);
    use_displays(std::move(displays));
    p = PlatformRuntime::create(nullptr, "", &dbg);
    ASSERT_NE(p, nullptr);
  }
  GraphicsDevice* open(int32_t w, int32_t h, int32_t flags, int32_t depth = 0) {
    // The fourth argument is the driver index, 0 here. Depth 0 leaves the choice of depth to the
    // runtime.
    return p->openGraphics(w, h, depth, 0, flags);
  }
  void fill(Canvas* c, uint32_t argb) {
    c->setColor(argb);
    c->rect(0, 0, c->width(), c->height(), true);
  }
  uint32_t shown(int32_t x, int32_t y) { return window_pixel(p->window(), {x, y}); }
  // Pumps for `ms` milliseconds, or until `done` holds; whether it held.
  bool pump_for(
      uint32_t ms, const std::function<bool()>& done = [] { return false; }) {
    // The clock is unsigned, so end minus now is cast to signed. This keeps the loop right across
    // a wrap: with end 10 and now 0xFFFFFFF0 the difference is 26, still positive.
    const uint32_t end = time_get_time() + ms;
    while (static_cast<int32_t>(end - time_get_time()) > 0) {
      // idle runs the runtime's pump, so timer and paint messages are handled before done is
      // checked.
      p->idle();
      if (done()) return true;
      sleep_ms(5);
    }
    return false;
  }

  RecordingDebugger dbg;
  PlatformRuntime* p = nullptr;
};

TEST_F(Display, WindowedModesOpenWithTheirStyleAndCloseLeavingTheWindow) {
  const struct {
    int32_t flags;
    int32_t mode;
    uint32_t style;
  } cases[] = {{kGfxWindowed, kWindowed, 0x10CA0000},
               {kGfxWindowed | kGfxScaled, kScaledWindow, 0x10CF0000}};
  for (const auto& c : cases) {
    GraphicsDevice* g = open(400, 300, c.flags);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(platformState.displayMode.load(), c.mode);
    EXPECT_EQ(window_style(p->window()), c.style);
    EXPECT_TRUE(is_visible(p->window()));
    EXPECT_NE(platformState.refreshTimerId, 0u);
    EXPECT_NE(platformState.primarySurface, nullptr);
    // In a window both canvases share one surface. Only full screen has separate front and back
    // buffers.
    EXPECT_EQ(g->frontCanvas()->surface, g->backCanvas()->surface);
    EXPECT_EQ(open(200, 100, kGfxWindowed), nullptr) << "a mode is open already";
    EXPECT_EQ(p->graphics(), g);
    // Closing resets the mode, the refresh timer and the primary surface, but the window stays
    // visible and keeps its style.
    p->closeGraphics(g);
    EXPECT_EQ(platformState.displayMode.load(), kNoDisplay);
    EXPECT_EQ(platformState.refreshTimerId, 0u);
    EXPECT_EQ(platformState.primarySurface, nullptr);
    EXPECT_TRUE(is_visible(p->window()));
    EXPECT_EQ(window_style(p->window()), c.style);
  }
}

TEST_F(Display, PlacementCentresTheClientAreaAndKeepsTheTopOnTheScreen) {
  const struct {
    int32_t w, h;
    Rect window;
  } cases[] = {
      {400, 300, {312, 234, 712, 534}},
      {640, 1000, {192, 0, 832, 1000}},  // taller than the 768-line screen: top 0
  };
  // A 400 x 300 client area on the 1024 x 768 screen is centred at left (1024-400)/2 = 312 and top
  // (768-300)/2 = 234. For 1000 lines the centred top would be -116, so it is held at 0.
  for (const auto& c : cases) {
    GraphicsDevice* g = open(c.w, c.h, kGfxWindowed);
    ASSERT_NE(g, nullptr);
    const Rect r = window_rect(p->window());
    EXPECT_EQ(r.left, c.window.left);
    EXPECT_EQ(r.top, c.window.top);
    EXPECT_EQ(r.right, c.window.right);
    EXPECT_EQ(r.bottom, c.window.bottom);
    p->closeGraphics(g);
  }
}

TEST_F(Display, AScaledWindowKeepsItsSizeAndStretchesTheGraphicsIntoIt) {
  // The windowed open sets the window to 400 x 300, and the scaled open then keeps that size.
  GraphicsDevice* g = open(400, 300, kGfxWindowed);
  p->closeGraphics(g);
  g = open(40, 30, kGfxWindowed | kGfxScaled);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(client_rect(p->window()).right, 400);
  EXPECT_EQ(client_rect(p->window()).bottom, 300);
  g->backCanvas()->setColor(kRed);
  // In 40 x 30 the quarter starts at (20,15). Stretched ten times into 400 x 300 it starts at
  // (200,150), so (201,151) is red and (199,149) is still black.
  g->backCanvas()->rect(20, 15, 20, 15, true);  // the bottom-right quarter
  p->flip(false);
  EXPECT_EQ(shown(399, 299), kRed);
  EXPECT_EQ(shown(201, 151), kRed);
  EXPECT_EQ(shown(199, 149), kBlack);
}

TEST_F(Display, AWindowLargerThanItsSurfaceStillShowsTheSurface) {
  GraphicsDevice* g = open(100, 80, kGfxWindowed);
  ASSERT_NE(g, nullptr);
  set_client_size(p->window(), 300, 200);  // a window system's minimum size
  fill(g->backCanvas(), kBlue);
  p->flip(false);
  // The 100 x 80 surface still appears at the top-left of the larger client area, with (99,79) as
  // its last pixel.
  EXPECT_EQ(shown(99, 79), kBlue);
  EXPECT_EQ(shown(50, 40), kBlue);
}

TEST_F(Display, FlipShowsWhatEitherBufferDrewAndCopiesNothingWhenNothingChanged) {
  GraphicsDevice* g = open(64, 48, kGfxWindowed);
  ASSERT_NE(g, nullptr);
  fill(g->backCanvas(), kRed);
  p->flip(false);
  EXPECT_EQ(shown(10, 10), kRed);

  // Pixels changed behind the canvases' backs: a flip without drawing copies nothing.
  DDBltFx fx{};
  fx.fillColor = 0x0000FF;
  // The colour fill writes straight into the front surface and so bypasses the canvases'
  // modification counts.
  EXPECT_EQ(g->frontCanvas()->surface->blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
  p->flip(false);
  EXPECT_EQ(shown(10, 10), kRed);

  // Drawing on the front buffer, then a flip at once: shown.
  fill(g->frontCanvas(), kBlue);
  fill(g->frontCanvas(), kBlue);
  p->flip(false);
  EXPECT_EQ(shown(10, 10), kBlue);

  // Back drawing that brings the back count to the front count last shown: still a change.
  Canvas* back = g->backCanvas();
  ASSERT_NE(back->modCount(), g->frontCanvas()->modCount());
  // A flip that only checked whether the back and front counts are equal would skip this copy and
  // leave blue on screen.
  back->setModCount(g->frontCanvas()->modCount() - 1);
  fill(back, kRed);
  p->flip(true);
  EXPECT_EQ(shown(10, 10), kRed);
}

TEST_F(Display, DrawingOnTheFrontBufferReachesTheWindowThroughTheRefreshTimer) {
  GraphicsDevice* g = open(64, 48, kGfxWindowed);
  ASSERT_NE(g, nullptr);
  // Pumping first shows that the timer's repaint displays black before the front buffer is drawn.
  pump_for(150);
  EXPECT_EQ(shown(5, 5), kBlack);
  fill(g->frontCanvas(), kBlue);
  // The timer's repaint comes every 100 ms; only a hang takes half a minute.
  EXPECT_TRUE(pump_for(30000, [&] { return shown(5, 5) == kBlue; }));
}

TEST_F(Display, FullScreenOpensAModeWithAFlipChainAndRestoresTheWindow) {
  // A windowed open and close first records the window's place, which closing full screen must
  // restore.
  GraphicsDevice* w = open(400, 300, kGfxWindowed);
  const Rect before = window_rect(p->window());
  p->closeGraphics(w);
  GraphicsDevice* g = open(640, 480, 0, 32);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(platformState.displayMode.load(), kFullScreen);
  EXPECT_EQ(window_style(p->window()), 0x90000000u);
  // The reported screen width follows the display mode: 640 while full screen, 1024 again after
  // closing.
  EXPECT_EQ(get_system_metrics(SM_CXSCREEN), 640);
  // Full screen runs without the refresh timer that windowed modes start.
  EXPECT_EQ(platformState.refreshTimerId, 0u);
  EXPECT_NE(g->frontCanvas()->surface, g->backCanvas()->surface);
  // The flip exchanges the buffers: the back buffer's picture is now the front's.
  fill(g->backCanvas(), kRed);
  fill(g->frontCanvas(), kBlue);
  p->flip(false);
  EXPECT_EQ(g->frontCanvas()->readPixel(3, 3), kRed);
  EXPECT_EQ(g->backCanvas()->readPixel(3, 3), kBlue);
  p->closeGraphics(g);
  EXPECT_EQ(window_style(p->window()), 0x10CA0000u);
  EXPECT_EQ(window_rect(p->window()).left, before.left);
  EXPECT_EQ(window_rect(p->window()).bottom, before.bottom);
  EXPECT_EQ(get_system_metrics(SM_CXSCREEN), 1024);

  // 1000 x 700 is not listed. The failed open leaves no mode, no current driver and the windowed
  // style.
  EXPECT_EQ(open(1000, 700, 0, 32), nullptr) << "a mode the display does not list";
  EXPECT_EQ(platformState.displayMode.load(), kNoDisplay);
  EXPECT_EQ(PlatformRuntimeProbe::currentDriver(p), nullptr);
  EXPECT_EQ(window_style(p->window()), 0x10CA0000u);
}

TEST_F(Display, AFailedFlipIsLoggedWithTheErrorNumber) {
  GraphicsDevice* g = open(640, 480, 0, 16);
  ASSERT_NE(g, nullptr);
  // Restoring the display mode behind the runtime's back makes the next flip fail. That failure is
  // logged, while displayMode still reads kFullScreen.
  EXPECT_EQ(g->directDraw->restoreDisplayMode(), DD_OK);  // the chain is lost with its mode
  p->flip(true);
  EXPECT_THAT(dbg.calls, Contains("log: Flip Failed! Return code:450"));
  EXPECT_EQ(platformState.displayMode.load(), kFullScreen);
}

// Depth 0 in full screen: the first depth with every capability, else the best score.
TEST_F(Display, DepthScoring) {
  // all holds both blit bits. The cases count four marks at each depth: the two blit bits, wide
  // surfaces and the source colour key. In "3, 3 and 2", 16 and 24 tie at three and the first, 16,
  // wins. Zero everywhere fails, and asking for 3D with depth 0 fails.
  constexpr uint32_t all = DDCAPS_BLT | DDCAPS_BLTCOLORFILL;
  const struct {
    const char* name;
    uint32_t caps[3][3];  // caps, caps2, colour-key caps at 16, 24 and 32 bits
    std::vector<int32_t> listed;
    bool threeD;
    int32_t chosen;  // 0: the open fails
  } cases[] = {
      {"everything at 16",
       {{all, DDCAPS2_WIDESURFACES, DDCKEYCAPS_SRCBLT}, {0, 0, 0}, {0, 0, 0}},
       {16, 24, 32},
       false,
       16},
      {"3, 3 and 2",
       {{all, 0, DDCKEYCAPS_SRCBLT}, {all, DDCAPS2_WIDESURFACES, 0}, {all, 0, 0}},
       {16, 24, 32},
       false,
       16},
      {"best at 32", {{DDCAPS_BLT, 0, 0}, {0, 0, 0}, {all, 0, 0}}, {16, 24, 32}, false, 32},
      {"every depth 0", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {16, 24, 32}, false, 0},
      {"only 24 listed", {{0, 0, 0}, {DDCAPS_BLT, 0, 0}, {0, 0, 0}}, {24}, false, 24},
      {"3D asks for a depth",
       {{all, DDCAPS2_WIDESURFACES, DDCKEYCAPS_SRCBLT}, {0, 0, 0}, {0, 0, 0}},
       {16, 24, 32},
       true,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DisplaySpec d = test_display();
    d.modes.clear();
    for (int32_t depth : c.listed) d.modes.push_back({640, 480, depth});
    for (int i = 0; i < 3; ++i)
      d.depthCaps.push_back({16 + 8 * i, c.caps[i][0], c.caps[i][1], c.caps[i][2]});
    use_displays(std::vector<DisplaySpec>{d});
    DirectDraw* dd = nullptr;
    ASSERT_EQ(DirectDrawCreateEx(nullptr, &dd), DD_OK);
    // A separate DirectDraw in exclusive full-screen cooperation on the runtime's window drives
    // setDisplayMode directly.
    ASSERT_EQ(dd->setCooperativeLevel(p->window(), DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
    EXPECT_EQ(p->setDisplayMode(640, 480, 0, c.threeD, dd), c.chosen != 0);
    if (c.chosen != 0) {
      EXPECT_EQ(dd->displayFormat().rgbBitCount, static_cast<uint32_t>(c.chosen));
    }
    dd->release();
  }
}

TEST_F(Display, DriversAreThePrimaryAloneUntilTheFirstCount) {
  DisplaySpec palette{
      "Old Display", 640, 480, pixel_format_xrgb8888(), {{640, 480, 8}, {320, 200, 8}}, {}};
  start({test_display("Main"), palette});
  // Before any count, only the primary driver exists, with a null guid.
  ASSERT_EQ(PlatformRuntimeProbe::drivers(p).size(), 1u);
  EXPECT_EQ(PlatformRuntimeProbe::drivers(p)[0]->guid, nullptr);
  EXPECT_EQ(p->countGfxModes(0), 6);
  // flags starts at -1 so that the 0 below proves gfxModeInfo wrote it.
  int32_t w, h, d, flags = -1;
  // Mode 1 of driver 0 is 800 x 600 at 16 bits, following the order test_display lists them in.
  p->gfxModeInfo(0, 1, &w, &h, &d, &flags);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(d, 16);
  EXPECT_EQ(flags, 0);

  // The first count enumerates every display: the primary plus one driver for each of the two
  // displays gives 3.
  EXPECT_EQ(p->countGfxDrivers(), 3);
  const GfxDriver* second = PlatformRuntimeProbe::drivers(p)[1].get();
  EXPECT_EQ(p->countGfxDrivers(), 3);
  EXPECT_EQ(PlatformRuntimeProbe::drivers(p)[1].get(), second)
      << "only the first count enumerates again";
  EXPECT_EQ(p->gfxDriverName(1), "Main");
  EXPECT_NE(PlatformRuntimeProbe::drivers(p)[2]->guid, nullptr);
  EXPECT_EQ(p->countGfxModes(2), 0) << "8-bit modes are not listed";

  // Full screen on the second display's driver.
  GraphicsDevice* g = p->openGraphics(640, 480, 32, 1, 0);
  ASSERT_NE(g, nullptr);
  // Driver index 1 in openGraphics selected the second entry, the same object captured earlier.
  EXPECT_EQ(PlatformRuntimeProbe::currentDriver(p), second);
  p->closeGraphics(g);
}

TEST_F(Display, WithoutDisplaysNothingOpens) {
  // An empty display list leaves no drivers, so both the windowed and the full-screen open fail.
  start({});
  EXPECT_TRUE(PlatformRuntimeProbe::drivers(p).empty());
  EXPECT_EQ(open(400, 300, kGfxWindowed), nullptr);
  EXPECT_EQ(p->openGraphics(640, 480, 0, 0, 0), nullptr);
  EXPECT_EQ(platformState.displayMode.load(), kNoDisplay);
}

}  // namespace
