#include "graphics/image_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/program_precision.h"
#include "base/kv_ex.h"
#include "base/run_state.h"
#include "image_fixture.h"
#include "os/ddraw/surface_kernels.h"
#include "surface_helpers.h"

namespace {

using namespace testing_gfx;

// Every transform runs as it does inside a program: at 24-bit precision.
class TransformTest : public ::testing::Test {
 protected:
  Canvas* frame(int32_t w, int32_t h, const Picture& rgb, int32_t hx = 0, int32_t hy = 0) {
    Canvas* c = device->createCanvas(w, h, 0);
    paint(*c, rgb);
    c->setHandle(hx, hy);
    return c;
  }
  // Draws the canvas masked at (x, y) of a fresh 64 x 64 ground in `ground` colour.
  Canvas* drawn(Canvas& c, int32_t x, int32_t y, uint32_t ground = 0x0000FF) {
    Canvas* g = device->createCanvas(64, 64, 0);
    g->setClsColor(ground);
    g->cls();
    g->blit(x, y, c, 0, 0, c.width(), c.height(), false);
    return g;
  }

  DeviceRef device{64, 64};
  ProgramPrecision precision;
};

constexpr Matrix kIdentity{1, 0, 0, 1};

TEST_F(TransformTest, TheIdentityKeepsSizeHandleAndEveryPixelWithEitherSampling) {
  for (bool bilinear : {false, true}) {
    Canvas* s = frame(9, 7, coded, 4, 2);
    s->setMask(0x00FF00);
    Canvas* d = transform_canvas(*s, kIdentity, 4, 2, bilinear);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->width(), 9);
    EXPECT_EQ(d->height(), 7);
    EXPECT_EQ(d->handleX, 4);
    EXPECT_EQ(d->handleY, 2);
    EXPECT_EQ(d->getMask(), s->getMask());
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 9; ++x) ASSERT_EQ(rgb_at(*d, x, y), coded(x, y)) << bilinear;
  }
}

TEST_F(TransformTest, ScalesMoveTheHandleWithThePicture) {
  const struct {
    Matrix m;
    int32_t hx, hy;
    int32_t w, h, newHx, newHy;
  } cases[] = {
      {{2, 0, 0, 2}, 0, 0, 20, 20, 0, 0},
      {{2, 0, 0, 2}, 5, 5, 20, 20, 10, 10},
      {{-1, 0, 0, 1}, 0, 0, 10, 10, 10, 0},
      {{0.5f, 0, 0, 3}, 3, 1, 6, 30, 2, 3},  // x from -1.5 to 3.5: -2 to 4
  };
  for (const auto& c : cases) {
    Canvas* s = frame(10, 10, coded, c.hx, c.hy);
    Canvas* d = transform_canvas(*s, c.m, c.hx, c.hy, false);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->width(), c.w);
    EXPECT_EQ(d->height(), c.h);
    EXPECT_EQ(d->handleX, c.newHx);
    EXPECT_EQ(d->handleY, c.newHy);
  }
}

TEST_F(TransformTest, NearestSamplingCopiesPixelsAndMirrorsAboutTheHandle) {
  Canvas* s = frame(3, 2, coded);
  Canvas* twice = transform_canvas(*s, {2, 0, 0, 2}, 0, 0, false);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(rgb_at(*twice, x, y), coded(x / 2, y / 2));

  // Mirrored about handle 0, 0, the picture extends to the left of the draw point.
  Canvas* mirror = transform_canvas(*s, {-1, 0, 0, 1}, 0, 0, false);
  Canvas* g = drawn(*mirror, 20, 10);
  EXPECT_EQ(rgb_at(*g, 19, 10), coded(0, 0));
  EXPECT_EQ(rgb_at(*g, 17, 11), coded(2, 1));
  EXPECT_EQ(rgb_at(*g, 20, 10), 0x0000FFu);
}

