#include "lib/lines.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

namespace velra {

namespace {

// Where the first line feed at or after `from` stands, else `n`: sixteen
// bytes a step where the machine compares them at once, which for a line of
// some words costs less than a library search.
[[gnu::always_inline]] inline std::size_t line_feed_from(const char* p, std::size_t from, std::size_t n) {
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    if (const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))
      return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
  while (i < n && p[i] != '\n') ++i;
  return i;
#else
  const void* hit = std::memchr(p + i, '\n', n - i);
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - p) : n;
#endif
}

// The line from `start` (before the text's end), as split_text_lines cuts it.
[[gnu::always_inline]] inline std::string_view line_from(std::string_view text, std::size_t start, CarriageReturns rule,
                                                         std::size_t& next) {
  const std::size_t n = text.size();
  const std::size_t end = line_feed_from(text.data(), start, n);
  const bool feed = end < n;
  next = feed ? end + 1 : n;
  std::size_t stop = end;
  if (rule == CarriageReturns::All) {
    while (stop > start && text[stop - 1] == '\r') --stop;
  } else if (stop > start && text[stop - 1] == '\r' && (feed || rule == CarriageReturns::One)) {
    --stop;
  }
  return text.substr(start, stop - start);
}

}  // namespace

// The line feeds of a text, counted in blocks of 255 bytes whose byte-wide
// sums the compiler vectorizes, or, where the machine compares sixteen
// bytes at once, runs of 64-byte steps counted in sixteen byte-wide lanes:
// a byte at a time would cost a call of a reader a few instructions
// per byte of its input.
std::size_t count_line_feeds(std::string_view text) {
  std::size_t total = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  const char* p = text.data();
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  auto hits = [&](std::size_t at) {
    return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)), lf);
  };
  while (i + 64 <= text.size()) {
    // A lane gains at most 4 a step: 63 steps before its sum is taken.
    const std::size_t end = std::min(text.size() - 63, i + 63 * 64);
    __m128i counts = zero;
    for (; i < end; i += 64) {
      const __m128i a = _mm_add_epi8(hits(i), hits(i + 16));
      const __m128i b = _mm_add_epi8(hits(i + 32), hits(i + 48));
      // Each hit is -1: two of them -2, four -4, from 0 up to 4 a step.
      counts = _mm_sub_epi8(counts, _mm_add_epi8(a, b));
    }
    const __m128i sums = _mm_sad_epu8(counts, zero);
    total += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#endif
  while (i < text.size()) {
    const std::size_t n = std::min<std::size_t>(255, text.size() - i);
    unsigned char block = 0;
    for (std::size_t k = 0; k < n; ++k) block = static_cast<unsigned char>(block + (text[i + k] == '\n'));
    total += block;
    i += n;
  }
  return total;
}

std::size_t count_text_lines(std::string_view text) {
  return count_line_feeds(text) + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

std::string_view text_line_at(std::string_view text, std::size_t start, CarriageReturns rule, std::size_t& next) {
  return line_from(text, start, rule, next);
}

std::vector<std::string_view> split_text_lines(std::string_view text, CarriageReturns rule) {
  // Counted first: an array grown line by line would, at its last growth,
  // hold half as much again as the lines need.
  std::vector<std::string_view> lines;
  lines.reserve(count_text_lines(text));
  std::size_t start = 0;
  const std::size_t n = text.size();
  while (start < n) lines.push_back(line_from(text, start, rule, start));
  return lines;
}

TextLines::TextLines(std::string_view text, CarriageReturns rule)
    : text_(text),
      rule_(rule),
      count_(count_text_lines(text)) {}

// From the line last found to line `index`, forward or back. (The next line's
// start is known without a search: find() takes it.)
void TextLines::seek(std::size_t index) const {
  const char* base = text_.data();
  const std::size_t n = text_.size();
  while (at_ < index) {
    start_ = line_feed_from(base, start_, n) + 1;
    ++at_;
  }
  while (at_ > index) {
    // The line before ends at the "\n" just before this one's start; it
    // starts after the "\n" before that, or at the text's start.
    std::size_t p = start_ - 1;
    while (p > 0 && base[p - 1] != '\n') --p;
    start_ = p;
    --at_;
  }
}

std::string_view TextLines::found_at(std::size_t index, std::size_t start) const {
  at_ = index;
  start_ = start;
  line_ = line_from(text_, start_, rule_, next_);
  found_ = true;
  return line_;
}

std::string_view TextLines::find(std::size_t index) const {
  if (found_ && index == at_ + 1) {
    start_ = next_;
    at_ = index;
  } else {
    seek(index);
  }
  line_ = line_from(text_, start_, rule_, next_);
  found_ = true;
  return line_;
}

}  // namespace velra
