#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "graphics/canvas.h"
#include "surface_helpers.h"

namespace {

using namespace testing_gfx;

class CollisionTest : public ::testing::Test {
 protected:
  std::unique_ptr<Canvas> make(int32_t w, int32_t h,
                               const os::DDPixelFormat& f = os::pixel_format_xrgb8888()) {
    auto c = std::make_unique<Canvas>(nullptr, make_surface(dd.dd, w, h, f), 0);
    c->cls();
    return c;
  }
  // Opaque pixels at random, in colours that differ from the mask colour (black) only in some
  // channels; density in percent.
  void scatter(Canvas& c, int density) {
    for (int32_t y = 0; y < c.height(); ++y)
      for (int32_t x = 0; x < c.width(); ++x)
        if (static_cast<int>(rng() % 100) < density) {
          const uint32_t colours[] = {0xFF0000, 0x000800, 0x000008, 0x123456};
          c.writePixel(x, y, colours[rng() % 4]);
        }
  }
  void solid(Canvas& c) {
    c.setColor(0xFFFFFF);
    c.rect(0, 0, c.width(), c.height(), true);
  }
  // The definition, pixel by pixel through the read routine.
  static bool opaque(Canvas& c, int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= c.width() || y >= c.height()) return false;
    const uint32_t key = c.getMask() & 0xFFFFFF;
    return (c.readPixel(static_cast<int32_t>(x), static_cast<int32_t>(y)) & 0xFFFFFF) != key;
  }
  static bool reference_collide(Canvas& a, int32_t x1, int32_t y1, Canvas& b, int32_t x2,
                                int32_t y2) {
    const int64_t ax = int64_t{x1} - a.handleX, ay = int64_t{y1} - a.handleY;
    const int64_t bx = int64_t{x2} - b.handleX, by = int64_t{y2} - b.handleY;
    for (int32_t y = 0; y < a.height(); ++y)
      for (int32_t x = 0; x < a.width(); ++x)
        if (opaque(a, x, y) && opaque(b, ax + x - bx, ay + y - by)) return true;
    return false;
  }
  static bool reference_rect(Canvas& a, int32_t x1, int32_t y1, int32_t rx, int32_t ry, int32_t rw,
                             int32_t rh) {
    const int64_t ax = int64_t{x1} - a.handleX, ay = int64_t{y1} - a.handleY;
    for (int32_t y = 0; y < a.height(); ++y)
      for (int32_t x = 0; x < a.width(); ++x)
        if (ax + x >= rx && ax + x < int64_t{rx} + rw && ay + y >= ry &&
            ay + y < int64_t{ry} + rh && opaque(a, x, y))
          return true;
    return false;
  }

  DirectDrawRef dd;
  std::mt19937 rng{99};
};

// Every horizontal offset from well left of the other canvas to well right of it, for widths
// round the word size: offsets 0, 31, 32, 33 and the overlaps that end on or one past a word
// boundary all occur.
TEST_F(CollisionTest, CollideMatchesPixelByPixelComparison) {
  const int32_t widths[] = {31, 32, 33, 64, 65};
  int hits = 0, misses = 0;
  for (const os::DDPixelFormat& f : {os::pixel_format_xrgb8888(), os::pixel_format_rgb565()}) {
    for (int32_t wa : widths) {
      for (int32_t wb : widths) {
        auto a = make(wa, 3 + rng() % 4, f);
        auto b = make(wb, 3 + rng() % 4, f);
        scatter(*a, 4);
        scatter(*b, 4);
        b->setHandle(rng() % 3, 0);
        for (int32_t dx = -wb - 1; dx <= wa + 1; ++dx) {
          const int32_t dy = static_cast<int32_t>(rng() % 7) - 3;
          const bool expect = reference_collide(*a, 5, 7, *b, 5 + dx, 7 + dy);
          ASSERT_EQ(a->collide(5, 7, *b, 5 + dx, 7 + dy, false), expect)
              << wa << " and " << wb << " at " << dx << "," << dy;
          ASSERT_EQ(b->collide(5 + dx, 7 + dy, *a, 5, 7, false), expect);
          (expect ? hits : misses)++;
        }
      }
    }
  }
  EXPECT_GT(hits, 100);
  EXPECT_GT(misses, 100);
}

