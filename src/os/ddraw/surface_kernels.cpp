#include "os/ddraw/surface_kernels.h"

#include <cpuid.h>
#include <immintrin.h>
#include <x86intrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

// The i386 baseline has no SSE2, so the wide loops are compiled for it separately and chosen at
// run time; the plain loops serve processors without it, and processors that run them slower:
// an emulator such as qemu-i386 names SSE2 but runs its loops well behind the plain ones.
namespace os::kernels {

// Asked of the processor directly: the compiler's feature test brings in a start-up routine that
// reads every feature the processor has, which costs the start of the process more than it saves.
bool have_sse2() {
  static const bool sse2 = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) != 0 && (d & bit_SSE2) != 0;
  }();
  return sse2;
}

bool have_avx2() {
  static const bool avx2 = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0)
      return false;
    // The system must also save the wide registers' upper halves on a task switch.
    unsigned low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & 6u) != 6u) return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_AVX2) != 0;
  }();
  return avx2;
}

namespace {

inline uint32_t load_pixel(const uint8_t* p, int32_t bpp) {
  switch (bpp) {
    case 1: return p[0];
    case 2: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case 3: return p[0] | (p[1] << 8) | (p[2] << 16);
    default: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

inline void store_pixel(uint8_t* p, int32_t bpp, uint32_t v) {
  switch (bpp) {
    case 1: p[0] = static_cast<uint8_t>(v); break;
    case 2: {
      uint16_t h = static_cast<uint16_t>(v);
      std::memcpy(p, &h, 2);
      break;
    }
    case 3:
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      p[2] = static_cast<uint8_t>(v >> 16);
      break;
    default: std::memcpy(p, &v, 4); break;
  }
}

// Processors with fast short string moves (FSRM, the newest string-move feature) copy a long run
// quicker by one string move than by the vector loops (a whole 640 x 480 32-bit screen about a
// fifth quicker). Processors that claim only the older enhanced string moves keep the loops:
// qemu-i386 is one, and runs a long string move several times slower than them.
bool have_fsrm() {
  static const bool fsrm = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (d & (1u << 4)) != 0;
  }();
  return fsrm;
}

// Below this a run goes through the loops, whose start costs less.
constexpr size_t kStringRunMin = 8192;

// Unaligned 16-byte moves.
__attribute__((target("sse2"), always_inline)) inline __m128i load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
__attribute__((target("sse2"), always_inline)) inline void store(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// ---- fills ------------------------------------------------------------------------------

// The value repeated over 4 bytes, for 1-, 2- and 4-byte pixels.
uint32_t splat(uint32_t value, int32_t bpp) {
  if (bpp == 1) return (value & 0xFF) * 0x01010101u;
  if (bpp == 2) return (value & 0xFFFF) * 0x00010001u;
  return value;
}

// Rows of 128 bytes or more: 128 bytes a round, then the row's last 128 bytes, overlapping the
// rounds before (the pattern repeats every pixel and the rows are whole pixels, so a store that
// starts on a pixel counted from the row's end writes the same bytes). An emulator pays for each
// loop step and branch as much as for the stores, so a row has no tail loops.
__attribute__((target("sse2"))) void fill_block_sse2(uint8_t* dst, ptrdiff_t pitch, size_t rowBytes,
                                                     int32_t h, uint32_t pattern) {
  const __m128i v = _mm_set1_epi32(static_cast<int32_t>(pattern));
  auto round = [](uint8_t * p, __m128i v) __attribute__((target("sse2"), always_inline)) {
    store(p, v);
    store(p + 16, v);
    store(p + 32, v);
    store(p + 48, v);
    store(p + 64, v);
    store(p + 80, v);
    store(p + 96, v);
    store(p + 112, v);
  };
  for (int32_t y = 0; y < h; ++y, dst += pitch) {
    uint8_t* const last = dst + rowBytes - 128;
    for (uint8_t* p = dst; p < last; p += 128) round(p, v);
    round(last, v);
  }
}

// Rows of 16 to 128 bytes: each by a fixed set of 16-byte stores, the last ones overlapping those
// before, so that a row takes no branch of its own (the copies' short rows do the same). The
// pattern repeats every pixel and a row is whole pixels, so a store that starts on a pixel
// boundary counted from the row's end writes the same bytes.
__attribute__((target("sse2"))) void fill_short_rows_sse2(uint8_t* dst, ptrdiff_t pitch, size_t n,
                                                          int32_t h, uint32_t pattern) {
  const __m128i v = _mm_set1_epi32(static_cast<int32_t>(pattern));
  const size_t last = n - 16;
  if (n <= 32) {
    for (int32_t y = 0; y < h; ++y, dst += pitch) {
      store(dst, v);
      store(dst + last, v);
    }
  } else if (n <= 64) {
    for (int32_t y = 0; y < h; ++y, dst += pitch) {
      store(dst, v);
      store(dst + 16, v);
      store(dst + last - 16, v);
      store(dst + last, v);
    }
  } else {
    for (int32_t y = 0; y < h; ++y, dst += pitch) {
      store(dst, v);
      store(dst + 16, v);
      store(dst + 32, v);
      store(dst + 48, v);
      store(dst + last - 48, v);
      store(dst + last - 32, v);
      store(dst + last - 16, v);
      store(dst + last, v);
    }
  }
}

void fill_block_plain(uint8_t* dst, ptrdiff_t pitch, size_t rowBytes, int32_t h, uint32_t pattern) {
  for (int32_t y = 0; y < h; ++y, dst += pitch) {
    uint8_t* p = dst;
    size_t bytes = rowBytes;
    while (bytes >= 16) {
      std::memcpy(p, &pattern, 4);
      std::memcpy(p + 4, &pattern, 4);
      std::memcpy(p + 8, &pattern, 4);
      std::memcpy(p + 12, &pattern, 4);
      p += 16;
      bytes -= 16;
    }
    while (bytes >= 4) {
      std::memcpy(p, &pattern, 4);
      p += 4;
      bytes -= 4;
    }
    if (bytes != 0) std::memcpy(p, &pattern, bytes);
  }
}

void fill_rows_3(uint8_t* dst, ptrdiff_t pitch, int32_t w, int32_t h, uint32_t value) {
  // One row is built a few pixels at a time and then doubled; the other rows copy it.
  const size_t rowBytes = static_cast<size_t>(w) * 3;
  uint8_t* first = dst;
  size_t done = 0;
  for (int32_t x = 0; x < w && x < 16; ++x, done += 3) store_pixel(first + done, 3, value);
  while (done < rowBytes) {
    size_t n = done < rowBytes - done ? done : rowBytes - done;
    std::memcpy(first + done, first, n);
    done += n;
  }
  for (int32_t y = 1; y < h; ++y) std::memcpy(dst + y * pitch, first, rowBytes);
}

// ---- plain copies -------------------------------------------------------------------------

// The i386 C library copies with at most 16-byte moves; 32-byte ones get nearer the memory's
// bandwidth and spare short rows a call.
__attribute__((target("avx2"))) void copy_block_avx2(uint8_t* dst, ptrdiff_t dstPitch,
                                                     const uint8_t* src, ptrdiff_t srcPitch,
                                                     size_t rowBytes, int32_t h) {
  for (int32_t y = 0; y < h; ++y, dst += dstPitch, src += srcPitch) {
    uint8_t* d = dst;
    const uint8_t* s = src;
    size_t n = rowBytes;
    while (n >= 128) {
      __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
      __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32));
      __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 64));
      __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 96));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), a);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32), b);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 64), c);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 96), e);
      d += 128;
      s += 128;
      n -= 128;
    }
    while (n >= 32) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)));
      d += 32;
      s += 32;
      n -= 32;
    }
    if (n != 0) std::memcpy(d, s, n);  // a call: short rows have no tail
  }
}

