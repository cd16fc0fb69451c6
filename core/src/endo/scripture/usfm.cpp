// USFM (a practical, line-oriented subset) into vl-usfm: paragraph-level
// markers count only at the start of a line, inline markers anywhere.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "dialektos/lexical.h"
#include "endo/common/text_scan.h"
#include "endo/scripture/scripture.h"
#include "endo/scripture/shapes.h"
#include "lib/error.h"
#include "lib/limits.h"
#include "lib/unicode.h"
#include "lib/white_space.h"

namespace velra {

namespace {

constexpr auto npos = std::string_view::npos;
constexpr std::string_view kDepthWhat = "usfm import";
// How many nodes a list being read gains between two joins of its texts.
constexpr std::size_t kJoinEvery = 16;
// The nodes of one piece of a long paragraph (ParagraphRun): some MB, a
// block the general allocator maps on its own and gives back when freed.
constexpr std::size_t kPiece = std::size_t{1} << 16;
// The same for a paragraph whose pieces go on to the sink as they are cut.
constexpr std::size_t kStreamedPiece = 4096;
// The lines a verse block holds before it goes on line by line.
constexpr std::size_t kPoetryHeld = 256;

[[noreturn]] void usfm_failure(std::string message) { raise_scripture_failure("usfm", std::move(message)); }

bool is_note_marker(std::string_view name) { return name == "f" || name == "fe" || name == "x"; }

bool is_word_marker(std::string_view name) {
  return name == "w" || name == "wh" || name == "wg" || name == "wa" || name == "rb";
}

bool is_note_section(std::string_view name) {
  static constexpr std::string_view kSections[] = {"fr", "ft", "fk", "fq", "fqa", "fl",
                                                   "xo", "xt", "xq", "xk", "xta"};
  return std::find(std::begin(kSections), std::end(kSections), name) != std::end(kSections);
}

bool is_ignored_line(std::string_view m) {
  static constexpr std::string_view kIgnored[] = {"im", "ie", "ib", "ide", "sts", "rem", "iex", "usfm"};
  return std::find(std::begin(kIgnored), std::end(kIgnored), m) != std::end(kIgnored);
}

// The level of a poetry marker, or empty when `m` is none.
std::string_view poetry_level(std::string_view m) {
  if (m == "q") return "q1";
  if (m == "qm") return "qm1";
  if (m.size() == 2 && m[0] == 'q' && m[1] >= '0' && m[1] <= '9') return m;
  if (m == "qr" || m == "qc" || m == "qm1" || m == "qm2" || m == "qm3") return m;
  return {};
}

void drop_trailing_blank_texts(Inlines& run) {
  while (!run.empty()) {
    const auto* t = std::get_if<PlainText>(&run.back().node);
    if (t == nullptr || !uni::is_blank(t->text)) break;
    run.pop_back();
  }
}

// A blank after a blank text joins it: verse markers back to back would
// otherwise cost two nodes of white space each.
void push_text(Inlines& run, std::string_view text) {
  if (text == " " && !run.empty()) {
    if (auto* last = std::get_if<PlainText>(&run.back().node); last != nullptr && uni::is_blank(last->text)) {
      last->text += text;
      return;
    }
  }
  run.push_back(make_plain_text(text));
}

// Joins the adjacent texts of run[from..], as the import's walk joins them
// before a list is written: a run of many short texts (words, lines, the
// text between verses) would otherwise cost a node each while the paragraph
// is read. A blank text at the end stays apart from a text before it, since
// the end of a line may still drop it. `from` becomes where the next join
// starts; nothing before it is touched.
void join_texts(Inlines& run, std::size_t& from) {
  const std::size_t n = run.size();
  if (from >= n) return;
  // Where the blank texts at the end begin: they join one another, not the
  // text before them.
  std::size_t tail = n;
  while (tail > from) {
    const auto* t = std::get_if<PlainText>(&run[tail - 1].node);
    if (t == nullptr || !uni::is_blank(t->text)) break;
    --tail;
  }
  const std::size_t start = from;
  std::size_t w = from;
  for (std::size_t r = from + 1; r < n; ++r) {
    auto* last = std::get_if<PlainText>(&run[w].node);
    if (last != nullptr && r != tail) {
      if (const auto* t = std::get_if<PlainText>(&run[r].node)) {
        last->text += t->text;
        continue;
      }
    }
    if (++w != r) run[w] = std::move(run[r]);
  }
  run.erase(run.begin() + static_cast<std::ptrdiff_t>(w + 1), run.end());
  from = w;
  // Blank texts kept apart at the end join the text before them once
  // something follows.
  if (w > start && std::holds_alternative<PlainText>(run[w - 1].node) &&
      std::holds_alternative<PlainText>(run[w].node))
    from = w - 1;
}

// The same over the nodes appended since the list held `before` of them.
void join_texts_after(Inlines& run, std::size_t before) {
  std::size_t from = before >= 2 ? before - 2 : 0;
  join_texts(run, from);
}

// A finished list keeps no room to grow, as the builders fit theirs; a long
// one keeps it, since fitting would hold it twice over while it is copied.
void fit_list(Inlines& list) {
  constexpr std::size_t kLongList = 4096;
  if (list.capacity() > list.size() && list.size() < kLongList) list.shrink_to_fit();
}

// Every closing marker ("\name*" or "\+name*") of one logical line, so that
// finding the first one after a position costs a lookup instead of a scan of
// the rest of the line (which made sibling markers quadratic).
class ClosingMarkers {
 public:
  void reset(std::string_view line) {
    line_ = line;
    built_ = false;
    entries_.clear();
  }

