// What the writer's three levels share: the sims it spells by, the state
// of the line being written, an inline list's guards, and the stream
// writer's state, whose parts are defined by level (writer_inline.cpp,
// writer_block.cpp, writer_stream.cpp).
#pragma once

#include <string.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dendron/writer.h"
#include "dialektos/lexical.h"
#include "lib/error.h"
#include "lib/unicode.h"

namespace velra {

// Read as nothing, it keeps apart what the reader would otherwise join.
constexpr std::string_view kEmptyComment = "@@@//@@@";

// The episymbols of the last few endo-simmeres the writer guarded or closed:
// a document uses a handful of symbols over and over, and each is mirrored
// once, not once per paragraph or line.
class EpisymbolCache {
 public:
  // Valid until the next call.
  [[gnu::always_inline]] std::string_view get(std::string_view symbol, bool bracket_matching) {
    for (Entry& x : entries_)
      if (x.used && x.bracket_matching == bracket_matching && same(x.symbol, symbol)) return x.episymbol;
    Entry& x = entries_[next_];
    next_ = (next_ + 1) % entries_.size();
    x.symbol = symbol;
    x.bracket_matching = bracket_matching;
    x.episymbol = make_episymbol(std::string(symbol), bracket_matching);
    x.used = true;
    return x.episymbol;
  }

 private:
  struct Entry {
    std::string symbol, episymbol;
    bool bracket_matching = false;
    bool used = false;
  };
  // A symbol is a few bytes: compared in place, not by a library call.
  [[gnu::always_inline]] static bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  std::array<Entry, 4> entries_;
  std::size_t next_ = 0;
};

// The sims of the dialektos being written, consulted only where a symbol
// could be read as another sim, or a line as a block opener.
class SimSpelling {
 public:
  explicit SimSpelling(WriterDialektoi& source)
      : source_(source), run_ons_(source.guards_run_ons()),
        nfc_texts_(run_ons_ && source.texts_may_join_in_nfc()) {}

  // The dialektos of what is written next.
  void enter(const std::string* id) { id_ = id; }
  const std::string* current() const { return id_; }
  bool guards_run_ons() const { return run_ons_; }
  // Whether a text may need keeping apart from what NFC would join it to.
  bool guards_nfc_texts() const { return nfc_texts_; }
  bool paren_inside() {
    dialektos();
    return paren_inside_;
  }

  const Dialektos* dialektos();

  // The sim a token names: a symbol, or a name in braces.
  const Sim* sim_of(std::string_view token);
  // The sim a line's token names, as the block reader looks it up (nothing
  // where the dialektos is not known).
  const Sim* sim_at(std::string_view rest);

  // Whether the reader, at `written` (the output from the token on), takes
  // a longer sim than `symbol`. Only a run of symbol characters past the
  // symbol can do that.
  bool runs_on(std::string_view written, std::string_view symbol);
  // A symbol directly followed by "(": only a symbol holding "(" can be longer.
  bool runs_on_paren(std::string_view symbol, std::string_view after);

  // The symbol's token as a name in braces, for a symbol no reader would
  // take as itself where it stands; the symbol unchanged when the dialektos
  // does not know it. `node` names the node for the error where the sim has
  // no unambiguous name.
  std::string braced(const std::string& symbol, std::string_view node);
  // The symbol's name in braces, where the sim has one that leads back to it.
  std::optional<std::string> braced_if_named(const std::string& symbol);

  // Kept by the writer for all the lists it writes.
  EpisymbolCache episymbols;
  // Openers respelled once their content was seen: (where, how long, the
  // new token), made in the output when it is done, so that no respelling
  // moves the text written after it.
  struct Respelled {
    std::size_t at, size;
    std::string token;
  };
  std::vector<Respelled> respelled;