// Rows of 16 to 64 bytes, as small sprites have: each row by a fixed set of 16-byte moves, the last
// ones overlapping those before, so that a row takes no branch of its own. An emulator pays for
// every branch of a row's loops as much as for its moves; natively it spares the loops' starts.
// The blocks do not overlap (the caller sends overlapping ones elsewhere), so a row's loads may
// all come before its stores.
__attribute__((target("sse2"))) void copy_short_rows_sse2(uint8_t* dst, ptrdiff_t dstPitch,
                                                          const uint8_t* src, ptrdiff_t srcPitch,
                                                          size_t n, int32_t h) {
  const size_t last = n - 16;
  if (n <= 32) {
    for (int32_t y = 0; y < h; ++y, dst += dstPitch, src += srcPitch) {
      const __m128i a = load(src), b = load(src + last);
      store(dst, a);
      store(dst + last, b);
    }
  } else {
    for (int32_t y = 0; y < h; ++y, dst += dstPitch, src += srcPitch) {
      const __m128i a = load(src), b = load(src + 16), c = load(src + last - 16),
                    e = load(src + last);
      store(dst, a);
      store(dst + 16, b);
      store(dst + last - 16, c);
      store(dst + last, e);
    }
  }
}

void copy_block_plain(uint8_t* dst, ptrdiff_t dstPitch, const uint8_t* src, ptrdiff_t srcPitch,
                      size_t rowBytes, int32_t h) {
  for (int32_t y = 0; y < h; ++y, dst += dstPitch, src += srcPitch) std::memcpy(dst, src, rowBytes);
}

