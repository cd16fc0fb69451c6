#include "endo/common/text_scan.h"

namespace velra {

std::vector<std::string_view> split_import_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::size_t stop = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(pos, stop - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return lines;
}

std::string join_with_space(const std::vector<std::string_view>& parts) {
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

}  // namespace velra
