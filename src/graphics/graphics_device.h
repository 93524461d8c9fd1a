#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "base/handle_set.h"
#include "base/ref.h"
#include "os/ddraw/interface.h"

class Canvas;
class Font;
class Movie;
class PlatformRuntime;

// Style bits of loadFont.
enum : int32_t { kFontBold = 1, kFontItalic = 2, kFontUnderline = 4 };

// The one graphics object of an open display mode: the DirectDraw object, the front and back
// buffers and the default font, and the owner of every other canvas, font and movie made while
// the mode is open. Handles that the graphics commands give out are these objects' addresses;
// membership of the sets below is what makes a handle valid. Program thread only, except that
// the window refresh reads `front` and its counter from the timer thread.
class GraphicsDevice {
 public:
  // Takes over one reference on the DirectDraw object and one on each surface. In the windowed
  // modes front and back are the same surface, with a reference for each canvas.
  GraphicsDevice(PlatformRuntime* runtime, os::DirectDraw* directDraw, os::Surface* frontSurface,
                 os::Surface* backSurface);
  // Closes the movies, frees the fonts (with their canvases), then the other canvases, removes
  // the font files it added, and deletes the buffers.
  ~GraphicsDevice();
  GraphicsDevice(const GraphicsDevice&) = delete;
  GraphicsDevice& operator=(const GraphicsDevice&) = delete;

  // Around a loss of the full-screen display.
  void backupSurfaces();
  void restoreSurfaces();

  Canvas* frontCanvas() const { return front; }
  Canvas* backCanvas() const { return back; }
  // Never null: when no installed face can be loaded at all it is a font without characters,
  // which measures 0 and draws nothing.
  Font* defaultFont() const { return font; }

  void vwait();
  // Presents the back buffer through the runtime's display mode.
  void flip(bool vwait);
  // 0 whenever no line can be read.
  int32_t scanLine() const;
  // Bytes of display memory; 0 when DirectDraw cannot tell.
  int32_t totalVidMem() const;
  int32_t availVidMem() const;
  int32_t width() const;
  int32_t height() const;
  int32_t depth() const;

  // A new canvas filled with opaque black; null when no surface can be made.
  Canvas* createCanvas(int32_t width, int32_t height, uint32_t flags);
  // A new canvas holding the image file; null when it cannot be loaded.
  Canvas* loadCanvas(std::string_view fileName, uint32_t flags);
  // The pointer when it is a live canvas of this device or a buffer; else null.
  Canvas* verifyCanvas(Canvas* canvas) const;
  // Deletes a live canvas; ignores anything else, the buffers included.
  void freeCanvas(Canvas* canvas);

  // A face by name, or a font file (a name with "."), rasterised at a cell height in pixels;
  // style bits kFontBold, kFontItalic, kFontUnderline. Null when it cannot be made.
  Font* loadFont(std::string_view name, int32_t height, int32_t style);
  Font* verifyFont(Font* f) const;
  // Deletes a live font; ignores anything else, and the default font, which every canvas made
  // later still receives.
  void freeFont(Font* f);

  // A movie file, running from now on; null when it cannot be opened and played, without a
  // message (a missing or damaged file, no video, no canvas for its frames).
  Movie* openMovie(std::string_view fileName);
  // Deletes a live movie, leaving its frame canvas to the device; ignores anything else.
  void closeMovie(Movie* movie);

  Ref<os::DirectDraw> directDraw;
  // The same DirectDraw object under its second reference, which movie streams are attached to.
  Ref<os::DirectDraw> directDraw1;
  PlatformRuntime* runtime;
  Canvas* front = nullptr;
  Canvas* back = nullptr;
  Font* font = nullptr;
  HandleSet<Font> fonts;
  HandleSet<Canvas> canvases;
  HandleSet<Movie> movies;
  std::set<std::string> fontFiles;  // full paths added as font resources
};

// The platform runtime's calls on this device (platform/device_calls.h), handed over by the host.
struct GraphicsCalls;
extern const GraphicsCalls kGraphicsCalls;
