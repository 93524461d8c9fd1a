/*
 * Tests for image loading, creation, animation strips, copying, grabbing, tiling and mid handles
 * on a small device. Each test writes files or paints canvases with the fixture helpers and calls
 * one image function. It then checks pixels with rgb_at against coded colours, which differ at
 * every position, so a wrong offset shows as a wrong colour. Canvas counts on the device before
 * and after a call show that failed or freed images leave no canvas behind.
 */
#include "graphics/image.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

#include "base/kv_ex.h"
#include "image_fixture.h"

namespace {

using namespace testing_gfx;

// Images made in a test body are destroyed before these members, so their frames are freed while
// the device still exists; the device's front canvas serves as the drawing buffer.
class ImageTest : public ::testing::Test {
 protected:
  // Wraps a returned image so deleting it frees its frames (the canvas count drops back, as
  // checked below); a null result gives an empty pointer that the ASSERT_NE checks catch.
  std::unique_ptr<kvImage> own(kvImage* image) { return std::unique_ptr<kvImage>(image); }
  Canvas& buffer() { return *device->frontCanvas(); }

  DeviceRef device{160, 120};
  TempDir dir;
};

// A mid handle is half the size, truncated: the 31 x 20 file gives 15, 10 and the 31 x 31 image
// gives 15, 15.
TEST_F(ImageTest, LoadedAndCreatedImagesStartWithTheirHandleAtTheCornerOrTheCentre) {
  const std::string file = dir.file("p.bmp", bmp_of(31, 20, coded));
  for (bool mid : {false, true}) {
    auto loaded = own(image_load(*device, file, mid));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->frames.size(), 1u);
    Canvas& f = *loaded->frames[0];
    EXPECT_EQ(f.width(), 31);
    EXPECT_EQ(rgb_at(f, 7, 3), coded(7, 3));
    EXPECT_EQ(f.getMask() & 0xFFFFFF, 0u) << "black is the mask colour";
    EXPECT_EQ(f.handleX, mid ? 15 : 0);
    EXPECT_EQ(f.handleY, mid ? 10 : 0);

    auto made = own(image_create(*device, 31, 31, 3, mid));
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->frames.size(), 3u);
    for (Canvas* c : made->frames) {
      EXPECT_EQ(c->handleX, mid ? 15 : 0);
      EXPECT_EQ(c->handleY, mid ? 15 : 0);
      EXPECT_EQ(c->readPixel(30, 30), 0xFF000000u) << "opaque black";
    }
  }
  EXPECT_EQ(image_load(*device, dir.path + "/missing.png", false), nullptr);
}

// A zero or negative frame count still yields an image, but with no frames, while a zero or
// negative size fails without creating any canvas.
TEST_F(ImageTest, ImagesWithoutFramesOrThatCannotBeMadeLeaveNoCanvasBehind) {
  auto empty = own(image_create(*device, 16, 16, 0, false));
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->frames.empty());
  EXPECT_NE(own(image_create(*device, 16, 16, -3, false)), nullptr);

  const size_t before = device->canvases.size();
  EXPECT_EQ(image_create(*device, 0, 16, 2, false), nullptr);
  EXPECT_EQ(image_create(*device, 16, -1, 2, false), nullptr);
  // 70000 x 70000 is 4.9e9 pixels, more than an int32 holds, so this must fail rather than wrap to
  // a small canvas.
  EXPECT_EQ(image_create(*device, 70000, 70000, 1, false), nullptr);
  EXPECT_EQ(device->canvases.size(), before);

  auto two = own(image_create(*device, 8, 8, 2, false));
  EXPECT_EQ(device->canvases.size(), before + 2);
  two.reset();
  EXPECT_EQ(device->canvases.size(), before) << "the image frees its frames";
}

