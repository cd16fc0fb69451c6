// The inline level: running text, escapes and every endo-context form.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "dialektos/lexical.h"
#include "lib/limits.h"
#include "lib/unicode.h"
#include "parser/parser.h"

namespace velra {

std::optional<std::string_view> read_until_delimiter(InlineCursor& c, std::string_view delimiter) {
  std::size_t hit = c.text.find(delimiter, c.pos);
  if (hit == std::string_view::npos) {
    c.pos = c.text.size();
    return std::nullopt;
  }
  std::string_view r = c.text.substr(c.pos, hit - c.pos);
  c.pos = hit + delimiter.size();
  return r;
}

SourceLocation locate_inline_position(const InlineCursor& c) {
  std::size_t p = std::min(c.pos, c.text.size());
  std::string_view before = c.text.substr(0, p);
  std::size_t line = c.base_line + 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return SourceLocation{std::string(c.path), line, 1 + uni::count_chars(before.substr(line_start))};
}

namespace {

// Bytes that end a run of plain text whatever the closer: the two sigil
// characters and "|".
constexpr auto kRunStops = [] {
  std::array<bool, 256> t{};
  t['@'] = t['\\'] = t['|'] = true;
  return t;
}();

// Where the run of plain text from `from` ends: the first byte there or
// after that is a sigil character, "|" or `also` (the first byte of the
// list's closer), else `n`. Sixteen bytes a step where the machine compares
// them at once: a paragraph's text is mostly such runs.
[[gnu::always_inline]] inline std::size_t run_end(const char* t, std::size_t from, std::size_t n, char also) {
  std::size_t i = from;
  // Many runs end at once (a space between two groups).
  if (i < n && (kRunStops[static_cast<unsigned char>(t[i])] || t[i] == also)) return i;
#if defined(__SSE2__)
  if (i + 16 <= n) {
    const __m128i at = _mm_set1_epi8('@'), backslash = _mm_set1_epi8('\\'), bar = _mm_set1_epi8('|'),
                  other = _mm_set1_epi8(also);
    do {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
      const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, at), _mm_cmpeq_epi8(v, backslash)),
                                        _mm_or_si128(_mm_cmpeq_epi8(v, bar), _mm_cmpeq_epi8(v, other)));
      if (const int mask = _mm_movemask_epi8(hits)) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
      i += 16;
    } while (i + 16 <= n);
  }
#endif
  while (i < n && !kRunStops[static_cast<unsigned char>(t[i])] && t[i] != also) ++i;
  return i;
}

// The state of one list of inlines being read.
struct Frame {
  Inlines nodes;
  std::size_t count = 0;  // the nodes, when they are only counted
  std::string buf;
  // The text being read while it is one slice of the source, unchanged:
  // t[view_from, view_to), not yet copied into `buf` (which is empty).
  std::size_t view_from = std::string_view::npos;
  std::size_t view_to = 0;
  bool top = false;  // the outermost list of the text
};

// What ends a group's list: a text (an episymbol, a braced name, "." or
// ":") and the sigils after it. The text views the dialektos or the source,
// which outlive the reading; none (no sigils) for the outermost list.
struct Closer {
  std::string_view body;
  unsigned char sigils = 0;

  bool none() const { return sigils == 0; }
  std::size_t size() const { return body.size() + sigils; }
};

// A group whose children are read next, into a frame of their own.
struct Group {
  enum Kind : unsigned char { None, Endo, Diaphane, Axioma } kind = None;
  const Sim* sim = nullptr;
  Closer closer;
};

// An open list whose group is not closed yet: the frame, the group opened in
// it last, and what ends the list.
struct OpenList {
  Frame f;
  Group g;
  Closer terminator;
};

// A symbol run met, and the sim it names in a dialektos.
struct KnownRun {
  static constexpr std::size_t kLongest = 14;
  std::array<char, kLongest> bytes{};
  unsigned char size = 0;
  const Dialektos* in = nullptr;
  const SimSymbol* symbol = nullptr;
};

}  // namespace

// What the inline reader keeps from one text to the next of a parse: the
// stack of its lists with their buffers, and the opening and closing handed
// on for a sim's group.
struct InlineScratch {
  std::vector<OpenList> lists;
  Inline opening{EndoSimmere{}};
  Inline closing{EndoSimmere{}};
  // The sims of the symbol runs met, by their first byte (see symbol_at).
  std::array<std::array<KnownRun, 2>, 128> known{};
};

void InlineScratchDeleter::operator()(InlineScratch* scratch) const { delete scratch; }

