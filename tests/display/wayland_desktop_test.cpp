// A desktop without X: the runtime through SDL's Wayland video on weston (run on the test's X
// server, whose screen is weston's output), as a user of a Wayland desktop has it. What shows on
// the output, the close button of the window's title bar, full screen and a focus loss there,
// and the "Error!" box under a stop signal. The keys of the layouts are in
// keyboard_layout_test.cpp.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "x_session.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF;
constexpr uint32_t kBoxFace = 0xD4D1C7;  // the face of the runtime's boxes
// The title bar that libdecor draws above the window on weston, and its close button at the
// right end.
constexpr int kTitleHeight = 24, kButtonWidth = 32;

// The screen once `done` answers true for a screenshot of it, or once the program has ended.
os::ImagePtr screen_when(const XServer& x, RuntimeProcess& program, const fs::path& png,
                         const std::function<bool(const os::DecodedImage&)>& done) {
  os::ImagePtr shot;
  wait_for([&] { return program.ended() || ((shot = x.screenshot(png)) && done(*shot)); });
  return program.ended() ? nullptr : std::move(shot);
}

int count_colour(const os::DecodedImage& image, uint32_t colour) {
  return count_pixels(image, 0, 0, image.width(), image.height(),
                      [&](uint32_t rgb) { return rgb == colour; });
}

// An X server with weston on it, for each test; the test is skipped where weston cannot run.
class WaylandDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = display_tools_missing(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
    weston.emplace(x);
    if (!weston->failure().empty()) GTEST_SKIP() << weston->failure();
  }
  const XServer x;
  std::optional<Weston> weston;
};

TEST_F(WaylandDesktop, TheWindowShowsItsFramesAndItsCloseButtonEndsTheProgramInOrder) {
  RuntimeProcess program("frames_window", *weston);
  const fs::path png = program.directory() / "shown.png";
  // The whole 320 x 200 picture in each colour in turn: the frames reach the output.
  for (const uint32_t colour : {kRed, kBlue, kRed}) {
    const os::ImagePtr shot = screen_when(x, program, png, [&](const os::DecodedImage& s) {
      return count_colour(s, colour) == 320 * 200;
    });
    ASSERT_TRUE(shot) << "the frames of colour " << std::hex << colour
                      << " did not show; the runtime said: " << program.standard_error();
  }
  keep_artifact(png, "wayland-frames.png");

  std::optional<XWindow> picture;
  ASSERT_TRUE(screen_when(x, program, png, [&](const os::DecodedImage& s) {
    return (picture = colour_bounds(s, kRed)) && picture->width == 320 && picture->height == 200;
  })) << program.standard_error();
  const int buttonX = picture->x + picture->width - kButtonWidth / 2;
  const int buttonY = picture->y - kTitleHeight / 2;
  x.xdotool("mousemove --sync " + std::to_string(buttonX) + " " + std::to_string(buttonY));
  x.xdotool("click 1");
  EXPECT_EQ(program.wait_exit(), 0)
      << "the close button did not end the program; it said: " << program.standard_error();
  EXPECT_EQ(program.lines("out.txt").size(), 300u) << "the program did not end in order";
}

TEST_F(WaylandDesktop, FullScreenCoversTheOutputAndAFocusLossEndsTheProgramInOrder) {
  const char* other = "/usr/bin/weston-flower";  // a client of weston's own, to take the focus
  if (access(other, X_OK) != 0) GTEST_SKIP() << "no " << other;
  RuntimeProcess program("frames_full_screen", *weston);
  const fs::path png = program.directory() / "full.png";
  // 640 x 480 scaled to the output's height, its shape kept: 773 x 580 between black bars.
  for (const uint32_t colour : {kRed, kBlue}) {
    const os::ImagePtr shot = screen_when(x, program, png, [&](const os::DecodedImage& s) {
      const std::optional<XWindow> p = colour_bounds(s, colour);
      return p && p->height == kWestonHeight && p->width >= 770 && p->width <= 776;
    });
    ASSERT_TRUE(shot) << "the full-screen frames did not cover the output; the runtime said: "
                      << program.standard_error();
  }
  keep_artifact(png, "wayland-full-screen.png");
  // Bounded: the client ends with the compositor at the latest.
  std::string start = "env -u DISPLAY";
  for (const std::string& e : weston->client_environment()) start += " " + e;
  ASSERT_EQ(std::system((start + " timeout 60 " + other + " > /dev/null 2>&1 &").c_str()), 0);
  EXPECT_EQ(program.wait_exit(), 0)
      << "the focus loss did not end the program; it said: " << program.standard_error();
  EXPECT_EQ(program.lines("out.txt").size(), 300u) << "the program did not end in order";
}

TEST_F(WaylandDesktop, TheErrorBoxShowsAndAStopSignalEndsItAndTheProgramInOrder) {
  RuntimeProcess program("stop_error", *weston);
  const fs::path png = program.directory() / "box.png";
  // The box's face, with its text and button drawn on it.
  std::optional<XWindow> face;
  const os::ImagePtr shot = screen_when(x, program, png, [&](const os::DecodedImage& s) {
    return (face = colour_bounds(s, kBoxFace)) && face->width >= 100 &&
           count_pixels(s, face->x, face->y, face->width, face->height,
                        [](uint32_t rgb) { return (rgb & 0xC0C0C0) == 0; }) >= 20;
  });
  ASSERT_TRUE(shot) << "no box on the compositor; the runtime said: " << program.standard_error();
  keep_artifact(png, "wayland-error-box.png");
  EXPECT_NE(program.standard_error().find("Out of cheese\n"), std::string::npos);
  EXPECT_EQ(program.wait_exit(std::chrono::seconds(2)), -1) << "the box does not wait";

  program.signal(SIGTERM);
  program.wait_exit();
  EXPECT_EQ(program.end_signal(), SIGTERM) << program.standard_error();
  EXPECT_EQ(program.lines("out.txt").size(), 300u) << "the program did not end in order";
  EXPECT_TRUE(wait_for(
      [&] {
        const os::ImagePtr after = x.screenshot(png);
        return after && count_colour(*after, kBoxFace) == 0;
      },
      std::chrono::seconds(30)))
      << "the box is left on the compositor";
}

}  // namespace
