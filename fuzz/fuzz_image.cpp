// LoadImage and LoadAnimImage: the image file decoded as the loader decodes it into a surface
// (top row first, each fourth byte set as in a 32-bit display layout without alpha), and into a
// picture that keeps the file's alpha, under every name extension a decoder may be chosen by.
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "extensions.h"
#include "fuzz_support.h"
#include "os/image/image_decoder.h"

namespace {

// A few bytes of a run-length BMP, a PNG or a JPEG may claim hundreds of millions of pixels,
// which load legitimately but take minutes under qemu-i386 and would pass for hangs; the readers
// do the same work on every row, so the search loses nothing below this.
constexpr int64_t kMaxPixels = int64_t{1} << 22;

// The room a surface gives the loader, top row first.
struct Room {
  std::unique_ptr<uint32_t[]> pixels;
  int32_t width = 0, height = 0;
};

uint32_t* place(void* context, int32_t width, int32_t height, ptrdiff_t* stride) {
  Room& room = *static_cast<Room*>(context);
  room.pixels.reset(new (std::nothrow)
                        uint32_t[static_cast<size_t>(width) * static_cast<size_t>(height)]);
  room.width = width;
  room.height = height;
  *stride = width;
  return room.pixels.get();
}

// Every byte of the rows, which the loader then holds in the surface.
void read_all(const uint8_t* bits, int32_t width, int32_t height, ptrdiff_t pitch) {
  uint32_t sum = 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = bits + y * pitch;
    for (int32_t x = 0; x < width * 4; ++x) sum += row[x];
  }
  volatile uint32_t keep = sum;
  (void)keep;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Run run;
  const fuzz::Named in = fuzz::pick_extension(data, size, fuzz::kImageExtensions);
  const std::string path = fuzz::input_file(in.data, in.size, "image" + std::string(in.extension));
  Room room;
  if (os::decode_image_file(path, os::ImageTarget{place, &room, 0}, kMaxPixels))
    read_all(reinterpret_cast<const uint8_t*>(room.pixels.get()), room.width, room.height,
             room.width * 4);
  const std::unique_ptr<os::DecodedImage> image = os::DecodedImage::load(path, kMaxPixels);
  if (image) read_all(image->bits(), image->width(), image->height(), image->pitch());
  return 0;
}