namespace {

// The open lists are kept in a stack on the heap, innermost last, so
// nesting costs no frames.
struct InlineReader {
  InlineScratch& scratch_;
  // A group is opened on the stream with its opener's parts, and closed with
  // its closer's: those of a sim are kept from group to group, for a
  // paragraph may open one every few bytes.
  Inline& opening_;
  Inline& closing_;
  InlineCursor& c;
  const Dialektos& d;
  const std::string_view t;
  const char sigil;
  const char other;
  // The outermost list goes to the cursor's stream as it is read, and with
  // it the groups in it, opened and closed there.
  const bool stream;
  // Texts are kept as slices of the text while they are: where the source
  // outlives what is made of it, and where nothing is made (only counted).
  const bool views;

  InlineReader(InlineCursor& cursor, const Dialektos& dialektos, InlineScratch& scratch)
      : scratch_(scratch),
        opening_(scratch.opening),
        closing_(scratch.closing),
        c(cursor),
        d(dialektos),
        t(cursor.text),
        sigil(cursor.sigil()),
        other(cursor.other()),
        stream(cursor.out != nullptr && cursor.build),
        views(cursor.source_outlives_tree || !cursor.build) {}

  [[noreturn]] void fail_at(std::size_t pos, ErrorKind kind, std::string text = {}) {
    c.pos = pos;
    raise_at(locate_inline_position(c), kind, std::move(text));
  }
  [[noreturn]] void fail(ErrorKind kind, std::string text = {}) { fail_at(c.pos, kind, std::move(text)); }
  [[noreturn]] void fail_at_end(ErrorKind kind, std::string text = {}) {
    fail_at(t.size(), kind, std::move(text));
  }

  std::string sigils(std::size_t n) const { return std::string(n, sigil); }
  // The closers of a verbatim span and of a comment, texts that need no
  // making.
  std::string_view enlexis_closer() const { return sigil == '@' ? "\"@@" : "\"\\\\"; }
  std::string_view comment_closer() const { return sigil == '@' ? "/@@@" : "/\\\\\\"; }

  bool at(std::size_t pos, char ch) const { return pos < t.size() && t[pos] == ch; }
  // Whether the closer stands at `pos`; its text is not empty. Most are a
  // byte or two: compared in place, and the commonest, one byte and one
  // sigil, at once.
  [[gnu::always_inline]] bool closes_at(std::size_t pos, const Closer& closer) const {
    const std::size_t k = closer.body.size();
    if (k == 1 && closer.sigils == 1)
      return t.size() - pos >= 2 && t[pos] == closer.body[0] && t[pos + 1] == sigil;
    if (t.size() - pos < k + closer.sigils) return false;
    const char* at = t.data() + pos;
    for (std::size_t i = 0; i < k; ++i)
      if (at[i] != closer.body[i]) return false;
    for (std::size_t i = k; i < k + closer.sigils; ++i)
      if (at[i] != sigil) return false;
    return true;
  }

  // The run of symbol characters `rest` begins with, told by a table while
  // it is ASCII (a sim every few bytes asks for one).
  static std::size_t run_length(std::string_view rest) {
    for (std::size_t i = 0; i < rest.size(); ++i) {
      const auto b = static_cast<unsigned char>(rest[i]);
      if (b >= 0x80) return i + symbol_run_length(rest.substr(i));
      if (!kAsciiSymbolChars[b]) return i;
    }
    return rest.size();
  }

  // The sim a symbol run names, remembered for the last run met with each
  // first byte, through the whole parse: a document uses few symbols, many
  // times. The answer depends on the run and the dialektos alone
  // (find_symbol_at); none where the text holds no symbol there, or a
  // braced name, which the full lookup reads.
  const SimSymbol* symbol_at(std::string_view rest) {
    if (rest.empty() || rest[0] == '{') return nullptr;
    const std::size_t size = run_length(rest);
    if (size == 0) return nullptr;
    const std::string_view run = rest.substr(0, size);
    const auto first = static_cast<unsigned char>(run[0]);
    if (first >= scratch_.known.size() || size > KnownRun::kLongest) return find_symbol_at(d, run);
    // Two runs for each first byte, the last met first: "*" and "**".
    std::array<KnownRun, 2>& known = scratch_.known[first];
    for (const KnownRun& k : known)
      if (k.symbol != nullptr && k.in == &d && same_bytes(std::string_view(k.bytes.data(), k.size), run)) return k.symbol;
    const SimSymbol* found = find_symbol_at(d, run);
    if (found != nullptr) {
      known[1] = known[0];
      known[0].in = &d;
      known[0].symbol = found;
      known[0].size = static_cast<unsigned char>(size);
      std::copy(run.begin(), run.end(), known[0].bytes.begin());
    }
    return found;
  }

  // One UTF-8 character at pos, as text (for messages).
  std::string char_at(std::size_t pos) const {
    std::size_t j = pos;
    uni::next(t, j);
    return std::string(t.substr(pos, j - pos));
  }

