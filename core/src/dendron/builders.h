// Builders of the shapes that the parser and every importer put in the tree,
// so that each shape is made one way, and every node list it makes is
// fitted to its size (a tree holds many lists at once).
//
// A text given as a view becomes a view of the input where it lies there
// unchanged (ViewableSource, dendron/node_text.h), else a copy; a NodeText
// is kept as it was made.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dendron/document.h"

namespace velra {

Inline make_plain_text(std::string_view text);
Inline make_plain_text(NodeText&& text);
inline Inline make_plain_text(const char* text) { return make_plain_text(std::string_view(text)); }
inline Inline make_plain_text(const std::string& text) { return make_plain_text(std::string_view(text)); }
// A run of inlines holding one text.
Inlines make_plain_inlines(std::string_view text);
Inlines make_plain_inlines(NodeText&& text);
inline Inlines make_plain_inlines(const char* text) { return make_plain_inlines(std::string_view(text)); }
inline Inlines make_plain_inlines(const std::string& text) { return make_plain_inlines(std::string_view(text)); }
Block make_paragraph(Inlines inlines);

// An endo-simmere with bracket matching set and no onym.
Inline make_endo_simmere(std::string symbol, Inlines children, std::vector<std::string> genoses = {});
// The link to `url`: an endo-simmere "><" around the URL's text.
Inline make_link_inline(std::string_view url);
// A paragraph holding one endo-simmere (make_endo_simmere) around `inlines`.
Block make_sim_paragraph(std::string symbol, Inlines inlines);

// A heading: a paragraph holding an endo-simmere of `level` copies of
// `mark` around `inlines`. A first text that begins with `mark` would read
// back as a longer symbol, so an empty group keeps it apart. An empty
// heading is kept as it is: the import road spells it so that it reads back.
Block make_heading_paragraph(char mark, std::size_t level, Inlines inlines);

// An empty para-simmere with bracket matching, no taxis, lemma or suffix.
ParaSimmere make_para_simmere(std::string symbol);
// A para-simmere block with no taxis or suffix.
Block make_para_block(std::string symbol, bool bracket_matching, Inlines lemma, Blocks children,
                      Inlines hypograph = {});
// A para-simmere made whole (by make_para_simmere, then filled) as a block,
// its lists fitted.
Block make_block(ParaSimmere sim);
// An empty stichoi block with bracket matching, no taxis, lemma or suffix.
Stichoi make_stichoi(std::string symbol);
// A stichoi made whole (by make_stichoi, then filled) as a block, its lists
// fitted.
Block make_block(Stichoi stichoi);

// Moves the nodes of `from` to the end of `to`.
void append_blocks(Blocks& to, Blocks&& from);
void append_inlines(Inlines& to, Inlines&& from);

}  // namespace velra
