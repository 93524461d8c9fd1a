// Canvas drawing that takes more than one fill or blit: lines, ovals and text.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "graphics/canvas.h"
#include "graphics/font.h"
#include "graphics/line_math.h"
#include "os/ddraw/interface.h"

namespace {

// Rounds to single precision through memory, whatever precision the x87 unit computes at.
inline float single(float v) {
  asm volatile("" : "+m"(v));
  return v;
}

// The truncated value, saturated to the int32 range; NaN gives INT32_MIN.
inline int32_t to_int32(float v) {
  if (!(v >= -2147483648.0f)) return INT32_MIN;
  if (v >= 2147483648.0f) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// A clipped line as steps of a pixel address: `longer` + 1 points, each a `major` step from the
// one before, plus a `minor` step whenever the error term reaches 0.
struct LineSteps {
  uint8_t* start;
  ptrdiff_t major, minor;
  uint32_t longer, shorter;
};

template <int32_t Bpp>
inline void store_native(uint8_t* p, uint32_t v) {
  if constexpr (Bpp == 3) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
  } else if constexpr (Bpp == 4) {
    std::memcpy(p, &v, 4);
  } else if constexpr (Bpp == 2) {
    const uint16_t h = static_cast<uint16_t>(v);
    std::memcpy(p, &h, 2);
  } else {
    *p = static_cast<uint8_t>(v);
  }
}

// e = -longer; each point: store, major step, e += 2 * shorter, and on e >= 0 a minor step and
// e -= 2 * longer. E is 32 bits wide unless twice the longer side does not fit.
template <int32_t Bpp, typename E>
void step_line(const LineSteps& s, uint32_t native) {
  uint8_t* p = s.start;
  const E up = static_cast<E>(s.shorter) * 2, down = static_cast<E>(s.longer) * 2;
  E e = -static_cast<E>(s.longer);
  for (uint32_t n = s.longer + 1; n != 0; --n) {
    store_native<Bpp>(p, native);
    p += s.major;
    e += up;
    if (e >= 0) p += s.minor, e -= down;
  }
}

// Every point `step` bytes after the one before.
template <int32_t Bpp>
void step_evenly(uint8_t* p, ptrdiff_t step, uint32_t points, uint32_t native) {
  for (; points != 0; --points, p += step) store_native<Bpp>(p, native);
}

// The same points as step_evenly, for a vertical line: the two halves side by side, so that the
// cache misses of two rows overlap.
template <int32_t Bpp>
void step_rows(uint8_t* p, ptrdiff_t step, uint32_t points, uint32_t native) {
  const uint32_t half = points / 2;
  uint8_t* q = p + static_cast<ptrdiff_t>(half) * step;
  for (uint32_t n = half; n != 0; --n, p += step, q += step) {
    store_native<Bpp>(p, native);
    store_native<Bpp>(q, native);
  }
  if ((points & 1) != 0) store_native<Bpp>(q, native);
}

template <int32_t Bpp>
void draw_line(const LineSteps& s, uint32_t native) {
  const uint32_t points = s.longer + 1;
  if (s.shorter == 0 && (s.major == Bpp || s.major == -Bpp)) {
    // A run of neighbouring pixels (a horizontal line): the error never reaches 0, and the same
    // pixels are filled from the left, as a one-row rectangle is.
    uint8_t* p = s.major > 0 ? s.start : s.start - static_cast<ptrdiff_t>(s.longer) * Bpp;
    os::kernels::fill(p, 0, static_cast<int32_t>(points), 1, Bpp, native);
  } else if (s.shorter == 0) {
    step_rows<Bpp>(s.start, s.major, points, native);  // the error never reaches 0
  } else if (s.shorter == s.longer) {
    step_evenly<Bpp>(s.start, s.major + s.minor, points, native);  // it reaches 0 every time
  } else if (s.longer < 0x40000000u) {
    step_line<Bpp, int32_t>(s, native);
  } else {
    step_line<Bpp, int64_t>(s, native);
  }
}

}  // namespace