  // The offset in `text` (a view into the line) of the first "\" key "*"
  // wholly inside it, or npos.
  std::size_t find(std::string_view text, std::string_view key) {
    if (!built_) build();
    const std::size_t from = static_cast<std::size_t>(text.data() - line_.data());
    const Entry probe{static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(key.size())};
    auto it = std::lower_bound(entries_.begin(), entries_.end(), probe,
                               [&](const Entry& a, const Entry& p) { return before(a, key_of(a), p, key); });
    if (it == entries_.end() || key_of(*it) != key) return npos;
    if (it->pos + key.size() + 2 > from + text.size()) return npos;
    return it->pos - from;
  }

 private:
  // A line holds one of these per closing marker: offsets into it, which a
  // line of an input within the size limit keeps in 32 bits.
  struct Entry {
    std::uint32_t pos;     // offset of the backslash
    std::uint32_t length;  // of the name, with its "+" when nested
  };
  std::string_view key_of(const Entry& e) const { return {line_.data() + e.pos + 1, e.length}; }
  static bool before(const Entry& a, std::string_view ka, const Entry& b, std::string_view kb) {
    if (ka.size() != kb.size()) return ka.size() < kb.size();
    const int c = std::memcmp(ka.data(), kb.data(), ka.size());
    return c != 0 ? c < 0 : a.pos < b.pos;
  }

  void build() {
    built_ = true;
    const std::size_t n = line_.size();
    for (std::size_t i = line_.find('\\'); i != npos; i = line_.find('\\', i + 1)) {
      std::size_t k = i + 1;
      if (k < n && line_[k] == '+') ++k;
      while (k < n && is_ascii_alphanumeric(line_[k])) ++k;
      if (k < n && line_[k] == '*')
        entries_.push_back(Entry{static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(k - i - 1)});
    }
    // Grouped by key (by its length, then its bytes), each group by
    // position: the order they were found in.
    std::sort(entries_.begin(), entries_.end(),
              [&](const Entry& a, const Entry& b) { return before(a, key_of(a), b, key_of(b)); });
  }

  std::string_view line_;
  bool built_ = false;
  std::vector<Entry> entries_;
};

// The inlines of the paragraph being read. A long one is kept in pieces of
// kPiece nodes and put together once, at its end: a paragraph of millions of
// verses is one list, and a list that doubles as it grows holds its nodes
// twice over while it moves them, where the pieces are freed one by one as
// they are moved. A piece is cut only between the line's own nodes, so that
// no open phrase lies in it; the texts at its edges are joined by the walk
// that writes the paragraph, like any other adjacent texts.
class ParagraphRun {
 public:
  std::vector<Inlines> pieces;  // full, in order
  Inlines last;                 // being filled
  // Its pieces went to the sink as they were cut (UsfmImport::take_piece),
  // but for the texts that ended the last one, which wait in `tail`.
  bool streamed = false;
  Inlines tail;
  std::size_t cuts = 0;  // pieces cut so far

