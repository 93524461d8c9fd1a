// The runtime window on an X display follows every change of windowed mode: moved and sized back
// to a place it had before, it is really there, not only in the runtime's own record.
#include <gtest/gtest.h>

#include "x_session.h"

namespace {

TEST(WindowPlaces, AModeOfAnEarlierSizePutsTheWindowBackWhereThatModeHadIt) {
  if (const std::string why = display_tools_missing(); !why.empty()) GTEST_SKIP() << why;
  const XServer x;  // 800 x 600, no window manager: no frame around the client area
  ASSERT_TRUE(x.running()) << "Xvfb did not start";
  RuntimeProcess program("places", &x);
  std::optional<XWindow> w;
  // Centred: ((800 - 320) / 2, (600 - 240) / 2).
  const auto at_first_place = [](const XWindow& v) {
    return v.width == 320 && v.height == 240 && v.x == 240 && v.y == 180;
  };
  wait_for(
      [&] { return ((w = find_window(x, "Places")) && at_first_place(*w)) || program.ended(); });
  ASSERT_TRUE(w.has_value()) << "no window; the runtime said: " << program.standard_error();
  EXPECT_TRUE(at_first_place(*w)) << w->width << " x " << w->height << " at " << w->x << ", "
                                  << w->y;
}

}  // namespace
