#include "os/ddraw/resample_kernel.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "base/fpu.h"
#include "os/ddraw/surface_kernels.h"

// Why the bits agree: at 24-bit precision an x87 operation rounds its result to a 24-bit
// significand exactly as an SSE single operation does, as long as the result is neither
// subnormal nor beyond the single range (the x87 unit keeps its wider exponent there). With
// every coordinate of the walk under 2^22 in size (checked against a bound of 2^21), the pixel
// centres are exact, each fraction is 0 or at least 2^-25, each weight in (0, 1], each product
// at least 2^-48: nothing leaves the normal range. The inverse's entries, each 0 or between
// 2^-60 and 2^60, keep the coordinates' products and sums there too.
namespace os::kernels {
namespace {

// 2^21: the bound is worked out at 24-bit precision too, so it keeps a margin below 2^22.
constexpr double kCoordinateLimit = 2097152.0;
constexpr int32_t kLanes = 4;

// 24-bit significands, rounding to nearest (the rounding bits 0).
bool program_precision() { return (fpu::control_word() & 0x0F00) == fpu::kSingle; }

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

// The four pixels of a bilinear sample whose top-left one is (x, y): c00, c10, c01, c11.
KORVO_SSE2 __m128i square(const Reader& read, int32_t x, int32_t y) {
  if (x >= read.left && x < read.right - 1 && y >= read.top && y < read.bottom - 1) {
    const uint8_t* p = read.at(x, y);
    const __m128i pair0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    const __m128i pair1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + read.pitch));
    return _mm_or_si128(_mm_unpacklo_epi64(pair0, pair1),
                        _mm_set1_epi32(static_cast<int32_t>(read.fill)));
  }
  return _mm_setr_epi32(static_cast<int32_t>(read(x, y)), static_cast<int32_t>(read(x + 1, y)),
                        static_cast<int32_t>(read(x, y + 1)),
                        static_cast<int32_t>(read(x + 1, y + 1)));
}