TEST_F(CollisionTest, RectCollideMatchesPixelByPixelComparison) {
  int hits = 0, misses = 0;
  for (int32_t w : {31, 32, 33, 64, 65}) {
    auto a = make(w, 5);
    scatter(*a, 3);
    for (int round = 0; round < 400; ++round) {
      const int32_t rx = static_cast<int32_t>(rng() % (w + 10)) - 5;
      const int32_t ry = static_cast<int32_t>(rng() % 9) - 2;
      const int32_t rw = static_cast<int32_t>(rng() % 40), rh = static_cast<int32_t>(rng() % 5);
      const bool expect = reference_rect(*a, 0, 0, rx, ry, rw, rh);
      ASSERT_EQ(a->rectCollide(0, 0, rx, ry, rw, rh, false), expect)
          << w << ": " << rx << "," << ry << " " << rw << "x" << rh;
      (expect ? hits : misses)++;
    }
  }
  EXPECT_GT(hits, 100);
  EXPECT_GT(misses, 100);
}

TEST_F(CollisionTest, SolidFramesCollideOnlyWhenTheyOverlap) {
  auto a = make(16, 16), b = make(16, 16);
  solid(*a);
  solid(*b);
  EXPECT_FALSE(a->collide(0, 0, *b, 16, 0, false));
  EXPECT_FALSE(a->collide(0, 0, *b, 16, 0, true));
  EXPECT_TRUE(a->collide(0, 0, *b, 15, 0, false));
  EXPECT_TRUE(a->collide(0, 0, *b, 0, -15, false));
  EXPECT_FALSE(a->collide(0, 0, *b, 0, -16, false));
}

TEST_F(CollisionTest, BoxesOverlapWithoutTheOpaquePixelsMeeting) {
  auto a = make(16, 16), b = make(16, 16);
  for (Canvas* c : {a.get(), b.get()}) {
    c->plot(0, 0);
    c->plot(15, 15);
  }
  EXPECT_TRUE(a->collide(0, 0, *b, 8, 8, true));
  EXPECT_FALSE(a->collide(0, 0, *b, 8, 8, false));
  EXPECT_TRUE(a->collide(0, 0, *b, 15, 15, false));  // corner on corner
  EXPECT_TRUE(a->collide(0, 0, *b, 0, 0, false));    // one canvas with itself
  EXPECT_TRUE(a->collide(0, 0, *a, 15, 15, false));
}

TEST_F(CollisionTest, HandlesShiftThePositions) {
  auto a = make(20, 20), b = make(20, 20);
  scatter(*a, 10);
  scatter(*b, 10);
  for (int32_t dx = -20; dx <= 20; dx += 3) {
    a->setHandle(0, 0);
    const bool plain = a->collide(0, 0, *b, dx, 1, false);
    const bool plainRect = a->rectCollide(0, 0, dx, 1, 5, 5, false);
    a->setHandle(8, 8);
    EXPECT_EQ(a->collide(8, 8, *b, dx, 1, false), plain) << dx;
    EXPECT_EQ(a->rectCollide(8, 8, dx, 1, 5, 5, false), plainRect) << dx;
  }
}

TEST_F(CollisionTest, EmptyRectanglesNeverCollide) {
  auto a = make(40, 8);
  solid(*a);
  struct Case {
    int32_t rx, ry, rw, rh;
  };
  const Case cases[] = {{5, 2, 0, 3},  {5, 2, 3, 0},  {5, 2, -1, 3},
                        {5, 2, 3, -4}, {33, 2, 0, 1}, {0, 0, 0, 0}};
  for (const Case& k : cases) {
    EXPECT_FALSE(a->rectCollide(0, 0, k.rx, k.ry, k.rw, k.rh, false))
        << k.rx << " " << k.rw << "x" << k.rh;
    EXPECT_FALSE(a->rectCollide(0, 0, k.rx, k.ry, k.rw, k.rh, true))
        << k.rx << " " << k.rw << "x" << k.rh;
  }
  EXPECT_TRUE(a->rectCollide(0, 0, 5, 2, 1, 1, false));
}

TEST_F(CollisionTest, MaskLayout) {
  auto a = make(33, 2);
  a->plot(5, 0);
  a->setColor(0x808080);
  a->plot(31, 1);
  a->plot(32, 1);
  ASSERT_FALSE(a->rectCollide(0, 0, 6, 0, 1, 2, false));  // the first test builds the mask
  ASSERT_EQ(a->collisionMask.size(), 4u);
  EXPECT_EQ(a->collisionMask[0], 0x80000000u >> 5);
  EXPECT_EQ(a->collisionMask[1], 0u);
  EXPECT_EQ(a->collisionMask[2], 1u);           // pixel 31: the word's last bit
  EXPECT_EQ(a->collisionMask[3], 0x80000000u);  // pixel 32 alone; the 31 bits past the edge are 0
  // A one-pixel-wide rectangle tests exactly its column.
  EXPECT_TRUE(a->rectCollide(0, 0, 5, 0, 1, 1, false));
  EXPECT_FALSE(a->rectCollide(0, 0, 4, 0, 1, 2, false));
  EXPECT_TRUE(a->rectCollide(0, 0, 31, 1, 1, 1, false));
  EXPECT_TRUE(a->rectCollide(0, 0, 32, 1, 1, 1, false));
}

