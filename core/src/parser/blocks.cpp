// The block level: paragraphs, para-simmere openers and the three- and
// four-sigil block forms.
#include <memory>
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

std::size_t sigil_run(const ParserState& state, std::string_view t) {
  std::size_t n = 0;
  while (n < t.size() && t[n] == state.sigil()) ++n;
  return n;
}

bool is_para(const Sim& sim) { return std::holds_alternative<ParaForm>(sim.form); }

// The comment closer stands in `r` somewhere other than at its very end.
bool has_inner_comment_closer(std::string_view r, std::string_view closer) {
  std::size_t p = r.find(closer);
  return p != std::string_view::npos && p + closer.size() != r.size();
}

// A container whose children are read next, in a reader of their own.
struct Opened {
  enum Kind : unsigned char { None, Para, Diaphane, Englossis, Axioma } kind = None;
  std::size_t start = 0;  // 1-based line of the opener
  std::string closer;
  const Sim* sim = nullptr;
  std::unique_ptr<SimmereOpening> opening;
  const Dialektos* dialektos = nullptr;  // an englossis's own
  std::string id;
};

// A container of the top level is held whole while it is short: most are,
// and then its blocks cost no more than one block; past this many bytes of
// its text, it goes on as read.
constexpr std::size_t kHeldWhole = 64 * 1024;

struct BlockReader;
void promote(std::vector<BlockReader>& open);

// One open list of blocks: the document's body or a container's children.
// The readers of all open lists are kept in a stack on the heap, the
// innermost last, so nesting costs no frames.
struct BlockReader {
  ParserState& s;
  const Dialektos& d;
  // Owned: the opener this was read from may move with the stack.
  std::optional<std::string> closer;
  std::string three;
  std::size_t begins_at = 0;  // the cursor where this list begins
  Blocks read;                // the blocks of the list read so far
  Opened opened;              // the container whose children are being read, if any
  // Its blocks go to the sink as read: the document's own list, and with a
  // sink that takes pieces, a container's inside the list it stands in
  // hands on, once the container is long (`promote`).
  bool top = false;
  // The open lists, this one among them, where their blocks may be handed
  // on: the sink takes pieces.
  std::vector<BlockReader>* chain = nullptr;

  BlockReader(ParserState& state, const Dialektos& dialektos, std::optional<std::string_view> c)
      : s(state), d(dialektos), closer(c), three(state.sigils(3)), begins_at(state.cursor) {}

  [[noreturn]] void fail(ErrorKind kind, std::string text = {}) {
    raise_at(line_location(s, s.cursor), kind, std::move(text));
  }

  void push_entry(OutlineKind kind, const Inlines* lemma, const Suffix& suffix,
                  const std::optional<std::string>& symbol, std::size_t start) {
    if (!s.options.outline_entries) return;
    OutlineTexts& texts = s.outline_texts;
    OutlineEntry e;
    e.lemma = texts.add(lemma != nullptr ? flatten_inline_text(*lemma) : std::string());
    e.suffix = texts.add_suffix(suffix);
    e.symbol = texts.intern_optional(symbol);
    e.kind = kind;
    e.depth = static_cast<std::uint16_t>(s.depth - 1);
    e.start = static_cast<std::uint32_t>(start);
    e.end = static_cast<std::uint32_t>(std::max(start, s.cursor));
    s.outline_entries.push_back(e);
  }

  // Would this line (not the first of a paragraph) open a block of its own?
  bool opens_block(std::string_view t) {
    if (t.empty() || t[0] != s.sigil()) return false;
    std::size_t n = sigil_run(s, t);
    std::string_view rest = t.substr(n);
    switch (n) {
      case 1: {
        if (!rest.empty() && rest[0] == '(') return false;
        // A braced name may name any sim; a symbol must start as a para one.
        if ((rest.empty() || rest[0] != '{') && !may_start_para_symbol(d, rest)) return false;
        SimTokenLookup look = lookup_sim_token_unlocated(d, rest);
        return look.token && is_para(*look.token->sim);
      }
      case 3: {
        if (rest.empty()) return false;
        char c = rest[0];
        if (c == '"' || c == '!' || c == '(' || c == '+' || c == '.' || c == ':' || c == '=') return true;
        if (c == '/') return !has_inner_comment_closer(trim(rest.substr(1)), cat("/", three));
        return false;
      }
      case 4:
        return true;
      default:
        return false;
    }
  }