  static bool is_braced(std::string_view token) {
    return token.size() >= 2 && token.front() == '{' && token.back() == '}';
  }
  // A symbol that reads as something else wherever it stands: "(" opens an
  // anchor, and a run shorter than the symbol stops within it.
  static bool never_reads_back(std::string_view symbol);
  // A symbol whose episymbol is not in NFC (a sim imported under a symbol
  // whose marks, reversed, stand out of their canonical order): the reader,
  // which puts the text in NFC, would never find that closer.
  static bool closer_changes_in_nfc(std::string_view symbol, bool bracket_matching);
  // Neither of those, told in place: a symbol of ASCII symbol characters
  // that does not begin with "(" (most are). False says nothing.
  [[gnu::always_inline]] static bool plainly_reads_back(std::string_view symbol) {
    if (symbol.empty() || symbol[0] == '(') return false;
    for (char c : symbol)
      if (!is_ascii_symbol_byte(c)) return false;
    return true;
  }
  // An ASCII byte that is a symbol character by itself.
  [[gnu::always_inline]] static bool is_ascii_symbol_byte(char c) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) return false;
    if ((b | 0x20) >= 'a' && (b | 0x20) <= 'z') return false;
    if (b >= '0' && b <= '9') return false;
    if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return false;
    return b != '@' && b != '\\';
  }

 private:
  WriterDialektoi& source_;
  const bool run_ons_;
  const bool nfc_texts_;
  const std::string* id_ = nullptr;
  bool cached_ = false;
  std::string cached_id_;
  const Dialektos* d_ = nullptr;
  std::size_t longest_ = 0;     // bytes of the longest symbol
  bool paren_inside_ = false;  // a symbol holds "(" past its first character
};

// The other spelling of a para-simmere's token, and its closer: its name in
// braces for a symbol, its symbol for a name in braces where that reads
// back. Nothing where there is none. `bracket_matching` and `taxis`: the
// para-simmere's own.
std::optional<std::pair<std::string, std::string>> other_spelling(bool bracket_matching, const Taxis& taxis,
                                                                   std::string_view written, SimSpelling& sims);

// The closer of an open container, which a line of its own must not begin
// with. A para-simmere written where the sims are known may also be spelled
// the other way (its symbol, or its name in braces): its opener is then
// respelled, once a verbatim span in it would put its closer at a line's
// start, where none of its own lines so far begins with the other closer.
struct ContainerClosing {
  std::string closer;  // its episymbol or fixed closer, and the sigil
  bool respellable = false;  // while it may be respelled
  // What the other spelling depends on besides the token written: the
  // para-simmere's own, kept here, so that no copy of its opening is.
  bool bracket_matching = false;
  Taxis taxis;
  std::size_t token_at = 0, token_size = 0;  // its opener's token in the output
  std::size_t scanned = 0;  // its own lines before this are known not to begin with the other closer
  // The other spelling's token and closer, looked up when first needed:
  // most containers never need it.
  std::unique_ptr<std::pair<std::string, std::string>> other;

  // A container inside opens at the output's end: the lines before it are
  // looked at now, those inside it are not its own.
  void child_opens(std::string_view out, SimSpelling& sims);
  void child_closed(std::string_view out) { scanned = out.size(); }
  // A line of a verbatim span would begin with the closer; the output goes
  // on with `more` (the span's lines before it). True where the opener is
  // respelled.
  bool respell(std::string_view out, std::string_view more, SimSpelling& sims);

 private:
  bool has_other(std::string_view out, SimSpelling& sims);
};

namespace writing {

// The writer's output: bytes reserved ahead and a length of its own, so
// that an append is a copy and an add, not a library call with its checks,
// and a step that knows how much it writes at most makes room once
// (`room`) and writes unchecked. It grows geometrically. Its storage is a
// string whose size runs a little ahead of what is written (the bytes
// between are the room), within its capacity: the text is handed out as
// that string (`take`), with no copy.
class Output {
 public:
  Output() = default;
  // Goes on after what `s` holds, in the capacity it has.
  explicit Output(std::string&& s) : buf_(std::move(s)), n_(buf_.size()) {}
  Output(Output&& o) noexcept : buf_(std::move(o.buf_)), n_(std::exchange(o.n_, 0)) {}
  Output& operator=(Output&& o) noexcept {
    buf_ = std::move(o.buf_);
    n_ = std::exchange(o.n_, 0);
    return *this;
  }