  // A slice of the source goes on as it is, unless the text changes it.
  void append_run(Frame& f, std::size_t from, std::size_t to) {
    if (views) {
      if (f.view_from == std::string_view::npos && f.buf.empty()) {
        f.view_from = from;
        f.view_to = to;
        return;
      }
      if (f.view_from != std::string_view::npos && f.view_to == from) {
        f.view_to = to;
        return;
      }
      own_text(f);
    }
    f.buf.append(t, from, to - from);
  }
  // The text so far as bytes of the buffer, before anything else is added.
  void own_text(Frame& f) {
    if (f.view_from == std::string_view::npos) return;
    f.buf.append(t, f.view_from, f.view_to - f.view_from);
    f.view_from = std::string_view::npos;
  }

  // Before the first node handed on: the paragraph or line it is in.
  void begin_flow() {
    if (c.opened) return;
    c.opened = true;
    switch (c.opens) {
      case InlineCursor::Opens::Paragraph: return c.out->open_paragraph();
      case InlineCursor::Opens::Line: return c.out->open_line();
      case InlineCursor::Opens::Lemma: return c.out->open_lemma();
      case InlineCursor::Opens::Hypograph: return c.out->open_hypograph();
    }
  }

  // A text left a slice of the source is a view of it; any other gets a copy
  // of its own size, and the buffer keeps its capacity for the next run.
  // Where there is none, or it is only counted, at once.
  [[gnu::always_inline]] void flush(Frame& f) {
    if (f.view_from == std::string_view::npos && f.buf.empty()) return;
    if (!c.build && !c.located_only) {
      ++f.count;
      f.view_from = std::string_view::npos;
      f.buf.clear();
      return;
    }
    hand_on_text(f);
  }
  // The text of a list holding the slice [from, to) alone, handed on as
  // flush() would.
  [[gnu::noinline]] void hand_on_slice(std::size_t from, std::size_t to) {
    if (c.located_only) return;
    const std::string_view piece = t.substr(from, to - from);
    NodeText text = views ? NodeText::view(piece) : NodeText(piece);
    begin_flow();
    c.out->text(text);
  }
  [[gnu::noinline]] void hand_on_text(Frame& f) {
    if (c.located_only) {
      f.view_from = std::string_view::npos;
      f.buf.clear();
      return;
    }
    if (f.view_from != std::string_view::npos) {
      const std::string_view piece = t.substr(f.view_from, f.view_to - f.view_from);
      f.view_from = std::string_view::npos;
      if (!c.build) {
        ++f.count;
        return;
      }
      NodeText text = NodeText::view(piece);
      if (stream) {
        begin_flow();
        c.out->text(text);
      } else {
        f.nodes.emplace_back(PlainText{std::move(text)});
      }
      return;
    }
    if (!f.buf.empty()) {
      if (!c.build) {
        ++f.count;
      } else if (stream) {
        NodeText text(f.buf);
        begin_flow();
        c.out->text(text);
      } else {
        f.nodes.emplace_back(PlainText{f.buf});
      }
      f.buf.clear();
    }
  }
  // A node complete with all it holds: `make` gives it, made only where it
  // is kept or handed on.
  template <class Make>
  void add_node(Frame& f, Make&& make) {
    if (!c.build) {
      ++f.count;
    } else if (stream) {
      Inline node = make();
      if (!c.located_only || locates_something(node)) {
        begin_flow();
        c.out->leaf(node);
      }
    } else if (!c.located_only) {
      f.nodes.emplace_back(make());
    } else if (Inline node = make(); locates_something(node)) {
      f.nodes.push_back(std::move(node));
    }
    c.line_start = false;
  }

  // Not inlined: through the variant, GCC would take a node made just before
  // as read before it is set (a false alarm of -Wmaybe-uninitialized).
  [[gnu::noinline]] static bool locates_something(const Inline& in) {
    if (const auto* s = std::get_if<EndoSimmere>(&in.node)) return !s->children.empty() || s->suffix.onym;
    if (const auto* g = std::get_if<EndoDiaphane>(&in.node)) return !g->children.empty();
    return std::holds_alternative<Milestone>(in.node) || std::holds_alternative<OnymAnchor>(in.node) ||
           std::holds_alternative<Deixis>(in.node);
  }

  // After a dropped comment: white space left where the block level trims
  // would not survive a rewrite, so it goes with the comment.
  void after_comment(Frame& f) {
    if (c.line_start) {
      std::string_view rest = trim_start(t.substr(c.pos));
      c.pos = t.size() - rest.size();
    }
    // A paragraph keeps white space at its end; a lemma, a hypograph and a
    // stichos line are trimmed there.
    if (f.top && c.pos >= t.size() && (c.context == TextContext::Lemma || c.context == TextContext::StichosLine)) {
      own_text(f);
      f.buf.resize(trim_end(f.buf).size());
    }
  }

