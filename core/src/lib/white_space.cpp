/*
 * Finds and strips Unicode White_Space in UTF-8 text. The inline helpers in the header settle an
 * ASCII byte themselves and call the two functions here only for a non-ASCII one; these decode one
 * character with next or prev and ask is_white_space. find_white_space scans byte by byte, and the
 * trims step over whole characters from either end.
 */
#include "lib/white_space.h"

#include "lib/unicode.h"

namespace velra::uni {

namespace {

// Every non-ASCII White_Space character is encoded with one of these lead
// bytes; anything else is skipped without asking ICU.
inline bool may_lead_white_space(unsigned char b) { return b == 0xC2 || (b >= 0xE1 && b <= 0xE3); }

}  // namespace

// Returns the decoded character's byte length, such as 3 for a three-byte White_Space character,
// and 0 for any other character.
std::size_t white_space_at_beyond_ascii(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (!may_lead_white_space(b)) return 0;
  std::size_t j = i;
  char32_t c = next(s, j);
  return is_white_space(c) ? j - i : 0;
}

std::size_t white_space_before_beyond_ascii(std::string_view s, std::size_t i) {
  std::size_t j = i;
  char32_t c = prev(s, j);
  return (c >= 0x80 && is_white_space(c)) ? i - j : 0;
}

std::size_t find_white_space(std::string_view s, std::size_t from) {
  for (std::size_t i = from; i < s.size(); ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return i;
    } else if (may_lead_white_space(b) && white_space_at(s, i) != 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (std::size_t n = white_space_at(s, i)) i += n;
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  std::size_t i = s.size();
  while (std::size_t n = white_space_before(s, i)) i -= n;
  return s.substr(0, i);
}

}  // namespace velra::uni
