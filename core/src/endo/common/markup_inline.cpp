/*
 * Reads the inline constructs the markup importers share and emits them on the document stream. A
 * MarkupInlineRun reads one construct at a time at an offset. It either finishes the step and
 * returns the next offset, or hands back an InlineNesting whose inner text is to be read one level
 * deeper. The InlineEmitter gathers plain characters into one pending text and flushes it before
 * every group or leaf, so events keep the text's order. Its kept nodes are refilled for each
 * event, since a consumer may move from them.
 */
#include "endo/common/markup_inline.h"

#include <utility>

#include "dendron/builders.h"
#include "dendron/call_context.h"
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
    // A nonzero result means a White_Space character starts at i.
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
  // The first ">" after the "<"; npos is rejected by the other overload.
  return match_autolink(text, lt, text.find('>', lt + 1));
}

std::optional<std::pair<std::string, std::size_t>> match_autolink(std::string_view text, std::size_t lt,
                                                                  std::size_t gt) {
  if (gt == npos) return std::nullopt;
  // Both brackets are left out: with lt 0 and gt 9, inner is text[1..8].
  std::string_view inner = text.substr(lt + 1, gt - lt - 1);
  if (!is_autolink_inner(inner)) return std::nullopt;
  return std::pair{std::string(inner), gt + 1};
}

MarkupInlineRun::MarkupInlineRun(std::string_view text, InlineEmitter& e)
    : emit(e),
      text_(text),
      close_bracket_(text, "]"),
      close_paren_(text, ")"),
      close_angle_(text, ">"),
      backquote_(text, "`") {}

// Lazily, only a flag is set; before() opens the paragraph at the first event, so a paragraph with
// no events is never opened.
void InlineEmitter::open_paragraph(bool lazily) {
  if (lazily) {
    lazy_paragraph_ = true;
    return;
  }
  paragraph_open_ = true;
  out_.open_paragraph();
}

void InlineEmitter::close_paragraph() {
  // Flushed first, so the last pending text lands inside the paragraph before it closes.
  flush();
  lazy_paragraph_ = false;
  heading_mark_ = 0;
  // Dropped, so the next paragraph's texts are not taken as views into a buffer that no longer
  // lives.
  buffer_ = std::string_view();
  if (paragraph_open_) out_.close_paragraph();
  paragraph_open_ = false;
}

void InlineEmitter::empty_diaphane() {
  Inline open{EndoDiaphane{}};
  out_.open_group(open);
  Inline close{EndoDiaphane{}};
  out_.close_group(close);
}

NodeText InlineEmitter::text_node(std::string_view s) const {
  // A view only when s lies wholly inside one of these; any other text is copied.
  if (within(s, buffer_) || within(s, call_context().viewable)) return NodeText::view(s);
  return NodeText(s);
}

void InlineEmitter::emit_text(std::string_view s) {
  before(true, s.empty() ? '\0' : s.front());
  NodeText t = text_node(s);
  out_.text(t);
}

void InlineEmitter::flush() {
  if (is_owned_) {
    is_owned_ = false;
    if (owned_.empty()) return;
    before(true, owned_.front());
    // A NodeText built from a string_view copies (views go through NodeText::view), so owned_ can
    // be cleared, keeping its capacity, before the event.
    NodeText t(std::string_view{owned_});
    owned_.clear();
    out_.text(t);
  } else if (!view_.empty()) {
    std::string_view v = view_;
    view_ = std::string_view();
    // before() runs ahead of the text event, so an opened paragraph or heading guard precedes it.
    before(true, v.front());
    NodeText t = text_node(v);
    out_.text(t);
  }
}

namespace {

// What a consumer left in the node kept for the next group (seldom
// anything): made an endo-simmere of no children and no suffix again. Apart,
// so that the common case costs a few tests.
[[gnu::noinline]] EndoSimmere& renew_simmere(Inline& group) {
  auto* e = std::get_if<EndoSimmere>(&group.node);
  if (e == nullptr) {
    group = Inline{EndoSimmere{}};
    e = &std::get<EndoSimmere>(group.node);
  }
  e->children.clear();
  e->suffix = Suffix{};
  return *e;
}

}  // namespace

Inline& InlineEmitter::simmere_node(std::string_view symbol) {
  auto* e = std::get_if<EndoSimmere>(&group_.node);
  // The kept node is reused unless a consumer replaced it or left children or a suffix in it.
  if (e == nullptr || !e->children.empty() || !e->suffix.empty()) e = &renew_simmere(group_);
  // The symbol is rewritten only when its bytes differ, which keeps its room.
  if (!same_bytes(e->symbol, symbol)) e->symbol.assign(symbol.data(), symbol.size());
  e->bracket_matching = true;
  return group_;
}