  std::size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  const char* data() const { return buf_.data(); }
  char operator[](std::size_t i) const { return buf_.data()[i]; }
  char back() const { return buf_.data()[n_ - 1]; }
  std::string_view view() const { return {buf_.data(), n_}; }
  operator std::string_view() const { return view(); }

  // Room for `more` bytes past the end, which unchecked appends may fill.
  [[gnu::always_inline]] void room(std::size_t more) {
    if (buf_.size() - n_ < more) grow(more);
  }
  [[gnu::always_inline]] void put_unchecked(char c) { buf_.data()[n_++] = c; }
  [[gnu::always_inline]] void append_unchecked(std::string_view s) {
    copy(buf_.data() + n_, s.data(), s.size());
    n_ += s.size();
  }
  // `s` views no byte of this output.
  [[gnu::always_inline]] void append(std::string_view s) {
    room(s.size());
    append_unchecked(s);
  }
  void append(std::size_t count, char c) {
    room(count);
    memset(buf_.data() + n_, c, count);
    n_ += count;
  }
  [[gnu::always_inline]] Output& operator+=(char c) {
    room(1);
    put_unchecked(c);
    return *this;
  }
  [[gnu::always_inline]] Output& operator+=(std::string_view s) {
    append(s);
    return *this;
  }
  void pop_back() { --n_; }
  // Drops what is past `size`.
  void truncate(std::size_t size) { n_ = size; }
  void clear() { n_ = 0; }
  // `count` bytes at `at` become `s`, which views no byte of this output.
  void replace(std::size_t at, std::size_t count, std::string_view s);
  void insert(std::size_t at, std::string_view s) { replace(at, 0, s); }
  void erase(std::size_t at, std::size_t count) { replace(at, count, {}); }

  // The text written, as a string; the output is empty after it.
  std::string take() {
    buf_.resize(n_);
    n_ = 0;
    return std::move(buf_);
  }

 private:
  // Most appends are a few bytes: copied in place, with no library call.
  [[gnu::always_inline]] static void copy(char* to, const char* from, std::size_t n) {
    if (n > 16) {
      memcpy(to, from, n);
    } else if (n >= 8) {
      copy_ends<std::uint64_t>(to, from, n);
    } else if (n >= 4) {
      copy_ends<std::uint32_t>(to, from, n);
    } else if (n > 0) {
      // One to three bytes: the first, middle and last are all of them.
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    }
  }
  // Two words, overlapping where the size is no multiple of theirs.
  template <class Word>
  [[gnu::always_inline]] static void copy_ends(char* to, const char* from, std::size_t n) {
    Word a, b;
    memcpy(&a, from, sizeof a);
    memcpy(&b, from + n - sizeof b, sizeof b);
    memcpy(to, &a, sizeof a);
    memcpy(to + n - sizeof b, &b, sizeof b);
  }
  void grow(std::size_t more);

  std::string buf_;
  std::size_t n_ = 0;  // bytes written; those past it are reserved
};

// How a list's closer could be formed by its last text and the next node:
// an endo-simmere closes with its episymbol + "@" (any node starts with "@"),
// a group with "." or ":" + "@@" (only nodes starting with two sigils).
struct CloserGuard {
  std::string_view tail;
  bool two_sigil_nodes_only = false;
};

// Where a run of inlines is written decides what the reader trims from it.
enum class Flow {
  Free,         // no line rules (the public write_inlines)
  Paragraph,    // lines lose their leading white space; a blank line ends the paragraph
  SingleLine,   // a lemma or hypograph: one line, trimmed at both ends
  StichosLine,  // one line, trimmed at its end
};

// The line being written, for the rules of its flow and for the joiner that
// keeps a line from starting with the enclosing closer or, past the first
// line of a paragraph, with a deixis.
struct LineState {
  Flow flow = Flow::Free;
  std::string_view episymbol;  // of the enclosing para-simmere, or empty
  std::string_view closer;     // the line that begins with it ends the enclosing block (empty: none)
  ContainerClosing* closing = nullptr;  // the enclosing container's, where a paragraph's lines are written
  std::size_t first = 0;       // where the paragraph or line begins
  std::size_t line = 0;        // where the current line begins
  bool at_edge = true;         // nothing but trimmed white space on this line so far
  std::string scratch;         // a text reshaped for its flow
  // Where the current line's text begins past its white space (npos: not
  // yet seen), and how far that was looked for.
  std::size_t scanned_line = std::string::npos;
  std::size_t scanned = 0;
  std::size_t body = std::string::npos;
  SimSpelling* sims = nullptr;  // none: every sim as stored

