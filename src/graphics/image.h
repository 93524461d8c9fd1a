#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

class Canvas;
class GraphicsDevice;

// An image: an ordered list of frames, each a canvas of the open device, frame 0 first. The
// list keeps the length it was made with; the transforms replace its entries in place. It may
// be empty. A one-frame image, nearly every image a game makes, keeps its frame in the record:
// one allocation fewer to make and to free.
struct kvImage {
  // `count` frames, all null until the maker sets them.
  explicit kvImage(size_t count)
      : many(count > 1 ? new Canvas*[count]() : nullptr),
        frames(count > 1 ? many.get() : &one, count) {}
  // Frees every frame that was set through its device, in frame order.
  ~kvImage();
  kvImage(const kvImage&) = delete;
  kvImage& operator=(const kvImage&) = delete;

  Canvas* one = nullptr;
  std::unique_ptr<Canvas*[]> many;  // the frames of an image of two or more
  std::span<Canvas*> frames;
};

// The operations behind the image commands. Each maker returns a new image (owned by the
// caller) or null when a file cannot be loaded or a canvas cannot be made; it never leaves a
// half-built image or a stray canvas behind. With `midHandle` each frame's handle is its centre.

kvImage* image_load(GraphicsDevice& device, std::string_view file, bool midHandle);
kvImage* image_create(GraphicsDevice& device, int32_t width, int32_t height, int32_t frames,
                      bool midHandle);
// Cuts `count` cells of cellWidth x cellHeight from the file, cells numbered row by row from
// the top-left one. Raises "Illegal frame count", "Illegal first frame" (both before the file
// is read), "Integer divide by zero" and "Not enough frames in bitmap".
kvImage* image_load_anim(GraphicsDevice& device, std::string_view file, int32_t cellWidth,
                         int32_t cellHeight, int32_t first, int32_t count, bool midHandle);
// Copies of every frame with the same handle and mask colour.
kvImage* image_copy(GraphicsDevice& device, const kvImage& image);

// The pixels of `buffer` that a solid draw of the frame at (x, y) would cover, copied into the
// whole frame; frame pixels whose source lies off the buffer keep their values.
void image_grab(Canvas& frame, Canvas& buffer, int32_t x, int32_t y);
// Fills the buffer's viewport with copies of the frame on a grid through the point where a
// draw of the frame at (x, y) would put it.
void tile_image(Canvas& buffer, Canvas& frame, int32_t x, int32_t y, bool solid);
// Handle at (width / 2, height / 2) of the frame, truncated.
void mid_handle(Canvas& frame);