// ---- keyed copies -------------------------------------------------------------------------

// One pixel at a time: the tails of the wide rows, short enough that a plain loop suits them.
template <int32_t Bpp>
inline void keyed_pixels(uint8_t* d, const uint8_t* s, int32_t n, uint32_t key, uint32_t mask) {
  for (int32_t x = 0; x < n; ++x, d += Bpp, s += Bpp) {
    const uint32_t v = load_pixel(s, Bpp);
    if ((v & mask) != key) store_pixel(d, Bpp, v);
  }
}

// Four pixels a round, each written as soon as it is read: few enough live values that the
// loop keeps them in the i386 registers, and an emulator pays for a quarter of the loop steps.
template <int32_t Bpp>
__attribute__((always_inline)) inline void keyed_row_plain(uint8_t* d, const uint8_t* s, int32_t w,
                                                           uint32_t key, uint32_t mask) {
  const uint8_t* const roundsEnd = s + static_cast<ptrdiff_t>(w & ~3) * Bpp;
  for (; s != roundsEnd; s += 4 * Bpp, d += 4 * Bpp) {
    uint32_t v = load_pixel(s, Bpp);
    if ((v & mask) != key) store_pixel(d, Bpp, v);
    v = load_pixel(s + Bpp, Bpp);
    if ((v & mask) != key) store_pixel(d + Bpp, Bpp, v);
    v = load_pixel(s + 2 * Bpp, Bpp);
    if ((v & mask) != key) store_pixel(d + 2 * Bpp, Bpp, v);
    v = load_pixel(s + 3 * Bpp, Bpp);
    if ((v & mask) != key) store_pixel(d + 3 * Bpp, Bpp, v);
  }
  keyed_pixels<Bpp>(d, s, w & 3, key, mask);
}

