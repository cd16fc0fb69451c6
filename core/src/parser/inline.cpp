// The inline level: running text, escapes and every endo-context form.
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

// The open lists are kept in a stack on the heap, innermost last, so
// nesting costs no frames.
struct InlineReader {
  InlineCursor& c;
  const Dialektos& d;
  const std::string_view t;
  const char sigil;
  const char other;
  // The outermost list goes to the cursor's stream as it is read, and with
  // it the groups in it, opened and closed there.
  const bool stream;

  InlineReader(InlineCursor& cursor, const Dialektos& dialektos)
      : c(cursor),
        d(dialektos),
        t(cursor.text),
        sigil(cursor.sigil()),
        other(cursor.other()),
        stream(cursor.out != nullptr && cursor.build) {}

  [[noreturn]] void fail_at(std::size_t pos, ErrorKind kind, std::string text = {}) {
    c.pos = pos;
    raise_at(locate_inline_position(c), kind, std::move(text));
  }
  [[noreturn]] void fail(ErrorKind kind, std::string text = {}) { fail_at(c.pos, kind, std::move(text)); }
  [[noreturn]] void fail_at_end(ErrorKind kind, std::string text = {}) {
    fail_at(t.size(), kind, std::move(text));
  }

  std::string sigils(std::size_t n) const { return std::string(n, sigil); }

  bool at(std::size_t pos, char ch) const { return pos < t.size() && t[pos] == ch; }
  // Whether the closer stands at `pos`; its text is not empty. Most are a
  // byte or two: compared in place, and the commonest, one byte and one
  // sigil, at once.
  bool closes_at(std::size_t pos, const Closer& closer) const {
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
    static const std::array<bool, 128> symbol_byte = [] {
      std::array<bool, 128> table{};
      for (char32_t ch = 0; ch < 128; ++ch) table[ch] = is_symbol_char(ch);
      return table;
    }();
    for (std::size_t i = 0; i < rest.size(); ++i) {
      const auto b = static_cast<unsigned char>(rest[i]);
      if (b >= 0x80) return i + symbol_run_length(rest.substr(i));
      if (!symbol_byte[b]) return i;
    }
    return rest.size();
  }

