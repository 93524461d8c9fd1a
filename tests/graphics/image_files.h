#pragma once
#include <cstdint>
#include <string>

// Image files small enough to write byte by byte: each holds the 3 x 2 sample picture, top row
// red, green, blue, bottom row white, black, grey.
namespace testing_gfx {

inline constexpr uint32_t kSample[2][3] = {{0xFF0000, 0x00FF00, 0x0000FF},
                                           {0xFFFFFF, 0x000000, 0x808080}};

inline void put16le(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32le(std::string& s, uint32_t v) {
  put16le(s, v & 0xFFFF);
  put16le(s, v >> 16);
}
inline void put16be(std::string& s, uint32_t v) {
  s += static_cast<char>((v >> 8) & 0xFF);
  s += static_cast<char>(v & 0xFF);
}
inline void put32be(std::string& s, uint32_t v) {
  put16be(s, v >> 16);
  put16be(s, v & 0xFFFF);
}
inline void put_bgr(std::string& s, uint32_t rgb) {
  s += static_cast<char>(rgb & 0xFF);
  s += static_cast<char>((rgb >> 8) & 0xFF);
  s += static_cast<char>((rgb >> 16) & 0xFF);
}
inline void put_rgb(std::string& s, uint32_t rgb) {
  s += static_cast<char>((rgb >> 16) & 0xFF);
  s += static_cast<char>((rgb >> 8) & 0xFF);
  s += static_cast<char>(rgb & 0xFF);
}
// The sample's colours as palette indices 0..5.
inline int sample_index(int x, int y) { return y * 3 + x; }

// Windows bitmap, 24 bits or 8 bits with a palette; rows bottom-up, padded to 4 bytes.
inline std::string bmp_file(int bits) {
  std::string pixels;
  for (int y = 1; y >= 0; --y) {
    for (int x = 0; x < 3; ++x) {
      if (bits == 24)
        put_bgr(pixels, kSample[y][x]);
      else
        pixels += static_cast<char>(sample_index(x, y));
    }
    pixels.append(bits == 24 ? 3 : 1, '\0');
  }
  std::string palette;
  if (bits == 8)
    for (int i = 0; i < 6; ++i) {
      put_bgr(palette, kSample[i / 3][i % 3]);
      palette += '\0';
    }
  const uint32_t offset = 14 + 40 + static_cast<uint32_t>(palette.size());
  std::string f = "BM";
  put32le(f, offset + static_cast<uint32_t>(pixels.size()));
  put32le(f, 0);
  put32le(f, offset);
  put32le(f, 40);
  put32le(f, 3);
  put32le(f, 2);
  put16le(f, 1);
  put16le(f, static_cast<uint32_t>(bits));
  put32le(f, 0);
  put32le(f, static_cast<uint32_t>(pixels.size()));
  put32le(f, 2835);
  put32le(f, 2835);
  put32le(f, bits == 8 ? 6 : 0);
  put32le(f, 0);
  return f + palette + pixels;
}

// Truevision TGA, uncompressed 24 bits, rows bottom-up, without the version 2 footer.
inline std::string tga_file() {
  std::string f(12, '\0');
  f[2] = 2;
  put16le(f, 3);
  put16le(f, 2);
  f += static_cast<char>(24);
  f += '\0';
  for (int y = 1; y >= 0; --y)
    for (int x = 0; x < 3; ++x) put_bgr(f, kSample[y][x]);
  return f;
}

// Truevision TGA, colour-mapped (24-bit entries) and run-length coded: one raw packet per row,
// then a run of the last row's first colour over nothing (a packet of one pixel cut off) only
// when `overrun`, which makes the packets cover more than the image.
inline std::string tga_mapped_rle_file(bool overrun = false) {
  std::string f;
  f += '\0';
  f += static_cast<char>(1);  // a colour map
  f += static_cast<char>(9);  // colour-mapped, run-length coded
  put16le(f, 0);
  put16le(f, 6);
  f += static_cast<char>(24);
  put16le(f, 0);
  put16le(f, 0);
  put16le(f, 3);
  put16le(f, 2);
  f += static_cast<char>(8);
  f += '\0';
  for (int i = 0; i < 6; ++i) put_bgr(f, kSample[i / 3][i % 3]);
  for (int y = 1; y >= 0; --y) {
    f += static_cast<char>(overrun && y == 0 ? 3 : 2);  // a raw packet of 3 (or 4) pixels
    for (int x = 0; x < (overrun && y == 0 ? 4 : 3); ++x)
      f += static_cast<char>(sample_index(x % 3, y));
  }
  return f;
}

// ZSoft PCX, 8 bits in one plane, run-length coded, with the 256-colour palette at the end.
inline std::string pcx_file() {
  std::string f;
  f += static_cast<char>(10);
  f += static_cast<char>(5);
  f += static_cast<char>(1);
  f += static_cast<char>(8);
  for (uint32_t v : {0u, 0u, 2u, 1u, 72u, 72u}) put16le(f, v);  // window 0,0 to 2,1
  f.append(48, '\0');
  f += '\0';
  f += static_cast<char>(1);  // planes
  put16le(f, 4);              // bytes per plane row, even
  put16le(f, 1);
  f.append(128 - f.size(), '\0');
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) f += static_cast<char>(sample_index(x, y));  // below 0xC0: literal
    f += static_cast<char>(0xC1);  // a run of one 0 pads the row
    f += '\0';
  }
  f += static_cast<char>(0x0C);
  for (int i = 0; i < 256; ++i) put_rgb(f, i < 6 ? kSample[i / 3][i % 3] : 0);
  return f;
}

