#include "endo/common/identifiers.h"

#include "dialektos/lexical.h"
#include "lib/unicode.h"

namespace velra {

namespace {

int lower_hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// At label[i] == '_': the end of an escape a respelling could hold there
// (the hex of a character that is not alphanumeric, as append_hex writes
// it, then "x"), or npos.
std::size_t escape_end(std::string_view label, std::size_t i) {
  std::size_t j = i + 1;
  char32_t c = 0;
  while (j < label.size() && lower_hex_value(label[j]) >= 0) {
    if (j - i > 6 || (j > i + 1 && c == 0)) return std::string_view::npos;  // too long, or a leading zero
    c = c * 16 + static_cast<char32_t>(lower_hex_value(label[j]));
    ++j;
  }
  if (j == i + 1 || j >= label.size() || label[j] != 'x') return std::string_view::npos;
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || uni::is_alphanumeric(c)) return std::string_view::npos;
  return j + 1;
}

// Whether the label could be the respelling of another label: "x_x", or
// "x" followed by alphanumeric characters and at least one escape.
bool has_respelling_form(std::string_view label) {
  if (label == "x_x") return true;
  if (!label.starts_with('x')) return false;
  bool escaped = false;
  std::size_t i = 1;
  while (i < label.size()) {
    if (label[i] == '_') {
      i = escape_end(label, i);
      if (i == std::string_view::npos) return false;
      escaped = true;
      continue;
    }
    if (!uni::is_alphanumeric(uni::next(label, i))) return false;
  }
  return escaped;
}

}  // namespace

std::string onym_for_label(std::string_view label) {
  if (is_valid_identifier(label) && !has_respelling_form(label)) return std::string(label);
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