void Canvas::line(int32_t x0_, int32_t y0_, int32_t x1_, int32_t y1_) {
  if (rect_empty(viewport)) return;
  // Positions and the clip's products in 64 bits (wider where need be), so that far end points
  // clip exactly instead of wrapping.
  int64_t x0 = int64_t{x0_} + originX, y0 = int64_t{y0_} + originY;
  int64_t x1 = int64_t{x1_} + originX, y1 = int64_t{y1_} + originY;
  const int64_t left = viewport.left, top = viewport.top;
  const int64_t xmax = int64_t{viewport.right} - 1, ymax = int64_t{viewport.bottom} - 1;
  auto code = [&](int64_t x, int64_t y) {
    int32_t c = y > ymax ? 1 : y < top ? 2 : 0;
    return c | (x > xmax ? 4 : x < left ? 8 : 0);
  };
  // Moves (mx, my) onto the edge of the first of its bits, along the line from (x0, y0).
  auto clip = [&](int32_t bits, int64_t& mx, int64_t& my) {
    const int64_t dx = x1 - x0, dy = y1 - y0;
    if (bits & 1) {
      mx = x0 + mul_div(ymax - y0, dx, dy), my = ymax;
    } else if (bits & 2) {
      mx = x0 + mul_div(top - y0, dx, dy), my = top;
    } else if (bits & 4) {
      my = y0 + mul_div(xmax - x0, dy, dx), mx = xmax;
    } else {
      my = y0 + mul_div(left - x0, dy, dx), mx = left;
    }
  };
  for (;;) {
    const int32_t c0 = code(x0, y0), c1 = code(x1, y1);
    if ((c0 | c1) == 0) break;
    if ((c0 & c1) != 0) return;
    if (c0 != 0)
      clip(c0, x0, y0);
    else
      clip(c1, x1, y1);
  }

  // Both ends now lie on the viewport, so every point lies on the surface: the points are
  // stored straight into the locked pixels in the colour's native form, which is what the write
  // routine would store for `colorArgb`, and the counter moves once for each of them.
  const int32_t x = static_cast<int32_t>(x0), y = static_cast<int32_t>(y0);
  const int32_t dx = static_cast<int32_t>(x1 - x0), dy = static_cast<int32_t>(y1 - y0);
  const uint32_t ax = dx >= 0 ? static_cast<uint32_t>(dx) : 0u - static_cast<uint32_t>(dx);
  const uint32_t ay = dy >= 0 ? static_cast<uint32_t>(dy) : 0u - static_cast<uint32_t>(dy);
  const uint32_t points = (ax > ay ? ax : ay) + 1;
  lock();
  if (lockedPixels != nullptr) {
    const int32_t bpp = format.bytesPerPixel;
    LineSteps steps;
    steps.start =
        lockedPixels + static_cast<ptrdiff_t>(y) * pitch + static_cast<ptrdiff_t>(x) * bpp;
    const ptrdiff_t stepX = dx >= 0 ? bpp : -bpp, stepY = dy >= 0 ? pitch : -ptrdiff_t{pitch};
    if (ax > ay) {
      steps.major = stepX, steps.minor = stepY, steps.longer = ax, steps.shorter = ay;
    } else {
      steps.major = stepY, steps.minor = stepX, steps.longer = ay, steps.shorter = ax;
    }
    switch (bpp) {
      case 4: draw_line<4>(steps, colorNative); break;
      case 3: draw_line<3>(steps, colorNative); break;
      case 2: draw_line<2>(steps, colorNative); break;
      default: draw_line<1>(steps, colorNative); break;
    }
  }
  modCounter.store(static_cast<int32_t>(modCount() + points), std::memory_order_relaxed);
  unlock();
}