  bool empty() const { return pieces.empty() && last.empty() && !streamed; }

  // All of it as one list, leaving the run empty.
  Inlines take() { return pieces.empty() ? std::exchange(last, Inlines()) : joined(); }

 private:
  Inlines joined();
};

// Out of the way of the usual paragraph, which has no pieces.
Inlines ParagraphRun::joined() {
  std::size_t total = last.size();
  for (const Inlines& p : pieces) total += p.size();
  Inlines all;
  all.reserve(total);
  for (Inlines& p : pieces) {
    for (Inline& in : p) all.push_back(std::move(in));
    Inlines().swap(p);
  }
  for (Inline& in : last) all.push_back(std::move(in));
  pieces.clear();
  last = Inlines();
  return all;
}

// Where a long paragraph's full pieces go as they are cut.
class PieceTaker {
 public:
  virtual void take_piece(Inlines& piece) = 0;
  // How many nodes a piece holds: fewer where the pieces go on at once.
  virtual std::size_t piece_nodes() const = 0;

 protected:
  ~PieceTaker() = default;
};

// The inline parser. Every text it sees is a view into the current logical
// line, which is what lets ClosingMarkers answer for any of them. The texts
// being read are kept on a heap stack, innermost last, so that nesting costs
// memory, not the thread's stack.
class UsfmInlineReader {
 public:
  void start_line(std::string_view line) { closings_.reset(line); }

  Inlines inline_content(std::string_view text) {
    Inlines out;
    inline_content_into(text, out);
    return out;
  }
  // The same appended to `out`, read as if `out` were empty: a run that
  // gathers many lines is not moved over once per line. With `pieces`, a
  // full `out` is handed there and started again (ParagraphRun).
  void inline_content_into(std::string_view text, Inlines& out, PieceTaker* pieces = nullptr);

 private:
  // One inline marker at text[bs] == '\\': what it is, the text it governs
  // (for a verse, its number) and where the text after it starts.
  struct Marker {
    enum Kind { Verse, Note, Word, Dropped, Phrase, Unnamed } kind = Phrase;
    std::string_view name;
    std::string_view content;
    std::size_t next = 0;
  };
  Marker scan_marker(std::string_view text, std::size_t bs);

  struct Segment {
    std::string_view marker;  // empty: no section marker
    std::string_view text;
  };
  // A text being read into `out`, or the sections of a note.
  struct Frame {
    Inlines* out = nullptr;
    // The nodes of *out that were there before this text.
    std::size_t base = 0;
    // Where the next join of its texts starts (join_texts), never before
    // `base`.
    std::size_t joined = 0;
    // Nodes of this text went to a piece of the paragraph already full.
    bool in_pieces = false;
    std::string_view text;
    std::size_t pos = 0;
    // The text read since the last node, not yet a node of its own.
    std::string buffer;
    // Once read, the phrase holding it gets this genos, unless it is
    // unwrapped.
    std::string_view genos;
    bool unwrap = false;
    bool note = false;
    std::vector<Segment> segments;  // of a note, the next at `pos`
  };
  static_assert(std::is_nothrow_move_constructible_v<Frame>);

  // A text read into the phrase just opened in `out`; counts a level.
  void open_text(Inlines& out, std::string_view text, std::string_view genos, bool unwrap) {
    if (depth_ >= kMaxNestingDepth) raise_too_deep(kDepthWhat);
    ++depth_;
    Frame f;
    f.out = &open_phrase(out);
    f.text = text;
    f.genos = genos;
    f.unwrap = unwrap;
    frames_.push_back(std::move(f));
  }
  // The sections of a note, read into `out`; not a level of its own.
  void open_note_frame(std::string_view text, Inlines& out);
  // One step of the innermost text: the text up to the next marker and the
  // marker; false when the text is read.
  bool text_step(Frame& f);
  // Opens the next section of the innermost note; false when none is left.
  bool note_step(Frame& f);
  void close();

