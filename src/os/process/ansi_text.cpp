/*
 * Converts text between code page 1252 bytes and UTF-8. Toward Linux, each byte becomes one
 * character: 0x80..0x9F go through kHigh, and every other byte keeps its value. Back toward the
 * program, the text is strictly decoded and each character is mapped by ansi_code; the whole
 * conversion fails if any character lacks a code. Plain ASCII skips both directions, because it
 * reads the same in each.
 */
#include "os/process/ansi_text.h"

namespace os {
namespace {

// The characters of 0x80..0x9F; the five bytes without one keep their own value.
constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool plain_ascii(std::string_view text) {
  for (const char c : text)
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  return true;
}

// Handles only up to three bytes, which is enough here because every value passed is below
// 0x10000; for example, 0x20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The character that starts at `i`, strictly decoded (no overlong forms, no surrogates); -1 for
// bytes that are not UTF-8. `i` moves past it.
int32_t next_character(std::string_view s, size_t& i) {
  const uint8_t b = static_cast<uint8_t>(s[i++]);
  if (b < 0x80) return b;
  int extra;
  char32_t c, least;
  // Lead bytes C0 and C1 are refused because they could only start overlong forms, and F5 and
  // above because they would exceed 0x10FFFF.
  if (b >= 0xC2 && b <= 0xDF) {
    extra = 1, c = b & 0x1F, least = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    extra = 2, c = b & 0x0F, least = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    extra = 3, c = b & 0x07, least = 0x10000;
  } else {
    return -1;
  }
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size() || (static_cast<uint8_t>(s[i]) & 0xC0) != 0x80) return -1;
    c = (c << 6) | (static_cast<uint8_t>(s[i++]) & 0x3F);
  }
  // `least` rejects overlong forms; for example, E0 80 80 decodes to 0, which is below 0x800.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
  return static_cast<int32_t>(c);
}

// The text in the code page; false, with `out` incomplete, when it does not read in it.
bool convert_back(std::string_view text, std::string& out) {
  for (size_t i = 0; i < text.size();) {
    const int32_t c = next_character(text, i);
    const int32_t code = c < 0 ? -1 : ansi_code(static_cast<char32_t>(c));
    if (code < 0) return false;
    out += static_cast<char>(code);
  }
  return true;
}

}  // namespace

int32_t ansi_code(char32_t c) {
  // Of 0x80..0x9F, only the five bytes whose kHigh entry equals their own value map back to
  // themselves.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int32_t>(c);
  for (int32_t i = 0; i < 32; ++i)
    if (kHigh[i] == c) return 0x80 + i;
  return -1;
}

std::string system_text(std::string_view text) {
  if (plain_ascii(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() * 2);
  for (const char ch : text) {
    const uint8_t b = static_cast<uint8_t>(ch);
    append_utf8(out, b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b);
  }
  return out;
}

bool valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();)
    if (next_character(text, i) < 0) return false;
  return true;
}

bool reads_in_code_page(std::string_view text) {
  std::string ignored;
  return plain_ascii(text) || convert_back(text, ignored);
}

std::string program_text(std::string_view text) {
  if (plain_ascii(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  // On failure the partly built `out` is dropped and the original bytes are returned unchanged.
  return convert_back(text, out) ? out : std::string(text);
}

bool equal_ignoring_ansi_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ansi_upper(static_cast<uint8_t>(a[i])) != ansi_upper(static_cast<uint8_t>(b[i])))
      return false;
  return true;
}

}  // namespace os
