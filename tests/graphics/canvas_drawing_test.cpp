/*
 * Tests a canvas's line, oval and text drawing, either against hand-worked pixel sets or against
 * the same drawing done another way. The Drawing fixture makes black XRGB8888 canvases and reads
 * back every non-black pixel as a set of points, so each check compares exactly which pixels
 * changed, usually together with how far modCount moved. Lines are compared with reference_line, a
 * 64-bit region-code clip followed by a Bresenham error-term walk, over random end points,
 * viewports and origins. Clipped ovals are compared with an unclipped oval cut to the viewport by
 * hand, and clipped text with an unclipped copy.
 */
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "device_helpers.h"
#include "graphics/canvas.h"
#include "graphics/font.h"
#include "graphics/line_math.h"
#include "base/fpu.h"
#include "surface_helpers.h"

namespace {

using namespace testing_gfx;
using Point = std::pair<int64_t, int64_t>;

class Drawing : public ::testing::Test {
 protected:
  // Clears at once so the test starts from black and drawn() sees only what the test itself adds.
  std::unique_ptr<Canvas> make(int32_t w, int32_t h) {
    auto c = std::make_unique<Canvas>(nullptr,
                                      make_surface(dd.dd, w, h, os::pixel_format_xrgb8888()), 0);
    c->cls();
    return c;
  }
  // The pixels that are not black.
  static std::set<Point> drawn(Canvas& c) {
    // Scans the whole surface rather than the viewport, so any pixel written outside the viewport
    // shows up as a mismatch.
    std::set<Point> points;
    Pixels p(c.surface);
    for (int32_t y = 0; y < c.height(); ++y)
      for (int32_t x = 0; x < c.width(); ++x)
        if (p.get(x, y) != 0) points.insert({x, y});
    return points;
  }
  DirectDrawRef dd;
};

// The clip and the steps as written out: region codes, the first point moved first, products
// exact in 64 bits (end points here stay within 2^30), then the error-term walk.
std::vector<Point> reference_line(int64_t x0, int64_t y0, int64_t x1, int64_t y1, const Rect& v) {
  // Viewport right and bottom are exclusive, so the last drawable column and row are one less; a
  // 64 by 48 viewport at 0,0 gives xmax 63 and ymax 47.
  const int64_t xmax = v.right - 1, ymax = v.bottom - 1;
  // Bit 1 is below, 2 above, 4 right and 8 left of the viewport; a point inside has code 0.
  auto code = [&](int64_t x, int64_t y) {
    return (y > ymax ? 1 : y < v.top ? 2 : 0) | (x > xmax ? 4 : x < v.left ? 8 : 0);
  };
  for (;;) {
    const int c0 = code(x0, y0), c1 = code(x1, y1);
    if ((c0 | c1) == 0) break;
    // A bit shared by both ends means both lie past the same edge, so the line misses the viewport
    // and draws nothing.
    if ((c0 & c1) != 0) return {};
    // The first end point is moved while it is outside, and only then the second; that order
    // decides where the truncated intersections fall.
    const int c = c0 != 0 ? c0 : c1;
    int64_t x, y;
    // The divisor is never zero: if both ends lay past the same edge, the shared-bit test would
    // already have returned. Division truncates toward zero; for (-10,3) to (1000,3) with code 8,
    // x becomes 0 and y is 3 + 10 * 0 / 1010 = 3.
    if (c & 1)
      y = ymax, x = x0 + (ymax - y0) * (x1 - x0) / (y1 - y0);
    else if (c & 2)
      y = v.top, x = x0 + (v.top - y0) * (x1 - x0) / (y1 - y0);
    else if (c & 4)
      x = xmax, y = y0 + (xmax - x0) * (y1 - y0) / (x1 - x0);
    else
      x = v.left, y = y0 + (v.left - x0) * (y1 - y0) / (x1 - x0);
    (c0 != 0 ? x0 : x1) = x;
    (c0 != 0 ? y0 : y1) = y;
  }
  std::vector<Point> points;
  // sx and sy are the step directions and ax, ay the lengths along each axis.
  const int64_t dx = x1 - x0, dy = y1 - y0, sx = dx >= 0 ? 1 : -1, sy = dy >= 0 ? 1 : -1;
  const int64_t ax = dx * sx, ay = dy * sy;
  int64_t x = x0, y = y0;
  // Ties such as diagonals take the y-major branch. Both ends are included, so ax + 1 points are
  // drawn. For (0,0) to (4,2), e starts at -4 and the walk gives (0,0), (1,1), (2,1), (3,2),
  // (4,2), as LineCases expects.
  if (ax > ay) {
    for (int64_t n = 0, e = -ax; n <= ax; ++n) {
      points.push_back({x, y});
      x += sx, e += 2 * ay;
      if (e >= 0) y += sy, e -= 2 * ax;
    }
  } else {
    for (int64_t n = 0, e = -ay; n <= ay; ++n) {
      points.push_back({x, y});
      y += sy, e += 2 * ax;
      if (e >= 0) x += sx, e -= 2 * ay;
    }
  }
  return points;
}

// mul_div must form the full product before dividing and truncate toward zero: 3 * -7 / 2 is -10,
// and the second case's product, 2^80, is past 64 bits.
TEST(MulDiv, ExactProductTruncatedQuotient) {
  struct Case {
    int64_t a, b, c, q;
  };
  const Case cases[] = {
      {3, -7, 2, -10},
      {1099511627776LL, 1099511627776LL, 1073741824LL, 1125899906842624LL},
      {-8589934587LL, 8589934591LL, 8589934599LL, -8589934579LL},
      {8589934591LL, -8589934589LL, -17179869183LL, 4294967294LL},
      {4294967297LL, 4294967295LL, -4294967296LL, -4294967295LL},
      {-17179869184LL, 17179869183LL, 17179869185LL, -17179869182LL},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mul_div(c.a, c.b, c.c), c.q) << c.a << " " << c.b << " " << c.c;
}

TEST_F(Drawing, LineCases) {
  struct Case {
    int32_t ox, oy, x0, y0, x1, y1;
    std::vector<Point> points;  // empty: count only
    size_t count;
  };
  std::vector<Point> row3, diagonal;
  for (int64_t x = 0; x < 640; ++x) row3.push_back({x, 3});
  for (int64_t i = 0; i < 480; ++i) diagonal.push_back({i, i});
  // The first case adds the origin to both ends: (5,5) with origin (10,10) lights (15,15). A
  // column from y 2 to y 6 lights five pixels because both ends count.
  const Case cases[] = {
      {10, 10, 5, 5, 5, 5, {{15, 15}}, 1},
      {0, 0, -10, 3, 1000, 3, row3, 640},
      {0, 0, -50, 0, -10, 400, {}, 0},  // wholly left
      {0, 0, 0, 0, 9, 9, {}, 10},
      {0, 0, 0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}, 5},
      // Columns and diagonals of odd and even lengths, either way up.
      {0, 0, 7, 2, 7, 6, {{7, 2}, {7, 3}, {7, 4}, {7, 5}, {7, 6}}, 5},
      {0, 0, 7, 5, 7, 2, {{7, 2}, {7, 3}, {7, 4}, {7, 5}}, 4},
      {0, 0, 6, 1, 2, 5, {{6, 1}, {5, 2}, {4, 3}, {3, 4}, {2, 5}}, 5},
      {0, 0, 3, 5, 6, 2, {{3, 5}, {4, 4}, {5, 3}, {6, 2}}, 4},
      // Far end points: 32-bit products of the clip go wrong here.
      {0, 0, -50000, -50000, 50000, 50000, diagonal, 480},
      {0, 0, 1000000000, 1000000000, -1000000000, -1000000000, diagonal, 480},
      // End points past the 32-bit range once the origin is added; products past 64 bits.
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MIN, INT_MIN, diagonal, 480},
  };
  for (const Case& c : cases) {
    auto canvas = make(640, 480);
    canvas->setOrigin(c.ox, c.oy);
    const int32_t before = canvas->modCount();
    canvas->line(c.x0, c.y0, c.x1, c.y1);
    const std::set<Point> got = drawn(*canvas);
    EXPECT_EQ(got.size(), c.count) << c.x0 << "," << c.y0;
    // A line raises modCount once per pixel it lights, so the rise must equal the pixel count.
    EXPECT_EQ(canvas->modCount() - before, static_cast<int32_t>(c.count));
    if (!c.points.empty()) {
      EXPECT_EQ(got, std::set<Point>(c.points.begin(), c.points.end())) << c.x0;
    }
  }
}

