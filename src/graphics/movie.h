#pragma once
#include <cstdint>
#include <memory>

#include "graphics/rect.h"
#include "os/decoders/decoders.h"

class Canvas;
class GraphicsDevice;

// A movie file playing onto canvases: each draw takes the movie's next frame into its own frame
// canvas and stretches it onto a target. The movie runs from construction, its sound track with
// it, whether or not anything is drawn. Made and deleted only by the device (`openMovie`,
// `closeMovie`); the frame canvas belongs to the device and outlives the movie. Program thread.
class Movie {
 public:
  // Makes the frame canvas at the stream's size and starts the stream; when no canvas can be
  // made, `frame` stays null and nothing runs.
  Movie(GraphicsDevice* device, std::unique_ptr<os::MovieFile> stream);
  // Stops the stream and its sound; the frame canvas stays with the device.
  ~Movie();
  Movie(const Movie&) = delete;
  Movie& operator=(const Movie&) = delete;

  // The next frame, stretched to the width x height block at (x, y) of the target's own pixels
  // (its origin and viewport do not apply); a block not wholly on the target draws nothing but
  // still counts as a change. False, with nothing drawn, once the movie has ended.
  bool draw(Canvas& target, int32_t x, int32_t y, int32_t width, int32_t height);

  int32_t width() const { return frameRect.right; }
  int32_t height() const { return frameRect.bottom; }

  uint8_t playing = 1;  // until a draw finds no further frame
  Rect frameRect{0, 0, 0, 0};
  GraphicsDevice* device;
  Canvas* frame = nullptr;  // one of the device's canvases
  std::unique_ptr<os::MovieFile> stream;
};
