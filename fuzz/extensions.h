#pragma once
#include <cstddef>
#include <string_view>

// The file name extensions that the first byte of an image or font input picks (a decoder may
// be chosen by the name), shared by the harnesses and the seeds written for them: a seed names
// its extension, never its place in the table.
namespace fuzz {

inline constexpr const char* kImageExtensions[] = {
    "",     ".bmp", ".jpg",  ".png",  ".tga", ".pcx",  ".iff",  ".lbm", ".gif", ".tif",
    ".psd", ".ico", ".dds",  ".wbmp", ".exr", ".hdr",  ".j2k",  ".jp2", ".pbm", ".pgm",
    ".ppm", ".pfm", ".ras",  ".sgi",  ".xbm", ".xpm",  ".koa",  ".mng", ".jng", ".pct",
    ".cut", ".g3",  ".webp", ".jxr",  ".raw", ".jpeg", ".targa"};

inline constexpr const char* kFontExtensions[] = {".ttf", ".otf", ".fon", ".pfb"};

// The first input byte that picks `extension` from `names`; a name not in the table ends the
// seeds' writer at once rather than seed the wrong decoder.
template <size_t N>
constexpr char extension_byte(const char* const (&names)[N], std::string_view extension) {
  for (size_t i = 0; i < N; ++i)
    if (extension == names[i]) return static_cast<char>(i);
  throw "not an extension of the table";
}

}  // namespace fuzz