  void read_paragraph(Blocks& out) {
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
      if (t.empty() || (closer && starts_with(t, *closer)) || opens_block(t)) break;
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
    if (!top && chain != nullptr && text.size() >= kHeldWhole) promote(*chain);
    TopBlockSink* sink = s.options.sink;
    // A paragraph that may hold a piece's worth of nodes (each takes a byte
    // at least) goes on as it is read; a shorter one whole.
    if (top && text.size() >= kPieceNodes && sink != nullptr && sink->takes_pieces() && s.options.build_inlines &&
        !s.options.located_only) {
      bool handed = false;
      Inlines rest = parse_paragraph_pieces(s, d, text, first, *sink, handed);
      if (handed) {
        sink->paragraph_close(rest);
      } else if (!rest.empty()) {
        out.push_back(Block{Paragraph{std::move(rest)}});
      }
      return;
    }
    Inlines inlines = parse_inline_text(s, d, text, first, TextContext::Paragraph);
    // Text made of comments alone leaves nothing to keep.
    if (!inlines.empty()) out.push_back(Block{Paragraph{std::move(inlines)}});
  }

  // A long verse block goes on line by line where this list goes on as
  // read, or can be made to (a container held whole is opened first), for a
  // sink that takes blocks in parts; none: it is kept whole.
  StanzaFlow* stanza_flow(StanzaFlow& flow) {
    TopBlockSink* sink = s.options.sink;
    if (sink == nullptr || !sink->takes_pieces() || !s.options.build_inlines || s.options.located_only) return nullptr;
    if (!top && chain == nullptr) return nullptr;
    flow.sink = sink;
    flow.opens = [this] {
      if (!top) promote(*chain);
    };
    return &flow;
  }
  // A verse block read: kept in the list, or closed where its lines went.
  void keep_stichoi(const StanzaFlow& flow, Blocks& out, Block& block) {
    if (flow.handed)
      flow.sink->stichoi_close(block);
    else
      out.push_back(std::move(block));
  }

  void one_sigil(std::string_view rest, Blocks& out, Opened& o) {
    if (!rest.empty() && rest[0] == '(') return read_paragraph(out);
    std::optional<SimToken> tok = lookup_sim_token(d, rest, line_location(s, s.cursor));
    if (!tok) fail(ErrorKind::UndefinedSim, cat(std::string(1, s.sigil()), take_symbol_run(rest)));
    const Sim& sim = *tok->sim;
    const auto* para = std::get_if<ParaForm>(&sim.form);
    if (para == nullptr) return read_paragraph(out);
    std::string_view after = rest.substr(tok->bytes);
    if (!after.empty() && after[0] == '(') {
      std::size_t close = after.find(')');
      if (close != std::string_view::npos) {
        std::string_view inner = after.substr(1, close - 1);
        bool digits = true;
        for (char ch : inner) digits &= ch >= '0' && ch <= '9';
        if (!digits || para->taxis == Presence::Unsupported) return read_paragraph(out);
      }
    }
    const std::size_t start = s.cursor + 1;
    if (para->body == SimBody::Stichos) {
      StanzaFlow flow;
      Block block = parse_simmere_opener(s, d, *tok, after, stanza_flow(flow));
      const auto& st = std::get<Stichoi>(block.node);
      push_entry(OutlineKind::Stichoi, &st.lemma, st.suffix, st.symbol, start);
      keep_stichoi(flow, out, block);
      return;
    }
    o.kind = Opened::Para;
    o.start = start;
    o.sim = &sim;
    o.opening = std::make_unique<SimmereOpening>(read_simmere_opener(s, d, *tok, after));
    o.closer = o.opening->closer;
  }

  void enmedia(std::string_view rest, Blocks& out) {
    if (rest.size() < 2 || rest.front() != '(' || rest.back() != ')')
      fail(ErrorKind::Message, "malformed enmedia monosim");
    std::string_view inner = rest.substr(1, rest.size() - 2);
    check_monosim_parameter(s, inner);
    ++s.cursor;
    out.push_back(Block{Enmedia{std::string(inner)}});
  }