void InlineEmitter::open_simmere(std::string_view symbol) {
  flush();
  // A group is not a text, so a pending heading guard is dropped without a diaphane.
  before(false, 0);
  out_.open_group(simmere_node(symbol));
}

void InlineEmitter::close_simmere(std::string_view symbol) {
  flush();
  out_.close_group(simmere_node(symbol));
}

void InlineEmitter::plain_simmere(std::string_view symbol, std::string_view text) {
  // With no text, the group goes with no child; otherwise open, text and close go as one node
  // event.
  if (text.empty()) {
    open_simmere(symbol);
    close_simmere(symbol);
    return;
  }
  flush();
  before(false, 0);
  out_.node(simmere_of_text(symbol, text));
}

void InlineEmitter::link(std::string_view url) {
  if (url.empty()) {
    // Its one text is empty, and goes on all the same.
    open_simmere("><");
    emit_text(url);
    close_simmere("><");
    return;
  }
  plain_simmere("><", url);
}

Inline& InlineEmitter::simmere_of_text(std::string_view symbol, std::string_view text) {
  auto* e = std::get_if<EndoSimmere>(&whole_.node);
  // whole_ is rebuilt only when it is no endo-simmere or a suffix was left in it; otherwise its
  // single PlainText child is reused.
  if (e == nullptr || !e->suffix.empty()) {
    whole_ = Inline{EndoSimmere{}};
    e = &std::get<EndoSimmere>(whole_.node);
  }
  if (!same_bytes(e->symbol, symbol)) e->symbol.assign(symbol.data(), symbol.size());
  e->bracket_matching = true;
  if (e->children.size() != 1 || !std::holds_alternative<PlainText>(e->children.front().node)) {
    e->children.clear();
    e->children.emplace_back(PlainText{});
  }
  std::get<PlainText>(e->children.front().node).text = text_node(text);
  return whole_;
}

void InlineEmitter::callout(std::string_view label) {
  flush();
  before(false, 0);
  Deixis& callout = leaf_node<Deixis>();
  callout.symbol.assign(1, '^');
  // Through onym_for_label, as the footnote's definition is, so the callout and its target get the
  // same onym.
  callout.onym = onym_for_label(label);
  if (!callout.suffix.empty()) callout.suffix = Suffix{};
  out_.leaf(leaf_);
}

void InlineEmitter::code(std::string_view text) {
  flush();
  before(false, 0);
  EndoEnlexis& code = leaf_node<EndoEnlexis>();
  code.text.assign(text);
  if (!code.suffix.empty()) code.suffix = Suffix{};
  out_.leaf(leaf_);
}

void InlineEmitter::open_nested(const InlineNesting& how) {
  // Only an emphasis opens a group; a spread text and a labelled link's label go on in place.
  if (how.kind == InlineNesting::Kind::Simmere) open_simmere(how.symbol_or_url);
}

void InlineEmitter::close_nested(const InlineNesting& how) {
  switch (how.kind) {
    case InlineNesting::Kind::Simmere:
      close_simmere(how.symbol_or_url);
      break;
    case InlineNesting::Kind::Spread:
      break;
    case InlineNesting::Kind::LabelledLink:
      // The label was emitted in place, so the URL follows it in parentheses.
      add_text(" (");
      link(how.symbol_or_url);
      add_text(")");
      break;
  }
}

void InlineEmitter::add_nested_plain(const InlineNesting& how) {
  switch (how.kind) {
    case InlineNesting::Kind::Simmere:
      plain_simmere(how.symbol_or_url, how.inner);
      break;
    case InlineNesting::Kind::Spread:
      add_text(how.inner);
      break;
    case InlineNesting::Kind::LabelledLink:
      add_text(how.inner);
      add_text(" (");
      link(how.symbol_or_url);
      add_text(")");
      break;
  }
}

std::optional<InlineNesting> MarkupInlineRun::open_link(std::size_t k, std::size_t& next) {
  const std::size_t n = text_.size();
  // After "!" the "[" is never a link opener. For "[a](b)" at k 0: close is 2, "(" is at 3 and
  // paren is 5.
  std::size_t close = (k > 0 && text_[k - 1] == '!') ? npos : close_bracket_.at_or_after(k + 1);
  std::size_t paren = npos;
  if (close != npos && close + 1 < n && text_[close + 1] == '(') paren = close_paren_.at_or_after(close + 2);
  if (paren == npos) {
    emit.add_text(text_.substr(k, 1));
    next = k + 1;
    return std::nullopt;
  }
  std::string_view label = text_.substr(k + 1, close - k - 1);
  std::string_view url = uni::trim(text_.substr(close + 2, paren - close - 2));
  InlineNesting how;
  how.inner = label;
  how.resume = paren + 1;
  // With an empty URL, how stays Spread: "[a]()" reads as the plain label "a" with no link.
  if (!url.empty()) {
    std::string_view trimmed = uni::trim(label);
    // "[b](b)" or "[ ](b)" gives the bare link to "b" with next 6; "[a](b)" hands back a
    // LabelledLink resuming at 6.
    if (trimmed.empty() || trimmed == url) {
      emit.link(url);
      next = paren + 1;
      return std::nullopt;
    }
    how.kind = InlineNesting::Kind::LabelledLink;
    how.symbol_or_url = url;
  }
  return how;
}

