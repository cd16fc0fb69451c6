// Para-simmere blocks: opener (taxis, lemma), content, closing line (suffix,
// hypograph), and the closing lines of the other closed block forms.
#include "dialektos/lexical.h"
#include "parser/parser.h"

namespace velra {

namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

[[noreturn]] void usage(const ParserState& state, std::size_t index, const Sim& sim, const char* what) {
  raise_at(SourceLocation{state.path, index + 1, 1}, ErrorKind::SimUsage,
           cat("sim `", sim.name, "` ", what));
}

// Digits only; absent when the number does not fit 64 bits.
std::optional<std::uint64_t> parse_u64(std::string_view digits) {
  std::uint64_t v = 0;
  for (char ch : digits) {
    std::uint64_t d = static_cast<std::uint64_t>(ch - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace

SimmereOpening read_simmere_opener(ParserState& state, const Dialektos& dialektos, const SimToken& tok,
                                   std::string_view after) {
  const Sim& sim = *tok.sim;
  const ParaForm& form = std::get<ParaForm>(sim.form);
  const std::size_t opener = state.cursor;
  Taxis taxis;
  std::string_view remaining = after;
  std::size_t close = after.empty() || after[0] != '(' ? std::string_view::npos : after.find(')');
  if (close != std::string_view::npos) {
    std::string_view inner = after.substr(1, close - 1);
    if (inner.empty()) {
      taxis.state = Taxis::State::Empty;
    } else {
      std::optional<std::uint64_t> n = parse_u64(inner);
      if (!n)
        raise_at(SourceLocation{state.path, opener + 1, 1}, ErrorKind::Message,
                 cat("invalid taxis `", inner, "`"));
      taxis.state = Taxis::State::Number;
      taxis.number = *n;
    }
    remaining = after.substr(close + 1);
  } else if (form.taxis == Presence::Required) {
    usage(state, opener, sim, "requires a taxis");
  }

  std::string_view lemma_text = trim(remaining);
  if (form.lemma == Presence::Required && lemma_text.empty()) usage(state, opener, sim, "requires a lemma");
  if (form.lemma == Presence::Unsupported && !lemma_text.empty())
    usage(state, opener, sim, "does not support a lemma");
  Inlines lemma = parse_inline_text(state, dialektos, lemma_text, opener, TextContext::Lemma);
  // A lemma of comments alone is written back as none, which would not read.
  if (form.lemma == Presence::Required && lemma.empty()) usage(state, opener, sim, "requires a lemma");
  state.cursor = opener + 1;

  std::string closer = tok.braced_name ? cat("{", *tok.braced_name, "}") : std::string(tok.episymbol);
  closer += state.sigil();
  return SimmereOpening{taxis, std::move(lemma), std::move(closer)};
}

// A grammata para-simmere holds blocks: the block loop opens it with
// read_simmere_opener and reads its children itself.
void read_stichos_simmere(ParserState& state, const Dialektos& dialektos, const SimToken& tok,
                          std::string_view after) {
  const Sim& sim = *tok.sim;
  const ParaForm& form = std::get<ParaForm>(sim.form);
  const std::size_t opener = state.cursor;
  SimmereOpening opening = read_simmere_opener(state, dialektos, tok, after);
  const std::string lemma = outline_lemma(state, opening.lemma);
  {
    Stichoi o;
    o.symbol = sim.symbol;
    o.bracket_matching = sim.bracket_matching;
    o.taxis = opening.taxis;
    o.lemma = std::move(opening.lemma);
    Block b{std::move(o)};
    state.out->open_stichoi(b);
  }
  const std::string& closer = opening.closer;
  if (!read_stanzas(state, dialektos, closer))
    raise_at(SourceLocation{state.path, opener + 1, 1}, ErrorKind::UnmatchedSim,
             cat(std::string(1, state.sigil()), sim.symbol));
  auto [suffix, hypograph] = parse_simmere_closing(state, dialektos, sim, closer, form.hypograph);
  Stichoi c;
  c.symbol = sim.symbol;
  c.bracket_matching = sim.bracket_matching;
  push_outline_entry(state, OutlineKind::Stichoi, lemma, suffix, c.symbol, opener + 1);
  c.suffix = std::move(suffix);
  c.hypograph = std::move(hypograph);
  Block b{std::move(c)};
  state.out->close_stichoi(b);
}

bool read_stanzas(ParserState& state, const Dialektos& dialektos, std::string_view closer) {
  bool stanza_open = false;  // a line went on since the last break
  for (; state.cursor < state.lines.size(); ++state.cursor) {
    std::string_view line = state.lines[state.cursor];
    std::string_view t = trim(line);
    if (starts_with(t, closer) || t.empty()) {
      if (stanza_open) state.out->stanza_break();
      stanza_open = false;
      if (!t.empty()) return true;
      continue;
    }
    // A line of comments alone is neither a line nor a stanza break.
    if (stream_inline_text(state, dialektos, trim_end(line), state.cursor, true)) {
      state.out->close_line();
      stanza_open = true;
    }
  }
  return false;
}

std::pair<Suffix, Inlines> parse_simmere_closing(ParserState& state, const Dialektos& dialektos, const Sim& sim,
                                                 std::string_view closer, Presence hypograph) {
  const std::size_t k = state.cursor;
  std::string_view after = trim_start(state.lines[k]).substr(closer.size());
  auto [suffix, rest] = split_suffix(state, after, k);
  std::string_view text = trim(rest);
  if (hypograph == Presence::Required && text.empty()) usage(state, k, sim, "requires a hypograph");
  if (hypograph == Presence::Unsupported && !text.empty()) usage(state, k, sim, "does not support a hypograph");
  Inlines inlines = parse_inline_text(state, dialektos, text, k, TextContext::Lemma);
  if (hypograph == Presence::Required && inlines.empty()) usage(state, k, sim, "requires a hypograph");
  state.cursor = k + 1;
  return {std::move(suffix), std::move(inlines)};
}

Suffix check_closer_rest(ParserState& state, std::string_view closer) {
  const std::size_t k = state.cursor;
  std::string_view after = trim_start(state.lines[k]).substr(closer.size());
  auto [suffix, rest] = split_suffix(state, after, k);
  std::string_view left = trim(rest);
  if (!left.empty())
    raise_at(SourceLocation{state.path, k + 1, 1}, ErrorKind::Message,
             cat("unexpected content after `", closer, "`: `", left, "`"));
  state.cursor = k + 1;
  return suffix;
}

}  // namespace velra
