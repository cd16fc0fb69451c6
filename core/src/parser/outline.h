// The outline of a parsed document: structural blocks with their line spans,
// and the lines of its milestones, onyms and deixes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialektos/model.h"
#include "dendron/document.h"
#include "parser/parsed.h"
#include "parser/parser.h"
#include "parser/plero.h"

namespace velra {

// A block of the outline, named; its texts are the record's `texts`.
using OutlineBlock = OutlineEntry;

struct LocatedKey {
  std::string key;
  std::uint64_t line = 0;  // 1-based; 0 when not found
};

struct OutlineRecord {
  std::string dialektos;
  std::vector<OutlineBlock> blocks;
  OutlineTexts texts;
  std::vector<LocatedKey> milestones;
  std::vector<LocatedKey> onyms;
  std::vector<LocatedKey> deixes;
};

// A document's outline, built while the parser reads: each top-level block
// is walked as soon as it is read and then dropped, so the tree is never
// held whole. `source` is the text parsed; `resolve` gives the dialektoi of
// englossis blocks, whose contents are named after their own dialektos.
// Both must outlive it.
class OutlineStream final : public TopBlockSink {
 public:
  OutlineStream(std::string_view source, const DialektosResolver& resolve);
  ~OutlineStream();
  void begin(const Document& doc, const Dialektos& dialektos) override;
  void take(Block& block) override;
  // Once the parse is done: its outline entries and the document's dialektos.
  OutlineRecord finish(std::vector<OutlineEntry> entries, OutlineTexts texts, const Dialektos& dialektos);

 private:
  struct Walker;
  std::unique_ptr<Walker> walker_;
  std::string dialektos_id_;
};

}  // namespace velra
