// The one vocabulary a document travels in, from every reader to every
// consumer: the header, then its content in document order, each block and
// each inline group opened, filled and closed as it is read. A reader hands
// it on as it goes, so that no consumer needs the whole tree; one that does
// need a whole block builds it (TreeBuilder), and a tree is handed on by
// walking it (emit_blocks), which is how a whole document is written.
#pragma once

#include <memory>
#include <vector>

#include "dendron/document.h"

namespace velra {

class DocumentStream {
 public:
  // The document without its blocks.
  virtual void header(const Document& doc) = 0;

  // ---- blocks, in the list of the innermost open container (or the document's)

  // A block complete with all it holds. By default it is walked, and its
  // parts handed to the calls below; a consumer may take it whole.
  virtual void block(Block& block);
  // A block that holds no blocks, lines or inlines (a verbatim block, a media
  // or anaphor reference, an axioma reference).
  virtual void leaf_block(Block& block) = 0;
  // A container (a para-simmere of running text, a diaphane, an englossis, a
  // para-axioma): `open` with the parts its opener line gives (symbol, taxis,
  // lemma), then its blocks, then `close` with the parts its closer line
  // gives (suffix and hypograph; an axioma's onym). Both may be the whole
  // node (a walker hands on the tree's own): a consumer looks only at those
  // parts, and may move from them, but never at its children.
  virtual void open(Block& opening) = 0;
  virtual void close(Block& closing) = 0;
  // A paragraph: its inlines come between.
  virtual void open_paragraph() = 0;
  virtual void close_paragraph() = 0;
  // A verse block: `open_stichoi` with its opener's parts (no stanzas), then
  // its lines, each one's inlines between `open_line` and `close_line`, and
  // `stanza_break` where a stanza ends, then `close_stichoi` with its closer's
  // parts (suffix and hypograph).
  virtual void open_stichoi(Block& opening) = 0;
  virtual void open_line() = 0;
  virtual void close_line() = 0;
  virtual void stanza_break() = 0;
  virtual void close_stichoi(Block& closing) = 0;

  // ---- inlines, in the innermost open paragraph, line or group

  // A text; the consumer may move from it.
  virtual void text(NodeText& text) = 0;
  // An inline node complete with all it holds: walked by default.
  virtual void node(Inline& node);
  // An inline node that holds no inlines (a verbatim span, a monosim, a
  // deixis, a milestone, an onym anchor, an axioma reference).
  virtual void leaf(Inline& node) = 0;
  // A group (an endo-simmere, an inline diaphane, an inline axioma):
  // `open_group` with its symbol, its inlines, then `close_group` with its
  // suffix (an axioma's onym); as with a container, each may be the whole
  // node, whose children the consumer does not look at.
  virtual void open_group(Inline& opening) = 0;
  virtual void close_group(Inline& closing) = 0;

  // ---- a lemma or hypograph, as it is read

  // The lemma of the container or verse block just opened (its opening then
  // holds none): its inlines between `open_lemma` and `close_lemma`, before
  // anything else comes. Likewise the hypograph of the para-simmere or verse
  // block just closed, after its closing. Either may instead come whole, in
  // the opening or the closing.
  virtual void open_lemma() = 0;
  virtual void close_lemma() = 0;
  virtual void open_hypograph() = 0;
  virtual void close_hypograph() = 0;

  // ---- asides

  // Blocks that follow the innermost open paragraph, verse block, lemma or
  // hypograph (a footnote's body), handed on where the reader meets them,
  // inside it: between `open_aside` and `close_aside` come blocks, as in a
  // container's list. A consumer takes them as if they came once that has
  // closed, in the order they came: after a paragraph or verse block (a
  // verse block's lemma or hypograph is its own), first in the container a
  // lemma opens, after the container whose hypograph it is; with none of
  // them open, where they stand.
  virtual void open_aside() = 0;
  virtual void close_aside() = 0;