  // One more open list: the count is shared with the block level.
  void enter() {
    if (++*c.nesting > kMaxNestingDepth + 2) {
      --*c.nesting;
      raise_too_deep("document");
    }
  }

  // The outermost list's nodes; `held` tells whether it held any where
  // they are only counted.
  Inlines parse() {
    struct Restore {
      std::size_t& nesting;
      std::size_t value;
      ~Restore() { nesting = value; }
    } restore{*c.nesting, *c.nesting};
    enter();
    std::vector<OpenList>& open = scratch_.lists;
    if (open.empty()) {
      open.emplace_back();
      open[0].f.top = true;
    }
    OpenList* l = &open[0];
    l->f.count = 0;
    l->f.buf.clear();
    l->f.view_from = std::string_view::npos;
    l->f.nodes.clear();
    l->terminator = Closer{};
    l->g.kind = Group::None;
    l->g.sim = nullptr;
    if (c.build && !stream && !c.located_only) {
      // About one node for each form (two sigils) and the text before it:
      // the list grows once, not by doubling.
      const auto sigils = std::count(t.begin() + static_cast<std::ptrdiff_t>(c.pos), t.end(), sigil);
      l->f.nodes.reserve(static_cast<std::size_t>(sigils) + 1);
    }
    // Lists past `depth` are kept for the next group at their level, with
    // the capacity of their buffers. The innermost open list is `l`, ended
    // by `term`, whose first byte is `tfirst` (where `closed`).
    std::size_t depth = 0;
    Closer term{};
    bool closed = false;
    char tfirst = '\0';
    const std::size_t n = t.size();
    const char* const p = t.data();
    while (true) {
      if (c.pos < n) {
        const char ch = p[c.pos];
        if (ch == sigil) {
          const std::size_t first = c.pos;
          const char next = first + 1 < n ? p[first + 1] : sigil;
          if (next != sigil && next != '(') {
            // One sigil before a symbol or a braced name.
            const SimSymbol* known = symbol_at(t.substr(first + 1));
            if (known != nullptr && std::holds_alternative<EndoForm>(known->sim->form)) {
              // The commonest form, a group of a sim's symbol, at once.
              flush(l->f);
              c.pos = first + 1 + known->sim->symbol.size();
              l->g.kind = Group::Endo;
              l->g.sim = known->sim;
              l->g.closer = Closer{known->episymbol, 1};
              c.line_start = false;
            } else {
              sim_form(first, l->f, l->g, known);
            }
          } else {
            sigil_form(l->f, l->g);
          }
          if (l->g.kind == Group::None) continue;
          // A group opened: its children are read next, in a list of their own.
          enter();
          if (stream) open_group(l->g);
          if (l->g.kind == Group::Endo && (stream || !c.build)) {
            // A sim's group of one run of plain text, the commonest, is
            // read at once: its text, then its closing.
            const Closer& closer = l->g.closer;
            const std::size_t from = c.pos;
            const std::size_t to = run_end(p, from, n, closer.body[0]);
            if (to > from && closes_at(to, closer)) {
              c.line_start = p[to - 1] == '\n';
              c.pos = to;
              if (stream) hand_on_slice(from, to);
              --*c.nesting;
              close_sim(l->f, l->g);
              l->g.kind = Group::None;
              l->g.sim = nullptr;
              continue;
            }
          }
          if (depth + 1 == open.size()) {
            open.emplace_back();
            // The lists may have moved.
            l = &open[depth];
          }
          OpenList& inner = open[++depth];
          inner.f.count = 0;
          inner.f.buf.clear();
          inner.f.view_from = std::string_view::npos;
          inner.terminator = l->g.closer;
          inner.g.kind = Group::None;
          inner.g.sim = nullptr;
          l = &inner;
          term = inner.terminator;
          closed = true;
          tfirst = term.body[0];
          continue;
        }
        if (ch != tfirst || !closed || !closes_at(c.pos, term)) {
          text_piece(l->f, ch, tfirst);
          continue;
        }
      }
      // The list ends: at its closer, or at the end of the text.
      flush(l->f);
      if (depth == 0) {
        held = l->f.count > 0;
        return std::move(l->f.nodes);
      }
      --depth;
      --*c.nesting;
      OpenList& parent = open[depth];
      close_group(parent.f, parent.g, l->f.nodes);
      l->f.nodes.clear();
      l = &parent;
      l->g.kind = Group::None;
      l->g.sim = nullptr;
      term = l->terminator;
      closed = !term.none();
      tfirst = closed ? term.body[0] : '\0';
    }
  }
  bool held = false;

