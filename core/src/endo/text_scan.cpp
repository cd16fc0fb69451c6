/*
 * Splits a text at each LF into views of its lines; the views point into the input, so it must
 * outlive them.
 */
#include "endo/text_scan.h"

namespace velra {

std::vector<std::string_view> split_import_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::size_t stop = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(pos, stop - pos);
    // A CRLF ending loses its CR as well.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // A final LF leaves no empty last line, and an empty text yields no lines.
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return lines;
}

}  // namespace velra
