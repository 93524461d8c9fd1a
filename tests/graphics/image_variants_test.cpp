// Image files as the tools people use write them (netpbm, ImageMagick, libjpeg's cjpeg), and a
// few that no tool writes byte by byte, loaded as LoadImage loads them and compared pixel by
// pixel with what an independent decoder makes of the same file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "device_helpers.h"
#include "graphics/canvas.h"
#include "image_files.h"

namespace {

using namespace testing_gfx;

struct Rgb {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB, top row first
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A binary PGM or PPM of any maxval, widened to 8 bits a channel.
Rgb parse_pnm(const std::string& f) {
  Rgb image;
  std::istringstream in(f);
  std::string magic;
  int maxval = 0;
  in >> magic >> image.width >> image.height >> maxval;
  in.get();
  const int channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
  if (channels == 0 || maxval <= 0) return {};
  const size_t sampleBytes = maxval > 255 ? 2 : 1;
  size_t at = static_cast<size_t>(in.tellg());
  const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  if (f.size() < at + count * channels * sampleBytes) return {};
  const auto sample = [&] {
    uint32_t v = static_cast<uint8_t>(f[at++]);
    if (sampleBytes == 2) v = v << 8 | static_cast<uint8_t>(f[at++]);
    return (v * 255 + static_cast<uint32_t>(maxval) / 2) / static_cast<uint32_t>(maxval);
  };
  for (size_t i = 0; i < count; ++i) {
    uint32_t c[3];
    for (int k = 0; k < channels; ++k) c[k] = sample();
    if (channels == 1) c[1] = c[2] = c[0];
    image.pixels.push_back(c[0] << 16 | c[1] << 8 | c[2]);
  }
  return image;
}

std::string ppm_of(const Rgb& image) {
  std::string f =
      "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
  for (uint32_t p : image.pixels) put_rgb(f, p);
  return f;
}

Rgb picture(int32_t w, int32_t h, uint32_t (*colour)(int32_t, int32_t)) {
  Rgb image{w, h, {}};
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) image.pixels.push_back(colour(x, y));
  return image;
}

// Eight colours, black and white among them; a picture of black and white; one of many colours.
constexpr uint32_t kEight[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF,
                               0x000000, 0x808080, 0xFFFF00, 0x0080FF};
uint32_t eight(int32_t x, int32_t y) { return kEight[(x * 3 + y * 5 + x * y) % 8]; }
uint32_t mono(int32_t x, int32_t y) { return (x + y * 2) % 3 == 0 ? 0xFFFFFF : 0; }
uint32_t many(int32_t x, int32_t y) {
  return static_cast<uint32_t>(x * 23 % 256) << 16 | static_cast<uint32_t>(y * 37 % 256) << 8 |
         static_cast<uint32_t>((x * y * 11 + 40) % 256);
}

// The pictures the tools start from, in `dir`: eight.ppm and four.ppm (9 x 5, of the first
// eight and four colours), mono.ppm (9 x 5),
// many.ppm (11 x 7), grey.pgm (9 x 5), and eight colours 1 x 1, 2 x 1 and 1 x 2.
void write_sources(TempDir& dir) {
  dir.file("eight.ppm", ppm_of(picture(9, 5, eight)));
  dir.file("four.ppm",
           ppm_of(picture(9, 5, [](int32_t x, int32_t y) { return kEight[(x + 2 * y) % 4]; })));
  dir.file("mono.ppm", ppm_of(picture(9, 5, mono)));
  dir.file("many.ppm", ppm_of(picture(11, 7, many)));
  dir.file("dot.ppm", ppm_of(picture(1, 1, eight)));
  dir.file("wide2.ppm", ppm_of(picture(2, 1, eight)));
  dir.file("tall2.ppm", ppm_of(picture(1, 2, eight)));
  Rgb grey = picture(9, 5, many);
  std::string pgm = "P5\n9 5\n255\n";
  for (uint32_t p : grey.pixels) pgm += static_cast<char>(p >> 8 & 0xFF);
  dir.file("grey.pgm", pgm);
}

bool run(const TempDir& dir, const std::string& command) {
  return std::system(("cd '" + dir.path + "' && (" + command + ") 2>/dev/null").c_str()) == 0;
}

struct Variant {
  const char* file;       // in the folder, or a path
  const char* make;       // the shell command that writes it in the folder (empty: written already)
  const char* reference;  // the command that decodes it to a PNM on stdout, or a PNM in the folder
  int tolerance = 0;      // for channels stored in fewer than 8 bits, which decoders widen apart
};

// Every variant loads, of its reference's size, each pixel within the tolerance.
void expect_variants(TempDir& dir, const std::vector<Variant>& variants) {
  DeviceRef device(64, 48, os::pixel_format_xrgb8888());
  const auto in_dir = [&](const char* f) {
    return *f == '/' ? std::string(f) : dir.path + "/" + f;
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.file);
    if (*v.make != '\0') {
      ASSERT_TRUE(run(dir, v.make)) << v.make << " (tools/install-deps.sh installs the tools)";
    }
    std::string reference = read_file(in_dir(v.reference));
    if (reference.empty()) {
      ASSERT_TRUE(run(dir, std::string(v.reference) + " > reference.pnm")) << v.reference;
      reference = read_file(dir.path + "/reference.pnm");
    }
    const Rgb expected = parse_pnm(reference);
    ASSERT_GT(expected.width, 0) << "no reference from " << v.reference;
    Canvas* c = device->loadCanvas(in_dir(v.file), 0);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->width(), expected.width);
    ASSERT_EQ(c->height(), expected.height);
    int wrong = 0;
    for (int32_t y = 0; y < expected.height; ++y)
      for (int32_t x = 0; x < expected.width; ++x) {
        const uint32_t got = c->readPixel(x, y),
                       want = expected.pixels[static_cast<size_t>(y * expected.width + x)];
        EXPECT_EQ(got >> 24, 0xFFu);
        for (int shift : {0, 8, 16}) {
          const int d =
              static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF);
          if ((d > v.tolerance || d < -v.tolerance) && ++wrong <= 3)
            ADD_FAILURE() << std::hex << "pixel " << std::dec << x << "," << y << ": 0x" << std::hex
                          << (got & 0xFFFFFF) << ", not 0x" << want;
        }
      }
    EXPECT_EQ(wrong, 0);
    device->freeCanvas(c);
  }
}