  // The sim a symbol run names, remembered for the runs met last: a text
  // uses few symbols, many times. The answer depends on the run alone
  // (find_symbol_at); none where the text holds no symbol there, or a
  // braced name, which the full lookup reads.
  struct KnownRun {
    std::string_view run;
    const SimSymbol* symbol = nullptr;
  };
  std::array<KnownRun, 8> known_runs_{};
  const SimSymbol* symbol_at(std::string_view rest) {
    if (rest.empty() || rest[0] == '{') return nullptr;
    const std::string_view run = rest.substr(0, run_length(rest));
    if (run.empty()) return nullptr;
    KnownRun& known = known_runs_[static_cast<unsigned char>(run[0]) & 7];
    if (known.symbol != nullptr && known.run == run) return known.symbol;
    const SimSymbol* found = find_symbol_at(d, run);
    if (found != nullptr) known = KnownRun{run, found};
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
    if (c.source_outlives_tree) {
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
  void flush(Frame& f) {
    if (c.located_only) {
      f.view_from = std::string_view::npos;
      f.buf.clear();
      return;
    }
    if (f.view_from != std::string_view::npos) {
      NodeText text = NodeText::view(t.substr(f.view_from, f.view_to - f.view_from));
      f.view_from = std::string_view::npos;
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

  Inlines parse() {
    struct Restore {
      std::size_t& nesting;
      std::size_t value;
      ~Restore() { nesting = value; }
    } restore{*c.nesting, *c.nesting};
    enter();
    // The outermost list stays here: most texts open no group, and need no
    // stack at all.
    OpenList outermost;
    outermost.f.top = true;
    if (c.build && !stream && !c.located_only) {
      // About one node for each form (two sigils) and the text before it:
      // the list grows once, not by doubling.
      const auto sigils = std::count(t.begin() + static_cast<std::ptrdiff_t>(c.pos), t.end(), sigil);
      outermost.f.nodes.reserve(static_cast<std::size_t>(sigils) + 1);
    }
    // Lists past `depth` are kept for the next group at their level, with
    // the capacity of their buffers.
    std::vector<OpenList> open;
    std::size_t depth = 0;
    const std::size_t n = t.size();
    while (true) {
      OpenList& l = depth == 0 ? outermost : open[depth - 1];
      const Closer term = l.terminator;
      l.g.kind = Group::None;
      l.g.sim = nullptr;
      const char tfirst = term.none() ? '\0' : term.body[0];
      while (c.pos < n) {
        if (t[c.pos] == tfirst && !term.none() && closes_at(c.pos, term)) break;
        if (t[c.pos] != sigil) {
          read_text(l.f, term);
          continue;
        }
        sigil_form(l.f, l.g);
        if (l.g.kind != Group::None) break;
      }
      if (l.g.kind != Group::None) {
        enter();
        if (stream) open_group(l.g);
        if (depth == open.size()) open.emplace_back();
        // `l` may have moved with the stack.
        OpenList& parent = depth == 0 ? outermost : open[depth - 1];
        OpenList& next = open[depth++];
        next.f.count = 0;
        next.f.buf.clear();
        next.f.view_from = std::string_view::npos;
        next.terminator = parent.g.closer;
        continue;
      }
      flush(l.f);
      if (depth == 0) {
        Inlines children = std::move(l.f.nodes);
        if (!c.build && l.f.count > 0) children.resize(1);
        return children;
      }
      --depth;
      --*c.nesting;
      OpenList& parent = depth == 0 ? outermost : open[depth - 1];
      close_group(parent.f, parent.g, l.f.nodes);
      l.f.nodes.clear();
    }
  }

  // A group is opened on the stream with its opener's parts, and closed with
  // its closer's: those of a sim are kept from group to group, for a
  // paragraph may open one every few bytes.
  Inline opening_{EndoSimmere{}};
  Inline closing_{EndoSimmere{}};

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

  // Text up to the next sigil (or terminator), with escapes and joiners.
  void read_text(Frame& f, const Closer& terminator) {
    const std::size_t n = t.size();
    const char tfirst = terminator.none() ? '\0' : terminator.body[0];
    while (c.pos < n) {
      const char ch = t[c.pos];
      if (ch == sigil || (ch == tfirst && !terminator.none() && closes_at(c.pos, terminator))) return;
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
        continue;
      }
      if (ch == '|') {
        if (at(c.pos + 1, sigil)) {
          ++c.pos;
          continue;
        }
        own_text(f);
        f.buf += '|';
        ++c.pos;
        c.line_start = false;
        continue;
      }
      // A stop at a byte that is no closer after all only cuts the run in two.
      std::size_t j = c.pos + 1;
      while (j < n && !kRunStops[static_cast<unsigned char>(t[j])] && t[j] != tfirst) ++j;
      append_run(f, c.pos, j);
      c.line_start = t[j - 1] == '\n';
      c.pos = j;
    }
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
          if (!read_until_delimiter(c, cat("/", sigils(3)))) fail_at_end(ErrorKind::UnmatchedSim, cat(sigils(3), "/"));
          return after_comment(f);
        }
        if (at(k, '(') || at(k, '+')) fail_at(first, ErrorKind::AnaphorInEndo);
        fail_at(first, ErrorKind::Message, "trigraph block form in endo-context");
      }
      default:
        fail_at(first, ErrorKind::Message, "enmedia is only valid in para-context");
    }
  }

  // `children`: the group's, moved from where the tree is built.
  void close_group(Frame& f, Group& g, Inlines& children) {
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
    std::string_view rest = t.substr(first + 1);
    SimToken tok;
    if (const SimSymbol* known = symbol_at(rest)) {
      tok = SimToken{std::nullopt, known->sim, known->sim->symbol.size(), known->episymbol};
    } else {
      SimTokenLookup look = lookup_sim_token_unlocated(d, rest);
      if (look.failed) {
        CoreError e = look.error();
        e.location = locate_inline_position(c);
        raise(std::move(e));
      }
      if (!look.token) fail_at(first, ErrorKind::UndefinedSim, cat(std::string(1, sigil), take_symbol_run(rest)));
      tok = *look.token;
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
        std::optional<std::string_view> body = read_until_delimiter(c, cat("\"", sigils(2)));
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

Inlines parse_inlines(InlineCursor& cursor, const Dialektos& dialektos) { return InlineReader(cursor, dialektos).parse(); }

void stream_inlines(InlineCursor& cursor, const Dialektos& dialektos) { InlineReader(cursor, dialektos).parse(); }

namespace {

InlineCursor text_cursor(ParserState& state, std::string_view text, std::size_t base_line, TextContext context) {
  InlineCursor c;
  c.text = text;
  c.path = state.path;
  c.base_line = base_line;
  c.backslash = state.backslash;
  c.nesting = &state.nesting;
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
    parse_inlines(c, dialektos);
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
  InlineCursor c = text_cursor(state, text, base_line, TextContext::Lemma);
  // A parse that keeps no inlines hands none on: a non-empty list comes
  // back as one empty text.
  if (!c.build) return !parse_inlines(c, dialektos).empty();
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
