// The canonical writer: the one producer of document text (brachygraphic
// spelling, "@" sigil). Every tree can be written; nothing here fails.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dendron/document.h"
#include "dendron/stream.h"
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

class SimSpelling;
struct ContainerClosing;

// The writer as a consumer of the document stream: it writes each part as
// it comes, holding back only what what follows may change (a text until
// the next node, a symbol until its run ends). A tree is written by
// walking it into the same writer (write_document_text), so that a document
// written as it is read and one written whole are the same text. A failure
// to spell a node is thrown from the call that writes it (or kept, as the
// caller asks: `Failures`); the output is then unfinished. `finish` once
// the last part is written.
// The writer keeps its output in a buffer of its own, which goes on after
// what `out` holds, in its capacity: `out` holds the text once `finish` is
// done (an unfinished one once the writer is gone), not before.
class StreamWriter final : public DocumentStream {
 public:
  // `KeptToBlockEnd`, for a reader that hands the text on as it reads it:
  // a failure to write a part of a top-level block is kept, and nothing
  // more written, until that block is read, and thrown from the call that
  // ends it, so that the block's own reading errors come first, as they
  // would where it is read whole before it is written.
  enum class Failures { Thrown, KeptToBlockEnd };
  explicit StreamWriter(std::string& out, WriterDialektoi* dialektoi = nullptr, Failures failures = Failures::Thrown);
  ~StreamWriter();
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;

  void header(const Document& doc) override;
  // A whole block or inline node is walked here, each part written as it
  // would come as an event.
  void block(Block& block) override;
  void node(Inline& node) override;
  void leaf_block(Block& block) override;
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
  void leaf(Inline& node) override;
  void open_group(Inline& opening) override;
  void close_group(Inline& closing) override;
  // An aside is written at once, into a text of its own that follows its
  // paragraph or verse block. A writer that respells openers (one that
  // guards run-ons) gives that up for the containers in and around an
  // aside, whose lines it does not see in place.
  void open_aside() override;
  void close_aside() override;
  void open_lemma() override;
  void close_lemma() override;
  void open_hypograph() override;
  void close_hypograph() override;

  // Once the last block is written: makes the respellings of openers that
  // their content called for (the text is not done before).
  void finish();

  struct State;

 private:
  // Each part is written so: a failure kept, where failures are, and
  // nothing written after it.
  template <class Write>
  void guarded(Write&& write);
  // A block has ended: a failure kept in it is thrown once no block is open.
  void settle() {
    if (failure_ && open_ == 0) std::rethrow_exception(failure_);
  }

  std::unique_ptr<State> s_;
  std::exception_ptr failure_;
  std::size_t open_ = 0;  // the blocks open: containers, a paragraph, a verse block
  const bool keeps_failures_;
};

// `after_node`: the text just before the first inline is to be treated as
// following a node that reads a suffix. `closing`: the episymbol of the
// endo-simmere whose children these are.
void write_inlines(const Inlines& inlines, std::string& out, bool after_node,
                   std::optional<std::string_view> closing = std::nullopt);
// A line of a verbatim span as it is judged where no cut comes before it:
// up to the end of the span it begins, with the closing quote that follows
// there (after its first quote before two sigils, or, on the `last` line,
// at the span's end). What follows on the line is not looked at: a line is
// judged alike whether the same span goes on after the quote or another
// node follows, which the writer cannot see yet.
std::string span_line_as_judged(std::string_view line, bool last);
// An inline list that the reader would read as nothing at all (a lemma or
// hypograph made of it is not written).
bool writes_nothing(const Inlines& inlines);
// The closers a para-simmere written in the dialektos `id` may have, where
// the sims are known: the one it is written with, and that of its other
// spelling (symbol or name in braces), empty where it has none.
std::pair<std::string, std::string> para_simmere_closers(const ParaSimmere& b, WriterDialektoi& dialektoi,
                                                         const std::string& id);

}  // namespace velra