// A BMP of the eight-colour picture with an info header of `headerSize` bytes: 16 bits 5:6:5
// or 32 bits through bit fields (24 bits without), rows either way up.
std::string bmp_variant(uint32_t headerSize, int bits, bool topDown) {
  const Rgb p = picture(9, 5, eight);
  const uint32_t rowBytes = (static_cast<uint32_t>(p.width * bits) + 31) / 32 * 4;
  const bool fields = bits != 24;
  const uint32_t masks16[] = {0xF800, 0x07E0, 0x001F}, masks32[] = {0xFF0000, 0x00FF00, 0x0000FF};
  const uint32_t* masks = bits == 16 ? masks16 : masks32;
  const uint32_t extra = fields && headerSize == 40 ? 12 : 0;
  const uint32_t offset = 14 + headerSize + extra;
  std::string f = "BM";
  put32le(f, offset + rowBytes * 5);
  put32le(f, 0);
  put32le(f, offset);
  put32le(f, headerSize);
  put32le(f, 9);
  put32le(f, topDown ? static_cast<uint32_t>(-5) : 5);
  put16le(f, 1);
  put16le(f, static_cast<uint32_t>(bits));
  put32le(f, fields ? 3 : 0);
  for (int i = 0; i < 5; ++i) put32le(f, 0);
  for (int i = 0; i < 3 && (fields || headerSize > 40); ++i) put32le(f, fields ? masks[i] : 0);
  f.resize(14 + headerSize, '\0');
  if (extra != 0)
    for (int i = 0; i < 3; ++i) put32le(f, masks[i]);
  for (int32_t row = 0; row < 5; ++row) {
    const int32_t y = topDown ? row : 4 - row;
    std::string line;
    for (int32_t x = 0; x < 9; ++x) {
      const uint32_t c = p.pixels[static_cast<size_t>(y * 9 + x)];
      if (bits == 16)
        put16le(line, (c >> 19 & 31) << 11 | (c >> 10 & 63) << 5 | (c >> 3 & 31));
      else if (bits == 24)
        put_bgr(line, c);
      else
        put32le(line, c);
    }
    line.resize(rowBytes, '\0');
    f += line;
  }
  return f;
}