void Canvas::oval(int32_t x, int32_t y, int32_t w, int32_t h, bool solid) {
  const int64_t X = int64_t{x} + originX, Y = int64_t{y} + originY;
  RectL box{X, Y, X + w, Y + h};
  if (!rect_intersect(viewport, box)) return;
  const int32_t top = static_cast<int32_t>(box.top), bottom = static_cast<int32_t>(box.bottom);

  // Single precision throughout, as the spans have always been computed.
  const float r = single(static_cast<float>(h) * 0.5f);
  const float aspect = single(static_cast<float>(w) / static_cast<float>(h));
  const float cx =
      single(single(static_cast<float>(X) + single(static_cast<float>(w) * 0.5f)) + 0.5f);
  const float cy = single(single(static_cast<float>(Y) + r) - 0.5f);
  const float rr = single(r * r);
  // The span of a row: columns L to R - 1.
  auto span = [&](int64_t row, int32_t& L, int32_t& R) {
    const float d = single(static_cast<float>(row) - cy);
    const float hw = single(single(std::sqrt(single(rr - single(d * d)))) * aspect);
    L = to_int32(std::floor(single(cx - hw)));
    R = to_int32(std::floor(single(cx + hw)));
  };

  const Rect& v = viewport;
  if (solid) {
    for (int32_t row = top; row < bottom; ++row) {
      int32_t L, R;
      span(row, L, R);
      if (R > L && L < v.right && R > v.left)
        fill(Rect{std::max(L, v.left), row, std::min(R, v.right), row + 1}, colorNative);
    }
  } else {
    // Each row's pieces reach back to the span ends of the row before it in the pass, so steep
    // parts of the curve have no gaps. Rows past the viewport in a pass's direction draw nothing
    // and only feed rows that are further out still, so the passes stop at the viewport.
    const int32_t centre = to_int32(cx);
    const int64_t mid = to_int32(std::floor(cy));
    int32_t pL = centre, pR = centre;
    auto pieces = [&](int64_t row) {
      int32_t L, R;
      span(row, L, R);
      RectL a{L, row, pL > L ? pL : int64_t{L} + 1, row + 1};
      if (rect_intersect(v, a)) fill(narrow(a), colorNative);
      RectL b{pR < R ? pR : int64_t{R} - 1, row, R, row + 1};
      if (rect_intersect(v, b)) fill(narrow(b), colorNative);
      pL = L, pR = R;
    };
    // A pass clipped at its starting edge begins one row outside, to set pL and pR.
    const int64_t upperEnd = std::min<int64_t>(mid, bottom - 1);
    for (int64_t row = top > Y ? top - 1 : top; row <= upperEnd; ++row) pieces(row);
    pL = pR = centre;
    const int64_t lowerEnd = std::max<int64_t>(mid + 1, top);
    for (int64_t row = bottom < Y + h ? bottom : bottom - 1; row >= lowerEnd; --row) pieces(row);
  }
  bump();
  refreshMask(narrow(box));
}

void Canvas::text(int32_t x, int32_t y, std::string_view s) {
  if (font == nullptr) return;
  Font& f = *font;
  const int64_t Y = int64_t{y} + originY;
  if (Y >= viewport.bottom || Y + f.height() <= viewport.top) return;
  int64_t X = int64_t{x} + originX;
  if (X >= viewport.right) return;
  // Characters wholly left of the viewport are skipped, and the drawing stops after the first
  // one that starts at or past its right edge.
  size_t i = 0;
  int32_t skipped = 0;
  while (i < s.size() && X + f.charWidth(static_cast<uint8_t>(s[i])) <= viewport.left) {
    const int32_t w = f.charWidth(static_cast<uint8_t>(s[i]));
    X += w;
    skipped += w;
    ++i;
  }
  size_t j = i;
  while (j < s.size() && X < viewport.right) X += f.charWidth(static_cast<uint8_t>(s[j++]));
  if (j <= i) return;
  f.render(*this, format.toArgb(colorNative), x + skipped, y, s.substr(i, j - i));
}
