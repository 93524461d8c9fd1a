// The graphics commands as compiled programs reach them: pixels and colours at the surface's
// precision on 32-bit and 5:6:5 windows, copies, clipping, the display and driver commands and
// the checks that end a program; and the mode table of Graphics with the debug flag off.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "graphics/graphics_commands.h"
#include "graphics/graphics_device.h"
#include "base/kv_ex.h"
#include "base/modules.h"
#include "base/run_state.h"
#include "platform/platform_runtime.h"
#include "support/given_displays.h"
#include "support/module_run.h"
#include "support/program_cases.h"
#include "support/test_host.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAreArray;

// Every ProgramCases below loads its compiled modules from this directory, which the build
// supplies as GRAPHICS_PROGRAM_DIR.
const std::filesystem::path kPrograms = GRAPHICS_PROGRAM_DIR;

// Registered as the routine _ftestdisplaymode, so a running program can read back the display mode
// the runtime settled on and report it among its values.
int32_t test_display_mode() { return platformState.displayMode; }

// One 1024 x 768 display with the given desktop format, offering 640 x 480 and 800 x 600 at each
// of 16, 24 and 32 bits, which makes six modes.
os::DisplaySpec test_display(const os::DDPixelFormat& desktop) {
  os::DisplaySpec d{"Test Display", 1024, 768, desktop, {}, {}};
  for (int32_t depth : {16, 24, 32}) {
    d.modes.push_back({640, 480, depth});
    d.modes.push_back({800, 600, depth});
  }
  return d;
}

class GraphicsCommands : public ::testing::Test {
 protected:
  GraphicsCommands() { host.add_routine<test_display_mode>("_ftestdisplaymode"); }
  // Clears the override this fixture installs, so tests that follow see no leftover test display.
  void TearDown() override { use_displays(std::nullopt); }
  LinkedProgram run(const char* module, int32_t which,
                    const os::DDPixelFormat& desktop = os::pixel_format_xrgb8888()) {
    // The display is installed anew on each run because its desktop format decides the precision
    // of the window's surface.
    use_displays(std::vector<os::DisplaySpec>{test_display(desktop)});
    // Emptied so that the Contains checks see only the messages of this run, not those of an
    // earlier case.
    host.debugger.calls.clear();
    return cases.run(module, which);
  }

  TestHost host;
  ProgramCases cases{host, kPrograms};
};

