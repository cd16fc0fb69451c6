#include "endo/common/markup_inline.h"

#include <utility>

#include "endo/common/identifiers.h"
#include "endo/markdown.h"
#include "endo/xml/xml.h"
#include "lib/white_space.h"

namespace velra {

namespace {
constexpr auto npos = std::string_view::npos;
}  // namespace

MarkupInlineRun::MarkupInlineRun(std::string_view text)
    : text_(text),
      close_bracket_(text, "]"),
      close_paren_(text, ")"),
      close_angle_(text, ">"),
      backquote_(text, "`") {}

void InlineGather::flush() {
  if (pending_.empty()) return;
  out_.push_back(Inline{PlainText{std::move(pending_)}});
  pending_.clear();
}

Inlines InlineGather::finish() {
  flush();
  return std::move(out_);
}

void InlineGather::add_node(Inline in) {
  flush();
  out_.push_back(std::move(in));
}

void InlineGather::add_nodes(Inlines more) {
  flush();
  if (out_.empty()) {
    out_ = std::move(more);
    return;
  }
  out_.reserve(out_.size() + more.size());
  for (Inline& in : more) out_.push_back(std::move(in));
}

std::size_t MarkupInlineRun::read_link(std::size_t k, NestedInlineParse nested, std::size_t& depth) {
  const std::size_t n = text_.size();
  std::size_t close = (k > 0 && text_[k - 1] == '!') ? npos : close_bracket_.at_or_after(k + 1);
  std::size_t paren = npos;
  if (close != npos && close + 1 < n && text_[close + 1] == '(') paren = close_paren_.at_or_after(close + 2);
  if (paren == npos) {
    add_text('[');
    return k + 1;
  }
  std::string_view label = text_.substr(k + 1, close - k - 1);
  std::string_view url = uni::trim(text_.substr(close + 2, paren - close - 2));
  if (url.empty()) {
    add_nodes(nested(label, depth));
  } else {
    add_link(label, url, nested, depth);
  }
  return paren + 1;
}

void MarkupInlineRun::add_link(std::string_view label, std::string_view url, NestedInlineParse nested,
                               std::size_t& depth) {
  std::string_view trimmed = uni::trim(label);
  if (trimmed.empty() || trimmed == url) {
    add_node(make_link_inline(std::string(url)));
    return;
  }
  add_nodes(nested(label, depth));
  add_node(Inline{PlainText{" ("}});
  add_node(make_link_inline(std::string(url)));
  add_node(Inline{PlainText{")"}});
}

std::size_t MarkupInlineRun::read_star_emphasis(std::size_t k, ForwardFind& star, ForwardFind& double_star,
                                               NestedInlineParse nested, std::size_t& depth) {
  bool strong = k + 1 < text_.size() && text_[k + 1] == '*';
  std::size_t width = strong ? 2 : 1;
  std::size_t close = (strong ? double_star : star).at_or_after(k + width);
  if (close == npos) {
    add_text('*');
    return k + 1;
  }
  Inlines children = nested(text_.substr(k + width, close - k - width), depth);
  add_node(make_endo_simmere(strong ? "**" : "*", std::move(children)));
  return close + width;
}

void MarkupInlineRun::add_callout(std::string_view label) {
  Deixis callout;
  callout.symbol = "^";
  callout.onym = onym_for_label(label);
  add_node(Inline{std::move(callout)});
}

std::size_t MarkupInlineRun::read_autolink(std::size_t k) {
  auto link = match_autolink(text_, k, close_angle_.at_or_after(k + 1));
  if (!link) {
    add_text('<');
    return k + 1;
  }
  add_node(make_link_inline(std::move(link->first)));
  return link->second;
}

std::size_t MarkupInlineRun::read_escape(std::size_t k) {
  if (k + 1 < text_.size() && is_ascii_punctuation(text_[k + 1])) {
    add_text(text_[k + 1]);
    return k + 2;
  }
  add_text('\\');
  return k + 1;
}

std::size_t MarkupInlineRun::read_code(std::size_t k) {
  std::size_t close = backquote_.at_or_after(k + 1);
  if (close == npos) {
    add_text('`');
    return k + 1;
  }
  EndoEnlexis code;
  code.text = std::string(text_.substr(k + 1, close - k - 1));
  add_node(Inline{std::move(code)});
  return close + 1;
}

}  // namespace velra
