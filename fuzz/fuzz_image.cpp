// LoadImage and LoadAnimImage: the image file decoded as the loader decodes it, under every
// name extension a decoder may be chosen by.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "os/image/image_decoder.h"

namespace {

const char* const kExtensions[] = {
    "",     ".bmp", ".jpg",  ".png",  ".tga", ".pcx",  ".iff",  ".lbm", ".gif", ".tif",
    ".psd", ".ico", ".dds",  ".wbmp", ".exr", ".hdr",  ".j2k",  ".jp2", ".pbm", ".pgm",
    ".ppm", ".pfm", ".ras",  ".sgi",  ".xbm", ".xpm",  ".koa",  ".mng", ".jng", ".pct",
    ".cut", ".g3",  ".webp", ".jxr",  ".raw", ".jpeg", ".targa"};

// A few bytes of a run-length BMP, a PNG or a JPEG may claim hundreds of millions of pixels,
// which load legitimately but take minutes under qemu-i386 and would pass for hangs; the readers
// do the same work on every row, so the search loses nothing below this.
constexpr int64_t kMaxPixels = int64_t{1} << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Run run;
  const fuzz::Named in = fuzz::pick_extension(data, size, kExtensions);
  const std::string path = fuzz::input_file(in.data, in.size, "image" + std::string(in.extension));
  const std::unique_ptr<os::DecodedImage> image = os::DecodedImage::load(path, kMaxPixels);
  if (!image) return 0;
  // Every pixel the loader then copies into the surface.
  uint32_t sum = 0;
  for (int32_t y = 0; y < image->height(); ++y) {
    const uint8_t* row = image->bits() + static_cast<ptrdiff_t>(y) * image->pitch();
    for (int32_t x = 0; x < image->width() * 4; ++x) sum += row[x];
  }
  volatile uint32_t keep = sum;
  (void)keep;
  return 0;
}
