// The lexical rules shared by every reader and writer of the language.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace velra {

bool is_symbol_char(char32_t c);
// is_symbol_char of each ASCII character, for readers that test a byte at a
// time.
extern const std::array<bool, 128> kAsciiSymbolChars;
// Byte length of the leading run of symbol characters of `s`.
std::size_t symbol_run_length(std::string_view s);
inline std::string take_symbol_run(std::string_view s) {
  return std::string(s.substr(0, symbol_run_length(s)));
}
bool is_valid_name(std::string_view s);
bool is_valid_identifier(std::string_view s);
bool is_valid_genos(std::string_view s);
bool is_valid_milestone_value(std::string_view s);
std::string mirror_symbol(std::string_view symbol, bool bracket_matching);
std::string make_episymbol(std::string_view symbol, bool bracket_matching);

}  // namespace velra
