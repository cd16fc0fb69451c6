// What the DocBook and JATS readers share: the heads of their block and
// inline loops, an inline list handed on as it is read with its outer texts
// trimmed, the parts they hold as nodes until their place comes (a
// section's title, the footnote bodies that follow a paragraph), and a
// stream for content read only for its failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "dendron/document.h"
#include "dendron/stream.h"
#include "endo/xml/xml.h"
#include "lib/unicode.h"
#include "lib/white_space.h"

namespace velra {

// The callout onym of the footnote numbered `number`: "n1", "n2", ...
std::string footnote_onym(std::uint64_t number);

// The loops below hold no token of their own: a caller that keeps none
// either releases the tokens before `i` as each step begins.
//
// The next element of a block loop reading up to the Close named `end`:
// blank text is passed over, other text, any other Close and the end of the
// tokens fail through `Fail`. Returns nullptr with `i` after `end`'s Close,
// or the Open with `i` at it.
template <class Fail>
const xml::Open* next_block_element(const xml::Tokens& tokens, std::size_t& i, std::string_view end) {
  for (;;) {
    if (!tokens.has(i)) Fail::unterminated(end);
    const xml::Token& token = tokens[i];
    if (const auto* close = std::get_if<xml::Close>(&token)) {
      if (close->name == end) {
        ++i;
        return nullptr;
      }
      Fail::token("unsupported ", token, " at block level");
    }
    if (const auto* text = std::get_if<xml::Text>(&token)) {
      if (!uni::is_blank(text->text)) Fail::bare_text(text->text);
      ++i;
      continue;
    }
    return &std::get<xml::Open>(token);
  }
}

// The same for an inline loop: each text on the way, decoded and collapsed,
// goes to `on_text(NodeText&&)` unless it is empty.
template <class Fail, class OnText>
const xml::Open* next_inline_element(const xml::Tokens& tokens, std::size_t& i, std::string_view end,
                                     OnText&& on_text) {
  for (;;) {
    if (!tokens.has(i)) Fail::unterminated(end);
    const xml::Token& token = tokens[i];
    if (const auto* text = std::get_if<xml::Text>(&token)) {
      NodeText plain = decoded_collapsed_text(text->text);
      ++i;
      if (!plain.empty()) on_text(std::move(plain));
      continue;
    }
    if (const auto* close = std::get_if<xml::Close>(&token)) {
      if (close->name != end) Fail::token("unsupported ", token, " inline");
      ++i;
      return nullptr;
    }
    return &std::get<xml::Open>(token);
  }
}

// An element's inline list as it is read, handed on node by node: its first
// node, if a text, loses its leading white space (and goes if nothing is
// left), and its last one its trailing white space, so the last text waits
// for what follows it. Each text is its own node, as its token was.
struct TrimmedRun {
  bool front_done = false;
  bool has_pending = false;
  NodeText pending;

  // A text; `deliver(NodeText&)` gets the one before it, now known not to
  // end the list.
  template <class Deliver>
  void text(NodeText&& t, Deliver&& deliver) {
    if (!front_done) {
      front_done = true;
      t.drop_front(t.size() - uni::trim_start(t).size());
      if (t.empty()) return;
    }
    if (has_pending) deliver(pending);
    pending = std::move(t);
    has_pending = true;
  }
  // Another node comes next: the text before it goes.
  template <class Deliver>
  void node(Deliver&& deliver) {
    front_done = true;
    if (has_pending) {
      has_pending = false;
      deliver(pending);
    }
  }
  // Ready for a new list.
  void reset() {
    front_done = false;
    has_pending = false;
    if (pending.data() != nullptr) pending = NodeText();
  }
  // The list ends.
  template <class Deliver>
  void end(Deliver&& deliver) {
    if (!has_pending) return;
    has_pending = false;
    pending.resize(uni::trim_end(pending).size());
    if (!pending.empty()) deliver(pending);
  }
};

// The frames of the open elements, innermost last. A frame closed is kept
// for the next one opened there, made ready by its `reset()`, so that a
// frame is made once per depth rather than once per element.
template <class Frame>
class FrameStack {
 public:
  Frame& push() {
    if (size_ == frames_.size())
      frames_.emplace_back();
    else
      frames_[size_].reset();
    return frames_[size_++];
  }
  void pop() { --size_; }
  void clear() { size_ = 0; }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  Frame& back() { return frames_[size_ - 1]; }
  Frame& operator[](std::size_t k) { return frames_[k]; }

 private:
  std::vector<Frame> frames_;
  std::size_t size_ = 0;
};

// A section's title, built as nodes: it is the lemma of the section's
// opening, which is one call. The footnote bodies met in it, which follow
// the opener line, are built too.
class HeldInlines {
 public:
  HeldInlines() {
    builder_.header(doc_);
    builder_.open_paragraph();
  }
  HeldInlines(const HeldInlines&) = delete;
  HeldInlines& operator=(const HeldInlines&) = delete;

  DocumentStream& stream() { return builder_; }
  Inlines take() {
    builder_.close_paragraph();
    return std::move(std::get<Paragraph>(doc_.blocks.front().node).inlines);
  }
  // After take: the blocks of the asides met in the title.
  void hand_on_asides(DocumentStream& out) {
    for (std::size_t i = 1; i < doc_.blocks.size(); ++i) out.block(doc_.blocks[i]);
  }

 private:
  Document doc_;
  TreeBuilder builder_{doc_};
};

}  // namespace velra