// Frame n is the cell at column n % 3 and row n / 3. First frame 4 is column 1, row 1, at (32,
// 20), and frame 5 is at (64, 20). First frame 2 is at (64, 0) and is followed by frame 3 at (0,
// 20), the start of the next row.
TEST_F(ImageTest, AnimationStripsAreCutRowByRowFromTheWholeCells) {
  // 100 x 40 with 32 x 20 cells: 3 columns, 2 rows; the 4 rightmost columns are never used.
  const std::string file = dir.file("strip.bmp", bmp_of(100, 40, coded));
  const size_t before = device->canvases.size();
  const struct {
    int32_t first, count;
    int32_t cellX[3], cellY[3];
  } cases[] = {
      {4, 2, {32, 64}, {20, 20}},
      {2, 2, {64, 0}, {0, 20}},
      {0, 6, {0, 32, 64}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    auto image = own(image_load_anim(*device, file, 32, 20, c.first, c.count, false));
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->frames.size(), static_cast<size_t>(c.count));
    // Only the first three frames are checked, because the cell tables hold three entries.
    for (int k = 0; k < std::min(c.count, 3); ++k) {
      Canvas& f = *image->frames[k];
      EXPECT_EQ(f.width(), 32);
      EXPECT_EQ(f.height(), 20);
      EXPECT_EQ(rgb_at(f, 0, 0), coded(c.cellX[k], c.cellY[k])) << c.first << " frame " << k;
      EXPECT_EQ(rgb_at(f, 31, 19), coded(c.cellX[k] + 31, c.cellY[k] + 19));
    }
  }
  auto centred = own(image_load_anim(*device, file, 32, 20, 0, 1, true));
  EXPECT_EQ(centred->frames[0]->handleX, 16);
  EXPECT_EQ(centred->frames[0]->handleY, 10);
  centred.reset();
  EXPECT_EQ(device->canvases.size(), before) << "the strip is freed";
  EXPECT_EQ(image_load_anim(*device, dir.path + "/missing.bmp", 32, 20, 0, 1, false), nullptr);
}

// error_of runs the call and returns the message of the error it raised. The image is deleted only
// if the load returns, so a throwing load must free its strip itself, which the canvas count
// checks.
TEST_F(ImageTest, BadAnimationArgumentsEndTheProgramAndFreeTheStrip) {
  const std::string file = dir.file("strip.bmp", bmp_of(100, 40, coded));
  const std::string missing = dir.path + "/missing.bmp";
  const size_t before = device->canvases.size();
  const struct {
    std::string file;
    int32_t cw, ch, first, count;
    const char* message;
  } cases[] = {
      // The counts are checked before the file is read.
      {missing, 32, 20, 0, 0, "Illegal frame count"},
      {missing, 32, 20, -1, 1, "Illegal first frame"},
      {file, 32, 20, 5, 2, "Not enough frames in bitmap"},
      {file, 101, 20, 0, 1, "Not enough frames in bitmap"},
      {file, 32, 20, INT_MAX, 1, "Not enough frames in bitmap"},  // no wrap past the test
      {file, 0, 20, 0, 1, "Integer divide by zero"},
      {file, 32, 0, 0, 1, "Integer divide by zero"},
  };
  // Asking for 5 + 2 = 7 cells from 6 fails. A 101-wide cell fits no column of the 100-wide file,
  // and zero-sized cells reach the division that counts the cells.
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] {
                delete image_load_anim(*device, c.file, c.cw, c.ch, c.first, c.count, false);
              }),
              c.message)
        << c.cw << " " << c.first << " " << c.count;
    EXPECT_EQ(device->canvases.size(), before);
  }
  // Negative cells pass the count test but cannot be made: nothing is left behind.
  EXPECT_EQ(image_load_anim(*device, file, -32, -20, 0, 1, false), nullptr);
  EXPECT_EQ(device->canvases.size(), before);
}