 protected:
  ~DocumentStream() = default;
};

// Walkers: hand a tree's parts to a stream, in document order, keeping
// their place on a heap stack (a tree nests a thousand levels deep). The
// stream may move from the nodes; the tree is left to be dropped.
void emit_blocks(Blocks& blocks, DocumentStream& stream);
void emit_block(Block& block, DocumentStream& stream);
void emit_inlines(Inlines& inlines, DocumentStream& stream);
void emit_inline(Inline& in, DocumentStream& stream);
// The whole document, header first.
void emit_document(Document& doc, DocumentStream& stream);

// Whether a block is one that holds nothing of its own (leaf_block's kinds).
bool is_leaf_block(const Block& block);
// Whether an inline holds no inlines (leaf's kinds).
bool is_leaf_inline(const Inline& in);

// The opening or closing parts of a node alone: for a consumer that keeps them.
Block opening_of(Block& container);
Block closing_of(Block& container);
Inline opening_of(Inline& group);
Inline closing_of(Inline& group);

// Takes every event and keeps nothing: for a text read only for its
// failures (check; content an importer reads and then drops).
class NullStream final : public DocumentStream {
 public:
  void header(const Document&) override {}
  void block(Block&) override {}
  void leaf_block(Block&) override {}
  void open(Block&) override {}
  void close(Block&) override {}
  void open_paragraph() override {}
  void close_paragraph() override {}
  void open_stichoi(Block&) override {}
  void open_line() override {}
  void close_line() override {}
  void stanza_break() override {}
  void close_stichoi(Block&) override {}
  void text(NodeText&) override {}
  void node(Inline&) override {}
  void leaf(Inline&) override {}
  void open_group(Inline&) override {}
  void close_group(Inline&) override {}
  void open_lemma() override {}
  void close_lemma() override {}
  void open_hypograph() override {}
  void close_hypograph() override {}
  void open_aside() override {}
  void close_aside() override {}
};

// Builds the tree from a stream: where a whole block is truly needed.
class TreeBuilder final : public DocumentStream {
 public:
  explicit TreeBuilder(Document& doc) : doc_(doc) {}

  void header(const Document& doc) override;
  void block(Block& block) override;
  void leaf_block(Block& block) override { block_(block); }
  void open(Block& opening) override;
  void close(Block& closing) override;
  void open_paragraph() override;
  void close_paragraph() override;
  void open_stichoi(Block& opening) override;
  void open_line() override;
  void close_line() override;
  void stanza_break() override;
  void close_stichoi(Block& closing) override;
  void text(NodeText& text) override;
  void node(Inline& node) override;
  void leaf(Inline& node) override { inline_(node); }
  void open_group(Inline& opening) override;
  void close_group(Inline& closing) override;
  void open_lemma() override;
  void close_lemma() override;
  void open_hypograph() override;
  void close_hypograph() override;
  void open_aside() override;
  void close_aside() override;

 private:
  void block_(Block& block);
  void inline_(Inline& node);

  // An open paragraph, verse block or hypograph: the list it stands in, and
  // the blocks of its asides (made when the first comes), which follow it
  // there; or a para-simmere's lemma, whose asides go in place, first in
  // `list`, its container's.
  struct Owner {
    Blocks* list;
    std::unique_ptr<Blocks> follow;
    bool in_place = false;
  };
  // What an aside interrupts in a verse block, taken up again after it.
  struct Interrupted {
    Stichoi* verse;
    bool stanza_ends;
  };
  void close_owner();

  Document& doc_;
  std::vector<Blocks*> blocks_;    // the open block lists, innermost last
  std::vector<Inlines*> inlines_;  // the open inline lists, innermost last
  std::vector<Owner> owners_;      // the open paragraphs and verse blocks
  std::vector<Interrupted> asides_;
  // The lemma of the block just opened, or the hypograph of the one just
  // closed, that lemma or hypograph events fill (nothing is added to its
  // list before they end).
  Inlines* line_ = nullptr;
  Blocks* children_ = nullptr;  // ... the blocks of that one, a para-simmere opened
  std::vector<bool> lemmas_;    // per open lemma: whether it is an owner
  Stichoi* verse_ = nullptr;       // the verse block being filled
  bool stanza_ends_ = true;
};

}  // namespace velra
