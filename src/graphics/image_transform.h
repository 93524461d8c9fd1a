#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "os/ddraw/interface.h"

class Canvas;
class GraphicsDevice;

// Resampling of canvases through a 2 x 2 matrix about a handle point. All of it computes in
// 32-bit floats at the precision the program runs with.

// Maps (x, y) to (m0 * x + m1 * y, m2 * x + m3 * y).
struct Matrix {
  float m0, m1, m2, m3;
};

struct PointF {
  float x, y;
};

inline PointF transform_point(const Matrix& m, PointF p) {
  return {m.m0 * p.x + m.m1 * p.y, m.m2 * p.x + m.m3 * p.y};
}

// The colour at (x, y) of s blended from the four pixels whose centres surround it, read as
// Canvas::readPixel reads them (origin added; the mask colour outside the viewport). Alpha 0.
uint32_t sample_bilinear(Canvas& s, float x, float y);

// A new canvas of the device holding s mapped through m about (hx, hy): sized to the mapped
// bounding box, its handle where s's handle went, s's mask colour, the uncovered parts in that
// mask colour. Bilinear or nearest sampling. Null when the new canvas cannot be made (a
// singular matrix or a box too large or empty among the reasons). With the debug flag on, a
// bilinear transform of a canvas that is not live raises "Buffer does not exist". `lanes` picks
// the loop where the layouts let a wide one serve; every loop gives the same pixels.
Canvas* transform_canvas(Canvas& s, const Matrix& m, int32_t hx, int32_t hy, bool bilinear,
                         os::kernels::Lanes lanes = os::kernels::Lanes::kWidest);

// Replaces every frame by its transform about its own handle and frees the old frames. When one
// of the new canvases cannot be made, the new ones are freed and the frames stay as they were;
// the result then is false.
bool transform_frames(std::span<Canvas*> frames, const Matrix& m, bool bilinear);

// The image file resampled to the size of buffer and copied to its top-left pixel, clipped to
// its viewport, whatever its origin. False when the file cannot be loaded or resampled.
bool load_buffer_scaled(Canvas& buffer, std::string_view file, bool bilinear);
