// ZSoft PCX: 1, 2, 4 or 8 bits in 1 to 4 planes, run-length coded or plain, with the 16-colour
// palette of the header or the 256-colour one at the end of the file.
#include <algorithm>
#include <vector>

#include "os/image/image_readers.h"

namespace os::images {

bool is_pcx(Bytes file) {
  return file.has(0, 128) && file.data[0] == 0x0A && file.data[1] <= 5 && file.data[1] != 1 &&
         file.data[2] <= 1;
}

bool read_pcx(Bytes file, Picture& picture, int64_t maxPixels) {
  if (!is_pcx(file)) return false;
  const uint8_t* h = file.data;
  const uint32_t bits = h[3], planes = h[65], planeRow = file.le16(66);
  const int64_t width = int64_t{file.le16(8)} - file.le16(4) + 1;
  const int64_t height = int64_t{file.le16(10)} - file.le16(6) + 1;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8) return false;
  if (planes < 1 || planes > 4 || (bits == 8 && planes == 2)) return false;
  if (width <= 0 || height <= 0 || int64_t{planeRow} * 8 < width * bits) return false;
  const bool direct = bits == 8 && planes >= 3;  // red, green, blue (and alpha) planes
  const uint32_t indexBits = bits * planes;
  if (!direct && indexBits > 8) return false;

  // The palette: 256 colours after a 0x0C at 769 bytes from the end for 8-bit indices, else the
  // header's 16; a 1-bit image is black and white, whatever its header holds.
  uint32_t palette[256] = {};
  const size_t tail = file.size - 769;
  const bool tailPalette = indexBits == 8 && file.size >= 128 + 769 && file.data[tail] == 0x0C;
  if (indexBits == 8 && !tailPalette) return false;
  for (uint32_t i = 0; i < 256; ++i) {
    const uint8_t* p = tailPalette ? file.data + tail + 1 + 3 * i : h + 16 + 3 * (i & 15);
    palette[i] = i < 16 || tailPalette ? rgb(p[0], p[1], p[2]) : rgb(0, 0, 0);
  }
  if (indexBits == 1) palette[0] = rgb(0, 0, 0), palette[1] = rgb(255, 255, 255);

  const size_t lineBytes = size_t{planes} * planeRow;
  const size_t dataEnd = tailPalette ? tail : file.size;
  if (h[2] == 0 && static_cast<int64_t>((dataEnd - 128) / lineBytes) < height) return false;
  if (!make_picture(picture, width, height, maxPixels)) return false;
  std::vector<uint8_t> line;
  if (!make_buffer(line, lineBytes)) return false;
  const int32_t w = picture.width;
  size_t at = 128;
  // A run may carry on into the next line.
  uint32_t runLeft = 0, runValue = 0;
  for (int32_t y = 0; y < picture.height; ++y) {
    if (h[2] == 0) {
      line.assign(file.data + at, file.data + at + lineBytes);
      at += lineBytes;
    } else {
      for (size_t i = 0; i < lineBytes;) {
        if (runLeft > 0) {
          const size_t n = std::min<size_t>(runLeft, lineBytes - i);
          std::fill_n(line.begin() + static_cast<ptrdiff_t>(i), n, static_cast<uint8_t>(runValue));
          i += n;
          runLeft -= static_cast<uint32_t>(n);
          continue;
        }
        if (at >= dataEnd) return false;
        const uint32_t c = file.data[at++];
        if ((c & 0xC0) != 0xC0) {
          line[i++] = static_cast<uint8_t>(c);
          continue;
        }
        if (at >= dataEnd) return false;
        runLeft = c & 0x3F;
        runValue = file.data[at++];
      }
    }
    uint32_t* out = picture.row(y);
    const uint8_t* plane = line.data();
    if (direct) {
      for (int32_t x = 0; x < w; ++x)
        out[x] = rgb(plane[x], plane[planeRow + x], plane[2 * size_t{planeRow} + x]);
      continue;
    }
    const uint32_t perByte = 8 / bits, mask = (1u << bits) - 1;
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t shift = 8 - bits - (x % perByte) * bits;
      uint32_t index = 0;
      for (uint32_t p = 0; p < planes; ++p)
        index |= ((plane[p * size_t{planeRow} + x / perByte] >> shift) & mask) << (p * bits);
      out[x] = palette[index];
    }
  }
  return true;
}

}  // namespace os::images
