#include "endo/common/import_sink.h"

namespace velra {

void hand_on(Blocks& blocks, ImportSink& sink) {
  for (Block& b : blocks) sink.block(b);
  blocks.clear();
}

}  // namespace velra