  // The sim's parts, set only where they changed: a consumer may have
  // moved from them or respelled them.
  static EndoSimmere& sim_group(Inline& in, const Sim& sim) {
    auto* found = std::get_if<EndoSimmere>(&in.node);
    EndoSimmere& e = found != nullptr ? *found : in.node.emplace<EndoSimmere>();
    if (!same_bytes(e.symbol, sim.symbol)) e.symbol = sim.symbol;
    e.bracket_matching = sim.bracket_matching;
    return e;
  }
  // A symbol is a few bytes: compared in place, not by a library call.
  static bool same_bytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  void open_group(const Group& g) {
    begin_flow();
    if (g.kind == Group::Endo) {
      sim_group(opening_, *g.sim);
      c.out->open_group(opening_);
      return;
    }
    Inline opening;
    if (g.kind == Group::Diaphane)
      opening.node = EndoDiaphane{};
    else
      opening.node = EndoAxioma{};
    c.out->open_group(opening);
  }
  // Whether a suffix may stand at the cursor: most closers have none.
  bool suffix_follows() const {
    if (c.pos >= t.size()) return false;
    const char ch = t[c.pos];
    return ch == '(' || ch == '.' || ch == '|';
  }
  // The suffix is read into the closing kept from group to group; most
  // closers have none, and no suffix is made for them.
  void close_sim_on_stream(const Sim& sim) {
    EndoSimmere& e = sim_group(closing_, sim);
    if (suffix_follows()) e.suffix = parse_suffix(c);
    else if (!e.suffix.empty()) e.suffix = Suffix{};
    c.out->close_group(closing_);
    c.line_start = false;
  }
  void close_group_on_stream(Inline closing) {
    c.out->close_group(closing);
    c.line_start = false;
  }

  // One piece of text at the cursor, which holds `ch`, neither a sigil nor
  // the start of the list's closer (`tfirst`): an escape, a joiner, or a run
  // of plain text up to the next byte that may end it.
  void text_piece(Frame& f, char ch, char tfirst) {
    const std::size_t n = t.size();
    if (ch == other) {
      // A run of escape characters before the sigil or "|" stands for half
      // as many of them; an odd one left over escapes that character.
      std::size_t end = c.pos;
      while (end < n && t[end] == other) ++end;
      std::size_t r = end - c.pos;
      own_text(f);
      if (end < n && (t[end] == sigil || t[end] == '|')) {
        f.buf.append(r / 2, other);
        if (r % 2 == 1) {
          f.buf += t[end];
          c.pos = end + 1;
        } else {
          c.pos = end;
        }
      } else {
        f.buf.append(r, other);
        c.pos = end;
      }
      c.line_start = false;
      return;
    }
    if (ch == '|') {
      if (at(c.pos + 1, sigil)) {
        ++c.pos;
        return;
      }
      own_text(f);
      f.buf += '|';
      ++c.pos;
      c.line_start = false;
      return;
    }
    // A stop at a byte that is no closer after all only cuts the run in two.
    const std::size_t j = run_end(t.data(), c.pos + 1, n, tfirst);
    append_run(f, c.pos, j);
    c.line_start = t[j - 1] == '\n';
    c.pos = j;
  }

  // Reads the form that starts with a sigil run at `pos`. A form with
  // children is only opened: `g` receives its closer.
  void sigil_form(Frame& f, Group& g) {
    const std::size_t first = c.pos;
    const std::size_t n = t.size();
    std::size_t run = 0;
    while (first + run < n && t[first + run] == sigil) ++run;
    if (run >= 5) {
      CoreError e = make_error_num(ErrorKind::SigilRunTooLong, run);
      e.location = locate_inline_position(c);
      raise(std::move(e));
    }
    switch (run) {
      case 1:
        return one_sigil(first, f, g);
      case 2:
        return two_sigils(first, f, g);
      case 3: {
        std::size_t k = first + 3;
        if (at(k, '/')) {
          c.pos = k + 1;
          if (!read_until_delimiter(c, comment_closer())) fail_at_end(ErrorKind::UnmatchedSim, cat(sigils(3), "/"));
          return after_comment(f);
        }
        if (at(k, '(') || at(k, '+')) fail_at(first, ErrorKind::AnaphorInEndo);
        fail_at(first, ErrorKind::Message, "trigraph block form in endo-context");
      }
      default:
        fail_at(first, ErrorKind::Message, "enmedia is only valid in para-context");
    }
  }

