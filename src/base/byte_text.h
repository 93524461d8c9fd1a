#pragma once
#include <string>
#include <string_view>

// Case and blanks of byte text, as the platform and the host read commands, arguments and keys:
// ASCII only, nothing depends on the locale.

// ASCII "A" to "Z" lowered; every other byte unchanged.
inline std::string lower_case(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return s;
}

// Blanks (the space character only; tabs are not blanks) dropped from the start, and from both
// ends.
inline std::string_view trim_leading_blanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

inline std::string_view trim_blanks(std::string_view text) {
  text = trim_leading_blanks(text);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}
