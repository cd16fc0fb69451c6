// A part of a document kept as the stream calls that make it, in a few
// bytes each, until its place comes: for a reader that must read on before
// it can say where the part goes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dendron/document.h"
#include "dendron/stream.h"

namespace velra {

// What must wait for its place on the stream: what a USX text holds before
// its first book opens, the lines of an HTML verse block whose title may
// still follow them. They are kept as the calls that
// make them, recorded in a few bytes each (a text that views the input as
// its place in it), and made again on the stream when their place comes; a
// node that does not repeat with the content (a leaf other than a plain
// monosim, an opening with a lemma) is kept whole beside them.
class HeldBlocks final : public DocumentStream {
 public:
  HeldBlocks() = default;
  HeldBlocks(const HeldBlocks&) = delete;
  HeldBlocks& operator=(const HeldBlocks&) = delete;

  DocumentStream& stream() { return *this; }
  // Every call recorded goes to `out`, in order, and is forgotten.
  void hand_on(DocumentStream& out);

  void header(const Document&) override {}
  void block(Block& block) override;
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
  void node(Inline& node) override;
  void leaf(Inline& node) override;
  void open_group(Inline& opening) override;
  void close_group(Inline& closing) override;
  void open_aside() override;
  void close_aside() override;
  void open_lemma() override;
  void close_lemma() override;
  void open_hypograph() override;
  void close_hypograph() override;

 private:
  void put_size(std::size_t n);
  void put(std::string_view s);
  void put_block(char op, Block& block);
  void put_inline(char op, Inline& in);
  std::size_t get_size(std::size_t& at) const;
  std::string_view get(std::size_t& at) const;

  std::string calls_;           // one byte a call, then what it needs
  std::vector<Block> blocks_;   // the blocks kept whole, in order
  std::vector<Inline> inlines_;  // the inline nodes kept whole, in order
  std::uintptr_t last_view_ = 0;  // the end of the last text recorded as a view
};

}  // namespace velra
