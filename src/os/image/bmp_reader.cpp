// Windows and OS/2 bitmaps: every header size from the OS/2 one of 12 bytes to the fifth
// version's 124, 1 to 32 bits, bit fields, RLE8 and RLE4, rows either way up.
#include <cstring>
#include <vector>

#include "os/image/image_readers.h"

namespace os::images {
namespace {

// The compression field at header offset 16: any value outside these five is refused by read_bmp.
enum Compression : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };

// One channel of a bit-field pixel: where it lies and how many levels it has.
struct Field {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;

  // The shift counts the zero bits below the mask's lowest set bit, and max is the mask shifted
  // down: 0x7C00 gives shift 10 and max 31.
  explicit Field(uint32_t m = 0) : mask(m) {
    if (mask == 0) return;
    while (((mask >> shift) & 1) == 0) ++shift;
    max = mask >> shift;
  }
  // A zero mask gives channel 0; otherwise widen maps the value onto 8 bits: a 5-bit 16 gives
  // (16*255+15)/31 = 132.
  uint32_t operator()(uint32_t pixel) const {
    return max == 0 ? 0 : widen((pixel & mask) >> shift, max);
  }
};

// Run-length pixels as palette indices, bottom row first as they are stored; what the codes skip
// is index 0. False when the data ends before the end-of-bitmap code with rows still to fill.
bool decode_runs(Bytes file, size_t at, bool four, int32_t width, int32_t height,
                 std::vector<uint8_t>& indices) {
  // Pixels past the width or below the last row are dropped by put, not wrapped, so a long run or
  // a delta simply discards what falls outside.
  int64_t x = 0, y = 0;
  const auto put = [&](uint32_t index) {
    if (x < width && y < height)
      indices[static_cast<size_t>(y * width + x)] = static_cast<uint8_t>(index);
    ++x;
  };
  while (file.has(at, 2)) {
    const uint32_t count = file.data[at], value = file.data[at + 1];
    at += 2;
    if (count > 0) {
      // In RLE4 a run alternates the value's high and low nibbles: count 5, value 0x12 gives
      // 1,2,1,2,1.
      for (uint32_t i = 0; i < count; ++i) put(four ? (i & 1 ? value & 15 : value >> 4) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      return true;
    } else if (value == 2) {  // delta
      // A delta's two offset bytes must both be present.
      if (!file.has(at, 2)) return false;
      x += file.data[at];
      y += file.data[at + 1];
      at += 2;
    } else {  // absolute: `value` pixels, padded to a 16-bit boundary
      // RLE4 packs two pixels a byte: 5 pixels take 3 bytes, and with the pad to an even count, 4
      // are skipped.
      const size_t bytes = four ? (value + 1) / 2 : value;
      if (!file.has(at, bytes)) return false;
      for (uint32_t i = 0; i < value; ++i) {
        const uint32_t b = file.data[at + (four ? i / 2 : i)];
        put(four ? (i & 1 ? b & 15 : b >> 4) : b);
      }
      at += bytes + (bytes & 1);
    }
    // Decoding stops once every row is passed, even with no end-of-bitmap code.
    if (y >= height) return true;
  }
  return y >= height;
}

}  // namespace

bool is_bmp(Bytes file) { return file.has(0, 2) && file.data[0] == 'B' && file.data[1] == 'M'; }

bool read_bmp(Bytes file, Picture& picture, int64_t maxPixels) {
  // The 14-byte file header and the info header's size field must both be present.
  if (!file.has(0, 18)) return false;
  const uint32_t headerSize = file.le32(14);
  if (headerSize != 12 && (headerSize < 16 || headerSize > 124)) return false;
  if (!file.has(14, headerSize)) return false;
  int64_t width, height;
  uint32_t bits, compression = kRgb, colours = 0;
  size_t entry = 4;        // bytes per palette entry
  if (headerSize == 12) {  // OS/2 1.x: 16-bit sizes, 3-byte palette entries
    width = file.le16(18);
    height = file.le16(20);
    bits = file.le16(24);
    entry = 3;
  } else {
    // Cast to int32_t so that a negative stored height, meaning rows stored top row first, keeps
    // its sign.
    width = static_cast<int32_t>(file.le32(18));
    height = static_cast<int32_t>(file.le32(22));
    bits = file.le16(28);
    if (headerSize >= 20) compression = file.le32(30);
    if (headerSize >= 36) colours = file.le32(46);
  }
  const bool topDown = height < 0;
  if (topDown) height = -height;
  size_t at = 14 + headerSize;
  // The masks end the header of version 2 and later; the 40-byte one has them after it.
  uint32_t masks[4] = {0, 0, 0, 0};
  // For the 40-byte header the masks follow it, and the palette start moves past them; headers
  // from 52 bytes on hold them at offset 54, and other sizes are refused.
  if (compression == kBitFields || compression == kAlphaBitFields) {
    if (bits != 16 && bits != 32) return false;
    size_t masksAt = 54;
    if (headerSize == 40) {
      masksAt = at;
      at += compression == kAlphaBitFields ? 16 : 12;
    } else if (headerSize < 52) {
      return false;
    }
    if (!file.has(masksAt, 12)) return false;
    for (int i = 0; i < 3; ++i) masks[i] = file.le32(masksAt + 4 * static_cast<size_t>(i));
  } else if (bits == 16) {
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else if (bits == 32) {
    masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF;
  }
  const bool runs = compression == kRle8 || compression == kRle4;
  // Run-length data must be stored bottom row first, with 8 bits for RLE8 and 4 for RLE4.
  if (runs && (topDown || bits != (compression == kRle8 ? 8u : 4u))) return false;
  if (!runs && compression != kRgb && compression != kBitFields && compression != kAlphaBitFields)
    return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;

  uint32_t palette[256] = {};
  if (bits <= 8) {
    // A colour count of 0, or one above 2^bits, means the full palette; entries beyond the file,
    // and indices past the count, become opaque black through the OR below.
    const uint32_t most = 1u << bits;
    if (colours == 0 || colours > most) colours = most;
    for (uint32_t i = 0; i < colours && file.has(at + i * entry, 3); ++i) {
      const uint8_t* p = file.data + at + i * entry;
      palette[i] = rgb(p[2], p[1], p[0]);
    }
    for (uint32_t i = 0; i < 256; ++i) palette[i] |= 0xFF000000u;
  }
  const size_t dataStart = file.le32(10);
  if (!file.has(dataStart, 0) || width <= 0 || height <= 0) return false;
  // Rows are padded to 4 bytes: width 3 at 24 bits gives (72+31)/32*4 = 12 bytes.
  const int64_t rowBytes = (width * bits + 31) / 32 * 4;
  // Uncompressed data must hold every row before any room is placed; dividing avoids overflowing
  // rowBytes * height.
  if (!runs && (static_cast<int64_t>(file.size - dataStart) / rowBytes < height)) return false;
  if (!make_picture(picture, width, height, maxPixels)) return false;

  const int32_t w = picture.width, h = picture.height;
  // Maps a stored row, bottom up unless topDown, to the picture's row counted from the top.
  const auto row_of = [&](int32_t stored) {
    return picture.row(topDown ? stored : h - 1 - stored);
  };
  if (runs) {
    std::vector<uint8_t> indices;
    if (!make_buffer(indices, static_cast<size_t>(w) * static_cast<size_t>(h))) return false;
    if (!decode_runs(file, dataStart, compression == kRle4, w, h, indices)) return false;
    for (int32_t y = 0; y < h; ++y) {
      uint32_t* out = row_of(y);
      const uint8_t* in = indices.data() + static_cast<size_t>(y) * w;
      for (int32_t x = 0; x < w; ++x) out[x] = palette[in[x]];
    }
    return true;
  }
  const Field red(masks[0]), green(masks[1]), blue(masks[2]);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* in =
        file.data + dataStart + static_cast<size_t>(y) * static_cast<size_t>(rowBytes);
    uint32_t* out = row_of(y);
    switch (bits) {
      case 1:
      case 4:
      case 8: {
        // Pixels fill each byte from its high bits: at 4 bits, x = 1 has shift 8-4-4 = 0, the low
        // nibble.
        const uint32_t perByte = 8 / bits, mask = (1u << bits) - 1;
        for (int32_t x = 0; x < w; ++x) {
          const uint32_t shift = 8 - bits - (x % perByte) * bits;
          out[x] = palette[(in[x / perByte] >> shift) & mask];
        }
        break;
      }
      case 16:
        for (int32_t x = 0; x < w; ++x) {
          const uint32_t p = in[2 * x] | uint32_t{in[2 * x + 1]} << 8;
          out[x] = rgb(red(p), green(p), blue(p));
        }
        break;
      case 24:
        for (int32_t x = 0; x < w; ++x) out[x] = rgb(in[3 * x + 2], in[3 * x + 1], in[3 * x]);
        break;
      default:
        // The stored bytes blue, green, red, unused are the picture's own byte order, so each word
        // is copied whole and its top byte set opaque.
        if (masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF) {
          for (int32_t x = 0; x < w; ++x) {
            uint32_t p;
            std::memcpy(&p, in + 4 * x, 4);
            out[x] = p | 0xFF000000u;
          }
        } else {
          for (int32_t x = 0; x < w; ++x) {
            uint32_t p;
            std::memcpy(&p, in + 4 * x, 4);
            // Any other masks: each channel is taken out and widened through Field, and rgb makes
            // the pixel opaque.
            out[x] = rgb(red(p), green(p), blue(p));
          }
        }
    }
  }
  return true;
}

}  // namespace os::images