// Four, eight or sixteen pixels at once: keyed lanes keep the destination.
template <int32_t Bpp>
__attribute__((target("sse2"))) void keyed_row_sse2(uint8_t* d, const uint8_t* s, int32_t w,
                                                    uint32_t key, uint32_t mask) {
  constexpr int32_t lanes = 16 / Bpp;
  const __m128i k = _mm_set1_epi32(static_cast<int32_t>(splat(key, Bpp)));
  const __m128i m = _mm_set1_epi32(static_cast<int32_t>(splat(mask, Bpp)));
  int32_t x = 0;
  for (; x + lanes <= w; x += lanes, d += 16, s += 16) {
    __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    __m128i masked = _mm_and_si128(sv, m);
    __m128i eq;
    if constexpr (Bpp == 4)
      eq = _mm_cmpeq_epi32(masked, k);
    else if constexpr (Bpp == 2)
      eq = _mm_cmpeq_epi16(masked, k);
    else
      eq = _mm_cmpeq_epi8(masked, k);
    // Every group is blended and written, keyed lanes with what the destination held: at a
    // sprite's edges the groups' kinds change too often for branches on them to be guessed.
    __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    __m128i out = _mm_or_si128(_mm_and_si128(eq, dv), _mm_andnot_si128(eq, sv));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
  }
  keyed_pixels<Bpp>(d, s, w - x, key, mask);
}

// The rows of a block, with the row loop inlined into each kind.
template <int32_t Bpp>
__attribute__((target("sse2"))) void keyed_block_sse2(uint8_t* dst, ptrdiff_t dstPitch,
                                                      const uint8_t* src, ptrdiff_t srcPitch,
                                                      int32_t w, int32_t h, uint32_t key,
                                                      uint32_t mask) {
  for (int32_t y = 0; y < h; ++y, dst += dstPitch, src += srcPitch)
    keyed_row_sse2<Bpp>(dst, src, w, key, mask);
}

template <int32_t Bpp>
void keyed_block_plain(uint8_t* dst, ptrdiff_t dstPitch, const uint8_t* src, ptrdiff_t srcPitch,
                       int32_t w, int32_t h, uint32_t key, uint32_t mask) {
  for (int32_t y = 0; y < h; ++y, dst += dstPitch, src += srcPitch)
    keyed_row_plain<Bpp>(dst, src, w, key, mask);
}

using KeyedBlock = void (*)(uint8_t*, ptrdiff_t, const uint8_t*, ptrdiff_t, int32_t, int32_t,
                            uint32_t, uint32_t);

// Whether the wide loops serve the fills and short-row copies, and the keyed copies.
struct Choice {
  bool fillWide;
  bool keyedWide;
};

Choice measured_choice();

KeyedBlock keyed_block_for(int32_t bpp) {
  const bool sse2 = measured_choice().keyedWide;
  switch (bpp) {
    case 1: return sse2 ? keyed_block_sse2<1> : keyed_block_plain<1>;
    case 2: return sse2 ? keyed_block_sse2<2> : keyed_block_plain<2>;
    case 3: return keyed_block_plain<3>;
    default: return sse2 ? keyed_block_sse2<4> : keyed_block_plain<4>;
  }
}

// ---- the choice between wide and plain loops -----------------------------------------------

// The fewest cycles of a few runs of each, the two taken in turn so that a change of the
// machine's speed falls on both; the least of several runs is the one an interruption or the
// first run's cache misses (or an emulator's translation) did not slow. True when `wide` wins.
template <typename Wide, typename Plain>
bool wide_is_quicker(Wide wide, Plain plain) {
  constexpr int kRounds = 7;
  uint64_t bestWide = UINT64_MAX, bestPlain = UINT64_MAX;
  // The compiler may not move the loops' stores past the counter's reads.
  auto stamp = [] {
    asm volatile("" : : : "memory");
    const uint64_t t = __rdtsc();
    asm volatile("" : : : "memory");
    return t;
  };
  for (int i = 0; i < kRounds; ++i) {
    const uint64_t t0 = stamp();
    wide();
    const uint64_t t1 = stamp();
    plain();
    const uint64_t t2 = stamp();
    bestWide = std::min(bestWide, t1 - t0);
    bestPlain = std::min(bestPlain, t2 - t1);
  }
  return bestWide <= bestPlain;
}