// A 4 x 3 bitmap of run lengths with the palette red, green, blue, white: `data` as stored.
std::string bmp_runs(bool four, const std::string& data) {
  std::string f = "BM";
  put32le(f, 14 + 40 + 16 + static_cast<uint32_t>(data.size()));
  put32le(f, 0);
  put32le(f, 14 + 40 + 16);
  put32le(f, 40);
  put32le(f, 4);
  put32le(f, 3);
  put16le(f, 1);
  put16le(f, four ? 4 : 8);
  put32le(f, four ? 2 : 1);
  put32le(f, static_cast<uint32_t>(data.size()));
  for (int i = 0; i < 2; ++i) put32le(f, 0);
  put32le(f, 4);
  put32le(f, 0);
  for (uint32_t c : {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFFFFu}) {
    put_bgr(f, c);
    f += '\0';
  }
  return f + data;
}

TEST(ImageVariants, Bmp) {
  TempDir dir;
  write_sources(dir);
  // Runs from the bottom row up: a run and absolute pixels, end of line; a run, then a delta of
  // 1 right and 1 up past pixels it leaves at index 0 (red); a run, end of bitmap.
  dir.file("rle8-delta.bmp",
           bmp_runs(false, std::string("\x01\x01\x00\x03\x01\x02\x03\x00\x00\x00\x01\x02"
                                       "\x00\x02\x01\x01\x02\x03\x00\x01",
                                       20)));
  // clang-format off
  dir.file("rle8-delta.ppm", ppm_of({4, 3, {0xFF0000, 0xFF0000, 0xFFFFFF, 0xFFFFFF,
                                            0x0000FF, 0xFF0000, 0xFF0000, 0xFF0000,
                                            0x00FF00, 0x00FF00, 0x0000FF, 0xFFFFFF}}));
  // clang-format on
  // Nibbles: a run of alternating colours, end of line; 3 absolute pixels, end of line; end of
  // bitmap with the top row untouched.
  dir.file("rle4-delta.bmp",
           bmp_runs(true, std::string("\x04\x12\x00\x00\x00\x03\x31\x20\x00\x00\x00\x01", 12)));
  // clang-format off
  dir.file("rle4-delta.ppm", ppm_of({4, 3, {0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000,
                                            0xFFFFFF, 0x00FF00, 0x0000FF, 0xFF0000,
                                            0x00FF00, 0x0000FF, 0x00FF00, 0x0000FF}}));
  // clang-format on
  // As ImageMagick writes runs: every row ends with end of line, the last one before the end of
  // the bitmap.
  dir.file(
      "rle8-eol.bmp",
      bmp_runs(false, std::string("\x04\x02\x00\x00\x04\x01\x00\x00\x04\x03\x00\x00\x00\x01", 14)));
  dir.file("rle8-eol.ppm", ppm_of({4,
                                   3,
                                   {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0x00FF00, 0x00FF00,
                                    0x00FF00, 0x00FF00, 0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF}}));
  std::vector<Variant> variants = {
      {"mono.bmp", "ppmtobmp -bpp 1 mono.ppm > mono.bmp", "mono.ppm"},
      {"four.bmp", "ppmtobmp -bpp 4 eight.ppm > four.bmp", "eight.ppm"},
      {"eight.bmp", "ppmtobmp -bpp 8 eight.ppm > eight.bmp", "eight.ppm"},
      {"true.bmp", "ppmtobmp -bpp 24 many.ppm > true.bmp", "many.ppm"},
      {"os2.bmp", "ppmtobmp -os2 -bpp 4 eight.ppm > os2.bmp", "eight.ppm"},
      {"os2-24.bmp", "ppmtobmp -os2 -bpp 24 many.ppm > os2-24.bmp", "many.ppm"},
      {"v5.bmp", "convert many.ppm v5.bmp", "many.ppm"},
      {"v4.bmp", "convert many.ppm -define bmp:format=bmp4 v4.bmp", "many.ppm"},
      {"v5-32.bmp", "convert many.ppm -alpha set v5-32.bmp", "many.ppm"},
      {"565.bmp", "convert many.ppm -define bmp:subtype=RGB565 565.bmp", "bmptopnm 565.bmp", 1},
      {"555.bmp", "convert many.ppm -define bmp:subtype=RGB555 555.bmp", "bmptopnm 555.bmp", 1},
      {"rle8.bmp", "convert eight.ppm -type Palette -compress RLE BMP3:rle8.bmp", "eight.ppm"},
      {"v5-rle8.bmp", "convert eight.ppm -type Palette -compress RLE v5-rle8.bmp", "eight.ppm"},
      {"rle8-eol.bmp", "", "rle8-eol.ppm"},
      {"rle8-delta.bmp", "", "rle8-delta.ppm"},
      {"rle4-delta.bmp", "", "rle4-delta.ppm"},
  };
  // Header sizes with bit fields, rows either way up; the 5:6:5 colours as ImageMagick widens them.
  std::vector<std::string> names;
  names.reserve(64);
  for (uint32_t size : {40u, 52u, 56u, 108u, 124u})
    for (int bits : {16, 24, 32})
      for (bool top : {false, true}) {
        if (bits == 24 && size != 40 && size != 124) continue;
        names.push_back("h" + std::to_string(size) + "-" + std::to_string(bits) +
                        (top ? "-top" : "") + ".bmp");
        dir.file(names.back(), bmp_variant(size, bits, top));
        const char* file = names.back().c_str();
        if (bits != 16) {
          variants.push_back({file, "", "eight.ppm"});
          continue;
        }
        names.push_back("convert " + names.back() + " -depth 8 ppm:-");
        variants.push_back({file, "", names.back().c_str(), 1});
      }
  expect_variants(dir, variants);
}

