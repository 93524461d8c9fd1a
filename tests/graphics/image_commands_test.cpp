// The image commands on the graphics module's state: the live set and its checks, the current
// buffer around freed and transformed frames, handles, masks, the tests, and the files.
#include "graphics/image_commands.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <string>

#include "core/kv_str.h"
#include "core/program_precision.h"
#include "graphics/canvas.h"
#include "graphics/graphics_commands.h"
#include "graphics/graphics_device.h"
#include "graphics/image.h"
#include "base/kv_ex.h"
#include "base/modules.h"
#include "base/run_state.h"
#include "image_fixture.h"
#include "platform/platform_runtime.h"
#include "support/module_run.h"
#include "support/test_host.h"

namespace {

using namespace image_commands;
using namespace testing_gfx;

// Each command handed such a string releases it, which the live_string_count checks below rely on.
kvStr* str(const std::string& text) { return new kvStr(std::string_view(text)); }

// The graphics module with its start-up window, the debug flag on.
class ImageCommands : public ModuleRun {
 protected:
  ImageCommands() : ModuleRun({"graphics"}) {}
  Canvas* front() const { return gfx.device()->frontCanvas(); }
  // A w x h image whose frames hold the picture.
  kvImage* picture(int32_t w, int32_t h, const Picture& rgb, int32_t frames = 1) {
    kvImage* image = CreateImage(w, h, frames);
    for (Canvas* f : image->frames) paint(*f, rgb);
    return image;
  }