// The copy carries each frame's handle and mask but not its origin. Drawing the source and the
// copy must give identical grounds pixel for pixel.
TEST_F(ImageTest, CopiesKeepHandleAndMaskAndDrawLikeTheSource) {
  auto source = own(image_create(*device, 12, 10, 2, false));
  for (Canvas* f : source->frames) {
    paint(*f, [](int32_t x, int32_t y) { return (x + y) % 3 == 0 ? 0xFF00FFu : coded(x, y); });
    f->setHandle(5, 7);
    f->setMask(0xFF00FF);
    f->setOrigin(3, 3);  // not copied
  }
  auto copy = own(image_copy(*device, *source));
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->frames.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    Canvas& s = *source->frames[k];
    Canvas& c = *copy->frames[k];
    EXPECT_NE(&s, &c);
    EXPECT_EQ(c.handleX, 5);
    EXPECT_EQ(c.handleY, 7);
    EXPECT_EQ(s.handleX, 5) << "the source keeps its handle";
    EXPECT_EQ(c.getMask(), s.getMask());
    EXPECT_EQ(c.originX, 0);
  }
  // Drawn masked at the same point onto two grounds, source and copy cover the same pixels.
  Canvas* a = device->createCanvas(40, 40, 0);
  Canvas* b = device->createCanvas(40, 40, 0);
  for (Canvas* ground : {a, b}) {
    ground->setClsColor(0x112233);
    ground->cls();
  }
  // With handle (5, 7), the draw at (20, 20) puts the frame's corner at (15, 13). Frame pixel (0,
  // 0) has (0 + 0) % 3 == 0, so it is the mask colour and leaves the ground showing.
  a->blit(20, 20, *source->frames[1], 0, 0, 12, 10, false);
  b->blit(20, 20, *copy->frames[1], 0, 0, 12, 10, false);
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 40; ++x) ASSERT_EQ(rgb_at(*a, x, y), rgb_at(*b, x, y)) << x << "," << y;
  EXPECT_EQ(rgb_at(*a, 15, 13), 0x112233u) << "the corner pixel is mask-coloured";
  EXPECT_EQ(rgb_at(*a, 16, 13), coded(1, 0));

  auto none = own(image_create(*device, 4, 4, 0, false));
  auto noneCopy = own(image_copy(*device, *none));
  ASSERT_NE(noneCopy, nullptr);
  EXPECT_TRUE(noneCopy->frames.empty());
}

// The grab reads the buffer where a solid draw of the frame at that point would land: the point
// plus the buffer's origin, minus the frame's handle. Frame pixels that map off the buffer keep
// their old colour.
TEST_F(ImageTest, GrabTakesWhatASolidDrawWouldCoverAndKeepsPixelsOffTheBuffer) {
  paint(buffer(), coded);
  auto image = own(image_create(*device, 10, 8, 1, false));
  Canvas& f = *image->frames[0];
  paint(f, [](int32_t, int32_t) { return 0x445566u; });
  f.setHandle(2, 1);
  f.setViewport(1, 1, 2, 2);  // the grab uses the whole frame
  buffer().setOrigin(4, 3);
  image_grab(f, buffer(), 10, 10);  // the frame's corner at 10 + 4 - 2, 10 + 3 - 1
  EXPECT_EQ(rgb_at(f, 0, 0), coded(12, 12));
  EXPECT_EQ(rgb_at(f, 9, 7), coded(21, 19));

  // Frame column 6 maps to buffer column -1, which is off the buffer. It keeps coded(12 + 6, 12 +
  // 0) = coded(18, 12) from the first grab.
  image_grab(f, buffer(), -9, 0);  // corner at -7, 2: frame columns 7..9 from buffer columns 0..2
  EXPECT_EQ(rgb_at(f, 7, 0), coded(0, 2));
  EXPECT_EQ(rgb_at(f, 9, 7), coded(2, 9));
  EXPECT_EQ(rgb_at(f, 6, 0), coded(18, 12)) << "kept from the first grab";

  // An origin and handle at the ends of the int range keep the source off the buffer.
  paint(f, [](int32_t, int32_t) { return 0x445566u; });
  // Taken without wrapping, INT_MAX - (INT_MIN + 5) lies far right of the buffer, so nothing is
  // copied and the fill colour stays.
  buffer().setOrigin(INT_MAX, 0);
  f.setHandle(INT_MIN + 5, 0);
  image_grab(f, buffer(), 0, 0);  // wrapped round, the corner would be at -6
  EXPECT_EQ(rgb_at(f, 9, 0), 0x445566u);
}

