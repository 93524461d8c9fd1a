// Pixel-exact collisions: one bit per pixel, 1 for opaque, the leftmost pixel of each 32 in
// the word's top bit; two masks are compared a word at a time with one shift and one carry.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "graphics/canvas.h"

namespace {

// Pixel n and everything right of it within a word.
inline uint32_t left_edge(int32_t n) { return 0xFFFFFFFFu >> n; }
// Pixel n and everything left of it within a word.
inline uint32_t right_edge(int32_t n) { return ~(0x7FFFFFFFu >> n); }

template <int32_t Bpp>
inline uint32_t load_native(const uint8_t* p) {
  uint32_t v = 0;
  if constexpr (Bpp == 3) {
    v = p[0] | (p[1] << 8) | (p[2] << 16);
  } else {
    std::memcpy(&v, p, Bpp);
  }
  return v;
}

// A pixel is opaque when its colour without alpha differs from the mask colour's. The read
// routine keeps every colour bit of a channel distinct, so comparing the native colour bits
// gives the same answer without converting each pixel.
template <int32_t Bpp>
void build_words(uint32_t* mask, int32_t wordsPerRow, const uint8_t* pixels, int32_t pitch,
                 int32_t width, int32_t top, int32_t bottom, int32_t firstWord, int32_t endWord,
                 uint32_t key, uint32_t colourBits) {
  for (int32_t y = top; y < bottom; ++y) {
    const uint8_t* row = pixels + y * pitch;
    uint32_t* out = mask + y * wordsPerRow;
    for (int32_t k = firstWord; k < endWord; ++k) {
      const int32_t x0 = k * 32;
      const int32_t n = std::min(32, width - x0);
      const uint8_t* p = row + x0 * Bpp;
      uint32_t word = 0;
      for (int32_t i = 0; i < n; ++i, p += Bpp)
        word = (word << 1) | (((load_native<Bpp>(p) ^ key) & colourBits) != 0);
      out[k] = n == 32 ? word : word << (32 - n);
    }
  }
}

}  // namespace

void Canvas::ensureMask() {
  if (!collisionMask.empty()) return;
  collisionMask.assign(static_cast<size_t>(height()) * maskWordsPerRow, 0);
  updateMask(surfaceRect);
}

void Canvas::updateMask(const Rect& r) {
  Rect c = r;
  if (collisionMask.empty() || !rect_intersect(surfaceRect, c)) return;
  lock();
  if (lockedPixels != nullptr) {
    const int32_t firstWord = c.left / 32;
    const int32_t endWord = static_cast<int32_t>((int64_t{c.right} + 31) / 32);
    const uint32_t colourBits = format.redMask | format.greenMask | format.blueMask;
    const uint32_t key = maskNative & colourBits;
    uint32_t* m = collisionMask.data();
    const int32_t w = width();
    auto build = [&](auto bytes) {
      build_words<decltype(bytes)::value>(m, maskWordsPerRow, lockedPixels, pitch, w, c.top,
                                          c.bottom, firstWord, endWord, key, colourBits);
    };
    switch (format.bytesPerPixel) {
      case 1: build(std::integral_constant<int, 1>{}); break;
      case 2: build(std::integral_constant<int, 2>{}); break;
      case 3: build(std::integral_constant<int, 3>{}); break;
      case 4: build(std::integral_constant<int, 4>{}); break;
      default: break;  // a format without pixels has no opaque ones
    }
  }
  unlock();
}

bool Canvas::collide(int32_t x1, int32_t y1, Canvas& other, int32_t x2, int32_t y2, bool boxOnly) {
  const int64_t ax = int64_t{x1} - handleX, ay = int64_t{y1} - handleY;
  const int64_t bx = int64_t{x2} - other.handleX, by = int64_t{y2} - other.handleY;
  const int64_t wA = width(), hA = height(), wB = other.width(), hB = other.height();
  if (ax + wA <= bx || ax >= bx + wB || ay + hA <= by || ay >= by + hB) return false;
  if (boxOnly) return true;
  ensureMask();
  other.ensureMask();

  const bool thisLeft = ax <= bx;
  const Canvas& L = thisLeft ? *this : other;
  const Canvas& R = thisLeft ? other : *this;
  const int64_t xL = thisLeft ? ax : bx, yL = thisLeft ? ay : by;
  const int64_t xR = thisLeft ? bx : ax, yR = thisLeft ? by : ay;
  const int64_t right = std::min(xL + L.width(), xR + R.width()) - 1;
  const int64_t top = std::max(yL, yR);
  const int64_t bottom = std::min(yL + L.height(), yR + R.height()) - 1;

  // The overlap lies inside L, so these fit L's columns.
  const int32_t d = static_cast<int32_t>(xR - xL);
  const int32_t s = d % 32;
  const int32_t u = d / 32;
  const int32_t last = static_cast<int32_t>(right - xL);
  const int32_t n = last / 32 - u;
  const uint32_t edge = right_edge(last % 32);
  const int32_t rWords = R.maskWordsPerRow;
  for (int64_t y = top; y <= bottom; ++y) {
    const uint32_t* lRow = L.collisionMask.data() + (y - yL) * L.maskWordsPerRow + u;
    const uint32_t* rRow = R.collisionMask.data() + (y - yR) * rWords;
    uint32_t carry = 0;
    for (int32_t j = 0; j < n; ++j) {
      const uint32_t w = rRow[j];
      if ((((w >> s) | carry) & lRow[j]) != 0) return true;
      carry = s != 0 ? w << (32 - s) : 0;
    }
    const uint32_t w = n < rWords ? rRow[n] : 0;
    if ((((w >> s) | carry) & lRow[n] & edge) != 0) return true;
  }
  return false;
}

bool Canvas::rectCollide(int32_t x, int32_t y, int32_t rx, int32_t ry, int32_t rw, int32_t rh,
                         bool boxOnly) {
  if (rw <= 0 || rh <= 0) return false;  // an empty rectangle covers no pixel
  const int64_t ax = int64_t{x} - handleX, ay = int64_t{y} - handleY;
  const int64_t wA = width(), hA = height();
  const int64_t rRight = int64_t{rx} + rw, rBottom = int64_t{ry} + rh;
  if (ax + wA <= rx || ax >= rRight || ay + hA <= ry || ay >= rBottom) return false;
  if (boxOnly) return true;
  ensureMask();

  const int32_t c = static_cast<int32_t>(std::max<int64_t>(ax, rx) - ax);
  const int32_t e = static_cast<int32_t>(std::min(ax + wA, rRight) - ax - 1);
  const int64_t top = std::max<int64_t>(ay, ry);
  const int64_t bottom = std::min(ay + hA, rBottom) - 1;
  const int32_t wc = c / 32;
  const int32_t n = e / 32 - wc;
  uint32_t lm = left_edge(c % 32);
  const uint32_t rm = right_edge(e % 32);
  if (n == 0) lm &= rm;
  for (int64_t row = top; row <= bottom; ++row) {
    const uint32_t* p = collisionMask.data() + (row - ay) * maskWordsPerRow + wc;
    if ((p[0] & lm) != 0) return true;
    for (int32_t k = 1; k < n; ++k) {
      if (p[k] != 0) return true;
    }
    if (n > 0 && (p[n] & rm) != 0) return true;
  }
  return false;
}