  ProgramPrecision precision;
};

TEST_F(ImageCommands, ChecksNameTheMissingImageOrFrame) {
  // Zero frames, so every call that needs frame 0 fails on the frame, not on the image.
  kvImage* empty = CreateImage(16, 16, 0);
  kvImage* two = CreateImage(4, 4, 2);
  kvImage* gone = CreateImage(4, 4, 1);
  FreeImage(gone);
  const struct {
    const char* what;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {"ImageWidth of an image without frames", [&] { ImageWidth(empty); },
       "Image frame out of range"},
      {"MaskImage of one", [&] { MaskImage(empty, 1, 2, 3); }, "Image frame out of range"},
      {"DrawImage frame -1", [&] { DrawImage(two, 0, 0, -1); }, "Image frame out of range"},
      {"DrawBlock frame 2", [&] { DrawBlock(two, 0, 0, 2); }, "Image frame out of range"},
      {"ImageBuffer frame 1", [&] { ImageBuffer(two, 1); }, ""},
      {"a freed image", [&] { ImageHeight(gone); }, "Image does not exist"},
      {"a made-up handle", [&] { HandleImage(reinterpret_cast<kvImage*>(0x40), 1, 1); },
       "Image does not exist"},
      {"the second image of a test", [&] { ImagesCollide(two, 0, 0, 1, gone, 0, 0, 0); },
       "Image does not exist"},
      {"the second frame of a test", [&] { ImagesCollide(two, 0, 0, 1, two, 0, 0, 5); },
       "Image frame out of range"},
      {"a transform", [&] { ScaleImage(gone, 2, 2); }, "Image does not exist"},
      {"a save", [&] { SaveImage(two, str("x.bmp"), 7); }, "Image frame out of range"},
      {"a load into a buffer that is no buffer", [&] { LoadBuffer(0, str("x.bmp")); },
       "Buffer does not exist"},
      {"a buffer save", [&] { SaveBuffer(12345, str("x.bmp")); }, "Buffer does not exist"},
  };
  // File names passed to failing saves and loads must be released too, so the count is taken
  // before the cases run.
  const int32_t strings = live_string_count();
  // error_of gives the message a command fails with, or an empty string when it succeeds, as
  // ImageBuffer does for frame 1 of a two-frame image.
  for (const auto& c : cases) EXPECT_EQ(error_of(c.call), c.message) << c.what;
  EXPECT_EQ(live_string_count(), strings) << "file names are released on every path";
  // FreeImage takes anything silently, a second time too.
  EXPECT_EQ(error_of([&] { FreeImage(gone); }), "");
  EXPECT_EQ(error_of([&] { FreeImage(reinterpret_cast<kvImage*>(0x40)); }), "");
}

TEST_F(ImageCommands, AFrameThatIsTheCurrentBufferHandsItToTheFrontBufferBeforeItGoes) {
  kvImage* image = CreateImage(8, 8, 3);
  // to_handle turns the frame's canvas into the buffer handle that SetBuffer takes.
  SetBuffer(to_handle(ImageBuffer(image, 2)));
  ASSERT_EQ(gfx.currentBuffer, image->frames[2]);
  // A transform replaces every frame, so the current buffer falls back to the front buffer rather
  // than keep the replaced frame; the width becomes 8 x 2 = 16.
  ScaleImage(image, 2, 2);
  EXPECT_EQ(gfx.currentBuffer, front()) << "a transform replaces the frame";
  EXPECT_EQ(ImageWidth(image), 16);

  SetBuffer(to_handle(ImageBuffer(image, 1)));
  FreeImage(image);
  EXPECT_EQ(gfx.currentBuffer, front());
  // The fixture starts without images, so only this one had been live.
  EXPECT_TRUE(gfx.images.empty());

  // A frame of another image stays current.
  kvImage* other = CreateImage(8, 8, 1);
  kvImage* third = CreateImage(8, 8, 1);
  SetBuffer(to_handle(ImageBuffer(other, 0)));
  FreeImage(third);
  EXPECT_EQ(gfx.currentBuffer, other->frames[0]);
}

TEST_F(ImageCommands, HandlesPlaceTheFrameWhereItIsDrawnAndTested) {
  // Images made after this call get a centred handle, 32 / 2 = 16 for the 32 x 32 one, while the
  // 31 x 31 made after switching it off gets 0.
  AutoMidHandle(1);
  kvImage* centred = picture(32, 32, [](int32_t, int32_t) { return 0xFFFFFFu; });
  AutoMidHandle(0);
  kvImage* corner = picture(31, 31, [](int32_t, int32_t) { return 0xFFFFFFu; });
  EXPECT_EQ(ImageXHandle(centred), 16);
  EXPECT_EQ(ImageXHandle(corner), 0) << "AutoMidHandle acts on images made afterwards";
  front()->cls();
  // The handle shifts the drawing by 16, so its top-left lands at 84, 84 and it covers 84 to 115;
  // columns 83 and 116 stay black.
  DrawImage(centred, 100, 100, 0);
  EXPECT_EQ(rgb_at(*front(), 83, 100), 0u);
  EXPECT_EQ(rgb_at(*front(), 84, 84), 0xFFFFFFu);
  EXPECT_EQ(rgb_at(*front(), 115, 115), 0xFFFFFFu);
  EXPECT_EQ(rgb_at(*front(), 116, 100), 0u);

  MidHandle(corner);
  // MidHandle halves with integer division: 31 / 2 = 15.
  EXPECT_EQ(ImageXHandle(corner), 15);
  EXPECT_EQ(ImageYHandle(corner), 15);
  HandleImage(corner, -3, 4);
  EXPECT_EQ(ImageXHandle(corner), -3);
  EXPECT_EQ(ImageYHandle(corner), 4);

  // The tests use the handles and ignore the buffer's origin.
  front()->setOrigin(50, 50);
  // At 100 the image spans 84 to 115; at 131 the other spans 115 to 146 and shares column 115,
  // while at 132 it starts at 116 and only touches.
  EXPECT_EQ(ImagesOverlap(centred, 100, 100, centred, 131, 100), 1);
  EXPECT_EQ(ImagesOverlap(centred, 100, 100, centred, 132, 100), 0) << "touching edges";
  // The 1 x 1 rect at 115, 115 is the image's last pixel; the one at 116, 116 lies just outside.
  EXPECT_EQ(ImageRectOverlap(centred, 100, 100, 115, 115, 1, 1), 1);
  EXPECT_EQ(ImageRectOverlap(centred, 100, 100, 116, 116, 5, 5), 0);
}

TEST_F(ImageCommands, CollisionsSeeSolidPixelsAndKeepTheMaskTheyWereBuiltWith) {
  // A red dot at (0, 0) on black; a 1 x 1 white dot.
  kvImage* dot =
      picture(8, 8, [](int32_t x, int32_t y) { return x == 0 && y == 0 ? 0xFF0000u : 0u; });
  kvImage* probe = picture(1, 1, [](int32_t, int32_t) { return 0xFFFFFFu; });
  // Collisions look at pixels: the probe over the red dot collides, and one pixel to the right it
  // meets only black.
  EXPECT_EQ(ImagesCollide(dot, 0, 0, 0, probe, 0, 0, 0), 1);
  EXPECT_EQ(ImagesCollide(dot, 0, 0, 0, probe, 1, 0, 0), 0) << "black is the mask colour";
  EXPECT_EQ(ImageRectCollide(dot, 10, 10, 0, 10, 10, 1, 1), 1);
  // At 10, 10 the image covers 10 to 17; a 7 x 8 rect from 11, 10 covers 11 to 17 and misses
  // column 10, which holds the only red pixel.
  EXPECT_EQ(ImageRectCollide(dot, 10, 10, 0, 11, 10, 7, 8), 0);

  MaskImage(dot, 255, 0, 0);
  front()->setClsColor(0x0000FF);
  front()->cls();
  DrawImage(dot, 0, 0, 0);
  EXPECT_EQ(rgb_at(*front(), 0, 0), 0x0000FFu) << "masked drawing takes the new mask at once";
  // Black is no longer the mask colour, so it is drawn.
  EXPECT_EQ(rgb_at(*front(), 1, 0), 0u);
  EXPECT_EQ(ImagesCollide(dot, 0, 0, 0, probe, 0, 0, 0), 1) << "the built mask keeps its bits";
  kvImage* copy = CopyImage(dot);
  EXPECT_EQ(ImagesCollide(copy, 0, 0, 0, probe, 0, 0, 0), 0) << "a new mask sees red as empty";
  // The copy's mask treats black as solid, hence the hit one pixel to the right.
  EXPECT_EQ(ImagesCollide(copy, 0, 0, 0, probe, 1, 0, 0), 1);
}

TEST_F(ImageCommands, RectsOverlapIsAStrictBoxTestWithoutWrapping) {
  const struct {
    int32_t r[8];
    int32_t overlap;
  } cases[] = {
      {{0, 0, 10, 10, 10, 0, 10, 10}, 0},
      {{0, 0, 10, 10, 9, 9, 10, 10}, 1},
      {{0, 0, 10, 10, 0, 10, 10, 10}, 0},
      {{5, 5, 1, 1, 0, 0, 10, 10}, 1},
      {{INT_MAX - 5, 0, 10, 10, INT_MAX - 2, 0, 1, 10}, 1},  // reaching past INT_MAX
      {{INT_MIN, 0, 10, 10, INT_MAX - 2, 0, 10, 10}, 0},
  };
  // Edges that only touch do not overlap, as 0 to 9 against 10 to 19 gives 0; a rect reaching past
  // INT_MAX still overlaps, as if its ends did not wrap.
  for (const auto& c : cases) {
    const int32_t* r = c.r;
    EXPECT_EQ(RectsOverlap(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]), c.overlap)
        << r[0] << " " << r[4];
  }
}