TEST_F(TransformTest, BilinearSamplesBlendNeighboursAndTheMaskColourAtTheEdges) {
  // Red 200 and 100 side by side, scaled by 2; the mask colour (black) lies around them.
  Canvas* s = frame(2, 1, [](int32_t x, int32_t) { return x == 0 ? 0xC80000u : 0x640000u; });
  Canvas* d = transform_canvas(*s, {2, 0, 0, 2}, 0, 0, true);
  ASSERT_EQ(d->width(), 4);
  ASSERT_EQ(d->height(), 2);
  // Pixel 1 of row 0 samples (0.75, 0.25): across 200 * 0.75 + 100 * 0.25 = 175, then a quarter
  // of the black row above: 175 * 0.75 = 131.25.
  EXPECT_EQ(rgb_at(*d, 1, 0), 131u << 16);
  EXPECT_EQ(rgb_at(*d, 0, 0), 113u << 16) << "200 * 0.75 * 0.75 = 112.5 rounds up";
  EXPECT_EQ(rgb_at(*d, 2, 1), 94u << 16) << "(200 * 0.25 + 100 * 0.75) * 0.75 = 93.75";
  // A sample at a pixel centre is that pixel.
  EXPECT_EQ(sample_bilinear(*s, 0.5f, 0.5f), 0xC80000u);
  EXPECT_EQ(sample_bilinear(*s, 1.0f, 0.5f), 150u << 16);
  // The sampler reads through the origin and the viewport, like readPixel.
  s->setOrigin(1, 0);
  EXPECT_EQ(sample_bilinear(*s, 0.5f, 0.5f), 0x640000u);
  s->setOrigin(0, 0);
  s->setViewport(1, 0, 1, 1);
  EXPECT_EQ(sample_bilinear(*s, 0.5f, 0.5f), 0u) << "outside the viewport: the mask colour";
}

TEST_F(TransformTest, APositiveRotationTurnsClockwiseAboutTheHandle) {
  // A quarter turn as RotateImage 90 makes it: (x, y) goes to (-y, x) on a y-down screen.
  const float t = -(90.0f * 0.017453292f);
  const Matrix m{std::cos(t), std::sin(t), -std::sin(t), std::cos(t)};
  Canvas* s = frame(2, 1, [](int32_t x, int32_t) { return x == 0 ? 0xFF0000u : 0x00FF00u; });
  Canvas* d = transform_canvas(*s, m, 0, 0, false);
  Canvas* g = drawn(*d, 10, 10);
  EXPECT_EQ(rgb_at(*g, 9, 10), 0xFF0000u);
  EXPECT_EQ(rgb_at(*g, 9, 11), 0x00FF00u);
  EXPECT_EQ(rgb_at(*g, 10, 10), 0x0000FFu) << "the rest is mask colour and stays transparent";
  EXPECT_EQ(rgb_at(*g, 8, 10), 0x0000FFu);
}

// The resampler as the walk describes it, pixel by pixel through the canvas's own reads, for the
// transforms below: whatever loop the resampler takes, its pixels must be these.
void expect_walked_pixels(Canvas& s, Canvas& d, const Matrix& m, int32_t hx, int32_t hy,
                          bool bilinear) {
  const float inv = 1.0f / (m.m0 * m.m3 - m.m1 * m.m2);
  const Matrix n{inv * m.m3, -(inv * m.m1), -(inv * m.m2), inv * m.m0};
  const float fhx = static_cast<float>(hx), fhy = static_cast<float>(hy);
  const auto floor_of = [](float v) { return static_cast<int32_t>(std::floor(v)); };
  float py = static_cast<float>(-d.handleY) + 0.5f;
  for (int32_t i = 0; i < d.height(); ++i, py += 1.0f) {
    float px = static_cast<float>(-d.handleX) + 0.5f;
    for (int32_t j = 0; j < d.width(); ++j, px += 1.0f) {
      const PointF q = transform_point(n, {px, py});
      const uint32_t want = bilinear ? sample_bilinear(s, q.x + fhx, q.y + fhy)
                                     : s.readPixel(floor_of(q.x + fhx), floor_of(q.y + fhy));
      // As the new canvas's layout keeps the colour.
      const uint32_t kept = d.format.toArgb(d.format.fromArgb(want));
      ASSERT_EQ(d.readPixel(j, i) & 0xFFFFFF, kept & 0xFFFFFF)
          << j << "," << i << " of " << d.width() << "x" << d.height();
    }
  }
}