// A 9 x 5 TGA of the eight-colour picture, not run-length coded: true colour of 15, 16, 24 or
// 32 bits, or 8-bit indices into a map of such entries (`mapped`), rows from the top or bottom.
std::string tga_variant(int bits, bool mapped, bool topDown) {
  const Rgb p = picture(9, 5, eight);
  const auto put = [&](std::string& f, uint32_t c) {
    if (bits <= 16)
      put16le(f, (c >> 19 & 31) << 10 | (c >> 11 & 31) << 5 | (c >> 3 & 31) |
                     (bits == 16 ? 0x8000 : 0));
    else if (bits == 24)
      put_bgr(f, c);
    else
      put32le(f, 0xFF000000u | c);
  };
  std::string f;
  f += '\0';
  f += static_cast<char>(mapped ? 1 : 0);
  f += static_cast<char>(mapped ? 1 : 2);
  put16le(f, 0);
  put16le(f, mapped ? 8 : 0);
  f += static_cast<char>(mapped ? bits : 0);
  put32le(f, 0);
  put16le(f, 9);
  put16le(f, 5);
  f += static_cast<char>(mapped ? 8 : bits);
  f += static_cast<char>(topDown ? 0x20 : 0);
  if (mapped)
    for (uint32_t c : kEight) put(f, c);
  for (int32_t row = 0; row < 5; ++row) {
    const int32_t y = topDown ? row : 4 - row;
    for (int32_t x = 0; x < 9; ++x) {
      const uint32_t c = p.pixels[static_cast<size_t>(y * 9 + x)];
      if (!mapped) {
        put(f, c);
        continue;
      }
      for (int i = 0; i < 8; ++i)
        if (kEight[i] == c) f += static_cast<char>(i);
    }
  }
  return f;
}

