#pragma once
#include <cstdint>

// The wide loop behind an image transform between 32-bit surfaces of the standard layout (red,
// green and blue in bytes 2, 1 and 0): every new pixel's centre mapped back through the inverse
// matrix and sampled, nearest or bilinear, four pixels at a time in SSE2 (eight in AVX2 for the
// bilinear scales). Its every operation is the one the x87 loop makes at 24-bit precision, in the
// same order, on values that stay in the range where the two give the same bits; so its pixels are
// the x87 loop's.
namespace os::kernels {

// Where the source may be read: points (x, y) with left <= x < right and top <= y < bottom are
// at pixels + (x + originX) * 4 + (y + originY) * pitch; every other point reads `outside`.
struct ResampleSource {
  const uint8_t* pixels;
  int32_t pitch;
  int64_t left, top, right, bottom;
  int32_t originX, originY;
  uint32_t outside;  // ARGB
  uint32_t fill;     // ORed into a pixel read: the bits its layout lacks
};

struct ResampleTarget {
  uint8_t* pixels;
  int32_t pitch;
  int32_t width, height;
  uint32_t keep;  // the ARGB bits a pixel stores
};

// The walk: pixel (j, i) samples the inverse (n0, n1, n2, n3) of (x0 + j, y0 + i), offset by
// the handle (hx, hy); x0 and y0 are the first pixel's centre.
struct ResampleWalk {
  float n0, n1, n2, n3;
  float x0, y0;
  float hx, hy;
};

// Which loop resamples: the widest the processor runs, four lanes (SSE2), eight where a loop has
// them (AVX2; four on a processor without it), or none, which leaves the walk to the caller's x87
// loop. Tests ask for each in turn.
enum class Lanes { kWidest, kFour, kEight, kNone };

// Resamples the whole target; false, with nothing written, where the processor has no SSE2, the
// x87 unit does not run at 24-bit precision rounding to nearest, SSE's settings are not the
// defaults, or a coordinate of the walk lies outside the range where the two agree. The caller
// then walks with the x87 unit itself.
bool resample(const ResampleSource& from, const ResampleTarget& to, const ResampleWalk& walk,
              bool bilinear, Lanes lanes = Lanes::kWidest);

}  // namespace os::kernels