TEST_F(Drawing, LinesMatchTheReferenceOverRandomEndPoints) {
  // The fixed seed keeps every run on the same trials.
  std::mt19937 rng(20240608);
  auto canvas = make(64, 48);
  // Ranges rotate from near the canvas up to 2^30, which keeps the reference's 64-bit products
  // exact.
  const int64_t ranges[] = {80, 2000, 1 << 20, 1 << 30};
  for (int trial = 0; trial < 4000; ++trial) {
    const int64_t range = ranges[trial % 4];
    std::uniform_int_distribution<int64_t> coord(-range, range);
    std::uniform_int_distribution<int32_t> small(-20, 70);
    // The whole-canvas viewport and zero origin are set before cls, so the clear is not limited by
    // the previous trial's viewport.
    canvas->setViewport(0, 0, 64, 48);
    canvas->setOrigin(0, 0);
    canvas->cls();
    const int32_t vx = small(rng) / 2, vy = small(rng) / 2;
    // Positions and sizes may be negative or run off the surface; setViewport cuts them, and the
    // reference reads the cut result from canvas->viewport.
    canvas->setViewport(vx, vy, small(rng) + 10, small(rng) + 10);
    canvas->setOrigin(small(rng), small(rng));
    int32_t x0 = static_cast<int32_t>(coord(rng)), y0 = static_cast<int32_t>(coord(rng));
    int32_t x1 = static_cast<int32_t>(coord(rng)), y1 = static_cast<int32_t>(coord(rng));
    // Trial 0 meets both rules and draws a single point.
    if (trial % 7 == 0) x1 = x0;  // vertical and horizontal ones too
    if (trial % 11 == 0) y1 = y0;
    int32_t ox, oy;
    canvas->getOrigin(ox, oy);
    // The origin is added in 64 bits here, so sums past the 32-bit range cannot wrap round.
    const std::vector<Point> expected = reference_line(
        int64_t{x0} + ox, int64_t{y0} + oy, int64_t{x1} + ox, int64_t{y1} + oy, canvas->viewport);
    const int32_t before = canvas->modCount();
    canvas->line(x0, y0, x1, y1);
    ASSERT_EQ(drawn(*canvas), std::set<Point>(expected.begin(), expected.end()))
        << trial << ": " << x0 << "," << y0 << " " << x1 << "," << y1;
    ASSERT_EQ(canvas->modCount() - before, static_cast<int32_t>(expected.size()));
  }
}