TEST(ImageVariants, Tga) {
  TempDir dir;
  write_sources(dir);
  std::vector<std::string> names;
  names.reserve(64);
  std::vector<Variant> variants = {
      {"cmap.tga", "pamtotga -cmap eight.ppm > cmap.tga", "eight.ppm"},
      {"cmap-plain.tga", "pamtotga -cmap -norle eight.ppm > cmap-plain.tga", "eight.ppm"},
      {"cmap16.tga", "pamtotga -cmap16 eight.ppm > cmap16.tga", "tgatoppm cmap16.tga", 1},
      {"cmap16-plain.tga", "pamtotga -cmap16 -norle eight.ppm > cmap16-plain.tga",
       "tgatoppm cmap16-plain.tga", 1},
      {"rgb.tga", "pamtotga -rgb many.ppm > rgb.tga", "many.ppm"},
      {"rgb-plain.tga", "pamtotga -rgb -norle many.ppm > rgb-plain.tga", "many.ppm"},
      {"grey.tga", "pamtotga -mono grey.pgm > grey.tga", "grey.pgm"},
      {"grey-plain.tga", "pamtotga -mono -norle grey.pgm > grey-plain.tga", "grey.pgm"},
      {"dot.tga", "pamtotga -rgb dot.ppm > dot.tga", "dot.ppm"},
  };
  for (int bits : {15, 16, 24, 32})
    for (bool mapped : {false, true})
      for (bool top : {false, true}) {
        names.push_back(std::to_string(bits) + (mapped ? "-map" : "") + (top ? "-top" : "") +
                        ".tga");
        dir.file(names.back(), tga_variant(bits, mapped, top));
        const char* file = names.back().c_str();
        if (bits > 16) {
          variants.push_back({file, "", "eight.ppm"});
          continue;
        }
        names.push_back("tgatoppm " + names.back());
        variants.push_back({file, "", names.back().c_str(), 1});
      }
  expect_variants(dir, variants);
}

TEST(ImageVariants, Pcx) {
  TempDir dir;
  write_sources(dir);
  expect_variants(
      dir, {
               {"mono.pcx", "ppmtopcx mono.ppm > mono.pcx", "mono.ppm"},
               {"planes4.pcx", "ppmtopcx -planes 4 eight.ppm > planes4.pcx", "eight.ppm"},
               {"planes3.pcx", "ppmtopcx -planes 3 eight.ppm > planes3.pcx", "eight.ppm"},
               {"planes2.pcx", "ppmtopcx -planes 2 four.ppm > planes2.pcx", "four.ppm"},
               {"packed2.pcx", "ppmtopcx -packed four.ppm > packed2.pcx", "four.ppm"},
               {"packed4.pcx", "ppmtopcx -packed eight.ppm > packed4.pcx", "eight.ppm"},
               {"eight.pcx", "ppmtopcx -8bit eight.ppm > eight.pcx", "eight.ppm"},
               {"true.pcx", "ppmtopcx -24bit many.ppm > true.pcx", "many.ppm"},
               {"dot.pcx", "ppmtopcx -24bit dot.ppm > dot.pcx", "dot.ppm"},
               {"wide2.pcx", "ppmtopcx -24bit wide2.ppm > wide2.pcx", "wide2.ppm"},
               {"tall2.pcx", "ppmtopcx -24bit tall2.ppm > tall2.pcx", "tall2.ppm"},
               {"dot4.pcx", "ppmtopcx -planes 4 dot.ppm > dot4.pcx", "dot.ppm"},
               {"dot8.pcx", "ppmtopcx -8bit tall2.ppm > dot8.pcx", "tall2.ppm"},
               {"im.pcx", "convert many.ppm im.pcx", "many.ppm"},
               {"im-palette.pcx", "convert eight.ppm -type Palette im-palette.pcx", "eight.ppm"},
           });
}

