// The block level: paragraphs, para-simmere openers and the three- and
// four-sigil block forms.
#include <vector>

#include "dialektos/lexical.h"
#include "dialektos/resolve.h"
#include "lib/limits.h"
#include "lib/unicode.h"
#include "parser/parser.h"

namespace velra {

namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

SourceLocation line_location(const ParserState& state, std::size_t index) {
  return SourceLocation{state.path, index + 1, 1};
}

// Counts the leading copies of the document's sigil: with sigil @, "@@@(x)" gives 3 and an empty
// line gives 0.
std::size_t sigil_run(const ParserState& state, std::string_view t) {
  std::size_t n = 0;
  while (n < t.size() && t[n] == state.sigil()) ++n;
  return n;
}

bool is_para(const Sim& sim) { return std::holds_alternative<ParaForm>(sim.form); }

// The comment closer stands in `r` somewhere other than at its very end.
bool has_inner_comment_closer(std::string_view r, std::string_view closer) {
  // With the closer "/@@@", "a /@@@ b" finds it at 2, and 2 + 4 is not 8, so the result is true;
  // "a /@@@" ends with it, so the result is false.
  std::size_t p = r.find(closer);
  return p != std::string_view::npos && p + closer.size() != r.size();
}

// A container whose children are read next, in a reader of their own: what
// its closing needs, its opening handed on already.
struct Opened {
  // None after a line that opened nothing; read_blocks pushes a reader for the children only when
  // this is set.
  enum Kind : unsigned char { None, Para, Diaphane, Englossis, Axioma } kind = None;
  std::size_t start = 0;  // 1-based line of the opener
  std::string closer;
  const Sim* sim = nullptr;
  std::string lemma;                     // for the outline, where it keeps one
  // Set only for an englossis, whose children are read in this dialektos instead of the parent's.
  const Dialektos* dialektos = nullptr;  // an englossis's own
  std::string id;
};

// One open list of blocks: the document's body or a container's children.
// The readers of all open lists are kept in a stack on the heap, the
// innermost last, so nesting costs no frames. Each block goes to the
// stream as it is read, a container opened there with its opener line and
// closed with its closer line.
struct BlockReader {
  ParserState& s;
  const Dialektos& d;
  // Owned: the opener this was read from may move with the stack.
  std::optional<std::string> closer;
  std::string three;
  std::size_t begins_at = 0;  // the cursor where this list begins
  Opened opened;              // the container whose children are being read, if any

  BlockReader(ParserState& state, const Dialektos& dialektos, std::optional<std::string_view> c)
      : s(state), d(dialektos), closer(c), three(state.sigils(3)), begins_at(state.cursor) {}

  [[noreturn]] void fail(ErrorKind kind, std::string text = {}) {
    raise_at(line_location(s, s.cursor), kind, std::move(text));
  }

  // Would this line (not the first of a paragraph) open a block of its own?
  bool opens_block(std::string_view t) {
    // Only a sigil run of one, three or four can break a paragraph; two sigils, and five or more,
    // leave the line in it.
    if (t.empty() || t[0] != s.sigil()) return false;
    std::size_t n = sigil_run(s, t);
    std::string_view rest = t.substr(n);
    switch (n) {
      case 1: {
        // A sigil followed by "(" opens an inline anchor or milestone, which one_sigil also reads
        // as a paragraph.
        if (!rest.empty() && rest[0] == '(') return false;
        // A braced name may name any sim; a symbol must start as a para one.
        if ((rest.empty() || rest[0] != '{') && !may_start_para_symbol(d, rest)) return false;
        SimTokenLookup look = lookup_sim_token_unlocated(d, rest);
        // A sim of any other form at a line's start is read inline, so only a para sim breaks the
        // paragraph.
        return look.token && is_para(*look.token->sim);
      }
      case 3: {
        if (rest.empty()) return false;
        char c = rest[0];
        // These are the bytes three_sigils treats as block forms; any other byte would fail there,
        // so the line stays text here.
        if (c == '"' || c == '!' || c == '(' || c == '+' || c == '.' || c == ':' || c == '=') return true;
        // A comment whose closer stands inside the line is read as a paragraph by comment, so it
        // does not break a paragraph either.
        if (c == '/') return !has_inner_comment_closer(trim(rest.substr(1)), cat("/", three));
        return false;
      }
      case 4:
        return true;
      default:
        return false;
    }
  }

