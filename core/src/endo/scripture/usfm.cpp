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
using Ends = ScriptureOut::Ends;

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

// The text between two markers, one node once read: a view of the line
// while it is one piece, else its own copy.
class TextBuffer {
 public:
  bool empty() const { return view_.empty(); }
  void append(std::string_view s) {
    if (s.empty()) return;
    if (view_.empty() && !owned_) {
      view_ = s;
      return;
    }
    if (!owned_) {
      own_.assign(view_);
      owned_ = true;
    }
    own_ += s;
    view_ = own_;
  }
  // Its white space at the end goes.
  void trim_end() {
    view_ = uni::trim_end(view_);
    if (owned_) {
      own_.resize(view_.size());
      view_ = own_;
    }
  }
  std::string_view view() const { return view_; }
  void clear() {
    view_ = {};
    own_.clear();
    owned_ = false;
  }

 private:
  std::string_view view_;
  std::string own_;
  bool owned_ = false;
};

// The inline parser, writing into the list open on the output as it reads.
// Every text it sees is a view into the current logical line, which is what
// lets ClosingMarkers answer for any of them. The texts being read are kept
// on a heap stack, innermost last, so that nesting costs memory, not the
// thread's stack.
class UsfmInlineReader {
 public:
  explicit UsfmInlineReader(ScriptureOut& out) : out_(out) {}

  void start_line(std::string_view line) { closings_.reset(line); }

  // Reads `text` into the open list, as if the list were empty; whether that
  // wrote anything.
  bool inline_content(std::string_view text);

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
  // Where the sections of a note are found, one at a time: the next one
  // begins at `start`, after its `marker`, and the scan for its end goes on
  // from `pos`.
  struct NoteSections {
    std::string_view marker;
    std::size_t start = 0;
    std::size_t pos = 0;
    bool done = false;
  };
  // The next section of the note `text`; false when none is left.
  bool next_note_section(std::string_view text, NoteSections& at, Segment& out);
  // A text being read, or the sections of a note.
  struct Frame {
    // Something was written for it (for a note, in it).
    bool any = false;
    std::string_view text;
    std::size_t pos = 0;
    // The text read since the last node, not yet a node of its own.
    TextBuffer buffer;
    // A phrase on the output with this genos; else its content goes into
    // the list around it.
    bool group = false;
    std::string_view genos;
    bool note = false;
    NoteSections sections;  // of a note, in `text`
  };

  // A text read into a phrase of `genos` (group) or into the list around it;
  // counts a level.
  void open_text(std::string_view text, std::string_view genos, bool group) {
    if (depth_ >= kMaxNestingDepth) raise_too_deep(kDepthWhat);
    ++depth_;
    if (group) {
      frames_.back().any = true;
      Inline opening = phrase_opening();
      out_.open_group(opening, Ends::Kept);
    }
    Frame f;
    f.text = text;
    f.genos = genos;
    f.group = group;
    frames_.push_back(std::move(f));
  }
  // The sections of a note, read into it; not a level of its own.
  void open_note_frame(std::string_view text);
  // One step of the innermost text: the text up to the next marker and the
  // marker; false when the text is read.
  bool text_step(Frame& f);
  // Opens the next section of the innermost note; false when none is left.
  bool note_step(Frame& f);
  void close();

  void push_text(Frame& f, std::string_view text) {
    f.any = true;
    out_.text(text);
  }
  void flush_buffer(Frame& f) {
    if (f.buffer.empty()) return;
    push_text(f, f.buffer.view());
    f.buffer.clear();
  }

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

