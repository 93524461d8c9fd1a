/*
 * Builds the fixed RGB layouts the display offers and decides whether a given layout is one the
 * pixel paths handle, checking each channel mask in turn for contiguity, fit and overlap.
 */
#include "os/ddraw/ddraw_types.h"

namespace os {
namespace {

DDPixelFormat rgb_format(uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return DDPixelFormat{DDPF_RGB | (a != 0 ? DDPF_ALPHAPIXELS : 0u), bits, r, g, b, a};
}

bool contiguous_channel(uint32_t mask) {
  if (mask == 0) return true;
  // Shifts out the trailing zeros: 0x07E0 gives 0x3F, and 0x3F & 0x40 is 0, so the run is
  // unbroken.
  uint32_t run = mask >> __builtin_ctz(mask);
  return (run & (run + 1)) == 0 && run <= 0xFF;
}

}  // namespace

DDPixelFormat pixel_format_xrgb8888() { return rgb_format(32, 0xFF0000, 0xFF00, 0xFF, 0); }
DDPixelFormat pixel_format_argb8888() { return rgb_format(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000); }
DDPixelFormat pixel_format_rgb565() { return rgb_format(16, 0xF800, 0x07E0, 0x001F, 0); }
DDPixelFormat pixel_format_xrgb1555() { return rgb_format(16, 0x7C00, 0x03E0, 0x001F, 0); }
DDPixelFormat pixel_format_rgb888() { return rgb_format(24, 0xFF0000, 0xFF00, 0xFF, 0); }

bool valid_pixel_format(const DDPixelFormat& f) {
  const uint32_t bits = f.rgbBitCount;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  const uint32_t masks[4] = {f.rBitMask, f.gBitMask, f.bBitMask, f.rgbAlphaBitMask};
  // 1u << 32 is undefined, so 32 bits takes the full mask directly; 16 bits gives 0xFFFF.
  const uint32_t inside = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  uint32_t seen = 0;
  for (uint32_t m : masks) {
    // `seen` gathers the earlier masks, so any shared bit between two channels fails.
    if (!contiguous_channel(m) || (m & ~inside) != 0 || (m & seen) != 0) return false;
    seen |= m;
  }
  return !(bits == 24 && f.rgbAlphaBitMask != 0);
}

}  // namespace os
