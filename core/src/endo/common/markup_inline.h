// The inline steps the Markdown, reStructuredText and Djot importers have in
// common: links, autolinks, backslash escapes, code spans, star emphasis and
// callouts, over one text, gathering plain characters into one pending text;
// and the readers of nested texts and quotes that keep their open levels on
// the heap.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dendron/builders.h"
#include "dendron/document.h"
#include "endo/common/import_sink.h"
#include "endo/common/text_scan.h"
#include "lib/limits.h"

namespace velra {

// An autolink «<scheme:rest>» at text[lt] == '<': the URL and the offset
// just after the closing ">".
std::optional<std::pair<std::string, std::size_t>> match_autolink(std::string_view text, std::size_t lt);
// The same with the offset of the first ">" after lt already known (npos
// when there is none), so that a reader meeting many "<" looks for it once.
std::optional<std::pair<std::string, std::size_t>> match_autolink(std::string_view text, std::size_t lt,
                                                                  std::size_t gt);

// Whether the ASCII delimiter at text[i] can open an emphasis: it starts the
// text or follows White_Space or one of «"'([{», and is followed by a
// character that is neither White_Space nor the delimiter itself.
bool can_open_emphasis(std::string_view text, std::size_t i);

// The closing emphasis of an opener: the first delimiter after it that can
// close it (it follows no White_Space and ends the text or precedes
// White_Space or ASCII punctuation); no nesting is counted. A ForwardSearch,
// for readers that meet many openers of one delimiter in one text:
// at_or_after(opener + 1) is the closer, or npos.
struct ClosingEmphasisSearch {
  char delimiter;
  std::size_t operator()(std::string_view text, std::size_t from) const;
};
using ClosingEmphasis = ForwardSearch<ClosingEmphasisSearch>;

// Reads a link text as inlines (the importer's own inline parser, one level
// deeper).
using NestedInlineParse = Inlines (*)(std::string_view text, std::size_t& depth);

// The inlines of one run of text in the making: plain characters gather
// into one pending text, emitted as one PlainText before the next node and
// at the end (never an empty one).
// How the inlines of a nested text join the run that opened it: as the
// children of an emphasis, spread in place, or spread and followed by
// « (», a link and «)».
struct InlineNesting {
  enum class Kind { Simmere, Spread, LabelledLink };
  Kind kind = Kind::Spread;
  std::string symbol_or_url;
  // The nested text, and the offset in the opener's text after the construct.
  std::string_view inner;
  std::size_t resume = 0;
};

class InlineGather {
 public:
  InlineGather() = default;
  // For a text of `size` bytes.
  explicit InlineGather(std::size_t size) : room_(std::min<std::size_t>(8, size / 16)) {}
  // The inlines gathered, the pending text flushed.
  Inlines finish();
  void add_text(char c) { owned().push_back(c); }
  // A view is kept, not copied, while the pending text is one run of
  // contiguous views, so `s` must live until the next node or finish():
  // pass views into the text being read (or literals).
  void add_text(std::string_view s) {
    if (s.empty()) return;
    if (!is_owned_) {
      if (view_.empty()) {
        view_ = s;
        return;
      }
      if (view_.data() + view_.size() == s.data()) {
        view_ = std::string_view(view_.data(), view_.size() + s.size());
        return;
      }
    }
    owned().append(s);
  }
  // Emits the pending text, then `in`.
  void add_node(Inline&& in);
  // Emits the pending text, then `node` as an inline built in place; returns
  // it there, to be filled in.
  template <class Node>
  Node& emplace_node(Node&& node) {
    // A long run with a node in it mostly has several: room for a few at
    // once saves moving them as the list grows (a short one gets none, so a
    // kept block costs no more than its text warrants).
    if (out_.empty()) out_.reserve(room_);
    flush();
    return std::get<Node>(push(std::move(node)).node);
  }
  // Emits the pending text, then an emphasis of `symbol` whose one text is
  // `text` (none when empty), built in place.
  void add_plain_simmere(std::string_view symbol, std::string_view text);
  // Adds `more` after the pending text; a text at either end of it joins the
  // texts beside it, as the written run would.
  void add_nodes(Inlines more);
  // Adds the inlines of a nested text as `how` says.
  void add_nested(const InlineNesting& how, Inlines children);
  // The run is a paragraph's own: its nodes go to `pieces` as they are
  // complete, and finish() gives the rest.
  void hand_to(ParagraphPieces* pieces) { pieces_ = pieces; }
  // The same for a nested text that holds only plain text: its one text is
  // added as it stands, with no list of inlines built for it.
  void add_nested_plain(const InlineNesting& how);