// Rows of inclusive column ranges.
using Spans = std::vector<std::vector<std::pair<int, int>>>;

// Each row index becomes y and each inclusive span is expanded into its columns.
std::set<Point> points_of(const Spans& rows) {
  std::set<Point> p;
  for (size_t y = 0; y < rows.size(); ++y)
    for (auto [a, b] : rows[y])
      for (int x = a; x <= b; ++x) p.insert({x, static_cast<int64_t>(y)});
  return p;
}

TEST_F(Drawing, OvalSpans) {
  const Spans solid = {{{3, 6}}, {{1, 8}}, {{1, 8}}, {{0, 9}}, {{0, 9}},
                       {{0, 9}}, {{0, 9}}, {{1, 8}}, {{1, 8}}, {{3, 6}}};
  // clang-format off
  const Spans outline = {{{3, 6}}, {{1, 2}, {7, 8}}, {{1, 1}, {8, 8}}, {{0, 0}, {9, 9}}, {{0, 0}, {9, 9}},
                         {{0, 0}, {9, 9}}, {{0, 0}, {9, 9}}, {{1, 1}, {8, 8}}, {{1, 2}, {7, 8}}, {{3, 6}}};
  // clang-format on
  for (bool fill : {true, false}) {
    auto c = make(12, 12);
    const int32_t before = c->modCount();
    // A 10 by 10 oval at 0,0 stays within columns and rows 0 to 9, and raises modCount by one for
    // the whole oval rather than per pixel.
    c->oval(0, 0, 10, 10, fill);
    EXPECT_EQ(drawn(*c), points_of(fill ? solid : outline)) << fill;
    EXPECT_EQ(c->modCount(), before + 1);
    // With an origin the same shape moves.
    auto moved = make(20, 20);
    moved->setOrigin(4, 5);
    moved->oval(0, 0, 10, 10, fill);
    std::set<Point> shifted;
    for (auto [x, y] : points_of(fill ? solid : outline)) shifted.insert({x + 4, y + 5});
    EXPECT_EQ(drawn(*moved), shifted);
  }
  auto c = make(12, 12);
  const int32_t before = c->modCount();
  // Zero or negative sizes and an oval wholly off the viewport draw nothing and leave modCount
  // unchanged.
  for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {-5, 10}, {10, -5}}) c->oval(0, 0, w, h, true);
  c->oval(20, 20, 5, 5, true);  // off the viewport
  EXPECT_TRUE(drawn(*c).empty());
  EXPECT_EQ(c->modCount(), before);
}

