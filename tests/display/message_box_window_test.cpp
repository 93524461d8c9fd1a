// The runtime's boxes on an X display: a runtime error's "Error!" box on the screen, answered by
// a real click, its text on standard error as well; the close prompt answered by its keys on a
// desktop with a window manager. The box is the same whatever X fonts the machine has.
#include <gtest/gtest.h>

#include <string>

#include "x_session.h"

namespace {

namespace fs = std::filesystem;

// The box's OK button, alone and centred: 75 x 23 pixels, 12 above the bottom edge.
constexpr int kButtonHeight = 23, kMargin = 12;

TEST(MessageBoxWindow, TheErrorBoxShowsAndAClickOnOkEndsTheProgram) {
  if (const std::string why = display_tools_missing(); !why.empty()) GTEST_SKIP() << why;
  const XServer x;
  ASSERT_TRUE(x.running()) << "Xvfb did not start";
  RuntimeProcess program("error", &x);
  std::optional<XWindow> box;
  wait_for([&] { return (box = find_window(x, "Error!")).has_value() || program.ended(); });
  ASSERT_TRUE(box.has_value()) << "no box; the runtime said: " << program.standard_error();

  const fs::path png =
      fs::temp_directory_path() / ("korvo-box-" + std::to_string(getpid()) + ".png");
  // Drawn once it is mapped: the face of the box and the dark pixels of its text and button.
  os::ImagePtr shot;
  ASSERT_TRUE(wait_for([&] {
    shot = x.screenshot(png);
    return shot && count_pixels(*shot, box->x, box->y, box->width, box->height, [](uint32_t rgb) {
                     return rgb != 0 && (rgb & 0xC0C0C0) == 0;
                   }) >= 20;
  })) << "nothing drawn in the box";
  keep_artifact(png, "error-box.png");
  EXPECT_GT(count_pixels(*shot, box->x, box->y, box->width, box->height,
                         [](uint32_t rgb) { return rgb != 0; }),
            box->width * box->height / 2);
  EXPECT_EQ(program.step("started"), "1");
  EXPECT_EQ(program.wait_exit(std::chrono::seconds(2)), -1)
      << "the box does not wait for its answer";

  x.xdotool("mousemove --sync " + std::to_string(box->x + box->width / 2) + " " +
            std::to_string(box->y + box->height - kMargin - kButtonHeight / 2));
  x.xdotool("click 1");
  EXPECT_GE(program.wait_exit(), 0) << "the click did not answer the box";
  EXPECT_NE(program.standard_error().find("Out of cheese\n"), std::string::npos)
      << program.standard_error();
  std::error_code ignored;
  fs::remove(png, ignored);
}

TEST(MessageBoxWindow, TheClosePromptCancelsOnEscapeAndEndsTheProgramInOrderOnReturn) {
  if (const std::string why = display_tools_missing(); !why.empty()) GTEST_SKIP() << why;
  if (const std::string why = window_manager_missing(); !why.empty()) GTEST_SKIP() << why;
  const XServer x(true);
  ASSERT_TRUE(x.running()) << "Xvfb did not start";
  RuntimeProcess program("stop_prompt", &x);
  std::optional<XWindow> window;
  wait_for([&] { return (window = find_window(x, "Prompt")).has_value() || program.ended(); });
  ASSERT_TRUE(window.has_value()) << "no window; the runtime said: " << program.standard_error();
  // The box has the window's title: it is the other window of that title.
  const auto prompt = [&]() -> std::optional<XWindow> {
    x.xwindow("close Prompt");
    std::optional<XWindow> box;
    wait_for([&] {
      for (const XWindow& w : find_windows(x, "Prompt"))
        if (w.id != window->id) box = w;
      return box.has_value() || program.ended();
    });
    return box;
  };
  for (const char* key : {"Escape", "Return"}) {
    const std::optional<XWindow> box = prompt();
    ASSERT_TRUE(box.has_value()) << key
                                 << ": no box; the runtime said: " << program.standard_error();
    x.xdotool("windowfocus --sync " + box->id);
    x.xdotool(std::string("key ") + key);
    if (std::string(key) == "Escape") {
      EXPECT_TRUE(wait_for([&] { return x.window_count("Prompt") == 1; }))
          << "Escape left the box up";
      EXPECT_EQ(program.wait_exit(std::chrono::seconds(2)), -1) << "Escape ended the program";
    }
  }
  EXPECT_EQ(program.wait_exit(), 0) << program.standard_error();
  EXPECT_EQ(program.step("ready"), "1");
  EXPECT_NE(program.standard_error().find("Leave the game?\n"), std::string::npos)
      << program.standard_error();
  EXPECT_EQ(program.lines("out.txt").size(), 300u) << "the program did not end in order";
}

}  // namespace
