#include "os/ddraw/resample_kernel.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "os/ddraw/surface_kernels.h"

// Why the bits agree: at 24-bit precision an x87 operation rounds its result to a 24-bit
// significand exactly as an SSE single operation does, as long as the result is neither
// subnormal nor beyond the single range (the x87 unit keeps its wider exponent there). With
// every coordinate of the walk under 2^22 in size (checked against a bound of 2^21), the pixel
// centres are exact, each fraction is 0 or at least 2^-25, each weight in (0, 1], each product
// at least 2^-48: nothing leaves the normal range. The inverse's entries, each 0 or between 2^-60 and 2^60, keep the coordinates'
// products and sums there too.
namespace os::kernels {
namespace {

// 2^21: the bound is worked out at 24-bit precision too, so it keeps a margin below 2^22.
constexpr double kCoordinateLimit = 2097152.0;
constexpr int32_t kLanes = 4;

bool program_precision() {
  uint16_t word;
  asm volatile("fnstcw %0" : "=m"(word));
  return (word & 0x0F00) == 0;  // 24-bit significands, rounding to nearest
}

bool normal_entry(float v) {
  const float a = std::fabs(v);
  return a == 0.0f || (a >= 0x1p-60f && a <= 0x1p60f);
}

// The largest size of a sample coordinate over the walk: a linear map takes its largest values at
// the corners of the box of pixel centres.
double reach(double nx, double ny, double px, double py, double h) {
  return std::fabs(nx) * px + std::fabs(ny) * py + std::fabs(h) + 1.0;
}

bool walk_in_range(const ResampleTarget& to, const ResampleWalk& w) {
  // The last group of lanes may reach past the row's end.
  const double px = std::max(std::fabs(double{w.x0}), std::fabs(double{w.x0} + to.width + kLanes));
  const double py = std::max(std::fabs(double{w.y0}), std::fabs(double{w.y0} + to.height));
  return px < kCoordinateLimit && py < kCoordinateLimit && normal_entry(w.n0) &&
         normal_entry(w.n1) && normal_entry(w.n2) && normal_entry(w.n3) &&
         reach(w.n0, w.n1, px, py, w.hx) < kCoordinateLimit &&
         reach(w.n2, w.n3, px, py, w.hy) < kCoordinateLimit;
}

int32_t clamp_bound(int64_t v) {
  // Far bounds only need to stay beyond every coordinate of the walk.
  return static_cast<int32_t>(std::clamp<int64_t>(v, -(int64_t{1} << 30), int64_t{1} << 30));
}

struct Reader {
  explicit Reader(const ResampleSource& s)
      : pixels(s.pixels),
        pitch(s.pitch),
        left(clamp_bound(s.left)),
        top(clamp_bound(s.top)),
        right(clamp_bound(s.right)),
        bottom(clamp_bound(s.bottom)),
        originX(s.originX),
        originY(s.originY),
        outside(s.outside),
        fill(s.fill) {}

  const uint8_t* at(int32_t x, int32_t y) const {
    // Inside the readable box the sums lie on the surface.
    return pixels + (x + originX) * 4 + (y + originY) * pitch;
  }
  static uint32_t raw(const uint8_t* p) {
    uint32_t v;
    __builtin_memcpy(&v, p, 4);
    return v;
  }
  uint32_t operator()(int32_t x, int32_t y) const {
    if (x < left || x >= right || y < top || y >= bottom) return outside;
    return raw(at(x, y)) | fill;
  }
  // The four pixels of a bilinear sample whose top-left one is (x, y).
  void square(int32_t x, int32_t y, uint32_t& c00, uint32_t& c10, uint32_t& c01,
              uint32_t& c11) const {
    if (x >= left && x < right - 1 && y >= top && y < bottom - 1) {
      const uint8_t* p = at(x, y);
      c00 = raw(p) | fill;
      c10 = raw(p + 4) | fill;
      c01 = raw(p + pitch) | fill;
      c11 = raw(p + pitch + 4) | fill;
      return;
    }
    c00 = (*this)(x, y);
    c10 = (*this)(x + 1, y);
    c01 = (*this)(x, y + 1);
    c11 = (*this)(x + 1, y + 1);
  }