  void reference(std::string_view inner, bool enlexis, Blocks& out) {
    check_monosim_parameter(s, inner);
    ++s.cursor;
    if (std::optional<std::string_view> ref = parse_axioma_ref(inner)) {
      out.push_back(Block{BlockAxiomaRef{std::string(*ref), enlexis}});
    } else if (enlexis) {
      out.push_back(Block{AnaphorEnlexis{std::string(inner)}});
    } else {
      out.push_back(Block{Anaphor{std::string(inner)}});
    }
  }

  void englossis(std::string_view rest, Opened& o) {
    if (rest.size() < 2 || rest[1] != '(')
      fail(ErrorKind::Message, "dialektos declaration is only valid on the first content line");
    if (rest.size() < 3 || rest.back() != ')') fail(ErrorKind::Message, "malformed monad-englossis header");
    std::string_view id = rest.substr(2, rest.size() - 3);
    check_monosim_parameter(s, id);
    o.dialektos = &s.dialektoi->get(id);
    o.kind = Opened::Englossis;
    o.start = s.cursor + 1;
    o.id = std::string(id);
    o.closer = cat("!", three);
    ++s.cursor;
  }

  void verbatim(std::string_view rest) {
    if (!trim(rest.substr(1)).empty()) fail(ErrorKind::Message, "content after monad-enlexis opener");
  }

  void monad_enlexis(std::string_view rest, Blocks& out) {
    verbatim(rest);
    const std::size_t opener = s.cursor;
    std::string end = cat("\"", three);
    std::size_t k = opener + 1;
    while (k < s.lines.size() && !starts_with(trim_start(s.lines[k]), end)) ++k;
    if (k >= s.lines.size()) raise_at(line_location(s, opener), ErrorKind::UnmatchedSim, cat(three, "\""));
    std::string text;
    for (std::size_t i = opener + 1; i < k; ++i) {
      if (i > opener + 1) text += '\n';
      text += s.lines[i];
    }
    if (!text.empty()) append_newline(text);
    s.cursor = k;
    Suffix suffix = check_closer_rest(s, end);
    out.push_back(Block{MonadEnlexis{std::move(text), std::move(suffix)}});
  }

  void comment(std::string_view rest, Blocks& out) {
    const std::string end = cat("/", three);
    std::string_view r = trim(rest.substr(1));
    if (r.size() >= end.size() && r.substr(r.size() - end.size()) == end) {
      ++s.cursor;
      return;
    }
    if (r.find(end) != std::string_view::npos) return read_paragraph(out);
    const std::size_t opener = s.cursor;
    for (std::size_t k = opener + 1; k < s.lines.size(); ++k) {
      if (trim(s.lines[k]) == end) {
        s.cursor = k + 1;
        return;
      }
      if (s.lines[k].find(end) != std::string_view::npos) return read_paragraph(out);
    }
    raise_at(line_location(s, opener), ErrorKind::UnmatchedSim, cat(three, "/"));
  }

  void close_para_axioma(Blocks& out, Blocks children) {
    std::string_view t = trim_start(s.lines[s.cursor]).substr(4);
    if (t.size() < 2 || t.front() != '(' || t.back() != ')')
      fail(ErrorKind::Message, "para-axioma requires `(onym)` on its episim");
    std::string_view onym = t.substr(1, t.size() - 2);
    if (!is_valid_identifier(onym)) fail(ErrorKind::InvalidOnym, std::string(onym));
    ++s.cursor;
    out.push_back(Block{ParaAxioma{std::string(onym), std::move(children)}});
  }

