#pragma once
// FreeType and fontconfig, opened the first time a font is looked up, added or rasterised: a run
// that shows no text never loads them (nor what they bring: libpng, zlib, brotli, expat).
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

// clang-format off
#define KORVO_FREETYPE_FUNCTIONS(F)                                                             \
  F(FT_Init_FreeType) F(FT_Done_FreeType) F(FT_New_Face) F(FT_Done_Face) F(FT_Get_Char_Index)   \
  F(FT_Load_Glyph) F(FT_Outline_EmboldenXY) F(FT_Get_Sfnt_Table) F(FT_Set_Transform)            \
  F(FT_Select_Charmap) F(FT_Set_Char_Size) F(FT_MulFix) F(FT_Render_Glyph)
#define KORVO_FONTCONFIG_FUNCTIONS(F)                                                           \
  F(FcInit) F(FcPatternCreate) F(FcPatternDestroy) F(FcPatternAddString) F(FcPatternAddInteger) \
  F(FcPatternAddBool) F(FcPatternGetString) F(FcPatternGetInteger) F(FcPatternGetBool)          \
  F(FcPatternGetMatrix) F(FcWeightFromOpenType) F(FcConfigSubstitute) F(FcDefaultSubstitute)    \
  F(FcFontSort) F(FcFontMatch) F(FcFontRenderPrepare) F(FcFontSetDestroy)                       \
  F(FcConfigAppFontAddFile) F(FcConfigAppFontClear) F(FcConfigCreate) F(FcConfigDestroy)        \
  F(FcConfigParseAndLoad) F(FcConfigBuildFonts) F(FcConfigSetCurrent)
// clang-format on

namespace os {

struct FontLibraries {
#define KORVO_FONT_FUNCTION_POINTER(name) decltype(&::name) name;
  KORVO_FREETYPE_FUNCTIONS(KORVO_FONT_FUNCTION_POINTER)
  KORVO_FONTCONFIG_FUNCTIONS(KORVO_FONT_FUNCTION_POINTER)
#undef KORVO_FONT_FUNCTION_POINTER
};

// Both libraries with every function above; null when either cannot be opened or lacks one of
// them (the reason goes to standard error once), and then no font is found or added.
const FontLibraries* font_libraries();

}  // namespace os
