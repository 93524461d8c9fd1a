#include "graphics/surface_loader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <fstream>
#include <sstream>

#include "device_helpers.h"
#include "graphics/canvas.h"
#include "graphics/pixel_format.h"
#include "os/decoders/decoders.h"
#include "os/image/image_decoder.h"
#include "os/process/interface.h"
#include "image_files.h"
#include "surface_helpers.h"

namespace {

using namespace testing_gfx;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The colour as a surface of the canvas's format holds it, opaque.
uint32_t held(const Canvas& c, uint32_t rgb) {
  return c.format.toArgb(c.format.fromArgb(rgb | 0xFF000000));
}

struct Sample {
  const char* name;
  std::string bytes;
};

// Every format the image commands read, holding the sample picture exactly.
std::vector<Sample> exact_samples() {
  return {{"sample24.bmp", bmp_file(24)},
          {"sample8.bmp", bmp_file(8)},
          {"alpha.png", read_file(fixture("alpha.png"))},
          {"palette.png", read_file(fixture("palette.png"))},
          {"sample.tga", tga_file()},
          {"mapped.tga", tga_mapped_rle_file()},
          {"sample.pcx", pcx_file()},
          {"sample.iff", iff_file()},
          {"sample.lbm", iff_pbm_file()}};
}

TEST(SurfaceLoad, EveryFormatLoadsTopRowFirstIntoTheDisplayFormat) {
  TempDir dir;
  for (const os::DDPixelFormat& display :
       {os::pixel_format_xrgb8888(), os::pixel_format_rgb565()}) {
    DeviceRef device(64, 48, display);
    for (const Sample& s : exact_samples()) {
      Canvas* c = device->loadCanvas(dir.file(s.name, s.bytes), 0);
      ASSERT_NE(c, nullptr) << s.name;
      EXPECT_EQ(c->width(), 3) << s.name;
      EXPECT_EQ(c->height(), 2) << s.name;
      EXPECT_EQ(c->depth(), static_cast<int32_t>(display.rgbBitCount)) << s.name;
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
          EXPECT_EQ(c->readPixel(x, y), held(*c, kSample[y][x])) << s.name << " " << x << "," << y;
    }
    // Lossy: the top half blue, the bottom half red.
    Canvas* photo = device->loadCanvas(fixture("photo.jpg"), 0);
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(photo->width(), 8);
    for (auto [x, y, rgb] :
         {std::tuple{0, 0, 0x0000FFu}, {7, 3, 0x0000FFu}, {0, 4, 0xFF0000u}, {7, 7, 0xFF0000u}}) {
      const uint32_t got = photo->readPixel(x, y);
      for (int shift : {0, 8, 16})
        EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF),
                    static_cast<int>((rgb >> shift) & 0xFF), 40)
            << x << "," << y;
    }
  }
}

TEST(SurfaceLoad, EveryPixelIsOpaque) {
  DeviceRef device(64, 48, os::pixel_format_argb8888());
  for (const char* name : {"alpha.png", "palette.png"}) {
    Canvas* c = device->loadCanvas(fixture(name), 0);
    ASSERT_NE(c, nullptr) << name;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(c->readPixel(x, y), kSample[y][x] | 0xFF000000) << name;
  }
}

