#include "dendron/builders.h"

#include <iterator>
#include <utility>

namespace velra {

Inline make_plain_text(std::string text) { return Inline{PlainText{std::move(text)}}; }

Inlines make_plain_inlines(std::string text) {
  Inlines run;
  run.push_back(make_plain_text(std::move(text)));
  return run;
}

namespace {

// A finished list keeps no room to grow: a tree holds many of them at once.
// A long one keeps its room instead: fitting it would hold it twice over
// while it is copied, and at most a few such lists stand in a tree.
Inlines fitted(Inlines list) {
  constexpr std::size_t kLongList = 4096;
  if (list.capacity() > list.size() && list.size() < kLongList) list.shrink_to_fit();
  return list;
}

}  // namespace

Block make_paragraph(Inlines inlines) { return Block{Paragraph{fitted(std::move(inlines))}}; }

Inline make_endo_simmere(std::string symbol, Inlines children, std::vector<std::string> genoses) {
  EndoSimmere sim;
  sim.symbol = std::move(symbol);
  sim.children = fitted(std::move(children));
  sim.suffix.genoses = std::move(genoses);
  sim.bracket_matching = true;
  return Inline{std::move(sim)};
}

Inline make_link_inline(std::string url) { return make_endo_simmere("><", make_plain_inlines(std::move(url))); }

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
  ParaSimmere p;
  p.symbol = std::move(symbol);
  p.bracket_matching = bracket_matching;
  p.lemma = std::move(lemma);
  p.children = std::move(children);
  p.hypograph = std::move(hypograph);
  return Block{std::move(p)};
}

std::optional<Block> make_heading_paragraph(char mark, std::size_t level, Inlines inlines) {
  if (inlines.empty()) return std::nullopt;
  if (const auto* t = std::get_if<PlainText>(&inlines.front().node); t != nullptr && !t->text.empty() &&
                                                                      t->text.front() == mark)
    inlines.insert(inlines.begin(), Inline{EndoDiaphane{}});
  return make_sim_paragraph(std::string(level, mark), std::move(inlines));
}

void append_blocks(Blocks& to, Blocks&& from) {
  if (to.empty()) {
    to = std::move(from);
    return;
  }
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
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
