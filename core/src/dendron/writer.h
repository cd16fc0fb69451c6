// The canonical writer: the one producer of document text (brachygraphic
// spelling, "@" sigil). Every tree can be written; nothing here fails.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dendron/document.h"
#include "dialektos/model.h"

namespace velra {

// The dialektoi a text is written in: the document's own and each
// englossis's. The writer asks only where a spelling depends on the sims (a
// symbol that could run on into what follows it, a line that could read as
// a block opener), so a caller may resolve them lazily.
class WriterDialektoi {
 public:
  // Nothing for an id it does not know: the writer then spells as if no sim
  // could be mistaken for another.
  virtual const Dialektos* find(const std::string& id) = 0;
  // False where the tree's maker keeps its symbols from running on itself
  // (the import road): the writer then leaves the symbols as they are.
  virtual bool guards_run_ons() const { return true; }
  // False where no text of the tree holds a character that NFC could join
  // to what is before it (the tree was read from a text with none), which
  // spares the writer looking for them.
  virtual bool texts_may_join_in_nfc() const { return true; }

 protected:
  ~WriterDialektoi() = default;
};

// `expected_size`: about how long the text will be (the size of what the
// tree was read from, say), reserved at once so that the output is not
// copied as it grows.
// Without `dialektoi`, symbols are written as stored, and a deixis that
// could read as a numbered opener always gets the joiner.
std::string write_document_text(const Document& doc, std::size_t expected_size = 0,
                                WriterDialektoi* dialektoi = nullptr);
void write_blocks(const Blocks& blocks, std::string& out);

// Writes a document one top-level block at a time, as write_document_text
// writes it whole: the header, then each block as it comes.
// What sees each block of a tree the writer writes: `before` when the
// writer reaches it (it may change the block), `after` once the block and
// all it holds are written (it may let the block go).
class BlockHooks {
 public:
  virtual void before(Block& block) = 0;
  virtual void after(Block& block) = 0;

 protected:
  ~BlockHooks() = default;
};

class SimSpelling;
struct ContainerClosing;

class TopBlockWriter {
 public:
  explicit TopBlockWriter(std::string& out, WriterDialektoi* dialektoi = nullptr);
  ~TopBlockWriter();
  TopBlockWriter(const TopBlockWriter&) = delete;
  TopBlockWriter& operator=(const TopBlockWriter&) = delete;

  void header(const Document& doc);  // of the document without its blocks
  // Inside an open container, the block is its next child.
  void block(const Block& block);
  // The same, with every block of the tree shown to `hooks` as it is written.
  // Inside an open container, the block is its next child.
  void block(Block& block, BlockHooks& hooks);
  // A container written as its children come: its opening now (it is taken
  // over, its children empty), each child through `block`, its closing at
  // `close`. Written as it would be whole.
  void open(Block& container, BlockHooks& hooks);
  void close(BlockHooks& hooks);
  // The same without hooks: `open` takes the container as its opener gives
  // it, `close` writes the closing from `closed`, the container as its
  // closer completes it (its suffix, hypograph or onym; its children are not
  // looked at). A block inside goes through `block`, a paragraph also in
  // pieces.
  void open(Block& container);
  void close(const Block& closed);
  // Whether a container is open.
  bool inside() const { return !open_.empty(); }
  // Once the last block is written: makes the respellings of openers that
  // their content called for (the text is not done before).
  void finish();

  // A paragraph written as its top-level inlines come, so that a long one
  // need not be held whole: `open_paragraph`, then `paragraph_piece` each
  // time more of its top-level nodes are read, then `close_paragraph`. The
  // caller keeps one list of the nodes: each call gets it with the nodes
  // kept from before first and the new ones after them, and
  // `paragraph_piece` says how many of its first nodes the writer is done
  // with, which the caller then drops. Written byte for byte as `block`
  // writes the paragraph whole, within the open container if any (or not
  // at all when it reads as nothing): the writer keeps back what later
  // nodes may change, a text until the node after it, a symbol until its
  // run ends. A failure to spell a node is thrown from the call that
  // writes it; the output is then unfinished.
  void open_paragraph();
  std::size_t paragraph_piece(const Inlines& inlines);
  void close_paragraph(const Inlines& rest);

  // A verse block written as its lines come, so that a long one need not be
  // held whole: `open_stichoi` with the block as its opener line gives it
  // (token, taxis and lemma; no stanzas), `stichoi_line` for each of its
  // lines in order, `stichoi_break` where a stanza ends, then
  // `close_stichoi` with the block as its closer line completes it (suffix
  // and hypograph; its stanzas are not looked at). Written byte for byte as
  // `block` writes the block whole, within the open container if any: a
  // line that writes nothing, and breaks several in a row or at an edge,
  // come out as none. A failure to spell is thrown from the call that
  // writes it; the output is then unfinished.
  void open_stichoi(const Block& opening);
  void stichoi_line(const Inlines& line);
  void stichoi_break();
  void close_stichoi(const Block& closed);

 private:
  struct Level;
  struct ParagraphStream;
  // The blank line before a block of the current list, if it takes one.
  void separate(const Block& block);
  void separate(bool line_reference);
  std::size_t write_piece(const Inlines& inlines, bool last);
  const std::string* current_dialektos() const;
  ContainerClosing* current_closing() const;

  std::string& out_;
  std::unique_ptr<SimSpelling> sims_;  // none without dialektoi
  std::string dialektos_id_;           // the document's
  bool any_ = false;  // a block was written
  bool prev_line_reference_ = false;
  std::vector<std::unique_ptr<Level>> open_;  // the open containers, innermost last
  std::unique_ptr<ParagraphStream> paragraph_;  // kept from paragraph to paragraph
  // The verse block being written as its lines come: its closer, whether a
  // line of it is written, whether a stanza break waits for the next line.
  std::string stichoi_closer_;
  bool stichoi_written_ = false;
  bool stichoi_break_ = false;
};
// `after_node`: the text just before the first inline is to be treated as
// following a node that reads a suffix. `closing`: the episymbol of the
// endo-simmere whose children these are.
void write_inlines(const Inlines& inlines, std::string& out, bool after_node,
                   std::optional<std::string_view> closing = std::nullopt);
void write_text(std::string_view text, std::string& out, bool after_node, bool before_node);
void write_suffix(const Suffix& suffix, std::string& out);
// An inline list that the reader would read as nothing at all (a lemma or
// hypograph made of it is not written).
bool writes_nothing(const Inlines& inlines);
// The closers a para-simmere written in the dialektos `id` may have, where
// the sims are known: the one it is written with, and that of its other
// spelling (symbol or name in braces), empty where it has none.
std::pair<std::string, std::string> para_simmere_closers(const ParaSimmere& b, WriterDialektoi& dialektoi,
                                                         const std::string& id);

}  // namespace velra
