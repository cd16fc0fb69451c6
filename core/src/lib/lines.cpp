#include "lib/lines.h"

#include <cstring>

namespace velra {

std::vector<std::string_view> split_text_lines(std::string_view text, CarriageReturns rule) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  const std::size_t n = text.size();
  while (start < n) {
    const void* hit = std::memchr(text.data() + start, '\n', n - start);
    const std::size_t end = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : n;
    std::size_t stop = end;
    if (rule == CarriageReturns::All) {
      while (stop > start && text[stop - 1] == '\r') --stop;
    } else if (stop > start && text[stop - 1] == '\r' && (hit != nullptr || rule == CarriageReturns::One)) {
      --stop;
    }
    lines.push_back(text.substr(start, stop - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace velra
