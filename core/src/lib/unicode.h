// UTF-8 decoding and the Unicode properties the language uses (through ICU).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace velra::uni {

// Decodes the scalar value at s[i] and advances i. Input is assumed valid
// UTF-8 (checked on entry to the core); a stray byte decodes as itself.
char32_t next(std::string_view s, std::size_t& i);
// Decodes the scalar value that ends at s[i-1] and moves i back over it.
char32_t prev(std::string_view s, std::size_t& i);
void append(std::string& out, char32_t c);
// The code point in lowercase hexadecimal digits, without leading zeros.
void append_hex(std::string& out, char32_t c);
// Number of scalar values in s.
std::size_t count_chars(std::string_view s);

bool is_valid_utf8(std::string_view s);

bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);  // general categories Nd, Nl, No
inline bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }
bool is_white_space(char32_t c);
bool is_uppercase(char32_t c);
bool is_grapheme_extend(char32_t c);
// Printable: general category neither C* nor Z*, or the blank.
bool is_printable(char32_t c);

// Full (context-free) lowercase mapping of a whole text.
std::string to_lower(std::string_view s);
// NFC through ICU. is_nfc is the cheap test that lets callers skip the copy
// to_nfc always makes.
bool is_nfc(std::string_view s);
std::string to_nfc(std::string_view s);
// The text in NFC: `s` itself when it is, else its normal form, kept in
// `holder`.
std::string_view nfc_view(std::string_view s, std::string& holder);
// False when NFC may join c with the character before it (a combining mark,
// a Hangul vowel or trailing consonant, ...).
bool has_nfc_boundary_before(char32_t c);
// Whether NFC would change `left` + `right` where they meet, each being in
// NFC: only where `right` begins with a character NFC may join to what is
// before it. Past a combining sequence of 64 characters on either side the
// answer is yes, so that a long run of marks is not normalized at every
// join.
bool nfc_changes_join_at_mark(std::string_view left, std::string_view right);
// U+0300 is the first character encoded with a lead byte of 0xCC or more:
// most joins are told apart by that byte alone.
inline bool nfc_changes_join(std::string_view left, std::string_view right) {
  return !left.empty() && !right.empty() && static_cast<unsigned char>(right[0]) >= 0xCC &&
         nfc_changes_join_at_mark(left, right);
}
// Whether every byte of the text is ASCII (so it is in NFC and joins
// nothing): eight bytes at a time, with no branch but the loop's, as most
// texts asked about are short.
inline bool is_ascii(std::string_view s) {
  const char* p = s.data();
  const std::size_t n = s.size();
  std::uint64_t bits = 0;
  std::uint64_t word;
  if (n < 8) {
    for (std::size_t i = 0; i < n; ++i) bits |= static_cast<unsigned char>(p[i]);
    return bits < 0x80;
  }
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    std::memcpy(&word, p + i, 8);
    bits |= word;
  }
  std::memcpy(&word, p + n - 8, 8);  // the last eight, which may overlap
  return ((bits | word) & 0x8080808080808080ULL) == 0;
}
// Whether a text may hold a character at or above U+0300, the first that
// NFC may join to what is before it: texts below it are in NFC and join
// nothing.
bool may_join_in_nfc(std::string_view s);

}  // namespace velra::uni
