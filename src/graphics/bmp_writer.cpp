#include "graphics/bmp_writer.h"

#include <cstdint>
#include <fstream>
#include <vector>

#include "graphics/canvas.h"
#include "os/files/interface.h"

namespace {

constexpr int64_t kHeaderBytes = 14 + 40;

void put16(uint8_t*& p, uint32_t v) {
  *p++ = static_cast<uint8_t>(v);
  *p++ = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t*& p, uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p, v >> 16);
}

// Holds the canvas locked for the whole write.
struct CanvasLock {
  explicit CanvasLock(Canvas& c) : canvas(c) { c.lock(); }
  ~CanvasLock() { canvas.unlock(); }
  Canvas& canvas;
};

}  // namespace

bool save_bmp(Canvas& canvas, std::string_view fileName) {
  const int32_t width = canvas.width(), height = canvas.height();
  // In 64 bits: a wide surface's row times its height need not fit 32 bits.
  const int64_t rowSize = (3 * int64_t{width} + 3) & ~int64_t{3};
  const int64_t fileSize = kHeaderBytes + int64_t{height} * rowSize;
  if (fileSize > UINT32_MAX) return false;

  const CanvasLock lock(canvas);
  if (canvas.lockedPixels == nullptr) return false;
  const std::string path = os::resolve_path(fileName);
  if (path.empty()) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;

  uint8_t header[kHeaderBytes];
  uint8_t* p = header;
  *p++ = 'B';
  *p++ = 'M';
  put32(p, static_cast<uint32_t>(fileSize));
  put32(p, 0);  // two reserved words
  put32(p, kHeaderBytes);
  put32(p, 40);
  put32(p, static_cast<uint32_t>(width));
  put32(p, static_cast<uint32_t>(height));  // positive: bottom-up
  put16(p, 1);
  put16(p, 24);
  for (int i = 0; i < 6; ++i) put32(p, 0);  // no compression, sizes and colours left to readers
  out.write(reinterpret_cast<const char*>(header), kHeaderBytes);

  std::vector<uint8_t> row(static_cast<size_t>(rowSize), 0);  // the padding stays zero
  const int32_t bytes = canvas.format.bytesPerPixel;
  const void* read = canvas.format.readRoutine;
  for (int32_t y = height - 1; y >= 0 && out; --y) {
    const uint8_t* from = canvas.lockedPixels + static_cast<ptrdiff_t>(y) * canvas.pitch;
    uint8_t* to = row.data();
    for (int32_t x = 0; x < width; ++x, from += bytes, to += 3) {
      const uint32_t argb = pixel_read(read, from);
      to[0] = static_cast<uint8_t>(argb);
      to[1] = static_cast<uint8_t>(argb >> 8);
      to[2] = static_cast<uint8_t>(argb >> 16);
    }
    out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(rowSize));
  }
  // Closed before the answer, so that a failure to write out the last bytes counts.
  out.close();
  return !out.fail();
}
