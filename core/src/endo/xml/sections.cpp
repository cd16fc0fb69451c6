#include "endo/xml/sections.h"

#include <utility>

#include "dendron/builders.h"
#include "lib/white_space.h"

namespace velra {

std::optional<Inlines> take_title_marker(TitledBlocks& blocks) {
  std::optional<Inlines> title = std::move(blocks.title);
  blocks.title.reset();
  return title;
}

Blocks unwrap_title_markers(TitledBlocks blocks) {
  if (!blocks.title) return std::move(blocks.blocks);
  Blocks out;
  out.reserve(blocks.blocks.size() + 1);
  out.push_back(make_paragraph(std::move(*blocks.title)));
  append_blocks(out, std::move(blocks.blocks));
  return out;
}

std::string footnote_onym(std::uint64_t number) {
  std::string onym(1, 'n');
  onym += std::to_string(number);
  return onym;
}

void push_inline_block(bool title, Inlines inlines, Blocks& hoisted, TitledBlocks& out) {
  if (title && !out.title && out.blocks.empty())
    out.title = std::move(inlines);
  else if (inlines.size() * 2 >= inlines.capacity())
    // Fitting a list at least half full would move it for little room.
    out.blocks.emplace_back(Paragraph{std::move(inlines)});
  else
    out.blocks.push_back(make_paragraph(std::move(inlines)));
  append_blocks(out.blocks, std::move(hoisted));
}

void hoist_footnote(std::string onym, TitledBlocks body, Inlines& out, Blocks& hoisted) {
  ParaSimmere note = make_para_simmere("^");
  note.children = unwrap_title_markers(std::move(body));
  out.emplace_back(Deixis{"^", onym, {}});
  note.suffix.onym = std::move(onym);
  hoisted.push_back(make_block(std::move(note)));
}

void trim_front_text(Inlines& run) {
  if (run.empty()) return;
  if (auto* t = std::get_if<PlainText>(&run.front().node)) {
    t->text.drop_front(t->text.size() - uni::trim_start(t->text).size());
    if (t->text.empty()) run.erase(run.begin());
  }
}

void trim_back_text(Inlines& run) {
  if (run.empty()) return;
  if (auto* t = std::get_if<PlainText>(&run.back().node)) {
    t->text.resize(uni::trim_end(t->text).size());
    if (t->text.empty()) run.pop_back();
  }
}

}  // namespace velra
