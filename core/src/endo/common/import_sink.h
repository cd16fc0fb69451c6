// What an importer hands its document to: the header (the document without
// its blocks) once, then each top-level block as soon as nothing later in the
// text can change it. The caller may write a block and let it go before the
// next one is read, so that the whole tree never exists at once. A container
// that holds most of a document (a book, say) can be handed on the same way:
// opened with all its own parts, its children handed on one by one, closed.
#pragma once

#include "dendron/document.h"

namespace velra {

class ImportSink {
 public:
  virtual void header(const Document& doc) = 0;
  // A block complete with all it holds, into the innermost open container
  // (or the document). The sink may take the block or leave it as it is.
  virtual void block(Block& block) = 0;
  // A container (a sim paragraph, a diaphane, an englossis or an axioma)
  // whose children are still to come: every other part of it is final and
  // its children are empty. The sink takes it over. Until `close`, the
  // blocks handed on are its children.
  virtual void open(Block& container) = 0;
  virtual void close() = 0;

 protected:
  ~ImportSink() = default;
};

// Hands each block of a list to the sink, in order, and empties the list.
void hand_on(Blocks& blocks, ImportSink& sink);

}  // namespace velra