  // Reads the closing line of an opened container and stores the block.
  void close(Blocks& out, Opened& o, Blocks children) {
    switch (o.kind) {
      case Opened::Para: {
        const auto& form = std::get<ParaForm>(o.sim->form);
        ParaSimmere block;
        block.symbol = o.sim->symbol;
        block.bracket_matching = o.sim->bracket_matching;
        block.taxis = o.opening->taxis;
        block.lemma = std::move(o.opening->lemma);
        block.children = std::move(children);
        auto [suffix, hypograph] = parse_simmere_closing(s, d, *o.sim, o.closer, form.hypograph);
        block.suffix = std::move(suffix);
        block.hypograph = std::move(hypograph);
        push_entry(OutlineKind::Para, &block.lemma, block.suffix, block.symbol, o.start);
        out.push_back(Block{std::move(block)});
        return;
      }
      case Opened::Diaphane: {
        Suffix suffix = check_closer_rest(s, o.closer);
        push_entry(OutlineKind::Diaphane, nullptr, suffix, std::nullopt, o.start);
        out.push_back(Block{Diaphane{std::move(children), std::move(suffix)}});
        return;
      }
      case Opened::Englossis: {
        Suffix suffix = check_closer_rest(s, o.closer);
        push_entry(OutlineKind::Englossis, nullptr, suffix, o.id, o.start);
        out.push_back(Block{Englossis{std::move(o.id), std::move(children), std::move(suffix)}});
        return;
      }
      case Opened::Axioma:
        return close_para_axioma(out, std::move(children));
      case Opened::None:
        return;
    }
  }

  void three_sigils(std::string_view rest, Blocks& out, Opened& o) {
    if (rest.empty()) fail(ErrorKind::UndefinedSim, three);
    switch (rest[0]) {
      case '!':
        return englossis(rest, o);
      case '"':
        return monad_enlexis(rest, out);
      case '(':
        if (rest.size() < 2 || rest.back() != ')') fail(ErrorKind::Message, "malformed trigraph monosim");
        return reference(rest.substr(1, rest.size() - 2), false, out);
      case '+':
        if (rest.size() < 3 || rest[1] != '(' || rest.back() != ')')
          fail(ErrorKind::Message, "malformed anaphor-enlexis monosim");
        return reference(rest.substr(2, rest.size() - 3), true, out);
      case '.':
      case ':':
        o.kind = rest[0] == '.' ? Opened::Diaphane : Opened::Axioma;
        o.start = s.cursor + 1;
        o.closer = cat(std::string(1, rest[0]), three);
        ++s.cursor;
        return;
      case '/':
        return comment(rest, out);
      case '=': {
        const std::size_t start = s.cursor + 1;
        StanzaFlow flow;
        Block block = parse_line_block(s, d, rest.substr(1), stanza_flow(flow));
        const auto& st = std::get<Stichoi>(block.node);
        push_entry(OutlineKind::Stichoi, &st.lemma, st.suffix, std::nullopt, start);
        keep_stichoi(flow, out, block);
        return;
      }
      default: {
        std::size_t j = 0;
        uni::next(rest, j);
        fail(ErrorKind::UndefinedSim, cat(three, rest.substr(0, j)));
      }
    }
  }

