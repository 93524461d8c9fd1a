#pragma once
#include <cstdint>
#include <vector>

#include "base/handle.h"
#include "base/handle_set.h"
#include "graphics/image.h"

class Canvas;
class Font;
class GraphicsDevice;

// One display mode as CountGfxModes lists it.
struct kvGfxMode {
  int32_t width;
  int32_t height;
  int32_t depth;
  int32_t caps;  // always 0
};

// The graphics module's state for the whole run; zero until graphics_create.
struct GraphicsState {
  // The open display, which the platform runtime holds; null without a runtime.
  GraphicsDevice* device() const;
  Canvas* currentBuffer;  // the target of every drawing command without a buffer argument
  Font* currentFont;
  uint32_t currentColor;
  uint32_t clsColor;
  int32_t cursorX, cursorY;  // console text position
  Canvas* inputCanvas;       // the console line input's scratch strip
  HandleSet<kvImage> images;
  std::vector<kvGfxMode> modes;  // as the last CountGfxModes read them
  int32_t driver;                // 0-based
  bool autoMidHandle;
  bool tformFilter;
  bool modeSet;  // the open display was opened by Graphics
};
extern GraphicsState gfx;

// What the module's other commands share.
void SetBuffer(int32_t buffer);
void Graphics(int32_t width, int32_t height, int32_t depth, int32_t mode);
// Frees every image and the line input's canvas.
void free_graphics_objects();
// With the debug flag on, the canvas must be live ("Buffer does not exist").
Canvas* debug_buffer(int32_t buffer);
// Frees one image: its frames and its place in `gfx.images` (the image commands' FreeImage).
void free_image(kvImage* image);
// Frees every image, as free_image does each.
void free_images();
