#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/ddraw/interface.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;

// The font calls of the system's text rasteriser, over FreeType and fontconfig: faces looked up
// by family name, weight and slant; metrics and character extents in pixels as the Windows
// rasteriser reports them; single-byte characters in code page 1252; monochrome glyphs only.
namespace os {

struct FontRequest {
  std::string face;      // the family name; fontconfig's substitute for an unknown one
  int32_t height = 0;    // > 0 the cell height, < 0 the em height, 0 the default cell of 16
  int32_t weight = 400;  // 400 regular, 700 bold
  bool italic = false;
  bool underline = false;
};

// In pixels; the characters are the codes firstChar..lastChar.
struct TextMetrics {
  int32_t height = 0;  // ascent + descent: the cell height
  int32_t ascent = 0;
  int32_t descent = 0;
  int32_t maxCharWidth = 0;
  int32_t firstChar = 0;
  int32_t lastChar = 0;
  int32_t defaultChar = 0;  // drawn as the face's missing-character glyph
};

// One face at one size. The codes covered run from two below the first code in 32..255 whose
// character the face has up to the last one; codes whose character the face lacks, and the two
// below the first, draw the face's missing-character glyph, the lower of the two being the
// default character.
class RasterFont {
 public:
  // The best face that opens: fonts added by add_font_file and installed fonts, ranked by
  // fontconfig for the family, weight and slant (with fontconfig's emboldening and slanting
  // where the family lacks the style). Null when no scalable face with any of the characters
  // can be opened, or the size is out of range.
  static std::unique_ptr<RasterFont> create(const FontRequest& request);
  ~RasterFont();
  RasterFont(const RasterFont&) = delete;
  RasterFont& operator=(const RasterFont&) = delete;

  const TextMetrics& metrics() const { return metrics_; }
  // The advance of one character in pixels; a code outside the font measures as the default.
  int32_t charExtent(uint8_t code) const;
  // Draws one character opaquely with its cell's top-left corner at (x, y): the cell (its extent
  // by the cell height) in `background`, the glyph's pixels and the underline in `foreground`,
  // both native values of the surface's format; nothing outside the cell or the surface. False
  // when the surface cannot be locked.
  [[nodiscard]] bool drawChar(Surface* target, int32_t x, int32_t y, uint8_t code,
                              uint32_t foreground, uint32_t background) const;

 private:
  RasterFont() = default;
  // Sizes the opened face for the height and measures it; false when it cannot serve.
  [[nodiscard]] bool setUp(int32_t height);
  uint32_t glyphOf(uint8_t code) const;
  [[nodiscard]] bool loadGlyph(uint32_t glyph) const;

  FT_LibraryRec_* library_ = nullptr;
  FT_FaceRec_* face_ = nullptr;
  TextMetrics metrics_;
  bool embolden_ = false;
  bool underline_ = false;
  int32_t underlineTop_ = 0;
  int32_t underlineThickness_ = 0;
  std::vector<int32_t> extents_;  // per code from firstChar
};

// Makes a font file's faces available to RasterFont::create for as long as it stays added.
// Counted per file (after os::resolve_path): each successful add needs one remove. False when
// the file cannot be found or holds no font.
[[nodiscard]] bool add_font_file(std::string_view path);
void remove_font_file(std::string_view path);

// Replaces the font configuration with the one in `file` (the added font files stay added).
// For a test's private set of fonts.
[[nodiscard]] bool use_font_configuration(std::string_view file);

}  // namespace os