// Amiga IFF: a chunk (padded to even unless `pad` is false), a FORM of chunks, a bitmap header.
inline std::string iff_chunk(const char* id, const std::string& data, bool pad = true) {
  std::string c = id;
  put32be(c, static_cast<uint32_t>(data.size()));
  c += data;
  if (pad && data.size() % 2 != 0) c += '\0';
  return c;
}
inline std::string iff_form(const char* type, const std::string& chunks) {
  std::string f = "FORM";
  put32be(f, static_cast<uint32_t>(4 + chunks.size()));
  return f + type + chunks;
}
inline std::string iff_bmhd(int width, int height, int planes, int compression) {
  std::string header;
  put16be(header, static_cast<uint32_t>(width));
  put16be(header, static_cast<uint32_t>(height));
  put32be(header, 0);  // position
  header += static_cast<char>(planes);
  header += '\0';  // masking
  header += static_cast<char>(compression);
  header += '\0';                   // pad
  put16be(header, 0);               // transparent colour
  header += static_cast<char>(10);  // aspect
  header += static_cast<char>(11);
  put16be(header, static_cast<uint32_t>(width));
  put16be(header, static_cast<uint32_t>(height));
  return iff_chunk("BMHD", header);
}
inline std::string iff_colours(int count) {
  std::string colours;
  for (int i = 0; i < count; ++i) put_rgb(colours, i < 6 ? kSample[i / 3][i % 3] : 0);
  return iff_chunk("CMAP", colours);
}

// Amiga IFF ILBM, three bit planes, uncompressed.
inline std::string iff_file() {
  std::string body;
  for (int y = 0; y < 2; ++y)
    for (int plane = 0; plane < 3; ++plane) {
      uint32_t bits = 0;
      for (int x = 0; x < 3; ++x)
        if ((sample_index(x, y) >> plane) & 1) bits |= 0x8000u >> x;
      put16be(body, bits);  // each plane row padded to 16 pixels
    }
  return iff_form("ILBM", iff_bmhd(3, 2, 3, 0) + iff_colours(8) + iff_chunk("BODY", body));
}

// Amiga IFF PBM (one byte a pixel), run-length coded (ByteRun1): each row of 3 pixels and a pad
// byte as a literal of one pixel, a literal of two, and a run of the pad byte `padRun` long.
inline std::string iff_pbm_file(int padRun = 1) {
  std::string body;
  for (int y = 0; y < 2; ++y) {
    body += '\0';
    body += static_cast<char>(sample_index(0, y));
    body += '\1';
    body += static_cast<char>(sample_index(1, y));
    body += static_cast<char>(sample_index(2, y));
    body += padRun == 1 ? '\0' : static_cast<char>(257 - padRun);
    body += '\0';
  }
  return iff_form("PBM ", iff_bmhd(3, 2, 8, 1) + iff_colours(256) + iff_chunk("BODY", body));
}

// Wireless bitmap, 1 bit: a format that only its extension names.
inline std::string wbmp_file() { return std::string("\0\0\x08\x02\xAA\x55", 6); }

}  // namespace testing_gfx