// The bilinear blend of four lanes whose top-left pixels are (cx[k], cy[k]), with fractions tx, ty
// and their complements ux, uy.
KORVO_SSE2 __m128i mix(const Reader& read, const int32_t* cx, const int32_t* cy, __m128 tx,
                       __m128 ty, __m128 ux, __m128 uy) {
  // Each lane's square loaded whole and the four turned into corners in registers: values stored
  // one by one and loaded as a vector would wait for the stores to drain.
  const __m128i q0 = square(read, cx[0], cy[0]), q1 = square(read, cx[1], cy[1]);
  const __m128i q2 = square(read, cx[2], cy[2]), q3 = square(read, cx[3], cy[3]);
  const __m128i top01 = _mm_unpacklo_epi32(q0, q1), top23 = _mm_unpacklo_epi32(q2, q3);
  const __m128i low01 = _mm_unpackhi_epi32(q0, q1), low23 = _mm_unpackhi_epi32(q2, q3);
  const __m128i c00 = _mm_unpacklo_epi64(top01, top23), c10 = _mm_unpackhi_epi64(top01, top23);
  const __m128i c01 = _mm_unpacklo_epi64(low01, low23), c11 = _mm_unpackhi_epi64(low01, low23);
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

// ---- bilinear scales
//
// The x87 loop sums c00 * ux * uy + c10 * tx * uy + c01 * ux * ty + c11 * tx * ty, each product
// taken left to right: its first products, a pixel's channel times its column's weight, are the
// same for every target row that reads that source row. A scale works them out once per source
// row and keeps the last two rows'; each target pixel is then four products and four sums per
// channel. The source row is first laid out padded, the mask colour in place of the pixels off
// the readable box, so that each column reads it without a test.

constexpr int32_t kWideLanes = 8;  // the widest loop's; every table is rounded to it
constexpr int32_t kPlanes = 6;     // per channel, red first: the left pixel's share, the right's

int32_t round_up(int32_t n, int32_t to) { return (n + to - 1) / to * to; }

// Working memory of one walk, 32-byte aligned: on the stack for small images, else one
// allocation; none past a quarter of the address space (the walk then takes another loop).
class Scratch {
 public:
  explicit Scratch(int64_t words) {
    if (words > int64_t{1} << 28) {
      next_ = nullptr;
    } else if (words > kLocal) {
      heap_.reset(new (std::nothrow) uint32_t[static_cast<size_t>(words) + kWideLanes]);
      next_ = heap_.get();
      next_ += (kWideLanes - reinterpret_cast<uintptr_t>(next_) / 4 % kWideLanes) % kWideLanes;
    }
  }
  bool made() const { return next_ != nullptr; }
  // n words, rounded up to whole wide lanes.
  template <typename T>
  T* take(int32_t n) {
    T* p = reinterpret_cast<T*>(next_);
    next_ += round_up(n, kWideLanes);
    return p;
  }

 private:
  static constexpr int64_t kLocal = 3072;
  alignas(32) uint32_t local_[kLocal];
  std::unique_ptr<uint32_t[]> heap_;
  uint32_t* next_ = local_;
};

// One axis of a bilinear scale: for each of `count` pixel centres c0 + k, the top-left source
// pixel, the fraction and its complement, as blend works them out from the coordinate
// n * (c0 + k) + other + h. The tables hold `rounded` entries.
struct Axis {
  Axis(Scratch& memory, int32_t count)
      : rounded(round_up(count, kWideLanes)),
        at(memory.take<int32_t>(rounded)),
        t(memory.take<float>(rounded)),
        u(memory.take<float>(rounded)) {}
  static int64_t words(int32_t count) { return 3 * int64_t{round_up(count, kWideLanes)}; }

  __attribute__((target("sse2"))) void walk(float n, float c0, float other, float h) {
    const __m128 vn = _mm_set1_ps(n), vo = _mm_set1_ps(other), vh = _mm_set1_ps(h);
    __m128 c = first_lanes(c0);
    for (int32_t k = 0; k < rounded; k += kLanes) {
      __m128i i;
      const __m128 f = split(_mm_add_ps(_mm_add_ps(_mm_mul_ps(vn, c), vo), vh), i);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at + k), i);
      _mm_storeu_ps(t + k, f);
      _mm_storeu_ps(u + k, _mm_sub_ps(_mm_set1_ps(1.0f), f));
      c = _mm_add_ps(c, _mm_set1_ps(static_cast<float>(kLanes)));
    }
  }

  int32_t rounded;
  int32_t* at;
  float* t;
  float* u;
};

// The source columns a scale reads, lo to hi: every column it samples, cut to the readable box
// and one column beyond it on either side (which reads the mask colour as every column further
// out does). Each target column's left and right pixel as an index into that span.
struct Span {
  Span(Scratch& memory, const Reader& read, const Axis& columns)
      : left(memory.take<int32_t>(columns.rounded)),
        right(memory.take<int32_t>(columns.rounded)),
        window(memory.take<int32_t>(columns.rounded / kWideLanes)) {
    int32_t first = columns.at[0], last = columns.at[0];
    for (int32_t j = 1; j < columns.rounded; ++j)
      first = std::min(first, columns.at[j]), last = std::max(last, columns.at[j]);
    lo = std::max(first, read.left - 1);
    hi = std::max(lo, std::min(last + 1, read.right));  // a span off the box: one masked column
    for (int32_t j = 0; j < columns.rounded; ++j) {
      left[j] = std::clamp(columns.at[j], lo, hi) - lo;
      right[j] = std::clamp(columns.at[j] + 1, lo, hi) - lo;
    }
    for (int32_t j = 0; j < columns.rounded; j += kWideLanes) {
      const auto [low, high] = std::minmax_element(left + j, left + j + kWideLanes);
      const int32_t reach = std::max(*high, *std::max_element(right + j, right + j + kWideLanes));
      window[j / kWideLanes] = reach - *low < kWideLanes ? *low : -1;
    }
    // Room for a window's whole load from the last column.
    padded = memory.take<uint32_t>(hi - lo + 1 + kWideLanes);
  }
  // The span lies within the readable box and a column either side of it.
  static int64_t words(const Reader& read, int32_t width) {
    const int32_t rounded = round_up(width, kWideLanes);
    return 2 * int64_t{rounded} + round_up(rounded / kWideLanes, kWideLanes) +
           std::max(int64_t{read.right} - read.left, int64_t{0}) + 2 + 2 * kWideLanes;
  }