TEST_F(Drawing, AClippedOvalIsTheWholeOvalCutToTheViewport) {
  const uint16_t saved = fpu::control_word();
  fpu::set_control_word(fpu::kProgramWord);  // as while a program runs
  std::mt19937 rng(7);
  // Ovals and viewports are drawn from ranges that straddle every canvas edge; whole keeps its
  // full viewport as the reference.
  std::uniform_int_distribution<int32_t> pos(-60, 90), size(1, 140), view(-10, 70);
  auto whole = make(100, 80);
  auto cut = make(100, 80);
  for (int trial = 0; trial < 600; ++trial) {
    whole->cls();
    cut->setViewport(0, 0, 100, 80);
    cut->cls();
    const int32_t vx = view(rng), vy = view(rng);
    cut->setViewport(vx, vy, view(rng) + 20, view(rng) + 20);
    const Rect v = cut->viewport;
    const int32_t x = pos(rng), y = pos(rng), w = size(rng), h = size(rng);
    const bool fill = trial % 2 == 0;
    whole->oval(x, y, w, h, fill);
    cut->oval(x, y, w, h, fill);
    std::set<Point> expected;
    for (auto [px, py] : drawn(*whole))
      if (px >= v.left && px < v.right && py >= v.top && py < v.bottom) expected.insert({px, py});
    ASSERT_EQ(drawn(*cut), expected)
        << trial << ": " << x << "," << y << " " << w << "x" << h << " fill " << fill;
  }
  // A vast oval round the viewport: filled it covers all of it, its outline passes outside.
  auto vast = make(64, 48);
  // The oval spans -2^29 to 2^29 in both directions, so the small canvas lies deep inside it:
  // filling covers every pixel, while the outline passes far outside.
  vast->oval(-(1 << 29), -(1 << 29), 1 << 30, 1 << 30, true);
  EXPECT_EQ(drawn(*vast).size(), 64u * 48u);
  vast->cls();
  vast->oval(-(1 << 29), -(1 << 29), 1 << 30, 1 << 30, false);
  EXPECT_TRUE(drawn(*vast).empty());
  fpu::set_control_word(saved);
}

