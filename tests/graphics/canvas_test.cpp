/*
 * Tests canvas state, viewport and position clipping, rect, blit, locking, pixel access, the
 * modification counter and backup, together with the rectangle helpers. The fixture makes canvases
 * over surfaces of a chosen pixel format and memory caps. at reads raw native values, and number
 * gives every pixel a distinct value, so a copied pixel can be traced back to its source. Most
 * tests check both the pixels and modCount, which rises for each rect, blit, plot, writePixel or
 * cls that reaches the surface and not for copyPixel. Locks nest per canvas, and only a canvas's
 * outermost lock and unlock reach the surface.
 */
#include "graphics/canvas.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <memory>
#include <thread>

#include "surface_helpers.h"

namespace {

using namespace testing_gfx;

class CanvasTest : public ::testing::Test {
 protected:
  // Defaults to an offscreen XRGB8888 surface; the EXPECT reports a failed surface creation at its
  // source.
  std::unique_ptr<Canvas> make(int32_t w, int32_t h,
                               const os::DDPixelFormat& f = os::pixel_format_xrgb8888(),
                               uint32_t caps = os::DDSCAPS_OFFSCREENPLAIN) {
    os::Surface* s = make_surface(dd.dd, w, h, f, caps);
    EXPECT_NE(s, nullptr);
    return std::make_unique<Canvas>(nullptr, s, 0);
  }
  // Native pixel values straight from the surface.
  static uint32_t at(Canvas& c, int32_t x, int32_t y) { return Pixels(c.surface).get(x, y); }
  // Gives every pixel a value of its own: 1 + x + 100 * y.
  static void number(Canvas& c) {
    Pixels p(c.surface);
    for (int32_t y = 0; y < c.height(); ++y)
      for (int32_t x = 0; x < c.width(); ++x) p.set(x, y, static_cast<uint32_t>(1 + x + 100 * y));
  }
  // Width and height are stored in right and bottom here, as the expected rectangles in the
  // viewport tests are written.
  static Rect viewport(const Canvas& c) {
    int32_t x, y, w, h;
    c.getViewport(x, y, w, h);
    return Rect{x, y, w, h};
  }