  // Source row y laid out over the span.
  void lay_out(const Reader& read, int32_t y) const {
    const int32_t n = hi - lo + 1;
    if (y < read.top || y >= read.bottom) {
      std::fill(padded, padded + n, read.outside);
      return;
    }
    const int32_t from = std::max(lo, read.left), to = std::min(hi + 1, read.right);
    std::fill(padded, padded + (from - lo), read.outside);
    // As they stand: the bits a read adds lie in the top byte, which no channel takes.
    std::memcpy(padded + (from - lo), read.at(from, y), static_cast<size_t>(to - from) * 4);
    std::fill(padded + (to - lo), padded + n, read.outside);
  }

  int32_t lo, hi;
  int32_t* left;
  int32_t* right;
  // For each eight columns, the first of the eight padded pixels that hold every pixel they
  // read, or -1 where they reach further.
  int32_t* window;
  uint32_t* padded;
};

// The shares of source row y in every column, into `shares` (kPlanes planes of columns.rounded).
__attribute__((target("sse2"))) void weigh_row(const Reader& read, const Span& span,
                                               const Axis& columns, int32_t y, float* shares) {
  span.lay_out(read, y);
  const int32_t plane = columns.rounded;
  const uint32_t* p = span.padded;
  for (int32_t j = 0; j < plane; j += kLanes) {
    const int32_t* l = span.left + j;
    const int32_t* r = span.right + j;
    const __m128i c0 = _mm_setr_epi32(static_cast<int32_t>(p[l[0]]), static_cast<int32_t>(p[l[1]]),
                                      static_cast<int32_t>(p[l[2]]), static_cast<int32_t>(p[l[3]]));
    const __m128i c1 = _mm_setr_epi32(static_cast<int32_t>(p[r[0]]), static_cast<int32_t>(p[r[1]]),
                                      static_cast<int32_t>(p[r[2]]), static_cast<int32_t>(p[r[3]]));
    const __m128 u = _mm_load_ps(columns.u + j), t = _mm_load_ps(columns.t + j);
    float* s = shares + j;
    _mm_store_ps(s, _mm_mul_ps(channel<16>(c0), u));
    _mm_store_ps(s + plane, _mm_mul_ps(channel<16>(c1), t));
    _mm_store_ps(s + 2 * plane, _mm_mul_ps(channel<8>(c0), u));
    _mm_store_ps(s + 3 * plane, _mm_mul_ps(channel<8>(c1), t));
    _mm_store_ps(s + 4 * plane, _mm_mul_ps(channel<0>(c0), u));
    _mm_store_ps(s + 5 * plane, _mm_mul_ps(channel<0>(c1), t));
  }
}

#define KORVO_AVX2 __attribute__((target("avx2"), always_inline)) inline

template <int Shift>
KORVO_AVX2 __m256 channel8(__m256i c) {
  return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(c, Shift), _mm256_set1_epi32(0xFF)));
}

// Eight columns' pixels: picked from the eight padded pixels from `first` on, or one by one.
KORVO_AVX2 __m256i pick(const uint32_t* padded, const int32_t* at, int32_t first) {
  const __m256i index = _mm256_load_si256(reinterpret_cast<const __m256i*>(at));
  if (first >= 0)
    return _mm256_permutevar8x32_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(padded + first)),
        _mm256_sub_epi32(index, _mm256_set1_epi32(first)));
  // No gather instruction: qemu-i386 (7.2) runs them wrong, reading the wrong pixels or faulting.
  const auto p = [padded, at](int k) { return static_cast<int32_t>(padded[at[k]]); };
  return _mm256_setr_epi32(p(0), p(1), p(2), p(3), p(4), p(5), p(6), p(7));
}

