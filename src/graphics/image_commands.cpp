/*
 * Script-facing image commands over the shared graphics state `gfx`. Each image is a list of frame
 * canvases owned by `gfx.images`. Commands that take an image reach its frames through
 * `debug_image`, which checks the image and frame only when `debugFlag` is set. Drawing and tiling
 * target `gfx.currentBuffer`, and transforms replace frames through `transform_frames`. Freeing
 * first moves the current buffer off any frame about to go. The `autoMidHandle` and `tformFilter`
 * flags apply to later loads and transforms.
 */
#include "graphics/image_commands.h"

#include <cmath>
#include <memory>
#include <string>

#include "graphics/bmp_writer.h"
#include "graphics/canvas.h"
#include "graphics/graphics_commands.h"
#include "graphics/graphics_device.h"
#include "graphics/image.h"
#include "graphics/image_transform.h"
#include "base/kv_ex.h"
#include "base/run_state.h"

namespace {

// The image check; the frame it names (unchecked without the debug flag).
Canvas* debug_image(kvImage* image, int32_t frame) {
  // With `debugFlag` off neither check runs, so a freed image or a bad frame index is used exactly
  // as given.
  if (debugFlag) {
    if (!gfx.images.contains(image)) raise_runtime_error("Image does not exist");
    // The unsigned cast makes one comparison cover both ends: frame -1 becomes 4294967295, which
    // is never below `frames.size()`.
    if (static_cast<uint32_t>(frame) >= image->frames.size())
      raise_runtime_error("Image frame out of range");
  }
  return image->frames[static_cast<uint32_t>(frame)];
}

// Hands a newly made image to `gfx.images`, which takes ownership; a failed load or creation gives
// null, which is returned unregistered.
kvImage* adopt(kvImage* image) {
  return image != nullptr ? gfx.images.add(std::unique_ptr<kvImage>(image)) : nullptr;
}

// Before an image's frames go, a frame that is the current buffer hands that role to the
// front buffer.
void leave_frames(const kvImage& image) {
  for (Canvas* f : image.frames) {
    // The current buffer switches to the device's front canvas, so it never refers to a canvas
    // that is about to be freed or replaced; the first match ends the search.
    if (f == gfx.currentBuffer) {
      SetBuffer(to_handle(gfx.device()->frontCanvas()));
      return;
    }
  }
}

// Packs the channels as 0xRRGGBB, each taken as 0 to 255: red 255, green 128, blue 0 give
// 0xFF8000.
uint32_t compose(int32_t red, int32_t green, int32_t blue) {
  return (static_cast<uint32_t>(red) << 16) | (static_cast<uint32_t>(green) << 8) |
         static_cast<uint32_t>(blue);
}

void draw(kvImage* image, int32_t x, int32_t y, int32_t frame, bool solid) {
  Canvas* f = debug_image(image, frame);
  gfx.currentBuffer->blit(x, y, *f, 0, 0, f->width(), f->height(), solid);
}

}  // namespace

void free_image(kvImage* image) {
  // `take` gives back ownership, or null for an image the registry does not hold, so freeing such
  // an image does nothing; the image is deleted when `gone` leaves scope, after `leave_frames` has
  // run.
  const std::unique_ptr<kvImage> gone = gfx.images.take(image);
  if (gone != nullptr) leave_frames(*gone);
}

void free_images() {
  // Every image gives up the current buffer role before `clear` deletes them all.
  gfx.images.for_each(leave_frames);
  gfx.images.clear();
}

