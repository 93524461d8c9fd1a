/*
 * Checks save_bmp, which writes a canvas as an uncompressed 24-bit BMP: a 54-byte header, then
 * rows from the bottom up, each padded to a multiple of four bytes. Colours are written as the
 * surface stores them, the whole surface is written whatever its origin and viewport, and a
 * failure to create or finish the file gives false. contents reads a file back as bytes, and
 * u32_at reads a little-endian 32-bit field from them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "graphics/bmp_writer.h"
#include "graphics/graphics_device.h"
#include "graphics/image.h"
#include "image_fixture.h"

namespace {

using namespace testing_gfx;

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Little-endian: the byte at at + 3 is shifted in first and ends highest, so bytes 0x46 00 00 00
// give 70.
uint32_t u32_at(const std::string& f, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(f[at + i]);
  return v;
}

TEST(SaveBmp, WritesUncompressed24BitRowsBottomUpPaddedToFourBytes) {
  TempDir dir;
  DeviceRef device(8, 8);
  const struct {
    int32_t w, h;
    // Three bytes a pixel, rounded up to four: width 1 gives 4, 2 gives 8, and 3 and 4 give 12.
    size_t rowSize;
  } cases[] = {{2, 2, 8}, {4, 1, 12}, {1, 3, 4}, {3, 2, 12}};
  for (const auto& c : cases) {
    Canvas* canvas = device->createCanvas(c.w, c.h, 0);
    paint(*canvas, coded);
    const std::string file = dir.path + "/out.bmp";
    ASSERT_TRUE(save_bmp(*canvas, file));
    const std::string f = contents(file);
    ASSERT_EQ(f.size(), 54 + c.h * c.rowSize) << c.w;
    EXPECT_EQ(f.substr(0, 54), bmp_header(c.w, c.h)) << c.w;
    for (int32_t y = 0; y < c.h; ++y) {
      std::string expected;
      for (int32_t x = 0; x < c.w; ++x) put_bgr(expected, coded(x, y));
      expected.resize(c.rowSize, '\0');
      // Canvas row y sits at file row h - 1 - y, so the top row comes last.
      EXPECT_EQ(f.substr(54 + (c.h - 1 - y) * c.rowSize, c.rowSize), expected)
          << c.w << " row " << y;
    }
  }
  // The 2 x 2 case is the 70-byte file.
  Canvas* small = device->createCanvas(2, 2, 0);
  ASSERT_TRUE(save_bmp(*small, dir.path + "/small.bmp"));
  EXPECT_EQ(contents(dir.path + "/small.bmp").size(), 70u);
  // 54 header bytes plus two rows of 8; the header's size field at offset 2 holds the same 70.
  EXPECT_EQ(u32_at(contents(dir.path + "/small.bmp"), 2), 70u);
}

TEST(SaveBmp, ColoursAreSavedAsTheSurfaceHoldsThem) {
  TempDir dir;
  const struct {
    os::DDPixelFormat display;
    const char* bytes;
  } cases[] = {{os::pixel_format_xrgb8888(), "\x00\x00\xFF"},
               {os::pixel_format_rgb565(), "\x00\x00\xF8"},
               {os::pixel_format_rgb888(), "\x00\x00\xFF"}};
  // Red 0xFF0000 is stored blue first, so its bytes end in the red channel, which a 5:6:5 surface
  // holds at five bits as 0xF8.
  for (const auto& c : cases) {
    DeviceRef device(8, 8, c.display);
    Canvas* canvas = device->createCanvas(1, 1, 0);
    canvas->setColor(0xFF0000);
    canvas->plot(0, 0);
    ASSERT_TRUE(save_bmp(*canvas, dir.path + "/red.bmp"));
    EXPECT_EQ(contents(dir.path + "/red.bmp").substr(54, 3), std::string(c.bytes, 3));
  }
}

TEST(SaveBmp, TheWholeSurfaceIsSavedWhateverOriginAndViewport) {
  TempDir dir;
  DeviceRef device(8, 8);
  Canvas* canvas = device->createCanvas(3, 2, 0);
  paint(*canvas, coded);
  canvas->setOrigin(1, 1);
  canvas->setViewport(1, 1, 1, 1);
  ASSERT_TRUE(save_bmp(*canvas, dir.path + "/whole.bmp"));
  std::string bottom;
  for (int32_t x = 0; x < 3; ++x) put_bgr(bottom, coded(x, 1));
  // Offset 54 is the file's first row, which is the canvas's bottom row y = 1: three pixels of
  // three bytes each.
  EXPECT_EQ(contents(dir.path + "/whole.bmp").substr(54, 9), bottom);
  // What it wrote loads back as the same picture.
  auto image = std::unique_ptr<kvImage>(image_load(*device, dir.path + "/whole.bmp", false));
  ASSERT_NE(image, nullptr);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(rgb_at(*image->frames[0], x, y), coded(x, y));
}

TEST(SaveBmp, FailuresToCreateOrToWriteOutAreReported) {
  TempDir dir;
  DeviceRef device(8, 8);
  Canvas* canvas = device->createCanvas(64, 64, 0);
  std::filesystem::create_directory(dir.path + "/sub");
  EXPECT_FALSE(save_bmp(*canvas, dir.path + "/sub"));
  EXPECT_FALSE(save_bmp(*canvas, dir.path + "/none/x.bmp"));
  EXPECT_FALSE(save_bmp(*canvas, ""));
  // Skipped where /dev/full does not exist; a 1 x 1 file is 54 + 4 bytes.
  if (std::filesystem::exists("/dev/full")) {
    EXPECT_FALSE(save_bmp(*device->createCanvas(1, 1, 0), "/dev/full"))
        << "58 bytes, all still buffered when the file is closed";
  }
  // Windows spellings of the path reach the file.
  ASSERT_TRUE(save_bmp(*canvas, dir.path + "\\SUB\\Pic.bmp"));
  // SUB matched the existing sub while Pic.bmp kept its case; rows of 64 pixels are 192 bytes,
  // already a multiple of four.
  EXPECT_EQ(std::filesystem::file_size(dir.path + "/sub/Pic.bmp"), 54u + 64 * 192);
}

}  // namespace