 private:
  void flush();
  // The pending text as an owned string, to append to.
  std::string& owned() {
    if (!is_owned_) {
      owned_.assign(view_);
      view_ = std::string_view();
      is_owned_ = true;
    }
    return owned_;
  }
  bool has_pending() const { return is_owned_ ? !owned_.empty() : !view_.empty(); }
  // Appends to out_, which a long run fills in chunks of a fixed size: one
  // list doubling past a million nodes would hold its old and its new room
  // at once, and keep up to half of it unused. The size is large enough that
  // the chunks' own list stays small, small enough that a chunk costs little.
  static constexpr std::size_t kChunkNodes = 2048;
  template <class Node>
  Inline& push(Node&& node) {
    if (out_.size() >= (pieces_ ? ParagraphPieces::kPiece : kChunkNodes)) next_chunk();
    return out_.emplace_back(std::forward<Node>(node));
  }
  void next_chunk();

  // Full chunks, in order, then out_; finish() moves them into one list of
  // the exact size, freeing each chunk as soon as it is moved.
  std::vector<Inlines> chunks_;
  Inlines out_;
  ParagraphPieces* pieces_ = nullptr;
  std::size_t room_ = 0;
  // The pending text: a view while it is one run of the text read, else
  // gathered in owned_ (whose buffer is kept from one text to the next, so
  // that each emitted text costs one exact allocation).
  std::string_view view_;
  std::string owned_;
  bool is_owned_ = false;
};

class MarkupInlineRun : public InlineGather {
 public:
  explicit MarkupInlineRun(std::string_view text);

  // Each step reads what begins at text[k] and returns the offset after it,
  // or adds the one character at k as text and returns k + 1.

  // «[text](url)»; the "[" is text after "!", or without a "]" directly
  // followed by "(" and a later ")".
  std::size_t read_link(std::size_t k, NestedInlineParse nested, std::size_t& depth);
  // The link to `url` alone when `label`, trimmed, is empty or the URL
  // itself; else the label's inlines, " (", the link and ")".
  void add_link(std::string_view label, std::string_view url, NestedInlineParse nested, std::size_t& depth);
  // «*emphasis*» or «**strong**», closed by the first matching delimiter;
  // `star` and `double_star` find "*" and "**" in the text.
  std::size_t read_star_emphasis(std::size_t k, ForwardFind& star, ForwardFind& double_star,
                                 NestedInlineParse nested, std::size_t& depth);
  // The same two steps for a reader that keeps its open runs on a stack of
  // its own: instead of reading a nested text they return it (and `next` is
  // left alone), or they do all the step does and set `next`.
  std::optional<InlineNesting> open_link(std::size_t k, std::size_t& next);
  std::optional<InlineNesting> open_star_emphasis(std::size_t k, ForwardFind& star, ForwardFind& double_star,
                                                  std::size_t& next);
  // A footnote callout to the footnote of `label`, under the onym its
  // definition gets too.
  void add_callout(std::string_view label);
  // «<scheme:rest>»
  std::size_t read_autolink(std::size_t k);
  // A backslash makes the ASCII punctuation character after it text.
  std::size_t read_escape(std::size_t k);
  // Text between two backquotes, verbatim.
  std::size_t read_code(std::size_t k);