// One row of ILBM pixels: `planes` bit planes of the indices, the colour map, a CAMG view mode.
std::string iff_row(const std::vector<int>& indices, int planes,
                    const std::vector<uint32_t>& colours, uint32_t mode) {
  std::string body, map, camg;
  for (uint32_t c : colours) put_rgb(map, c);
  for (int plane = 0; plane < planes; ++plane) {
    uint32_t bits = 0;
    for (size_t x = 0; x < indices.size(); ++x)
      if ((indices[x] >> plane) & 1) bits |= 0x8000u >> x;
    put16be(body, bits);
  }
  put32be(camg, mode);
  return iff_form("ILBM", iff_bmhd(static_cast<int>(indices.size()), 1, planes, 0) +
                              iff_chunk("CMAP", map) + iff_chunk("CAMG", camg) +
                              iff_chunk("BODY", body));
}

// The eight-colour picture as 32 planes of direct colour: red, green, blue and alpha, 8 planes
// each, lowest bit first; ByteRun1 coded as literals of whole plane rows.
std::string iff_deep32() {
  const Rgb p = picture(9, 5, eight);
  std::string body;
  for (int32_t y = 0; y < 5; ++y)
    for (int plane = 0; plane < 32; ++plane) {
      uint32_t bits = 0;
      for (int32_t x = 0; x < 9; ++x) {
        const uint32_t argb = 0x80000000u | p.pixels[static_cast<size_t>(y * 9 + x)];
        const int shift = plane < 24 ? 16 - plane / 8 * 8 + plane % 8 : plane;
        if ((argb >> shift) & 1) bits |= 0x8000u >> x;
      }
      body += '\1';  // the row's 2 bytes follow
      put16be(body, bits);
    }
  return iff_form("ILBM", iff_bmhd(9, 5, 32, 1) + iff_chunk("BODY", body));
}

TEST(ImageVariants, Iff) {
  TempDir dir;
  write_sources(dir);
  // Extra half-bright: entries 32 to 63 are 0 to 31 at half their level.
  std::vector<uint32_t> map(32);
  for (uint32_t i = 0; i < 32; ++i) map[i] = (i * 8) << 16 | 0xFE00u | (255 - i * 8);
  dir.file("half.iff", iff_row({0, 31, 32, 63}, 6, map, 0x80));
  dir.file("half.ppm", ppm_of({4, 1, {0x00FEFF, 0xF8FE07, 0x007F7F, 0x7C7F03}}));
  // Hold and modify from map entry 1: HAM6 sets red to level 15 of 16, green to 0, blue to 8;
  // HAM8 sets the top 6 bits of blue, red and green, each channel's low 2 bits held.
  map.assign(64, 0);
  map[1] = 0x102033;
  dir.file("ham6-made.iff", iff_row({0x01, 0x2F, 0x30, 0x18}, 6,
                                    std::vector<uint32_t>(map.begin(), map.begin() + 16), 0x800));
  dir.file("ham6-made.ppm", ppm_of({4, 1, {0x102033, 0xFF2033, 0xFF0033, 0xFF0088}}));
  dir.file("ham8-made.iff", iff_row({0x01, 0x7F, 0x90, 0xC1}, 8, map, 0x800));
  dir.file("ham8-made.ppm", ppm_of({4, 1, {0x102033, 0x1020FF, 0x4020FF, 0x4004FF}}));
  dir.file("deep32.iff", iff_deep32());
  dir.file("mask.pbm", "P4\n9 5\n" + std::string(10, '\xAA'));
  expect_variants(
      dir,
      {
          {"mono.iff", "ppmtoilbm mono.ppm > mono.iff", "mono.ppm"},
          {"planes3.iff", "ppmtoilbm eight.ppm > planes3.iff", "eight.ppm"},
          {"planes3-plain.iff", "ppmtoilbm -nocompress eight.ppm > planes3-plain.iff", "eight.ppm"},
          {"planes8.lbm", "ppmtoilbm -fixplanes 8 eight.ppm > planes8.lbm", "eight.ppm"},
          {"masked.iff", "ppmtoilbm -maskfile mask.pbm eight.ppm > masked.iff", "eight.ppm"},
          // ilbmtoppm widens a HAM6 level v to v * 16 (not 17) and leaves HAM8's low bits 0.
          {"ham6.iff", "ppmtoilbm -ham6 -hamforce many.ppm > ham6.iff", "ilbmtoppm ham6.iff", 15},
          {"ham8.iff", "ppmtoilbm -ham8 -hamforce many.ppm > ham8.iff", "ilbmtoppm ham8.iff", 3},
          {"ham6-made.iff", "", "ham6-made.ppm"},
          {"ham8-made.iff", "", "ham8-made.ppm"},
          {"deep24.iff", "ppmtoilbm -24force many.ppm > deep24.iff", "many.ppm"},
          {"deep24-plain.iff", "ppmtoilbm -24force -nocompress many.ppm > deep24-plain.iff",
           "many.ppm"},
          {"direct555.iff", "ppmtoilbm -dcforce -dcbits 5 5 5 many.ppm > direct555.iff",
           "ilbmtoppm direct555.iff", 1},
          {"dot.iff", "ppmtoilbm dot.ppm > dot.iff", "dot.ppm"},
          {"half.iff", "", "half.ppm"},
          {"deep32.iff", "", "eight.ppm"},
      });
}

