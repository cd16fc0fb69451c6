// The inline steps the Markdown, reStructuredText, Djot and Org importers
// have in common: links, autolinks, backslash escapes, code spans, star
// emphasis and callouts, over one text, emitted on the document stream as
// they are read; and the readers of nested texts and quotes that keep their
// open levels on the heap.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dendron/builders.h"
#include "dendron/document.h"
#include "dendron/stream.h"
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

// The bytes that end a run of plain characters in one format's inlines
// (its delimiters), and the scan for the next one: most of a text is such
// runs, so it looks at sixteen bytes a step where the machine compares them
// so, four at a time else.
template <char... Bytes>
struct InlineSpecials {
  static constexpr std::array<bool, 256> kTable = [] {
    std::array<bool, 256> t{};
    ((t[static_cast<unsigned char>(Bytes)] = true), ...);
    return t;
  }();

  static bool any_in(std::string_view text) { return end_of_plain(text, 0) != text.size(); }

  // The first offset at or after k whose byte is special, or the text's size.
  static std::size_t end_of_plain(std::string_view text, std::size_t k) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
#if defined(__SSE2__)
    for (; k + 16 <= n; k += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
      __m128i hit = _mm_setzero_si128();
      ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(Bytes)))), ...);
      if (const int bits = _mm_movemask_epi8(hit)) return k + static_cast<std::size_t>(__builtin_ctz(bits));
    }
#endif
    for (; k + 4 <= n; k += 4) {
      if (kTable[p[k]]) return k;
      if (kTable[p[k + 1]]) return k + 1;
      if (kTable[p[k + 2]]) return k + 2;
      if (kTable[p[k + 3]]) return k + 3;
    }
    while (k < n && !kTable[p[k]]) ++k;
    return k;
  }
};

// How a nested text (an emphasis's, a link's label) joins the inlines of
// the text that opened it: as the content of an emphasis, spread in place,
// or spread and followed by « (», a link and «)».
struct InlineNesting {
  enum class Kind { Simmere, Spread, LabelledLink };
  Kind kind = Kind::Spread;
  // A view into the text read (or a literal).
  std::string_view symbol_or_url;
  // The nested text, and the offset in the opener's text after the construct.
  std::string_view inner;
  std::size_t resume = 0;
};

// The inlines of a paragraph, line or lemma, emitted on a stream as they are
// read: plain characters gather into one pending text, emitted before the
// next event and at the end (never an empty one), so that a run of them
// costs one text event; groups are opened and closed as their delimiters
// are met.
class InlineEmitter {
 public:
  explicit InlineEmitter(DocumentStream& out) : out_(out) {}

  DocumentStream& out() { return out_; }

  // A paragraph around what follows: opened now, or (`lazily`) before its
  // first event, and then none at all when nothing is emitted.
  void open_paragraph(bool lazily = false);
  void close_paragraph();
  // The paragraph's text lies in `buffer` (its lines joined), which lives
  // until the paragraph is closed: its texts go as views of it, as the
  // writer is done with them by then, not as copies beside it.
  void view_within(std::string_view buffer) { buffer_ = buffer; }
  // A heading's content: where it begins with a text that begins with
  // `mark`, an empty diaphane goes first, lest the mark be read as more of
  // the heading's symbol.
  void guard_heading(char mark) { heading_mark_ = mark; }

  void add_text(char c) { owned().push_back(c); }
  // A view is kept, not copied, while the pending text is one run of
  // contiguous views, so `s` must live until the next event: pass views into
  // the text being read (or literals).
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
  // The pending text goes on.
  void flush();
  void open_simmere(std::string_view symbol);
  void close_simmere(std::string_view symbol);
  // An emphasis of `symbol` whose one text is `text` (none when empty).
  void plain_simmere(std::string_view symbol, std::string_view text);
  // A link to `url`: its one text is the URL, even an empty one.
  void link(std::string_view url);
  // A footnote callout to the footnote of `label`, under the onym its
  // definition gets too.
  void callout(std::string_view label);
  // A verbatim span.
  void code(std::string_view text);
  // Where a nested text opens and where it ends, as `how` says.
  void open_nested(const InlineNesting& how);
  void close_nested(const InlineNesting& how);
  // A nested text that holds only plain text, whole: its one text goes as
  // it stands.
  void add_nested_plain(const InlineNesting& how);

