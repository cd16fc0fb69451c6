#include "endo/common/identifiers.h"

#include "dialektos/lexical.h"
#include "lib/unicode.h"

namespace velra {

std::string onym_for_label(std::string_view label) {
  if (is_valid_identifier(label) && label.find('_') == std::string_view::npos) return std::string(label);
  // No label gives an escape without digits, so the empty label has its own.
  if (label.empty()) return "x_x";
  std::string out = "x";
  out.reserve(label.size() + 8);
  std::size_t i = 0;
  while (i < label.size()) {
    std::size_t start = i;
    char32_t c = uni::next(label, i);
    if (uni::is_alphanumeric(c)) {
      out.append(label, start, i - start);
      continue;
    }
    out += '_';
    uni::append_hex(out, c);
    out += 'x';
  }
  return out;
}

std::string param_for_label(std::string_view label) {
  std::size_t i = 0;
  while (i < label.size()) {
    char32_t c = uni::next(label, i);
    if (c == ')' || uni::is_white_space(c)) return onym_for_label(label);
  }
  return std::string(label);
}

std::optional<std::string> genos_for_info_word(std::string_view info) {
  std::size_t i = 0;
  while (i < info.size()) {
    std::size_t at = i;
    if (uni::is_white_space(uni::next(info, i))) {
      i = at;
      break;
    }
  }
  std::string_view word = info.substr(0, i);
  if (!is_valid_genos(word)) return std::nullopt;
  return std::string(word);
}

std::string media_path(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t start = i;
    if (!uni::is_white_space(uni::next(path, i))) {
      out.append(path, start, i - start);
      continue;
    }
    for (std::size_t k = start; k < i; ++k) {
      auto b = static_cast<unsigned char>(path[k]);
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

}  // namespace velra
