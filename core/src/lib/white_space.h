// Trimming and searching by the Unicode White_Space property over UTF-8.
#pragma once

#include <cstddef>
#include <string_view>

namespace velra::uni {

// The ASCII White_Space characters: the blank and tab to carriage return.
inline bool is_ascii_white_space(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }

// The two below where the byte they look at is not ASCII.
std::size_t white_space_at_beyond_ascii(std::string_view s, std::size_t i);
std::size_t white_space_before_beyond_ascii(std::string_view s, std::size_t i);
// Byte length of the White_Space character that starts at s[i], 0 when the
// character there is not white space (or i is at the end). An ASCII byte
// tells at once, in line.
inline std::size_t white_space_at(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return is_ascii_white_space(b) ? 1 : 0;
  return white_space_at_beyond_ascii(s, i);
}
// Byte length of the White_Space character that ends at s[i-1], 0 if none.
inline std::size_t white_space_before(std::string_view s, std::size_t i) {
  if (i == 0) return 0;
  const auto b = static_cast<unsigned char>(s[i - 1]);
  if (b < 0x80) return is_ascii_white_space(b) ? 1 : 0;
  return white_space_before_beyond_ascii(s, i);
}

// Offset of the first White_Space character at or after `from`, or npos.
std::size_t find_white_space(std::string_view s, std::size_t from = 0);

std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
inline std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }
// Empty once trimmed. Most lines a reader asks about begin with an ASCII
// character that is not White_Space, which tells at once.
inline bool is_blank(std::string_view s) {
  if (s.empty()) return true;
  const auto b = static_cast<unsigned char>(s.front());
  if (b < 0x80 && !is_ascii_white_space(b)) return false;
  return trim_start(s).empty();
}

}  // namespace velra::uni