  ScriptureOut& out_;
  ClosingMarkers closings_;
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

bool UsfmInlineReader::inline_content(std::string_view text) {
  frames_.clear();
  // A line's own text is the first level.
  depth_ = 1;
  Frame bottom;
  bottom.text = text;
  frames_.push_back(std::move(bottom));
  for (;;) {
    Frame& f = frames_.back();
    if (f.note ? note_step(f) : text_step(f)) continue;
    if (frames_.size() == 1) return f.any;
    close();
  }
}

// Writes each node as it is read: a phrase is opened before its content.
bool UsfmInlineReader::text_step(Frame& f) {
  std::size_t bs = f.text.find('\\', f.pos);
  if (bs == npos) {
    f.buffer.append(f.text.substr(f.pos));
    f.pos = f.text.size();
    flush_buffer(f);
    return false;
  }
  f.buffer.append(f.text.substr(f.pos, bs - f.pos));
  Marker m = scan_marker(f.text, bs);
  f.pos = m.next;
  if (m.kind == Marker::Verse) {
    // A verse stands between blanks; the text before it loses its trailing
    // white space.
    f.buffer.trim_end();
    flush_buffer(f);
    if (f.any) push_text(f, " ");
    Inline verse = make_verse(std::string(m.content));
    out_.leaf(verse);
    f.any = true;
    push_text(f, " ");
    return true;
  }
  flush_buffer(f);
  // `f` is not used after a frame is opened: the stack may have moved.
  switch (m.kind) {
    case Marker::Note: {
      f.any = true;
      Inline opening = make_note(std::string(m.name), {});
      out_.open_group(opening, Ends::Kept);
      open_note_frame(m.content);
      // The note's genos, for its closing.
      frames_.back().genos = m.name;
      break;
    }
    case Marker::Phrase: open_text(m.content, m.name, true); break;
    case Marker::Unnamed: open_text(m.content, {}, false); break;
    case Marker::Word:
      // Without markers inside, the word runs on with the text around it.
      if (m.content.find('\\') != npos)
        open_text(m.content, {}, false);
      else
        f.buffer.append(m.content);
      break;
    default: break;
  }
  return true;
}

bool UsfmInlineReader::note_step(Frame& f) {
  Segment s;
  while (next_note_section(f.text, f.sections, s)) {
    std::string_view t = uni::trim(s.text);
    if (t.empty()) continue;
    if (s.marker == "fr" || s.marker == "xo") {
      open_text(t, s.marker, true);
    } else {
      if (f.any) push_text(f, " ");
      open_text(t, {}, false);
    }
    return true;
  }
  return false;
}

void UsfmInlineReader::close() {
  Frame done = std::move(frames_.back());
  frames_.pop_back();
  if (done.note) {
    Inline closing = make_note(std::string(done.genos), {});
    out_.close_group(closing);
    return;
  }
  --depth_;
  if (done.group) {
    Inline closing = make_phrase(std::string(done.genos), {});
    out_.close_group(closing);
  } else {
    frames_.back().any = frames_.back().any || done.any;
  }
}

bool UsfmInlineReader::next_note_section(std::string_view text, NoteSections& at, Segment& out) {
  if (at.done) return false;
  for (;;) {
    std::size_t bs = text.find('\\', at.pos);
    if (bs == npos) break;
    std::size_t p = bs + 1;
    const bool nested = p < text.size() && text[p] == '+';
    if (nested) ++p;
    std::string_view name = read_marker_name(text.substr(p));
    p += name.size();
    if (is_note_section(name)) {
      out = Segment{at.marker, text.substr(at.start, bs - at.start)};
      at.marker = name;
      if (p < text.size() && text[p] == ' ') ++p;
      at.start = at.pos = p;
      return true;
    }
    // A character marker stays in the section's text, read with it below.
    Closing closing = find_closing(text.substr(p), name, nested);
    if (closing.at == npos) usfm_failure("unterminated \\" + std::string(name) + " in a note");
    at.pos = p + closing.at + closing.length;
  }
  out = Segment{at.marker, text.substr(at.start)};
  at.done = true;
  return true;
}

void UsfmInlineReader::open_note_frame(std::string_view text) {
  // The whole note is scanned first, so that a character marker left open
  // in any section fails before any of its content is read; its sections
  // are then found again one at a time, not listed.
  NoteSections scan;
  Segment s;
  while (next_note_section(text, scan, s)) {
  }
  Frame f;
  f.note = true;
  f.text = text;
  frames_.push_back(std::move(f));
}

class UsfmImport {
 public:
  UsfmImport(std::string_view text, DocumentStream& out) : text_(text), out_(out), reader_(out_) {}

  void run() {
    out_.header();
    // The first book opens before what stands ahead of its \\id is read,
    // so that all of it goes on as it is read rather than wait for the book.
    if (std::optional<std::string> code = first_book_code(text_)) {
      out_.open_book(*code);
      book_ahead_ = true;
    }
    for_each_logical_line(text_, [&](std::string_view line) {
      logical_line(line);
      return true;
    });
    flush_poetry_block();
    flush_paragraph();
    if (!code_) usfm_failure("missing \\id");
    out_.close_book();
  }