  // Made ready for a flow that begins at `at`, in place: the scratch buffer
  // keeps its capacity from flow to flow. Every part is set as a new state
  // has it.
  void begin(Flow f, std::string_view enclosing_closer, ContainerClosing* enclosing, std::size_t at,
             SimSpelling* spelling) {
    flow = f;
    closer = enclosing_closer;
    episymbol = !closer.empty() && !closer.ends_with("@@@") ? closer.substr(0, closer.size() - 1) : std::string_view();
    closing = enclosing;
    first = line = at;
    at_edge = true;
    scratch.clear();
    scanned_line = std::string::npos;
    scanned = 0;
    body = std::string::npos;
    sims = spelling;
    joiner_at = std::string::npos;
    joiner_keeps_closer = false;
    escaped_end = std::string::npos;
    doubled = 0;
  }

  // `n` bytes were put in the output at `at` (the joiner and the escapes
  // after it move with the rest).
  void moved(std::size_t at, std::size_t n) {
    for (std::size_t* p : {&line, &scanned_line, &scanned, &body, &joiner_at, &escaped_end})
      if (*p != std::string::npos && *p >= at) *p += n;
  }

  // Called for text just appended at `from`.
  void wrote(std::string_view out, std::size_t from) {
    if (from >= out.size()) return;
    const void* lf = memrchr(out.data() + from, '\n', out.size() - from);
    if (lf != nullptr) line = static_cast<std::size_t>(static_cast<const char*>(lf) - out.data()) + 1;
  }
  // What the current line holds past its white space.
  [[gnu::always_inline]] std::string_view content(std::string_view out) {
    // The white space a line starts with is scanned once, however many
    // nodes the line holds.
    if (scanned_line != line) {
      scanned_line = line;
      scanned = line;
      body = std::string::npos;
    }
    while (body == std::string::npos && scanned < out.size()) {
      std::size_t j = scanned;
      if (!uni::is_white_space(uni::next(out, j))) body = scanned;
      else scanned = j;
    }
    return body == std::string::npos ? std::string_view() : std::string_view(out.data() + body, out.size() - body);
  }
  // Whether a line of verbatim text, that begins with `rest`, would end the
  // paragraph. Where the sims are known, exactly as the reader decides it;
  // elsewhere (an import) before any line that begins with the sigil or the
  // episymbol.
  bool ends_paragraph(std::string_view rest) const;
  // Whether a line of a verbatim span, `rest` and what follows it, would
  // end the paragraph; `rest` holds no line break when it is the span's
  // last line, which its closing quote follows. Where the sims are known, a
  // line that would begin with the enclosing closer first has the enclosing
  // opener respelled, where that can be done.
  bool span_line_ends_paragraph(std::string_view rest, Output& out, std::string_view pending);
  bool begins_with_closer(std::string_view text) const { return !closer.empty() && text.starts_with(closer); }
  // Whether the cuts the sims call for are made (the import road keeps its own rule).
  bool guards_cuts() const { return sims != nullptr && sims->guards_run_ons(); }
  // Where a line of a verbatim span would begin with the enclosing closer:
  // true where the enclosing opener could be written the other way.
  // `pending`: the span's text before the line, not written yet.
  bool respell_container(Output& out, std::string_view pending);
  // Where a joiner was written just before the node being written (npos:
  // none), and whether it keeps the line from beginning with the closer.
  std::size_t joiner_at = std::string::npos;
  bool joiner_keeps_closer = false;
  // Where a text before a node ends whose last character was escaped for
  // the node's sigil: its backslashes doubled (`doubled`: how many), or its
  // "|" escaped (`doubled` 0).
  std::size_t escaped_end = std::string::npos;
  std::size_t doubled = 0;
  // Undoes those escapes: the text no longer stands before the node.
  void unescape_end(Output& out) const {
    if (escaped_end != out.size()) return;
    if (doubled > 0) out.truncate(out.size() - doubled);
    else out.erase(out.size() - 2, 1);
  }

