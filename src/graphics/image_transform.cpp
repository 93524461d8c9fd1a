#include "graphics/image_transform.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/conversions.h"
#include "graphics/canvas.h"
#include "graphics/graphics_device.h"
#include "graphics/surface_loader.h"
#include "base/kv_ex.h"
#include "base/run_state.h"

namespace {

// The nearest int under the current rounding (to nearest), in one x87 store: the truncating
// cast would switch the control word twice per pixel. Outside the int range the result is the
// integer indefinite value, which reads as a point off every canvas.
inline int32_t nearest_int(float v) {
  int32_t i;
  asm("fistpl %0" : "=m"(i) : "t"(v) : "st");
  return i;
}

// floor for the per-pixel work.
inline int32_t floor_int(float v) {
  const int32_t i = nearest_int(v);
  return static_cast<float>(i) > v ? i - 1 : i;
}

// Canvas::readPixel of a canvas that the caller holds locked, without the counted lock per
// pixel.
class LockedReader {
 public:
  explicit LockedReader(const Canvas& c)
      : left_(int64_t{c.viewport.left} - c.originX),
        top_(int64_t{c.viewport.top} - c.originY),
        right_(int64_t{c.viewport.right} - c.originX),
        bottom_(int64_t{c.viewport.bottom} - c.originY),
        originX_(c.originX),
        originY_(c.originY),
        pixels_(c.lockedPixels),
        pitch_(c.pitch),
        bytes_(c.format.bytesPerPixel),
        routine_(c.format.readRoutine),
        mask_(c.format.toArgb(c.maskNative)) {
    if (pixels_ == nullptr) right_ = left_;  // nothing readable: every point is outside
  }
  uint32_t operator()(int32_t x, int32_t y) const {
    if (x < left_ || x >= right_ || y < top_ || y >= bottom_) return mask_;
    // Inside the viewport the sums lie on the surface.
    return pixel_read(routine_, pixels_ + (x + originX_) * bytes_ + (y + originY_) * pitch_);
  }

 private:
  int64_t left_, top_, right_, bottom_;
  int32_t originX_, originY_;
  const uint8_t* pixels_;
  int32_t pitch_, bytes_;
  const void* routine_;
  uint32_t mask_;
};

template <typename Read>
inline uint32_t bilinear(const Read& read, float x, float y) {
  const float xs = x - 0.5f, ys = y - 0.5f;
  const int32_t ix = floor_int(xs), iy = floor_int(ys);
  const float tx = xs - static_cast<float>(ix), ty = ys - static_cast<float>(iy);
  const float ux = 1.0f - tx, uy = 1.0f - ty;
  const uint32_t c00 = read(ix, iy), c10 = read(ix + 1, iy);
  const uint32_t c11 = read(ix + 1, iy + 1), c01 = read(ix, iy + 1);
  uint32_t out = 0;
  for (int32_t shift = 16; shift >= 0; shift -= 8) {
    const auto ch = [shift](uint32_t c) { return static_cast<float>((c >> shift) & 0xFF); };
    const float v =
        ch(c00) * ux * uy + ch(c10) * tx * uy + ch(c01) * ux * ty + ch(c11) * tx * ty + 0.5f;
    out |= static_cast<uint32_t>(floor_int(v)) << shift;  // v >= 0: floor is the truncation
  }
  return out;
}

// The 32-bit layouts whose pixels hold red, green and blue in bytes 2, 1 and 0 as ARGB does,
// with alpha in the top byte or nothing there: the read routine adds only the missing alpha, the
// write routine keeps only the bits the layout has.
bool standard_32(const PixelFormat& f) {
  return f.bytesPerPixel == 4 && f.redMask == 0xFF0000 && f.greenMask == 0xFF00 &&
         f.blueMask == 0xFF && (f.alphaMask == 0 || f.alphaMask == 0xFF000000);
}

// The walk over two locked canvases by the wide loop, which gives the same pixels; false where it
// does not serve (other layouts among them), with nothing written.
bool wide_resample(const Canvas& s, Canvas& d, const os::kernels::ResampleWalk& walk,
                   bool bilinear_, os::kernels::Lanes lanes) {
  if (s.lockedPixels == nullptr || !standard_32(s.format) || !standard_32(d.format)) return false;
  const os::kernels::ResampleSource from{s.lockedPixels,
                                         s.pitch,
                                         int64_t{s.viewport.left} - s.originX,
                                         int64_t{s.viewport.top} - s.originY,
                                         int64_t{s.viewport.right} - s.originX,
                                         int64_t{s.viewport.bottom} - s.originY,
                                         s.originX,
                                         s.originY,
                                         s.format.toArgb(s.maskNative),
                                         s.format.missingFill};
  const os::kernels::ResampleTarget to{d.lockedPixels, d.pitch, d.width(), d.height(),
                                       d.format.alphaMask != 0 ? 0xFFFFFFFFu : 0x00FFFFFFu};
  return os::kernels::resample(from, to, walk, bilinear_, lanes);
}

}  // namespace

uint32_t sample_bilinear(Canvas& s, float x, float y) {
  return bilinear([&s](int32_t px, int32_t py) { return s.readPixel(px, py); }, x, y);
}

