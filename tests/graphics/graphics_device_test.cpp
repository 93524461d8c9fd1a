/*
 * Exercises GraphicsDevice through DeviceRef, which builds a device of a given size and desktop
 * pixel format and counts the video memory in use. The tests follow the device's bookkeeping: the
 * window buffers made at construction, the set of live canvases that created and loaded canvases
 * and each font's atlas and scratch strip join, and verify and free calls that act only on members
 * of those sets. Further tests cover display queries, backing up and restoring surfaces, the
 * release of everything on destruction, and a default font with no face behind it.
 */
#include "graphics/graphics_device.h"

#include <gtest/gtest.h>

#include "device_helpers.h"
#include "font_fixture.h"
#include "graphics/canvas.h"
#include "graphics/font.h"
#include "image_files.h"

namespace {

using namespace testing_gfx;

// True when every pixel of the whole surface reads back as argb; the first mismatch ends the scan.
bool all_pixels(Canvas& c, uint32_t argb) {
  for (int32_t y = 0; y < c.height(); ++y)
    for (int32_t x = 0; x < c.width(); ++x)
      if (c.readPixel(x, y) != argb) return false;
  return true;
}

TEST(GraphicsDevice, ConstructionClearsTheBuffersAndGivesThemTheDefaultFont) {
  DeviceRef d(32, 24, os::pixel_format_xrgb8888(), false);
  Canvas* front = d->frontCanvas();
  Canvas* back = d->backCanvas();
  ASSERT_NE(front, back);
  EXPECT_TRUE(all_pixels(*front, 0xFF000000));
  EXPECT_TRUE(all_pixels(*back, 0xFF000000));
  EXPECT_EQ(d->width(), 32);
  EXPECT_EQ(d->height(), 24);
  EXPECT_EQ(d->depth(), 32);
  Font* font = d->defaultFont();
  ASSERT_NE(font, nullptr);
  // Rasterised when first measured or drawn: until then the font has made no canvases.
  EXPECT_TRUE(d->canvases.empty());
  EXPECT_EQ(font->height(), 12);  // "courier" at 12
  EXPECT_EQ(front->font, font);
  EXPECT_EQ(back->font, font);
  EXPECT_EQ(d->verifyFont(font), font);
  // The font's atlas and scratch strip are the device's canvases; the buffers are not.
  EXPECT_EQ(d->canvases.size(), 2u);
  EXPECT_TRUE(d->canvases.contains(font->atlas));
  EXPECT_TRUE(d->canvases.contains(font->scratch));
  // Canvases made later take the default font.
  Canvas* c = d->createCanvas(4, 4, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->font, font);
}

TEST(GraphicsDevice, VerifyAndFreeActOnlyOnLiveMembers) {
  DeviceRef d(32, 24);
  Canvas* c = d->createCanvas(4, 4, 0);
  ASSERT_NE(c, nullptr);
  int unrelated = 0;
  // An address the device never handed out: verify must reject it and free must ignore it.
  auto* stranger = reinterpret_cast<Canvas*>(&unrelated);
  EXPECT_EQ(d->verifyCanvas(c), c);
  EXPECT_EQ(d->verifyCanvas(d->frontCanvas()), d->frontCanvas());
  EXPECT_EQ(d->verifyCanvas(d->backCanvas()), d->backCanvas());
  EXPECT_EQ(d->verifyCanvas(stranger), nullptr);
  EXPECT_EQ(d->verifyCanvas(nullptr), nullptr);
  d->freeCanvas(d->frontCanvas());
  d->freeCanvas(d->backCanvas());
  d->freeCanvas(stranger);
  EXPECT_EQ(d->verifyCanvas(d->frontCanvas()), d->frontCanvas());
  d->freeCanvas(c);
  EXPECT_EQ(d->verifyCanvas(c), nullptr);
  d->freeCanvas(c);  // a second free is ignored

  Font* f = d->loadFont("Liberation Sans", 14, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(d->verifyFont(f), f);
  EXPECT_EQ(d->verifyFont(reinterpret_cast<Font*>(&unrelated)), nullptr);
  const size_t canvases = d->canvases.size();
  d->freeFont(f);
  EXPECT_EQ(d->verifyFont(f), nullptr);
  // The count was taken after loading, so a drop of two shows what the font owned.
  EXPECT_EQ(d->canvases.size(), canvases - 2);  // its atlas and scratch went with it
  d->freeFont(f);
  // The default font stays: every canvas made later still receives it.
  d->freeFont(d->defaultFont());
  EXPECT_EQ(d->verifyFont(d->defaultFont()), d->defaultFont());

  // openMovie gives null here, and closeMovie takes that null without complaint.
  EXPECT_EQ(d->openMovie("film.avi"), nullptr);
  d->closeMovie(nullptr);
}

TEST(GraphicsDevice, WindowBuffersAreTwoCanvasesOverTheSamePixels) {
  DeviceRef d(32, 24);
  Canvas* front = d->frontCanvas();
  Canvas* back = d->backCanvas();
  ASSERT_NE(front, back);
  EXPECT_EQ(front->surface, back->surface);
  // The colour carries no alpha; the read-back adds an opaque 0xFF.
  back->setColor(0x123456);
  back->plot(5, 6);
  EXPECT_EQ(front->readPixel(5, 6), 0xFF123456u);
  front->setOrigin(10, 0);  // each keeps its own state
  EXPECT_EQ(back->readPixel(5, 6), 0xFF123456u);
  // Counts are kept per canvas, not per surface: the plot went through back alone.
  EXPECT_NE(front->modCount(), back->modCount());
}

TEST(GraphicsDevice, NewCanvasesAreBlackAndLoadedOnesHoldTheImage) {
  TempDir dir;
  DeviceRef d(32, 24);
  const size_t before = d->canvases.size();
  Canvas* blank = d->createCanvas(7, 5, 0);
  ASSERT_NE(blank, nullptr);
  EXPECT_TRUE(all_pixels(*blank, 0xFF000000));
  Canvas* image = d->loadCanvas(dir.file("s.bmp", bmp_file(24)), 0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->readPixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(image->modCount(), 0);  // not cleared over
  // A zero width and a missing file both give null and add nothing, as the final count of two new
  // canvases shows.
  EXPECT_EQ(d->createCanvas(0, 5, 0), nullptr);
  EXPECT_EQ(d->loadCanvas(dir.path + "/none.bmp", 0), nullptr);
  EXPECT_EQ(d->canvases.size(), before + 2);
}

TEST(GraphicsDevice, DisplayQueries) {
  DeviceRef d(32, 24, os::pixel_format_rgb565(), false, 1 << 20);
  EXPECT_EQ(d->totalVidMem(), 1 << 20);
  EXPECT_EQ(d->availVidMem(), static_cast<int32_t>((1u << 20) - d.videoInUse()));
  EXPECT_EQ(d->depth(), 16);
  // The raster's line of a 480-line desktop, 0 during its vertical blank.
  EXPECT_GE(d->scanLine(), 0);
  EXPECT_LT(d->scanLine(), 480);
  d->vwait();
}

TEST(GraphicsDevice, BackupAndRestoreKeepEverySurfaceAcrossTheLossOfTheDisplay) {
  DeviceRef d(16, 16, os::pixel_format_xrgb8888(), false);
  Canvas* c = d->createCanvas(8, 8, 0);
  ASSERT_NE(c, nullptr);
  Canvas* targets[] = {d->frontCanvas(), d->backCanvas(), c};
  uint32_t colour = 0x111111;
  for (Canvas* t : targets) {
    // colour is raised before each use, so front, back and c get 0x222222, 0x333333 and 0x444444;
    // on this device front and back hold separate pixels, or back's fill would show through front.
    t->setColor(colour += 0x111111);
    t->rect(0, 0, 4, 4, true);
  }
  d->backupSurfaces();
  for (Canvas* t : targets) {
    ASSERT_NE(t->backupSurface, nullptr);
    // Clearing between backup and restore proves that restore writes the saved pixels back.
    t->cls();
  }
  d->restoreSurfaces();
  colour = 0x111111;
  for (Canvas* t : targets) {
    EXPECT_EQ(t->readPixel(3, 3), 0xFF000000 | (colour += 0x111111));
    EXPECT_EQ(t->backupSurface, nullptr);
  }
}

TEST(GraphicsDevice, DestructionFreesEveryObjectOnce) {
  TempDir dir;
  // The DeviceRef outlives the device it built, so its video-memory counter can be read after the
  // device is deleted by hand.
  auto d = std::make_unique<DeviceRef>(64, 48, os::pixel_format_xrgb8888(), false);
  GraphicsDevice* g = d->device;
  ASSERT_NE(g->createCanvas(10, 10, 0), nullptr);
  ASSERT_NE(g->loadCanvas(dir.file("s.bmp", bmp_file(8)), 0), nullptr);
  ASSERT_NE(g->loadFont("Liberation Mono", 20, kFontBold), nullptr);
  ASSERT_NE(g->loadFont(font_file_directory() + "/DejaVu Serif.ttf", 10, 0), nullptr);
  Font* freed = g->loadFont("DejaVu Sans", 10, 0);
  g->freeFont(freed);
  ASSERT_GT(d->videoInUse(), 0u);
  // Each font frees its atlas and scratch before the remaining canvases go: a canvas freed twice
  // would give its video memory back twice.
  delete g;
  // Cleared so that DeviceRef does not delete the device a second time when it is reset.
  d->device = nullptr;
  EXPECT_EQ(d->videoInUse(), 0u);
  d.reset();
}

TEST(GraphicsDevice, WithoutAnyFaceTheDefaultFontMeasuresNothingAndDrawsNothing) {
  // Leaves no face available; the inner block destroys the device before the fixture fonts come
  // back.
  use_no_fonts();
  {
    DeviceRef d(32, 24);
    Font* font = d->defaultFont();
    ASSERT_NE(font, nullptr);
    // Loading by name finds nothing, yet the default font still exists, with zero metrics.
    EXPECT_EQ(d->loadFont("courier", 12, 0), nullptr);
    EXPECT_EQ(font->height(), 0);
    EXPECT_EQ(font->maxCharWidth(), 0);
    EXPECT_EQ(font->stringWidth("Hello"), 0);
    EXPECT_EQ(font->charWidth('H'), 0);
    Canvas* front = d->frontCanvas();
    const int32_t count = front->modCount();
    front->text(0, 0, "Hello");
    font->render(*front, 0xFFFFFFFF, 0, 0, "Hello");
    // Neither text through the canvas nor a direct render counts as a change or marks a pixel.
    EXPECT_EQ(front->modCount(), count);
    EXPECT_TRUE(all_pixels(*front, 0xFF000000));
  }
  use_fixture_fonts();
}

}  // namespace