  // Whether the line would begin with the enclosing closer once `next` is
  // written after what it holds.
  bool spells_closer(std::string_view start, const Inline& next) const;
  // The same where `head` is written next (an empty comment, say).
  bool spells_closer(std::string_view start, std::string_view head) const;
  // The node `in` is written next: does it need the joiner before it?
  // Outside a container only a deixis can: most nodes are told at once.
  [[gnu::always_inline]] bool needs_joiner(std::string_view out, const Inline& in) {
    if (closer.empty() && !std::holds_alternative<Deixis>(in.node)) return false;
    return needs_joiner_looked_up(out, in);
  }
  bool needs_joiner_looked_up(std::string_view out, const Inline& in);
};

struct InlineFlags {
  bool bar_escape, after_suffix, genos_end, prev_text;
  bool bare_suffix;  // after a node that reads a suffix and has none
};

// A symbol just written whose run of symbol characters may go on into what
// follows it, and so be read as a longer sim: looked at once the run ends.
// The symbol stands in the output at [at, end).
struct PendingSymbol {
  std::size_t at = std::string::npos;  // where the symbol begins (npos: none)
  std::size_t end = 0;                 // where it ends
  std::size_t scanned = 0;             // how far the run is known to go
  bool endo = false;                   // an endo-simmere's opening, else a deixis or monosim
  std::string what;                    // a deixis or monosim as its error shows it
};

// The guard of the list a text stands in, looked up only where a comment
// is written in the text.
struct ListGuard {
  std::optional<CloserGuard> (*get)(const void* list, EpisymbolCache& cache) = nullptr;
  const void* list = nullptr;
  EpisymbolCache* cache = nullptr;
  std::optional<CloserGuard> operator()() const { return get ? get(list, *cache) : std::nullopt; }
};

// An inline list being written: the outermost of a paragraph, a line, a
// lemma or a hypograph, or the content of a group. Its texts' guard and
// flags, and the symbol whose run may go on into what comes next.
struct InlineList {
  enum class Owner { None, Endo, Diaphane, Axioma } owner = Owner::None;
  std::optional<CloserGuard> guard;  // for an endo-simmere, its tail is the episymbol
  InlineFlags flags{false, false, false, false, false};
  PendingSymbol pending;
  // An endo-simmere's closer: its episymbol, or its token in braces where
  // the symbol cannot be written; held in `closer_own` unless it is one of
  // the one-byte closers of a static table (most are).
  std::string closer_own;
  std::string_view closer_byte;
  bool own_closer = false;

  std::string_view closer_token() const { return own_closer ? std::string_view(closer_own) : closer_byte; }
  // The guard for this list's texts, valid while the list is open.
  std::optional<CloserGuard> text_guard(EpisymbolCache&) const {
    if (owner == Owner::Endo) return CloserGuard{closer_token(), false};
    return guard;
  }
  std::string_view closer(EpisymbolCache&) const { return closer_token(); }

  // Made ready for a group opened in the place of one closed: its strings
  // keep their buffers.
  void reset(Owner o) {
    owner = o;
    guard.reset();
    flags = InlineFlags{false, false, false, false, false};
    pending.at = std::string::npos;
    pending.end = pending.scanned = 0;
    pending.endo = false;
    pending.what.clear();
    own_closer = false;
    closer_byte = {};
  }
};

// Whether a block is written on one line, which no blank line separates
// from another such.
bool is_line_reference(const Block& b);

// The blank lines between the blocks of one list: one before each written
// block but the first, none between two line references.
struct BlockSeparation {
  bool any = false;                  // a block of this list was written
  bool prev_line_reference = false;  // ... and the last one was a line reference

