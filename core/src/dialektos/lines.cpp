/*
 * Splits a string into its White_Space-separated words by decoding one character at a time, so
 * multi-byte white space also separates words; each word is a view into the input.
 */
#include "dialektos/lines.h"

#include "lib/unicode.h"

namespace velra {

std::vector<std::string_view> split_ws_words(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  std::size_t word_start = std::string_view::npos;
  while (i < s.size()) {
    // Kept before next advances i past the character, so a word starts at its first byte.
    std::size_t at = i;
    bool ws = uni::is_white_space(uni::next(s, i));
    if (ws) {
      if (word_start != std::string_view::npos) words.push_back(s.substr(word_start, at - word_start));
      word_start = std::string_view::npos;
    } else if (word_start == std::string_view::npos) {
      word_start = at;
    }
  }
  if (word_start != std::string_view::npos) words.push_back(s.substr(word_start));
  return words;
}

}  // namespace velra
