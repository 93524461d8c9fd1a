#pragma once
#include <cstdint>

#include "core/kv_str.h"

// Loading, choosing, freeing and measuring fonts. Font handles are checked only with the debug
// flag on.
void SetFont(int32_t font);
// Style from the three flags; 0 when the font cannot be made.
int32_t LoadFont(kvStr* fontName, int32_t height, int32_t bold, int32_t italic, int32_t underline);
// Freeing the current font makes the default font current.
void FreeFont(int32_t font);
int32_t FontWidth();
int32_t FontHeight();
int32_t StringWidth(kvStr* string);
int32_t StringHeight(kvStr* string);
