// LoadFont with a font file: the file added, its face opened at a size, measured and drawn.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "extensions.h"
#include "fuzz_support.h"
#include "os/ddraw/ddraw_surface.h"
#include "os/fonts/font_raster.h"

namespace {

// Only the fuzzed file is a candidate: a configuration without installed fonts.
void use_no_installed_fonts() {
  const std::string dir = std::filesystem::path(fuzz::input_file(nullptr, 0, "none")).parent_path();
  std::filesystem::create_directories(dir + "/fonts");
  const std::string conf = dir + "/fonts.conf";
  std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                      << "<fontconfig><dir>" << dir << "/fonts</dir><cachedir>" << dir
                      << "/cache</cachedir></fontconfig>\n";
  (void)os::use_font_configuration(conf);  // the fonts of the inputs need none
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Run run;
  static const bool configured = (use_no_installed_fonts(), true);
  static os::DirectDraw* const dd = os::DirectDraw::create();
  static os::Surface* const target = fuzz::xrgb_surface(dd, 64, 64);
  (void)configured;
  const fuzz::Named in = fuzz::pick_extension(data, size, fuzz::kFontExtensions);
  const std::string path = fuzz::input_file(in.data, in.size, "Fuzz" + std::string(in.extension));
  if (!os::add_font_file(path)) return 0;
  os::FontRequest request;
  request.face = "Fuzz";
  request.height = 8 + (size > 1 ? data[1] % 40 : 8);
  request.weight = size > 2 && (data[2] & 1) ? 700 : 400;
  request.italic = size > 2 && (data[2] & 2);
  request.underline = size > 2 && (data[2] & 4);
  if (const std::unique_ptr<os::RasterFont> font = os::RasterFont::create(request)) {
    for (int code = 0; code < 256; ++code) {
      font->charExtent(static_cast<uint8_t>(code));
      (void)font->drawChar(target, code % 7, code % 5, static_cast<uint8_t>(code), 0xFFFFFF, 0);
    }
  }
  os::remove_font_file(path);
  return 0;
}