 private:
  // The book code of the first \\id line, as logical_line reads it, if
  // there is one and it has a code.
  static std::optional<std::string> first_book_code(std::string_view text) {
    std::optional<std::string> code;
    for_each_logical_line(text, [&](std::string_view line) {
      std::string_view l = uni::trim_end(line);
      if (uni::is_blank(l) || l.front() != '\\') return true;
      std::string_view after = l.substr(1);
      std::size_t ws = uni::find_white_space(after);
      if (after.substr(0, ws) != "id") return true;
      std::string_view r;
      if (ws != npos) r = uni::trim(after.substr(ws + uni::white_space_at(after, ws)));
      std::string_view word = read_until_whitespace(r);
      if (!word.empty()) code = uni::to_lower(word);
      return false;
    });
    return code;
  }

  // Physical lines become logical lines, each handed to `on_line` until it
  // returns false; a note left open at the end of a line continues on the
  // next, joined by one blank.
  template <class OnLine>
  static void for_each_logical_line(std::string_view text, OnLine&& on_line) {
    std::string joined;
    std::string_view pending;
    bool have_pending = false;
    bool pending_joined = false;
    std::int64_t open_notes = 0;
    // The lines are taken one at a time, as an import splits them (one
    // carriage return dropped at each end), not listed first.
    const std::size_t n = text.size();
    for (std::size_t start = 0; start < n;) {
      std::size_t end = text.find('\n', start);
      if (end == npos) end = n;
      std::string_view line = text.substr(start, end - start);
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
        if (have_pending && !on_line(pending_joined ? std::string_view(joined) : pending)) return;
        pending = line;
        have_pending = true;
        pending_joined = false;
      }
      open_notes = std::max<std::int64_t>(0, open_notes + count);
    }
    if (have_pending) on_line(pending_joined ? std::string_view(joined) : pending);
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

  // ---- the verse block: its last line stays open, as a verse or a text
  // line after it may still add to it (to its phrase, while that is empty).

  void close_line() {
    if (!line_open_) return;
    if (phrase_open_) close_phrase();
    out_.end_list();
    out_.close_poetry_line();
    line_open_ = false;
  }
  void close_phrase() {
    Inline closing = make_phrase(line_level_, {});
    out_.close_group(closing);
    phrase_open_ = false;
  }
  // A new line of one phrase of `level`, left open.
  void open_line(std::string level) {
    close_line();
    out_.open_poetry_line();
    out_.begin_list(Ends::Kept);
    Inline opening = phrase_opening();
    out_.open_group(opening, Ends::Kept);
    line_open_ = phrase_open_ = true;
    line_sole_ = true;
    line_level_ = std::move(level);
    poetry_ = stanza_lines_ = true;
  }
  void flush_poetry_block() {
    close_line();
    out_.close_poetry();
    poetry_ = stanza_lines_ = false;
  }

  void flush_all() {
    flush_poetry_block();
    flush_paragraph();
  }

  // ---- the paragraph: its blank texts at the end go, and one that holds
  // nothing else is not written at all.

  void begin_paragraph(std::string marker) {
    out_.begin_list(Ends::BlankTextsDropped, true, std::move(marker));
    paragraph_open_ = true;
    paragraph_nodes_ = false;
  }
  void flush_paragraph() {
    if (!paragraph_open_) return;
    out_.end_list();
    paragraph_open_ = false;
  }

  void open_paragraph(std::string marker, std::string_view text) {
    flush_all();
    begin_paragraph(std::move(marker));
    paragraph_nodes_ = reader_.inline_content(text);
  }

  void logical_line(std::string_view line) {
    std::string_view l = uni::trim_end(line);
    if (uni::is_blank(l)) return;
    reader_.start_line(line);
    if (l.front() == '\\')
      marker_line(l.substr(1));
    else
      text_line(uni::trim(l));
  }

