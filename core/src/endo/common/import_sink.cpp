/*
 * Sends imported blocks and pieces on to a DocumentStream and cuts long paragraphs into pieces.
 * StreamSink keeps a stack of the open containers' closings, so close() always ends the innermost
 * one. ParagraphPieces opens a streamed paragraph only once a piece is handed on; a short
 * paragraph goes as one block.
 */
#include "endo/common/import_sink.h"

#include <algorithm>
#include <utility>

#include "dendron/builders.h"

namespace velra {

void StreamSink::open(Block& container) {
  // The closing is taken before out_.open, which may take the container over.
  closings_.push_back(closing_of(container));
  out_.open(container);
}
void StreamSink::close() {
  Block closing = std::move(closings_.back());
  closings_.pop_back();
  out_.close(closing);
}
void StreamSink::paragraph_piece(Inlines& inlines) {
  emit_inlines(inlines, out_);
  inlines.clear();
}
void StreamSink::stichoi_line(Inlines& line) {
  out_.open_line();
  emit_inlines(line, out_);
  out_.close_line();
  line = Inlines();
}

void hand_on(Blocks& blocks, ImportSink& sink) {
  for (Block& b : blocks) sink.block(b);
  blocks.clear();
}

void ParagraphPieces::hand_on(Inlines& inlines) {
  // The texts that end the list stay, for the reader to add to.
  std::size_t run = inlines.size();
  while (run > 0 && std::holds_alternative<PlainText>(inlines[run - 1].node)) --run;
  // If all 300 nodes are texts, run is 0: nothing goes, and the next try waits until 600 nodes.
  next_ = std::max(kPiece, 2 * (inlines.size() - run));
  if (run == 0) return;
  Inlines rest;
  for (std::size_t k = run; k < inlines.size(); ++k) rest.push_back(std::move(inlines[k]));
  inlines.resize(run);
  if (!open_) sink_.open_paragraph();
  open_ = true;
  sink_.paragraph_piece(inlines);
  inlines = std::move(rest);
}

void ParagraphPieces::end(Inlines& inlines) {
  if (!open_) {
    Block b = make_paragraph(std::move(inlines));
    inlines.clear();
    sink_.block(b);
    return;
  }
  if (!inlines.empty()) sink_.paragraph_piece(inlines);
  inlines.clear();
  sink_.close_paragraph();
  open_ = false;
}

}  // namespace velra
