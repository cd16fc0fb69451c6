#include "dendron/document.h"

#include "lib/unicode.h"

namespace velra {

std::string& append_newline(std::string& text) {
  text.push_back('\n');
  return text;
}

namespace {

void collect_text(const Inlines& inlines, std::string& out) {
  for (const Inline& in : inlines) {
    std::visit(
        [&](const auto& n) {
          using T = std::decay_t<decltype(n)>;
          if constexpr (std::is_same_v<T, PlainText> || std::is_same_v<T, EndoEnlexis>) {
            out += n.text;
          } else if constexpr (std::is_same_v<T, EndoSimmere> || std::is_same_v<T, EndoDiaphane>) {
            collect_text(n.children, out);
          }
        },
        in.node);
  }
}

}  // namespace

std::string flatten_inline_text(const Inlines& inlines) {
  std::string raw;
  collect_text(inlines, raw);
  // Collapse every run of white space to one blank, dropping the ends.
  std::string out;
  out.reserve(raw.size());
  bool pending_blank = false;
  std::size_t i = 0;
  while (i < raw.size()) {
    std::size_t start = i;
    char32_t c = uni::next(raw, i);
    if (uni::is_white_space(c)) {
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out.push_back(' ');
    pending_blank = false;
    out.append(raw, start, i - start);
  }
  return out;
}

}  // namespace velra