TEST(SurfaceLoad, FormatByContentThenByTheExtensionAfterTheLastDot) {
  TempDir dir;
  DeviceRef device(64, 48);
  const std::string png = read_file(fixture("alpha.png"));
  struct Case {
    const char* name;
    std::string bytes;
    bool loads;
  };
  const Case cases[] = {
      {"picture.tga", png, true},  // the content decides
      {"picture", png, true},
      {"targa.bin", tga_file(), false},  // a TGA has no signature: only its extension finds it
      {"tga_noext", tga_file(), false},
      {"picture.dat", tga_file(), false},
      {"picture.v2.TGA", tga_file(), true},
      {"picture.tga.bmp", tga_file(), false},  // the BMP reader, which finds no BMP
      {"sample.Targa", tga_file(), true},
      {"plain.wbmp", wbmp_file(), false},  // a reader that is left out
      {"plain.bin", wbmp_file(), false},   // no reader knows the content or the extension
      {"wbmp", wbmp_file(), false},        // no "." to take an extension from
      {"empty.bmp", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(device->loadCanvas(dir.file(c.name, c.bytes), 0) != nullptr, c.loads) << c.name;
}

TEST(SurfaceLoad, NamesResolveAsProgramsWriteThem) {
  TempDir dir;
  DeviceRef device(64, 48);
  std::filesystem::create_directory(dir.path + "/Pics");
  dir.file("Pics/Sample.bmp", bmp_file(24));
  const std::string windows = "C:" + dir.path + "\\PICS\\sample.BMP";
  Canvas* c = device->loadCanvas(windows, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->readPixel(2, 1), held(*c, 0x808080));
}

TEST(SurfaceLoad, HostileFilesGiveNullWithNothingAdded) {
  TempDir dir;
  DeviceRef device(64, 48);
  const size_t before = device->canvases.size();
  std::filesystem::create_directory(dir.path + "/folder.png");
  for (const std::string& name :
       {dir.path + "/folder.png", dir.path + "/missing.png", std::string()})
    EXPECT_EQ(device->loadCanvas(name, 0), nullptr) << name;
  // Every truncation of every sample, the JPEG included: a decoder that runs out of file gives
  // no picture (and the IFF and PCX readers would otherwise loop or read stale bytes).
  std::vector<Sample> samples = exact_samples();
  samples.push_back({"photo.jpg", read_file(fixture("photo.jpg"))});
  for (const Sample& s : samples)
    for (size_t n = 0; n < s.bytes.size(); ++n)
      ASSERT_EQ(device->loadCanvas(dir.file(s.name, s.bytes.substr(0, n)), 0), nullptr)
          << s.name << " cut at " << n;
  // A chunk that claims more than the IFF file holds.
  std::string iff = iff_file();
  iff[iff.find("BODY") + 6] = 0x7F;
  EXPECT_EQ(device->loadCanvas(dir.file("long.iff", iff), 0), nullptr);
  EXPECT_EQ(device->canvases.size(), before);
}

// A FIFO without a writer would block an ordinary open for ever, and a device never ends.
TEST(SurfaceLoad, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
  TempDir dir;
  DeviceRef device(64, 48);
  const std::string pipe = dir.path + "/pipe.png";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string& name : {pipe, std::string("/dev/zero")}) {
    std::future<Canvas*> loaded =
        std::async(std::launch::async, [&] { return device->loadCanvas(name, 0); });
    if (loaded.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "the load waits on " << name;
      // A writer that comes and goes lets a waiting open of the FIFO go on, to its end at once.
      const int writer = open(name.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) close(writer);
    }
    EXPECT_EQ(loaded.get(), nullptr) << name;
  }
}

// Each of these once made a reader fault, abort, loop or read out of bounds: broken files, which
// the readers refuse.
TEST(SurfaceLoad, FilesThatBreakTheReadersAreRefused) {
  TempDir dir;
  DeviceRef device(64, 48);
  std::string mapPastThePalette = tga_mapped_rle_file();
  mapPastThePalette[3] = static_cast<char>(255);  // entries 255 to 260
  std::string shortMap = tga_mapped_rle_file();
  shortMap[5] = static_cast<char>(200);  // more entries than the file holds
  std::string wideDepth = tga_file();
  wideDepth[16] = 33;
  std::string tallBitmap = bmp_file(24);
  tallBitmap[25] = 2;  // 33,554,434 rows in a file of two
  // A last odd chunk without its pad byte and no BODY: the reader walked past the end for ever.
  const std::string unpadded =
      iff_form("ILBM", iff_bmhd(3, 2, 3, 0) + iff_colours(8) + iff_chunk("ANNO", "odd", false));
  // 6000 x 4000 pixels in a run-length BODY of 12 bytes: minutes of reading past the end.
  std::string claimsMore = iff_file();
  claimsMore.replace(claimsMore.find("BMHD") + 8, 4, "\x17\x70\x0F\xA0");
  claimsMore[claimsMore.find("BMHD") + 18] = 1;
  // 24 planes make a chunky image 3 bytes a pixel: a run of 128 after the first 6 bytes of a
  // 5-pixel row was written past the end of the bitmap (the heap's next header with it).
  const std::string deepChunky =
      iff_form("PBM ", iff_bmhd(5, 1, 24, 1) +
                           iff_chunk("BODY", std::string("\x05\0\0\0\0\0\0\x81\xAA", 9)));
  // Masking 3 is a mask plane too: the reader takes 4 planes' rows, and the BODY holds 3.
  std::string oddMask = iff_file();
  oddMask[oddMask.find("BMHD") + 17] = 3;
  oddMask = iff_form("ILBM", oddMask.substr(12) + iff_chunk("ANNO", std::string(16, 'x')));
  std::string rleDeep = bmp_file(24);
  rleDeep[25] = 2;  // 33,554,434 rows
  rleDeep[30] = 1;  // "RLE8", which the reader ignores at 24 bits
  // Three planes of one byte a row, for an image 3 pixels wide: each plane was read 3 bytes long.
  std::string narrowPlanes = pcx_file();
  narrowPlanes[65] = 3;
  narrowPlanes[66] = 1;
  // One run for the whole image: the reader's cache of 4 bytes / 2 rows cannot hold a pixel.
  std::string smallCache = tga_file();
  smallCache[2] = 10;
  smallCache.replace(18, std::string::npos, "\x85\x10\x20\x30");
  // A version 2 footer whose extension area names a postage stamp of 255 x 255 pixels in 3 bytes.
  std::string stamp = tga_file();
  const uint32_t stampAt = static_cast<uint32_t>(stamp.size());
  stamp += "\xFF\xFF\x10\x20\x30";
  const uint32_t extensionAt = static_cast<uint32_t>(stamp.size());
  std::string extension(495, '\0');
  extension[0] = static_cast<char>(495 & 0xFF);
  extension[1] = static_cast<char>(495 >> 8);
  for (int i = 0; i < 4; ++i) extension[486 + i] = static_cast<char>(stampAt >> (8 * i));
  stamp += extension;
  put32le(stamp, extensionAt);
  put32le(stamp, 0);
  stamp += std::string("TRUEVISION-XFILE.", 18);
  // A text chunk after the header that claims a gigabyte, which the library allocated and cleared.
  std::string hugeText = read_file(fixture("alpha.png"));
  hugeText.insert(8 + 25, std::string("\x3B\0\0\x0BtEXtTitle\0", 15));

  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"overrun.tga", tga_mapped_rle_file(true)},  // run-length packets past the last pixel
      {"short.tga", shortMap},
      {"depth.tga", wideDepth},
      {"tall.bmp", tallBitmap},
      {"unpadded.iff", unpadded},
      {"more.iff", claimsMore},
      {"planeless.iff", iff_form("ILBM", iff_bmhd(3, 2, 0, 0) + iff_chunk("BODY", ""))},
      {"deep.lbm", deepChunky},
      {"rle.bmp", rleDeep},
      {"planes.pcx", narrowPlanes},
      {"text.png", hugeText},
      {"pict.pct", "P"},  // readers nobody loads with: PICT looped on one byte
      {"layers.psd", std::string("8BPS\0\1\0\0\0\0\0\0\0\3\0\0\0\2\0\0\0\3\0\x08\0\3", 26)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(device->loadCanvas(dir.file(c.name, c.bytes), 0), nullptr) << c.name;

  // Sound files among the ones that broke a reader once: each loads with its pixels.
  const struct {
    const char* name;
    std::string bytes;
    uint32_t topLeft, bottomRight;
  } sound[] = {
      {"map.tga", mapPastThePalette, 0x000000, 0x000000},   // indices the map does not hold: black
      {"mask.iff", oddMask, kSample[0][0], kSample[1][2]},  // masking 3 (lasso) stores no plane
      {"cache.tga", smallCache, 0x302010, 0x302010},        // one run for the whole image
      {"stamp.tga", stamp, kSample[0][0], kSample[1][2]},   // the postage stamp is not read
      // The pad run crosses into the next row and carries on there: that row starts a pixel late.
      {"run.lbm", iff_pbm_file(2), kSample[0][0], kSample[1][1]},
  };
  for (const auto& c : sound) {
    Canvas* canvas = device->loadCanvas(dir.file(c.name, c.bytes), 0);
    ASSERT_NE(canvas, nullptr) << c.name;
    EXPECT_EQ(canvas->readPixel(0, 0), held(*canvas, c.topLeft)) << c.name;
    EXPECT_EQ(canvas->readPixel(2, 1), held(*canvas, c.bottomRight)) << c.name;
  }
}

// Metadata (an Exif directory of 65535 entries in a segment of a few bytes, a thumbnail, a
// comment) is not read: the picture loads as it does without any.
TEST(SurfaceLoad, JpegMetadataIsLeftOutOfTheDecode) {
  TempDir dir;
  DeviceRef device(64, 48);
  const std::string photo = read_file(fixture("photo.jpg"));
  const auto segment = [](char marker, const std::string& body) {
    std::string s = "\xFF";
    s += marker;
    put16be(s, static_cast<uint32_t>(body.size() + 2));
    return s + body;
  };
  const std::string metadata = segment('\xE1', std::string("Exif\0\0II*\0\x08\0\0\0\xFF\xFF", 16)) +
                               segment('\xE0', std::string("JFXX\0\x10\xFF\xD8\xFF", 9)) +
                               segment('\xED', "Photoshop 3.0") + segment('\xFE', "a comment");
  Canvas* plain = device->loadCanvas(fixture("photo.jpg"), 0);
  Canvas* with = device->loadCanvas(
      dir.file("metadata.jpg", photo.substr(0, 2) + metadata + photo.substr(2)), 0);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(with, nullptr);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(with->readPixel(x, y), plain->readPixel(x, y)) << x << "," << y;
  // A segment that claims more than the file holds.
  EXPECT_EQ(device->loadCanvas(
                dir.file("long.jpg", photo.substr(0, 2) + "\xFF\xE1\x7F\xFF" + photo.substr(2)), 0),
            nullptr);
}

TEST(SurfaceLoad, AWideImageIsReadWithinItsRows) {
  DeviceRef device(64, 48);
  Canvas* c = device->loadCanvas(fixture("wide.png"), 0);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->width(), 46342);
  EXPECT_EQ(c->readPixel(0, 0), 0xFF404040u);
  EXPECT_EQ(c->readPixel(40000, 0), 0xFF00FF00u);
  EXPECT_EQ(c->readPixel(46341, 0), 0xFFFF0000u);
}

