// Amiga IFF pictures: ILBM of 1 to 8 bit planes through the colour map (extra half-bright and
// hold-and-modify included), 24 and 32 planes of direct colour, a mask plane or none; PBM, one
// byte a pixel; rows plain or ByteRun1 coded.
#include <algorithm>
#include <cstring>
#include <vector>

#include "os/image/image_readers.h"

namespace os::images {
namespace {

constexpr uint32_t kHam = 0x800, kHalfBright = 0x80;  // CAMG view modes

// The BODY's bytes in order, row after row; ByteRun1: n below 128 copies n + 1 bytes, above 128
// repeats the next byte 257 - n times, 128 does nothing. A run or copy that goes past the end of a
// row carries on into the next, as readers have always taken it.
struct Body {
  Bytes file;
  size_t at, end;
  bool packed;
  size_t copyLeft = 0, runLeft = 0;
  uint8_t runValue = 0;

  // The next `bytes` bytes; false when the BODY ends first.
  bool unpack(uint8_t* row, size_t bytes) {
    if (!packed) {
      if (at > end || end - at < bytes) return false;
      std::memcpy(row, file.data + at, bytes);
      at += bytes;
      return true;
    }
    for (size_t done = 0; done < bytes;) {
      if (copyLeft > 0 || runLeft > 0) {
        const size_t n = std::min(copyLeft > 0 ? copyLeft : runLeft, bytes - done);
        if (copyLeft > 0) {
          if (end - at < n) return false;
          std::memcpy(row + done, file.data + at, n);
          at += n;
          copyLeft -= n;
        } else {
          std::memset(row + done, runValue, n);
          runLeft -= n;
        }
        done += n;
        continue;
      }
      if (at >= end) return false;
      const uint32_t n = file.data[at++];
      if (n < 128) {
        copyLeft = n + 1;
      } else if (n > 128) {
        if (at >= end) return false;
        runValue = file.data[at++];
        runLeft = 257 - n;
      }
    }
    return true;
  }
};

}  // namespace

bool is_iff(Bytes file) {
  return file.has(0, 12) && std::memcmp(file.data, "FORM", 4) == 0 &&
         (std::memcmp(file.data + 8, "ILBM", 4) == 0 || std::memcmp(file.data + 8, "PBM ", 4) == 0);
}

bool read_iff(Bytes file, Picture& picture, int64_t maxPixels) {
  if (!is_iff(file)) return false;
  const size_t formEnd = 8 + size_t{file.be32(4)};
  if (formEnd < 12 || formEnd > file.size) return false;
  const bool chunky = std::memcmp(file.data + 8, "PBM ", 4) == 0;
  size_t header = 0, map = 0, mapBytes = 0, body = 0, bodyBytes = 0;
  uint32_t mode = 0, channelBits[3] = {8, 8, 8};
  bool directColour = false;
  // Every chunk up to the BODY; the last may go without its pad byte.
  for (size_t at = 12; at + 8 <= formEnd && body == 0;) {
    const size_t length = file.be32(at + 4), data = at + 8;
    if (length > formEnd - data) return false;
    const uint8_t* id = file.data + at;
    if (std::memcmp(id, "BMHD", 4) == 0 && length >= 20) header = data;
    if (std::memcmp(id, "CMAP", 4) == 0) map = data, mapBytes = length;
    if (std::memcmp(id, "CAMG", 4) == 0 && length >= 4) mode = file.be32(data);
    if (std::memcmp(id, "DCOL", 4) == 0 && length >= 3) {
      directColour = true;
      for (int i = 0; i < 3; ++i) channelBits[i] = file.data[data + static_cast<size_t>(i)];
    }
    if (std::memcmp(id, "BODY", 4) == 0) body = data, bodyBytes = length;
    at = data + length + (length & 1);
  }
  if (header == 0 || body == 0) return false;
  const int64_t width = file.be16(header), height = file.be16(header + 2);
  const uint32_t planes = file.data[header + 8], masking = file.data[header + 9];
  const uint32_t compression = file.data[header + 10];
  if (compression > 1) return false;
  // Direct colour: the planes of red, green and blue in turn, each channel's lowest bit first;
  // 24 and 32 planes are 8 bits of each (and alpha, which is left out).
  const uint32_t colourPlanes = channelBits[0] + channelBits[1] + channelBits[2];
  const bool deep = !chunky && (directColour ? colourPlanes == planes && channelBits[0] <= 8 &&
                                                   channelBits[1] <= 8 && channelBits[2] <= 8
                                             : planes == 24 || planes == 32);
  if (chunky ? planes != 8 : (planes < 1 || (planes > 8 && !deep))) return false;
  // Only masking 1 stores a plane of its own, after the others in each row.
  const uint32_t storedPlanes = planes + (!chunky && masking == 1 ? 1 : 0);
  const size_t planeBytes = chunky ? static_cast<size_t>(width + (width & 1))
                                   : static_cast<size_t>((width + 15) / 16 * 2);
  if (width <= 0 || height <= 0) return false;
  // Each stored byte makes at most 128 of the rows': a BODY too short for them is refused first.
  const size_t rowBytes = planeBytes * (chunky ? 1 : storedPlanes);
  const uint64_t most = compression == 1 ? uint64_t{bodyBytes} * 128 : bodyBytes;
  if (uint64_t{rowBytes} * static_cast<uint64_t>(height) > most) return false;

  // The colour map; without one, a ramp of greys over the planes' levels.
  uint32_t palette[256];
  const uint32_t colours = static_cast<uint32_t>(mapBytes / 3 < 256 ? mapBytes / 3 : 256);
  const uint32_t levels = 1u << (planes < 8 ? planes : 8);
  for (uint32_t i = 0; i < 256; ++i) {
    const uint8_t* p = file.data + map + 3 * i;
    const uint32_t grey = widen(i % levels, levels - 1);
    palette[i] = i < colours ? rgb(p[0], p[1], p[2])
                 : map == 0  ? rgb(grey, grey, grey)
                             : rgb(0, 0, 0);
  }
  const bool ham = !chunky && !deep && (mode & kHam) != 0 && (planes == 6 || planes == 8);
  if (!chunky && !ham && !deep && planes == 6 && ((mode & kHalfBright) != 0 || colours == 32))
    for (uint32_t i = 0; i < 32; ++i) palette[32 + i] = 0xFF000000u | (palette[i] >> 1 & 0x7F7F7F);

  if (!make_picture(picture, width, height, maxPixels)) return false;
  std::vector<uint8_t> row;
  if (!make_buffer(row, rowBytes)) return false;
  const int32_t w = picture.width;
  Body stream{file, body, body + bodyBytes, compression == 1};
  for (int32_t y = 0; y < picture.height; ++y) {
    for (uint32_t p = 0; p < (chunky ? 1 : storedPlanes); ++p)
      if (!stream.unpack(row.data() + p * planeBytes, planeBytes)) return false;
    uint32_t* out = picture.row(y);
    if (chunky) {
      for (int32_t x = 0; x < w; ++x) out[x] = palette[row[x]];
      continue;
    }
    const auto bit = [&](uint32_t plane, int32_t x) -> uint32_t {
      return (row[plane * planeBytes + static_cast<size_t>(x >> 3)] >> (7 - (x & 7))) & 1;
    };
    if (deep) {
      for (int32_t x = 0; x < w; ++x) {
        uint32_t c[3] = {0, 0, 0};
        for (uint32_t channel = 0, p = 0; channel < 3; ++channel) {
          for (uint32_t b = 0; b < channelBits[channel]; ++b, ++p) c[channel] |= bit(p, x) << b;
          const uint32_t max = (1u << channelBits[channel]) - 1;
          c[channel] = max == 0 ? 0 : widen(c[channel], max);
        }
        out[x] = rgb(c[0], c[1], c[2]);
      }
      continue;
    }
    uint32_t previous = palette[0];
    const uint32_t dataBits = ham ? planes - 2 : 8, dataMask = (1u << dataBits) - 1;
    for (int32_t x = 0; x < w; ++x) {
      uint32_t index = 0;
      for (uint32_t p = 0; p < planes; ++p) index |= bit(p, x) << p;
      if (!ham) {
        out[x] = palette[index];
        continue;
      }
      // Hold and modify: the top two bits pick a colour of the map or change one channel of the
      // pixel to the left. HAM6's 4 data bits are a level of 16, HAM8's 6 the channel's top bits
      // (its low 2 bits are held too).
      const uint32_t value = index & dataMask;
      const auto modify = [&](int shift) {
        const uint32_t held = previous >> shift & 0xFF;
        const uint32_t level = dataBits == 4 ? value * 17 : value << 2 | (held & 3);
        previous = (previous & ~(0xFFu << shift)) | level << shift;
      };
      switch (index >> dataBits) {
        case 0: previous = palette[value]; break;
        case 1: modify(0); break;
        case 2: modify(16); break;
        default: modify(8); break;
      }
      out[x] = previous;
    }
  }
  return true;
}

}  // namespace os::images
