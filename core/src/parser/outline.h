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
#include "dendron/stream.h"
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

// A document's outline, built from the document stream as the parser
// reads: what each part locates is found as it comes, so the tree is never
// held. `source` is the text parsed; `resolve` gives the dialektoi of
// englossis blocks, whose contents are named after their own dialektos.
// Both must outlive it.
class OutlineStream final : public DocumentStream {
 public:
  OutlineStream(std::string_view source, const DialektosResolver& resolve);
  ~OutlineStream();
  void header(const Document& doc) override;
  void leaf_block(Block&) override {}
  void open(Block& opening) override;
  void close(Block& closing) override;
  void open_paragraph() override;
  void close_paragraph() override {}
  void open_stichoi(Block& opening) override;
  void open_line() override;
  void close_line() override {}
  void stanza_break() override {}
  void close_stichoi(Block& closing) override;
  void text(NodeText&) override {}
  void leaf(Inline& node) override;
  void open_group(Inline& opening) override;
  void close_group(Inline& closing) override;
  // A lemma or hypograph as it is read: a flow as a line is.
  void open_lemma() override;
  void close_lemma() override {}
  void open_hypograph() override;
  void close_hypograph() override {}
  // An aside's blocks are looked in as they come.
  void open_aside() override {}
  void close_aside() override {}
  // Once the parse is done: its outline entries and the document's dialektos.
  OutlineRecord finish(std::vector<OutlineEntry> entries, OutlineTexts texts, const Dialektos& dialektos);

 private:
  struct Walker;
  std::unique_ptr<Walker> walker_;
  std::string dialektos_id_;
};

}  // namespace velra