TEST_F(ImageCommands, TransformsActOnEveryFrameWithTheChosenSampling) {
  kvImage* image = picture(32, 32, coded, 2);
  ResizeImage(image, 64, 32);
  for (Canvas* f : image->frames) {
    EXPECT_EQ(f->width(), 64);
    EXPECT_EQ(f->height(), 32);
  }
  // With the filter off, scaling and rotating copy the nearest pixels instead of blending, so
  // exact colours can be checked.
  TFormFilter(0);
  kvImage* blocks = picture(3, 3, coded);
  HandleImage(blocks, 1, 1);
  ScaleImage(blocks, 2, 2);
  EXPECT_EQ(ImageXHandle(blocks), 2);
  // Output pixels 4 and 5 both come from source pixel 2, so each source pixel becomes a 2 x 2
  // block.
  EXPECT_EQ(rgb_at(*blocks->frames[0], 5, 4), coded(2, 2));
  EXPECT_EQ(rgb_at(*blocks->frames[0], 4, 5), coded(2, 2));

  // A quarter turn clockwise: the top row becomes the right column.
  kvImage* bar = picture(3, 1, coded);
  RotateImage(bar, 90);
  front()->setClsColor(0x0000FF);
  front()->cls();
  DrawImage(bar, 20, 20, 0);
  // After the turn the bar is one pixel wide and three tall; drawn at 20, 20 it lands in column
  // 19, rows 20 to 22, leaving 20, 20 at the clear colour.
  EXPECT_EQ(rgb_at(*front(), 19, 20), coded(0, 0));
  EXPECT_EQ(rgb_at(*front(), 19, 22), coded(2, 0));
  EXPECT_EQ(rgb_at(*front(), 20, 20), 0x0000FFu);

  TFormFilter(1);
  EXPECT_TRUE(gfx.tformFilter);
  Canvas* turned = bar->frames[0];
  TFormImage(bar, 0, 0, 0, 0);
  // An all-zero matrix is singular, so TFormImage leaves the frame in place.
  EXPECT_EQ(bar->frames[0], turned) << "a singular matrix keeps the frames";
}