TEST_F(TransformTest, EveryPixelIsTheSampleOfItsCentreMappedBack) {
  using os::kernels::Lanes;
  // The x87 loop, the four-lane and the eight-lane loops, and the widest the processor has.
  const Lanes kLoops[] = {Lanes::kNone, Lanes::kFour, Lanes::kEight, Lanes::kWidest};
  const float t = -(37.0f * 0.017453292f);
  const struct {
    Matrix m;
    int32_t w, h, hx, hy;
  } cases[] = {
      {{1.5f, 0, 0, 2}, 16, 16, 0, 0},     // ScaleImage 1.5, 2
      {{1.5f, 0, 0, 1.25f}, 13, 7, 6, 3},  // rows not a multiple of 4
      {{std::cos(t), std::sin(t), -std::sin(t), std::cos(t)}, 17, 9, 8, 4},  // RotateImage 37
      {{1.0f, -0.2f, 0.3f, 1.1f}, 16, 16, 0, 0},  // TFormImage 1, .3, -.2, 1.1
      {{-0.7f, 0, 0, 0.45f}, 21, 11, -3, 30},     // mirrored, shrunk, far handle
      {{0.1f, 3.0f, -2.5f, 0.25f}, 5, 3, 2, 1},   // sheared across
      {{3.0f, 0, 0, 3.0f}, 1, 1, 0, 0},           // one pixel
      {{2.5f, 0, 0, -3.0f}, 7, 5, 1, 2},          // rows shared from the bottom up, 18 wide
      {{3.0f, 0, 0, 0.5f}, 3, 8, 0, 0},           // 9 wide: one past the wide lanes
      {{1.5f, 0, 0, 2.0f}, 120, 3, 0, 0},         // wider than the loops keep at hand
      {{0.1f, 0, 0, 0.3f}, 17, 9, 0, 0},          // shrunk to a few pixels
  };
  for (const os::DDPixelFormat& format :
       {os::pixel_format_xrgb8888(), os::pixel_format_argb8888(), os::pixel_format_rgb565()}) {
    DeviceRef screen(64, 64, format);
    for (const auto& c : cases)
      for (bool bilinear : {false, true})
        for (Lanes lanes : kLoops) {
          if (lanes == Lanes::kEight && !os::kernels::have_avx2()) continue;
          Canvas* s = screen->createCanvas(c.w, c.h, 0);
          paint(*s, coded);
          s->setMask(0x102030);
          // The reads go through the source's origin and viewport.
          s->setOrigin(1, 0);
          s->setViewport(0, 1, c.w, c.h - 1);
          SCOPED_TRACE(testing::Message() << format.rgbBitCount << " bits, " << c.w << "x" << c.h
                                          << (bilinear ? " bilinear" : " nearest") << ", loop "
                                          << static_cast<int>(lanes));
          Canvas* d = transform_canvas(*s, c.m, c.hx, c.hy, bilinear, lanes);
          ASSERT_NE(d, nullptr);
          expect_walked_pixels(*s, *d, c.m, c.hx, c.hy, bilinear);
          screen->freeCanvas(d);
          screen->freeCanvas(s);
        }
  }
}

// A sum differs in its last bits when the loop takes the products or sums in another order, and
// that shows in the pixel only where the sum lies within those bits of a half: a large picture of
// every channel value gives such pixels.
TEST_F(TransformTest, EveryLoopRoundsAsTheX87LoopDoes) {
  using os::kernels::Lanes;
  const Picture noise = [](int32_t x, int32_t y) {
    uint32_t v = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u;
    v ^= v >> 15;
    return (v * 0x2C1B3C6Du >> 8) & 0xFFFFFF;
  };
  Canvas* s = frame(256, 256, noise);
  const float t = -(37.0f * 0.017453292f);
  for (const Matrix& m : {Matrix{1.5f, 0, 0, 1.25f}, Matrix{0.7f, 0, 0, 1.3f},
                          Matrix{std::cos(t), std::sin(t), -std::sin(t), std::cos(t)}})
    for (Lanes lanes : {Lanes::kFour, Lanes::kEight}) {
      if (lanes == Lanes::kEight && !os::kernels::have_avx2()) continue;
      SCOPED_TRACE(testing::Message()
                   << m.m0 << " x " << m.m3 << ", loop " << static_cast<int>(lanes));
      Canvas* d = transform_canvas(*s, m, 0, 0, true, lanes);
      ASSERT_NE(d, nullptr);
      expect_walked_pixels(*s, *d, m, 0, 0, true);
      device->freeCanvas(d);
    }
}

