// What an importer hands its document to: the header (the document without
// its blocks) once, then each top-level block as soon as nothing later in the
// text can change it. The caller may write a block and let it go before the
// next one is read, so that the whole tree never exists at once. A container
// that holds most of a document (a book, say) can be handed on the same way:
// opened with all its own parts, its children handed on one by one, closed.
#pragma once

#include <cstddef>
#include <vector>

#include "dendron/document.h"
#include "dendron/stream.h"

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
  // A paragraph too long to hold whole, handed on as its top-level inlines
  // are read: `open_paragraph`, then `paragraph_piece` for each run of
  // complete top-level nodes in order (the sink takes them from the list,
  // which the importer may then refill), then `close_paragraph`. It reads
  // as `block` of the one paragraph of all the pieces would, at its place.
  virtual void open_paragraph() = 0;
  virtual void paragraph_piece(Inlines& inlines) = 0;
  virtual void close_paragraph() = 0;
  // A verse block too long to hold whole, handed on as its lines are read:
  // `open_stichoi` with the block as it stands before its first line (no
  // stanzas), `stichoi_line` for each complete line in order (the sink takes
  // it), `stichoi_break` where a stanza ends, then `close_stichoi` with the
  // block's closing parts (its stanzas are not looked at). It reads as
  // `block` of the whole verse block would, at its place.
  virtual void open_stichoi(Block& opening) = 0;
  virtual void stichoi_line(Inlines& line) = 0;
  virtual void stichoi_break() = 0;
  virtual void close_stichoi(Block& closed) = 0;

 protected:
  ~ImportSink() = default;
};

// An ImportSink onto the document stream, for an importer that hands on
// blocks and pieces rather than emitting the stream itself.
class StreamSink final : public ImportSink {
 public:
  explicit StreamSink(DocumentStream& out) : out_(out) {}

  void header(const Document& doc) override { out_.header(doc); }
  void block(Block& b) override { out_.block(b); }
  void open(Block& container) override;
  void close() override;
  void open_paragraph() override { out_.open_paragraph(); }
  void paragraph_piece(Inlines& inlines) override;
  void close_paragraph() override { out_.close_paragraph(); }
  void open_stichoi(Block& opening) override { out_.open_stichoi(opening); }
  void stichoi_line(Inlines& line) override;
  void stichoi_break() override { out_.stanza_break(); }
  void close_stichoi(Block& closed) override { out_.close_stichoi(closed); }

 private:
  DocumentStream& out_;
  std::vector<Block> closings_;  // of the containers open, what their closers write
};

// Hands each block of a list to the sink, in order, and empties the list.
void hand_on(Blocks& blocks, ImportSink& sink);

// The top-level inlines of a paragraph being read, at the place where the
// importer's next block would be handed on: once they are many, they go to
// the sink in pieces, so that a paragraph of a million nodes costs a few
// hundred of them at a time; a short paragraph is handed on whole.
class ParagraphPieces {
 public:
  static constexpr std::size_t kPiece = 256;

  explicit ParagraphPieces(ImportSink& sink) : sink_(sink) {}
  ParagraphPieces(const ParagraphPieces&) = delete;
  ParagraphPieces& operator=(const ParagraphPieces&) = delete;

  // After complete top-level nodes were added to `inlines`. The texts that
  // end them stay, for the reader to add to.
  void grown(Inlines& inlines) {
    if (inlines.size() >= next_) hand_on(inlines);
  }
  // The paragraph's end, with the nodes not handed on yet.
  void end(Inlines& inlines);
  bool started() const { return open_; }

 private:
  void hand_on(Inlines& inlines);

  ImportSink& sink_;
  bool open_ = false;
  // The size at which to try again: past the texts that stayed, twice as
  // many, so that a long run of them is looked at in linear time.
  std::size_t next_ = kPiece;
};

}  // namespace velra