  DirectDrawRef dd;
};

bool same(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// rect_intersect cuts r to the bounds in place and returns true only for a non-empty overlap; on
// false r is left unchanged. Right and bottom are exclusive, so a rectangle starting at 10 only
// touches bounds ending at 10.
TEST(RectHelpers, IntersectCutsOverlapsAndRefusesTouchingOrEmpty) {
  const Rect bounds{0, 0, 10, 10};
  struct Case {
    Rect r;
    bool result;
    Rect after;
  };
  const Case cases[] = {
      {{10, 0, 12, 5}, false, {10, 0, 12, 5}},    // touches the right edge
      {{-5, -5, 0, 10}, false, {-5, -5, 0, 10}},  // touches the left edge
      {{0, 10, 5, 11}, false, {0, 10, 5, 11}},    // touches the bottom
      {{2, 2, 2, 8}, false, {2, 2, 2, 8}},        // empty
      {{5, 5, 4, 6}, false, {5, 5, 4, 6}},        // inverted
      {{-3, 2, 4, 20}, true, {0, 2, 4, 10}},
      {{9, 9, 10, 10}, true, {9, 9, 10, 10}},
      {{-100, -100, 100, 100}, true, {0, 0, 10, 10}},
  };
  for (const Case& c : cases) {
    Rect r = c.r;
    EXPECT_EQ(rect_intersect(bounds, r), c.result) << c.r.left << "," << c.r.top;
    EXPECT_TRUE(same(r, c.after)) << c.r.left << "," << c.r.top;
  }
  Rect r{0, 0, 5, 5};
  EXPECT_FALSE(rect_intersect(Rect{0, 0, 0, 0}, r));  // empty bounds meet nothing
}

// Each amount an edge of r moves, partner's matching edge moves too: left -5 to 0 takes partner's
// left from 0 to 5, right 12 to 10 takes 17 to 15, and bottom 14 to 10 takes 12 to 8. With no
// overlap, neither rectangle changes.
TEST(RectHelpers, ClipPairMovesThePartnersEdgesByTheSameAmounts) {
  const Rect bounds{0, 0, 10, 10};
  Rect r{-5, 2, 12, 14}, partner{0, 0, 17, 12};
  ASSERT_TRUE(rect_clip_pair(bounds, r, partner));
  EXPECT_TRUE(same(r, Rect{0, 2, 10, 10}));
  EXPECT_TRUE(same(partner, Rect{5, 0, 15, 8}));

  Rect touching{10, 0, 15, 5}, p2{1, 2, 6, 7};
  EXPECT_FALSE(rect_clip_pair(bounds, touching, p2));
  EXPECT_TRUE(same(touching, Rect{10, 0, 15, 5}));
  EXPECT_TRUE(same(p2, Rect{1, 2, 6, 7}));
}

// Colours are held as native values and reported back as ARGB: white in 565 loses its low bits as
// 0xFFF8FCF8. The default black mask reads with full alpha on formats without alpha but with alpha
// 0 on A888.
TEST_F(CanvasTest, FreshCanvasState) {
  struct Case {
    const char* what;
    os::DDPixelFormat format;
    uint32_t color, mask;
  };
  const Case cases[] = {
      {"X888", os::pixel_format_xrgb8888(), 0xFFFFFFFF, 0xFF000000},
      {"565", os::pixel_format_rgb565(), 0xFFF8FCF8, 0xFF000000},
      {"A888", os::pixel_format_argb8888(), 0xFFFFFFFF, 0x00000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto canvas = make(20, 10, c.format);
    EXPECT_EQ(canvas->width(), 20);
    EXPECT_EQ(canvas->height(), 10);
    EXPECT_EQ(canvas->depth(), static_cast<int32_t>(c.format.rgbBitCount));
    EXPECT_EQ(canvas->getColor(), c.color);
    EXPECT_EQ(canvas->colorArgb, 0xFFFFFFFFu);
    EXPECT_EQ(canvas->getMask(), c.mask);
    EXPECT_EQ(canvas->format.toArgb(canvas->clsNative), 0xFF000000u);
    EXPECT_TRUE(same(viewport(*canvas), Rect{0, 0, 20, 10}));
    int32_t x = 1, y = 1;
    canvas->getOrigin(x, y);
    EXPECT_EQ(x | y, 0);
    canvas->getHandle(x, y);
    EXPECT_EQ(x | y, 0);
    EXPECT_EQ(canvas->modCount(), 0);
    EXPECT_EQ(canvas->lockCount, 0);
    EXPECT_EQ(canvas->lockedPixels, nullptr);
    EXPECT_TRUE(canvas->collisionMask.empty());
    EXPECT_EQ(canvas->maskWordsPerRow, 1);
  }
  // maskWordsPerRow holds one word per 32 columns rounded up, so 20 columns need 1 and 33 need 2.
  auto wide = make(33, 1);
  EXPECT_EQ(wide->maskWordsPerRow, 2);
}

TEST_F(CanvasTest, ColoursCarryTheSurfacesPrecision) {
  auto c = make(4, 4, os::pixel_format_rgb565());
  // In 565, red 0x12 keeps its top 5 bits as 0x10, green 0x34 its top 6 as 0x34 and blue 0x56 its
  // top 5 as 0x50; colorArgb keeps the value as given.
  c->setColor(0x00123456);
  EXPECT_EQ(c->getColor(), 0xFF103450u);
  EXPECT_EQ(c->colorArgb, 0xFF123456u);
  c->setClsColor(0x00FFFFFF);
  c->cls();
  EXPECT_EQ(at(*c, 3, 3), 0xFFFFu);
  // The native match ignores alpha, so the mask reads back with the surface's own alpha.
  c->setMask(0x80FFFFFF);  // the alpha is kept but a surface without alpha cannot hold it
  EXPECT_EQ(c->getMask(), 0xFFF8FCF8u);
}

TEST_F(CanvasTest, ViewportsAreCutToTheSurface) {
  struct Case {
    int32_t x, y, w, h;
    Rect expect;  // x, y, w, h
  };
  // Zero or negative sizes and viewports wholly off the surface become 0,0,0,0; partial ones are
  // cut to the 16 by 16 surface.
  const Case cases[] = {
      {0, 0, 0, 5, {0, 0, 0, 0}},        {0, 0, 5, -1, {0, 0, 0, 0}},
      {16, 0, 5, 5, {0, 0, 0, 0}},       {-4, -4, 4, 8, {0, 0, 0, 0}},
      {-4, -4, 8, 8, {0, 0, 4, 4}},      {10, 10, 100, 100, {10, 10, 6, 6}},
      {5, 0, INT_MAX, 4, {5, 0, 11, 4}},  // x + w does not wrap round
  };
  auto c = make(16, 16);
  for (const Case& k : cases) {
    c->setViewport(k.x, k.y, k.w, k.h);
    EXPECT_TRUE(same(viewport(*c), k.expect)) << k.x << "," << k.y << "," << k.w << "," << k.h;
  }
}

TEST_F(CanvasTest, AnEmptyViewportDrawsNothingButClsStillCounts) {
  auto c = make(8, 8);
  auto src = make(4, 4);
  // A zero-width viewport: every drawing call is skipped and not counted, yet cls still counts.
  c->setViewport(2, 2, 0, 4);
  c->plot(2, 2);
  c->rect(0, 0, 8, 8, true);
  c->rect(0, 0, 8, 8, false);
  c->blit(0, 0, *src, 0, 0, 4, 4, true);
  c->writePixel(3, 3, 0xFFFFFFFF);
  EXPECT_EQ(c->modCount(), 0);
  c->cls();
  EXPECT_EQ(c->modCount(), 1);
  EXPECT_EQ(at(*c, 0, 0), 0u);
  EXPECT_EQ(at(*c, 2, 2), 0u);
}

TEST_F(CanvasTest, PlotHonoursTheViewportEdgesAndTheOrigin) {
  auto c = make(10, 10);
  // Columns 2 to 5 are drawable, since x 6 is the exclusive right edge.
  c->setViewport(2, 2, 4, 4);
  c->plot(6, 3);  // x = right
  c->plot(3, 1);  // above
  EXPECT_EQ(c->modCount(), 0);
  c->plot(2, 3);  // x = left
  EXPECT_EQ(at(*c, 2, 3), 0xFFFFFFu);
  EXPECT_EQ(c->modCount(), 1);
  c->setOrigin(1, 1);
  c->plot(4, 4);
  EXPECT_EQ(at(*c, 5, 5), 0xFFFFFFu);
  // INT_MAX plus origin 1 must be taken as far right, not wrapped to a negative column.
  c->plot(INT_MAX, 2);  // the origin does not wrap it round onto the viewport
  EXPECT_EQ(c->modCount(), 2);
}

// Positions whose sum with the origin or the handle leaves the 32-bit range lie far off the
// surface: nothing of them may wrap round onto it. Positions that come back into range draw.
TEST_F(CanvasTest, FarPositionsNeverWrapOntoTheSurface) {
  auto src = make(4, 4);
  number(*src);
  auto c = make(8, 8);
  // With origin x INT_MAX, any x near INT_MAX sums to almost 2^32, far right of the surface.
  c->setOrigin(INT_MAX, 0);
  c->rect(INT_MAX, 2, 4, 2, true);
  c->rect(INT_MAX, 2, 4, 2, false);
  c->blit(INT_MAX, 2, *src, 0, 0, 4, 4, true);
  c->blit(0, 0, *src, INT_MAX, 0, 4, 4, false);
  EXPECT_EQ(c->modCount(), 0);
  c->rect(INT_MIN + 3, 1, 2, 1, true);  // INT_MAX + INT_MIN + 3 = 2
  // INT_MIN + 5 + INT_MAX is 4, so this blit lands at (4,4).
  c->blit(INT_MIN + 5, 4, *src, 0, 0, 1, 1, true);
  src->setHandle(-(1 << 27), 0);
  c->setOrigin(0, 0);
  c->blit(-(1 << 27), 6, *src, 0, 0, 1, 1, true);  // exactly at 0 after the handle
  EXPECT_EQ(c->modCount(), 3);
  // Exactly the pixels of the three in-range calls may be drawn.
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      const bool drawn = (y == 1 && (x == 2 || x == 3)) || (y == 4 && x == 4) || (y == 6 && x == 0);
      EXPECT_EQ(at(*c, x, y) != 0, drawn) << x << "," << y;
    }
}

TEST_F(CanvasTest, RectFillsBoxesAndOutlines) {
  struct Case {
    const char* what;
    int32_t x, y, w, h;
    bool solid;
    const char* rows[5];  // 6 x 5 picture, '#' drawn
  };
  // The clipped outline runs from column -1 to 2 and row -1 to 7, so only its right edge, column
  // 2, falls on the canvas.
  const Case cases[] = {
      {"solid", 1, 1, 3, 2, true, {"......", ".###..", ".###..", "......", "......"}},
      {"outline", 0, 0, 5, 4, false, {"#####.", "#...#.", "#...#.", "#####.", "......"}},
      {"width 1", 2, 1, 1, 3, false, {"......", "..#...", "..#...", "..#...", "......"}},
      {"height 1", 1, 2, 4, 1, false, {"......", "......", ".####.", "......", "......"}},
      {"clipped outline", -1, -1, 4, 9, false, {"..#...", "..#...", "..#...", "..#...", "..#..."}},
  };
  for (const Case& k : cases) {
    auto c = make(6, 5);
    c->rect(k.x, k.y, k.w, k.h, k.solid);
    EXPECT_EQ(c->modCount(), 1) << k.what;
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 6; ++x)
        EXPECT_EQ(at(*c, x, y) != 0, k.rows[y][x] == '#') << k.what << " at " << x << "," << y;
  }
  auto c = make(6, 5);
  // x 6 is one past the last column of a 6-wide canvas.
  c->rect(6, 0, 3, 3, true);  // only touches the viewport
  EXPECT_EQ(c->modCount(), 0);
}

TEST_F(CanvasTest, BlitClipsBothRectanglesAtOneScale) {
  auto src = make(8, 8);
  number(*src);
  struct Case {
    const char* what;
    int32_t x, y, sx, sy, w, h;
    int32_t handleX, handleY;
    Rect drawn;          // destination pixels written
    int32_t offX, offY;  // source pixel = destination pixel + offset
  };
  // In the first case, a destination starting at -1 is cut to the viewport's left at 4, so source
  // columns start 5 in: destination (4,4) reads source (5,0), hence offsets 1 and -4. The second
  // case's source is cut to columns 3 to 7, and the third subtracts the handle, so 8 becomes 6.
  const Case cases[] = {
      {"five left of the viewport", -1, 4, 0, 0, 8, 2, 0, 0, {4, 4, 7, 6}, 1, -4},
      {"source past its right edge", 6, 6, 3, 0, 8, 2, 0, 0, {6, 6, 11, 8}, -3, -6},
      {"handle subtracted", 8, 8, 0, 0, 2, 2, 2, 2, {6, 6, 8, 8}, -6, -6},
  };
  for (const Case& k : cases) {
    auto dst = make(16, 16);
    dst->setViewport(4, 4, 8, 8);
    src->setHandle(k.handleX, k.handleY);
    dst->blit(k.x, k.y, *src, k.sx, k.sy, k.w, k.h, true);
    EXPECT_EQ(dst->modCount(), 1) << k.what;
    for (int32_t y = 0; y < 16; ++y) {
      for (int32_t x = 0; x < 16; ++x) {
        const bool in =
            x >= k.drawn.left && x < k.drawn.right && y >= k.drawn.top && y < k.drawn.bottom;
        const uint32_t expect =
            in ? static_cast<uint32_t>(1 + (x + k.offX) + 100 * (y + k.offY)) : 0;
        ASSERT_EQ(at(*dst, x, y), expect) << k.what << " at " << x << "," << y;
      }
    }
  }
  src->setHandle(0, 0);
  auto dst = make(16, 16);
  // A source rectangle wholly off its surface, or of negative width, draws nothing and is not
  // counted.
  dst->blit(0, 0, *src, 8, 0, 4, 4, true);  // source wholly off its surface
  dst->blit(0, 0, *src, 0, 0, -3, 4, true);
  EXPECT_EQ(dst->modCount(), 0);
}

TEST_F(CanvasTest, MaskedBlitsSkipTheSourceMaskColourIn16And32Bits) {
  for (const os::DDPixelFormat& f : {os::pixel_format_xrgb8888(), os::pixel_format_rgb565()}) {
    // The source starts with undrawn pixels, so pixel 2 stays black.
    auto src = make(4, 1, f);
    auto dst = make(4, 1, f);
    src->setColor(0xFF00FF);  // the mask colour of the source
    src->plot(1, 0);
    src->plot(3, 0);
    src->setColor(0x00FF00);
    src->plot(0, 0);
    src->setMask(0x80FF00FF);  // with an alpha the surface does not have
    dst->setColor(0x0000FF);
    dst->rect(0, 0, 4, 1, true);
    // With the last argument false, source pixels equal to the source's mask colour are skipped
    // and leave the destination's blue.
    dst->blit(0, 0, *src, 0, 0, 4, 1, false);
    // The expected green is round-tripped through the source format so 565 precision matches.
    EXPECT_EQ(dst->readPixel(0, 0), src->format.toArgb(src->format.fromArgb(0x00FF00)));
    EXPECT_EQ(dst->readPixel(1, 0), dst->getColor());
    EXPECT_EQ(dst->readPixel(2, 0), 0xFF000000u);  // black is copied: it is not the key
    EXPECT_EQ(dst->readPixel(3, 0), dst->getColor());
    dst->blit(0, 0, *src, 0, 0, 4, 1, true);
    EXPECT_EQ(dst->readPixel(1, 0), src->format.toArgb(src->format.fromArgb(0xFF00FF)));
  }
}

TEST_F(CanvasTest, SelfOverlappingBlitsReadTheSourceFirst) {
  struct Case {
    const char* what;
    int32_t x, y, sx, sy, w, h;
    bool solid;
  };
  const Case cases[] = {
      {"scroll up", 0, 0, 0, 1, 6, 4, true},
      {"scroll down", 0, 1, 0, 0, 6, 4, true},
      {"right", 1, 0, 0, 0, 5, 5, true},
      {"left", 0, 0, 2, 0, 4, 5, true},
      {"keyed down and right", 1, 1, 0, 0, 5, 4, false},
      {"keyed up and left", 0, 0, 1, 1, 5, 4, false},
  };
  // Each blit copies from a surface onto itself; expected values come from a snapshot taken before
  // the blit, so every source pixel must be read before any overlapping destination is written.
  for (const os::DDPixelFormat& f : {os::pixel_format_xrgb8888(), os::pixel_format_rgb565()}) {
    for (const Case& k : cases) {
      auto c = make(6, 5, f);
      number(*c);
      // Setting maskNative directly bypasses ARGB conversion, so the key is the raw numbered
      // value, which fits 565 too.
      c->maskNative = 1 + 2 + 100 * 2;  // keys out the source pixel (2, 2)
      uint32_t before[5][6];
      for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 6; ++x) before[y][x] = at(*c, x, y);
      c->blit(k.x, k.y, *c, k.sx, k.sy, k.w, k.h, k.solid);
      for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 6; ++x) {
          uint32_t expect = before[y][x];
          // The source pixel for destination (x,y) in the blit's own coordinates.
          const int32_t sx = x - k.x + k.sx, sy = y - k.y + k.sy;
          if (x >= k.x && x < k.x + k.w && y >= k.y && y < k.y + k.h &&
              !(!k.solid && sx == 2 && sy == 2))
            expect = before[sy][sx];
          ASSERT_EQ(at(*c, x, y), expect) << k.what << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST_F(CanvasTest, LocksCountAndAnUnbalancedUnlockStopsAtZero) {
  auto c = make(4, 4);
  os::Surface* s = c->surface;
  c->unlock();  // nothing to undo
  EXPECT_EQ(c->lockCount, 0);
  EXPECT_EQ(s->lockDepth(), 0);
  c->lock();
  c->lock();
  EXPECT_EQ(s->lockDepth(), 1);  // only the outermost lock reaches the surface
  EXPECT_NE(c->lockedPixels, nullptr);
  // Four 32-bit pixels need at least 16 bytes per row.
  EXPECT_GE(c->pitch, 16);
  c->unlock();
  EXPECT_EQ(c->lockCount, 1);
  EXPECT_EQ(s->lockDepth(), 1);
  c->unlock();
  c->unlock();
  EXPECT_EQ(c->lockCount, 0);
  EXPECT_EQ(s->lockDepth(), 0);
  c->lock();  // and a balanced pair still works
  c->writePixelFast(1, 1, 0xFFFFFF);
  c->unlock();
  EXPECT_EQ(at(*c, 1, 1), 0xFFFFFFu);
}

TEST_F(CanvasTest, TwoCanvasesOverOneSurfaceLockItTwice) {
  os::Surface* s = make_surface(dd.dd, 4, 4, os::pixel_format_xrgb8888());
  s->addRef();
  Canvas front(nullptr, s, 0), back(nullptr, s, 0);
  front.lock();
  back.lock();
  EXPECT_EQ(s->lockDepth(), 2);
  front.unlock();
  // Each canvas keeps its own lock count, so front's extra unlock stops at zero and back's lock on
  // the surface stays.
  front.unlock();  // unbalanced: must not undo the other canvas's lock
  EXPECT_EQ(s->lockDepth(), 1);
  back.writePixelFast(2, 3, 0x123456);
  back.unlock();
  EXPECT_EQ(s->lockDepth(), 0);
  // The write shows through front because both canvases share the surface; writePixelFast counted
  // only on back.
  EXPECT_EQ(front.readPixel(2, 3), 0xFF123456u);
  EXPECT_EQ(back.modCount(), 1);
  EXPECT_EQ(front.modCount(), 0);  // each canvas counts its own drawing
}

TEST_F(CanvasTest, PixelAccessAndItsCounter) {
  auto c = make(8, 8, os::pixel_format_rgb565());
  auto other = make(8, 8, os::pixel_format_rgb565());
  c->setViewport(1, 1, 4, 4);
  c->writePixel(0, 0, 0xFFFFFFFF);  // outside the viewport
  EXPECT_EQ(c->modCount(), 0);
  c->writePixel(1, 1, 0xFF00FF00);
  EXPECT_EQ(c->modCount(), 1);
  // Full green loses its low bits in 565 and reads back as 0xFC.
  EXPECT_EQ(c->readPixel(1, 1), 0xFF00FC00u);
  c->setMask(0x00F8FC00);
  EXPECT_EQ(c->readPixel(0, 0), 0xFFF8FC00u);  // outside: the mask colour
  EXPECT_EQ(c->lockCount, 0);

  other->writePixel(3, 3, 0xFFFF0000);
  other->setOrigin(1, 1);
  // copyPixel applies the source's origin, so source (2,2) with origin (1,1) reads (3,3); red is
  // 0xF800 in 565.
  c->copyPixel(2, 2, *other, 2, 2);  // from other (3, 3) to c (2, 2)
  EXPECT_EQ(at(*c, 2, 2), 0xF800u);
  EXPECT_EQ(c->modCount(), 1);       // copying pixels is not counted
  c->copyPixel(0, 0, *other, 2, 2);  // destination outside its viewport
  EXPECT_EQ(at(*c, 0, 0), 0u);
  // Non-Fast calls lock and unlock around themselves, leaving both counts at zero.
  EXPECT_EQ(c->lockCount, 0);
  EXPECT_EQ(other->lockCount, 0);
}

// A canvas over memory that ends at an inaccessible page: no Fast operation may reach past it.
TEST_F(CanvasTest, FastOperationsNeverLeaveTheSurface) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Two pages, the second made inaccessible, so any access past the first page faults.
  void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  auto* base = static_cast<uint8_t*>(map);
  ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);

  auto wrap = [&](int32_t w, int32_t h, const os::DDPixelFormat& f) {
    const int32_t bpp = static_cast<int32_t>(f.rgbBitCount / 8);
    os::DDSurfaceDesc d = surface_desc(w, h, f, os::DDSCAPS_SYSTEMMEMORY);
    d.flags |= os::DDSD_PITCH | os::DDSD_LPSURFACE;
    d.pitch = w * bpp;
    // 16 by 8 pixels of 4 bytes take 512 bytes, placed to end exactly at the inaccessible page.
    d.surface = base + page - w * h * bpp;  // the last pixel ends at the page
    os::Surface* s = nullptr;
    EXPECT_EQ(dd->createSurface(d, &s), os::DD_OK);
    return std::make_unique<Canvas>(nullptr, s, 0);
  };
  auto c = wrap(16, 8, os::pixel_format_xrgb8888());
  c->writePixelFast(3, 3, 0xFFFFFFFF);  // never locked: nothing is written
  EXPECT_EQ(at(*c, 3, 3), 0u);
  // The unlocked Fast write is still counted.
  EXPECT_EQ(c->modCount(), 1);
  c->lock();
  // Each position is just past an edge or far off it; reads there return the mask colour and no
  // address is given.
  for (auto [x, y] : {std::pair{16, 7}, {-1, 0}, {0, 8}, {0, -1}, {INT_MIN, INT_MIN}}) {
    c->writePixelFast(x, y, 0xFFFFFFFF);
    EXPECT_EQ(c->readPixelFast(x, y), c->getMask());
    EXPECT_EQ(c->pixelAddress(x, y), nullptr);
  }
  c->writePixelFast(15, 7, 0x00ABCDEF);
  // Reading X888 adds full alpha to the stored value.
  EXPECT_EQ(c->readPixelFast(15, 7), 0xFFABCDEFu);
  c->unlock();

  // A 16-bit source's last pixel has 2 bytes; a 32-bit copy of it must not read 4.
  auto narrow = wrap(16, 8, os::pixel_format_rgb565());
  auto wide = make(16, 8);
  narrow->lock();
  wide->lock();
  // Pixel 15 is the 2-byte last pixel of the row before the inaccessible page.
  wide->copyPixelFast(0, 0, *narrow, 15, 7);
  wide->copyPixelFast(0, 0, *narrow, 14, 7);  // 4 bytes remain on the row: copied raw
  narrow->unlock();
  wide->unlock();
  munmap(map, 2 * page);
}

TEST_F(CanvasTest, DestroyingALockedCanvasUnlocksItsSurface) {
  os::Surface* s = make_surface(dd.dd, 4, 4, os::pixel_format_xrgb8888());
  s->addRef();
  {
    Canvas c(nullptr, s, 0);
    c.lock();
    // The nested lock reaches the surface once, and destruction must undo it even with a count of
    // 2.
    c.lock();
    EXPECT_EQ(s->lockDepth(), 1);
  }
  EXPECT_EQ(s->lockDepth(), 0);
  s->release();
}

TEST_F(CanvasTest, AnotherThreadSeesTheCounterMove) {
  auto c = make(4, 4);
  std::atomic<bool> seen{false};
  std::thread reader([&] {
    // The reader gives up after 60 seconds so that a counter it never sees end the test instead of
    // hanging it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // a hang
    while (std::chrono::steady_clock::now() < end) {
      if (c->modCount() >= 1000) {
        seen = true;
        return;
      }
      std::this_thread::yield();
    }
  });
  // Each plot counts once, so the counter reaches 1000 only after the last.
  for (int i = 0; i < 1000; ++i) c->plot(i % 4, 0);
  reader.join();
  EXPECT_TRUE(seen);
  // setModCount replaces the counter's value outright.
  c->setModCount(7);
  EXPECT_EQ(c->modCount(), 7);
}

TEST_F(CanvasTest, BackupAndRestoreKeepAVideoMemorySurfacesPixels) {
  auto video =
      make(8, 8, os::pixel_format_rgb565(), os::DDSCAPS_OFFSCREENPLAIN | os::DDSCAPS_VIDEOMEMORY);
  video->setColor(0xFF0000);
  video->rect(2, 2, 3, 3, true);
  const int32_t count = video->modCount();
  // Backup copies a video-memory surface's pixels to backupSurface; restore copies them back and
  // releases it, without counting as drawing.
  video->backup();
  ASSERT_NE(video->backupSurface, nullptr);
  video->backup();  // a second backup replaces the first
  video->cls();
  video->restore();
  EXPECT_EQ(video->backupSurface, nullptr);
  EXPECT_EQ(at(*video, 3, 3), 0xF800u);
  EXPECT_EQ(at(*video, 0, 0), 0u);
  EXPECT_EQ(video->modCount(), count + 1);  // only the cls counted
  // With backupSurface null, a second restore changes nothing.
  video->restore();                         // nothing left to restore
  EXPECT_EQ(at(*video, 3, 3), 0xF800u);

  auto system = make(8, 8, os::pixel_format_rgb565(), os::DDSCAPS_SYSTEMMEMORY);
  // A system-memory surface makes no backup.
  system->backup();
  EXPECT_EQ(system->backupSurface, nullptr);  // system memory is never lost
}

}  // namespace