// Text canvases come from a 320 by 240 device and use a 16-pixel font with yellow as the draw
// colour.
class Text : public ::testing::Test {
 protected:
  Text() : device(320, 240) {}
  Canvas* canvas() {
    Canvas* c = device->createCanvas(200, 40, 0);
    c->setFont(font);
    c->setColor(0xFFFF00);
    return c;
  }
  // Row-major raw values, indexed as y * width + x.
  static std::vector<uint32_t> pixels(Canvas& c) {
    std::vector<uint32_t> p;
    Pixels raw(c.surface);
    for (int32_t y = 0; y < c.height(); ++y)
      for (int32_t x = 0; x < c.width(); ++x) p.push_back(raw.get(x, y));
    return p;
  }
  DeviceRef device;
  // device is declared before font, so it is constructed before loadFont is called on it.
  Font* font = device->loadFont("Liberation Sans", 16, 0);
};

TEST_F(Text, OnlyCharactersReachingTheViewportAreDrawnEachWhereItBelongs) {
  ASSERT_NE(font, nullptr);
  // The text starts 12 pixels left of the canvas and mixes wide and narrow glyphs with bytes above
  // 0x7F.
  const std::string s = "Wide \xC6\xE6 and narrow il \xFF|";
  // Each left edge puts the viewport boundary across different characters.
  for (int32_t left : {0, 17, 40, 90}) {
    Canvas* whole = canvas();
    Canvas* cut = canvas();
    cut->setViewport(left, 5, 80, 30);
    whole->text(-12, 8, s);
    cut->text(-12, 8, s);
    const std::vector<uint32_t> a = pixels(*whole), b = pixels(*cut);
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 200; ++x) {
        const bool inside = x >= left && x < left + 80 && y >= 5 && y < 35;
        ASSERT_EQ(b[y * 200 + x], inside ? a[y * 200 + x] : 0u) << left << ": " << x << "," << y;
      }
  }
}

TEST_F(Text, NothingIsDrawnOutsideTheViewportOrWithoutAFont) {
  ASSERT_NE(font, nullptr);
  Canvas* c = canvas();
  c->setViewport(10, 10, 100, 20);
  const int32_t before = c->modCount();
  // A line whose bottom touches the viewport top, text wholly below, right or left of it, an empty
  // string and a null font must all leave modCount unchanged.
  c->text(0, 10 - font->height(), "above");  // its bottom is the viewport's top
  c->text(0, 30, "below");
  c->text(110, 12, "right");
  c->text(-500, 12, "left of it all");
  c->text(20, 12, "");
  c->setFont(nullptr);
  c->text(20, 12, "no font");
  EXPECT_EQ(c->modCount(), before);
  c->setFont(font);
  // Once a single row reaches the viewport, the call draws and counts once.
  c->text(0, 11 - font->height(), "one row shows");
  EXPECT_EQ(c->modCount(), before + 1);
}

TEST_F(Text, TheOriginAppliesAndTheDrawColourIsUsed) {
  ASSERT_NE(font, nullptr);
  Canvas* plain = canvas();
  Canvas* moved = canvas();
  moved->setOrigin(7, 3);
  plain->text(9, 6, "Origin");
  // The origin (7,3) plus (2,3) gives (9,6), the plain canvas's position.
  moved->text(2, 3, "Origin");
  EXPECT_EQ(pixels(*plain), pixels(*moved));
  int32_t coloured = 0;
  for (uint32_t p : pixels(*plain)) {
    // Only black or the exact draw colour may appear, so glyph pixels must be written without
    // blending.
    EXPECT_TRUE(p == 0 || p == 0xFFFF00u);
    coloured += p == 0xFFFF00u;
  }
  EXPECT_GT(coloured, 20);
}

}  // namespace