  // `children`: the group's, moved from where the tree is built. A sim's
  // group closed where it stands, handed on or only counted, at once.
  [[gnu::always_inline]] void close_group(Frame& f, Group& g, Inlines& children) {
    if (g.kind == Group::Endo && (stream || !c.build) && closes_at(c.pos, g.closer)) return close_sim(f, g);
    close_any_group(f, g, children);
  }
  // A sim's group whose closer stands at the cursor, where it is handed on
  // or only counted.
  [[gnu::always_inline]] void close_sim(Frame& f, const Group& g) {
    c.pos += g.closer.size();
    if (stream) return close_sim_on_stream(*g.sim);
    // Only read, for its failures.
    if (suffix_follows()) parse_suffix(c);
    ++f.count;
    c.line_start = false;
  }
  [[gnu::noinline]] void close_any_group(Frame& f, Group& g, Inlines& children) {
    if (!closes_at(c.pos, g.closer)) {
      if (g.kind == Group::Endo) fail_at_end(ErrorKind::UnmatchedSim, cat(std::string(1, sigil), g.sim->symbol));
      fail_at_end(ErrorKind::UnmatchedSim, cat(sigils(2), std::string(1, g.kind == Group::Diaphane ? '.' : ':')));
    }
    c.pos += g.closer.size();
    if (g.kind == Group::Endo) {
      if (stream) return close_sim_on_stream(*g.sim);
      Suffix suffix;
      if (suffix_follows()) suffix = parse_suffix(c);
      add_node(f, [&] { return EndoSimmere{g.sim->symbol, std::move(children), std::move(suffix), g.sim->bracket_matching}; });
    } else if (g.kind == Group::Diaphane) {
      Suffix suffix = parse_suffix(c);
      if (stream) return close_group_on_stream(EndoDiaphane{{}, std::move(suffix)});
      add_node(f, [&] { return EndoDiaphane{std::move(children), std::move(suffix)}; });
    } else {
      if (!at(c.pos, '(')) fail(ErrorKind::Message, "endo-axioma requires `(onym)` after its episim");
      ++c.pos;
      std::optional<std::string_view> onym = read_until_delimiter(c, ")");
      if (!onym) fail_at_end(ErrorKind::Message, "unterminated axioma onym");
      if (!is_valid_identifier(*onym)) fail(ErrorKind::InvalidOnym, std::string(*onym));
      if (stream) return close_group_on_stream(EndoAxioma{std::string(*onym), {}});
      add_node(f, [&] { return EndoAxioma{std::string(*onym), std::move(children)}; });
    }
  }

  void one_sigil(std::size_t first, Frame& f, Group& g) {
    if (at(first + 1, '(')) {
      flush(f);
      c.pos = first + 2;
      if (at(c.pos, '"')) {
        ++c.pos;
        std::optional<std::string_view> body = read_until_delimiter(c, "\")");
        if (!body) fail_at_end(ErrorKind::Message, "unterminated milestone");
        std::size_t colon = body->find(':');
        if (colon == std::string_view::npos)
          fail(ErrorKind::Message, cat("milestone `", *body, "` has no scheme separator `:`"));
        std::string_view scheme = body->substr(0, colon);
        std::string_view value = body->substr(colon + 1);
        if (!is_valid_genos(scheme)) fail(ErrorKind::Message, cat("invalid milestone scheme `", scheme, "`"));
        if (!is_valid_milestone_value(value)) fail(ErrorKind::Message, cat("invalid milestone value `", value, "`"));
        Suffix suffix = parse_suffix(c);
        if (suffix.onym) fail(ErrorKind::Message, "a milestone cannot carry an onym suffix");
        add_node(f, [&] { return Milestone{std::string(scheme), std::string(value), std::move(suffix)}; });
      } else {
        std::optional<std::string_view> onym = read_until_delimiter(c, ")");
        if (!onym) fail_at_end(ErrorKind::Message, "unterminated onym anchor");
        if (!is_valid_identifier(*onym)) fail(ErrorKind::InvalidOnym, std::string(*onym));
        add_node(f, [&] { return OnymAnchor{std::string(*onym)}; });
      }
      return;
    }
    sim_form(first, f, g, symbol_at(t.substr(first + 1)));
  }