TEST(ImageVariants, Png) {
  TempDir dir;
  write_sources(dir);
  expect_variants(
      dir,
      {
          {"palette.png", "pnmtopng eight.ppm > palette.png", "eight.ppm"},
          {"rgb.png", "pnmtopng many.ppm > rgb.png", "many.ppm"},
          {"rgb16.png", "pamdepth 65535 many.ppm | pnmtopng > rgb16.png", "many.ppm"},
          {"grey.png", "pnmtopng grey.pgm > grey.png", "grey.pgm"},
          {"grey16.png", "pamdepth 65535 grey.pgm | pnmtopng > grey16.png", "grey.pgm"},
          {"grey4.png", "pamdepth 15 grey.pgm > grey4.pgm && pnmtopng grey4.pgm > grey4.png",
           "grey4.pgm"},
          {"grey2.png", "pamdepth 3 grey.pgm > grey2.pgm && pnmtopng grey2.pgm > grey2.png",
           "grey2.pgm"},
          {"grey1.png", "ppmtopgm mono.ppm | pgmtopbm -threshold | pnmtopng > grey1.png",
           "mono.ppm"},
          {"adam7.png", "pnmtopng -interlace many.ppm > adam7.png", "many.ppm"},
          {"trns.png", "pnmtopng -transparent '#ff0000' eight.ppm > trns.png", "eight.ppm"},
          {"grey-trns.png", "pnmtopng -transparent '#000000' grey.pgm > grey-trns.png", "grey.pgm"},
          {"alpha.png",
           "convert many.ppm -alpha set -channel A -evaluate set 50% +channel alpha.png",
           "many.ppm"},
          {"grey-alpha.png",
           "convert grey.pgm -alpha set -channel A -evaluate set 50% +channel grey-alpha.png",
           "grey.pgm"},
          {"dot.png", "pnmtopng dot.ppm > dot.png", "dot.ppm"},
      });
}

// Pixels as they have always come out of the JPEG reader (the stored images): libjpeg's fast
// integer IDCT without smoothed upsampling, as djpeg -dct fast -nosmooth decodes them too; grey as
// grey, Adobe CMYK scaled by its black.
TEST(ImageVariants, Jpeg) {
  TempDir dir;
  std::vector<Variant> variants;
  std::vector<std::string> names;
  names.reserve(32);
  for (const char* v :
       {"baseline", "s444", "s422", "progressive", "grey", "restart", "arithmetic", "cmyk"}) {
    names.push_back(fixture((std::string("jpeg/") + v + ".jpg").c_str()));
    const char* file = names.back().c_str();
    names.push_back(fixture((std::string("jpeg/") + v + ".ppm").c_str()));
    variants.push_back({file, "", names.back().c_str()});
    if (std::string(v) == "cmyk") continue;  // djpeg writes no PPM of CMYK
    names.push_back("djpeg -dct fast -nosmooth " + std::string(file));
    variants.push_back({file, "", names.back().c_str()});
  }
  expect_variants(dir, variants);
}

}  // namespace