  struct Closing {
    std::size_t at = npos;  // offset in the searched text
    std::size_t length = 0;
  };
  // `name` is a view into the line; when nested, the "+" stands just before it.
  Closing find_closing(std::string_view rest, std::string_view name, bool nested) {
    Closing c;
    if (nested) {
      std::string_view key(name.data() - 1, name.size() + 1);
      c.at = closings_.find(rest, key);
      c.length = name.size() + 3;
    }
    if (c.at == npos) {
      c.at = closings_.find(rest, name);
      c.length = name.size() + 2;
    }
    return c;
  }

  // Moves the line's full list to the pieces of its paragraph.
  void cut_piece(Frame& bottom) {
    if (bottom.out->size() > bottom.base) bottom.in_pieces = true;
    pieces_->take_piece(*bottom.out);
    *bottom.out = Inlines();
    bottom.out->reserve(piece_nodes_);
    bottom.base = bottom.joined = 0;
  }

  ClosingMarkers closings_;
  PieceTaker* pieces_ = nullptr;
  std::size_t piece_nodes_ = kPiece;
  std::vector<Frame> frames_;
  std::size_t depth_ = 0;
};

UsfmInlineReader::Marker UsfmInlineReader::scan_marker(std::string_view text, std::size_t bs) {
  Marker m;
  std::size_t p = bs + 1;
  const bool nested = p < text.size() && text[p] == '+';
  if (nested) ++p;
  m.name = read_marker_name(text.substr(p));
  p += m.name.size();
  if (p < text.size() && text[p] == ' ') ++p;
  if (m.name.empty()) usfm_failure("unexpected inline marker \\");
  std::string_view rest = text.substr(p);

  if (m.name == "v") {
    m.kind = Marker::Verse;
    m.content = read_until_whitespace(rest);
    std::string_view after = rest.substr(m.content.size());
    m.next = p + m.content.size() + (after.size() - uni::trim_start(after).size());
    return m;
  }

  const bool note = is_note_marker(m.name);
  Closing closing = find_closing(rest, m.name, nested);
  m.content = rest;
  if (closing.at == npos) {
    if (note) usfm_failure("unterminated \\" + std::string(m.name));
    m.next = text.size();
  } else {
    m.content = rest.substr(0, closing.at);
    m.next = p + closing.at + closing.length;
  }

  if (note) {
    m.kind = Marker::Note;
    std::string_view content = uni::trim(m.content);
    // A caller such as "+" or "-" stands first, followed by white space.
    if (!content.empty() && content.front() != '\\') {
      std::size_t second = 0;
      uni::next(content, second);
      if (uni::white_space_at(content, second) != 0) content = uni::trim_start(content.substr(second));
    }
    m.content = content;
  } else if (is_word_marker(m.name)) {
    // The attributes after "|" are dropped.
    m.kind = Marker::Word;
    m.content = m.content.substr(0, std::min(m.content.size(), m.content.find('|')));
  } else if (m.name == "va" || m.name == "ca" || m.name == "vp") {
    // Alternate and published numbering are not kept.
    m.kind = Marker::Dropped;
  } else if (!is_valid_genos(m.name)) {
    // A name that is no genos (\WJ, \1x) names no phrase, which would
    // not read back: its text is kept as read, like that of a word.
    m.kind = Marker::Unnamed;
  } else {
    m.kind = Marker::Phrase;
    m.content = uni::trim(m.content);
  }
  return m;
}

void UsfmInlineReader::inline_content_into(std::string_view text, Inlines& out, PieceTaker* pieces) {
  frames_.clear();
  pieces_ = pieces;
  if (pieces != nullptr) piece_nodes_ = pieces->piece_nodes();
  // A line's own text is the first level.
  depth_ = 1;
  Frame bottom;
  bottom.out = &out;
  bottom.base = out.size();
  bottom.joined = bottom.base;
  bottom.text = text;
  frames_.push_back(std::move(bottom));
  try {
    while (!frames_.empty()) {
      Frame& f = frames_.back();
      // The innermost list only: no open phrase lies in it.
      if (f.out->size() >= f.joined + kJoinEvery) join_texts(*f.out, f.joined);
      if (pieces_ != nullptr && frames_.size() == 1 && f.out->size() >= piece_nodes_) cut_piece(f);
      if (!(f.note ? note_step(f) : text_step(f))) close();
    }
  } catch (...) {
    frames_.clear();
    dismantle(out);
    throw;
  }
}

namespace {

void flush_buffer(std::string& buffer, Inlines& out) {
  if (buffer.empty()) return;
  push_text(out, buffer);
  buffer.clear();
}

}  // namespace

// Builds each node before reading its content into it, appending to the
// innermost output directly.
bool UsfmInlineReader::text_step(Frame& f) {
  Inlines& out = *f.out;
  std::size_t bs = f.text.find('\\', f.pos);
  if (bs == npos) {
    f.buffer.append(f.text.substr(f.pos));
    flush_buffer(f.buffer, out);
    return false;
  }
  f.buffer.append(f.text.substr(f.pos, bs - f.pos));
  Marker m = scan_marker(f.text, bs);
  f.pos = m.next;
  if (m.kind == Marker::Verse) {
    // A verse stands between blanks; the text before it loses its trailing
    // white space.
    f.buffer.resize(uni::trim_end(f.buffer).size());
    flush_buffer(f.buffer, out);
    if (f.in_pieces || out.size() > f.base) push_text(out, " ");
    out.push_back(make_verse(std::string(m.content)));
    push_text(out, " ");
    return true;
  }
  flush_buffer(f.buffer, out);
  // `f` is not used after a frame is opened: the stack may have moved.
  switch (m.kind) {
    case Marker::Note: open_note_frame(m.content, open_note(out, std::string(m.name))); break;
    case Marker::Phrase: open_text(out, m.content, m.name, false); break;
    case Marker::Unnamed: open_text(out, m.content, {}, true); break;
    case Marker::Word:
      // Without markers inside, the word runs on with the text around it.
      if (m.content.find('\\') != npos)
        open_text(out, m.content, {}, true);
      else
        f.buffer.append(m.content);
      break;
    default: break;
  }
  return true;
}

bool UsfmInlineReader::note_step(Frame& f) {
  while (f.pos < f.segments.size()) {
    const Segment s = f.segments[f.pos++];
    std::string_view t = uni::trim(s.text);
    if (t.empty()) continue;
    Inlines& out = *f.out;
    if (s.marker == "fr" || s.marker == "xo") {
      open_text(out, t, s.marker, false);
    } else {
      if (!out.empty()) push_text(out, " ");
      open_text(out, t, {}, true);
    }
    return true;
  }
  return false;
}

void UsfmInlineReader::close() {
  Frame done = std::move(frames_.back());
  frames_.pop_back();
  if (done.out->size() >= done.joined + kJoinEvery) join_texts(*done.out, done.joined);
  // A phrase's or note's content, read into it in place, keeps no room to
  // grow: a paragraph may hold millions of them.
  if (!frames_.empty() && !done.unwrap) fit_list(*done.out);
  if (done.note) return;
  --depth_;
  if (frames_.empty()) return;
  Inlines& out = *frames_.back().out;
  if (done.unwrap)
    unwrap_last(out);
  else
    std::get<EndoSimmere>(out.back().node).suffix.genoses.emplace_back(done.genos);
}

void UsfmInlineReader::open_note_frame(std::string_view text, Inlines& out) {
  std::vector<Segment> segments;
  std::string_view marker;
  std::size_t segment_start = 0;
  std::size_t pos = 0;
  for (;;) {
    std::size_t bs = text.find('\\', pos);
    if (bs == npos) break;
    std::size_t p = bs + 1;
    const bool nested = p < text.size() && text[p] == '+';
    if (nested) ++p;
    std::string_view name = read_marker_name(text.substr(p));
    p += name.size();
    if (is_note_section(name)) {
      segments.push_back(Segment{marker, text.substr(segment_start, bs - segment_start)});
      marker = name;
      if (p < text.size() && text[p] == ' ') ++p;
      segment_start = pos = p;
      continue;
    }
    // A character marker stays in the section's text, read with it below.
    Closing closing = find_closing(text.substr(p), name, nested);
    if (closing.at == npos) usfm_failure("unterminated \\" + std::string(name) + " in a note");
    pos = p + closing.at + closing.length;
  }
  segments.push_back(Segment{marker, text.substr(segment_start)});
  Frame f;
  f.out = &out;
  f.note = true;
  f.segments = std::move(segments);
  frames_.push_back(std::move(f));
}

class UsfmImport final : PieceTaker {
 public:
  UsfmImport(std::string_view text, ImportSink& sink) : text_(text), sink_(sink) {}