  // The form of a sim's token after the sigil at `first`; `known`, the sim
  // its symbol run names, if any (symbol_at).
  [[gnu::noinline]] void sim_form(std::size_t first, Frame& f, Group& g, const SimSymbol* known) {
    const std::string_view rest = t.substr(first + 1);
    SimToken tok;
    if (known != nullptr) {
      tok = SimToken{std::nullopt, known->sim, known->sim->symbol.size(), known->episymbol};
    } else {
      std::optional<SimToken> found = lookup_sim_token(d, rest, [&] { return locate_inline_position(c); });
      if (!found) fail_at(first, ErrorKind::UndefinedSim, cat(std::string(1, sigil), take_symbol_run(rest)));
      tok = *found;
    }
    const Sim& sim = *tok.sim;
    flush(f);
    c.pos = first + 1 + tok.bytes;
    if (std::holds_alternative<EndoForm>(sim.form)) {
      g.kind = Group::Endo;
      g.sim = &sim;
      c.line_start = false;
      // A braced name is closed by itself: the text it is read from.
      g.closer = Closer{tok.braced_name ? t.substr(first + 1, tok.bytes) : tok.episymbol, 1};
    } else if (std::holds_alternative<ParaForm>(sim.form)) {
      if (!at(c.pos, '(')) fail(ErrorKind::EndoMimicsPara);
      ++c.pos;
      std::optional<std::string_view> onym = read_until_delimiter(c, ")");
      if (!onym) fail_at_end(ErrorKind::Message, "unterminated deixis reference");
      if (!is_valid_identifier(*onym)) fail(ErrorKind::InvalidOnym, std::string(*onym));
      Suffix suffix = parse_suffix(c);
      add_node(f, [&] { return Deixis{sim.symbol, std::string(*onym), std::move(suffix)}; });
    } else {
      if (!at(c.pos, '('))
        fail(ErrorKind::Message, cat("monosim `", std::string(1, sigil), sim.symbol, "` requires `(param)`"));
      ++c.pos;
      std::optional<std::string_view> param = read_until_delimiter(c, ")");
      if (!param) fail_at_end(ErrorKind::Message, "unterminated monosim parameter");
      if (has_white_space(*param)) fail(ErrorKind::MonosimParamWhitespace, std::string(*param));
      Suffix suffix = parse_suffix(c);
      add_node(f, [&] { return Monosim{sim.symbol, std::string(*param), std::move(suffix)}; });
    }
  }

  static bool has_white_space(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size())
      if (uni::is_white_space(uni::next(s, i))) return true;
    return false;
  }

  void two_sigils(std::size_t first, Frame& f, Group& g) {
    std::size_t k = first + 2;
    if (k >= t.size()) fail_at(first, ErrorKind::UndefinedSim, sigils(2));
    const char c2 = t[k];
    switch (c2) {
      case '"': {
        flush(f);
        c.pos = k + 1;
        std::optional<std::string_view> body = read_until_delimiter(c, enlexis_closer());
        if (!body) fail_at_end(ErrorKind::UnmatchedSim, cat(sigils(2), "\""));
        Suffix suffix = parse_suffix(c);
        add_node(f, [&] { return EndoEnlexis{std::string(*body), std::move(suffix)}; });
        return;
      }
      case '(':
      case '+': {
        flush(f);
        c.pos = k + 1;
        bool enlexis = c2 == '+';
        if (enlexis) {
          if (!at(c.pos, '(')) fail(ErrorKind::Message, "malformed axioma-enlexis reference");
          ++c.pos;
        }
        std::optional<std::string_view> inner = read_until_delimiter(c, ")");
        if (!inner) fail_at_end(ErrorKind::Message, "unterminated axioma reference");
        std::optional<std::string_view> ref = parse_axioma_ref(*inner);
        if (!ref) fail(ErrorKind::Message, cat("expected `(:ref:)` axioma reference, found `(", *inner, ")`"));
        add_node(f, [&] { return InlineAxiomaRef{std::string(*ref), enlexis}; });
        return;
      }
      case '.':
      case ':':
        flush(f);
        c.pos = k + 1;
        c.line_start = false;
        g.kind = c2 == '.' ? Group::Diaphane : Group::Axioma;
        g.closer = Closer{t.substr(k, 1), 2};
        return;
      case '/': {
        std::size_t lf = t.find('\n', k);
        c.pos = lf == std::string_view::npos ? t.size() : lf;
        std::string_view rest = trim_start(t.substr(c.pos));
        c.pos = t.size() - rest.size();
        return after_comment(f);
      }
      default:
        fail_at(first, ErrorKind::UndefinedSim, cat(sigils(2), char_at(k)));
    }
  }
};

}  // namespace

namespace {

// The parse's scratch, taken for one reading and given back after it; a
// reading without one, or met while it is taken, has one of its own.
class ScratchLease {
 public:
  explicit ScratchLease(InlineScratchSlot* slot)
      : slot_(slot), held_(slot != nullptr && *slot ? std::move(*slot) : InlineScratchSlot(new InlineScratch)) {}
  ~ScratchLease() {
    if (slot_ != nullptr && !*slot_) *slot_ = std::move(held_);
  }
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;

  InlineScratch& get() { return *held_; }

 private:
  InlineScratchSlot* slot_;
  InlineScratchSlot held_;
};

// Whether the cursor's text held anything, where it is only read.
bool read_inlines(InlineCursor& cursor, const Dialektos& dialektos) {
  ScratchLease lease(cursor.scratch);
  InlineReader reader(cursor, dialektos, lease.get());
  reader.parse();
  return reader.held;
}

}  // namespace