  void read_paragraph() {
    const std::size_t first = s.cursor;
    // The text is the lines joined by line feeds, each without the white
    // space it starts with: mostly that is the source itself, and only a
    // paragraph where something was trimmed or a carriage return dropped
    // between its lines is copied.
    std::string_view head = trim_start(s.lines[s.cursor]);
    const char* begin = head.data();
    const char* end = head.data() + head.size();
    bool in_place = true;
    std::string joined;
    ++s.cursor;
    while (s.cursor < s.lines.size()) {
      std::string_view t = trim_start(s.lines[s.cursor]);
      // The paragraph ends at a blank line, at a line starting with this list's closer, or at a
      // line that opens a block.
      if (t.empty() || (closer && starts_with(t, *closer)) || opens_block(t)) break;
      // The next line is kept in place only when it starts right after a line feed that ends the
      // text so far: for "a\n  b" the trimmed b starts two bytes later, so the text is copied.
      if (in_place && t.data() == end + 1 && *end == '\n') {
        end = t.data() + t.size();
      } else {
        if (in_place) {
          joined.assign(begin, end);
          in_place = false;
        }
        joined += '\n';
        joined += t;
      }
      ++s.cursor;
    }
    std::string_view text = in_place ? std::string_view(begin, static_cast<std::size_t>(end - begin)) : joined;
    // Text made of comments alone is no paragraph.
    if (stream_inline_text(s, d, text, first, false)) s.out->close_paragraph();
  }

  void one_sigil(std::string_view rest, Opened& o) {
    if (!rest.empty() && rest[0] == '(') return read_paragraph();
    std::optional<SimToken> tok = lookup_sim_token(d, rest, line_location(s, s.cursor));
    if (!tok) fail(ErrorKind::UndefinedSim, cat(std::string(1, s.sigil()), take_symbol_run(rest)));
    const Sim& sim = *tok->sim;
    const auto* para = std::get_if<ParaForm>(&sim.form);
    // A sim that is not a para one begins a paragraph of inline text.
    if (para == nullptr) return read_paragraph();
    std::string_view after = rest.substr(tok->bytes);
    // "(12)" after the symbol makes a numbered opener when the sim supports taxis. "(x)", or any
    // number on a sim without taxis, makes the line a paragraph. "()" passes the digit test, and
    // an unclosed "(" goes on to read_simmere_opener.
    if (!after.empty() && after[0] == '(') {
      std::size_t close = after.find(')');
      if (close != std::string_view::npos) {
        std::string_view inner = after.substr(1, close - 1);
        bool digits = true;
        for (char ch : inner) digits &= ch >= '0' && ch <= '9';
        if (!digits || para->taxis == Presence::Unsupported) return read_paragraph();
      }
    }
    // A stichos-bodied sim is read whole by read_stichos_simmere; o stays None and no child list
    // is pushed.
    if (para->body == SimBody::Stichos) return read_stichos_simmere(s, d, *tok, after);
    o.kind = Opened::Para;
    o.start = s.cursor + 1;
    o.sim = &sim;
    const std::size_t opener = s.cursor;
    SimmereOpening opening = read_simmere_opener(s, d, *tok, after);
    o.closer = std::move(opening.closer);
    ParaSimmere b;
    b.symbol = sim.symbol;
    b.bracket_matching = sim.bracket_matching;
    b.taxis = opening.taxis;
    Block block{std::move(b)};
    // The container goes on the stream before its lemma, so the lemma follows the opening there.
    s.out->open(block);
    // The lemma's flat text is gathered into o.lemma only when outline entries are asked for;
    // close hands it to push_outline_entry.
    read_lemma(s, d, sim, opening.lemma, opener, s.options.outline_entries ? &o.lemma : nullptr);
  }

  void enmedia(std::string_view rest) {
    // The rest must be wrapped in parentheses, such as "(x)" after four sigils; the parameter
    // between them may hold no white space.
    if (rest.size() < 2 || rest.front() != '(' || rest.back() != ')')
      fail(ErrorKind::Message, "malformed enmedia monosim");
    std::string_view inner = rest.substr(1, rest.size() - 2);
    check_monosim_parameter(s, inner);
    ++s.cursor;
    Block b{Enmedia{std::string(inner)}};
    s.out->leaf_block(b);
  }

  void reference(std::string_view inner, bool enlexis) {
    check_monosim_parameter(s, inner);
    ++s.cursor;
    Block b;
    // "(:x:)" gives an axioma reference to x; any other parameter is an anaphor, in its enlexis
    // form when reached from "+".
    if (std::optional<std::string_view> ref = parse_axioma_ref(inner)) {
      b.node = BlockAxiomaRef{std::string(*ref), enlexis};
    } else if (enlexis) {
      b.node = AnaphorEnlexis{std::string(inner)};
    } else {
      b.node = Anaphor{std::string(inner)};
    }
    s.out->leaf_block(b);
  }

