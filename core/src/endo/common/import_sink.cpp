#include "endo/common/import_sink.h"

#include <optional>
#include <utility>

#include "dendron/builders.h"

namespace velra {

void hand_on(Blocks& blocks, ImportSink& sink) {
  for (Block& b : blocks) sink.block(b);
  blocks.clear();
}

void ParagraphPieces::hand_on(Inlines& inlines) {
  std::optional<Inline> last;
  if (std::holds_alternative<PlainText>(inlines.back().node)) {
    last.emplace(std::move(inlines.back()));
    inlines.pop_back();
  }
  if (!inlines.empty()) {
    if (!open_) sink_.open_paragraph();
    open_ = true;
    sink_.paragraph_piece(inlines);
    inlines.clear();
  }
  if (last) inlines.push_back(std::move(*last));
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