Inlines parse_inlines(InlineCursor& cursor, const Dialektos& dialektos) {
  ScratchLease lease(cursor.scratch);
  InlineReader reader(cursor, dialektos, lease.get());
  Inlines nodes = reader.parse();
  if (!cursor.build && reader.held) nodes.resize(1);
  return nodes;
}

void stream_inlines(InlineCursor& cursor, const Dialektos& dialektos) {
  ScratchLease lease(cursor.scratch);
  InlineReader(cursor, dialektos, lease.get()).parse();
}

namespace {

InlineCursor text_cursor(ParserState& state, std::string_view text, std::size_t base_line, TextContext context) {
  InlineCursor c;
  c.text = text;
  c.path = state.path;
  c.base_line = base_line;
  c.backslash = state.backslash;
  c.nesting = &state.nesting;
  c.scratch = &state.inline_scratch;
  c.context = context;
  c.line_start = context == TextContext::Paragraph || context == TextContext::Lemma;
  c.build = state.options.build_inlines;
  // A text copied out of the source (lines joined) is not the source.
  c.source_outlives_tree = c.build && ViewableSource::holds(text);
  c.located_only = state.options.located_only &&
                   (context == TextContext::Paragraph || context == TextContext::StichosLine);
  return c;
}

}  // namespace

Inlines parse_inline_text(ParserState& state, const Dialektos& dialektos, std::string_view text,
                          std::size_t base_line, TextContext context) {
  InlineCursor c = text_cursor(state, text, base_line, context);
  return parse_inlines(c, dialektos);
}

bool stream_inline_text(ParserState& state, const Dialektos& dialektos, std::string_view text,
                        std::size_t base_line, bool line) {
  InlineCursor c = text_cursor(state, text, base_line, line ? TextContext::StichosLine : TextContext::Paragraph);
  // A parse that keeps no inlines hands on no paragraphs or lines: nothing
  // asks for them.
  if (!c.build) {
    read_inlines(c, dialektos);
    return false;
  }
  c.out = state.out;
  c.opens = line ? InlineCursor::Opens::Line : InlineCursor::Opens::Paragraph;
  stream_inlines(c, dialektos);
  return c.opened;
}

namespace {

// Hands a lemma on and keeps its text as the outline shows it: its texts
// and inline enlexeis, in the groups but axiomata, as flatten_inline_text
// gathers them from a tree.
class FlatText final : public DocumentStream {
 public:
  FlatText(DocumentStream& down, std::string& raw) : down_(down), raw_(raw) {}

  void text(NodeText& t) override {
    if (skipped_ == 0) raw_ += t.view();
    down_.text(t);
  }
  void leaf(Inline& in) override {
    if (auto* e = std::get_if<EndoEnlexis>(&in.node); e != nullptr && skipped_ == 0) raw_ += e->text;
    down_.leaf(in);
  }
  void open_group(Inline& g) override {
    if (skipped_ > 0 || std::holds_alternative<EndoAxioma>(g.node)) ++skipped_;
    down_.open_group(g);
  }
  void close_group(Inline& g) override {
    if (skipped_ > 0) --skipped_;
    down_.close_group(g);
  }
  void open_lemma() override { down_.open_lemma(); }
  void close_lemma() override { down_.close_lemma(); }
  // A lemma holds inlines only.
  void header(const Document& doc) override { down_.header(doc); }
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
  void open_hypograph() override { down_.open_hypograph(); }
  void close_hypograph() override { down_.close_hypograph(); }
  void open_aside() override { down_.open_aside(); }
  void close_aside() override { down_.close_aside(); }

 private:
  DocumentStream& down_;
  std::string& raw_;
  std::size_t skipped_ = 0;  // groups open inside an axioma, it among them
};

}  // namespace

bool stream_tail_text(ParserState& state, const Dialektos& dialektos, std::string_view text, std::size_t base_line,
                      bool hypograph, std::string* flat) {
  if (text.empty()) {
    // Most blocks have none: nothing is read, but the level it would take
    // is counted as a reader would.
    if (state.nesting + 1 > kMaxNestingDepth + 2) raise_too_deep("document");
    if (flat != nullptr) flat->clear();
    return false;
  }
  InlineCursor c = text_cursor(state, text, base_line, TextContext::Lemma);
  // A parse that keeps no inlines hands none on.
  if (!c.build) return read_inlines(c, dialektos);
  std::string raw;
  std::optional<FlatText> gather;
  c.out = state.out;
  if (flat != nullptr) c.out = &gather.emplace(*state.out, raw);
  c.opens = hypograph ? InlineCursor::Opens::Hypograph : InlineCursor::Opens::Lemma;
  stream_inlines(c, dialektos);
  if (c.opened) hypograph ? state.out->close_hypograph() : state.out->close_lemma();
  if (flat != nullptr) *flat = collapse_white_space(raw);
  return c.opened;
}

}  // namespace velra
