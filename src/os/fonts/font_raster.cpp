/*
 * Builds monochrome bitmap fonts for code page 1252 byte codes, using fontconfig to choose a face
 * and FreeType to draw it, both reached through font_libraries(). create asks fontconfig for a
 * sorted list of candidates and keeps the first face that setUp accepts. setUp fixes the cell
 * metrics, the width of every code and the underline. drawChar then paints one character cell into
 * a locked surface. Font files the program adds are counted in one process-wide map, so that
 * removing a file, or switching to a new fontconfig configuration, can add the remaining files
 * back.
 */
#include "os/fonts/font_raster.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "os/window/font_libraries.h"
#include "os/files/path_resolver.h"

namespace os {
namespace {

// Used when the request asks for height 0.
constexpr int32_t kDefaultCellHeight = 16;
constexpr int32_t kMaxCellHeight = 32767;

// Code page 1252 at 0x80..0x9F; 0 where the code page leaves a code undefined. Every other byte
// is its own Unicode character.
constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Example: 0x41 stays 0x41, while 0x80 reads entry 0 of the table. A 0 result tells glyphOf there
// is no character.
uint32_t unicode_of(uint8_t code) {
  return code >= 0x80 && code < 0xA0 ? kWindows1252High[code - 0x80] : code;
}

// The libraries, where a font already exists or font_libraries() has answered.
const FontLibraries& lib() { return *font_libraries(); }

// Rounds a 26.6 fixed-point value to the nearest pixel. For example, 672 (10.5 px) gives 11 and
// 671 gives 10.
int32_t round_26_6(FT_Pos v) { return static_cast<int32_t>((v + 32) >> 6); }

// Font files added and how often, by resolved path: the process's font table.
std::map<std::string, int32_t>& added_fonts() {
  // Maps each resolved path to the number of add_font_file calls not yet matched by
  // remove_font_file.
  static std::map<std::string, int32_t> files;
  return files;
}

// Uses a library instance of its own. Face index -1 only asks FreeType whether it recognises the
// file's format.
bool holds_a_font(const std::string& path) {
  FT_Library library;
  if (lib().FT_Init_FreeType(&library) != 0) return false;
  FT_Face face;
  const bool ok = lib().FT_New_Face(library, path.c_str(), -1, &face) == 0;
  if (ok) lib().FT_Done_Face(face);
  lib().FT_Done_FreeType(library);
  return ok;
}

// The cell of the face in font units: the Windows ascent and descent, else the face's own.
void cell_of(FT_Face face, int64_t& ascent, int64_t& descent) {
  // Falls back to the face's own values when the OS/2 table is absent, has version 0xFFFF, or
  // gives a zero cell. FreeType's descender is negative, so it is negated. The last resort is a
  // cell of one em.
  const auto* os2 = static_cast<const TT_OS2*>(lib().FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    ascent = os2->usWinAscent;
    descent = os2->usWinDescent;
  } else if (face->ascender - face->descender > 0) {
    ascent = face->ascender;
    descent = -face->descender;
  } else {
    ascent = face->units_per_EM;
    descent = 0;
  }
}

}  // namespace

// The face goes first because it belongs to the library.
RasterFont::~RasterFont() {
  if (face_ != nullptr) lib().FT_Done_Face(face_);
  if (library_ != nullptr) lib().FT_Done_FreeType(library_);
}

uint32_t RasterFont::glyphOf(uint8_t code) const {
  const uint32_t c = unicode_of(code);
  // Both a code undefined in the code page and a character the face lacks give glyph 0.
  return c == 0 ? 0 : lib().FT_Get_Char_Index(face_, c);
}

bool RasterFont::loadGlyph(uint32_t glyph) const {
  if (lib().FT_Load_Glyph(face_, glyph, FT_LOAD_TARGET_MONO) != 0) return false;
  // 64 in 26.6 units widens the outline by one pixel horizontally and not at all vertically. This
  // matches the +1 added to widths in setUp.
  if (embolden_ && face_->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
    lib().FT_Outline_EmboldenXY(&face_->glyph->outline, 64, 0);
  return true;
}

std::unique_ptr<RasterFont> RasterFont::create(const FontRequest& request) {
  // A height of 0 means the default cell. A negative height is an em size, as setUp reads it.
  int32_t height = request.height == 0 ? kDefaultCellHeight : request.height;
  if (height < -kMaxCellHeight || height > kMaxCellHeight) return nullptr;
  if (font_libraries() == nullptr) return nullptr;

  FcPattern* pattern = lib().FcPatternCreate();
  if (pattern == nullptr) return nullptr;
  if (!request.face.empty())
    lib().FcPatternAddString(pattern, FC_FAMILY,
                             reinterpret_cast<const FcChar8*>(request.face.c_str()));
  lib().FcPatternAddInteger(pattern, FC_WEIGHT, lib().FcWeightFromOpenType(request.weight));
  lib().FcPatternAddInteger(pattern, FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  lib().FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // The configuration's substitutions and defaults fill in the pattern before sorting. FcFontSort
  // then returns candidates in order of preference.
  lib().FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  lib().FcDefaultSubstitute(pattern);
  FcResult result;
  FcFontSet* candidates = lib().FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);

  std::unique_ptr<RasterFont> font(new RasterFont());
  font->underline_ = request.underline;
  bool found = false;
  if (lib().FT_Init_FreeType(&font->library_) != 0) font->library_ = nullptr;
  // A failed library or an empty sort gives no candidates, so create returns null.
  const int count = font->library_ != nullptr && candidates != nullptr ? candidates->nfont : 0;
  for (int i = 0; i < count && !found; ++i) {
    // Merging the request with the candidate yields the face index, synthetic bold and transform
    // to apply.
    FcPattern* prepared = lib().FcFontRenderPrepare(nullptr, pattern, candidates->fonts[i]);
    if (prepared == nullptr) continue;
    FcChar8* file = nullptr;
    int index = 0;
    FcBool embolden = FcFalse;
    FcMatrix* matrix = nullptr;
    lib().FcPatternGetInteger(prepared, FC_INDEX, 0, &index);
    lib().FcPatternGetBool(prepared, FC_EMBOLDEN, 0, &embolden);
    lib().FcPatternGetMatrix(prepared, FC_MATRIX, 0, &matrix);
    FT_Face face = nullptr;
    if (lib().FcPatternGetString(prepared, FC_FILE, 0, &file) == FcResultMatch &&
        lib().FT_New_Face(font->library_, reinterpret_cast<const char*>(file), index, &face) == 0) {
      font->face_ = face;
      font->embolden_ = embolden == FcTrue;
      if (matrix != nullptr) {
        // Converts to 16.16 fixed point; for example, 0.5 becomes 32768.
        auto fixed = [](double v) { return static_cast<FT_Fixed>(v * 65536); };
        FT_Matrix m{fixed(matrix->xx), fixed(matrix->xy), fixed(matrix->yx), fixed(matrix->yy)};
        lib().FT_Set_Transform(face, &m, nullptr);
      }
      found = font->setUp(height);
      // A face that setUp refuses is released and the next candidate is tried.
      if (!found) {
        lib().FT_Done_Face(face);
        font->face_ = nullptr;
      }
    }
    lib().FcPatternDestroy(prepared);
  }
  if (candidates != nullptr) lib().FcFontSetDestroy(candidates);
  lib().FcPatternDestroy(pattern);
  // When nothing was found, the RasterFont destructor releases the library.
  return found ? std::move(font) : nullptr;
}

bool RasterFont::setUp(int32_t height) {
  FT_Face face = face_;
  // The metrics below need a scalable face, and glyphOf looks up Unicode characters.
  if (!FT_IS_SCALABLE(face) || lib().FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0)
    return false;
  int64_t ascent, descent;
  cell_of(face, ascent, descent);
  const int64_t cell = ascent + descent;
  const int64_t em = face->units_per_EM;
  if (cell <= 0 || em <= 0) return false;
  // A positive height is the cell: the Windows ascent plus descent scale to it.
  int64_t cellPixels, ppem26;
  if (height > 0) {
    cellPixels = height;
    // Example: height 16, em 2048, cell 2400 gives ppem26 = (2097152 + 1200) / 2400 = 874, about
    // 13.7 px.
    ppem26 = (int64_t{height} * em * 64 + cell / 2) / cell;
  } else {
    ppem26 = int64_t{-height} * 64;
    // Example: height −12 with the same face gives a 12 px em (768) and cellPixels = (28800 +
    // 1024) / 2048 = 14.
    cellPixels = (int64_t{-height} * cell + em / 2) / em;
  }
  if (ppem26 < 1 || cellPixels < 1 || cellPixels > kMaxCellHeight) return false;
  // At 72 dpi a 26.6 point size equals pixels. A width of 0 means the same as the height.
  if (lib().FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(ppem26), 72, 72) != 0) return false;

  TextMetrics& m = metrics_;
  m.height = static_cast<int32_t>(cellPixels);
  // Rounds ascent × cellPixels / cell to the nearest pixel. Example: 1900 × 16 / 2400 = 12.67
  // becomes 13, so the descent is 3 and the two always add up to the height.
  m.ascent = static_cast<int32_t>((ascent * cellPixels * 2 + cell) / (cell * 2));
  m.descent = m.height - m.ascent;

  int32_t firstMapped = -1, lastMapped = -1;
  for (int32_t code = 0x20; code <= 0xFF; ++code) {
    if (glyphOf(static_cast<uint8_t>(code)) == 0) continue;
    if (firstMapped < 0) firstMapped = code;
    lastMapped = code;
  }
  // A face with no character from 0x20 to 0xFF is refused.
  if (firstMapped < 0) return false;
  // The range starts two codes below the first mapped one, so the default character's width lies
  // inside extents_. Example: 0x20 gives 0x1E for firstChar and 0x1F for defaultChar.
  m.firstChar = firstMapped - 2;
  m.defaultChar = firstMapped - 1;
  m.lastChar = lastMapped;

  // One width per code from firstChar to lastChar. For example, 0x1E to 0xFF gives 226 widths.
  extents_.assign(static_cast<size_t>(m.lastChar - m.firstChar + 1), 0);
  int32_t widest = 0;
  for (int32_t code = m.firstChar; code <= m.lastChar; ++code) {
    // A single glyph that fails to load refuses the whole face.
    if (!loadGlyph(glyphOf(static_cast<uint8_t>(code)))) return false;
    // An emboldened character is one pixel wider, as the Windows rasteriser makes it.
    const int32_t w = round_26_6(face->glyph->advance.x) + (embolden_ ? 1 : 0);
    extents_[code - m.firstChar] = w;
    widest = std::max(widest, w);
  }
  // The widest character is at least the face's scaled maximum advance.
  m.maxCharWidth = std::max(
      widest, round_26_6(lib().FT_MulFix(face->max_advance_width, face->size->metrics.x_scale)) +
                  (embolden_ ? 1 : 0));

  // The underline from the face's own position (the centre of the stroke) and thickness.
  const FT_Fixed yScale = face->size->metrics.y_scale;
  // FreeType gives the underline position relative to the baseline, negative below it. So
  // subtracting it from the ascent finds the centre row of the stroke.
  underlineThickness_ = std::max(1, round_26_6(lib().FT_MulFix(face->underline_thickness, yScale)));
  const int32_t centre = m.ascent - round_26_6(lib().FT_MulFix(face->underline_position, yScale));
  underlineTop_ =
      std::clamp(centre - underlineThickness_ / 2, 0, std::max(0, m.height - underlineThickness_));
  return true;
}

int32_t RasterFont::charExtent(uint8_t code) const {
  const int32_t c =
      code >= metrics_.firstChar && code <= metrics_.lastChar ? code : metrics_.defaultChar;
  return extents_[c - metrics_.firstChar];
}

bool RasterFont::drawChar(Surface* target, int32_t x, int32_t y, uint8_t code, uint32_t foreground,
                          uint32_t background) const {
  DDSurfaceDesc desc{};
  if (target->lock(nullptr, &desc, DDLOCK_WAIT) != DD_OK) return false;
  auto* pixels = static_cast<uint8_t*>(desc.surface);
  // Bytes per pixel. put copies that many bytes from the start of value.
  const int32_t bpp = static_cast<int32_t>(desc.pixelFormat.rgbBitCount / 8);
  // The cell, cut to the surface.
  const int64_t left = std::max<int64_t>(x, 0);
  const int64_t top = std::max<int64_t>(y, 0);
  // The cell is the character's width by the font height, cut to the surface.
  const int64_t right = std::min<int64_t>(int64_t{x} + charExtent(code), target->width());
  const int64_t bottom = std::min<int64_t>(int64_t{y} + metrics_.height, target->height());
  auto put = [&](int64_t px, int64_t py, uint32_t value) {
    // Every write goes through this clip. Glyph pixels beyond the cell or the surface are
    // therefore dropped.
    if (px < left || px >= right || py < top || py >= bottom) return;
    std::memcpy(pixels + py * desc.pitch + px * bpp, &value, static_cast<size_t>(bpp));
  };
  // The whole cell is filled with the background before the glyph bits are set.
  for (int64_t py = top; py < bottom; ++py)
    for (int64_t px = left; px < right; ++px) put(px, py, background);

  const uint8_t c = code >= metrics_.firstChar && code <= metrics_.lastChar
                        ? code
                        : static_cast<uint8_t>(metrics_.defaultChar);
  if (loadGlyph(glyphOf(c)) && lib().FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_MONO) == 0) {
    const FT_Bitmap& b = face_->glyph->bitmap;
    const int64_t originX = int64_t{x} + face_->glyph->bitmap_left;
    // Places the baseline at y + ascent. bitmap_top is the bitmap's top row above the baseline.
    const int64_t originY = int64_t{y} + metrics_.ascent - face_->glyph->bitmap_top;
    // Only one-bit bitmaps are drawn. Any other pixel mode leaves only the background.
    for (uint32_t row = 0; row < b.rows && b.pixel_mode == FT_PIXEL_MODE_MONO; ++row) {
      const uint8_t* bits = b.buffer + static_cast<ptrdiff_t>(row) * b.pitch;
      // Bits run from the high bit down. Example: column 10 is in byte 1 under mask 0x20.
      for (uint32_t col = 0; col < b.width; ++col)
        if ((bits[col >> 3] & (0x80 >> (col & 7))) != 0)
          put(originX + col, originY + row, foreground);
    }
  }
  // The underline spans the same clipped width, starting at underlineTop_ below the cell's top.
  if (underline_)
    for (int32_t row = 0; row < underlineThickness_; ++row)
      for (int64_t px = left; px < right; ++px)
        put(px, int64_t{y} + underlineTop_ + row, foreground);
  (void)target->unlock(nullptr);  // locked above
  // This is true even when the glyph could not be drawn, since the background was still painted.
  return true;
}

