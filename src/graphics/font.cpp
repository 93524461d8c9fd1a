/*
 * Builds and draws bitmap fonts. GraphicsDevice::loadFont asks the operating system's rasteriser
 * for a face and lays the characters out left to right in rows, drawing them white on black into
 * one atlas canvas. It then hands the atlas, with its per-code cell and width tables, to a new
 * Font. A deferred default Font takes the atlas, scratch and tables of a freshly loaded face on
 * its first use. Drawing fills a scratch strip with the colour, copies each glyph's cell over it
 * and blits the strip to the target.
 */
#include "graphics/font.h"

#include <algorithm>
#include <memory>
#include <string>

#include "core/conversions.h"
#include "graphics/canvas.h"
#include "graphics/graphics_device.h"
#include "base/fpu.h"
#include "os/fonts/font_raster.h"

Font::Font(GraphicsDevice* device_, Canvas* atlas_, int32_t widest_, int32_t lineHeight_,
           int32_t first_, int32_t end_, int32_t defaultChar_, std::vector<GlyphCell> offsets_,
           std::vector<int32_t> widths_)
    : device(device_),
      atlas(atlas_),
      widest(widest_),
      lineHeight(lineHeight_),
      first(first_),
      end(end_),
      defaultChar(defaultChar_),
      offsets(std::move(offsets_)),
      widths(std::move(widths_)) {
  // The mask colour carries no alpha, matching the white that loadFont draws the glyphs in.
  atlas->setMask(0xFFFFFF);
  // The strip starts as wide as the display and one line high; render replaces it when a string is
  // wider.
  scratch = device->createCanvas(device->width(), lineHeight, 0);
}

Font::Font(GraphicsDevice* device_) : device(device_) {}

// Only marks the font; the fields stay empty until realise calls takeDefaultFace.
Font::Font(GraphicsDevice* device_, Deferred) : device(device_), deferred(true) {}

void Font::takeDefaultFace() {
  // Cleared before loading, so a failed load leaves the font empty for good instead of retrying on
  // every measure or draw.
  deferred = false;
  Font* loaded = device->loadFont("courier", 12, 0);
  if (loaded == nullptr) return;
  // Swapping rather than copying hands this font's own canvases to the loaded font, so freeing it
  // below leaves the atlas and scratch now held here in place.
  std::swap(atlas, loaded->atlas);
  std::swap(scratch, loaded->scratch);
  widest = loaded->widest;
  lineHeight = loaded->lineHeight;
  first = loaded->first;
  end = loaded->end;
  defaultChar = loaded->defaultChar;
  offsets = std::move(loaded->offsets);
  widths = std::move(loaded->widths);
  device->freeFont(loaded);
}

Font::~Font() {
  offsets.clear();
  widths.clear();
  device->freeCanvas(scratch);
  device->freeCanvas(atlas);
}

// Example: with first 32 and end 127, code 65 gets cell 33; code 200 falls back to defaultChar's
// cell.
int32_t Font::cellOf(int32_t code) const {
  if (code >= first && code < end) return code - first;
  if (defaultChar >= first && defaultChar < end) return defaultChar - first;
  return -1;
}

int32_t Font::charWidth(int32_t code) const {
  realise();
  const int32_t i = cellOf(code);
  // A code with no cell, not even through the default character, measures 0 and is skipped when
  // drawing.
  return i < 0 ? 0 : widths[i];
}

int32_t Font::stringWidth(std::string_view text) const {
  int32_t w = 0;
  // Each byte goes through unsigned char, so codes 128 to 255 stay positive when looked up.
  for (unsigned char c : text) w += charWidth(c);
  return w;
}