// The file's alpha stays in the decoded picture; loads make it opaque.
TEST(SurfaceLoad, TheDecodedPictureKeepsTheFilesAlpha) {
  const os::ImagePtr image = os::load_image(fixture("alpha.png"));
  ASSERT_TRUE(image);
  const uint8_t alpha[2][3] = {{0x00, 0x80, 0xFF}, {0x0A, 0x14, 0x1E}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      uint32_t argb;
      std::memcpy(&argb, image->bits() + (1 - y) * image->pitch() + 4 * x, 4);  // bottom row first
      EXPECT_EQ(argb, uint32_t{alpha[y][x]} << 24 | kSample[y][x]) << x << "," << y;
    }
}

// Every layout holds, byte for byte, what its write routine stores of each decoded pixel made
// opaque: decoded into the surface in place (32-bit layouts in the decoded byte order, their
// fourth byte set by the decoder) or converted after the decode (the others).
TEST(SurfaceLoad, EveryLayoutHoldsWhatItsWriteRoutineStoresOfTheOpaquePixels) {
  TempDir dir;
  const std::string alpha = fixture("alpha.png");
  struct Made {
    const char* name;
    const char* command;
  } made[] = {
      {"rgb.png", "convert '%s' -scale 500%% -alpha off PNG24:'%s'"},
      {"adam7-alpha.png", "convert '%s' -scale 500%% -interlace PNG PNG32:'%s'"},
      {"adam7-rgb.png", "convert '%s' -scale 500%% -alpha off -interlace PNG PNG24:'%s'"},
  };
  std::vector<std::string> files = {alpha,
                                    fixture("palette.png"),
                                    fixture("grey16.png"),
                                    fixture("photo.jpg"),
                                    fixture("jpeg/s422.jpg"),
                                    fixture("jpeg/grey.jpg"),
                                    fixture("jpeg/cmyk.jpg"),
                                    dir.file("sample.bmp", bmp_file(24)),
                                    dir.file("sample.tga", tga_file())};
  for (const Made& m : made) {
    files.push_back(dir.path + "/" + m.name);
    char command[1024];
    std::snprintf(command, sizeof command, m.command, alpha.c_str(), files.back().c_str());
    ASSERT_EQ(std::system(command), 0) << command << " (tools/install-deps.sh installs convert)";
  }
  const auto layout = [](uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return os::DDPixelFormat{os::DDPF_RGB | (a != 0 ? os::DDPF_ALPHAPIXELS : 0u), bits, r, g, b, a};
  };
  const os::DDPixelFormat layouts[] = {
      os::pixel_format_xrgb8888(),
      os::pixel_format_argb8888(),
      layout(32, 0xFF0000, 0xFF00, 0xFF, 0x80000000),  // a one-bit alpha: the routine stores 0xFF
      layout(32, 0xFF, 0xFF00, 0xFF0000, 0),           // red and blue the other way round
      layout(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF),
      os::pixel_format_rgb888(),
      os::pixel_format_rgb565(),
      os::pixel_format_xrgb1555(),
      layout(8, 0xE0, 0x1C, 0x03, 0),
  };
  for (const os::DDPixelFormat& l : layouts) {
    DeviceRef device(64, 48, l);
    PixelFormat format;
    ASSERT_TRUE(format.setFormat(l));
    for (const std::string& file : files) {
      SCOPED_TRACE(file + " in " + std::to_string(l.rgbBitCount) + " bits, red " +
                   std::to_string(l.rBitMask));
      const os::ImagePtr decoded = os::load_image(file);
      ASSERT_TRUE(decoded);
      Canvas* c = device->loadCanvas(file, 0);
      ASSERT_NE(c, nullptr);
      ASSERT_EQ(c->width(), decoded->width());
      ASSERT_EQ(c->height(), decoded->height());
      os::DDSurfaceDesc desc{};
      ASSERT_EQ(c->surface->lock(nullptr, &desc, os::DDLOCK_WAIT), os::DD_OK);
      int wrong = 0;
      for (int32_t y = 0; y < c->height(); ++y)
        for (int32_t x = 0; x < c->width(); ++x) {
          uint32_t argb;
          std::memcpy(&argb,
                      decoded->bits() + (decoded->height() - 1 - y) * decoded->pitch() + 4 * x, 4);
          uint8_t want[4] = {};
          format.write(want, argb | 0xFF000000u);
          const uint8_t* got =
              static_cast<const uint8_t*>(desc.surface) + y * desc.pitch + x * format.bytesPerPixel;
          if (std::memcmp(got, want, format.bytesPerPixel) != 0 && ++wrong <= 3)
            ADD_FAILURE() << "pixel " << x << "," << y << " of ARGB 0x" << std::hex << argb;
        }
      EXPECT_EQ(wrong, 0);
      (void)c->surface->unlock(nullptr);  // locked above
      device->freeCanvas(c);
    }
  }
}