// The 5:6:5 values differ from the 32-bit ones wherever a channel loses its low bits: 0x123456
// reads back as 0x103450, with red and blue keeping five bits and green six, and 255 becomes 248.
TEST_F(GraphicsCommands, PixelsAndColoursAtTheSurfacesPrecision) {
  // Turns an ARGB word into the int32_t the program reports, so values with the top bit set
  // compare equal.
  const auto u = [](uint32_t v) { return static_cast<int32_t>(v); };
  // clang-format off
  const struct {
    const char* name;
    os::DDPixelFormat format;
    std::vector<int32_t> expected;
  } cases[] = {
      {"32-bit", os::pixel_format_xrgb8888(),
       {64, 48, 1, 255, u(0xFF123456), 255, u(0xFF010000), u(0xFF000000), u(0xFF123456),
        u(0xFF800000), u(0xFF800000), u(0xFF008000), u(0xFF000080), u(0xFFF8FCF8),  // copied right
        u(0xFFFFFFFF), u(0xFF000000), u(0xFF0000FF), u(0xFF000000), u(0xFF010000), 0x56,
        u(0xFF808080), u(0xFF000000), u(0xFF000000), 1}},
      {"5:6:5", os::pixel_format_rgb565(),
       {64, 48, 1, 248, u(0xFF103450), 248, u(0xFF000000), u(0xFF000000), u(0xFF103450),
        u(0xFF800000), u(0xFF800000), u(0xFF008000), u(0xFF000080), u(0xFFF8FCF8),
        u(0xFFF8FCF8), u(0xFF000000), u(0xFF0000F8), u(0xFF000000), u(0xFF000000), 0x50,
        u(0xFF808080), u(0xFF000000), u(0xFF000000), 1}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LinkedProgram p = run("graphics_commands_pixels.kvm", 0, c.format);
    EXPECT_THAT(host.debugger.calls, Contains("info: Program has ended"));
    EXPECT_THAT(seen_values(p, c.expected.size()), ElementsAreArray(c.expected));
  }
}

TEST_F(GraphicsCommands, DisplayDriverAndModeCommands) {
  const LinkedProgram p = run("graphics_commands_checks.kvm", 0);
  EXPECT_THAT(host.debugger.calls, Contains("info: Program has ended"));
  const int32_t expected[] = {400, 2, 1, 1, 0, 6, 6404802, kWindowed, 1, 316, 1, 2400};
  EXPECT_THAT(seen_values(p, std::size(expected)), ElementsAreArray(expected));
}

// Each number selects a branch of the same program that fails one check, and the message must
// reach the debugger prefixed with "error: ".
TEST_F(GraphicsCommands, FailedChecksEndTheProgramWithTheirMessage) {
  const struct {
    int32_t which;
    const char* message;
  } cases[] = {
      {1, "Illegal Graphics mode"},         {2, "Unable to set graphics mode"},
      {3, "Buffer does not exist"},         {4, "Illegal graphics mode index"},
      {5, "Illegal graphics driver index"}, {6, "Unable to set graphics mode"},
      {7, "Buffer does not exist"},
  };
  for (const auto& c : cases) {
    // run clears the debugger's calls each time, so a message left by an earlier case cannot
    // satisfy a later one.
    run("graphics_commands_checks.kvm", c.which);
    EXPECT_THAT(host.debugger.calls, Contains(std::string("error: ") + c.message)) << c.which;
  }
}

// An empty list, unlike std::nullopt, leaves no display at all, so the module cannot create its
// graphics and the program never starts or reports its end.
TEST(GraphicsStart, WithoutAnyDisplayTheModuleFailsToStart) {
  use_displays(std::vector<os::DisplaySpec>{});
  TestHost host;
  ProgramCases cases{host, kPrograms};
  host.add_routine<test_display_mode>("_ftestdisplaymode");
  cases.run("graphics_commands_checks.kvm", 0);
  EXPECT_THAT(host.debugger.calls, Contains("info: Startup Error: graphics_create failed"));
  EXPECT_THAT(host.debugger.calls, ::testing::Not(Contains("info: Program has ended")));
  // A plain TEST has no TearDown, so the override is cleared here; the EXPECT checks above do not
  // stop the test when they fail.
  use_displays(std::nullopt);
}

// The graphics module on the test display, with the debug flag off.
class GraphicsModes : public ModuleRun {
 protected:
  GraphicsModes() : ModuleRun({"graphics"}, 0) {
    use_displays(std::vector<os::DisplaySpec>{test_display(os::pixel_format_xrgb8888())});
  }
  ~GraphicsModes() override { use_displays(std::nullopt); }
};

// Without a debugger: mode 0 is full screen; the mode is checked all the same.
TEST_F(GraphicsModes, ModeToDisplayWithoutTheDebugFlag) {
  const struct {
    int32_t mode;
    int32_t display;
  } cases[] = {{0, kFullScreen}, {1, kFullScreen}, {2, kWindowed}, {3, kScaledWindow}};
  for (const auto& c : cases) {
    // Each call opens a 640 x 480 mode anew, and every field checked below must be reset by it,
    // whatever the previous call left.
    Graphics(640, 480, 0, c.mode);
    EXPECT_EQ(platformState.displayMode, c.display) << c.mode;
    EXPECT_EQ(gfx.currentBuffer, gfx.device()->frontCanvas());
    EXPECT_EQ(gfx.currentColor, 0xFFFFFFFFu);
    EXPECT_TRUE(gfx.modeSet);
  }
  try {
    // Mode 4 is past the table and throws kvEx; if it opens instead, ADD_FAILURE records the
    // failure rather than letting the test pass.
    Graphics(640, 480, 0, 4);
    ADD_FAILURE() << "mode 4 opened";
  } catch (const kvEx& e) {
    EXPECT_STREQ(e.message, "Illegal Graphics mode");
  }
}

}  // namespace