void Font::render(Canvas& target, uint32_t argb, int32_t x, int32_t y, std::string_view text) {
  realise();
  if (atlas == nullptr) return;
  const int32_t w = stringWidth(text);
  // An empty string, or one whose characters all measure 0, draws nothing, which also keeps the
  // strip from being made zero wide.
  if (w <= 0) return;
  // The strip only grows, to exactly w. A failed make leaves scratch null, so the next call tries
  // again.
  if (scratch == nullptr || w > scratch->width()) {
    device->freeCanvas(scratch);
    scratch = device->createCanvas(w, lineHeight, 0);
    if (scratch == nullptr) return;
  }
  scratch->setColor(argb);
  // Black would vanish under the strip's own black colour key.
  if ((scratch->getColor() & 0xFFFFFF) == 0) scratch->setColor(0x000010);
  // The full measured width is filled before any glyph is copied.
  scratch->rect(0, 0, w, lineHeight, true);
  // The atlas's white glyph pixels are keyed out: the fill stays where the glyphs are and the
  // cells' black is copied everywhere else.
  int32_t pen = 0;
  for (unsigned char c : text) {
    const int32_t i = cellOf(c);
    if (i < 0) continue;
    scratch->blit(pen, 0, *atlas, offsets[i].x, offsets[i].y, widths[i], lineHeight, false);
    // Cells are laid side by side with no kerning, so the pen ends at w.
    pen += widths[i];
  }
  // Only the first w columns are copied, since the strip may be wider from an earlier string.
  target.blit(x, y, *scratch, 0, 0, w, lineHeight, false);
}

Font* GraphicsDevice::loadFont(std::string_view name, int32_t height, int32_t style) {
  os::FontRequest request;
  request.height = height;
  // Bold gives weight 700, anything else 400.
  request.weight = (style & kFontBold) != 0 ? 700 : 400;
  request.italic = (style & kFontItalic) != 0;
  request.underline = (style & kFontUnderline) != 0;
  // A name containing a dot is treated as a font file; the face asked for comes from the name up
  // to that dot, through file_part.
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) {
    request.face = name;
  } else {
    // A font file, added once per device; its face must bear the file's name.
    const std::string path = full_path(name);
    // fontFiles records each path already added, so the file is added once. A failed add is not
    // recorded and is tried again on the next load.
    if (fontFiles.count(path) == 0 && os::add_font_file(path)) fontFiles.insert(path);
    request.face = file_part(name.substr(0, dot));
  }

  // The font libraries compute in floating point; the program's 24-bit setting would cost them.
  fpu::DoublePrecision precision;
  const std::unique_ptr<os::RasterFont> raster = os::RasterFont::create(request);
  if (!raster) return nullptr;
  const os::TextMetrics& m = raster->metrics();

  // Cells in code order, rows no wider than the display unless one character is wider.
  const int32_t count = m.lastChar - m.firstChar + 1;
  // One cell and one width per code from firstChar to lastChar inclusive.
  std::vector<GlyphCell> cells(static_cast<size_t>(count));
  std::vector<int32_t> extents(static_cast<size_t>(count));
  const int32_t displayWidth = width();
  int32_t x = 0, y = 0, atlasWidth = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t w = raster->charExtent(static_cast<uint8_t>(m.firstChar + i));
    // A row wraps before a character that would pass the display width, unless it is first in its
    // row. Example: with a display 400 wide and x at 390, a 12-wide character starts the next row
    // at y plus the line height.
    if (x != 0 && int64_t{x} + w > displayWidth) {
      x = 0;
      y += m.height;
    }
    cells[i] = GlyphCell{x, y};
    extents[i] = w;
    x += w;
    atlasWidth = std::max(atlasWidth, x);
  }

  // Height is the last row's top plus one line.
  Canvas* atlas = createCanvas(atlasWidth, y + m.height, 0);
  if (atlas == nullptr) return nullptr;
  // GDI's colours: white text on a black background, alpha 0.
  const uint32_t white = atlas->format.fromArgb(0x00FFFFFF);
  const uint32_t black = atlas->format.fromArgb(0);
  // Any character that fails to draw frees the atlas and yields no font.
  for (int32_t i = 0; i < count; ++i) {
    if (!raster->drawChar(atlas->surface, cells[i].x, cells[i].y,
                          static_cast<uint8_t>(m.firstChar + i), white, black)) {
      freeCanvas(atlas);
      return nullptr;
    }
  }
  // end is lastChar + 1, keeping the half-open range that cellOf tests. The device's font list
  // keeps the font and returns the pointer given to the caller.
  return fonts.add(std::make_unique<Font>(this, atlas, m.maxCharWidth, m.height, m.firstChar,
                                          m.lastChar + 1, m.defaultChar, std::move(cells),
                                          std::move(extents)));
}
