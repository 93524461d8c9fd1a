#include "graphics/font_commands.h"


#include "graphics/canvas.h"
#include "graphics/font.h"
#include "graphics/graphics_commands.h"
#include "graphics/graphics_device.h"
#include "base/kv_ex.h"
#include "base/run_state.h"

namespace {

// With the debug flag on, the font must be the default font or a loaded one.
Font* debug_font(Font* font) {
  if (debugFlag && gfx.device()->verifyFont(font) == nullptr)
    raise_runtime_error("Font does not exist");
  return font;
}

void make_current(Font* font) {
  gfx.currentFont = font;
  gfx.currentBuffer->setFont(font);
}

}  // namespace

void SetFont(int32_t font) { make_current(debug_font(from_handle<Font>(font))); }

int32_t LoadFont(kvStr* fontName, int32_t height, int32_t bold, int32_t italic, int32_t underline) {
  const StrArg name(fontName);
  const int32_t style = (bold != 0 ? kFontBold : 0) | (italic != 0 ? kFontItalic : 0) |
                        (underline != 0 ? kFontUnderline : 0);
  return to_handle(gfx.device()->loadFont(*name, height, style));
}

void FreeFont(int32_t font) {
  Font* f = debug_font(from_handle<Font>(font));
  if (f == gfx.currentFont) make_current(debug_font(gfx.device()->defaultFont()));
  // The device keeps its default font, which every canvas it makes later starts with.
  gfx.device()->freeFont(f);
}

int32_t FontWidth() { return gfx.currentFont->maxCharWidth(); }

int32_t FontHeight() { return gfx.currentFont->height(); }

int32_t StringWidth(kvStr* string) {
  const StrArg s(string);
  return gfx.currentFont->stringWidth(*s);
}

int32_t StringHeight(kvStr* string) {
  const StrArg s(string);
  return gfx.currentFont->height();
}