TEST(SurfaceCreate, SizesPlacesAndFallsBackToSystemMemory) {
  DeviceRef device(16, 16, os::pixel_format_rgb565(), true, 64 * 1024);
  EXPECT_EQ(surface_create(0, 8, 0, *device.device), nullptr);
  EXPECT_EQ(surface_create(8, 0, 0, *device.device), nullptr);
  EXPECT_EQ(surface_create(-8, 8, 0, *device.device), nullptr);
  struct Case {
    int32_t w, h;
    uint32_t flags;
    uint32_t place;
  };
  const Case cases[] = {{32, 32, kSurfacePlain, os::DDSCAPS_VIDEOMEMORY},
                        {32, 32, kSurfaceSystemMemory, os::DDSCAPS_SYSTEMMEMORY},
                        {400, 400, kSurfacePlain, os::DDSCAPS_SYSTEMMEMORY}};  // past the budget
  for (const Case& c : cases) {
    os::Surface* s = surface_create(c.w, c.h, c.flags, *device.device);
    ASSERT_NE(s, nullptr);
    os::DDSurfaceDesc d{};
    EXPECT_EQ(s->getSurfaceDesc(&d), os::DD_OK);
    EXPECT_EQ(d.width, static_cast<uint32_t>(c.w));
    EXPECT_EQ(d.pixelFormat.rBitMask, 0xF800u);  // the display's format
    EXPECT_NE(d.caps & c.place, 0u) << c.w << " " << c.flags;
    s->release();
  }
}

