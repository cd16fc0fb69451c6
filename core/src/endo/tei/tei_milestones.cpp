/*
 * Builds milestone inlines from the n, resp, ed and unit attributes of TEI elements, then
 * normalizes them in a later pass that follows reading order. build_tei_milestone picks a scheme
 * from the edition and unit words and slugs the n value; milestone_of counts each milestone it
 * builds on the walk. The post-pass walks blocks and inlines on a heap stack and carries page
 * state and the keys already seen in a MilestoneNormalState. ParagraphOnWay and TopBlocks run that
 * pass on each node or block just before handing it to the document stream.
 */
#include <string>
#include <variant>
#include <vector>

#include "dialektos/lexical.h"
#include "endo/tei/tei_readers.h"
#include "lib/unicode.h"
#include "lib/white_space.h"

namespace velra::tei {

namespace {

// An n value longer than this many characters, counted by char_count after trimming, yields no
// milestone.
constexpr std::size_t kMaxMilestoneChars = 24;

// Replaces occurrences left to right without overlap: "1.-.-2" with ".-" to "-" gives "1--2".
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (;;) {
    std::size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text, pos, hit - pos);
    out += to;
    pos = hit + from.size();
  }
  out.append(text, pos);
  return out;
}

// True for an empty string.
bool all_ascii_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// Copies each code point that is alphanumeric or one of - . : _ as its bytes, and turns any other
// code point into one dash: "12 b" becomes "12-b".
std::string slug_milestone_value(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    char32_t c = uni::next(text, i);
    if (c == '-' || c == '.' || c == ':' || c == '_' || uni::is_alphanumeric(c))
      out.append(text, start, i - start);
    else
      out += '-';
  }
  return out;
}

// Returns an empty view when the text is all dashes and dots; "-.3a." gives "3a".
std::string_view trim_dashes_and_dots(std::string_view text) {
  std::size_t first = text.find_first_not_of("-.");
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of("-.");
  return text.substr(first, last - first + 1);
}

std::optional<Milestone> build_tei_milestone(std::string_view n_value, std::optional<std::string_view> resp,
                                            std::optional<std::string_view> ed, std::optional<std::string_view> u) {
  // An edition or unit that gives no genos counts as absent: both may
  // become the scheme, and the unit a genos.
  std::optional<std::string> edition;
  // resp takes precedence over ed, and an ed of fewer than two bytes is ignored.
  if (resp) {
    edition = genos_for_info_word(ascii_lowercase(*resp));
  } else if (ed && ed->size() >= 2) {
    edition = genos_for_info_word(ascii_lowercase(*ed));
  }
  std::optional<std::string> unit;
  if (u) {
    std::string lowered = ascii_lowercase(*u);
    for (char& c : lowered)
      if (c == '_') c = '-';
    unit = genos_for_info_word(lowered);
  }

  std::string slug = slug_milestone_value(uni::trim(n_value));
  // Trace for n " 12 . a ": the trimmed text slugs to "12-.-a", replacing ".-" gives "12--a", and
  // the loop below squeezes the dash run to give "12-a".
  std::string value = replace_all(replace_all(trim_dashes_and_dots(slug), ".-", "-"), "-.", "-");
  std::string squeezed;
  squeezed.reserve(value.size());
  for (char c : value)
    if (c != '-' || squeezed.empty() || squeezed.back() != '-') squeezed += c;

  Milestone m;
  m.value = std::move(squeezed);
  // The edition becomes the scheme and the unit becomes a suffix genos; with no edition, the unit
  // becomes the scheme; with neither, "milestone" is used.
  if (edition) {
    m.scheme = *edition;
    if (unit) m.suffix.genoses.push_back(*unit);
  } else if (unit) {
    m.scheme = *unit;
  } else {
    m.scheme = "milestone";
  }
  // A card scheme becomes perseus with a "card:" prefix, and its single genos card replaces any
  // unit genos.
  if (m.scheme == "card") {
    m.scheme = "perseus";
    m.value.insert(0, "card:");
    m.suffix.genoses.assign(1, "card");
  }
  // The check runs after the card prefix is added, so it sees the final value.
  if (!is_valid_milestone_value(m.value)) return std::nullopt;
  return m;
}

