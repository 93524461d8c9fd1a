// Truevision TGA: colour-mapped, true-colour and grey images, plain or run-length coded
// (types 1, 2, 3, 9, 10, 11), pixels of 8 to 32 bits, colour maps of 15 to 32-bit entries,
// either origin.
#include "os/image/image_readers.h"

namespace os::images {
namespace {

// A pixel or map entry of `bytes` bytes (16-bit ones are 5:5:5 with the top bit unused).
uint32_t colour(const uint8_t* p, uint32_t bytes) {
  if (bytes >= 3) return rgb(p[2], p[1], p[0]);
  const uint32_t v = p[0] | uint32_t{p[1]} << 8;
  return rgb(widen((v >> 10) & 31, 31), widen((v >> 5) & 31, 31), widen(v & 31, 31));
}

}  // namespace

bool read_tga(Bytes file, Picture& picture, int64_t maxPixels) {
  if (!file.has(0, 18)) return false;
  const uint8_t* h = file.data;
  const uint32_t idLength = h[0], mapType = h[1], type = h[2] & 7, depth = h[16];
  const bool runs = (h[2] & 8) != 0;
  const uint32_t mapFirst = file.le16(3), mapLength = file.le16(5), mapEntry = h[7];
  const int64_t width = file.le16(12), height = file.le16(14);
  if (mapType > 1 || (h[2] & ~0x0Bu) != 0 || type < 1 || type > 3) return false;
  const uint32_t pixelBytes = (depth + 7) / 8;
  if (type == 1 && (mapType != 1 || (depth != 8 && depth != 16))) return false;
  if (type == 2 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return false;
  if (type == 3 && depth != 8 && depth != 16) return false;  // grey, with alpha at 16 bits
  const uint32_t entryBytes = (mapEntry + 7) / 8;
  if (mapType == 1 && mapLength > 0 && mapEntry != 15 && mapEntry != 16 && mapEntry != 24 &&
      mapEntry != 32)
    return false;

  size_t at = 18 + idLength;
  const size_t mapAt = at;
  if (mapType == 1) at += size_t{mapLength} * entryBytes;
  if (!file.has(at, 0)) return false;
  if (!runs &&
      static_cast<int64_t>((file.size - at) / pixelBytes) / (width == 0 ? 1 : width) < height)
    return false;
  if (!make_picture(picture, width, height, maxPixels)) return false;

  const auto decode = [&](const uint8_t* p) -> uint32_t {
    if (type == 2) return colour(p, pixelBytes);
    if (type == 3) return rgb(p[0], p[0], p[0]);
    const uint32_t index = pixelBytes == 1 ? p[0] : p[0] | uint32_t{p[1]} << 8;
    if (index < mapFirst || index - mapFirst >= mapLength) return rgb(0, 0, 0);
    return colour(file.data + mapAt + size_t{index - mapFirst} * entryBytes, entryBytes);
  };
  const bool topDown = (h[17] & 0x20) != 0, rightToLeft = (h[17] & 0x10) != 0;
  const int32_t w = picture.width, rows = picture.height;
  int32_t x = 0, y = 0;
  uint32_t* out = picture.row(topDown ? 0 : rows - 1);
  // Pixels in file order, row after row from the origin's corner.
  const auto put = [&](uint32_t c) {
    out[rightToLeft ? w - 1 - x : x] = c;
    if (++x == w && ++y < rows) {
      x = 0;
      out = picture.row(topDown ? y : rows - 1 - y);
    }
  };
  const int64_t pixels = int64_t{w} * rows;
  if (!runs) {
    for (int64_t i = 0; i < pixels; ++i, at += pixelBytes) put(decode(file.data + at));
    return true;
  }
  // Packets may run on from one row into the next, but not past the image.
  for (int64_t done = 0; done < pixels;) {
    if (!file.has(at, 1)) return false;
    const uint32_t packet = file.data[at++];
    const int64_t count = (packet & 0x7F) + 1;
    if (count > pixels - done) return false;
    if ((packet & 0x80) != 0) {
      if (!file.has(at, pixelBytes)) return false;
      const uint32_t c = decode(file.data + at);
      at += pixelBytes;
      for (int64_t i = 0; i < count; ++i) put(c);
    } else {
      if (!file.has(at, static_cast<size_t>(count) * pixelBytes)) return false;
      for (int64_t i = 0; i < count; ++i, at += pixelBytes) put(decode(file.data + at));
    }
    done += count;
  }
  return true;
}

}  // namespace os::images
