/*
 * Builds the nodes that go into a document tree: plain texts, paragraphs, endo- and para-simmeres,
 * stichoi and headings, with bracket matching on by default. Most lists a builder stores first
 * pass through fitted, which drops spare capacity. make_para_simmere and make_stichoi return empty
 * shells for the caller to fill, and make_block then fits their lists and wraps them in a Block.
 * The append helpers move one list onto the end of another.
 */
#include "dendron/builders.h"

#include <iterator>
#include <utility>

namespace velra {

namespace {

// A finished list keeps no room to grow: a tree holds many of them at once.
// A long one keeps its room instead: fitting it would hold it twice over
// while it is copied, and at most a few such lists stand in a tree.
template <class List>
List fitted(List list) {
  constexpr std::size_t kLongList = 4096;
  // A list is shrunk only when it has spare room and fewer than 4096 entries: size 10 with
  // capacity 16 is shrunk, but size 5000 with capacity 8192 keeps its room.
  if (list.capacity() > list.size() && list.size() < kLongList) list.shrink_to_fit();
  return list;
}

}  // namespace

Inline make_plain_text(std::string_view text) { return Inline{PlainText{NodeText::of(text)}}; }

Inline make_plain_text(NodeText&& text) { return Inline{PlainText{std::move(text)}}; }

Inlines make_plain_inlines(std::string_view text) {
  Inlines run;
  run.push_back(make_plain_text(text));
  return run;
}

Inlines make_plain_inlines(NodeText&& text) {
  Inlines run;
  run.push_back(make_plain_text(std::move(text)));
  return run;
}

Block make_paragraph(Inlines inlines) { return Block{Paragraph{fitted(std::move(inlines))}}; }

Inline make_endo_simmere(std::string symbol, Inlines children, std::vector<std::string> genoses) {
  EndoSimmere sim;
  sim.symbol = std::move(symbol);
  sim.children = fitted(std::move(children));
  sim.suffix.genoses = std::move(genoses);
  sim.bracket_matching = true;
  return Inline{std::move(sim)};
}

Inline make_link_inline(std::string_view url) { return make_endo_simmere("><", make_plain_inlines(url)); }

Block make_sim_paragraph(std::string symbol, Inlines inlines) {
  Paragraph p;
  p.inlines.push_back(make_endo_simmere(std::move(symbol), std::move(inlines)));
  return Block{std::move(p)};
}

ParaSimmere make_para_simmere(std::string symbol) {
  ParaSimmere sim;
  sim.symbol = std::move(symbol);
  sim.bracket_matching = true;
  return sim;
}

Block make_para_block(std::string symbol, bool bracket_matching, Inlines lemma, Blocks children,
                      Inlines hypograph) {
  ParaSimmere p = make_para_simmere(std::move(symbol));
  // Overrides the bracket matching that make_para_simmere turned on.
  p.bracket_matching = bracket_matching;
  p.lemma = std::move(lemma);
  p.children = std::move(children);
  p.hypograph = std::move(hypograph);
  return make_block(std::move(p));
}

Block make_block(ParaSimmere sim) {
  sim.lemma = fitted(std::move(sim.lemma));
  sim.children = fitted(std::move(sim.children));
  sim.hypograph = fitted(std::move(sim.hypograph));
  return Block{std::move(sim)};
}

Stichoi make_stichoi(std::string symbol) {
  Stichoi s;
  s.symbol = std::move(symbol);
  s.bracket_matching = true;
  return s;
}

Block make_block(Stichoi stichoi) {
  stichoi.lemma = fitted(std::move(stichoi.lemma));
  stichoi.hypograph = fitted(std::move(stichoi.hypograph));
  for (Stanza& stanza : stichoi.stanzas)
    for (Inlines& line : stanza) line = fitted(std::move(line));
  return Block{std::move(stichoi)};
}

Block make_heading_paragraph(char mark, std::size_t level, Inlines inlines) {
  // Only a plain text in first place is checked. With mark '#' and level 2, a first text "#x"
  // would read back under the symbol "###", so an empty EndoDiaphane is put before it.
  const auto* t = inlines.empty() ? nullptr : std::get_if<PlainText>(&inlines.front().node);
  if (t != nullptr && !t->text.empty() && t->text.front() == mark)
    inlines.insert(inlines.begin(), Inline{EndoDiaphane{}});
  return make_sim_paragraph(std::string(level, mark), std::move(inlines));
}

void append_blocks(Blocks& to, Blocks&& from) {
  if (to.empty()) {
    // An empty target takes the source's whole buffer, with no element-by-element moves.
    to = std::move(from);
    return;
  }
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  // Leaves `from` empty instead of holding moved-from nodes.
  from.clear();
}

void append_inlines(Inlines& to, Inlines&& from) {
  if (to.empty()) {
    to = std::move(from);
    return;
  }
  for (Inline& in : from) to.push_back(std::move(in));
}

}  // namespace velra