// Keyed copies of a 64 x 4 block of 32-bit pixels onto another, with keyed runs of a few pixels
// so that most wide groups mix both kinds as a sprite's edge does. Some 20 microseconds natively,
// about a millisecond under an emulator, translation included. Fills are not measured: their wide
// loop was the quicker on every processor tried, emulated ones too, while on so small a block
// an emulator runs both about alike, which would make the choice a toss.
bool keyed_wide_is_quicker() {
  constexpr int32_t kW = 64, kH = 4;
  constexpr uint32_t kKey = 0xFF00FF;
  alignas(16) uint32_t src[kW * kH], dst[kW * kH];
  for (int32_t i = 0; i < kW * kH; ++i) {
    src[i] = (i / 3 + i / kW) % 3 == 0 ? kKey : 0x204060u + static_cast<uint32_t>(i);
    dst[i] = 0;
  }
  auto* d = reinterpret_cast<uint8_t*>(dst);
  const auto* s = reinterpret_cast<const uint8_t*>(src);
  constexpr ptrdiff_t pitch = kW * 4;
  const bool wide =
      wide_is_quicker([&] { keyed_block_sse2<4>(d, pitch, s, pitch, kW, kH, kKey, 0xFFFFFF); },
                      [&] { keyed_block_plain<4>(d, pitch, s, pitch, kW, kH, kKey, 0xFFFFFF); });
  asm volatile("" : : "r"(dst) : "memory");  // the stores are the work being timed
  return wide;
}

// KORVO_SURFACE_KERNELS=wide or =plain forces one kind for every loop (benchmarks and tests run
// both that way); otherwise the keyed copies' kind is measured once, at the first fill or copy
// that asks.
Choice measured_choice() {
  static const Choice choice = [] {
    const char* forced = std::getenv("KORVO_SURFACE_KERNELS");
    if (!have_sse2() || (forced != nullptr && std::strcmp(forced, "plain") == 0))
      return Choice{false, false};
    if (forced != nullptr && std::strcmp(forced, "wide") == 0) return Choice{true, true};
    return Choice{true, keyed_wide_is_quicker()};
  }();
  return choice;
}

// A fill of 1-, 2- or 4-byte pixels by the kind chosen, the wide loops by the rows. length.
void fill_rows(uint8_t* dst, ptrdiff_t pitch, size_t rowBytes, int32_t h, uint32_t pattern) {
  if (!measured_choice().fillWide || rowBytes < 16)
    fill_block_plain(dst, pitch, rowBytes, h, pattern);
  else if (rowBytes <= 128)
    fill_short_rows_sse2(dst, pitch, rowBytes, h, pattern);
  else
    fill_block_sse2(dst, pitch, rowBytes, h, pattern);
}

// ---- stretch ------------------------------------------------------------------------------

template <int32_t Bpp>
void stretch_rows(uint8_t* dst, ptrdiff_t dstPitch, int32_t dw, int32_t dh, const uint8_t* src,
                  ptrdiff_t srcPitch, int32_t sh, const std::vector<uint32_t>& columns, bool keyed,
                  uint32_t key, uint32_t mask) {
  for (int32_t i = 0; i < dh; ++i) {
    const uint8_t* s = src + static_cast<int64_t>(i) * sh / dh * srcPitch;
    uint8_t* d = dst + i * dstPitch;
    for (int32_t j = 0; j < dw; ++j, d += Bpp) {
      uint32_t v = load_pixel(s + columns[j], Bpp);
      if (!keyed || (v & mask) != key) store_pixel(d, Bpp, v);
    }
  }
}

}  // namespace

const char* chosen_kernels() {
  const Choice c = measured_choice();
  if (!c.fillWide) return "plain";  // no SSE2, or forced: the keyed copies are plain too
  return c.keyedWide ? "wide" : "wide fills, plain keyed copies";
}

