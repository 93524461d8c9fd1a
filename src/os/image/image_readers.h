#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

// The image file readers behind DecodedImage: each takes the whole file's bytes and gives its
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

// Pixels 0xAARRGGBB (bytes blue, green, red, alpha), rows `width` pixels apart, the bottom row
// first: the layout the surface loader wraps.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::unique_ptr<uint32_t[]> pixels;

  // Row y counted from the top.
  uint32_t* row(int32_t y) { return pixels.get() + static_cast<size_t>(height - 1 - y) * width; }
};

// Room for width x height pixels, left as it is; false for an empty picture, one of more than
// `maxPixels` pixels or one the memory cannot hold. Every reader sizes its picture here, from the
// header and before it decodes, so that a few bytes that claim gigabytes cost nothing.
[[nodiscard]] bool make_picture(Picture& picture, int64_t width, int64_t height, int64_t maxPixels);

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