  void englossis(std::string_view rest, Opened& o) {
    // rest starts with "!", and the id must follow in parentheses: "!(abc)" gives the id abc.
    if (rest.size() < 2 || rest[1] != '(')
      fail(ErrorKind::Message, "dialektos declaration is only valid on the first content line");
    if (rest.size() < 3 || rest.back() != ')') fail(ErrorKind::Message, "malformed monad-englossis header");
    std::string_view id = rest.substr(2, rest.size() - 3);
    check_monosim_parameter(s, id);
    // The englossis's children are read in this dialektos, not the enclosing one.
    o.dialektos = &s.dialektoi->get(id);
    o.kind = Opened::Englossis;
    o.start = s.cursor + 1;
    o.id = std::string(id);
    o.closer = cat("!", three);
    ++s.cursor;
    Block b{Englossis{o.id, {}, {}}};
    s.out->open(b);
  }

  void verbatim(std::string_view rest) {
    if (!trim(rest.substr(1)).empty()) fail(ErrorKind::Message, "content after monad-enlexis opener");
  }

  void monad_enlexis(std::string_view rest) {
    verbatim(rest);
    const std::size_t opener = s.cursor;
    std::string end = cat("\"", three);
    std::size_t k = opener + 1;
    while (k < s.lines.size() && !starts_with(trim_start(s.lines[k]), end)) ++k;
    if (k >= s.lines.size()) raise_at(line_location(s, opener), ErrorKind::UnmatchedSim, cat(three, "\""));
    std::string text;
    // The lines between are joined by line feeds as they stand, untrimmed, and a non-empty text
    // ends with a newline.
    for (std::size_t i = opener + 1; i < k; ++i) {
      if (i > opener + 1) text += '\n';
      text += s.lines[i];
    }
    if (!text.empty()) append_newline(text);
    s.cursor = k;
    Suffix suffix = check_closer_rest(s, end);
    Block b{MonadEnlexis{std::move(text), std::move(suffix)}};
    s.out->leaf_block(b);
  }

  void comment(std::string_view rest) {
    const std::string end = cat("/", three);
    std::string_view r = trim(rest.substr(1));
    // A closer at the line's end makes a one-line comment, which is dropped here.
    if (r.size() >= end.size() && r.substr(r.size() - end.size()) == end) {
      ++s.cursor;
      return;
    }
    // A closer elsewhere on the line leaves the comment to the inline reader, and the line is read
    // as paragraph text.
    if (r.find(end) != std::string_view::npos) return read_paragraph();
    const std::size_t opener = s.cursor;
    for (std::size_t k = opener + 1; k < s.lines.size(); ++k) {
      // A line that is only the closer ends a comment of several lines; the cursor moves past it
      // and nothing is streamed.
      if (trim(s.lines[k]) == end) {
        s.cursor = k + 1;
        return;
      }
      // A closer inside a later line sends the whole opener line to read_paragraph instead.
      if (s.lines[k].find(end) != std::string_view::npos) return read_paragraph();
    }
    raise_at(line_location(s, opener), ErrorKind::UnmatchedSim, cat(three, "/"));
  }

  void close_para_axioma() {
    // The closer is ":" followed by three sigils, four bytes skipped after the indent; "(onym)"
    // must follow it.
    std::string_view t = trim_start(s.lines[s.cursor]).substr(4);
    if (t.size() < 2 || t.front() != '(' || t.back() != ')')
      fail(ErrorKind::Message, "para-axioma requires `(onym)` on its episim");
    std::string_view onym = t.substr(1, t.size() - 2);
    if (!is_valid_identifier(onym)) fail(ErrorKind::InvalidOnym, std::string(onym));
    ++s.cursor;
    Block b{ParaAxioma{std::string(onym), {}}};
    s.out->close(b);
  }