  void before(const Block& b, Output& out) { before(is_line_reference(b), out); }
  void before(bool line_reference, Output& out) {
    if (any && !line_reference && !prev_line_reference) out += '\n';
    any = true;
    prev_line_reference = line_reference;
  }
};


// ---- the inline level (writer_inline.cpp)

bool is_white_space_only(std::string_view text);
void drop_trailing_white_space(Output& out, std::size_t floor);
void write_escaped(std::string_view text, Output& out, bool bar_escape, bool suffix_guard, bool before_node);
// A paragraph's end: what the reader would drop or join there is kept.
void end_paragraph(Output& out, std::size_t start, const LineState& lines);
// A paragraph of one text, written where no sims are known.
void write_text_paragraph(std::string_view text, Output& out);
void write_suffix_parts(const Suffix& suffix, Output& out);
// Most nodes have none: told here, where the call is made.
inline void write_suffix(const Suffix& suffix, Output& out) {
  if (!suffix.empty()) write_suffix_parts(suffix, out);
}

}  // namespace writing

// What is open, innermost last: the containers (the document's own list
// first), the verse block in the innermost one, the paragraph or line whose
// inlines are being written (one at a time), and the groups open in it.
// Containers and the verse block stay in place while they are open (a
// line's state views their closers).
struct StreamWriter::State {
  using Flow = writing::Flow;
  using LineState = writing::LineState;
  using InlineList = writing::InlineList;

  struct Container {
    ContainerClosing closing;  // none for the document's own list
    bool document = false;
    writing::BlockSeparation blocks;
    const std::string* dialektos_id;          // what its blocks are written in
    std::unique_ptr<std::string> own_id;      // an englossis's
  };
  // The asides of an open paragraph or verse block, written as they came:
  // they follow it once it closes.
  struct Followers {
    std::string text;
    writing::BlockSeparation end;       // its container's separation after them
    bool any = false;                   // a block of them is written
    bool first_line_reference = false;  // ... and the first was a line reference
  };
  struct Verse {
    std::string closer;  // episymbol and sigil, which its lines must not spell
    bool written = false;        // a line of it is written
    bool pending_break = false;  // a stanza break waits for the next line written
    Followers after;
  };
  // A paragraph, a verse line, a lemma or a hypograph: one flow of inlines.
  struct Text {
    Flow flow;
    bool has_lines = true;  // the public write_inlines writes with no line rules
    bool started = false;   // something of it is written (a paragraph: its blank line first)
    std::size_t start = 0;  // where its text begins in the output
    LineState lines;
    InlineList outer;
    // A verse line's texts of white space alone before anything that
    // writes: written once something does, else the line is a stanza break.
    std::vector<NodeText> leading;
    Followers after;  // a paragraph's
  };
  // Of the opener or closer line whose break waits (line_end).
  enum class LineEnd { None, Opener, Closer, VerseOpener, VerseCloser };
  // An aside being written (its blocks go to a text of their own, in the
  // state the container will be in once the paragraph or verse block it
  // follows has closed), and what it interrupts, which waits here: the
  // output so far, the flow and the groups open in it, the waiting text.
  struct Aside {
    // What it follows: a paragraph, a verse block (open, or just closed, its
    // hypograph on its closer line), or a para-simmere's opener line (its
    // blocks come first in it) or closer line (they follow it).
    enum class Owner { None, Paragraph, Verse, ClosedVerse, OpenerLine, CloserLine } owner = Owner::None;
    writing::Output out;
    Text text;
    bool had_text = false;
    std::vector<InlineList> groups;
    std::size_t depth = 0;
    NodeText pending_owned;
    std::string_view pending;
    bool has_pending = false;
    std::unique_ptr<Verse> verse;
    writing::BlockSeparation separation;  // the container's before the aside
    std::size_t containers = 0;           // open then
    bool first_written = false;           // a block of it is written
    bool first_line_reference = false;    // ... and the first was a line reference
    // The line its owner's lemma or hypograph is on, whose end waits.
    LineEnd line_end = LineEnd::None;
    std::size_t tail_at = 0;
    std::unique_ptr<Verse> closed_verse;
    Followers line_after;
  };