TEST(SurfaceCopyScaled, ScalesByWholePixelsFlipsAndConverts) {
  DeviceRef device(16, 16);
  os::DirectDraw* dd = device.dd;
  // A 4 x 2 ARGB source whose pixel (x, y) is 0xFF0000yx.
  uint32_t bits[2][4];
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 4; ++x) bits[y][x] = 0xFF000000 | y << 4 | x;
  os::Surface* src = surface_wrap_bits(4, 2, 16, bits, dd);
  ASSERT_NE(src, nullptr);
  os::Surface* dst = surface_create(8, 4, 0, *device.device);
  ASSERT_NE(dst, nullptr);
  auto at = [&](int x, int y) {
    Canvas probe(nullptr, dst, 0);
    dst->addRef();
    return probe.readPixel(x, y) & 0xFF;
  };
  surface_copy_scaled(dst, 0, 0, 8, 4, src, 0, 0, 4, 2);  // doubled
  EXPECT_EQ(at(0, 0), 0x00u);
  EXPECT_EQ(at(3, 1), 0x01u);
  EXPECT_EQ(at(7, 3), 0x13u);
  surface_copy_scaled(dst, 0, 0, 2, 1, src, 0, 0, 4, 2);  // halved: the nearest lower pixel
  EXPECT_EQ(at(1, 0), 0x02u);
  surface_copy_scaled(dst, 0, 0, 4, 2, src, 0, 1, 4, -2);  // upside down
  EXPECT_EQ(at(2, 0), 0x12u);
  EXPECT_EQ(at(2, 1), 0x02u);
  // Blocks that reach off either surface copy nothing.
  surface_copy_scaled(dst, 0, 0, 8, 4, src, 0, 0, 0x7FFFFFFF, 2);  // wide walk
  surface_copy_scaled(dst, 0, 0, 8, 4, src, 0, 2, 4, 2);
  surface_copy_scaled(dst, 5, 0, 4, 2, src, 0, 0, 4, 2);
  surface_copy_scaled(dst, 0, 0, 4, 2, src, 0, 0, 4, -2);  // walks up from row 0 off the top
  EXPECT_EQ(at(7, 3), 0x13u);
  EXPECT_EQ(at(2, 0), 0x12u);
  dst->release();
  src->release();
}