  // Reads the closing line of an opened container and closes it.
  void close(Opened& o) {
    switch (o.kind) {
      case Opened::Para: {
        const auto& form = std::get<ParaForm>(o.sim->form);
        ParaSimmere b;
        b.symbol = o.sim->symbol;
        b.bracket_matching = o.sim->bracket_matching;
        const std::size_t line = s.cursor;
        auto [suffix, hypograph] = parse_simmere_closing(s, *o.sim, o.closer, form.hypograph);
        // The outline entry is pushed before the close goes on the stream, with the lemma gathered
        // at the opening.
        push_outline_entry(s, OutlineKind::Para, o.lemma, suffix, b.symbol, o.start);
        b.suffix = std::move(suffix);
        Block block{std::move(b)};
        s.out->close(block);
        read_hypograph(s, d, *o.sim, hypograph, line, form.hypograph);
        return;
      }
      case Opened::Diaphane: {
        Suffix suffix = check_closer_rest(s, o.closer);
        push_outline_entry(s, OutlineKind::Diaphane, {}, suffix, std::nullopt, o.start);
        Block b{Diaphane{{}, std::move(suffix)}};
        s.out->close(b);
        return;
      }
      case Opened::Englossis: {
        Suffix suffix = check_closer_rest(s, o.closer);
        push_outline_entry(s, OutlineKind::Englossis, {}, suffix, o.id, o.start);
        Block b{Englossis{std::move(o.id), {}, std::move(suffix)}};
        s.out->close(b);
        return;
      }
      case Opened::Axioma:
        return close_para_axioma();
      case Opened::None:
        return;
    }
  }

  void three_sigils(std::string_view rest, Opened& o) {
    if (rest.empty()) fail(ErrorKind::UndefinedSim, three);
    switch (rest[0]) {
      case '!':
        return englossis(rest, o);
      case '"':
        return monad_enlexis(rest);
      case '(':
        if (rest.size() < 2 || rest.back() != ')') fail(ErrorKind::Message, "malformed trigraph monosim");
        return reference(rest.substr(1, rest.size() - 2), false);
      case '+':
        if (rest.size() < 3 || rest[1] != '(' || rest.back() != ')')
          fail(ErrorKind::Message, "malformed anaphor-enlexis monosim");
        return reference(rest.substr(2, rest.size() - 3), true);
      case '.':
      case ':': {
        // "." opens a diaphane and ":" an axioma, each closed by its own character and three
        // sigils; the axioma's onym comes on its closer.
        o.kind = rest[0] == '.' ? Opened::Diaphane : Opened::Axioma;
        o.start = s.cursor + 1;
        o.closer = cat(std::string(1, rest[0]), three);
        ++s.cursor;
        Block b = o.kind == Opened::Diaphane ? Block{Diaphane{}} : Block{ParaAxioma{}};
        s.out->open(b);
        return;
      }
      case '/':
        return comment(rest);
      case '=':
        // A line block reads its lines and its closer in place; nothing is opened for read_blocks.
        return read_line_block(s, d, rest.substr(1));
      default: {
        std::size_t j = 0;
        uni::next(rest, j);
        fail(ErrorKind::UndefinedSim, cat(three, rest.substr(0, j)));
      }
    }
  }

  // Handles the line at `cursor`; a container is only opened (`o`).
  // Returns true at the closer.
  bool line(Opened& o) {
    std::string_view t = trim_start(s.lines[s.cursor]);
    if (t.empty()) {
      ++s.cursor;
      return false;
    }
    // A line starting with the closer is not consumed: the cursor stays on it for the parent's
    // close to read.
    if (closer && starts_with(t, *closer)) return true;
    if (t[0] != s.sigil()) {
      read_paragraph();
      return false;
    }
    std::size_t n = sigil_run(s, t);
    std::string_view rest = t.substr(n);
    if (n >= 5) {
      CoreError e = make_error_num(ErrorKind::SigilRunTooLong, n);
      e.location = line_location(s, s.cursor);
      raise(std::move(e));
    }
    switch (n) {
      case 1:
        one_sigil(rest, o);
        break;
      case 2:
        read_paragraph();
        break;
      case 3:
        three_sigils(rest, o);
        break;
      default:
        enmedia(rest);
        break;
    }
    return false;
  }

  [[noreturn]] void unclosed(std::size_t entry) {
    raise_at(SourceLocation{s.path, entry == 0 ? 1 : entry, 1}, ErrorKind::UnmatchedSim,
             cat("block closed by `", *closer, "` (opened near here)"));
  }
};

// Counts one more open list of blocks: the same count as the inline level's,
// a bound on the depth of the tree.
void enter_list(ParserState& s) {
  // The bound is checked against nesting, which the inline level shares, and the count is restored
  // before the error is raised; depth counts block lists only.
  if (++s.nesting > kMaxNestingDepth + 2) {
    --s.nesting;
    raise_too_deep("document");
  }
  ++s.depth;
}

}  // namespace

