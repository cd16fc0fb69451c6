#include "endo/common/markup_inline.h"

#include <utility>

#include "dendron/builders.h"
#include "endo/common/identifiers.h"
#include "lib/white_space.h"

namespace velra {

namespace {
constexpr auto npos = std::string_view::npos;

// Whether the text between "<" and ">" is an autolink: a scheme of a letter
// and then letters, digits, "+", "-" or ".", a ":" with text after it, and
// no White_Space or "<".
bool is_autolink_inner(std::string_view inner) {
  if (inner.empty()) return false;
  std::size_t colon = npos;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    char c = inner[i];
    if (c == '<' || uni::white_space_at(inner, i) != 0) return false;
    if (c == ':' && colon == npos) colon = i;
  }
  if (colon == npos || colon == 0 || colon + 1 == inner.size() || !is_ascii_letter(inner[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    char c = inner[i];
    if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

std::optional<std::pair<std::string, std::size_t>> match_autolink(std::string_view text, std::size_t lt) {
  return match_autolink(text, lt, text.find('>', lt + 1));
}

std::optional<std::pair<std::string, std::size_t>> match_autolink(std::string_view text, std::size_t lt,
                                                                  std::size_t gt) {
  if (gt == npos) return std::nullopt;
  std::string_view inner = text.substr(lt + 1, gt - lt - 1);
  if (!is_autolink_inner(inner)) return std::nullopt;
  return std::pair{std::string(inner), gt + 1};
}

MarkupInlineRun::MarkupInlineRun(std::string_view text)
    : InlineGather(text.size()),
      text_(text),
      close_bracket_(text, "]"),
      close_paren_(text, ")"),
      close_angle_(text, ">"),
      backquote_(text, "`") {}

void InlineGather::next_chunk() {
  if (pieces_ != nullptr) {
    pieces_->grown(out_);
    if (out_.size() < ParagraphPieces::kPiece) return;
    // Texts alone stayed (a run never holds two side by side, so this is
    // not met): the rest of the run is gathered, and comes from finish().
    pieces_ = nullptr;
  }
  chunks_.push_back(std::move(out_));
  out_ = Inlines();
  out_.reserve(kChunkNodes);
}

void InlineGather::flush() {
  if (is_owned_) {
    if (!owned_.empty()) push(make_plain_text(owned_));
    owned_.clear();
    is_owned_ = false;
  } else if (!view_.empty()) {
    push(make_plain_text(view_));
    view_ = std::string_view();
  }
}

Inlines InlineGather::finish() {
  flush();
  if (chunks_.empty()) return std::move(out_);
  std::size_t total = out_.size();
  for (const Inlines& chunk : chunks_) total += chunk.size();
  Inlines all;
  all.reserve(total);
  for (Inlines& chunk : chunks_) {
    for (Inline& in : chunk) all.push_back(std::move(in));
    Inlines().swap(chunk);
  }
  chunks_.clear();
  for (Inline& in : out_) all.push_back(std::move(in));
  Inlines().swap(out_);
  return all;
}

void InlineGather::add_node(Inline&& in) {
  flush();
  push(std::move(in));
}

void InlineGather::add_plain_simmere(std::string_view symbol, std::string_view text) {
  Inline sim = make_endo_simmere(std::string(symbol), text.empty() ? Inlines() : make_plain_inlines(text));
  emplace_node(std::move(std::get<EndoSimmere>(sim.node)));
}

void InlineGather::add_nodes(Inlines more) {
  std::size_t begin = 0;
  std::size_t end = more.size();
  if (end == 0) return;
  if (has_pending()) {
    if (auto* first = std::get_if<PlainText>(&more.front().node)) {
      owned().append(first->text);
      begin = 1;
    }
  }
  PlainText* last = begin < end ? std::get_if<PlainText>(&more[end - 1].node) : nullptr;
  if (last != nullptr) --end;
  if (begin < end) {
    flush();
    if (out_.empty() && chunks_.empty() && begin == 0 && end == more.size()) {
      out_ = std::move(more);
      return;
    }
    for (std::size_t k = begin; k < end; ++k) push(std::move(more[k]));
  }
  if (last != nullptr) {
    if (!has_pending()) {
      owned_ = std::move(last->text);
      view_ = std::string_view();
      is_owned_ = true;
    } else {
      owned().append(last->text);
    }
  }
}

void InlineGather::add_nested(const InlineNesting& how, Inlines children) {
  switch (how.kind) {
    case InlineNesting::Kind::Simmere:
      add_node(make_endo_simmere(how.symbol_or_url, std::move(children)));
      break;
    case InlineNesting::Kind::Spread:
      add_nodes(std::move(children));
      break;
    case InlineNesting::Kind::LabelledLink:
      add_nodes(std::move(children));
      add_text(" (");
      add_node(make_link_inline(how.symbol_or_url));
      add_text(")");
      break;
  }
}

void InlineGather::add_nested_plain(const InlineNesting& how) {
  switch (how.kind) {
    case InlineNesting::Kind::Simmere:
      add_plain_simmere(how.symbol_or_url, how.inner);
      break;
    case InlineNesting::Kind::Spread:
      add_text(how.inner);
      break;
    case InlineNesting::Kind::LabelledLink:
      add_text(how.inner);
      add_text(" (");
      add_plain_simmere("><", how.symbol_or_url);  // a link: its URL is never empty
      add_text(")");
      break;
  }
}

std::optional<InlineNesting> MarkupInlineRun::open_link(std::size_t k, std::size_t& next) {
  const std::size_t n = text_.size();
  std::size_t close = (k > 0 && text_[k - 1] == '!') ? npos : close_bracket_.at_or_after(k + 1);
  std::size_t paren = npos;
  if (close != npos && close + 1 < n && text_[close + 1] == '(') paren = close_paren_.at_or_after(close + 2);
  if (paren == npos) {
    add_text(text_.substr(k, 1));
    next = k + 1;
    return std::nullopt;
  }
  std::string_view label = text_.substr(k + 1, close - k - 1);
  std::string_view url = uni::trim(text_.substr(close + 2, paren - close - 2));
  InlineNesting how;
  how.inner = label;
  how.resume = paren + 1;
  if (!url.empty()) {
    std::string_view trimmed = uni::trim(label);
    if (trimmed.empty() || trimmed == url) {
      add_plain_simmere("><", url);  // a link to url
      next = paren + 1;
      return std::nullopt;
    }
    how.kind = InlineNesting::Kind::LabelledLink;
    how.symbol_or_url = std::string(url);
  }
  return how;
}

std::size_t MarkupInlineRun::read_link(std::size_t k, NestedInlineParse nested, std::size_t& depth) {
  std::size_t next = 0;
  auto how = open_link(k, next);
  if (!how) return next;
  add_nested(*how, nested(how->inner, depth));
  return how->resume;
}

void MarkupInlineRun::add_link(std::string_view label, std::string_view url, NestedInlineParse nested,
                               std::size_t& depth) {
  std::string_view trimmed = uni::trim(label);
  if (trimmed.empty() || trimmed == url) {
    add_node(make_link_inline(url));
    return;
  }
  add_nodes(nested(label, depth));
  add_text(" (");
  add_node(make_link_inline(url));
  add_text(")");
}

std::optional<InlineNesting> MarkupInlineRun::open_star_emphasis(std::size_t k, ForwardFind& star,
                                                                 ForwardFind& double_star, std::size_t& next) {
  bool strong = k + 1 < text_.size() && text_[k + 1] == '*';
  std::size_t width = strong ? 2 : 1;
  std::size_t close = (strong ? double_star : star).at_or_after(k + width);
  if (close == npos) {
    add_text(text_.substr(k, 1));
    next = k + 1;
    return std::nullopt;
  }
  InlineNesting how;
  how.kind = InlineNesting::Kind::Simmere;
  how.symbol_or_url = strong ? "**" : "*";
  how.inner = text_.substr(k + width, close - k - width);
  how.resume = close + width;
  return how;
}

std::size_t MarkupInlineRun::read_star_emphasis(std::size_t k, ForwardFind& star, ForwardFind& double_star,
                                               NestedInlineParse nested, std::size_t& depth) {
  std::size_t next = 0;
  auto how = open_star_emphasis(k, star, double_star, next);
  if (!how) return next;
  add_nested(*how, nested(how->inner, depth));
  return how->resume;
}

void MarkupInlineRun::add_callout(std::string_view label) {
  Deixis callout;
  callout.symbol = "^";
  callout.onym = onym_for_label(label);
  add_node(Inline{std::move(callout)});
}

std::size_t MarkupInlineRun::read_autolink(std::size_t k) {
  std::size_t gt = close_angle_.at_or_after(k + 1);
  std::string_view inner = gt == npos ? std::string_view() : text_.substr(k + 1, gt - k - 1);
  if (!is_autolink_inner(inner)) {
    add_text(text_.substr(k, 1));
    return k + 1;
  }
  add_plain_simmere("><", inner);  // a link: its URL is never empty
  return gt + 1;
}

std::size_t MarkupInlineRun::read_escape(std::size_t k) {
  if (k + 1 < text_.size() && is_ascii_punctuation(text_[k + 1])) {
    add_text(text_.substr(k + 1, 1));
    return k + 2;
  }
  add_text(text_.substr(k, 1));
  return k + 1;
}

std::size_t MarkupInlineRun::read_code(std::size_t k) {
  std::size_t close = backquote_.at_or_after(k + 1);
  if (close == npos) {
    add_text(text_.substr(k, 1));
    return k + 1;
  }
  emplace_node(EndoEnlexis{}).text = text_.substr(k + 1, close - k - 1);
  return close + 1;
}

bool can_open_emphasis(std::string_view text, std::size_t i) {
  if (i > 0 && uni::white_space_before(text, i) == 0) {
    char prev = text[i - 1];
    if (prev != '"' && prev != '\'' && prev != '(' && prev != '[' && prev != '{') return false;
  }
  return i + 1 < text.size() && text[i + 1] != text[i] && uni::white_space_at(text, i + 1) == 0;
}

std::size_t ClosingEmphasisSearch::operator()(std::string_view text, std::size_t from) const {
  for (std::size_t j = text.find(delimiter, from); j != npos; j = text.find(delimiter, j + 1)) {
    if (j == 0 || uni::white_space_before(text, j) != 0) continue;
    if (j + 1 == text.size() || is_ascii_punctuation(text[j + 1]) || uni::white_space_at(text, j + 1) != 0)
      return j;
  }
  return npos;
}

}  // namespace velra