// The grid passes through the draw point at steps of the frame width, 32, with floor modulo. A
// draw at 40 puts marks at 40 mod 32 = 8 and every 32 after it. A draw at -40 puts them at 24.
// Draws at 0 and -64 both put them at 0, and only then is column 0 red.
TEST_F(ImageTest, TilesFormAGridThroughTheDrawPointAndFillTheViewport) {
  // A 32-pixel-wide frame with a marked first column; the columns where the marks land.
  auto image = own(image_create(*device, 32, 4, 1, false));
  Canvas& f = *image->frames[0];
  paint(f, [](int32_t x, int32_t) { return x == 0 ? 0xFF0000u : 0x00FF00u; });
  const auto marks = [&] {
    std::string seen;
    for (int32_t x = 0; x < 160; ++x)
      if (rgb_at(buffer(), x, 50) == 0xFF0000) seen += std::to_string(x) + " ";
    return seen;
  };
  const struct {
    int32_t x;
    const char* marks;
    uint32_t atZero;  // the colour at column 0
  } cases[] = {
      {40, "8 40 72 104 136 ", 0x00FF00},
      {-40, "24 56 88 120 152 ", 0x00FF00},
      {0, "0 32 64 96 128 ", 0xFF0000},
      {-64, "0 32 64 96 128 ", 0xFF0000},
  };
  for (const auto& c : cases) {
    buffer().cls();
    tile_image(buffer(), f, c.x, 0, true);
    EXPECT_EQ(marks(), c.marks) << c.x;
    EXPECT_EQ(rgb_at(buffer(), 0, 0), c.atZero) << c.x;
    EXPECT_EQ(rgb_at(buffer(), 159, 119), 0x00FF00u) << "the whole viewport is covered";
  }

  // Origin, viewport and handle move the grid as they move a draw; the viewport clips.
  buffer().cls();
  buffer().setOrigin(3, 0);
  buffer().setViewport(20, 40, 100, 20);
  f.setHandle(1, 0);
  // 12 mod 32 puts marks at 12, 44, 76, 108 and 140. Of these, only 44, 76 and 108 fall inside
  // viewport columns 20 to 119.
  tile_image(buffer(), f, 10, 0, false);  // a draw at 10 lands at 10 + 3 - 1 = 12
  EXPECT_EQ(marks(), "44 76 108 ");
  EXPECT_EQ(rgb_at(buffer(), 19, 50), 0u) << "left of the viewport";
  EXPECT_EQ(rgb_at(buffer(), 20, 40), 0x00FF00u);
  EXPECT_EQ(rgb_at(buffer(), 120, 50), 0u) << "right of the viewport";
  EXPECT_EQ(buffer().originX, 3) << "origin and handle are put back";
  EXPECT_EQ(f.handleX, 1);

  // Masked tiles leave the ground where the frame has its mask colour.
  paint(f, [](int32_t x, int32_t) { return x == 0 ? 0xFF0000u : 0x000000u; });
  f.setHandle(0, 0);
  buffer().setOrigin(0, 0);
  buffer().setViewport(0, 0, 160, 120);
  buffer().setClsColor(0x0000FF);
  buffer().cls();
  tile_image(buffer(), f, 0, 0, false);
  EXPECT_EQ(rgb_at(buffer(), 32, 7), 0xFF0000u);
  EXPECT_EQ(rgb_at(buffer(), 33, 7), 0x0000FFu);

  // An origin at the end of the int range still gives a covered viewport.
  buffer().cls();
  // The extreme origin must not stop the grid from covering the viewport; neither corner may keep
  // the clear colour.
  buffer().setOrigin(INT_MAX, INT_MIN);
  tile_image(buffer(), f, 5, 5, true);
  EXPECT_NE(rgb_at(buffer(), 0, 0), 0x0000FFu);
  EXPECT_NE(rgb_at(buffer(), 159, 119), 0x0000FFu);
}

// The mid handle is half each side, truncated: 31 gives 15, 32 gives 16, 1 gives 0 and 2 gives 1.
TEST(MidHandle, IsHalfTheSizeTruncated) {
  DeviceRef device(8, 8);
  const struct { int32_t w, h, hx, hy; } cases[] = {{31, 31, 15, 15}, {32, 1, 16, 0}, {1, 2, 0, 1}};
  for (const auto& c : cases) {
    Canvas* canvas = device->createCanvas(c.w, c.h, 0);
    mid_handle(*canvas);
    EXPECT_EQ(canvas->handleX, c.hx);
    EXPECT_EQ(canvas->handleY, c.hy);
  }
}

}  // namespace