void fill(uint8_t* dst, ptrdiff_t pitch, int32_t w, int32_t h, int32_t bpp, uint32_t value) {
  if (bpp == 3) {
    fill_rows_3(dst, pitch, w, h, value);
    return;
  }
  const uint32_t pattern = splat(value, bpp);
  const size_t rowBytes = static_cast<size_t>(w) * bpp;
  if (pattern == (pattern & 0xFF) * 0x01010101u) {  // every byte alike: the C library's fill
    if (static_cast<size_t>(pitch) == rowBytes) {
      std::memset(dst, static_cast<int>(pattern & 0xFF), rowBytes * h);
    } else {
      for (int32_t y = 0; y < h; ++y)
        std::memset(dst + y * pitch, static_cast<int>(pattern & 0xFF), rowBytes);
    }
    return;
  }
  if (static_cast<size_t>(pitch) == rowBytes) {  // one run
    fill_rows(dst, pitch, rowBytes * h, 1, pattern);
    return;
  }
  fill_rows(dst, pitch, rowBytes, h, pattern);
}

void copy(uint8_t* dst, ptrdiff_t dstPitch, const uint8_t* src, ptrdiff_t srcPitch,
          int32_t rowBytes, int32_t h) {
  const uintptr_t d = reinterpret_cast<uintptr_t>(dst);
  const uintptr_t s = reinterpret_cast<uintptr_t>(src);
  const uintptr_t dEnd = d + (h - 1) * dstPitch + rowBytes;
  const uintptr_t sEnd = s + (h - 1) * srcPitch + rowBytes;
  const bool overlap = d < sEnd && s < dEnd;
  if (overlap && d > s) {
    // The destination starts inside the source further on: copy from the bottom row up.
    for (int32_t y = h - 1; y >= 0; --y)
      std::memmove(dst + y * dstPitch, src + y * srcPitch, rowBytes);
    return;
  }
  if (overlap) {
    for (int32_t y = 0; y < h; ++y) std::memmove(dst + y * dstPitch, src + y * srcPitch, rowBytes);
    return;
  }
  size_t run = static_cast<size_t>(rowBytes);
  if (h > 1 && dstPitch == rowBytes && srcPitch == rowBytes) run *= static_cast<size_t>(h), h = 1;
  if (h == 1 && run >= kStringRunMin && have_fsrm()) {
    copy_string(dst, src, run);
    return;
  }
  if (run >= 16 && run <= 64 && measured_choice().fillWide) {
    copy_short_rows_sse2(dst, dstPitch, src, srcPitch, run, h);
    return;
  }
  (have_avx2() ? copy_block_avx2 : copy_block_plain)(dst, dstPitch, src, srcPitch, run, h);
}

void copy_string(uint8_t* dst, const uint8_t* src, size_t n) {
  asm volatile("rep movsb" : "+D"(dst), "+S"(src), "+c"(n) : : "memory");
}

void copy_keyed(uint8_t* dst, ptrdiff_t dstPitch, const uint8_t* src, ptrdiff_t srcPitch, int32_t w,
                int32_t h, int32_t bpp, uint32_t key, uint32_t mask) {
  keyed_block_for(bpp)(dst, dstPitch, src, srcPitch, w, h, key & mask, mask);
}

void stretch(uint8_t* dst, ptrdiff_t dstPitch, int32_t dw, int32_t dh, const uint8_t* src,
             ptrdiff_t srcPitch, int32_t sw, int32_t sh, int32_t bpp, bool keyed, uint32_t key,
             uint32_t mask) {
  std::vector<uint32_t> columns(dw);
  for (int32_t j = 0; j < dw; ++j)
    columns[j] = static_cast<uint32_t>(static_cast<int64_t>(j) * sw / dw * bpp);
  key &= mask;
  switch (bpp) {
    case 1:
      stretch_rows<1>(dst, dstPitch, dw, dh, src, srcPitch, sh, columns, keyed, key, mask);
      break;
    case 2:
      stretch_rows<2>(dst, dstPitch, dw, dh, src, srcPitch, sh, columns, keyed, key, mask);
      break;
    case 3:
      stretch_rows<3>(dst, dstPitch, dw, dh, src, srcPitch, sh, columns, keyed, key, mask);
      break;
    default:
      stretch_rows<4>(dst, dstPitch, dw, dh, src, srcPitch, sh, columns, keyed, key, mask);
      break;
  }
}

}  // namespace os::kernels