  void marker_line(std::string_view after_backslash) {
    std::size_t ws = uni::find_white_space(after_backslash);
    std::string_view m = after_backslash.substr(0, ws);
    std::string_view r;
    if (ws != npos) r = uni::trim(after_backslash.substr(ws + uni::white_space_at(after_backslash, ws)));

    if (m == "v") return verse_line(r);
    if (m == "p") return open_paragraph({}, r);
    if (m == "c") {
      flush_all();
      Block chapter = make_chapter_paragraph(std::string(read_until_whitespace(r)));
      out_.block(chapter);
      return;
    }
    if (m == "id") {
      std::string_view word = read_until_whitespace(r);
      if (word.empty()) usfm_failure("\\id without a book code");
      if (code_) {
        flush_all();
        out_.close_book();
      }
      code_ = uni::to_lower(word);
      // The first book was opened ahead, with this code.
      if (!std::exchange(book_ahead_, false)) out_.open_book(*code_);
      return;
    }
    if (is_ignored_line(m)) return;
    std::string_view n = normalize_usfm_marker(m);
    if (is_paragraph_marker(n)) return open_paragraph(std::string(n), r);
    if (m == "b") {
      if (stanza_lines_) {
        close_line();
        out_.end_stanza();
        stanza_lines_ = false;
      } else if (!poetry_) {
        flush_paragraph();
      }
      return;
    }
    if (std::string_view level = poetry_level(m); !level.empty()) {
      flush_paragraph();
      open_line(std::string(level));
      // The line's blank texts at its end go; a phrase left empty takes the
      // text of a line after it.
      out_.set_ends(Ends::BlankTextsDropped);
      reader_.inline_content(r);
      const bool written = out_.list_started();
      out_.set_ends(Ends::Kept);
      if (written) close_phrase();
      return;
    }
    if (is_one_line_marker(n)) {
      flush_all();
      out_.open_paragraph();
      out_.begin_list(Ends::Kept);
      Inline opening = make_endo_simmere(std::string(kTypedBlockSymbol), {});
      out_.open_group(opening, Ends::BlankTextsDropped);
      reader_.inline_content(r);
      Inline closing = make_endo_simmere(std::string(kTypedBlockSymbol), {}, {std::string(n)});
      out_.close_group(closing);
      out_.end_list();
      out_.close_paragraph();
      return;
    }
    usfm_failure("unsupported marker \\" + std::string(m));
  }

  void verse_line(std::string_view r) {
    std::size_t ws = uni::find_white_space(r);
    std::string_view number = r.substr(0, ws);
    std::string_view t;
    if (ws != npos) t = uni::trim(r.substr(ws + uni::white_space_at(r, ws)));

    if (poetry_) {
      // Into the empty phrase of the line above, else a line of its own,
      // which continues the level of the line above.
      if (!(stanza_lines_ && phrase_open_)) open_line(line_sole_ ? line_level_ : std::string("q1"));
      Inline verse = make_verse(std::string(number));
      out_.leaf(verse);
      if (!t.empty()) {
        out_.text(" ");
        reader_.inline_content(t);
      }
      close_phrase();
      return;
    }

    if (!paragraph_open_) begin_paragraph({});
    if (paragraph_nodes_) out_.text(" ");
    Inline verse = make_verse(std::string(number));
    out_.leaf(verse);
    paragraph_nodes_ = true;
    if (!t.empty()) {
      out_.text(" ");
      reader_.inline_content(t);
    }
  }

  void text_line(std::string_view t) {
    if (stanza_lines_) {
      if (phrase_open_) {
        if (reader_.inline_content(t)) close_phrase();
      } else {
        out_.text(" ");
        reader_.inline_content(t);
        line_sole_ = false;
      }
      return;
    }
    if (!paragraph_open_) usfm_failure("stray text outside a paragraph: " + std::string(t));
    if (paragraph_nodes_) out_.text(" ");
    if (reader_.inline_content(t)) paragraph_nodes_ = true;
  }

  std::string_view text_;
  ScriptureOut out_;
  UsfmInlineReader reader_;
  std::optional<std::string> code_;
  bool book_ahead_ = false;  // the first book is open, its \\id line still ahead
  bool paragraph_open_ = false;
  bool paragraph_nodes_ = false;  // the paragraph holds something, if only a blank
  bool poetry_ = false;           // a verse block is being read
  bool stanza_lines_ = false;     // its stanza so far has lines
  bool line_open_ = false;        // its last line is open
  bool phrase_open_ = false;      // ... and so is that line's phrase, empty
  bool line_sole_ = false;        // that line holds its phrase alone
  std::string line_level_;        // the level of that line's phrase
};

}  // namespace

void usfm_import(std::string_view text, DocumentStream& out) { UsfmImport(text, out).run(); }

}  // namespace velra