// weigh_row eight columns at a time.
__attribute__((target("avx2"))) void weigh_row8(const Reader& read, const Span& span,
                                                const Axis& columns, int32_t y, float* shares) {
  span.lay_out(read, y);
  const int32_t plane = columns.rounded;
  for (int32_t j = 0; j < plane; j += kWideLanes) {
    const int32_t first = span.window[j / kWideLanes];
    const __m256i c0 = pick(span.padded, span.left + j, first);
    const __m256i c1 = pick(span.padded, span.right + j, first);
    const __m256 u = _mm256_load_ps(columns.u + j), t = _mm256_load_ps(columns.t + j);
    float* s = shares + j;
    _mm256_store_ps(s, _mm256_mul_ps(channel8<16>(c0), u));
    _mm256_store_ps(s + plane, _mm256_mul_ps(channel8<16>(c1), t));
    _mm256_store_ps(s + 2 * plane, _mm256_mul_ps(channel8<8>(c0), u));
    _mm256_store_ps(s + 3 * plane, _mm256_mul_ps(channel8<8>(c1), t));
    _mm256_store_ps(s + 4 * plane, _mm256_mul_ps(channel8<0>(c0), u));
    _mm256_store_ps(s + 5 * plane, _mm256_mul_ps(channel8<0>(c1), t));
  }
}

// The shares of the last two source rows weighed, by row.
class RowShares {
 public:
  RowShares(Scratch& memory, int32_t plane, bool eight)
      : rows_{memory.take<float>(kPlanes * plane), memory.take<float>(kPlanes * plane)},
        weigh_row_(eight ? weigh_row8 : weigh_row) {}
  static int64_t words(int32_t width) { return 2 * kPlanes * int64_t{round_up(width, kWideLanes)}; }

  // The shares of rows y and y + 1, weighing those not kept.
  void pair(const Reader& read, const Span& span, const Axis& columns, int32_t y,
            const float*& upper, const float*& lower) {
    int32_t a = find(y), b = find(y + 1);
    if (a < 0) weigh(read, span, columns, a = b == 0 ? 1 : 0, y);
    if (b < 0) weigh(read, span, columns, b = 1 - a, y + 1);
    upper = rows_[a], lower = rows_[b];
  }

 private:
  int32_t find(int32_t y) const { return y == of_[0] ? 0 : y == of_[1] ? 1 : -1; }
  void weigh(const Reader& read, const Span& span, const Axis& columns, int32_t slot, int32_t y) {
    weigh_row_(read, span, columns, y, rows_[slot]);
    of_[slot] = y;
  }

  float* rows_[2];
  void (*weigh_row_)(const Reader&, const Span&, const Axis&, int32_t, float*);
  int32_t of_[2] = {INT32_MIN, INT32_MIN};  // no row: the walk's rows lie well inside the range
};

// The rest of the x87 sum for a target row, and the pixel it makes.
template <int Plane>
KORVO_SSE2 __m128i finish(const float* upper, const float* lower, int32_t plane, __m128 uy,
                          __m128 ty) {
  const float* a = upper + Plane * plane;
  const float* b = lower + Plane * plane;
  __m128 v = _mm_add_ps(_mm_mul_ps(_mm_load_ps(a), uy), _mm_mul_ps(_mm_load_ps(a + plane), uy));
  v = _mm_add_ps(v, _mm_mul_ps(_mm_load_ps(b), ty));
  v = _mm_add_ps(v, _mm_mul_ps(_mm_load_ps(b + plane), ty));
  // The sum is positive: truncation is its floor.
  return _mm_cvttps_epi32(_mm_add_ps(v, _mm_set1_ps(0.5f)));
}

__attribute__((target("sse2"))) void finish_row(const float* upper, const float* lower,
                                                int32_t plane, float t, float u, uint32_t* p,
                                                int32_t width, uint32_t keep) {
  const __m128 ty = _mm_set1_ps(t), uy = _mm_set1_ps(u);
  const __m128i mask = _mm_set1_epi32(static_cast<int32_t>(keep));
  for (int32_t j = 0; j < width; j += kLanes, upper += kLanes, lower += kLanes) {
    const __m128i r = _mm_slli_epi32(finish<0>(upper, lower, plane, uy, ty), 16);
    const __m128i g = _mm_slli_epi32(finish<2>(upper, lower, plane, uy, ty), 8);
    const __m128i b = finish<4>(upper, lower, plane, uy, ty);
    store_lanes(p, j, width, _mm_and_si128(_mm_or_si128(_mm_or_si128(r, g), b), mask));
  }
}