TEST(SurfaceCopyScaled, CanvasesAndCopiesWriteNoCodeOnceTheirLayoutsAreMet) {
  DirectDrawRef dd;
  const os::DDPixelFormat layouts[] = {os::pixel_format_xrgb8888(), os::pixel_format_rgb565(),
                                       os::pixel_format_rgb888(), os::pixel_format_argb8888()};
  int64_t met = 0;
  for (int round = 0; round < 40; ++round) {
    if (round == 1) met = os::executable_memory_writes();  // every layout has been met
    for (const os::DDPixelFormat& from : layouts) {
      for (const os::DDPixelFormat& to : layouts) {
        auto src = std::make_unique<Canvas>(nullptr, make_surface(dd.dd, 4, 2, from), 0);
        auto dst = std::make_unique<Canvas>(nullptr, make_surface(dd.dd, 8, 4, to), 0);
        src->writePixel(1, 0, 0xFF20C040);
        surface_copy_scaled(dst->surface, 0, 0, 8, 4, src->surface, 0, 0, 4, 2);
        // Each side's own routines: the colour as the coarser layout holds it.
        const uint32_t expected = dst->format.toArgb(
            dst->format.fromArgb(src->format.toArgb(src->format.fromArgb(0xFF20C040))));
        ASSERT_EQ(dst->readPixel(3, 1) | 0xFF000000, expected | 0xFF000000)
            << from.rgbBitCount << " to " << to.rgbBitCount << " in round " << round;
      }
    }
  }
  EXPECT_EQ(os::executable_memory_writes(), met);
}

}  // namespace
