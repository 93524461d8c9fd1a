/*
 * Plays a movie stream frame by frame. The constructor makes a frame canvas at the stream's size
 * and starts the stream. Each draw decodes into that canvas and stretches it onto a target.
 */
#include "graphics/movie.h"

#include "graphics/canvas.h"
#include "graphics/graphics_device.h"

Movie::Movie(GraphicsDevice* device_, std::unique_ptr<os::MovieFile> stream_)
    : device(device_), stream(std::move(stream_)) {
  frame = device->createCanvas(stream->width(), stream->height(), 0);
  // With no canvas, `playing` is cleared and the stream never runs.
  if (frame == nullptr) {
    playing = 0;
    return;
  }
  frameRect = {0, 0, stream->width(), stream->height()};
  stream->run();
}

Movie::~Movie() = default;

bool Movie::draw(Canvas& target, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (playing == 0) return false;
  if (frame == nullptr || !stream->update(*frame->surface)) {
    playing = 0;
    return false;
  }
  const Rect to{x, y, x + width, y + height};
  // A destination off the target draws nothing; the movie goes on all the same.
  (void)target.surface->blt(&to, frame->surface, &frameRect, os::DDBLT_WAIT, nullptr);
  // The block is marked changed even when the blit drew nothing.
  target.damage(to);
  return true;
}
