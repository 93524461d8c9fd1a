#pragma once
#include <string_view>

class Canvas;

// Writes the whole surface of the canvas, raw (no origin, no viewport), as an uncompressed
// 24-bit BMP file with its rows bottom-up; the file is created or emptied. True when every byte
// reached the file; false when it cannot be created, the surface cannot be read, a write fails
// or the picture is too large for the format's 32-bit file size (nothing is created then).
bool save_bmp(Canvas& canvas, std::string_view fileName);
