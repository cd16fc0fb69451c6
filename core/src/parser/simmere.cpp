// Para-simmere blocks: opener (taxis, lemma), content, closing line (suffix,
// hypograph), and the closing lines of the other closed block forms.
#include "dialektos/lexical.h"
#include "parser/parser.h"

namespace velra {

namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Raises a SimUsage error at column 1 of the given zero-based line index, reported one-based. It
// never returns, so callers can use it as a guard.
[[noreturn]] void usage(const ParserState& state, std::size_t index, const Sim& sim, const char* what) {
  raise_at(SourceLocation{state.path, index + 1, 1}, ErrorKind::SimUsage,
           cat("sim `", sim.name, "` ", what));
}

// Digits only; absent when the number does not fit 64 bits.
std::optional<std::uint64_t> parse_u64(std::string_view digits) {
  // The test v > (UINT64_MAX - d) / 10 refuses a digit before v * 10 + d could wrap. With v =
  // 1844674407370955161 and d = 6, the bound is 1844674407370955160, so the digit is refused; with
  // d = 5 the bound is 1844674407370955161 and the result is exactly UINT64_MAX. Empty input gives
  // 0, but the caller handles `()` before this is reached.
  std::uint64_t v = 0;
  for (char ch : digits) {
    std::uint64_t d = static_cast<std::uint64_t>(ch - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace

// Reads the opener line at state.cursor without moving the cursor. It takes an optional
// parenthesised taxis right after the token and treats the rest of the line as the lemma, checks
// both against the para form's presence rules, and builds the closer string that the content must
// end at.
SimmereOpening read_simmere_opener(ParserState& state, const Dialektos& dialektos, const SimToken& tok,
                                   std::string_view after) {
  const Sim& sim = *tok.sim;
  const ParaForm& form = std::get<ParaForm>(sim.form);
  const std::size_t opener = state.cursor;
  Taxis taxis;
  std::string_view remaining = after;
  // A taxis is looked for only when the text right after the token starts with '('. If that line
  // has no ')', the parentheses stay in the lemma text and the taxis counts as absent, which fails
  // a Required taxis.
  std::size_t close = after.empty() || after[0] != '(' ? std::string_view::npos : after.find(')');
  if (close != std::string_view::npos) {
    // `(7)` gives a Number taxis of 7 and `()` an Empty one. A number too large for 64 bits raises
    // an invalid-taxis error at the opener line.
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

  // The lemma is the trimmed rest of the opener. Required needs it non-empty and Unsupported needs
  // it empty; any other presence accepts either.
  std::string_view lemma_text = trim(remaining);
  if (form.lemma == Presence::Required && lemma_text.empty()) usage(state, opener, sim, "requires a lemma");
  if (form.lemma == Presence::Unsupported && !lemma_text.empty())
    usage(state, opener, sim, "does not support a lemma");
  (void)dialektos;

  // The closer repeats how the opener spelled the sim, followed by the sigil. A `{name}` opener
  // must be closed by `{name}`, and a symbol opener by its episymbol.
  std::string closer = tok.braced_name ? cat("{", *tok.braced_name, "}") : std::string(tok.episymbol);
  closer += state.sigil();
  return SimmereOpening{taxis, lemma_text, std::move(closer)};
}

// Streams the lemma as tail text of the opener line, collecting its flat text into `flat` when
// given. It then moves the cursor past the opener, so content reading starts on the next line.
void read_lemma(ParserState& state, const Dialektos& dialektos, const Sim& sim, std::string_view text,
                std::size_t line, std::string* flat) {
  const bool held = stream_tail_text(state, dialektos, text, line, false, flat);
  // A lemma of comments alone is written back as none, which would not read.
  if (!held && std::get<ParaForm>(sim.form).lemma == Presence::Required) usage(state, line, sim, "requires a lemma");
  state.cursor = line + 1;
}

// Leaves the cursor alone, because parse_simmere_closing has already stepped past the closer line.
// A hypograph that streams nothing still fails when Required, even though parse_simmere_closing
// saw non-empty text.
void read_hypograph(ParserState& state, const Dialektos& dialektos, const Sim& sim, std::string_view text,
                    std::size_t line, Presence presence) {
  const bool held = stream_tail_text(state, dialektos, text, line, true, nullptr);
  if (!held && presence == Presence::Required) usage(state, line, sim, "requires a hypograph");
}

// A grammata para-simmere holds blocks: the block loop opens it with
// read_simmere_opener and reads its children itself.
void read_stichos_simmere(ParserState& state, const Dialektos& dialektos, const SimToken& tok,
                          std::string_view after) {
  const Sim& sim = *tok.sim;
  const ParaForm& form = std::get<ParaForm>(sim.form);
  const std::size_t opener = state.cursor;
  // The opener is fully checked before anything is streamed, so a bad taxis or lemma raises before
  // any stichoi is opened.
  SimmereOpening opening = read_simmere_opener(state, dialektos, tok, after);
  std::string lemma;
  {
    Stichoi o;
    o.symbol = sim.symbol;
    o.bracket_matching = sim.bracket_matching;
    o.taxis = opening.taxis;
    Block b{std::move(o)};
    state.out->open_stichoi(b);
  }
  // The lemma is streamed after open_stichoi, so it falls inside the stichoi. Its flat text is
  // gathered only when outline entries are wanted; otherwise `lemma` stays empty.
  read_lemma(state, dialektos, sim, opening.lemma, opener, state.options.outline_entries ? &lemma : nullptr);
  const std::string& closer = opening.closer;
  // A false result means the lines ran out without a closer, so the error points back at the
  // opener's line.
  if (!read_stanzas(state, dialektos, closer))
    raise_at(SourceLocation{state.path, opener + 1, 1}, ErrorKind::UnmatchedSim,
             cat(std::string(1, state.sigil()), sim.symbol));
  // The closer's line is kept before parse_simmere_closing advances the cursor, so hypograph
  // errors are located on it.
  const std::size_t closer_line = state.cursor;
  auto [suffix, hypograph] = parse_simmere_closing(state, sim, closer, form.hypograph);
  Stichoi c;
  c.symbol = sim.symbol;
  c.bracket_matching = sim.bracket_matching;
  push_outline_entry(state, OutlineKind::Stichoi, lemma, suffix, c.symbol, opener + 1);
  c.suffix = std::move(suffix);
  Block b{std::move(c)};
  state.out->close_stichoi(b);
  read_hypograph(state, dialektos, sim, hypograph, closer_line, form.hypograph);
}

// Reads content lines from state.cursor. It returns true with the cursor left on the first line
// whose trimmed text starts with `closer`, and false when the lines run out. A blank line, or the
// closer line, streams a stanza break only if a line went out since the last break. As a result,
// runs of blank lines, or a blank line just after the lemma, give no empty stanza.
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

// Reads the closer line that read_stanzas left at state.cursor. It drops leading space and the
// closer, splits off a suffix, and returns the trimmed rest as hypograph text after checking its
// presence. The cursor then moves to the next line.
std::pair<Suffix, std::string_view> parse_simmere_closing(ParserState& state, const Sim& sim, std::string_view closer,
                                                          Presence hypograph) {
  const std::size_t k = state.cursor;
  std::string_view after = trim_start(state.lines[k]).substr(closer.size());
  auto [suffix, rest] = split_suffix(state, after, k);
  std::string_view text = trim(rest);
  if (hypograph == Presence::Required && text.empty()) usage(state, k, sim, "requires a hypograph");
  if (hypograph == Presence::Unsupported && !text.empty()) usage(state, k, sim, "does not support a hypograph");
  state.cursor = k + 1;
  return {std::move(suffix), text};
}

// Works like parse_simmere_closing for forms that take no hypograph: any text left after the
// suffix raises an error naming the closer.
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