 private:
  // Before each event: the paragraph opened, and the heading's guard.
  void before(bool is_text, char first) {
    if (lazy_paragraph_) {
      lazy_paragraph_ = false;
      paragraph_open_ = true;
      out_.open_paragraph();
    }
    if (heading_mark_ != 0) {
      if (is_text && first == heading_mark_) empty_diaphane();
      heading_mark_ = 0;
    }
  }
  void empty_diaphane();
  // Whether `part` is a piece of `whole`'s bytes: asked of every text, so
  // asked here, in line.
  static bool within(std::string_view part, std::string_view whole) {
    const std::less_equal<const char*> le;
    return !part.empty() && !whole.empty() && le(whole.data(), part.data()) &&
           le(part.data() + part.size(), whole.data() + whole.size());
  }
  // A symbol is a few bytes: compared in place, not by a library call.
  static bool same_bytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  // A text of what is read as a node: a view where it lies in the
  // paragraph's buffer or in the call's viewable source, else a copy.
  NodeText text_node(std::string_view s) const;
  void emit_text(std::string_view s);
  // The node an event hands on, set afresh each time from the one kept
  // here: a consumer may move from it, so every field is set again, but
  // its room is reused.
  Inline& simmere_node(std::string_view symbol);
  // An endo-simmere whose one child is `text`, handed on whole: one event
  // for the three of its opening, text and closing. Its room serves the next.
  Inline& simmere_of_text(std::string_view symbol, std::string_view text);
  template <class Node>
  Node& leaf_node() {
    if (!std::holds_alternative<Node>(leaf_.node)) leaf_ = Inline{Node{}};
    return std::get<Node>(leaf_.node);
  }
  // The pending text as an owned string, to append to.
  std::string& owned() {
    if (!is_owned_) {
      owned_.assign(view_);
      view_ = std::string_view();
      is_owned_ = true;
    }
    return owned_;
  }

  DocumentStream& out_;
  Inline group_;
  Inline whole_;
  Inline leaf_;
  std::string_view buffer_;
  // The pending text: a view while it is one run of the text read, else
  // gathered in owned_ (whose buffer is kept from one text to the next).
  std::string_view view_;
  std::string owned_;
  bool is_owned_ = false;
  bool lazy_paragraph_ = false;
  bool paragraph_open_ = false;
  char heading_mark_ = 0;
};

// The constructs the Markdown, reStructuredText and Djot readers share, read
// at text[k] of one text: each step reads what begins there and returns the
// offset after it, or emits the one character at k as text and returns k + 1.
class MarkupInlineRun {
 public:
  MarkupInlineRun(std::string_view text, InlineEmitter& emit);

  // «[text](url)»; the "[" is text after "!", or without a "]" directly
  // followed by "(" and a later ")". A label to read is handed back (and
  // `next` left alone); else the step is done and `next` set.
  std::optional<InlineNesting> open_link(std::size_t k, std::size_t& next);
  // The link to `url` alone when `label`, trimmed, is empty or the URL
  // itself; else the label to read, to be followed by « (», the link and
  // «)». `resume` is where reading goes on after it.
  std::optional<InlineNesting> add_link(std::string_view label, std::string_view url, std::size_t resume);
  // «*emphasis*» or «**strong**», closed by the first matching delimiter;
  // `star` and `double_star` find "*" and "**" in the text. As open_link.
  std::optional<InlineNesting> open_star_emphasis(std::size_t k, ForwardFind& star, ForwardFind& double_star,
                                                  std::size_t& next);
  // «<scheme:rest>»
  std::size_t read_autolink(std::size_t k);
  // A backslash makes the ASCII punctuation character after it text.
  std::size_t read_escape(std::size_t k);
  // Text between two backquotes, verbatim.
  std::size_t read_code(std::size_t k);

  InlineEmitter& emit;

 private:
  std::string_view text_;
  ForwardFind close_bracket_;
  ForwardFind close_paren_;
  ForwardFind close_angle_;
  ForwardFind backquote_;
};

// Most nested texts (an emphasised word, a link's label) hold plain text
// alone, no byte of `Specials`: their one text joins the run at once, one
// level deeper for the depth limit, without a frame of their own, and
// reading goes on at `k` after them. Any other is handed back, to be read in
// a frame.
template <class Specials>
std::optional<InlineNesting> nest_or_join(InlineEmitter& emit, InlineNesting&& how, std::size_t depth,
                                          std::string_view what, std::size_t& k) {
  if (Specials::any_in(how.inner)) return std::move(how);
  if (depth + 1 > kMaxNestingDepth) raise_too_deep(what);
  emit.add_nested_plain(how);
  k = how.resume;
  return std::nullopt;
}

