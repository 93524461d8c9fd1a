#pragma once
#include <cstdint>

#include "core/kv_str.h"

// Lines, ovals and text on the current buffer, at its origin and clipped to its viewport, in
// its colour and font.
void Oval(int32_t x, int32_t y, int32_t width, int32_t height, int32_t solid);
void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// With centreX (centreY) not 0 the text is centred on x (y) in the current font.
void Text(int32_t x, int32_t y, kvStr* text, int32_t centreX, int32_t centreY);