  writing::Output out;
  std::string& result;                // the caller's, which gets the text once it is done
  bool handed_out = false;
  std::unique_ptr<SimSpelling> sims;  // none without dialektoi
  EpisymbolCache own_episymbols;      // where there are no sims
  std::string dialektos_id;           // the document's
  std::vector<std::unique_ptr<Container>> containers;
  // Closed ones, kept with their buffers for the next to open: a container
  // opens for every few blocks (an import's every field).
  std::vector<std::unique_ptr<Container>> spare_containers;
  std::unique_ptr<Container> take_container();
  // In place while it is open, even when an aside puts it by (a line's
  // state views its closer).
  std::unique_ptr<Verse> verse;
  // The last one closed, kept with its buffers for the next to open.
  std::unique_ptr<Verse> spare_verse;
  std::unique_ptr<Verse> take_verse();
  Text text_storage;     // kept from flow to flow, with what its buffers hold
  Text* text = nullptr;  // the flow being written, if any
  // The groups open in it: the first `depth` of `groups`, whose entries are
  // kept from group to group.
  std::vector<InlineList> groups;
  std::size_t depth = 0;
  // The text that waits for what follows it: a view of the walked tree's
  // own text, or of `pending_owned`, taken from a text handed on; empty
  // where the text is written already and only the joiner a node after it
  // may call for waits (write_at_once).
  std::string_view pending;
  NodeText pending_owned;
  bool has_pending = false;
  bool header_written = false;
  std::vector<Aside> asides;  // open, innermost last
  writing::Output spare;      // an aside's text is written in it
  // The opener or closer line of a para-simmere or verse block, written but
  // for its line break: its lemma or hypograph may yet go on it as events;
  // whatever comes next ends it, and does what waits for its end.
  LineEnd line_end = LineEnd::None;
  std::unique_ptr<Verse> closed_verse;  // a verse block whose closer line it is
  std::size_t tail_at = 0;              // where its lemma or hypograph goes
  Followers line_after;                 // the asides of that lemma or hypograph
  Followers& followers(Aside::Owner owner);

  // The text goes on after what `o` holds, in its capacity.
  State(std::string& o, WriterDialektoi* d);
  // An unfinished text is handed out as it stands.
  ~State();
  // The text is done: handed out to the caller's string.
  void hand_out();

  EpisymbolCache& episymbols() { return sims ? sims->episymbols : own_episymbols; }

  Container& container() { return *containers.back(); }
  ContainerClosing* closing() {
    Container& c = container();
    return c.document ? nullptr : &c.closing;
  }
  void enter() {
    if (sims) sims->enter(container().dialektos_id);
  }
  InlineList& list() { return depth == 0 ? text->outer : groups[depth - 1]; }
  LineState* lines() { return text->has_lines ? &text->lines : nullptr; }
  SimSpelling* text_sims() { return text->has_lines ? text->lines.sims : nullptr; }

  // ---- block level (writer_block.cpp)

  // The blank line before a block of the current list, if it takes one;
  // after the header, one before the first block too.
  void separate(bool line_reference);
  // A block other than a paragraph begins in the list of `closing()`: the
  // lines before it are looked at for that container's respelling.
  void block_begins(bool line_reference);
  void leaf_block(const Block& b);
  void open(Block& b);
  void open_para_simmere(ParaSimmere& n, Container& child);
  void close(Block& b);
  void opener_lemma(Inlines& lemma);
  // The part of the closer line after the episymbol and sigil.
  void closer_tail(const Suffix& suffix, Inlines& hypograph);
  [[gnu::always_inline]] void end_line() {
    if (line_end != LineEnd::None) finish_line();
  }
  void finish_line();
  // A lemma or hypograph coming as events, on the line written last.
  void open_tail(bool hypograph);
  void close_tail();
  void open_stichoi(Block& b);
  void close_stichoi(Block& b);
  void open_aside();
  void close_aside();
  // A paragraph or verse block has closed (`wrote`: it wrote something):
  // the asides written for it follow it.
  void follow(Followers& after, bool wrote);

