/*
 * Holds the hand-written UTF-8 stepping, encoding and validation, plus character classes with an
 * ASCII fast path before asking ICU. Lowercasing and NFC also go through ICU, but byte-level
 * pre-checks skip it for ASCII text and for text with no byte of 0xCC or more. nfc_view chains
 * may_join_in_nfc, is_nfc and to_nfc. nfc_changes_join_at_mark uses next, prev and the boundary
 * test to normalize only the stretch around a join. ICU failures surface as std::bad_alloc or
 * std::runtime_error.
 */
#include "lib/unicode.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

namespace velra::uni {

// The length comes from the lead byte alone, and continuation bytes are not checked. For example,
// C3 A9 gives len 2, then 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = U+E9.
char32_t next(std::string_view s, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  int len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  // A lone continuation byte, or a sequence cut off by the end of s, is stepped over one byte at a
  // time and returned as its byte value.
  if (len == 1 || i + len > s.size()) {
    ++i;
    return b;
  }
  char32_t c = b & (0x7F >> len);
  for (int k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return c;
}

// Needs i > 0. It backs over at most three continuation bytes, then decodes forward and accepts
// the result only if the decode ends exactly at i.
char32_t prev(std::string_view s, std::size_t& i) {
  std::size_t start = i - 1;
  while (start > 0 && i - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  std::size_t j = start;
  char32_t c = next(s, j);
  if (j != i) {  // not a well-formed sequence ending here: step one byte
    i -= 1;
    return static_cast<unsigned char>(s[i]);
  }
  i = start;
  return c;
}

void append_hex(std::string& out, char32_t c) {
  static constexpr char kHex[] = "0123456789abcdef";
  char digits[8];
  int n = 0;
  // The do-while loop writes "0" for zero, and eight digits cover any 32-bit value.
  do {
    digits[n++] = kHex[c & 0xF];
    c >>= 4;
  } while (c != 0);
  while (n > 0) out += digits[--n];
}

// The byte count is chosen by range. For example, U+20AC has 0x20AC >> 12 = 2, giving E2; then
// 0x82 and 0xAC follow.
void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Counts every byte that is not of the form 10xxxxxx, so each ASCII or lead byte counts once.
std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char b : s) n += (b & 0xC0) != 0x80;
  return n;
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0, n = s.size();
  while (i < n) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    int len;
    char32_t min;
    // Lead bytes from F8 up, and stray continuation bytes, fall through to the rejection below.
    if ((b & 0xE0) == 0xC0) {
      len = 2;
      min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3;
      min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4;
      min = 0x10000;
    } else {
      return false;
    }
    if (i + len > n) return false;
    char32_t c = b & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
      auto cb = static_cast<unsigned char>(s[i + k]);
      if ((cb & 0xC0) != 0x80) return false;
      c = (c << 6) | (cb & 0x3F);
    }
    // The minimum rejects overlong forms such as C0 80. The other tests reject values past
    // U+10FFFF and surrogates.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

bool is_alphabetic(char32_t c) {
  // OR-ing 0x20 folds 'A'..'Z' onto 'a'..'z', so one range test covers both cases.
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

bool is_white_space(char32_t c) {
  // The ASCII whitespace characters are the space and 0x09 to 0x0D (tab, LF, VT, FF, CR).
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_uppercase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

bool is_grapheme_extend(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND);
}

bool is_printable(char32_t c) {
  // The space is the only Z* character counted as printable here.
  if (c == ' ') return true;
  int mask = U_MASK(u_charType(static_cast<UChar32>(c)));
  return (mask & (U_GC_C_MASK | U_GC_Z_MASK)) == 0;
}

namespace {

[[noreturn]] void icu_failure(UErrorCode status) {
  // An allocation failure is turned back into std::bad_alloc, and any other status into a
  // runtime_error carrying ICU's error name.
  if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
  throw std::runtime_error(std::string("ICU failure: ") + u_errorName(status));
}

const icu::Normalizer2& nfc() {
  UErrorCode status = U_ZERO_ERROR;
  // ICU owns the returned instance, so it is not freed here.
  const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) icu_failure(status);
  return *n;
}

}  // namespace

std::string to_lower(std::string_view s) {
  bool ascii = true;
  for (unsigned char b : s) ascii &= b < 0x80;
  // Pure ASCII maps by adding 32 to 'A'..'Z' and never reaches ICU.
  if (ascii) {
    std::string out(s);
    for (char& ch : out)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    return out;
  }
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(s.size()));
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale name selects ICU's root casing rules.
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(s.data(), static_cast<int32_t>(s.size())), sink,
                            nullptr, status);
  if (U_FAILURE(status)) icu_failure(status);
  return out;
}

