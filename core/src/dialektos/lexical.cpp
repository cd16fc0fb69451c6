/*
 * Classifies characters and validates the text forms a dialektos uses. A symbol character is any
 * character that is not a letter, a digit, white space, "@" or "\". The validators are for names,
 * dotted identifiers, genos words and "|"-separated milestone values. Episymbols are made by
 * reversing a symbol, optionally swapping bracket pairs. ASCII takes table or byte paths, while
 * other text is decoded as UTF-8 code points through uni.
 */
#include "dialektos/lexical.h"

#include <algorithm>
#include <array>

#include "lib/unicode.h"

namespace velra {

namespace {

// ASCII punctuation and controls other than the white space.
constexpr bool is_ascii_symbol_char(char32_t c) {
  // OR-ing 0x20 folds "A"–"Z" onto "a"–"z", so one range test catches both cases. Example: "A"
  // (0x41) becomes 0x61, "a". Controls outside 0x09–0x0D count as symbol characters.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return false;
  if (c >= '0' && c <= '9') return false;
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return false;
  return c != '@' && c != '\\';
}

}  // namespace

// The table is filled once, at static initialization, from the same predicate.
extern const std::array<bool, 128> kAsciiSymbolChars = [] {
  std::array<bool, 128> table{};
  for (char32_t c = 0; c < 128; ++c) table[c] = is_ascii_symbol_char(c);
  return table;
}();

bool is_symbol_char(char32_t c) {
  if (c < 0x80) return is_ascii_symbol_char(c);
  return !uni::is_alphanumeric(c) && !uni::is_white_space(c);
}

// Returns the byte length of the leading run of symbol characters. Non-ASCII characters are
// decoded and judged by is_symbol_char.
std::size_t symbol_run_length(std::string_view s) {
  // An ASCII byte is its own character: told by a table, no decoding needed.
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (!kAsciiSymbolChars[b]) break;
      ++i;
      continue;
    }
    std::size_t j = i;
    if (!is_symbol_char(uni::next(s, j))) break;
    i = j;
  }
  return i;
}

// Letters, digits and "-" only; the first and last characters must be alphanumeric. Example:
// "a--b" passes, while "-a" and "a-" fail.
bool is_valid_name(std::string_view s) {
  if (s.empty()) return false;
  std::size_t i = 0;
  char32_t c = 0;
  bool first = true;
  while (i < s.size()) {
    c = uni::next(s, i);
    bool alnum = uni::is_alphanumeric(c);
    if (!alnum && c != '-') return false;
    if (first && !alnum) return false;
    first = false;
  }
  return c != '-';
}

namespace {

bool is_separator(char32_t c) { return c == '-' || c == '.' || c == ':' || c == '_'; }

}  // namespace

// Alphanumeric runs joined by single separators. Example: "a.b:c_1" passes, while "a..b", ".a" and
// "a." fail.
bool is_valid_identifier(std::string_view s) {
  if (s.empty()) return false;
  std::size_t i = 0;
  bool prev_alnum = false;
  while (i < s.size()) {
    char32_t c = uni::next(s, i);
    if (uni::is_alphanumeric(c)) {
      prev_alnum = true;
    } else if (is_separator(c) && prev_alnum) {
      prev_alnum = false;
    } else {
      return false;
    }
  }
  return prev_alnum;
}

// The first character must be a lowercase ASCII letter, or an alphabetic non-ASCII character that
// is not uppercase. After it come non-uppercase alphanumerics and single hyphens, with no hyphen
// at the end.
bool is_valid_genos(std::string_view s) {
  if (s.empty()) return false;
  std::size_t i = 0;
  char32_t c = uni::next(s, i);
  if (uni::is_uppercase(c)) return false;
  bool first_ok = c < 0x80 ? (c >= 'a' && c <= 'z') : uni::is_alphabetic(c);
  if (!first_ok) return false;
  char32_t prev = c;
  while (i < s.size()) {
    c = uni::next(s, i);
    if (uni::is_uppercase(c)) return false;
    if (c == '-') {
      if (prev == '-') return false;
    } else if (!uni::is_alphanumeric(c)) {
      return false;
    }
    prev = c;
  }
  return prev != '-';
}

// An optional "^|" prefix is dropped, then each "|"-separated piece must be an identifier.
// Example: "^|a.1|b" passes, while "a||b", "a|" and a bare "^|" fail.
bool is_valid_milestone_value(std::string_view s) {
  if (s.size() >= 2 && s.substr(0, 2) == "^|") s.remove_prefix(2);
  if (s.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t bar = s.find('|', start);
    std::string_view piece = s.substr(start, bar == std::string_view::npos ? bar : bar - start);
    if (!is_valid_identifier(piece)) return false;
    if (bar == std::string_view::npos) return true;
    start = bar + 1;
  }
}

namespace {

char32_t mirror_bracket(char32_t c) {
  switch (c) {
    case '(': return ')';
    case ')': return '(';
    case '<': return '>';
    case '>': return '<';
    case '[': return ']';
    case ']': return '[';
    case '{': return '}';
    case '}': return '{';
    default: return c;
  }
}

}  // namespace

// Reverses by character, swapping brackets when asked. Example: "<(-" gives "-)>" with matching
// and "-(<" without. Decoding matters for non-ASCII text, because reversing its bytes would break
// multi-byte characters.
std::string mirror_symbol(std::string_view symbol, bool bracket_matching) {
  // ASCII needs no decoding: its bytes are its characters.
  if (std::all_of(symbol.begin(), symbol.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(symbol.size(), '\0');
    std::transform(symbol.rbegin(), symbol.rend(), out.begin(), [bracket_matching](char c) {
      return bracket_matching ? static_cast<char>(mirror_bracket(static_cast<unsigned char>(c))) : c;
    });
    return out;
  }
  std::string out;
  out.reserve(symbol.size());
  std::size_t i = symbol.size();
  while (i > 0) {
    char32_t c = uni::prev(symbol, i);
    uni::append(out, bracket_matching ? mirror_bracket(c) : c);
  }
  return out;
}

std::string make_episymbol(std::string_view symbol, bool bracket_matching) {
  // A symbol wrapped in "{" and "}" is returned unchanged.
  if (!symbol.empty() && symbol.front() == '{' && symbol.back() == '}') return std::string(symbol);
  return mirror_symbol(symbol, bracket_matching);
}

}  // namespace velra
