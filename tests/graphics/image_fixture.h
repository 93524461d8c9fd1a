#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "device_helpers.h"
#include "graphics/canvas.h"
#include "base/kv_ex.h"
#include "support/error_of.h"
#include "image_files.h"

// Test scaffolding for the image operations: pictures as functions of the pixel position,
// written to canvases or to 24-bit BMP files, and the runtime errors that operations raise.
namespace testing_gfx {

using Picture = std::function<uint32_t(int32_t x, int32_t y)>;

// The 54 header bytes of an uncompressed 24-bit bottom-up BMP file of w x h pixels.
inline std::string bmp_header(int32_t w, int32_t h) {
  const uint32_t row = (3 * static_cast<uint32_t>(w) + 3) & ~3u;
  std::string f = "BM";
  put32le(f, 54 + row * static_cast<uint32_t>(h));
  put32le(f, 0);
  put32le(f, 54);
  put32le(f, 40);
  put32le(f, static_cast<uint32_t>(w));
  put32le(f, static_cast<uint32_t>(h));
  put16le(f, 1);
  put16le(f, 24);
  for (int i = 0; i < 6; ++i) put32le(f, 0);
  return f;
}

// Such a file of the picture (RGB only).
inline std::string bmp_of(int32_t w, int32_t h, const Picture& rgb) {
  const uint32_t row = (3 * static_cast<uint32_t>(w) + 3) & ~3u;
  std::string f = bmp_header(w, h);
  for (int32_t y = h - 1; y >= 0; --y) {
    for (int32_t x = 0; x < w; ++x) put_bgr(f, rgb(x, y));
    f.append(row - 3 * static_cast<uint32_t>(w), '\0');
  }
  return f;
}

// Every pixel of the canvas from the picture, through raw pixel stores.
inline void paint(Canvas& c, const Picture& rgb) {
  c.lock();
  for (int32_t y = 0; y < c.height(); ++y)
    for (int32_t x = 0; x < c.width(); ++x) c.writePixelFast(x, y, rgb(x, y));
  c.unlock();
}

// The pixel's colour without alpha, raw (no origin or viewport).
inline uint32_t rgb_at(Canvas& c, int32_t x, int32_t y) {
  c.lock();
  const uint32_t v = c.readPixelFast(x, y) & 0xFFFFFF;
  c.unlock();
  return v;
}

// A different colour for every pixel of a picture up to 256 x 256.
inline uint32_t coded(int32_t x, int32_t y) {
  return 0x800000u | static_cast<uint32_t>(x & 0xFF) << 8 | static_cast<uint32_t>(y & 0xFF);
}


}  // namespace testing_gfx