std::optional<Milestone> milestone_of(TeiWalk& w, const xml::Open& open) {
  std::optional<std::string_view> found[4];  // n, resp, ed, unit: one walk over the attributes
  find_attribute_values(open, {"n", "resp", "ed", "unit"}, found);
  const std::optional<std::string_view>& n = found[0];
  // The walk's counter goes up only for milestones that are built. TopBlocks::take relies on this
  // counter to skip the walk when nothing new was built.
  if (!n || char_count(uni::trim(*n)) > kMaxMilestoneChars) return std::nullopt;
  std::optional<Milestone> m = build_tei_milestone(*n, found[1], found[2], found[3]);
  if (m) ++w.milestones;
  return m;
}

// ---- post-pass -------------------------------------------------------------

namespace {

// A bekker value of digits only is prefixed with the current page, so page "1453a" then "10" gives
// "1453a10". Any other bekker value becomes the page. In other schemes, a page genos sets the
// page, and a section value that starts with the page takes the page's scheme.
void normalize_milestone(Inline& in, Milestone& m, MilestoneNormalState& state) {
  if (m.scheme == "bekker") {
    if (all_ascii_digits(m.value)) {
      if (!state.page.empty()) m.value.insert(0, state.page);
    } else {
      state.page = m.value;
      state.page_scheme = m.scheme;
    }
  } else {
    bool sets_page = false;
    for (const std::string& g : m.suffix.genoses)
      if (g == "page") sets_page = true;
    if (sets_page) {
      state.page = m.value;
      state.page_scheme = m.scheme;
    } else if (m.scheme == "section" && !state.page_scheme.empty() && m.value.starts_with(state.page)) {
      m.scheme = state.page_scheme;
    }
  }
  std::string key = m.scheme;
  key += ':';
  key += m.value;
  // The seen set lasts as long as the state. A repeated scheme:value anywhere later therefore
  // replaces the whole inline with a single space.
  if (!state.seen.insert(std::move(key)).second) in = make_plain_text(" ");
}

// What is left to visit, in document order: the last item is next.
using Pending = std::vector<std::variant<Block*, Inlines*, Inline*>>;

// Only what holds or is a milestone: the rest would be visited for nothing.
void push_inlines(Pending& pending, Inlines& inlines) {
  // Items are pushed in reverse, so the first inline is the one popped first.
  for (auto it = inlines.rbegin(); it != inlines.rend(); ++it)
    if (std::holds_alternative<EndoSimmere>(it->node) || std::holds_alternative<EndoDiaphane>(it->node) ||
        std::holds_alternative<Milestone>(it->node))
      pending.emplace_back(&*it);
}

void push_blocks(Pending& pending, Blocks& blocks) {
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) pending.emplace_back(&*it);
}

// Page state runs through the document in order, so the walk keeps the
// order of a reading; its stack is on the heap.
void normalize_in_order(Pending& pending, MilestoneNormalState& state) {
  while (!pending.empty()) {
    auto item = pending.back();
    pending.pop_back();
    if (Inlines** run = std::get_if<Inlines*>(&item)) {
      push_inlines(pending, **run);
    } else if (Inline** one = std::get_if<Inline*>(&item)) {
      Inline& in = **one;
      if (auto* sim = std::get_if<EndoSimmere>(&in.node))
        push_inlines(pending, sim->children);
      else if (auto* dia = std::get_if<EndoDiaphane>(&in.node))
        push_inlines(pending, dia->children);
      else if (auto* m = std::get_if<Milestone>(&in.node))
        normalize_milestone(in, *m, state);
    } else {
      Block& b = *std::get<Block*>(item);
      if (auto* p = std::get_if<Paragraph>(&b.node)) {
        push_inlines(pending, p->inlines);
      } else if (auto* ps = std::get_if<ParaSimmere>(&b.node)) {
        // Pushing the hypograph, then the children, then the lemma means the lemma is visited
        // first and the hypograph last. Stichoi follow the same order, with their stanza lines in
        // between.
        pending.emplace_back(&ps->hypograph);
        push_blocks(pending, ps->children);
        pending.emplace_back(&ps->lemma);
      } else if (auto* st = std::get_if<Stichoi>(&b.node)) {
        pending.emplace_back(&st->hypograph);
        for (auto s = st->stanzas.rbegin(); s != st->stanzas.rend(); ++s)
          for (auto line = s->rbegin(); line != s->rend(); ++line) pending.emplace_back(&*line);
        pending.emplace_back(&st->lemma);
      } else if (auto* d = std::get_if<Diaphane>(&b.node)) {
        push_blocks(pending, d->children);
      } else if (auto* e = std::get_if<Englossis>(&b.node)) {
        push_blocks(pending, e->children);
      }
    }
  }
}

}  // namespace