  const uint8_t* pixels;
  int32_t pitch;
  int32_t left, top, right, bottom;
  int32_t originX, originY;
  uint32_t outside, fill;
};

#define KORVO_SSE2 __attribute__((target("sse2"), always_inline)) inline

// floor as the x87 loop takes it: the nearest integer, one less where that lies above.
KORVO_SSE2 __m128i floor_lanes(__m128 v) {
  const __m128i i = _mm_cvtps_epi32(v);
  return _mm_add_epi32(i, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(i), v)));
}

template <int Shift>
KORVO_SSE2 __m128 channel(__m128i c) {
  return _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(c, Shift), _mm_set1_epi32(0xFF)));
}

// One channel of four lanes: the four weighted pixels summed in the x87 loop's order, plus 0.5,
// floored, back in its place.
template <int Shift>
KORVO_SSE2 __m128i weigh(__m128i c00, __m128i c10, __m128i c01, __m128i c11, __m128 tx, __m128 ty,
                         __m128 ux, __m128 uy) {
  __m128 v = _mm_mul_ps(_mm_mul_ps(channel<Shift>(c00), ux), uy);
  v = _mm_add_ps(v, _mm_mul_ps(_mm_mul_ps(channel<Shift>(c10), tx), uy));
  v = _mm_add_ps(v, _mm_mul_ps(_mm_mul_ps(channel<Shift>(c01), ux), ty));
  v = _mm_add_ps(v, _mm_mul_ps(_mm_mul_ps(channel<Shift>(c11), tx), ty));
  v = _mm_add_ps(v, _mm_set1_ps(0.5f));
  return _mm_slli_epi32(floor_lanes(v), Shift);
}

// The bilinear blend of four lanes whose top-left pixels are (cx[k], cy[k]), with fractions tx, ty
// and their complements ux, uy.
KORVO_SSE2 __m128i mix(const Reader& read, const int32_t* cx, const int32_t* cy, __m128 tx,
                       __m128 ty, __m128 ux, __m128 uy) {
  uint32_t p[kLanes][4];
  for (int32_t k = 0; k < kLanes; ++k)
    read.square(cx[k], cy[k], p[k][0], p[k][1], p[k][2], p[k][3]);
  // Gathered into registers: a vector load of values just stored one by one would wait for the
  // stores to drain.
  const auto corner = [&p](int c) __attribute__((target("sse2"), always_inline)) {
    return _mm_setr_epi32(static_cast<int32_t>(p[0][c]), static_cast<int32_t>(p[1][c]),
                          static_cast<int32_t>(p[2][c]), static_cast<int32_t>(p[3][c]));
  };
  const __m128i c00 = corner(0), c10 = corner(1), c01 = corner(2), c11 = corner(3);
  // The three channels are independent: written out, their chains interleave.
  const __m128i r = weigh<16>(c00, c10, c01, c11, tx, ty, ux, uy);
  const __m128i g = weigh<8>(c00, c10, c01, c11, tx, ty, ux, uy);
  const __m128i b = weigh<0>(c00, c10, c01, c11, tx, ty, ux, uy);
  return _mm_or_si128(_mm_or_si128(r, g), b);
}

// A bilinear sample's top-left pixel and fraction along one axis, from the sample coordinate.
KORVO_SSE2 __m128 split(__m128 v, __m128i& at) {
  const __m128 vs = _mm_sub_ps(v, _mm_set1_ps(0.5f));
  at = floor_lanes(vs);
  return _mm_sub_ps(vs, _mm_cvtepi32_ps(at));
}

// The bilinear blend of four lanes sampling (x, y).
KORVO_SSE2 __m128i blend(const Reader& read, __m128 x, __m128 y) {
  const __m128 one = _mm_set1_ps(1.0f);
  __m128i ix, iy;
  const __m128 tx = split(x, ix), ty = split(y, iy);
  alignas(16) int32_t cx[kLanes], cy[kLanes];
  _mm_store_si128(reinterpret_cast<__m128i*>(cx), ix);
  _mm_store_si128(reinterpret_cast<__m128i*>(cy), iy);
  return mix(read, cx, cy, tx, ty, _mm_sub_ps(one, tx), _mm_sub_ps(one, ty));
}

KORVO_SSE2 __m128i nearest(const Reader& read, __m128 x, __m128 y) {
  alignas(16) int32_t cx[kLanes], cy[kLanes];
  alignas(16) uint32_t c[kLanes];
  _mm_store_si128(reinterpret_cast<__m128i*>(cx), floor_lanes(x));
  _mm_store_si128(reinterpret_cast<__m128i*>(cy), floor_lanes(y));
  for (int32_t k = 0; k < kLanes; ++k) c[k] = read(cx[k], cy[k]);
  return _mm_load_si128(reinterpret_cast<const __m128i*>(c));
}