  // Handles the line at `cursor`; a container is only opened (`o`).
  // Returns true at the closer.
  bool line(Blocks& out, Opened& o) {
    std::string_view t = trim_start(s.lines[s.cursor]);
    if (t.empty()) {
      ++s.cursor;
      return false;
    }
    if (closer && starts_with(t, *closer)) return true;
    if (t[0] != s.sigil()) {
      read_paragraph(out);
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
        one_sigil(rest, out, o);
        break;
      case 2:
        read_paragraph(out);
        break;
      case 3:
        three_sigils(rest, out, o);
        break;
      default:
        enmedia(rest, out);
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
  if (++s.nesting > kMaxNestingDepth + 2) {
    --s.nesting;
    raise_too_deep("document");
  }
  ++s.depth;
}

// The blocks read so far at the top level go to the sink, in order.
void hand_over(TopBlockSink& sink, Blocks& blocks) {
  for (Block& b : blocks) sink.take(b);
  blocks.clear();
}

// A container as its opener line gives it, for a sink that takes it open.
Block opening_of(const Opened& o) {
  switch (o.kind) {
    case Opened::Para: {
      ParaSimmere b;
      b.symbol = o.sim->symbol;
      b.bracket_matching = o.sim->bracket_matching;
      b.taxis = o.opening->taxis;
      b.lemma = o.opening->lemma;
      return Block{std::move(b)};
    }
    case Opened::Englossis: {
      Englossis b;
      b.dialektos_id = o.id;
      return Block{std::move(b)};
    }
    case Opened::Axioma:
      return Block{ParaAxioma{}};
    default:
      return Block{Diaphane{}};
  }
}

}  // namespace

namespace {

// The open lists not handed on yet go on from now: each container opened,
// the blocks read in it so far handed on, outermost first.
void promote(std::vector<BlockReader>& open) {
  TopBlockSink& sink = *open.front().s.options.sink;
  for (std::size_t j = 1; j < open.size(); ++j) {
    if (open[j].top) continue;
    Block opening = opening_of(open[j - 1].opened);
    sink.container_open(opening);
    open[j].top = true;
    hand_over(sink, open[j].read);
  }
}

// Where a line begins in the source.
std::size_t offset_of(const ParserState& s, std::size_t line) {
  return static_cast<std::size_t>(s.lines[line].data() - s.source.data());
}

}  // namespace

Blocks parse_blocks(ParserState& state, const Dialektos& dialektos, std::optional<std::string_view> closer) {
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
  TopBlockSink* const sink = state.options.sink;
  const bool streams = sink != nullptr && sink->takes_pieces();
  open.emplace_back(state, dialektos, closer);
  open.back().top = true;
  if (streams) open.back().chain = &open;
  std::size_t held_from = 0;  // where the top-level container being held whole begins
  while (true) {
    BlockReader& r = open.back();
    r.opened = Opened{};
    bool at_closer = false;
    while (state.cursor < state.lines.size()) {
      if (!r.top && streams && offset_of(state, state.cursor) - held_from >= kHeldWhole) promote(open);
      if (r.line(r.read, r.opened)) {
        at_closer = true;
        break;
      }
      if (r.top && sink) hand_over(*sink, r.read);
      if (r.opened.kind != Opened::None) break;
    }
    if (r.opened.kind != Opened::None) {
      const Dialektos& inner = r.opened.dialektos ? *r.opened.dialektos : r.d;
      const std::string inner_closer = r.opened.closer;
      // The opener line is read: the cursor is past it.
      if (r.top && streams) held_from = offset_of(state, state.cursor - 1);
      enter_list(state);
      open.emplace_back(state, inner, inner_closer);
      if (streams) open.back().chain = &open;
      continue;
    }
    if (!at_closer && r.closer) r.unclosed(r.begins_at);
    const bool handed = r.top;
    Blocks done = std::move(r.read);
    open.pop_back();
    --state.nesting;
    --state.depth;
    if (open.empty()) {
      if (sink) hand_over(*sink, done);
      return done;
    }
    BlockReader& parent = open.back();
    parent.close(parent.read, parent.opened, std::move(done));
    if (handed) {
      // Its blocks went on as read: the container's closing goes the same way.
      sink->container_close(parent.read.back());
      parent.read.pop_back();
    }
    if (parent.top && sink) hand_over(*sink, parent.read);
  }
}

void check_monosim_parameter(const ParserState& state, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (uni::is_white_space(uni::next(text, i)))
      raise_at(line_location(state, state.cursor), ErrorKind::MonosimParamWhitespace, std::string(text));
  }
}

std::optional<std::string_view> parse_axioma_ref(std::string_view text) {
  if (uni::count_chars(text) >= 2 && text.front() == ':' && text.back() == ':')
    return text.substr(1, text.size() - 2);
  return std::nullopt;
}

Block parse_line_block(ParserState& state, const Dialektos& dialektos, std::string_view text, StanzaFlow* flow) {
  const std::size_t opener = state.cursor;
  Stichoi block;
  block.bracket_matching = true;
  block.lemma = parse_inline_text(state, dialektos, trim(text), opener, TextContext::Lemma);
  state.cursor = opener + 1;
  const std::string end = cat("=", state.sigils(3));
  if (read_stanzas(state, dialektos, end, block, flow)) {
    std::string_view after = trim_start(state.lines[state.cursor]).substr(end.size());
    auto [suffix, rest] = split_suffix(state, after, state.cursor);
    block.suffix = std::move(suffix);
    block.hypograph = parse_inline_text(state, dialektos, trim(rest), state.cursor, TextContext::Lemma);
    ++state.cursor;
    return Block{std::move(block)};
  }
  raise_at(line_location(state, opener), ErrorKind::UnmatchedSim, cat(state.sigils(3), "="));
}

}  // namespace velra