 private:
  std::string_view text_;
  ForwardFind close_bracket_;
  ForwardFind close_paren_;
  ForwardFind close_angle_;
  ForwardFind backquote_;
};

// The inlines of a text whose nested texts (emphases, link labels) are read
// one level deeper each, the open ones kept on a stack of frames so that
// nesting costs heap, not the thread's stack. `read(frame)` reads on in a
// frame's text and hands back how a nested text opens there, or nothing at
// the text's end. A Frame is built from a text and its InlineNesting and has
// `run` (a MarkupInlineRun), `how` and `k` (where reading resumes).
// With `pieces`, the text is a paragraph's, whose nodes go there as they are
// complete; the rest is returned.
template <class Frame, class Read>
Inlines read_nested_texts(std::string_view text, std::size_t& depth, std::string_view what, Read read,
                          ParagraphPieces* pieces = nullptr) {
  // The outermost frame lives here: most texts open no nested one, and then
  // reading them allocates no frame.
  Frame root(text, InlineNesting{});
  root.run.hand_to(pieces);
  std::vector<std::unique_ptr<Frame>> open;
  Frame* frame = &root;
  while (true) {
    if (std::optional<InlineNesting> how = read(*frame)) {
      if (++depth > kMaxNestingDepth) raise_too_deep(what);
      std::string_view inner = how->inner;
      open.push_back(std::make_unique<Frame>(inner, std::move(*how)));
      frame = open.back().get();
      continue;
    }
    Inlines children = frame->run.finish();
    if (open.empty()) return children;
    InlineNesting how = std::move(frame->how);
    open.pop_back();
    --depth;
    frame = open.empty() ? &root : open.back().get();
    frame->run.add_nested(how, std::move(children));
    frame->k = how.resume;
  }
}

// The lines of a paragraph in the making, joined with one space between
// each two as they come: a record per line would cost more than many short
// lines themselves. While there is one line, it is a view of it.
class PendingLines {
 public:
  bool empty() const { return count_ == 0; }
  void push_back(std::string_view line) {
    if (count_ == 1) joined_.assign(first_);
    if (count_ == 0) {
      first_ = line;
    } else {
      joined_ += ' ';
      joined_.append(line);
    }
    ++count_;
  }
  // The paragraph's text: valid until the next change.
  std::string_view text() const { return count_ == 1 ? first_ : std::string_view(joined_); }
  // Keeps a small buffer for the next paragraph; a large one goes at once,
  // before the paragraph read from it is written.
  void clear() {
    count_ = 0;
    first_ = std::string_view();
    if (joined_.capacity() > 64 * 1024) std::string().swap(joined_);
    else joined_.clear();
  }

 private:
  std::size_t count_ = 0;
  std::string_view first_;
  std::string joined_;
};

// One text of a line-based format being read at block level: its lines,
// where reading goes on, the blocks so far and the lines of the paragraph
// being gathered, and the sink its blocks go to as soon as they are complete
// (`hand_on_done`): a quote's frame too, the quote being opened there first.
template <class Lines>
struct QuoteFrame {
  explicit QuoteFrame(Lines l) : lines(l) {}
  Lines lines;
  std::size_t i = 0;
  Blocks out;
  PendingLines pending;
  ImportSink* sink = nullptr;

  void hand_on_done() { hand_on(out, *sink); }
  // The paragraph of the pending lines, read by `parse(text, depth,
  // pieces)`; none when it holds no node. It goes to the sink as its nodes
  // are read.
  template <class Parse>
  void flush_paragraph(std::size_t& depth, Parse parse) {
    if (pending.empty()) return;
    hand_on_done();
    ParagraphPieces pieces(*sink);
    Inlines inlines = parse(pending.text(), depth, &pieces);
    pending.clear();
    if (inlines.empty() && !pieces.started()) return;
    pieces.end(inlines);
  }
};

// The blocks of a text whose quotes ("> " blocks) are read one level deeper
// each, the open ones kept on a stack of frames; each block goes to `sink`
// as it is read, a quote opened there and closed. `read(frame, depth)` reads on in a frame and hands back the lines
// of a quote it meets, or nothing at the end of its lines.
template <class Lines, class Read>
void read_nested_quotes(Lines lines, std::size_t& depth, std::string_view what, ImportSink& sink, Read read) {
  std::vector<QuoteFrame<Lines>> open;
  open.emplace_back(lines);
  open.back().sink = &sink;
  while (true) {
    if (std::optional<Lines> nested = read(open.back(), depth)) {
      if (++depth > kMaxNestingDepth) raise_too_deep(what);
      // A quote is known by its start: it is opened on the sink at once,
      // and its blocks go into it as they are read.
      open.back().hand_on_done();
      Block quote = make_para_block(">", false, {}, {});
      sink.open(quote);
      open.emplace_back(*nested);
      open.back().sink = &sink;
      continue;
    }
    if (open.size() == 1) {
      open.back().hand_on_done();
      return;
    }
    open.back().hand_on_done();
    open.pop_back();
    --depth;
    sink.close();
  }
}

}  // namespace velra