// The first pixel centres of the walk's four lanes.
KORVO_SSE2 __m128 first_lanes(float x0) {
  return _mm_add_ps(_mm_set1_ps(x0), _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f));
}

// floor of n * (c0 + k) + other + h for k from 0 to count - 1, four at a time, into `out` (room
// for count rounded up to whole lanes): the coordinate of a walk whose other term is the same
// for every k.
__attribute__((target("sse2"))) void coordinates(int32_t* out, int32_t count, float n, float c0,
                                                 float other, float h) {
  const __m128 vn = _mm_set1_ps(n), vo = _mm_set1_ps(other), vh = _mm_set1_ps(h);
  __m128 c = first_lanes(c0);
  for (int32_t k = 0; k < count; k += kLanes) {
    const __m128 v = _mm_add_ps(_mm_add_ps(_mm_mul_ps(vn, c), vo), vh);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), floor_lanes(v));
    c = _mm_add_ps(c, _mm_set1_ps(static_cast<float>(kLanes)));
  }
}

// Nearest sampling of a scale, a matrix that neither turns nor shears: every pixel of a column
// samples one source column and every pixel of a row one source row (the other term of each
// coordinate is a zero, whatever its sign, added to a value that is not), so the walk is a table
// of source columns and one copy per row. False when the tables cannot be had.
__attribute__((target("sse2"))) bool stretch_nearest(const Reader& read, const ResampleTarget& to,
                                                     const ResampleWalk& w) {
  const int32_t rounded = (std::max(to.width, to.height) + kLanes - 1) / kLanes * kLanes;
  const std::unique_ptr<int32_t[]> columns(new (std::nothrow) int32_t[rounded]);
  const std::unique_ptr<int32_t[]> rows(new (std::nothrow) int32_t[rounded]);
  if (!columns || !rows) return false;
  coordinates(columns.get(), to.width, w.n0, w.x0, w.n1 * w.y0, w.hx);
  coordinates(rows.get(), to.height, w.n3, w.y0, w.n2 * w.x0, w.hy);
  // Each column as a byte offset into a source row, -1 where it lies off the readable box.
  for (int32_t j = 0; j < to.width; ++j) {
    const int32_t x = columns[j];
    columns[j] = x >= read.left && x < read.right ? (x + read.originX) * 4 : -1;
  }
  const uint32_t outside = read.outside & to.keep;
  uint8_t* row = to.pixels;
  for (int32_t i = 0; i < to.height; ++i, row += to.pitch) {
    auto* p = reinterpret_cast<uint32_t*>(row);
    const int32_t y = rows[i];
    if (y < read.top || y >= read.bottom) {
      std::fill(p, p + to.width, outside);
      continue;
    }
    const uint8_t* from = read.pixels + (y + read.originY) * read.pitch;  // on the surface
    for (int32_t j = 0; j < to.width; ++j)
      p[j] = columns[j] >= 0 ? (Reader::raw(from + columns[j]) | read.fill) & to.keep : outside;
  }
  return true;
}

// One axis of a bilinear scale: for each of `count` pixel centres c0 + k, the top-left source
// pixel, the fraction and its complement, as blend works them out from the coordinate
// n * (c0 + k) + other + h.
struct Axis {
  explicit Axis(int32_t count)
      : rounded((count + kLanes - 1) / kLanes * kLanes),
        at(new (std::nothrow) int32_t[rounded]),
        t(new (std::nothrow) float[rounded]),
        u(new (std::nothrow) float[rounded]) {}
  bool made() const { return at && t && u; }

  __attribute__((target("sse2"))) void walk(float n, float c0, float other, float h) {
    const __m128 vn = _mm_set1_ps(n), vo = _mm_set1_ps(other), vh = _mm_set1_ps(h);
    __m128 c = first_lanes(c0);
    for (int32_t k = 0; k < rounded; k += kLanes) {
      __m128i i;
      const __m128 f = split(_mm_add_ps(_mm_add_ps(_mm_mul_ps(vn, c), vo), vh), i);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at.get() + k), i);
      _mm_storeu_ps(t.get() + k, f);
      _mm_storeu_ps(u.get() + k, _mm_sub_ps(_mm_set1_ps(1.0f), f));
      c = _mm_add_ps(c, _mm_set1_ps(static_cast<float>(kLanes)));
    }
  }

  int32_t rounded;
  std::unique_ptr<int32_t[]> at;
  std::unique_ptr<float[]> t, u;
};

