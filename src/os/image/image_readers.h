#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "os/decoders/decoder_tables.h"

// The image file readers behind decode_image_file: each takes the whole file's bytes and gives its
// picture as 32-bit pixels, or false for a file it cannot read to the end.
namespace os::images {

// The bytes of a file, read with bounds checks: whatever lies past the end reads as absent.
struct Bytes {
  const uint8_t* data = nullptr;
  size_t size = 0;

  bool has(size_t at, size_t count) const { return at <= size && count <= size - at; }
  uint32_t le16(size_t at) const { return uint32_t{data[at]} | uint32_t{data[at + 1]} << 8; }
  uint32_t le32(size_t at) const { return le16(at) | le16(at + 2) << 16; }
  uint32_t be16(size_t at) const { return uint32_t{data[at]} << 8 | data[at + 1]; }
  uint32_t be32(size_t at) const { return be16(at) << 16 | be16(at + 2); }
};

// Pixels 0xAARRGGBB (bytes blue, green, red, alpha) in the room that the target places, rows
// `stride` pixels apart from the top row down.
struct Picture {
  const ImageTarget* target = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t* top = nullptr;
  ptrdiff_t stride = 0;
  // The reader has given every pixel the fourth byte that the target asks for, row by row while
  // the row was at hand; otherwise the loader does it after the reader.
  bool settled = false;

  // Row y counted from the top.
  uint32_t* row(int32_t y) const { return top + y * stride; }
};

// Room for width x height pixels from the picture's target, left as it is; false for an empty
// picture, one of more than `maxPixels` pixels or one the target has no room for. Every reader
// sizes its picture here, once, from the header and before it decodes, so that a few bytes that
// claim gigabytes cost nothing.
[[nodiscard]] bool make_picture(Picture& picture, int64_t width, int64_t height, int64_t maxPixels);

// Gives each pixel of a row the fourth byte `fourth`. Byte stores alone, eight a round: a third
// quicker than rewriting whole pixels here, and three times quicker under qemu-i386.
inline void settle_row(uint32_t* row, int32_t width, int32_t fourth) {
  uint8_t* p = reinterpret_cast<uint8_t*>(row) + 3;
  const auto f = static_cast<uint8_t>(fourth);
  int32_t x = 0;
  for (; x + 8 <= width; x += 8, p += 32) {
    p[0] = f, p[4] = f, p[8] = f, p[12] = f;
    p[16] = f, p[20] = f, p[24] = f, p[28] = f;
  }
  for (; x < width; ++x, p += 4) *p = f;
}

// The fourth byte a reader gives an opaque pixel it makes itself, in its place as the top byte:
// the target's, or 0xFF where the target keeps the file's alpha (`fourth` -1).
inline uint32_t opaque_top(int32_t fourth) {
  return static_cast<uint32_t>(fourth < 0 ? 0xFF : fourth) << 24;
}

// Room for `count` zeroed items beside the picture; false when the memory cannot hold them.
template <typename T>
[[nodiscard]] bool make_buffer(std::vector<T>& buffer, size_t count) {
  try {
    buffer.assign(count, T{});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

inline uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) {
  return 0xFF000000u | r << 16 | g << 8 | b;
}

// A channel of `max` + 1 levels widened to 8 bits, to the nearest level.
inline uint32_t widen(uint32_t value, uint32_t max) {
  return static_cast<uint32_t>((uint64_t{value} * 255 + max / 2) / max);
}

// The signature formats, recognised by their first bytes.
bool is_bmp(Bytes file);
bool is_png(Bytes file);
bool is_jpeg(Bytes file);
bool is_pcx(Bytes file);
bool is_iff(Bytes file);

[[nodiscard]] bool read_bmp(Bytes file, Picture& picture, int64_t maxPixels);
[[nodiscard]] bool read_png(Bytes file, Picture& picture, int64_t maxPixels);
[[nodiscard]] bool read_jpeg(Bytes file, Picture& picture, int64_t maxPixels);
[[nodiscard]] bool read_tga(Bytes file, Picture& picture, int64_t maxPixels);
[[nodiscard]] bool read_pcx(Bytes file, Picture& picture, int64_t maxPixels);
[[nodiscard]] bool read_iff(Bytes file, Picture& picture, int64_t maxPixels);

}  // namespace os::images