TEST_F(TransformTest, FramesAreReplacedOnlyWhenEveryOneCanBeMade) {
  std::vector<Canvas*> frames = {frame(4, 4, coded, 1, 1), frame(6, 2, coded)};
  const std::vector<Canvas*> old = frames;
  ASSERT_TRUE(transform_frames(frames, {2, 0, 0, 2}, true));
  EXPECT_EQ(device->verifyCanvas(old[0]), nullptr) << "the old frames are freed";
  EXPECT_EQ(device->verifyCanvas(old[1]), nullptr);
  EXPECT_EQ(frames[0]->width(), 8);
  EXPECT_EQ(frames[0]->handleX, 2);
  EXPECT_EQ(frames[1]->width(), 12);

  const std::vector<Canvas*> kept = frames;
  const size_t count = device->canvases.size();
  // Singular, too large for memory, past the int range (which must not wrap to a small box).
  for (const Matrix& m : {Matrix{0, 0, 0, 1}, Matrix{1, 1, 1, 1}, Matrix{1e6f, 0, 0, 1e6f},
                          Matrix{1e10f, 0, 0, 1}, Matrix{0x1p29f, 0, 0, 1}}) {
    EXPECT_FALSE(transform_frames(frames, m, false));
    EXPECT_EQ(frames, kept);
    EXPECT_EQ(device->canvases.size(), count) << "no new canvas left behind";
  }
}

TEST_F(TransformTest, WithTheDebugFlagABilinearTransformChecksItsSource) {
  // A canvas of the device that is not among its live ones.
  os::Surface* surface = make_surface(device.dd, 4, 4, os::pixel_format_xrgb8888());
  Canvas stray(device.device, surface, 0);
  debugFlag = 1;
  std::string message;
  try {
    transform_canvas(stray, kIdentity, 0, 0, true);
  } catch (const kvEx& e) {
    message = e.message;
  }
  Canvas* nearest = transform_canvas(stray, kIdentity, 0, 0, false);
  debugFlag = 0;
  EXPECT_EQ(message, "Buffer does not exist");
  EXPECT_NE(nearest, nullptr);
}

TEST_F(TransformTest, LoadedFilesAreStretchedToTheBufferFromItsTopLeftPixel) {
  TempDir dir;
  DeviceRef screen(40, 30);
  Canvas& b = *screen->frontCanvas();
  b.setOrigin(10, 10);
  ASSERT_TRUE(load_buffer_scaled(b, dir.file("coded.bmp", bmp_of(20, 15, coded)), false));
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x)
      ASSERT_EQ(rgb_at(b, x, y), coded(x / 2, y / 2)) << x << "," << y;
  EXPECT_EQ(b.originX, 10) << "the origin is put back";
  EXPECT_EQ(b.originY, 10);

  // Bilinear: a checkerboard blends to grey; the buffer's viewport clips the copy.
  b.setClsColor(0x0000FF);
  b.cls();
  b.setViewport(0, 0, 40, 10);
  const Picture checkers = [](int32_t x, int32_t y) { return (x + y) % 2 ? 0xFFFFFFu : 0u; };
  const std::string board = dir.file("board.bmp", bmp_of(20, 15, checkers));
  ASSERT_TRUE(load_buffer_scaled(b, board, true));
  // (1, 1) samples (0.75, 0.75): 255 * (0.1875 + 0.1875) + 0.5 = 96.1
  EXPECT_EQ(rgb_at(b, 1, 1), 0x606060u);
  EXPECT_EQ(rgb_at(b, 5, 10), 0x0000FFu) << "below the viewport";

  const size_t count = screen->canvases.size();
  EXPECT_FALSE(load_buffer_scaled(b, dir.path + "/missing.bmp", true));
  EXPECT_EQ(screen->canvases.size(), count);
  EXPECT_EQ(rgb_at(b, 1, 1), 0x606060u);
}

}  // namespace