Canvas* transform_canvas(Canvas& s, const Matrix& m, int32_t hx, int32_t hy, bool bilinear_,
                         os::kernels::Lanes lanes) {
  // The sampler's check, once for the whole canvas: it cannot change during the walk.
  if (bilinear_ && debugFlag && (s.owner == nullptr || s.owner->verifyCanvas(&s) == nullptr))
    raise_runtime_error("Buffer does not exist");
  const float det = m.m0 * m.m3 - m.m1 * m.m2;
  const float inv = 1.0f / det;
  if (!std::isfinite(inv)) return nullptr;  // no inverse to map the new pixels back through
  const Matrix n{inv * m.m3, -(inv * m.m1), -(inv * m.m2), inv * m.m0};

  const float left = static_cast<float>(-int64_t{hx}), top = static_cast<float>(-int64_t{hy});
  const float right = static_cast<float>(int64_t{s.width()} - hx);
  const float bottom = static_cast<float>(int64_t{s.height()} - hy);
  const PointF corners[4] = {transform_point(m, {left, top}), transform_point(m, {right, top}),
                             transform_point(m, {right, bottom}),
                             transform_point(m, {left, bottom})};
  float loX = corners[0].x, hiX = corners[0].x, loY = corners[0].y, hiY = corners[0].y;
  for (const PointF& p : corners) {
    loX = std::min(loX, p.x), hiX = std::max(hiX, p.x);
    loY = std::min(loY, p.y), hiY = std::max(hiY, p.y);
  }
  // A box reaching past the int range cannot be made (NaN corners fail the test too).
  const float lo[2] = {std::floor(loX), std::floor(loY)}, hi[2] = {std::ceil(hiX), std::ceil(hiY)};
  for (int k = 0; k < 2; ++k)
    if (!(lo[k] >= -0x1p31f && hi[k] < 0x1p31f && hi[k] - lo[k] < 0x1p31f)) return nullptr;
  const int32_t minX = float_to_int(lo[0]), maxX = float_to_int(hi[0]);
  const int32_t minY = float_to_int(lo[1]), maxY = float_to_int(hi[1]);

  Canvas* d = s.owner->createCanvas(maxX - minX, maxY - minY, kSurfacePlain);
  if (d == nullptr) return nullptr;
  d->setHandle(-minX, -minY);
  d->setMask(s.getMask());

  s.lock();
  d->lock();
  if (d->lockedPixels != nullptr) {
    const LockedReader read(s);
    const float fhx = static_cast<float>(hx), fhy = static_cast<float>(hy);
    const int32_t w = d->width(), h = d->height(), bytes = d->format.bytesPerPixel;
    uint8_t* row = d->lockedPixels;
    float py = static_cast<float>(minY) + 0.5f;
    const float px0 = static_cast<float>(minX) + 0.5f;
    if (!wide_resample(s, *d, {n.m0, n.m1, n.m2, n.m3, px0, py, fhx, fhy}, bilinear_, lanes)) {
      for (int32_t i = 0; i < h; ++i, row += d->pitch) {
        float px = px0;
        uint8_t* p = row;
        for (int32_t j = 0; j < w; ++j, p += bytes) {
          const PointF q = transform_point(n, {px, py});
          const uint32_t colour = bilinear_ ? bilinear(read, q.x + fhx, q.y + fhy)
                                            : read(floor_int(q.x + fhx), floor_int(q.y + fhy));
          d->format.write(p, colour);
          px += 1.0f;
        }
        py += 1.0f;
      }
    }
    // One count per pixel written, as the pixel stores make it.
    d->setModCount(d->modCount() + w * h);
  }
  d->unlock();
  s.unlock();
  return d;
}

bool transform_frames(std::span<Canvas*> frames, const Matrix& m, bool bilinear_) {
  std::vector<Canvas*> made;
  for (Canvas* f : frames) {
    int32_t hx, hy;
    f->getHandle(hx, hy);
    Canvas* t = transform_canvas(*f, m, hx, hy, bilinear_);
    if (t == nullptr) {
      for (Canvas* c : made) c->owner->freeCanvas(c);
      return false;
    }
    made.push_back(t);
  }
  for (size_t k = 0; k < frames.size(); ++k) {
    frames[k]->owner->freeCanvas(frames[k]);
    frames[k] = made[k];
  }
  return true;
}

bool load_buffer_scaled(Canvas& buffer, std::string_view file, bool bilinear_) {
  GraphicsDevice& device = *buffer.owner;
  Canvas* c = device.loadCanvas(file, kSurfacePlain);
  if (c == nullptr) return false;
  const Matrix m{static_cast<float>(buffer.width()) / static_cast<float>(c->width()), 0.0f, 0.0f,
                 static_cast<float>(buffer.height()) / static_cast<float>(c->height())};
  Canvas* t = transform_canvas(*c, m, 0, 0, bilinear_);
  device.freeCanvas(c);
  if (t == nullptr) return false;
  int32_t ox, oy;
  buffer.getOrigin(ox, oy);
  buffer.setOrigin(0, 0);
  buffer.blit(0, 0, *t, 0, 0, t->width(), t->height(), true);
  buffer.setOrigin(ox, oy);
  device.freeCanvas(t);
  return true;
}
