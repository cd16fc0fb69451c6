#include "lib/lines.h"

#include <algorithm>
#include <cstring>

namespace velra {

namespace {

// The line that starts at `start` (before the end of the text), without the
// carriage returns `rule` drops; `next` is where the line after it starts (the
// text's size at the end).
std::string_view line_at(std::string_view text, std::size_t start, CarriageReturns rule, std::size_t& next) {
  const std::size_t n = text.size();
  const void* hit = std::memchr(text.data() + start, '\n', n - start);
  const std::size_t end = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : n;
  next = hit ? end + 1 : n;
  std::size_t stop = end;
  if (rule == CarriageReturns::All) {
    while (stop > start && text[stop - 1] == '\r') --stop;
  } else if (stop > start && text[stop - 1] == '\r' && (hit != nullptr || rule == CarriageReturns::One)) {
    --stop;
  }
  return text.substr(start, stop - start);
}

}  // namespace

std::vector<std::string_view> split_text_lines(std::string_view text, CarriageReturns rule) {
  // Counted first: an array grown line by line would, at its last growth,
  // hold half as much again as the lines need.
  std::vector<std::string_view> lines;
  lines.reserve(TextLines(text, rule).size());
  std::size_t start = 0;
  const std::size_t n = text.size();
  while (start < n) lines.push_back(line_at(text, start, rule, start));
  return lines;
}

TextLines::TextLines(std::string_view text, CarriageReturns rule)
    : text_(text),
      rule_(rule),
      count_(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) +
             (!text.empty() && text.back() != '\n' ? 1 : 0)) {}

void TextLines::seek(std::size_t index) const {
  const char* base = text_.data();
  const std::size_t n = text_.size();
  while (at_ < index) {
    const void* hit = std::memchr(base + start_, '\n', n - start_);
    start_ = static_cast<std::size_t>(static_cast<const char*>(hit) - base) + 1;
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

std::string_view TextLines::operator[](std::size_t index) const {
  if (!found_ || index != at_) {
    seek(index);
    std::size_t next = 0;
    line_ = line_at(text_, start_, rule_, next);
    found_ = true;
  }
  return line_;
}

}  // namespace velra
