#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "os/decoders/decoder_tables.h"

// Image files (BMP, PNG, JPEG, TGA, PCX, IFF) decoded into 32-bit pixels.
namespace os {

// The largest image decoded by default: the most that the 32-bit form of a surface holds.
inline constexpr int64_t kMaxImagePixels = 0x7FFFFFFF / 4;

// The file named as a program names it (resolved by os::resolve_path), decoded to 32 bits into
// the room that the target places. The format is found by the content first (BMP, PNG, JPEG, PCX
// and IFF have signatures), then, for a name that has a ".", by the extension after its last "."
// (the only way a TGA file is found). False, with nothing left open, for a file that is missing
// or not a regular file, a format that no reader recognises, and a file the reader cannot decode
// or that ends before the reader is done.
//
// An image of more than `maxPixels` pixels is refused from its header, before any room is placed
// for it.
bool decode_image_file(std::string_view name, const ImageTarget& target,
                       int64_t maxPixels = kMaxImagePixels);

// A decoded image: each pixel 4 bytes in the order blue, green, red, alpha (a little-endian
// 0xAARRGGBB), rows `pitch` bytes apart, the bottom row first. Owns its pixels.
class DecodedImage {
 public:
  // The file decoded by decode_image_file, keeping its alpha; null where that fails.
  static std::unique_ptr<DecodedImage> load(std::string_view name,
                                            int64_t maxPixels = kMaxImagePixels);
  ~DecodedImage();
  DecodedImage(const DecodedImage&) = delete;
  DecodedImage& operator=(const DecodedImage&) = delete;

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t pitch() const { return pitch_; }
  uint8_t* bits() const { return bits_; }

 private:
  DecodedImage() = default;
  static uint32_t* place(void* image, int32_t width, int32_t height, ptrdiff_t* stride);

  std::unique_ptr<uint32_t[]> pixels_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t pitch_ = 0;
  uint8_t* bits_ = nullptr;
};

}  // namespace os