std::optional<InlineNesting> MarkupInlineRun::add_link(std::string_view label, std::string_view url,
                                                       std::size_t resume) {
  std::string_view trimmed = uni::trim(label);
  if (trimmed.empty() || trimmed == url) {
    emit.link(url);
    return std::nullopt;
  }
  InlineNesting how;
  how.kind = InlineNesting::Kind::LabelledLink;
  how.symbol_or_url = url;
  how.inner = label;
  how.resume = resume;
  return how;
}

std::optional<InlineNesting> MarkupInlineRun::open_star_emphasis(std::size_t k, ForwardFind& star,
                                                                 ForwardFind& double_star, std::size_t& next) {
  // For "**a**" at k 0: strong, width 2, the closer at 3, inner "a" and resume 5.
  bool strong = k + 1 < text_.size() && text_[k + 1] == '*';
  std::size_t width = strong ? 2 : 1;
  std::size_t close = (strong ? double_star : star).at_or_after(k + width);
  if (close == npos) {
    emit.add_text(text_.substr(k, 1));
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

std::size_t MarkupInlineRun::read_autolink(std::size_t k) {
  std::size_t gt = close_angle_.at_or_after(k + 1);
  // Without a ">" the inner text is empty, which is_autolink_inner rejects, so the "<" goes as
  // text.
  std::string_view inner = gt == npos ? std::string_view() : text_.substr(k + 1, gt - k - 1);
  if (!is_autolink_inner(inner)) {
    emit.add_text(text_.substr(k, 1));
    return k + 1;
  }
  emit.link(inner);
  return gt + 1;
}

std::size_t MarkupInlineRun::read_escape(std::size_t k) {
  // "\*" emits "*" and skips both bytes; before any other byte the backslash itself is text.
  if (k + 1 < text_.size() && is_ascii_punctuation(text_[k + 1])) {
    emit.add_text(text_.substr(k + 1, 1));
    return k + 2;
  }
  emit.add_text(text_.substr(k, 1));
  return k + 1;
}

std::size_t MarkupInlineRun::read_code(std::size_t k) {
  // "`x`" at k 0 gives the code "x" and resumes at 3; with no closing backquote the backquote is
  // text.
  std::size_t close = backquote_.at_or_after(k + 1);
  if (close == npos) {
    emit.add_text(text_.substr(k, 1));
    return k + 1;
  }
  emit.code(text_.substr(k + 1, close - k - 1));
  return close + 1;
}

ParaSimmere& reset_para_simmere(Block& block, std::string_view symbol, bool bracket_matching) {
  auto* p = std::get_if<ParaSimmere>(&block.node);
  if (p == nullptr) {
    block = Block{ParaSimmere{}};
    p = &std::get<ParaSimmere>(block.node);
  }
  p->symbol.assign(symbol);
  p->bracket_matching = bracket_matching;
  // Each part is emptied only when it holds something, keeping the room it has; taxis is always
  // reset.
  p->taxis = Taxis{};
  if (!p->lemma.empty()) p->lemma.clear();
  if (!p->children.empty()) p->children.clear();
  if (!p->suffix.empty()) p->suffix = Suffix{};
  if (!p->hypograph.empty()) p->hypograph.clear();
  return *p;
}

bool can_open_emphasis(std::string_view text, std::size_t i) {
  // In "a*b" the "*" at 1 cannot open; in "(*b" it can. "**" never opens at its first star, since
  // the next byte is the same.
  if (i > 0 && uni::white_space_before(text, i) == 0) {
    char prev = text[i - 1];
    if (prev != '"' && prev != '\'' && prev != '(' && prev != '[' && prev != '{') return false;
  }
  return i + 1 < text.size() && text[i + 1] != text[i] && uni::white_space_at(text, i + 1) == 0;
}

std::size_t ClosingEmphasisSearch::operator()(std::string_view text, std::size_t from) const {
  for (std::size_t j = text.find(delimiter, from); j != npos; j = text.find(delimiter, j + 1)) {
    // A delimiter at the start or after White_Space cannot close; for "*a* b" from 1, j is 2 and
    // the space after it makes it the closer.
    if (j == 0 || uni::white_space_before(text, j) != 0) continue;
    if (j + 1 == text.size() || is_ascii_punctuation(text[j + 1]) || uni::white_space_at(text, j + 1) != 0)
      return j;
  }
  return npos;
}

}  // namespace velra