namespace {

// Where the first byte outside ASCII is (the size when there is none),
// looked for eight bytes at a time.
std::size_t ascii_prefix(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    // Any byte with its high bit set ends the word steps; the byte loop below then finds its exact
    // position.
    if (word & 0x8080808080808080ULL) break;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

}  // namespace

bool is_nfc(std::string_view s) {
  // ASCII is in NFC, and nothing composes with an ASCII character that
  // comes after it: the check starts at the last one before the rest.
  const std::size_t ascii = ascii_prefix(s);
  if (ascii == s.size()) return true;
  // For example, "abcé" has ascii = 3, so the check runs on "cé".
  s.remove_prefix(ascii > 0 ? ascii - 1 : 0);
  UErrorCode status = U_ZERO_ERROR;
  bool yes = nfc().isNormalizedUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())), status);
  if (U_FAILURE(status)) icu_failure(status);
  return yes;
}

// Everything below U+0300 counts as a boundary without asking ICU.
bool has_nfc_boundary_before(char32_t c) { return c < 0x300 || nfc().hasBoundaryBefore(static_cast<UChar32>(c)); }

bool nfc_changes_join_at_mark(std::string_view left, std::string_view right) {
  constexpr int kLongest = 64;
  std::size_t head = 0;
  // If the first character of right starts fresh, NFC cannot merge across the join.
  if (has_nfc_boundary_before(next(right, head))) return false;
  // NFC acts on the stretch from the last boundary before the join to the
  // first one after it.
  for (int n = 0; head < right.size(); ++n) {
    // After 64 characters with no boundary, the result is assumed to change, to bound the cost.
    if (n == kLongest) return true;
    std::size_t j = head;
    if (has_nfc_boundary_before(next(right, j))) break;
    head = j;
  }
  std::size_t tail = left.size();
  for (int n = 0;; ++n) {
    if (tail == 0) break;
    if (n == kLongest) return true;
    // prev leaves tail at the character that has a boundary before it, or at 0.
    if (has_nfc_boundary_before(prev(left, tail))) break;
  }
  // Only the slice between the boundaries, at most about 128 characters, is normalized to test the
  // join.
  std::string joined(left.substr(tail));
  joined.append(right.substr(0, head));
  return !is_nfc(joined);
}

// In each byte, (b & 0x7F) + 0x34 stays below 0x100, so no carry crosses bytes. For example, 0xCC
// gives 0x4C + 0x34 = 0x80, a hit, while 0xCB gives 0x7F, a miss.
bool may_join_in_nfc(std::string_view s) {
  // A byte of 0xCC or more: its high bit set, and its low seven bits 0x4C
  // or more, which adding 0x34 carries into the high bit of the byte.
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL, kLow = 0x7F7F7F7F7F7F7F7FULL,
                          kAdd = 0x3434343434343434ULL;
  auto hit = [&](std::size_t at) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + at, 8);
    return word & ((word & kLow) + kAdd) & kHighs;
  };
  std::size_t i = 0;
  // Four words a step: one test and branch for 32 bytes of text.
  for (; i + 32 <= s.size(); i += 32)
    if (hit(i) | hit(i + 8) | hit(i + 16) | hit(i + 24)) return true;
  for (; i + 8 <= s.size(); i += 8)
    if (hit(i)) return true;
  for (; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) >= 0xCC) return true;
  return false;
}

// A copy is made only when a high byte appears and is_nfc fails. The returned view may point into
// holder, so holder must outlive it.
std::string_view nfc_view(std::string_view s, std::string& holder) {
  // A text whose characters are all below U+0300 is in NFC: each is,
  // and none composes with one before it.
  if (!may_join_in_nfc(s) || is_nfc(s)) return s;
  holder = to_nfc(s);
  return holder;
}

std::string to_nfc(std::string_view s) {
  // Normalized input is copied as-is, without a call to ICU's normalizer.
  if (is_nfc(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(s.size()));
  UErrorCode status = U_ZERO_ERROR;
  nfc().normalizeUTF8(0, icu::StringPiece(s.data(), static_cast<int32_t>(s.size())), sink, nullptr,
                      status);
  if (U_FAILURE(status)) icu_failure(status);
  return out;
}

}  // namespace velra::uni