bool add_font_file(std::string_view path) {
  const std::string file = resolve_path(path);
  if (file.empty() || font_libraries() == nullptr) return false;
  auto& files = added_fonts();
  // A file added before only has its count raised. It is not added to fontconfig again.
  if (auto it = files.find(file); it != files.end()) {
    ++it->second;
    return true;
  }
  if (!holds_a_font(file) ||
      !lib().FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(file.c_str())))
    return false;
  files.emplace(file, 1);
  return true;
}

void remove_font_file(std::string_view path) {
  auto& files = added_fonts();
  const auto it = files.find(resolve_path(path));
  // An unknown path is ignored. A file leaves only when its count drops to zero.
  if (it == files.end() || --it->second > 0) return;
  files.erase(it);
  // fontconfig forgets added files only all at once: the others go back in.
  lib().FcConfigAppFontClear(nullptr);
  for (const auto& [file, count] : files)
    lib().FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(file.c_str()));
}

bool use_font_configuration(std::string_view file) {
  if (font_libraries() == nullptr) return false;
  FcConfig* config = lib().FcConfigCreate();
  if (config == nullptr) return false;
  const std::string name(file);
  bool ok =
      lib().FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(name.c_str()), FcTrue) &&
      lib().FcConfigBuildFonts(config);
  for (const auto& entry : added_fonts())
    if (ok)
      lib().FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(entry.first.c_str()));
  // On any failure the previous configuration stays current and the new one is dropped.
  ok = ok && lib().FcConfigSetCurrent(config);
  lib().FcConfigDestroy(config);  // the current configuration holds its own reference
  return ok;
}

}  // namespace os
