#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

class Canvas;
class GraphicsDevice;

// A character's cell in the atlas: its top-left corner.
struct GlyphCell {
  int32_t x;
  int32_t y;
};

// A bitmap font: every character rasterised once, white on black, into an atlas canvas; strings
// are drawn in any colour by colour-keyed blits through a one-line scratch canvas. Characters
// are bytes; the font covers the codes first..end - 1, and draws every other code as its
// default character. Both canvases belong to the device's canvases and go through freeCanvas.
class Font {
 public:
  // Takes over the atlas and the two tables (one entry per code from `first`).
  Font(GraphicsDevice* device, Canvas* atlas, int32_t widest, int32_t lineHeight, int32_t first,
       int32_t end, int32_t defaultChar, std::vector<GlyphCell> offsets,
       std::vector<int32_t> widths);
  // A font without characters, for a device that finds no face at all: everything measures 0
  // and nothing is drawn.
  explicit Font(GraphicsDevice* device);
  // The device's default face: rasterised when it is first measured or drawn, so that a program
  // that shows no text never starts the font libraries; without any face it stays empty.
  struct Deferred {};
  Font(GraphicsDevice* device, Deferred);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  int32_t charWidth(int32_t code) const;
  // Each byte taken as an unsigned code.
  int32_t stringWidth(std::string_view text) const;
  // The text with its top-left corner at (x, y) of the target, in the colour (opaque), through
  // one masked blit, which applies the target's origin and viewport.
  void render(Canvas& target, uint32_t argb, int32_t x, int32_t y, std::string_view text);
  bool isPrintable(int32_t code) const {
    realise();
    return code >= first && code < end;
  }
  int32_t height() const {
    realise();
    return lineHeight;
  }
  int32_t maxCharWidth() const {
    realise();
    return widest;
  }

  // The default font fills what follows when it is first measured or drawn: read it through the
  // operations above.
  GraphicsDevice* device;
  Canvas* atlas = nullptr;    // white glyphs on black; mask colour white
  Canvas* scratch = nullptr;  // one line high; grows to the widest string drawn, never shrinks
  int32_t widest = 0;
  int32_t lineHeight = 0;
  int32_t first = 0;
  int32_t end = 0;
  int32_t defaultChar = 0;
  std::vector<GlyphCell> offsets;
  std::vector<int32_t> widths;

 private:
  // The table index that draws `code`: its own, else the default character's; -1 when the
  // default character lies outside the font too.
  int32_t cellOf(int32_t code) const;
  void realise() const {
    if (deferred) const_cast<Font*>(this)->takeDefaultFace();
  }
  void takeDefaultFace();

  bool deferred = false;
};
