// Trimming and searching by the Unicode White_Space property over UTF-8.
#pragma once

#include <cstddef>
#include <string_view>

namespace velra::uni {

// Byte length of the White_Space character that starts at s[i], 0 when the
// character there is not white space (or i is at the end).
std::size_t white_space_at(std::string_view s, std::size_t i);
// Byte length of the White_Space character that ends at s[i-1], 0 if none.
std::size_t white_space_before(std::string_view s, std::size_t i);

// Offset of the first White_Space character at or after `from`, or npos.
std::size_t find_white_space(std::string_view s, std::size_t from = 0);

std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
inline std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }
// Empty once trimmed.
inline bool is_blank(std::string_view s) { return trim_start(s).empty(); }

}  // namespace velra::uni