// The heap in use, as the allocator counts it.
size_t heap_in_use() { return mallinfo2().uordblks; }

// Fifty warm-up rounds let the pools settle, and a thousand more must then grow the heap by under
// 16 KiB, far less than the frames they make and drop.
TEST_F(ImageCommands, TransformsFreeWhatTheyMake) {
  const struct {
    const char* what;
    std::function<void(kvImage*)> call;
  } cases[] = {
      {"ScaleImage", [](kvImage* i) { ScaleImage(i, 2.0f, 0.5f); }},
      {"ResizeImage", [](kvImage* i) { ResizeImage(i, 5.0f, 9.0f); }},
      {"RotateImage", [](kvImage* i) { RotateImage(i, 30.0f); }},
      {"TFormImage", [](kvImage* i) { TFormImage(i, 1.0f, 0.5f, 0.0f, 1.0f); }},
  };
  const auto turn = [&](const auto& c) {
    kvImage* image = picture(
        8, 6, [](int32_t x, int32_t y) { return x * 20 + y * 2000; }, 2);
    c.call(image);
    FreeImage(image);
  };
  for (const auto& c : cases) {
    // The first calls may grow what stays: the pools of the allocator and the device.
    for (int i = 0; i < 50; ++i) turn(c);
    const size_t before = heap_in_use();
    for (int i = 0; i < 1000; ++i) turn(c);
    EXPECT_LT(heap_in_use(), before + 16 * 1024) << c.what;
  }
}