// The first `count` of four lanes to p + j.
KORVO_SSE2 void store_lanes(uint32_t* p, int32_t j, int32_t count, __m128i c) {
  if (count - j >= kLanes) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + j), c);
    return;
  }
  alignas(16) uint32_t last[kLanes];
  _mm_store_si128(reinterpret_cast<__m128i*>(last), c);
  std::copy(last, last + (count - j), p + j);
}

// Bilinear sampling of a scale: the columns' and rows' pixels and fractions are the same all
// along them (see stretch_nearest), so each is worked out once.
__attribute__((target("sse2"))) bool stretch_bilinear(const Reader& read, const ResampleTarget& to,
                                                      const ResampleWalk& w) {
  Axis columns(to.width), rows(to.height);
  if (!columns.made() || !rows.made()) return false;
  columns.walk(w.n0, w.x0, w.n1 * w.y0, w.hx);
  rows.walk(w.n3, w.y0, w.n2 * w.x0, w.hy);
  const __m128i keep = _mm_set1_epi32(static_cast<int32_t>(to.keep));
  uint8_t* row = to.pixels;
  for (int32_t i = 0; i < to.height; ++i, row += to.pitch) {
    const int32_t cy[kLanes] = {rows.at[i], rows.at[i], rows.at[i], rows.at[i]};
    const __m128 ty = _mm_set1_ps(rows.t[i]), uy = _mm_set1_ps(rows.u[i]);
    auto* p = reinterpret_cast<uint32_t*>(row);
    for (int32_t j = 0; j < to.width; j += kLanes) {
      const __m128 tx = _mm_loadu_ps(columns.t.get() + j), ux = _mm_loadu_ps(columns.u.get() + j);
      store_lanes(p, j, to.width,
                  _mm_and_si128(mix(read, columns.at.get() + j, cy, tx, ty, ux, uy), keep));
    }
  }
  return true;
}

__attribute__((target("sse2"))) bool resample_sse2(const ResampleSource& from,
                                                   const ResampleTarget& to, const ResampleWalk& w,
                                                   bool bilinear) {
  // Rounding to nearest, no flushing of small values to zero, every exception masked.
  if ((_mm_getcsr() & 0xFFC0) != 0x1F80) return false;
  const Reader read(from);
  if (w.n1 == 0.0f && w.n2 == 0.0f &&
      (bilinear ? stretch_bilinear(read, to, w) : stretch_nearest(read, to, w)))
    return true;
  const __m128 n0 = _mm_set1_ps(w.n0), n1 = _mm_set1_ps(w.n1);
  const __m128 n2 = _mm_set1_ps(w.n2), n3 = _mm_set1_ps(w.n3);
  const __m128 hx = _mm_set1_ps(w.hx), hy = _mm_set1_ps(w.hy);
  const __m128 x0 = first_lanes(w.x0);
  const __m128 step = _mm_set1_ps(static_cast<float>(kLanes));
  const __m128i keep = _mm_set1_epi32(static_cast<int32_t>(to.keep));
  __m128 py = _mm_set1_ps(w.y0);
  uint8_t* row = to.pixels;
  for (int32_t i = 0; i < to.height; ++i, row += to.pitch) {
    const __m128 ry = _mm_mul_ps(n1, py), ry2 = _mm_mul_ps(n3, py);
    __m128 px = x0;
    auto* p = reinterpret_cast<uint32_t*>(row);
    for (int32_t j = 0; j < to.width; j += kLanes) {
      // The map as transform_point makes it, then the handle.
      const __m128 x = _mm_add_ps(_mm_add_ps(_mm_mul_ps(n0, px), ry), hx);
      const __m128 y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(n2, px), ry2), hy);
      store_lanes(p, j, to.width,
                  _mm_and_si128(bilinear ? blend(read, x, y) : nearest(read, x, y), keep));
      px = _mm_add_ps(px, step);
    }
    py = _mm_add_ps(py, _mm_set1_ps(1.0f));
  }
  return true;
}

}  // namespace

bool resample(const ResampleSource& from, const ResampleTarget& to, const ResampleWalk& walk,
              bool bilinear) {
  if (!have_sse2() || !program_precision() || !walk_in_range(to, walk)) return false;
  return resample_sse2(from, to, walk, bilinear);
}

}  // namespace os::kernels