  void run() {
    start_scripture_document(sink_);
    split_logical_lines();
    flush_poetry_block();
    flush_paragraph();
    if (!code_) usfm_failure("missing \\id");
    hand_on(children_, sink_);
    sink_.close();
  }

 private:
  // Physical lines become logical lines; a note left open at the end of a
  // line continues on the next, joined by one blank.
  void split_logical_lines() {
    std::string joined;
    std::string_view pending;
    bool have_pending = false;
    bool pending_joined = false;
    std::int64_t open_notes = 0;
    // The lines are taken one at a time, as an import splits them (one
    // carriage return dropped at each end), not listed first.
    const std::size_t n = text_.size();
    for (std::size_t start = 0; start < n;) {
      std::size_t end = text_.find('\n', start);
      if (end == npos) end = n;
      std::string_view line = text_.substr(start, end - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      start = end + 1;
      std::int64_t count = note_balance(line);
      if (open_notes > 0 && have_pending) {
        if (!pending_joined) {
          joined.assign(pending);
          pending_joined = true;
        }
        joined += ' ';
        joined += uni::trim(line);
      } else {
        if (have_pending) logical_line(pending_joined ? std::string_view(joined) : pending);
        pending = line;
        have_pending = true;
        pending_joined = false;
      }
      open_notes = std::max<std::int64_t>(0, open_notes + count);
    }
    if (have_pending) logical_line(pending_joined ? std::string_view(joined) : pending);
  }

  static std::int64_t note_balance(std::string_view line) {
    std::int64_t count = 0;
    for (std::size_t i = line.find('\\'); i != npos; i = line.find('\\', i + 1)) {
      std::string_view name = read_marker_name(line.substr(i + 1));
      if (!is_note_marker(name)) continue;
      std::size_t after = i + 1 + name.size();
      count += (after < line.size() && line[after] == '*') ? -1 : 1;
    }
    return count;
  }

  bool poetry_active() const { return !stanza_.empty() || !stanzas_.empty() || poetry_streamed_; }

  // A verse block of many lines goes to the sink as its lines are read, once
  // its book is open (its blocks before it handed on first): every line but
  // the last, which a verse or a text line may still change.
  void drain_poetry() {
    if (!code_ || stanza_.size() < kPoetryHeld) return;
    if (!poetry_streamed_) {
      hand_on(children_, sink_);
      Block opening = make_poetry_block({});
      sink_.open_stichoi(opening);
      poetry_streamed_ = true;
    }
    hand_on_stanzas();
    for (std::size_t k = 0; k + 1 < stanza_.size(); ++k) sink_.stichoi_line(stanza_[k]);
    stanza_.erase(stanza_.begin(), stanza_.end() - 1);
  }
  void hand_on_stanzas() {
    for (Stanza& stanza : stanzas_) {
      for (Inlines& line : stanza) sink_.stichoi_line(line);
      sink_.stichoi_break();
    }
    stanzas_.clear();
  }
  void flush_poetry_block() {
    if (!poetry_streamed_) {
      flush_poetry(stanza_, stanzas_, children_);
      return;
    }
    hand_on_stanzas();
    for (Inlines& line : stanza_) sink_.stichoi_line(line);
    stanza_.clear();
    Block closed = make_poetry_block({});
    sink_.close_stichoi(closed);
    poetry_streamed_ = false;
  }

  void flush_all() {
    flush_poetry_block();
    flush_paragraph();
  }

  // A piece cut from the paragraph being read: to the sink at once where
  // the paragraph is a plain one and nothing before it waits (its blocks
  // are handed on first), else kept with the run. The texts that end it wait
  // for what follows: the paragraph's end drops its trailing blanks.
  bool streams() const { return !marker_ && code_; }
  std::size_t piece_nodes() const override { return streams() ? kStreamedPiece : kPiece; }
  void take_piece(Inlines& piece) override {
    ++run_.cuts;
    if (!streams()) {
      run_.pieces.push_back(std::move(piece));
      return;
    }
    if (!run_.streamed) {
      hand_on(children_, sink_);
      sink_.open_paragraph();
      run_.streamed = true;
    }
    if (!run_.tail.empty()) sink_.paragraph_piece(run_.tail);
    run_.tail.clear();
    std::size_t texts = piece.size();
    while (texts > 0 && std::holds_alternative<PlainText>(piece[texts - 1].node)) --texts;
    for (std::size_t k = texts; k < piece.size(); ++k) run_.tail.push_back(std::move(piece[k]));
    piece.resize(texts);
    if (!piece.empty()) sink_.paragraph_piece(piece);
    piece.clear();
  }

  void flush_paragraph() {
    if (run_.streamed) {
      append_inlines(run_.tail, std::move(run_.last));
      run_.last = Inlines();
      drop_trailing_blank_texts(run_.tail);
      if (!run_.tail.empty()) sink_.paragraph_piece(run_.tail);
      run_.tail = Inlines();
      run_.streamed = false;
      sink_.close_paragraph();
    } else if (!run_.empty()) {
      Inlines run = run_.take();
      drop_trailing_blank_texts(run);
      if (!run.empty()) {
        if (marker_)
          children_.push_back(make_typed_block(std::move(*marker_), std::move(run)));
        else
          children_.push_back(make_paragraph(std::move(run)));
      }
    }
    marker_.reset();
    run_joined_ = 0;
    paragraph_open_ = false;
  }

  void open_paragraph(std::optional<std::string> marker, std::string_view text) {
    flush_all();
    paragraph_open_ = true;
    marker_ = std::move(marker);
    reader_.inline_content_into(text, run_.last, this);
  }

  void logical_line(std::string_view line) {
    std::string_view l = uni::trim_end(line);
    if (uni::is_blank(l)) return;
    reader_.start_line(line);
    if (l.front() == '\\')
      marker_line(l.substr(1));
    else
      text_line(uni::trim(l));
    // A block once in the list is not changed again: it goes to the open
    // book at once. Blocks before the first \id wait for it.
    if (code_) hand_on(children_, sink_);
  }

  void marker_line(std::string_view after_backslash) {
    std::size_t ws = uni::find_white_space(after_backslash);
    std::string_view m = after_backslash.substr(0, ws);
    std::string_view r;
    if (ws != npos) r = uni::trim(after_backslash.substr(ws + uni::white_space_at(after_backslash, ws)));

    if (m == "v") return verse_line(r);
    if (m == "p") return open_paragraph(std::nullopt, r);
    if (m == "c") {
      flush_all();
      children_.push_back(make_chapter_paragraph(std::string(read_until_whitespace(r))));
      return;
    }
    if (m == "id") {
      std::string_view word = read_until_whitespace(r);
      if (word.empty()) usfm_failure("\\id without a book code");
      if (code_) {
        flush_all();
        hand_on(children_, sink_);
        sink_.close();
      }
      code_ = uni::to_lower(word);
      open_book(sink_, *code_);
      return;
    }
    if (is_ignored_line(m)) return;
    std::string_view n = normalize_usfm_marker(m);
    if (is_paragraph_marker(n)) return open_paragraph(std::string(n), r);
    if (m == "b") {
      if (!stanza_.empty()) {
        stanzas_.push_back(std::move(stanza_));
        stanza_.clear();
      } else if (stanzas_.empty()) {
        flush_paragraph();
      }
      return;
    }
    if (std::string_view level = poetry_level(m); !level.empty()) {
      flush_paragraph();
      Inlines inlines = reader_.inline_content(r);
      drop_trailing_blank_texts(inlines);
      stanza_.push_back(make_poetry_line(std::string(level), std::move(inlines)));
      drain_poetry();
      return;
    }
    if (is_one_line_marker(n)) {
      flush_all();
      Inlines inlines = reader_.inline_content(r);
      drop_trailing_blank_texts(inlines);
      children_.push_back(make_typed_block(std::string(n), std::move(inlines)));
      return;
    }
    usfm_failure("unsupported marker \\" + std::string(m));
  }

  void verse_line(std::string_view r) {
    std::size_t ws = uni::find_white_space(r);
    std::string_view number = r.substr(0, ws);
    std::string_view t;
    if (ws != npos) t = uni::trim(r.substr(ws + uni::white_space_at(r, ws)));

    if (poetry_active()) {
      Inlines verse_run;
      verse_run.push_back(make_verse(std::string(number)));
      if (!t.empty()) {
        push_text(verse_run, " ");
        reader_.inline_content_into(t, verse_run);
        join_texts_after(verse_run, 0);
      }
      if (!stanza_.empty()) {
        EndoSimmere* phrase = sole_phrase(stanza_.back());
        if (phrase != nullptr && phrase->children.empty()) {
          phrase->children = std::move(verse_run);
          return;
        }
      }
      // A verse at the start of a line continues the level of the line above.
      Inlines& above = !stanza_.empty() ? stanza_.back() : stanzas_.back().back();
      std::string level = "q1";
      if (EndoSimmere* phrase = sole_phrase(above);
          phrase != nullptr && phrase->suffix.genoses.size() == 1 && phrase->suffix.genoses.front().starts_with('q'))
        level = phrase->suffix.genoses.front();
      stanza_.push_back(make_poetry_line(std::move(level), std::move(verse_run)));
      drain_poetry();
      return;
    }

    paragraph_open_ = true;
    const std::size_t pieces = run_.cuts;
    if (!run_.empty()) push_text(run_.last, " ");
    run_.last.push_back(make_verse(std::string(number)));
    if (!t.empty()) {
      push_text(run_.last, " ");
      reader_.inline_content_into(t, run_.last, this);
    }
    join_run(pieces);
  }

  // Joins the texts the lines of a long paragraph left side by side;
  // `pieces` is how many pieces the run had before the line.
  void join_run(std::size_t pieces) {
    if (pieces != run_.cuts) run_joined_ = 0;
    if (run_.last.size() >= run_joined_ + kJoinEvery) join_texts(run_.last, run_joined_);
  }

  void text_line(std::string_view t) {
    if (!stanza_.empty()) {
      Inlines inlines = reader_.inline_content(t);
      Inlines& line = stanza_.back();
      EndoSimmere* phrase = sole_phrase(line);
      if (phrase != nullptr && phrase->children.empty()) {
        phrase->children = std::move(inlines);
      } else {
        const std::size_t before = line.size();
        push_text(line, " ");
        append_inlines(line, std::move(inlines));
        if (line.size() >= kJoinEvery) join_texts_after(line, before);
      }
      return;
    }
    if (!paragraph_open_) usfm_failure("stray text outside a paragraph: " + std::string(t));
    const std::size_t pieces = run_.cuts;
    if (!run_.empty()) push_text(run_.last, " ");
    reader_.inline_content_into(t, run_.last, this);
    join_run(pieces);
  }

  std::string_view text_;
  ImportSink& sink_;
  UsfmInlineReader reader_;
  std::optional<std::string> code_;
  Blocks children_;
  bool paragraph_open_ = false;
  std::optional<std::string> marker_;
  ParagraphRun run_;
  std::size_t run_joined_ = 0;  // where the next join of run_.last starts
  Stanza stanza_;
  Stanzas stanzas_;
  bool poetry_streamed_ = false;  // the verse block is open on the sink
};

}  // namespace

void usfm_import(std::string_view text, ImportSink& sink) { UsfmImport(text, sink).run(); }

}  // namespace velra