namespace image_commands {

kvImage* LoadImage(kvStr* file) {
  const std::string name = StrArg(file).take();
  // `gfx.autoMidHandle` is read at load time, so `AutoMidHandle` affects only images made
  // afterwards.
  return adopt(image_load(*gfx.device(), name, gfx.autoMidHandle));
}

kvImage* CopyImage(kvImage* image) {
  // Called only for its check that frame 0 exists, as in the other frame-0 commands below.
  debug_image(image, 0);
  return adopt(image_copy(*gfx.device(), *image));
}

kvImage* CreateImage(int32_t width, int32_t height, int32_t frames) {
  return adopt(image_create(*gfx.device(), width, height, frames, gfx.autoMidHandle));
}

kvImage* LoadAnimImage(kvStr* file, int32_t cellWidth, int32_t cellHeight, int32_t first,
                       int32_t count) {
  const std::string name = StrArg(file).take();
  return adopt(
      image_load_anim(*gfx.device(), name, cellWidth, cellHeight, first, count, gfx.autoMidHandle));
}

void FreeImage(kvImage* image) { free_image(image); }

int32_t SaveImage(kvImage* image, kvStr* file, int32_t frame) {
  // `owned` releases the file name string when the command returns.
  const StrArg owned(file);
  Canvas* f = debug_image(image, frame);
  return save_bmp(*f, *file) ? 1 : 0;
}

void GrabImage(kvImage* image, int32_t x, int32_t y, int32_t frame) {
  image_grab(*debug_image(image, frame), *gfx.currentBuffer, x, y);
}

Canvas* ImageBuffer(kvImage* image, int32_t frame) { return debug_image(image, frame); }

void DrawImage(kvImage* image, int32_t x, int32_t y, int32_t frame) {
  // `DrawImage` and `DrawBlock` differ only in the solid flag given to `blit`, as do `TileImage`
  // and `TileBlock` with `tile_image`.
  draw(image, x, y, frame, false);
}
void DrawBlock(kvImage* image, int32_t x, int32_t y, int32_t frame) {
  draw(image, x, y, frame, true);
}

void TileImage(kvImage* image, int32_t x, int32_t y, int32_t frame) {
  tile_image(*gfx.currentBuffer, *debug_image(image, frame), x, y, false);
}
void TileBlock(kvImage* image, int32_t x, int32_t y, int32_t frame) {
  tile_image(*gfx.currentBuffer, *debug_image(image, frame), x, y, true);
}

void DrawImageRect(kvImage* image, int32_t x, int32_t y, int32_t rectX, int32_t rectY,
                   int32_t rectWidth, int32_t rectHeight, int32_t frame) {
  Canvas* f = debug_image(image, frame);
  // Only the rectWidth x rectHeight part at (rectX, rectY) of the frame is copied.
  gfx.currentBuffer->blit(x, y, *f, rectX, rectY, rectWidth, rectHeight, false);
}
void DrawBlockRect(kvImage* image, int32_t x, int32_t y, int32_t rectX, int32_t rectY,
                   int32_t rectWidth, int32_t rectHeight, int32_t frame) {
  Canvas* f = debug_image(image, frame);
  gfx.currentBuffer->blit(x, y, *f, rectX, rectY, rectWidth, rectHeight, true);
}

void MaskImage(kvImage* image, int32_t red, int32_t green, int32_t blue) {
  debug_image(image, 0);
  // The same mask colour goes to every frame, not only frame 0; `HandleImage` and `MidHandle`
  // below do the same with handles.
  for (Canvas* f : image->frames) f->setMask(compose(red, green, blue));
}

void HandleImage(kvImage* image, int32_t x, int32_t y) {
  debug_image(image, 0);
  for (Canvas* f : image->frames) f->setHandle(x, y);
}

void MidHandle(kvImage* image) {
  debug_image(image, 0);
  for (Canvas* f : image->frames) mid_handle(*f);
}

void AutoMidHandle(int32_t enable) { gfx.autoMidHandle = enable != 0; }

// Width, height and handles are read from frame 0 only.
int32_t ImageWidth(kvImage* image) { return debug_image(image, 0)->width(); }
int32_t ImageHeight(kvImage* image) { return debug_image(image, 0)->height(); }
int32_t ImageXHandle(kvImage* image) { return debug_image(image, 0)->handleX; }
int32_t ImageYHandle(kvImage* image) { return debug_image(image, 0)->handleY; }

void ScaleImage(kvImage* image, float xScale, float yScale) {
  debug_image(image, 0);
  TFormImage(image, xScale, 0.0f, 0.0f, yScale);
}

void ResizeImage(kvImage* image, float width, float height) {
  const Canvas* f = debug_image(image, 0);
  // The factors come from frame 0: a frame 100 pixels wide resized to width 150 gives an x scale
  // of 1.5, applied to every frame.
  TFormImage(image, width / static_cast<float>(f->width()), 0.0f, 0.0f,
             height / static_cast<float>(f->height()));
}

void RotateImage(kvImage* image, float angle) {
  debug_image(image, 0);
  const float t = -(angle * 0.017453292f);
  const float c = std::cos(t), s = std::sin(t);
  // `TFormImage` swaps b and c into the `Matrix`, so this gives m0 = cos t, m1 = sin t, m2 = -sin
  // t, m3 = cos t.
  TFormImage(image, c, -s, s, c);
}

void TFormImage(kvImage* image, float a, float b, float c, float d) {
  debug_image(image, 0);
  // `transform_frames` frees the old canvases, so the current buffer leaves them first; it moves
  // to the front buffer even if the transform then fails.
  leave_frames(*image);
  // A transform that cannot be made (a singular matrix, a box too large) keeps the frames.
  (void)transform_frames(image->frames, Matrix{a, c, b, d}, gfx.tformFilter);
}

void TFormFilter(int32_t enable) { gfx.tformFilter = enable != 0; }

int32_t ImagesOverlap(kvImage* image1, int32_t x1, int32_t y1, kvImage* image2, int32_t x2,
                      int32_t y2) {
  Canvas* a = debug_image(image1, 0);
  Canvas* b = debug_image(image2, 0);
  // Frame 0 of each image with the last `collide` flag true; `ImagesCollide` uses the chosen
  // frames with it false.
  return a->collide(x1, y1, *b, x2, y2, true) ? 1 : 0;
}

int32_t ImagesCollide(kvImage* image1, int32_t x1, int32_t y1, int32_t frame1, kvImage* image2,
                      int32_t x2, int32_t y2, int32_t frame2) {
  Canvas* a = debug_image(image1, frame1);
  Canvas* b = debug_image(image2, frame2);
  return a->collide(x1, y1, *b, x2, y2, false) ? 1 : 0;
}

// Edges that only touch do not overlap: x1 0, width1 10 and x2 10 give 0 + 10 > 10, which is
// false, so the result is 0.
int32_t RectsOverlap(int32_t x1, int32_t y1, int32_t width1, int32_t height1, int32_t x2,
                     int32_t y2, int32_t width2, int32_t height2) {
  // In 64 bits: a box reaching past the end of the int range must not wrap round.
  return int64_t{x1} + width1 > x2 && x1 < int64_t{x2} + width2 && int64_t{y1} + height1 > y2 &&
                 y1 < int64_t{y2} + height2
             ? 1
             : 0;
}

int32_t ImageRectOverlap(kvImage* image, int32_t x, int32_t y, int32_t rectX, int32_t rectY,
                         int32_t rectWidth, int32_t rectHeight) {
  return debug_image(image, 0)->rectCollide(x, y, rectX, rectY, rectWidth, rectHeight, true) ? 1
                                                                                             : 0;
}

int32_t ImageRectCollide(kvImage* image, int32_t x, int32_t y, int32_t frame, int32_t rectX,
                         int32_t rectY, int32_t rectWidth, int32_t rectHeight) {
  return debug_image(image, frame)->rectCollide(x, y, rectX, rectY, rectWidth, rectHeight, false)
             ? 1
             : 0;
}

int32_t LoadBuffer(int32_t buffer, kvStr* file) {
  const StrArg owned(file);
  // The file is resampled to the buffer's size with the same `tformFilter` setting that image
  // transforms use.
  Canvas* b = debug_buffer(buffer);
  return load_buffer_scaled(*b, *file, gfx.tformFilter) ? 1 : 0;
}

int32_t SaveBuffer(int32_t buffer, kvStr* file) {
  const StrArg owned(file);
  Canvas* b = debug_buffer(buffer);
  return save_bmp(*b, *file) ? 1 : 0;
}

}  // namespace image_commands
