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

// A section's title on its way into the lemma of the section's opening,
// which went on before it: handed on as read, noting whether it writes
// anything (a title the reader would see as nothing is none). Its
// footnotes' bodies, asides of it, are not its own.
class TitleLemma final : public DocumentStream {
 public:
  explicit TitleLemma(DocumentStream& down) : down_(down) {}
  TitleLemma(const TitleLemma&) = delete;
  TitleLemma& operator=(const TitleLemma&) = delete;

  bool writes_something() const { return writes_; }

  void text(NodeText& t) override {
    if (asides_ == 0 && !writes_ && !uni::is_blank(t.view())) writes_ = true;
    down_.text(t);
  }
  void node(Inline& in) override {
    writes();
    down_.node(in);
  }
  void leaf(Inline& in) override {
    writes();
    down_.leaf(in);
  }
  void open_group(Inline& g) override {
    writes();
    down_.open_group(g);
  }
  void close_group(Inline& g) override { down_.close_group(g); }
  void open_aside() override {
    ++asides_;
    down_.open_aside();
  }
  void close_aside() override {
    --asides_;
    down_.close_aside();
  }
  void header(const Document& doc) override { down_.header(doc); }
  void block(Block& b) override { down_.block(b); }
  void leaf_block(Block& b) override { down_.leaf_block(b); }
  void open(Block& b) override { down_.open(b); }
  void close(Block& b) override { down_.close(b); }
  void open_paragraph() override { down_.open_paragraph(); }
  void close_paragraph() override { down_.close_paragraph(); }
  void open_stichoi(Block& b) override { down_.open_stichoi(b); }
  void open_line() override { down_.open_line(); }
  void close_line() override { down_.close_line(); }
  void stanza_break() override { down_.stanza_break(); }
  void close_stichoi(Block& b) override { down_.close_stichoi(b); }
  void open_lemma() override { down_.open_lemma(); }
  void close_lemma() override { down_.close_lemma(); }
  void open_hypograph() override { down_.open_hypograph(); }
  void close_hypograph() override { down_.close_hypograph(); }

 private:
  void writes() {
    if (asides_ == 0) writes_ = true;
  }
  DocumentStream& down_;
  std::size_t asides_ = 0;
  bool writes_ = false;
};

}  // namespace velra
