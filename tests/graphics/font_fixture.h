#pragma once
#include <string>

// The fonts the graphics tests see: a private font configuration over a directory of a few
// faces from the packages that the install step brings (Liberation Mono regular and bold,
// Liberation Sans regular and italic, DejaVu Sans), with "courier" an alias of Liberation Mono
// and DejaVu Sans the substitute for unknown families. Made once per test program in a
// temporary directory that goes when the program ends.
namespace testing_gfx {

// Makes the fixture configuration current.
void use_fixture_fonts();
// Makes a configuration without any font current.
void use_no_fonts();
// A directory outside the configuration holding "DejaVu Serif.ttf", a font file whose face
// bears its file's name.
std::string font_file_directory();

}  // namespace testing_gfx