TEST_F(CollisionTest, BoxOnlyTestsMakeNoMask) {
  auto a = make(8, 8), b = make(8, 8);
  EXPECT_TRUE(a->collide(0, 0, *b, 4, 4, true));
  EXPECT_TRUE(a->rectCollide(0, 0, 4, 4, 1, 1, true));
  EXPECT_TRUE(a->collisionMask.empty());
  EXPECT_TRUE(b->collisionMask.empty());
}

TEST_F(CollisionTest, MaskColourChangesLeaveStaleBitsUntilRedrawn) {
  auto a = make(40, 4);
  a->setColor(0x00FF00);
  a->plot(3, 1);
  a->plot(35, 2);
  ASSERT_TRUE(a->rectCollide(0, 0, 3, 1, 1, 1, false));
  a->setMask(0x00FF00);  // the plotted colour is now the mask colour...
  EXPECT_TRUE(a->rectCollide(0, 0, 3, 1, 1, 1, false));   // ...but the old bits stay
  EXPECT_FALSE(a->rectCollide(0, 0, 0, 0, 3, 4, false));  // and black stays transparent
  a->setColor(0x0000FF);
  a->plot(20, 1);  // rebuilds the mask word of that pixel: row 1, columns 0 to 31
  EXPECT_FALSE(a->rectCollide(0, 0, 3, 1, 1, 1, false));
  EXPECT_TRUE(a->rectCollide(0, 0, 0, 1, 3, 1, false));   // black is opaque there now
  EXPECT_FALSE(a->rectCollide(0, 0, 0, 0, 3, 1, false));  // but not in the rows not redrawn
  EXPECT_TRUE(a->rectCollide(0, 0, 35, 2, 1, 1, false));  // another word, not redrawn
}

TEST_F(CollisionTest, DrawingKeepsTheMaskCurrent) {
  auto a = make(40, 4), b = make(40, 4), src = make(4, 4);
  a->plot(10, 1);
  ASSERT_TRUE(a->collide(0, 0, *b, 0, 0, false) == false);
  b->plot(10, 1);
  EXPECT_TRUE(a->collide(0, 0, *b, 0, 0, false));
  a->setColor(0);
  a->plot(10, 1);  // a plot of the mask colour
  EXPECT_FALSE(a->collide(0, 0, *b, 0, 0, false));
  solid(*src);
  a->blit(30, 0, *src, 0, 0, 4, 4, true);
  EXPECT_TRUE(a->rectCollide(0, 0, 33, 3, 1, 1, false));
  a->cls();
  EXPECT_FALSE(a->rectCollide(0, 0, 0, 0, 40, 4, false));
  a->setColor(0xFFFFFF);
  a->rect(0, 0, 2, 2, false);
  EXPECT_TRUE(a->rectCollide(0, 0, 1, 1, 1, 1, false));
}

TEST_F(CollisionTest, TheLastUnlockRefreshesTheMaskAfterFastWrites) {
  auto a = make(40, 4), other = make(40, 4);
  ASSERT_FALSE(a->rectCollide(0, 0, 0, 0, 40, 4, false));
  a->lock();
  a->lock();
  a->writePixelFast(37, 2, 0xFFFFFF);
  a->unlock();
  EXPECT_FALSE(a->rectCollide(0, 0, 37, 2, 1, 1, false));  // still locked: not yet
  a->unlock();
  EXPECT_TRUE(a->rectCollide(0, 0, 37, 2, 1, 1, false));

  // Copied pixels are not counted, so they do not reach the mask.
  other->plot(5, 1);
  a->copyPixel(5, 1, *other, 5, 1);
  EXPECT_FALSE(a->rectCollide(0, 0, 5, 1, 1, 1, false));
  // Damage counts them and refreshes the part on the surface.
  a->damage(Rect{-10, -10, 8, 8});
  EXPECT_TRUE(a->rectCollide(0, 0, 5, 1, 1, 1, false));
}

}  // namespace
