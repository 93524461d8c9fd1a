#include "graphics/image.h"

#include <memory>

#include "graphics/canvas.h"
#include "graphics/graphics_device.h"
#include "graphics/surface_loader.h"
#include "base/kv_ex.h"

namespace {

// A source position summed in 64 bits, as a blit argument: one that lies off every surface
// stays off it instead of wrapping round onto it.
int32_t off_surface_clamp(int64_t v) {
  return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

}  // namespace

kvImage::~kvImage() {
  for (Canvas* frame : frames)
    if (frame != nullptr) frame->owner->freeCanvas(frame);
}

void mid_handle(Canvas& frame) { frame.setHandle(frame.width() / 2, frame.height() / 2); }

kvImage* image_load(GraphicsDevice& device, std::string_view file, bool midHandle) {
  auto image = std::make_unique<kvImage>(1);
  Canvas*& c = image->frames[0];
  c = device.loadCanvas(file, kSurfacePlain);
  if (c == nullptr) return nullptr;
  if (midHandle) mid_handle(*c);
  return image.release();
}

kvImage* image_create(GraphicsDevice& device, int32_t width, int32_t height, int32_t frames,
                      bool midHandle) {
  // A half-made image frees the frames it holds as it goes.
  auto image = std::make_unique<kvImage>(frames > 0 ? static_cast<size_t>(frames) : 0);
  for (Canvas*& frame : image->frames) {
    frame = device.createCanvas(width, height, kSurfacePlain);
    if (frame == nullptr) return nullptr;
    if (midHandle) mid_handle(*frame);
  }
  return image.release();
}

kvImage* image_load_anim(GraphicsDevice& device, std::string_view file, int32_t cellWidth,
                         int32_t cellHeight, int32_t first, int32_t count, bool midHandle) {
  if (count < 1) raise_runtime_error("Illegal frame count");
  if (first < 0) raise_runtime_error("Illegal first frame");
  Canvas* strip = device.loadCanvas(file, kSurfaceSystemMemory);
  if (strip == nullptr) return nullptr;
  const int32_t stripWidth = strip->width();
  if (cellWidth == 0 || cellHeight == 0) {
    device.freeCanvas(strip);
    raise_runtime_error("Integer divide by zero");
  }
  const int32_t cols = stripWidth / cellWidth;
  const int32_t rows = strip->height() / cellHeight;
  // In 64 bits: a first frame near the top of the int range must not wrap past the test.
  if (int64_t{first} + count > int64_t{rows} * cols) {
    device.freeCanvas(strip);
    raise_runtime_error("Not enough frames in bitmap");
  }
  int32_t x = first % cols * cellWidth;
  int32_t y = first / cols * cellHeight;
  auto image = std::make_unique<kvImage>(static_cast<size_t>(count));
  for (Canvas*& c : image->frames) {
    c = device.createCanvas(cellWidth, cellHeight, kSurfacePlain);
    if (c == nullptr) {
      device.freeCanvas(strip);
      return nullptr;
    }
    c->blit(0, 0, *strip, x, y, cellWidth, cellHeight, true);
    if (midHandle) mid_handle(*c);
    x += cellWidth;
    if (int64_t{x} + cellWidth > stripWidth) {
      x = 0;
      y += cellHeight;
    }
  }
  device.freeCanvas(strip);
  return image.release();
}

kvImage* image_copy(GraphicsDevice& device, const kvImage& image) {
  auto copy = std::make_unique<kvImage>(image.frames.size());
  for (size_t k = 0; k < image.frames.size(); ++k) {
    Canvas* f = image.frames[k];
    Canvas*& c = copy->frames[k];
    c = device.createCanvas(f->width(), f->height(), kSurfacePlain);
    if (c == nullptr) return nullptr;
    int32_t hx, hy;
    f->getHandle(hx, hy);
    f->setHandle(0, 0);
    c->blit(0, 0, *f, 0, 0, f->width(), f->height(), true);
    f->setHandle(hx, hy);
    c->setHandle(hx, hy);
    c->setMask(f->getMask());
  }
  return copy.release();
}

void image_grab(Canvas& frame, Canvas& buffer, int32_t x, int32_t y) {
  int32_t ox, oy, hx, hy;
  buffer.getOrigin(ox, oy);
  frame.getHandle(hx, hy);
  frame.setViewport(0, 0, frame.width(), frame.height());
  frame.blit(0, 0, buffer, off_surface_clamp(int64_t{x} + ox - hx),
             off_surface_clamp(int64_t{y} + oy - hy), frame.width(), frame.height(), true);
}

void tile_image(Canvas& buffer, Canvas& frame, int32_t x, int32_t y, bool solid) {
  const int32_t w = frame.width(), h = frame.height();
  int32_t hx, hy, ox, oy, vx, vy, vw, vh;
  frame.getHandle(hx, hy);
  buffer.getOrigin(ox, oy);
  buffer.getViewport(vx, vy, vw, vh);
  // The grid's offset from the viewport's corner, measured from where a frame drawn with its
  // handle would land on that corner.
  const auto phase = [](int64_t d, int64_t size) {
    return static_cast<int32_t>(d >= 0 ? d % size : size - (-d) % size);
  };
  const int32_t ex = phase(int64_t{x} - vx + ox - hx, w);
  const int32_t ey = phase(int64_t{y} - vy + oy - hy, h);
  // The tiles are placed in surface pixels, so that no origin or handle near the ends of the
  // int range can move them off the viewport.
  buffer.setOrigin(0, 0);
  frame.setHandle(0, 0);
  for (int64_t ty = -h; ty < vh; ty += h)
    for (int64_t tx = -w; tx < vw; tx += w)
      buffer.blit(static_cast<int32_t>(vx + ex + tx), static_cast<int32_t>(vy + ey + ty), frame, 0,
                  0, w, h, solid);
  frame.setHandle(hx, hy);
  buffer.setOrigin(ox, oy);
}
