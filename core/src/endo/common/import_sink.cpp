#include "endo/common/import_sink.h"

#include "dendron/builders.h"

namespace velra {

void hand_on(Blocks& blocks, ImportSink& sink) {
  for (Block& b : blocks) sink.block(b);
  blocks.clear();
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
