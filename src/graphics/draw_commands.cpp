/*
 * Forwards the line, oval and text commands to the current buffer. Text first measures the string
 * in the current font to centre it on request.
 */
#include "graphics/draw_commands.h"


#include "graphics/canvas.h"
#include "graphics/font.h"
#include "graphics/graphics_commands.h"

// Any non-zero solid fills the oval.
void Oval(int32_t x, int32_t y, int32_t width, int32_t height, int32_t solid) {
  gfx.currentBuffer->oval(x, y, width, height, solid != 0);
}

void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  gfx.currentBuffer->line(x1, y1, x2, y2);
}

void Text(int32_t x, int32_t y, kvStr* text, int32_t centreX, int32_t centreY) {
  const StrArg s(text);
  // Division toward zero: a width of 7 moves the text 3 pixels left.
  if (centreX != 0) x += gfx.currentFont->stringWidth(*s) / -2;
  if (centreY != 0) y += gfx.currentFont->height() / -2;
  gfx.currentBuffer->text(x, y, *s);
}