template <int Plane>
KORVO_AVX2 __m256i finish8(const float* upper, const float* lower, int32_t plane, __m256 uy,
                           __m256 ty) {
  const float* a = upper + Plane * plane;
  const float* b = lower + Plane * plane;
  __m256 v = _mm256_add_ps(_mm256_mul_ps(_mm256_load_ps(a), uy),
                           _mm256_mul_ps(_mm256_load_ps(a + plane), uy));
  v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_load_ps(b), ty));
  v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_load_ps(b + plane), ty));
  return _mm256_cvttps_epi32(_mm256_add_ps(v, _mm256_set1_ps(0.5f)));
}

// finish_row eight lanes at a time. No FMA: the x87 loop rounds each product.
__attribute__((target("avx2"))) void finish_row8(const float* upper, const float* lower,
                                                 int32_t plane, float t, float u, uint32_t* p,
                                                 int32_t width, uint32_t keep) {
  const __m256 ty = _mm256_set1_ps(t), uy = _mm256_set1_ps(u);
  const __m256i mask = _mm256_set1_epi32(static_cast<int32_t>(keep));
  for (int32_t j = 0; j < width; j += kWideLanes, upper += kWideLanes, lower += kWideLanes) {
    const __m256i r = _mm256_slli_epi32(finish8<0>(upper, lower, plane, uy, ty), 16);
    const __m256i g = _mm256_slli_epi32(finish8<2>(upper, lower, plane, uy, ty), 8);
    const __m256i b = finish8<4>(upper, lower, plane, uy, ty);
    const __m256i c = _mm256_and_si256(_mm256_or_si256(_mm256_or_si256(r, g), b), mask);
    if (width - j >= kWideLanes) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + j), c);
      continue;
    }
    alignas(32) uint32_t last[kWideLanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(last), c);
    std::copy(last, last + (width - j), p + j);
  }
}

// Bilinear sampling of a scale: the columns' and rows' pixels and fractions are the same all
// along them (see stretch_nearest), so each is worked out once, and each source row's shares
// once for the target rows that read it. Kept out of line: its aligned frame would cost the
// general walk a register.
__attribute__((target("sse2"), noinline)) bool stretch_bilinear(const Reader& read,
                                                                const ResampleTarget& to,
                                                                const ResampleWalk& w, bool eight) {
  Scratch memory(Axis::words(to.width) + Axis::words(to.height) + Span::words(read, to.width) +
                 RowShares::words(to.width));
  if (!memory.made()) return false;
  Axis columns(memory, to.width), rows(memory, to.height);
  columns.walk(w.n0, w.x0, w.n1 * w.y0, w.hx);
  rows.walk(w.n3, w.y0, w.n2 * w.x0, w.hy);
  const Span span(memory, read, columns);
  RowShares shares(memory, columns.rounded, eight);
  const auto finish = eight ? finish_row8 : finish_row;
  uint8_t* row = to.pixels;
  for (int32_t i = 0; i < to.height; ++i, row += to.pitch) {
    const float *upper, *lower;
    shares.pair(read, span, columns, rows.at[i], upper, lower);
    finish(upper, lower, columns.rounded, rows.t[i], rows.u[i], reinterpret_cast<uint32_t*>(row),
           to.width, to.keep);
  }
  return true;
}

__attribute__((target("sse2"))) bool resample_sse2(const ResampleSource& from,
                                                   const ResampleTarget& to, const ResampleWalk& w,
                                                   bool bilinear, bool eight) {
  // Rounding to nearest, no flushing of small values to zero, every exception masked.
  if ((_mm_getcsr() & 0xFFC0) != 0x1F80) return false;
  const Reader read(from);
  if (w.n1 == 0.0f && w.n2 == 0.0f &&
      (bilinear ? stretch_bilinear(read, to, w, eight) : stretch_nearest(read, to, w)))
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
              bool bilinear, Lanes lanes) {
  if (lanes == Lanes::kNone || !have_sse2() || !program_precision() || !walk_in_range(to, walk))
    return false;
  return resample_sse2(from, to, walk, bilinear, lanes != Lanes::kFour && have_avx2());
}

}  // namespace os::kernels