void push_outline_entry(ParserState& s, OutlineKind kind, std::string_view lemma, const Suffix& suffix,
                        const std::optional<std::string>& symbol, std::size_t start) {
  if (!s.options.outline_entries) return;
  OutlineTexts& texts = s.outline_texts;
  OutlineEntry e;
  e.lemma = texts.add(lemma);
  e.suffix = texts.add_suffix(suffix);
  e.symbol = texts.intern_optional(symbol);
  e.kind = kind;
  // Entries are pushed while s.depth is the enclosing list's, so a container in the body, at depth
  // 1, gets depth 0.
  e.depth = static_cast<std::uint16_t>(s.depth - 1);
  e.start = static_cast<std::uint32_t>(start);
  // end is the cursor when the entry is pushed, and never less than start.
  e.end = static_cast<std::uint32_t>(std::max(start, s.cursor));
  s.outline_entries.push_back(e);
}

void read_blocks(ParserState& state, const Dialektos& dialektos) {
  // The counts are those of the lists open around this call, also when a
  // failure ends it.
  struct Restore {
    ParserState& s;
    std::size_t nesting, depth;
    ~Restore() {
      s.nesting = nesting;
      s.depth = depth;
    }
  } restore{state, state.nesting, state.depth};
  enter_list(state);
  std::vector<BlockReader> open;
  open.emplace_back(state, dialektos, std::nullopt);
  while (true) {
    BlockReader& r = open.back();
    r.opened = Opened{};
    bool at_closer = false;
    while (state.cursor < state.lines.size()) {
      if (r.line(r.opened)) {
        at_closer = true;
        break;
      }
      if (r.opened.kind != Opened::None) break;
    }
    if (r.opened.kind != Opened::None) {
      const Dialektos& inner = r.opened.dialektos ? *r.opened.dialektos : r.d;
      // The closer is copied before emplace_back, which may move the readers and r with them.
      const std::string inner_closer = r.opened.closer;
      enter_list(state);
      open.emplace_back(state, inner, inner_closer);
      continue;
    }
    // A nested list that ran out of lines before its closer is an error at its opener; the body
    // has no closer and needs none.
    if (!at_closer && r.closer) r.unclosed(r.begins_at);
    open.pop_back();
    --state.nesting;
    --state.depth;
    if (open.empty()) return;
    BlockReader& parent = open.back();
    // The parent's cursor is on the closer the child stopped at; close reads it, and the next pass
    // resets opened.
    parent.close(parent.opened);
  }
}

void check_monosim_parameter(const ParserState& state, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Each character is decoded; any White_Space raises an error with the whole parameter, located
    // at the cursor line, and an empty parameter passes.
    if (uni::is_white_space(uni::next(text, i)))
      raise_at(line_location(state, state.cursor), ErrorKind::MonosimParamWhitespace, std::string(text));
  }
}

std::optional<std::string_view> parse_axioma_ref(std::string_view text) {
  // The count is in characters: ":" alone is no reference, "::" gives an empty one, and ":x:"
  // gives x.
  if (uni::count_chars(text) >= 2 && text.front() == ':' && text.back() == ':')
    return text.substr(1, text.size() - 2);
  return std::nullopt;
}

void read_line_block(ParserState& state, const Dialektos& dialektos, std::string_view text) {
  const std::size_t opener = state.cursor;
  Stichoi block;
  block.bracket_matching = true;
  Block opening{std::move(block)};
  state.out->open_stichoi(opening);
  std::string lemma;
  stream_tail_text(state, dialektos, trim(text), opener, false, state.options.outline_entries ? &lemma : nullptr);
  state.cursor = opener + 1;
  const std::string end = cat("=", state.sigils(3));
  if (!read_stanzas(state, dialektos, end))
    raise_at(line_location(state, opener), ErrorKind::UnmatchedSim, cat(state.sigils(3), "="));
  // On success the cursor is on the closer; what follows the closer splits into a suffix and a
  // trailing text.
  std::string_view after = trim_start(state.lines[state.cursor]).substr(end.size());
  auto [suffix, rest] = split_suffix(state, after, state.cursor);
  Stichoi closing;
  closing.bracket_matching = true;
  const std::size_t line = state.cursor++;
  push_outline_entry(state, OutlineKind::Stichoi, lemma, suffix, std::nullopt, opener + 1);
  closing.suffix = std::move(suffix);
  Block b{std::move(closing)};
  state.out->close_stichoi(b);
  // The rest after the suffix is streamed as a hypograph, with no outline text gathered.
  stream_tail_text(state, dialektos, trim(rest), line, true, nullptr);
}

}  // namespace velra