  // ---- flows of inlines (writer_stream.cpp)

  // A flow of inlines begins: nothing is written of it until something
  // that writes comes (a paragraph or line of white space alone is none).
  void open_text(Flow flow, bool bar_escape, bool after_suffix, bool started);
  void start_lines();
  // Something that writes comes: the flow's blank line or stanza break first.
  void start();
  void close_paragraph();
  void close_line();
  // The flow ends: what it holds is written out. False where nothing was.
  bool close_text();
  // A lemma or hypograph: one line of its own flow, walked into this writer.
  void line(Inlines& inlines, bool bar_escape);
  // Makes the respellings of openers that their content called for.
  void finish();

  // ---- inline level (writer_inline.cpp)

  void on_text(NodeText& t);
  // A text of a tree being walked, which outlives the walk: viewed.
  void on_text_view(std::string_view t);
  // Walks a tree's block or inline into this writer: what DocumentStream's
  // walkers do, with no call through the stream's interface.
  void walk_block(Block& b);
  void walk_inline(Inline& in);
  void walk_inlines(Inlines& list);
  // The walk's place, innermost last; a walk inside a walk (a lemma's, as
  // its container opens) keeps to the frames above the ones it found.
  struct WalkFrame {
    enum class Kind { BlockList, InlineList, Stanzas } kind = Kind::BlockList;
    Blocks* blocks = nullptr;
    Inlines* inlines = nullptr;
    std::vector<Stanza>* stanzas = nullptr;
    Block* block = nullptr;    // what ends when the list does: a container, paragraph or verse block
    Inline* group = nullptr;   // ... or a group
    std::size_t i = 0, j = 0;  // the next item (for stanzas: the stanza and its line)
    bool line = false;         // a stanza's line is open
  };
  std::vector<WalkFrame> walk;
  void walk_from(std::size_t base);
  // A walk failed: a waiting text that views the tree is dropped.
  void forget_views();
  void walk_start(Block& b);
  void walk_start(Inline& in);
  void walk_end(const WalkFrame& f);
  // A text copied as it stands is written as it comes: false where it is
  // not one.
  bool write_at_once(std::string_view t);
  // The waiting text is written: `next` is the node after it (none: a text,
  // or the end of its list).
  void flush(const Inline* next);
  // The same, told inline where only a text written already waits and no
  // node follows it (most texts in a group, before its closer).
  [[gnu::always_inline]] void wait_ends(const Inline* next) {
    if (!has_pending) return;
    if (next == nullptr && pending.empty()) has_pending = false;
    else flush(next);
  }
  // A node comes: the waiting text first, then what a node's sigil ends.
  void before_node(const Inline& in);
  void on_leaf(const Inline& in);
  void on_open_group(const Inline& in);
  void open_endo_simmere(const EndoSimmere& e, const Inline& in, InlineList& child);
  void set_closer(InlineList& child, const EndoSimmere& e);
  void on_close_group(const Inline& closing);
  void close_group_tail(const InlineList& frame, const Inline& in, bool guarded);
  void close_endo_simmere(const InlineList& frame, const EndoSimmere& e, bool guarded);
  // The end of the flow's outermost list.
  void end_list();
};

template <class Write>
[[gnu::always_inline]] inline void StreamWriter::guarded(Write&& write) {
  if (failure_) return;
  try {
    write();
  } catch (const CoreError&) {
    if (!keeps_failures_) throw;
    failure_ = std::current_exception();
  }
}

}  // namespace velra
