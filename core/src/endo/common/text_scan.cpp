/*
 * Holds the out-of-line scanning helpers: joining views with spaces, and decimal parsing with an
 * overflow check that the attribute parser and the ordered-marker matcher both go through, so any
 * digit run too large for 64 bits makes them decline.
 */
#include "endo/common/text_scan.h"

namespace velra {

std::string join_with_space(const std::vector<std::string_view>& parts) {
  // Exact size: all parts plus one space between each two, so "ab","c" reserves 3+1=4; an empty
  // vector reserves 0.
  std::size_t size = parts.empty() ? 0 : parts.size() - 1;
  for (std::string_view part : parts) size += part.size();
  std::string joined;
  joined.reserve(size);
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) joined += ' ';
    joined.append(parts[k]);
  }
  return joined;
}


std::optional<std::uint64_t> parse_decimal_u64(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (!is_ascii_digit(c)) return std::nullopt;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Rejects before multiplying: with value 1844674407370955161, digit 5 still fits but digit 6
    // overflows.
    if (value > (UINT64_MAX - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

std::optional<std::uint64_t> parse_unsigned_attribute(std::string_view text) {
  // Only one '+' is dropped; "++5" and "-5" fail.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return parse_decimal_u64(text);
}

std::string take_leading_digits(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && is_ascii_digit(text[n])) ++n;
  return std::string(text.substr(0, n));
}

std::optional<OrderedMarker> match_ordered_marker(std::string_view line) {
  std::size_t digits = 0;
  while (digits < line.size() && is_ascii_digit(line[digits])) ++digits;
  // At least one digit plus two marker characters; "3." alone declines.
  if (digits == 0 || line.size() < digits + 2) return std::nullopt;
  std::string_view marker = line.substr(digits, 2);
  if (marker != ". " && marker != ") ") return std::nullopt;
  std::optional<std::uint64_t> number = parse_decimal_u64(line.substr(0, digits));
  if (!number) return std::nullopt;  // too large: not a marker
  return OrderedMarker{*number, line.substr(digits + 2)};
}

}  // namespace velra