TEST_F(ImageCommands, FilesComeInAndGoOutAsTheCommandsSay) {
  TempDir dir;
  const std::string strip = dir.file("strip.bmp", bmp_of(64, 16, coded));
  const int32_t strings = live_string_count();
  kvImage* one = LoadImage(str(strip));
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(ImageWidth(one), 64);
  // A missing file gives null rather than an error.
  EXPECT_EQ(LoadImage(str(dir.path + "/missing.png")), nullptr);
  // Named in code page 1252, kept by Linux in UTF-8.
  dir.file("gr\xC3\xBCn.bmp", bmp_of(8, 4, coded));
  kvImage* green = LoadImage(str(dir.path + "/GR\xDCN.bmp"));
  ASSERT_NE(green, nullptr);
  EXPECT_EQ(ImageWidth(green), 8);
  FreeImage(green);
  // Starting at frame 1 and taking three frames gives cells 1 to 3 of the four 16-pixel cells, so
  // frame 2 is cell 3, beginning at x = 48.
  kvImage* cells = LoadAnimImage(str(strip), 16, 16, 1, 3);
  ASSERT_NE(cells, nullptr);
  EXPECT_EQ(rgb_at(*ImageBuffer(cells, 2), 0, 0), coded(48, 0));
  // Starting from cell 2, three frames would need a fifth cell.
  EXPECT_EQ(error_of([&] { LoadAnimImage(str(strip), 16, 16, 2, 3); }),
            "Not enough frames in bitmap");
  // Only one and cells remain, because green was freed and the failed loads added nothing.
  EXPECT_EQ(gfx.images.size(), 2u);

  EXPECT_EQ(SaveImage(cells, str(dir.path + "/cell.bmp"), 1), 1);
  // 54 header bytes plus 16 rows of 48, the bytes of 16 pixels.
  EXPECT_EQ(std::filesystem::file_size(dir.path + "/cell.bmp"), 54u + 16 * 48);
  EXPECT_EQ(SaveImage(cells, str(dir.path + "/none/cell.bmp"), 1), 0);
  EXPECT_EQ(SaveBuffer(to_handle(front()), str(dir.path + "/front.bmp")), 1);
  // Each row of the front buffer is 3 x width, rounded up to four bytes.
  EXPECT_EQ(std::filesystem::file_size(dir.path + "/front.bmp"),
            54u + static_cast<uintmax_t>(front()->height()) * ((3 * front()->width() + 3) & ~3));

  // LoadBuffer stretches the file over the whole buffer: 64 x 16 over a frame of 32 x 32.
  TFormFilter(0);
  kvImage* target = CreateImage(32, 32, 1);
  EXPECT_EQ(LoadBuffer(to_handle(ImageBuffer(target, 0)), str(strip)), 1);
  // The last target pixel takes the file's last pixel, 63, 15.
  EXPECT_EQ(rgb_at(*target->frames[0], 31, 31), coded(63, 15));
  EXPECT_EQ(LoadBuffer(to_handle(front()), str(dir.path + "/missing.bmp")), 0);
  EXPECT_EQ(live_string_count(), strings);

  free_graphics_objects();
  EXPECT_TRUE(gfx.images.empty());
}

TEST_F(ImageCommands, GrabAndTileWorkOnTheCurrentBuffer) {
  paint(*front(), coded);
  kvImage* image = CreateImage(4, 4, 1);
  front()->setOrigin(2, 1);
  // Coordinates go through the buffer's origin, so 10, 10 with origin 2, 1 reads from 12, 11.
  GrabImage(image, 10, 10, 0);
  EXPECT_EQ(rgb_at(*image->frames[0], 0, 0), coded(12, 11));
  front()->setClsColor(0);
  front()->cls();
  // Tiling starts where a draw at 0, 0 lands, at 2, 1, and repeats every 4 pixels, so 6, 5 shows
  // the first pixel again.
  TileBlock(image, 0, 0, 0);
  EXPECT_EQ(rgb_at(*front(), 2, 1), coded(12, 11)) << "a tile where the draw at 0, 0 lands";
  EXPECT_EQ(rgb_at(*front(), 6, 5), coded(12, 11));
  front()->cls();
  DrawBlockRect(image, 40, 40, 1, 1, 2, 2, 0);  // lands at 42, 41
  // The part starts at source 1, 1, which after the grab's shift holds coded(13, 12).
  EXPECT_EQ(rgb_at(*front(), 42, 41), coded(13, 12));
  EXPECT_EQ(rgb_at(*front(), 43, 42), coded(14, 13));
  EXPECT_EQ(rgb_at(*front(), 44, 41), 0u) << "only the 2 x 2 part";
  EXPECT_EQ(rgb_at(*front(), 41, 41), 0u);
}

}  // namespace