void normalize_milestone_inlines(Inlines& inlines, MilestoneNormalState& state) {
  // The whole list goes on the stack as one item and is expanded when it is popped.
  Pending pending{&inlines};
  normalize_in_order(pending, state);
}

void normalize_tei_milestones(Blocks& blocks, MilestoneNormalState& state) {
  Pending pending;
  push_blocks(pending, blocks);
  normalize_in_order(pending, state);
}

void normalize_milestone_inline(Inline& in, MilestoneNormalState& state) {
  // Most nodes are texts, which hold none.
  if (std::holds_alternative<PlainText>(in.node)) return;
  Pending pending{&in};
  normalize_in_order(pending, state);
}

void ParagraphOnWay::open_now() {
  if (line)
    top.out.open_line();
  else
    top.out.open_paragraph();
  open = true;
}

void ParagraphOnWay::node(Inline& in) {
  begin();
  // Each node is normalized right before it is emitted, so the page state matches what the sink
  // has already received.
  if (top.normalizes) normalize_milestone_inline(in, top.milestones);
  emit_inline(in, top.out);
}

void ParagraphOnWay::nodes(Inlines& inlines) {
  for (Inline& in : inlines) node(in);
  // Every node has been handed on by this point, so the list is emptied and cannot be emitted
  // twice.
  inlines.clear();
}

void ParagraphOnWay::close(Inlines& inlines) {
  for (Inline& in : inlines) {
    if (top.normalizes) normalize_milestone_inline(in, top.milestones);
    emit_inline(in, top.out);
  }
  inlines.clear();
  if (line)
    top.out.close_line();
  else
    top.out.close_paragraph();
}

void TopBlocks::take(Blocks& blocks, bool any_milestone) {
  // With no milestone built since the last blocks were taken, the walk is skipped entirely.
  if (any_milestone && normalizes) normalize_tei_milestones(blocks, milestones);
  for (Block& b : blocks) out.block(b);
  blocks.clear();
}

void TopBlocks::open(Block& container) {
  closings_.push_back(closing_of(container));
  out.open(container);
}

void TopBlocks::close() {
  // Writes the closing that open recorded for the innermost container, so each call needs a
  // matching earlier open.
  Block closing = std::move(closings_.back());
  closings_.pop_back();
  out.close(closing);
}

TeiResult TopBlocks::close_or_build(TopBlocks* top, std::string symbol, Blocks& children, Inlines& hypograph) {
  TeiResult out;
  // Without a sink, the block is built whole from its children. With a sink, those children were
  // already handed on, so the closing carries only the hypograph.
  if (top == nullptr) {
    out.block = make_para_block(std::move(symbol), true, {}, std::move(children), std::move(hypograph));
    return out;
  }
  Block closing = make_para_block(std::move(symbol), true, {}, {}, std::move(hypograph));
  top->close(closing);
  out.handed = true;
  return out;
}

void TopBlocks::close(Block& closing) {
  // The closing recorded by open is dropped in favor of the one given here. It is normalized after
  // the children, so its milestones see their page state.
  closings_.pop_back();
  Blocks one;
  one.push_back(std::move(closing));
  if (normalizes) normalize_tei_milestones(one, milestones);
  out.close(one.front());
}

}  // namespace velra::tei
