#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The runtime's text is byte text in code page 1252, the ANSI code page programs were written
// in; Linux names files, titles and the environment in UTF-8. These convert where text crosses.
namespace os {

// Code page 1252 to UTF-8, every byte a character (the five bytes that name none stand for the
// control characters of their value, as the platform converts them). ASCII comes back as it is.
std::string system_text(std::string_view text);

// UTF-8 back to code page 1252 when the text is valid UTF-8 and every character in it has a code
// there; otherwise the bytes as they are (a name that is not UTF-8, or one with characters the
// code page lacks, stays reachable by its own bytes).
std::string program_text(std::string_view text);

// Whether the bytes are valid UTF-8 (plain ASCII among them).
bool valid_utf8(std::string_view text);

// Whether Linux's text reads in code page 1252: plain ASCII, or valid UTF-8 whose characters all
// have a code there.
bool reads_in_code_page(std::string_view text);

// The code page 1252 code of a character; -1 when the code page has none.
int32_t ansi_code(char32_t c);

// The capital of a code page 1252 letter (the ASCII ones and the accented ones with a capital in
// the code page); every other byte as it is. Names compare in these capitals, as the platform
// compares file names.
inline uint8_t ansi_upper(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 0x20);
  if (c < 0x9A) return c;
  if (c >= 0xE0 && c != 0xF7 && c != 0xFF) return static_cast<uint8_t>(c - 0x20);
  switch (c) {
    case 0x9A: return 0x8A;  // s caron
    case 0x9C: return 0x8C;  // oe
    case 0x9E: return 0x8E;  // z caron
    case 0xFF: return 0x9F;  // y diaeresis
    default: return c;
  }
}

bool equal_ignoring_ansi_case(std::string_view a, std::string_view b);

}  // namespace os