// The inlines that `read(stream)` emits, as nodes: for a lemma, which goes
// on whole as a part of its container's opening.
template <class Read>
Inlines inlines_of(Read&& read) {
  Document doc;
  TreeBuilder tree(doc);
  tree.header(doc);
  tree.open_paragraph();
  read(static_cast<DocumentStream&>(tree));
  tree.close_paragraph();
  return std::move(std::get<Paragraph>(doc.blocks.front().node).inlines);
}

// The inlines of a text whose nested texts (emphases, link labels) are read
// one level deeper each, the open ones kept on a stack of frames so that
// nesting costs heap, not the thread's stack; each opens and closes on the
// emitter as it is met. `read(frame)` reads on in a frame's text and hands
// back how a nested text opens there, or nothing at the text's end. A Frame
// is built from a text, its InlineNesting and the emitter, and has `how` and
// `k` (where reading resumes). `open` is the stack, kept from one text to
// the next so that its room is reused.
template <class Frame, class Read>
void read_nested_texts(std::string_view text, std::size_t& depth, std::string_view what, InlineEmitter& emit,
                       std::vector<Frame>& open, Read read) {
  // The outermost frame lives here: most texts open no nested one.
  Frame root(text, InlineNesting{}, emit);
  const std::size_t base = open.size();
  Frame* frame = &root;
  while (true) {
    if (std::optional<InlineNesting> how = read(*frame)) {
      if (++depth > kMaxNestingDepth) raise_too_deep(what);
      emit.open_nested(*how);
      std::string_view inner = how->inner;
      open.emplace_back(inner, std::move(*how), emit);
      frame = &open.back();
      continue;
    }
    if (open.size() == base) return;
    InlineNesting how = std::move(frame->how);
    open.pop_back();
    --depth;
    frame = open.size() == base ? &root : &open.back();
    emit.close_nested(how);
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
  // Keeps a small buffer for the next paragraph; a large one goes.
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
// where reading goes on, and the lines of the paragraph being gathered.
template <class Lines>
struct QuoteFrame {
  explicit QuoteFrame(Lines l) : lines(l) {}
  Lines lines;
  std::size_t i = 0;
  PendingLines pending;

  // The paragraph of the pending lines, its inlines emitted by
  // `parse(text, depth, emit)` as they are read; none when it holds no node.
  template <class Parse>
  void flush_paragraph(std::size_t& depth, InlineEmitter& emit, Parse&& parse) {
    if (pending.empty()) return;
    emit.open_paragraph(true);
    emit.view_within(pending.text());
    parse(pending.text(), depth, emit);
    emit.close_paragraph();
    pending.clear();
  }
};

// `block` made a para-simmere of `symbol` and nothing else, in the room it
// has: the opener or closer of one container after another, each handed to
// a stream that may move from it, so that every part is set again.
ParaSimmere& reset_para_simmere(Block& block, std::string_view symbol, bool bracket_matching);

// The blocks of a text whose quotes ("> " blocks) are read one level deeper
// each, the open ones kept on a stack of frames; each block goes on as it is
// read, a quote opened on the stream as it begins and closed at its end.
// `read(frame, depth)` reads on in a frame and hands back the lines of a
// quote it meets, or nothing at the end of its lines.
template <class Lines, class Read>
void read_nested_quotes(Lines lines, std::size_t& depth, std::string_view what, DocumentStream& out, Read read) {
  std::vector<QuoteFrame<Lines>> open;
  open.emplace_back(lines);
  Block quote;  // its opener and its closer, which hold the symbol alone
  while (true) {
    if (std::optional<Lines> nested = read(open.back(), depth)) {
      if (++depth > kMaxNestingDepth) raise_too_deep(what);
      reset_para_simmere(quote, ">", false);
      out.open(quote);
      open.emplace_back(*nested);
      continue;
    }
    if (open.size() == 1) return;
    open.pop_back();
    --depth;
    reset_para_simmere(quote, ">", false);
    out.close(quote);
  }
}

}  // namespace velra
