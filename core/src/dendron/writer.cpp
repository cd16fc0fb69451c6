#include "dendron/writer.h"

#include <string.h>

#include <algorithm>
#include <deque>
#include <array>
#include <cstdint>
#include <type_traits>
#include <variant>
#include <vector>

#include "dialektos/lexical.h"
#include "lib/error.h"
#include "lib/unicode.h"
#include "lib/white_space.h"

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
      if (x.used && x.bracket_matching == bracket_matching && x.symbol.size() == symbol.size() &&
          memcmp(x.symbol.data(), symbol.data(), symbol.size()) == 0)
        return x.episymbol;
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

  const Dialektos* dialektos() {
    if (id_ == nullptr) return nullptr;
    if (!cached_ || cached_id_ != *id_) {
      d_ = source_.find(*id_);
      cached_id_ = *id_;
      cached_ = true;
      longest_ = 0;
      paren_inside_ = false;
      if (d_ != nullptr)
        for (const auto& [symbol, sim] : d_->sims) {
          longest_ = std::max(longest_, symbol.size());
          if (symbol.find('(', 1) != std::string::npos) paren_inside_ = true;
        }
    }
    return d_;
  }

  // The sim a token names: a symbol, or a name in braces.
  const Sim* sim_of(std::string_view token) {
    const Dialektos* d = dialektos();
    if (d == nullptr) return nullptr;
    if (is_braced(token)) {
      NameLookup found = find_symbol_for_name(*d, token.substr(1, token.size() - 2));
      return found.kind == NameLookup::Kind::Found ? found.sim : nullptr;
    }
    auto it = d->sims.find(token);
    return it == d->sims.end() ? nullptr : &it->second;
  }

  // The sim a line's token names, as the block reader looks it up (nothing
  // where the dialektos is not known).
  const Sim* sim_at(std::string_view rest) {
    const Dialektos* d = dialektos();
    if (d == nullptr) return nullptr;
    if (rest[0] == '{') {
      std::size_t close = rest.find('}');
      return close == std::string_view::npos ? nullptr : sim_of(rest.substr(0, close + 1));
    }
    return find_sim_at(*d, rest);
  }

  // Whether the reader, at `written` (the output from the token on), takes
  // a longer sim than `symbol`. Only a run of symbol characters past the
  // symbol can do that.
  bool runs_on(std::string_view written, std::string_view symbol) {
    const Dialektos* d = dialektos();
    if (d == nullptr || d->sims.find(symbol) == d->sims.end()) return false;
    const SimSymbol* found = find_symbol_at(*d, written.substr(0, std::max(longest_, symbol.size())));
    return found != nullptr && found->sim->symbol.size() > symbol.size();
  }
  // A symbol directly followed by "(": only a symbol holding "(" can be longer.
  bool runs_on_paren(std::string_view symbol, std::string_view after) {
    if (dialektos() == nullptr || !paren_inside_) return false;
    std::string probe(symbol);
    probe += '(';
    probe += after.substr(0, longest_);
    return runs_on(probe, symbol);
  }

  // The symbol's token as a name in braces, for a symbol no reader would
  // take as itself where it stands; the symbol unchanged when the dialektos
  // does not know it. `node` names the node for the error where the sim has
  // no unambiguous name.
  std::string braced(const std::string& symbol, std::string_view node) {
    const Dialektos* d = dialektos();
    if (d == nullptr) return symbol;
    auto it = d->sims.find(symbol);
    if (it == d->sims.end()) return symbol;
    auto leads_here = [&](const std::string& name) {
      NameLookup found = find_symbol_for_name(*d, name);
      return found.kind == NameLookup::Kind::Found && found.sim->symbol == symbol;
    };
    if (leads_here(it->second.name)) return '{' + it->second.name + '}';
    for (const auto& [lang, glossa] : d->glossai) {
      auto g = glossa.find(symbol);
      if (g != glossa.end() && leads_here(g->second)) return '{' + g->second + '}';
    }
    raise(ErrorKind::Message, "the " + std::string(node) + " cannot be written in `" + *id_ + "`: sim `" +
                                  it->second.name + "` has no name of its own to write it by");
  }

  // The symbol's name in braces, where the sim has one that leads back to it.
  std::optional<std::string> braced_if_named(const std::string& symbol) {
    const Dialektos* d = dialektos();
    if (d == nullptr) return std::nullopt;
    auto it = d->sims.find(symbol);
    if (it == d->sims.end()) return std::nullopt;
    NameLookup found = find_symbol_for_name(*d, it->second.name);
    if (found.kind != NameLookup::Kind::Found || found.sim->symbol != symbol) return std::nullopt;
    return '{' + it->second.name + '}';
  }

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
  static bool never_reads_back(std::string_view symbol) {
    if (symbol.empty() || is_braced(symbol)) return false;
    if (symbol[0] == '(') return true;
    // Most symbols are a few ASCII punctuation marks: no decoding for them.
    for (char c : symbol)
      if (!is_ascii_symbol_byte(c)) return symbol_run_length(symbol) != symbol.size();
    return false;
  }
  // A symbol whose episymbol is not in NFC (a sim imported under a symbol
  // whose marks, reversed, stand out of their canonical order): the reader,
  // which puts the text in NFC, would never find that closer.
  static bool closer_changes_in_nfc(std::string_view symbol, bool bracket_matching) {
    for (char c : symbol)
      if (static_cast<unsigned char>(c) >= 0x80) return !uni::is_nfc(make_episymbol(symbol, bracket_matching));
    return false;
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

namespace {

bool is_line_reference(const Block& b) {
  return std::holds_alternative<Enmedia>(b.node) || std::holds_alternative<EnmediaHash>(b.node) ||
         std::holds_alternative<Anaphor>(b.node) || std::holds_alternative<AnaphorEnlexis>(b.node) ||
         std::holds_alternative<BlockAxiomaRef>(b.node);
}

// The blank lines between the blocks of one list: one before each written
// block but the first, none between two line references.
struct BlockSeparation {
  bool any = false;                  // a block of this list was written
  bool prev_line_reference = false;  // ... and the last one was a line reference

  void before(const Block& b, std::string& out) { before(is_line_reference(b), out); }
  void before(bool line_reference, std::string& out) {
    if (any && !line_reference && !prev_line_reference) out += '\n';
    any = true;
    prev_line_reference = line_reference;
  }
};

// Whether a line of `text` begins, past its white space, with `closer`.
bool a_line_begins_with(std::string_view text, std::string_view closer) {
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t lf = text.find('\n', from);
    std::string_view line = uni::trim_start(text.substr(from, lf == std::string_view::npos ? text.size() - from : lf - from));
    if (line.starts_with(closer)) return true;
    if (lf == std::string_view::npos) return false;
    from = lf + 1;
  }
  return false;
}

}  // namespace

// The other spelling of a para-simmere's token, and its closer: its name in
// braces for a symbol, its symbol for a name in braces where that reads
// back. Nothing where there is none.
std::optional<std::pair<std::string, std::string>> other_spelling(const ParaSimmere& b, std::string_view written,
                                                                   SimSpelling& sims);

// The closer of an open container, which a line of its own must not begin
// with. A para-simmere written where the sims are known may also be spelled
// the other way (its symbol, or its name in braces): its opener is then
// respelled, once a verbatim span in it would put its closer at a line's
// start, where none of its own lines so far begins with the other closer.
struct ContainerClosing {
  std::string closer;  // its episymbol or fixed closer, and the sigil
  const ParaSimmere* para = nullptr;  // while it may be respelled
  std::size_t token_at = 0, token_size = 0;  // its opener's token in the output
  std::size_t scanned = 0;  // its own lines before this are known not to begin with the other closer
  // The other spelling's token and closer, looked up when first needed:
  // most containers never need it.
  std::unique_ptr<std::pair<std::string, std::string>> other;

  // A container inside opens at the output's end: the lines before it are
  // looked at now, those inside it are not its own.
  void child_opens(const std::string& out, SimSpelling& sims) {
    if (!has_other(out, sims)) return;
    if (a_line_begins_with(std::string_view(out).substr(scanned), other->second)) para = nullptr;
    scanned = out.size();
  }
  void child_closed(const std::string& out) { scanned = out.size(); }
  // A line of a verbatim span would begin with the closer; the output goes
  // on with `more` (the span's lines before it). True where the opener is
  // respelled.
  bool respell(const std::string& out, std::string_view more, SimSpelling& sims) {
    if (!has_other(out, sims)) return false;
    para = nullptr;
    std::string own(std::string_view(out).substr(scanned));
    own += more;
    if (a_line_begins_with(own, other->second)) return false;
    sims.respelled.push_back({token_at, token_size, std::move(other->first)});
    closer = std::move(other->second);
    return true;
  }

 private:
  bool has_other(const std::string& out, SimSpelling& sims) {
    if (para == nullptr || other) return para != nullptr;
    auto found = other_spelling(*para, std::string_view(out).substr(token_at, token_size), sims);
    if (!found) para = nullptr;
    else other = std::make_unique<std::pair<std::string, std::string>>(std::move(*found));
    return para != nullptr;
  }
};

namespace {

void write_taxis(const Taxis& t, std::string& out) {
  switch (t.state) {
    case Taxis::State::Absent:
      break;
    case Taxis::State::Empty:
      out += "()";
      break;
    case Taxis::State::Number:
      out += '(';
      out += std::to_string(t.number);
      out += ')';
      break;
  }
}

// The lines of a verbatim block, each ended by a line break. The line
// splitter drops a carriage return at a line's end, so none is written there.
void write_verbatim(std::string_view text, std::string& out) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::size_t cut = end;
    while (cut > start && text[cut - 1] == '\r') --cut;
    out.append(text, start, cut - start);
    out += '\n';
    if (lf == std::string_view::npos) return;
    start = lf + 1;
  }
  if (text.empty()) out += '\n';
}

// A paragraph of one text, written where no sims are known.
void write_text_paragraph(std::string_view text, std::string& out);

// A verbatim line that begins, past its white space, with the closer would
// end the block: such a line is written between two blocks, as paragraph
// text. The suffix goes with the last block.
void write_verbatim_block(const MonadEnlexis& b, std::string& out) {
  std::string_view text = b.text;
  std::size_t start = 0;  // of the lines not yet written
  std::size_t at = 0;
  bool wrote = false;
  auto verbatim = [&](std::string_view lines) {
    if (wrote) out += '\n';
    out += "@@@\"\n";
    write_verbatim(lines, out);
    out += "\"@@@";
    wrote = true;
  };
  while (at < text.size()) {
    std::size_t lf = text.find('\n', at);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = uni::trim_start(text.substr(at, end - at));
    if (line.starts_with("\"@@@")) {
      if (at > start) {
        verbatim(text.substr(start, at - start));
        out += '\n';
      }
      if (wrote) out += '\n';
      write_text_paragraph(line, out);
      out += '\n';
      wrote = true;
      start = lf == std::string_view::npos ? text.size() : lf + 1;
    }
    if (lf == std::string_view::npos) break;
    at = lf + 1;
  }
  // Nothing is left for a last block unless it carries the suffix.
  if (wrote && start >= text.size() && b.suffix.empty()) return;
  verbatim(text.substr(start));
  write_suffix(b.suffix, out);
  out += '\n';
}

// A block sim's token: its symbol, or its name in braces where the reader
// would not take the symbol as itself (one beginning with "(", or one that
// runs on into the taxis). Empty: the symbol as stored.
std::string block_token(const std::string& symbol, bool bracket_matching, const Taxis& taxis, SimSpelling* sims) {
  if (sims == nullptr || !sims->guards_run_ons() || SimSpelling::is_braced(symbol)) return {};
  bool mend = SimSpelling::never_reads_back(symbol) || SimSpelling::closer_changes_in_nfc(symbol, bracket_matching);
  if (!mend && taxis.state == Taxis::State::Number) mend = sims->runs_on_paren(symbol, "0");
  if (!mend && taxis.state == Taxis::State::Empty) mend = sims->runs_on_paren(symbol, ")");
  if (!mend) return {};
  std::string braced = sims->braced(symbol, "block `@" + symbol + "`");
  return braced == symbol ? std::string() : braced;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> other_spelling(const ParaSimmere& b, std::string_view written,
                                                                   SimSpelling& sims) {
  if (!SimSpelling::is_braced(written)) {
    std::optional<std::string> braced = sims.braced_if_named(std::string(written));
    if (!braced) return std::nullopt;
    std::string closer = *braced + '@';
    return std::pair{std::move(*braced), std::move(closer)};
  }
  const Sim* sim = sims.sim_of(written);
  if (sim == nullptr || !std::holds_alternative<ParaForm>(sim->form) || SimSpelling::is_braced(sim->symbol) ||
      !block_token(sim->symbol, b.bracket_matching, b.taxis, &sims).empty())
    return std::nullopt;
  return std::pair{sim->symbol, make_episymbol(sim->symbol, b.bracket_matching) + '@'};
}

namespace {

// ---- inline level ----


// Nodes that read a suffix after themselves; only text after one of these
// can be mistaken for a suffix.
const Suffix* suffix_of(const Inline& in) {
  return std::visit(
      [](const auto& n) -> const Suffix* {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, EndoSimmere> || std::is_same_v<T, EndoEnlexis> ||
                      std::is_same_v<T, EndoDiaphane> || std::is_same_v<T, Monosim> ||
                      std::is_same_v<T, Deixis> || std::is_same_v<T, Milestone>) {
          return &n.suffix;
        } else {
          return nullptr;
        }
      },
      in.node);
}

// Nodes written with two sigils first.
bool starts_with_two_sigils(const Inline& in) {
  return std::holds_alternative<EndoEnlexis>(in.node) || std::holds_alternative<EndoDiaphane>(in.node) ||
         std::holds_alternative<EndoAxioma>(in.node) || std::holds_alternative<InlineAxiomaRef>(in.node);
}

bool ends_with(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && std::string_view(s).substr(s.size() - tail.size()) == tail;
}

// Doubles the backslashes that end the output, so that they stay literal
// before a sigil or "|" written next.
void double_trailing_backslashes(std::string& out) {
  std::size_t n = 0;
  while (n < out.size() && out[out.size() - 1 - n] == '\\') ++n;
  out.append(n, '\\');
}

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

// The first bytes a node is written with: enough to tell whether a line
// that begins with them begins with a closer.
std::string node_head(const Inline& in) {
  return std::visit(
      [](const auto& n) -> std::string {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, EndoSimmere> || std::is_same_v<T, Monosim> || std::is_same_v<T, Deixis>)
          return "@" + n.symbol;
        else if constexpr (std::is_same_v<T, OnymAnchor> || std::is_same_v<T, Milestone>)
          return "@(";
        else if constexpr (std::is_same_v<T, EndoEnlexis>)
          return "@@\"";
        else if constexpr (std::is_same_v<T, EndoDiaphane>)
          return "@@.";
        else if constexpr (std::is_same_v<T, EndoAxioma>)
          return "@@:";
        else if constexpr (std::is_same_v<T, InlineAxiomaRef>)
          return n.enlexis ? "@@+" : "@@(";
        else
          return "";
      },
      in.node);
}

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

  // `n` bytes were put in the output at `at`.
  void moved(std::size_t at, std::size_t n) {
    for (std::size_t* p : {&line, &scanned_line, &scanned, &body})
      if (*p != std::string::npos && *p >= at) *p += n;
  }

  // Called for text just appended at `from`.
  void wrote(const std::string& out, std::size_t from) {
    if (from >= out.size()) return;
    const void* lf = memrchr(out.data() + from, '\n', out.size() - from);
    if (lf != nullptr) line = static_cast<std::size_t>(static_cast<const char*>(lf) - out.data()) + 1;
  }
  // What the current line holds past its white space.
  [[gnu::always_inline]] std::string_view content(const std::string& out) {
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
  bool ends_paragraph(std::string_view rest) const {
    if (!closer.empty() && uni::trim_start(rest).starts_with(closer)) return true;
    if (sims == nullptr || !sims->guards_run_ons())
      return rest[0] == '@' || (!episymbol.empty() && rest.starts_with(episymbol));
    std::string_view t = uni::trim_start(rest);
    std::size_t n = 0;
    while (n < t.size() && t[n] == '@') ++n;
    if (n == 4) return true;
    if (n == 3) {
      if (t.size() == 3) return false;
      if (std::string_view("\"!(+.:=").find(t[3]) != std::string_view::npos) return true;
      if (t[3] != '/') return false;
      // A comment that closes on the line, not at its end, is paragraph text.
      std::string_view r = uni::trim(t.substr(4));
      std::size_t close = r.find("/@@@");
      return close == std::string_view::npos || close + 4 == r.size();
    }
    if (n != 1 || t.size() < 2 || t[1] == '(') return false;
    if (sims->dialektos() == nullptr) return true;
    // A token the reader cannot look up leaves the line in the paragraph.
    const Sim* sim = sims->sim_at(t.substr(1));
    return sim != nullptr && std::holds_alternative<ParaForm>(sim->form);
  }

  // Whether a line of a verbatim span, `rest` and what follows it, would
  // end the paragraph; `rest` holds no line break when it is the span's
  // last line, which its closing quote follows. Where the sims are known, a
  // line that would begin with the enclosing closer first has the enclosing
  // opener respelled, where that can be done.
  bool span_line_ends_paragraph(std::string_view rest, std::string& out, std::string_view pending) {
    if (sims == nullptr || !sims->guards_run_ons()) return !rest.empty() && ends_paragraph(rest);
    // The line alone, as the block reader sees it; the last one ends with
    // the span's closing quote.
    const std::size_t lf = rest.find('\n');
    std::string_view line_text = uni::trim_start(rest.substr(0, lf));
    // As written: a quote before two sigils ends a span there, the next
    // beginning after it.
    std::string probe;
    for (std::size_t at = 0;;) {
      const std::size_t quote = line_text.find("\"@@", at);
      probe.append(line_text.substr(at, quote == std::string_view::npos ? std::string_view::npos : quote + 1 - at));
      if (quote == std::string_view::npos) break;
      probe += "\"@@@@\"";
      at = quote + 1;
    }
    if (lf == std::string_view::npos) probe += "\"@@";
    if (probe.empty()) return false;
    if (!begins_with_closer(probe)) return ends_paragraph(probe);
    return !respell_container(out, pending) || begins_with_closer(probe) || ends_paragraph(probe);
  }
  bool begins_with_closer(std::string_view text) const { return !closer.empty() && text.starts_with(closer); }
  // Whether the cuts the sims call for are made (the import road keeps its own rule).
  bool guards_cuts() const { return sims != nullptr && sims->guards_run_ons(); }
  // Where a line of a verbatim span would begin with the enclosing closer:
  // true where the enclosing opener could be written the other way.
  // `pending`: the span's text before the line, not written yet.
  bool respell_container(std::string& out, std::string_view pending) {
    if (closing == nullptr || !closing->respell(out, std::string("@@\"").append(pending), *sims)) return false;
    closer = closing->closer;
    episymbol = closer.substr(0, closer.size() - 1);
    // A joiner that kept the line from beginning with the old closer, just
    // before the span, goes unless the new closer needs it too.
    if (joiner_keeps_closer && joiner_at + 1 == out.size()) {
      out.pop_back();
      if ((std::string(content(out)) + "@@\"").starts_with(closer)) out += '|';
    }
    return true;
  }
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
  void unescape_end(std::string& out) const {
    if (escaped_end != out.size()) return;
    if (doubled > 0) out.resize(out.size() - doubled);
    else out.erase(out.size() - 2, 1);
  }

  // Whether the line would begin with the enclosing closer once `next` is
  // written after what it holds.
  bool spells_closer(std::string_view start, const Inline& next) const {
    // A closer never begins with the sigil a node begins with.
    if (closer.empty() || start.empty() || start.size() >= closer.size() || !closer.starts_with(start)) return false;
    return (std::string(start) + node_head(next)).starts_with(closer);
  }
  // The node `in` is written next: does it need the joiner before it?
  bool needs_joiner(const std::string& out, const Inline& in) {
    std::string_view start = content(out);
    if (start.empty() && flow == Flow::Paragraph) {
      const auto* d = std::get_if<Deixis>(&in.node);
      if (d == nullptr) return false;
      if (line != first) return true;
      // On the first line, "(digits)" after a block sim reads as a taxis
      // where the sim takes one.
      if (d->onym.find_first_not_of("0123456789") != std::string::npos) return false;
      const Sim* sim = sims ? sims->sim_of(d->symbol) : nullptr;
      const auto* para = sim ? std::get_if<ParaForm>(&sim->form) : nullptr;
      return para == nullptr || para->taxis != Presence::Unsupported;
    }
    return spells_closer(start, in);
  }
};

// `closer`: that of the enclosing block (a para-simmere's is its
// episymbol and the sigil).
LineState line_state(Flow flow, std::string_view closer, std::size_t at, SimSpelling* sims) {
  LineState s;
  s.flow = flow;
  s.closer = closer;
  if (!closer.empty() && !closer.ends_with("@@@")) s.episymbol = closer.substr(0, closer.size() - 1);
  s.first = s.line = at;
  s.sims = sims;
  return s;
}

// The line state of a paragraph in the container `closing` closes (none at the top).
LineState paragraph_lines(ContainerClosing* closing, std::size_t at, SimSpelling* sims) {
  LineState s = line_state(Flow::Paragraph, closing ? std::string_view(closing->closer) : std::string_view(), at, sims);
  s.closing = closing;
  return s;
}

bool is_white_space_only(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size())
    if (!uni::is_white_space(uni::next(text, i))) return false;
  return true;
}


void drop_trailing_white_space(std::string& out, std::size_t floor) {
  std::size_t i = out.size();
  while (i > floor) {
    std::size_t j = i;
    if (!uni::is_white_space(uni::prev(out, j))) break;
    i = j;
  }
  out.resize(i);
}

// The text as the reader of its flow will see it, so that writing it gives
// text that reads back the same: white space at a line start the reader
// trims is left out, a blank line inside a paragraph becomes one line
// break, carriage returns before a line break go (the line splitter drops
// them), and inside one line a line break is a blank. `at_edge` is updated;
// `breaks` is false when the text returned holds no line break.
// `keep_cr`: a run of carriage returns before a line break stays, for the
// writer to keep from the break (a reader's text holds one where a comment
// stood between them).
std::string_view shape_text(std::string_view text, Flow flow, bool& at_edge, std::string& scratch, bool& breaks,
                            bool keep_cr = false) {
  breaks = true;
  if (flow == Flow::Free || text.empty()) return text;
  const bool trims_start = flow == Flow::Paragraph || flow == Flow::SingleLine;
  // Two scans for one character each are quicker than one for either.
  bool plain = text.find('\n') == std::string_view::npos && text.find('\r') == std::string_view::npos;
  if (plain && trims_start && at_edge) {
    std::size_t i = 0;
    plain = !uni::is_white_space(uni::next(text, i));
  }
  if (plain) {
    if (flow != Flow::StichosLine) at_edge = false;
    breaks = false;
    return text;
  }
  scratch.clear();
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    char32_t c = uni::next(text, i);
    if (c == '\r') {
      // A run of carriage returns before a line break goes with it; any
      // other run is text. The run is looked at once, not once per return.
      std::size_t end = text.find_first_not_of('\r', i);
      if (end != std::string_view::npos && text[end] == '\n' && !(keep_cr && !at_edge)) {
        i = end;
        continue;
      }
      if (end == std::string_view::npos) end = text.size();
      if (at_edge && trims_start) {  // white space at a trimmed edge
        i = end;
        continue;
      }
      scratch.append(text, at, end - at);
      i = end;
      if (flow != Flow::StichosLine) at_edge = false;
      continue;
    }
    if (c == '\n' && flow != Flow::Paragraph) c = ' ';
    if (at_edge && trims_start && uni::is_white_space(c)) continue;
    if (c == '\n') {
      scratch += '\n';
      at_edge = true;
      continue;
    }
    if (c == ' ' && text[at] != ' ')
      scratch += ' ';
    else
      scratch.append(text, at, i - at);
    if (flow != Flow::StichosLine) at_edge = false;
  }
  return scratch;
}

std::string describe(const Inline& in);

// Whether the output's last line, from `first` on at most, holds only white space.
bool line_is_empty(const std::string& out, std::size_t first) {
  std::size_t i = out.size();
  while (i > first) {
    std::size_t j = i;
    const char32_t c = uni::prev(out, j);
    if (c == '\n') return true;
    if (!uni::is_white_space(c)) return false;
    i = j;
  }
  return true;
}

// A node with no inline children: written whole. True for a deixis or
// monosim written with its symbol, whose run the caller watches.
bool write_leaf(const Inline& in, std::string& out, LineState* lines, SimSpelling* sims) {
  // A symbol that no reader takes as itself is written as its name in braces.
  auto token = [&](const std::string& symbol) -> bool {
    out += '@';
    if (sims && sims->guards_run_ons() && SimSpelling::never_reads_back(symbol)) {
      std::string braced = sims->braced(symbol, describe(in));
      out += braced;
      return braced == symbol;
    }
    out += symbol;
    return true;
  };
  bool watched = false;
  std::visit(
      [&](const auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, EndoEnlexis>) {
          std::string_view text = n.text;
          bool at_edge = false;
          bool breaks = true;
          if (lines) text = shape_text(n.text, lines->flow, at_edge, lines->scratch, breaks);
          // A verbatim span ends at the first closer in it: a text holding
          // one is written as several spans, each cut after that quote. In
          // a paragraph, a line of it that begins with the sigil could open
          // a block, and one that begins with the enclosing closer would end
          // the container: the span is cut before that line break, which is
          // written as text, and the line begins with the next span.
          const std::size_t from = out.size();
          std::size_t start = 0;
          auto span = [&](std::size_t end) {
            out += "@@\"";
            out.append(text, start, end - start);
            out += "\"@@";
          };
          const bool paragraph = lines != nullptr && lines->flow == Flow::Paragraph;
          // The span cut before the line break at `q`.
          auto cut = [&](std::size_t q) {
            if (q > start) {
              span(q);
            } else if (start == 0) {
              // The joiner kept the text before from running into the
              // span, which now begins on the next line, and no sigil
              // follows the backslashes that end it.
              if (lines->joiner_at + 1 == out.size()) out.pop_back();
              lines->unescape_end(out);
            }
            if (q == start && line_is_empty(out, lines->first) &&
                (!lines->begins_with_closer("\"@@") || lines->respell_container(out, {}))) {
              // A line break written here would make a blank line: it
              // stays in the span, which ends after it.
              span(q + 1);
            } else {
              // The line splitter would take a carriage return before it.
              if (!out.empty() && out.back() == '\r' && lines->guards_cuts()) out += kEmptyComment;
              out += '\n';
            }
            start = q + 1;
          };
          std::vector<std::size_t> before;  // cuts the one at `q` calls for, last first
          for (std::size_t q = 0; q < text.size(); ++q) {
            if (text[q] == '"' && text.substr(q + 1, 2) == "@@") {
              span(q + 1);
              start = q + 1;
            } else if (text[q] == '\n' && paragraph &&
                       lines->span_line_ends_paragraph(text.substr(q + 1), out, text.substr(start, q - start))) {
              // The line before the cut now ends its span, whose closing
              // quote follows it: where that makes it open a block, it is
              // cut from the line before it too.
              before.clear();
              for (std::size_t end = q; lines->guards_cuts();) {
                const std::size_t p = end > start ? text.rfind('\n', end - 1) : std::string_view::npos;
                if (p == std::string_view::npos || p < start ||
                    !lines->span_line_ends_paragraph(text.substr(p + 1, end - p - 1), out, text.substr(start, p - start)))
                  break;
                before.push_back(end = p);
              }
              for (std::size_t k = before.size(); k-- > 0;) cut(before[k]);
              cut(q);
            }
          }
          // A span cut before its last line break leaves nothing for a last
          // span, but for its suffix, which needs one.
          if (start < text.size() || text.empty() || text.back() != '\n' || start == 0 || !n.suffix.empty())
            span(text.size());
          if (lines && breaks) lines->wrote(out, from);
          write_suffix(n.suffix, out);
        } else if constexpr (std::is_same_v<T, Monosim>) {
          watched = token(n.symbol);
          out += '(';
          out += n.param;
          out += ')';
          write_suffix(n.suffix, out);
        } else if constexpr (std::is_same_v<T, Deixis>) {
          watched = token(n.symbol);
          out += '(';
          out += n.onym;
          out += ')';
          write_suffix(n.suffix, out);
        } else if constexpr (std::is_same_v<T, OnymAnchor>) {
          out += "@(";
          out += n.onym;
          out += ')';
        } else if constexpr (std::is_same_v<T, Milestone>) {
          out += "@(\"";
          out += n.scheme;
          out += ':';
          out += n.value;
          out += "\")";
          write_suffix(n.suffix, out);
        } else if constexpr (std::is_same_v<T, InlineAxiomaRef>) {
          out += n.enlexis ? "@@+(:" : "@@(:";
          out += n.reference;
          out += ":)";
        }
      },
      in.node);
  return watched;
}

// Text right after a genos that the reader would take as more of it: a
// lowercase letter, a digit or "-", or a character that NFC would join to
// the genos's last letter.
bool genos_continuation_start(std::string_view text) {
  std::size_t i = 0;
  char32_t c = uni::next(text, i);
  return c == '-' || (uni::is_alphanumeric(c) && !uni::is_uppercase(c)) || !uni::has_nfc_boundary_before(c);
}
// The same without the NFC clause: what the reader itself reads on as more
// of a genos.
bool genos_letter_start(std::string_view text) {
  std::size_t i = 0;
  char32_t c = uni::next(text, i);
  return c == '-' || (uni::is_alphanumeric(c) && !uni::is_uppercase(c));
}


void write_escaped(std::string_view text, std::string& out, bool bar_escape, bool suffix_guard,
                   bool before_node);

// A text written where the reader first puts its input in NFC: an empty
// comment goes where NFC would join the text to what is before it, and
// wherever NFC would change the text itself (the reader drops a comment
// between a letter and its mark, which leaves one text not in NFC), so
// that each piece is in NFC and none is joined to the next.
// The same comment keeps a carriage return from the line break after it,
// which the reader's line splitter would otherwise take with the break.
// An empty comment begins with two sigils: after a text that ends with the
// bytes of the closer of the list it stands in, a joiner goes first, as
// before a node. A "|" that ends the text before it is escaped already
// (`escaped_bar`).
void write_comment(std::string& out, const CloserGuard* guard, bool escaped_bar) {
  if (guard && !guard->tail.empty() && ends_with(out, guard->tail) && !(guard->tail == "|" && escaped_bar)) out += '|';
  out += kEmptyComment;
}

// The guard of the list a text stands in, looked up only where a comment
// is written in the text.
struct ListGuard {
  std::optional<CloserGuard> (*get)(const void* list, EpisymbolCache& cache) = nullptr;
  const void* list = nullptr;
  EpisymbolCache* cache = nullptr;
  std::optional<CloserGuard> operator()() const { return get ? get(list, *cache) : std::nullopt; }
};

// `after_text`: what is before it in the output is a text of its list.
void write_kept_apart(std::string_view text, std::string& out, bool bar_escape, bool suffix_guard,
                      bool before_node, bool after_text, const ListGuard& list_guard) {
  std::optional<CloserGuard> guard;
  bool guard_known = false;
  auto comment = [&](bool escaped_bar, bool text_before) {
    if (text_before && !guard_known) {
      guard = list_guard();
      guard_known = true;
    }
    write_comment(out, text_before && guard ? &*guard : nullptr, escaped_bar);
  };
  const bool nfc = uni::is_nfc(text);
  const bool crlf = text.find("\r\n") != std::string_view::npos;
  // Where the piece that begins at `piece` ends: before a character NFC
  // would join to it, or before a line break after a carriage return.
  auto piece_end = [&](std::size_t piece) -> std::size_t {
    if (nfc && !crlf) return std::string_view::npos;
    std::size_t i = piece;
    uni::next(text, i);
    while (i < text.size()) {
      const std::size_t at = i;
      uni::next(text, i);
      if ((text[at] == '\n' && text[at - 1] == '\r') ||
          (!nfc && uni::nfc_changes_join(text.substr(piece, at - piece), text.substr(at, i - at))))
        return at;
    }
    return std::string_view::npos;
  };
  std::size_t piece = 0, end = piece_end(0);
  // Each piece is in NFC: the first is what meets the output before it.
  if (uni::nfc_changes_join(out, text.substr(0, end))) comment(false, after_text);
  bool first = true;
  for (; end != std::string_view::npos; end = piece_end(piece)) {
    // A piece ends before the comment as it would before a node.
    write_escaped(text.substr(piece, end - piece), out, first && bar_escape, first && suffix_guard, true);
    comment(text[end - 1] == '|', true);
    piece = end;
    first = false;
  }
  write_escaped(text.substr(piece), out, first && bar_escape, first && suffix_guard, before_node);
}

struct InlineFlags {
  bool bar_escape, after_suffix, genos_end, prev_text;
  bool bare_suffix;  // after a node that reads a suffix and has none
};

// The bytes that keep a text from being copied as it stands: those the
// escapes mark ("@", "|", "\\") and those its flow reshapes (line breaks,
// carriage returns).
constexpr std::string_view kNotCopied = "\n\r@|\\";
constexpr std::array<bool, 256> kNotCopiedByte = [] {
  std::array<bool, 256> t{};
  for (char c : kNotCopied) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

// Whether any of eight bytes is one of those bytes, with no branch per byte.
[[gnu::always_inline]] inline bool any_not_copied(std::uint64_t v) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  std::uint64_t hit = 0;
  for (char c : kNotCopied) {
    const std::uint64_t x = v ^ (kOnes * static_cast<unsigned char>(c));
    hit |= (x - kOnes) & ~x & kHighs;  // a zero byte of x: c is there
  }
  return hit != 0;
}

[[gnu::always_inline]] inline std::uint64_t load8(const char* p) {
  std::uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

// Whether the text holds none of those bytes. Most texts of dense markup
// are a word or two, where a few word tests cost less than a library
// search for each byte.
[[gnu::always_inline]] inline bool copies_as_is(std::string_view text) {
  const std::size_t n = text.size();
  const char* p = text.data();
  if (n > 32) {
    for (char c : kNotCopied)
      if (memchr(p, c, n) != nullptr) return false;
    return true;
  }
  if (n >= 8) {
    // The last word overlaps the one before it where the size is no multiple of 8.
    for (std::size_t i = 0; i + 8 < n; i += 8)
      if (any_not_copied(load8(p + i))) return false;
    return !any_not_copied(load8(p + n - 8));
  }
  if (n >= 4) {
    std::uint32_t a, b;
    memcpy(&a, p, 4);
    memcpy(&b, p + n - 4, 4);
    return !any_not_copied(std::uint64_t{a} | std::uint64_t{b} << 32);
  }
  if (n == 0) return true;
  // One to three bytes: the first, middle and last are all of them, and no
  // loop of varying length to mispredict.
  const auto at = [&](std::size_t i) { return kNotCopiedByte[static_cast<unsigned char>(p[i])]; };
  return (static_cast<int>(at(0)) | static_cast<int>(at(n / 2)) | static_cast<int>(at(n - 1))) == 0;
}

// The joiner that keeps a text after a node from reading as its suffix:
// before "(" (an onym) or "." and a lowercase letter (a genos).
void write_suffix_joiner(std::string_view text, std::string& out) {
  if (text[0] == '(') {
    out += '|';
  } else if (text[0] == '.' && text.size() >= 2) {
    std::size_t i = 1;
    char32_t c = uni::next(text, i);
    if (uni::is_alphabetic(c) && !uni::is_uppercase(c)) out += '|';
  }
}

[[gnu::always_inline]] inline bool writes_closer_joiner(const std::string& out, const CloserGuard* guard,
                                                      bool before_node, const Inline* next, std::string_view text) {
  // A "|" that ends the text is escaped already; before a closer "|" a
  // joiner would spell the closer itself.
  return guard && before_node && ends_with(out, guard->tail) &&
         (!guard->two_sigil_nodes_only || starts_with_two_sigils(*next)) && !(guard->tail == "|" && text.back() == '|');
}

// One text of an inline list, with the joiners and escapes its neighbours
// call for; false when its flow leaves nothing of it.
bool write_plain(std::string_view raw, std::string& out, LineState* lines, InlineFlags f, bool before_node,
                 const CloserGuard* guard, const Inline* next, const ListGuard& list_guard) {
  // Where the sims are known, the reader puts the text in NFC before it
  // reads it: a text that NFC could join to what is before it, or change
  // inside, is written so that it reads back as it is.
  const bool kept_in_nfc = lines && lines->sims && lines->sims->guards_nfc_texts() && uni::may_join_in_nfc(raw);
  // Most texts need neither escapes nor reshaping: copied whole, as the
  // general path below would write them.
  if (lines && lines->flow != Flow::Free && !raw.empty() && !kept_in_nfc && copies_as_is(raw)) {
    const bool trims_start = lines->flow == Flow::Paragraph || lines->flow == Flow::SingleLine;
    std::size_t i = 0;
    if (!(trims_start && lines->at_edge && uni::is_white_space(uni::next(raw, i)))) {
      if (lines->flow != Flow::StichosLine) lines->at_edge = false;
      if (f.genos_end && genos_continuation_start(raw)) out += '|';
      if (f.after_suffix) write_suffix_joiner(raw, out);
      out.append(raw);
      if (writes_closer_joiner(out, guard, before_node, next, raw)) {
        out += '|';
        lines->joiner_at = out.size() - 1;
        lines->joiner_keeps_closer = false;
      }
      return true;
    }
  }
  // A carriage return the reader's text holds before a line break is kept,
  // where the sims are known.
  const bool keeps_cr = lines && lines->flow == Flow::Paragraph && lines->sims && lines->sims->guards_run_ons();
  bool at_edge = lines ? lines->at_edge : false;
  bool breaks = true;
  std::string_view text = lines ? shape_text(raw, lines->flow, at_edge, lines->scratch, breaks, keeps_cr) : raw;
  if (lines) lines->at_edge = at_edge;
  if (text.empty()) return false;
  if (text[0] == '\n') {
    if (keeps_cr && !out.empty() && out.back() == '\r')
      out += kEmptyComment;
    else
      while (!out.empty() && out.back() == '\r') out.pop_back();
  }
  if (f.genos_end && genos_continuation_start(text)) out += '|';
  if (f.prev_text && (text[0] == '@' || text[0] == '|')) double_trailing_backslashes(out);
  const std::size_t from = out.size();
  if (kept_in_nfc || (keeps_cr && text.find("\r\n") != std::string_view::npos))
    write_kept_apart(text, out, f.bar_escape, f.after_suffix, before_node, f.prev_text, list_guard);
  else
    write_escaped(text, out, f.bar_escape, f.after_suffix, before_node);
  // (A "|" that is also the first character after a node stays escaped.)
  if (lines && before_node && (text.back() == '\\' || (text.back() == '|' && !(text.size() == 1 && f.bar_escape)))) {
    lines->escaped_end = out.size();
    lines->doubled = text.back() == '|' ? 0 : text.size() - text.find_last_not_of('\\') - 1;
  }
  // The escapes add no line break: a text without one leaves the line as it was.
  if (lines && breaks) lines->wrote(out, from);
  if (writes_closer_joiner(out, guard, before_node, next, text)) {
    out += '|';
    if (lines) {
      lines->joiner_at = out.size() - 1;
      lines->joiner_keeps_closer = false;
    }
  }
  return true;
}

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

// The node as the error that it cannot be written shows it.
std::string describe(const Inline& in) {
  if (const auto* d = std::get_if<Deixis>(&in.node)) return "deixis `@" + d->symbol + "(" + d->onym + ")`";
  if (const auto* m = std::get_if<Monosim>(&in.node)) return "monosim `@" + m->symbol + "(" + m->param + ")`";
  return "endo-simmere `@" + std::get<EndoSimmere>(in.node).symbol + "`";
}

const std::string& symbol_of(const Inline& in) {
  if (const auto* d = std::get_if<Deixis>(&in.node)) return d->symbol;
  return std::get<Monosim>(in.node).symbol;
}

// Starts watching the symbol of a deixis or monosim just written: its run
// goes on into its "(", which only a symbol holding "(" can take in.
void watch_symbol(PendingSymbol& p, const Inline& in, std::size_t at, const std::string& out, SimSpelling* sims) {
  if (sims == nullptr || !sims->guards_run_ons() || SimSpelling::is_braced(symbol_of(in)) || !sims->paren_inside())
    return;
  p = PendingSymbol{at, out.size(), out.size(), false, describe(in)};
}

// Once the symbol's run ends (or `run_ends`: the next byte ends it), the
// reader's sim there is looked up; where it is longer than the symbol, an
// endo-simmere gets an empty comment after its symbol, and a deixis or
// monosim its sim's name in braces.
void settle_symbol(PendingSymbol& p, std::string& out, LineState* lines, SimSpelling& sims, bool run_ends) {
  if (p.at == std::string::npos) return;
  std::size_t i = std::max(p.scanned, p.end);
  // What follows the symbol mostly begins with a letter, a blank or a sigil.
  if (i == p.end && i < out.size() && static_cast<unsigned char>(out[i]) < 0x80 &&
      !SimSpelling::is_ascii_symbol_byte(out[i])) {
    p.at = std::string::npos;
    return;
  }
  i += symbol_run_length(std::string_view(out).substr(i));
  if (i == out.size() && !run_ends) {
    p.scanned = i;
    return;
  }
  const std::size_t at = p.at;
  p.at = std::string::npos;
  if (i == p.end) return;
  const std::string symbol = out.substr(at, p.end - at);
  if (!sims.runs_on(std::string_view(out).substr(at, i - at), symbol)) return;
  std::string mend = p.endo ? symbol + std::string(kEmptyComment) : sims.braced(symbol, p.what);
  out.replace(at, p.end - at, mend);
  if (lines) lines->moved(p.end, mend.size() - (p.end - at));
}

// Most symbols are followed by a letter, a blank or a sigil: settled here,
// in the loop that writes the list.
[[gnu::always_inline]] inline void settle_pending(PendingSymbol& p, std::string& out, LineState* lines,
                                                  SimSpelling& sims, bool run_ends) {
  if (p.scanned <= p.end && p.end < out.size() && static_cast<unsigned char>(out[p.end]) < 0x80 &&
      !SimSpelling::is_ascii_symbol_byte(out[p.end])) {
    p.at = std::string::npos;
    return;
  }
  settle_symbol(p, out, lines, sims, run_ends);
}


// An inline list being written: the outermost of a paragraph, a line, a
// lemma or a hypograph, or the content of a group. Its texts' guard and
// flags, and the symbol whose run may go on into what comes next.
struct InlineList {
  enum class Owner { None, Endo, Diaphane, Axioma } owner = Owner::None;
  std::optional<CloserGuard> guard;  // for an endo-simmere, its tail is the episymbol
  InlineFlags flags{false, false, false, false, false};
  PendingSymbol pending;
  // An endo-simmere's closer: its episymbol, or its token in braces where
  // the symbol cannot be written.
  std::string closer_token;

  // The guard for this list's texts, valid while the list is open.
  std::optional<CloserGuard> text_guard(EpisymbolCache&) const {
    if (owner == Owner::Endo) return CloserGuard{closer_token, false};
    return guard;
  }
  std::string_view closer(EpisymbolCache&) const { return closer_token; }
};

[[gnu::always_inline]] inline InlineFlags flags_after_node(const Inline& in) {
  const Suffix* s = suffix_of(in);
  return InlineFlags{true, s != nullptr, s != nullptr && !s->genoses.empty(), false, s != nullptr && s->empty()};
}

void end_paragraph(std::string& out, std::size_t start, const LineState& lines) {
  // A final line break would leave a blank line: a line comment after it
  // keeps it. A carriage return at a line's end is dropped by the reader.
  if (out.size() > start && out.back() == '\n' && lines.at_edge) out += "@@/";
  // Where the sims are known, the reader's text may end in one: a comment
  // keeps it.
  if (out.size() > start && out.back() == '\r' && lines.sims && lines.sims->guards_run_ons()) out += kEmptyComment;
  while (out.size() > start && out.back() == '\r') out.pop_back();
}

void write_text_paragraph(std::string_view text, std::string& out) {
  LineState lines = paragraph_lines(nullptr, out.size(), nullptr);
  const std::size_t start = out.size();
  write_plain(text, out, &lines, InlineFlags{false, false, false, false, false}, false, nullptr, nullptr, ListGuard{});
  end_paragraph(out, start, lines);
}

}  // namespace

bool writes_nothing(const Inlines& inlines) {
  for (const Inline& in : inlines) {
    const auto* t = std::get_if<PlainText>(&in.node);
    if (t == nullptr || !is_white_space_only(t->text)) return false;
  }
  return true;
}

// ---- the stream writer

// What is open, innermost last: the containers (the document's own list
// first), the verse block in the innermost one, the paragraph or line whose
// inlines are being written (one at a time), and the groups open in it.
// Containers and the verse block stay in place while they are open (a
// line's state views their closers).
struct StreamWriter::State {
  struct Container {
    ContainerClosing closing;  // none for the document's own list
    bool document = false;
    BlockSeparation blocks;
    const std::string* dialektos_id;          // what its blocks are written in
    std::unique_ptr<std::string> own_id;      // an englossis's
    bool kept = false;                        // its opening is kept (kept_openings)
  };
  struct Verse {
    // User-provided: an implicit one is not yet usable by optional::emplace
    // inside the class that encloses this one (clang).
    Verse() {}
    std::string closer;  // episymbol and sigil, which its lines must not spell
    bool written = false;        // a line of it is written
    bool pending_break = false;  // a stanza break waits for the next line written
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
  };

  std::string& out;
  std::unique_ptr<SimSpelling> sims;  // none without dialektoi
  EpisymbolCache own_episymbols;      // where there are no sims
  std::string dialektos_id;           // the document's
  std::vector<std::unique_ptr<Container>> containers;
  std::optional<Verse> verse;
  Text text_storage;     // kept from flow to flow, with what its buffers hold
  Text* text = nullptr;  // the flow being written, if any
  std::vector<InlineList> groups;  // open in it
  // The text that waits for what follows it.
  NodeText pending;
  bool has_pending = false;

  State(std::string& o, WriterDialektoi* d) : out(o), sims(d ? std::make_unique<SimSpelling>(*d) : nullptr) {
    auto& top = *containers.emplace_back(std::make_unique<Container>());
    top.document = true;
    top.dialektos_id = &dialektos_id;
    groups.reserve(8);
  }

  EpisymbolCache& episymbols() { return sims ? sims->episymbols : own_episymbols; }

  Container& container() { return *containers.back(); }
  ContainerClosing* closing() {
    Container& c = container();
    return c.document ? nullptr : &c.closing;
  }
  void enter() {
    if (sims) sims->enter(container().dialektos_id);
  }
  InlineList& list() { return groups.empty() ? text->outer : groups.back(); }
  LineState* lines() { return text->has_lines ? &text->lines : nullptr; }
  SimSpelling* text_sims() { return text->has_lines ? text->lines.sims : nullptr; }

  // ---- block level

  // The blank line before a block of the current list, if it takes one;
  // after the header, one before the first block too.
  void separate(bool line_reference) {
    Container& c = container();
    if (c.document && header_written && !c.blocks.any) out += '\n';
    c.blocks.before(line_reference, out);
  }
  bool header_written = false;

  // A block other than a paragraph begins in the list of `closing()`: the
  // lines before it are looked at for that container's respelling.
  void block_begins(bool line_reference) {
    separate(line_reference);
    enter();
    if (ContainerClosing* parent = closing(); parent && sims) parent->child_opens(out, *sims);
  }

  void leaf_block(const Block& b) {
    block_begins(is_line_reference(b));
    std::visit(
        [&](const auto& n) {
          using T = std::decay_t<decltype(n)>;
          if constexpr (std::is_same_v<T, MonadEnlexis>) {
            write_verbatim_block(n, out);
          } else if constexpr (std::is_same_v<T, Enmedia>) {
            out += "@@@@(";
            out += n.path;
            out += ")\n";
          } else if constexpr (std::is_same_v<T, EnmediaHash>) {
            out += "@@@@[SHA256:";
            out += n.hash;
            out += "]\n";
          } else if constexpr (std::is_same_v<T, Anaphor>) {
            out += "@@@(";
            out += n.path;
            out += ")\n";
          } else if constexpr (std::is_same_v<T, AnaphorEnlexis>) {
            out += "@@@+(";
            out += n.path;
            out += ")\n";
          } else if constexpr (std::is_same_v<T, BlockAxiomaRef>) {
            out += n.enlexis ? "@@@+(:" : "@@@(:";
            out += n.reference;
            out += ":)\n";
          }
        },
        b.node);
  }

  void open(Block& b) {
    block_begins(false);
    Container child;
    child.dialektos_id = container().dialektos_id;
    std::visit(
        [&](auto& n) {
          using T = std::decay_t<decltype(n)>;
          if constexpr (std::is_same_v<T, ParaSimmere>) {
            std::string token = block_token(n.symbol, n.bracket_matching, n.taxis, sims.get());
            out += '@';
            const std::size_t token_at = out.size();
            const std::string& written = token.empty() ? n.symbol : token;
            out += written;
            write_taxis(n.taxis, out);
            opener_lemma(n.lemma);
            if (sims && sims->guards_run_ons()) {
              child.closing.para = &n;
              child.closing.token_at = token_at;
              child.closing.token_size = written.size();
              child.closing.scanned = out.size();
            }
            child.closing.closer = token.empty() ? make_episymbol(n.symbol, n.bracket_matching) : std::move(token);
            child.closing.closer += '@';
          } else if constexpr (std::is_same_v<T, Diaphane>) {
            out += "@@@.\n";
            child.closing.closer = ".@@@";
          } else if constexpr (std::is_same_v<T, Englossis>) {
            out += "@@@!(";
            out += n.dialektos_id;
            out += ")\n";
            child.closing.closer = "!@@@";
            child.own_id = std::make_unique<std::string>(n.dialektos_id);
            child.dialektos_id = child.own_id.get();
          } else if constexpr (std::is_same_v<T, ParaAxioma>) {
            out += "@@@:\n";
            child.closing.closer = ":@@@";
          }
        },
        b.node);
    // The respelling looks up the para-simmere when a span calls for it: it
    // is kept, so that the opening stays where it is.
    if (child.closing.para) {
      kept_openings.push_back(std::make_unique<Block>(opening_of(b)));
      child.closing.para = &std::get<ParaSimmere>(kept_openings.back()->node);
      child.kept = true;
    }
    containers.push_back(std::make_unique<Container>(std::move(child)));
  }
  std::vector<std::unique_ptr<Block>> kept_openings;

  void close(Block& b) {
    std::unique_ptr<Container> closed = std::move(containers.back());
    containers.pop_back();
    Container& done = *closed;
    if (done.kept) kept_openings.pop_back();
    enter();
    if (auto* p = std::get_if<ParaSimmere>(&b.node)) {
      out += done.closing.closer;
      closer_tail(p->suffix, p->hypograph);
    } else if (const auto* d = std::get_if<Diaphane>(&b.node)) {
      out += ".@@@";
      write_suffix(d->suffix, out);
      out += '\n';
    } else if (const auto* e = std::get_if<Englossis>(&b.node)) {
      out += "!@@@";
      write_suffix(e->suffix, out);
      out += '\n';
    } else if (const auto* a = std::get_if<ParaAxioma>(&b.node)) {
      out += ":@@@(";
      out += a->onym;
      out += ")\n";
    }
    if (ContainerClosing* c = closing()) c->child_closed(out);
  }

  void opener_lemma(Inlines& lemma) {
    if (!writes_nothing(lemma)) {
      out += ' ';
      line(lemma, false);
    }
    out += '\n';
  }

  // The part of the closer line after the episymbol and sigil. A hypograph is
  // separated from the closer by a blank, which already ends any suffix, so
  // it needs no suffix joiner; a "|" first in it is still escaped.
  void closer_tail(const Suffix& suffix, Inlines& hypograph) {
    write_suffix(suffix, out);
    if (!writes_nothing(hypograph)) {
      out += ' ';
      line(hypograph, true);
    }
    out += '\n';
  }

  // A lemma or hypograph: one line of its own flow, walked into this writer.
  void line(Inlines& inlines, bool bar_escape);

  void open_stichoi(Block& b) {
    block_begins(false);
    auto& v = std::get<Stichoi>(b.node);
    std::string token = v.symbol ? block_token(*v.symbol, v.bracket_matching, v.taxis, sims.get()) : std::string();
    if (v.symbol) {
      out += '@';
      out += token.empty() ? *v.symbol : token;
      write_taxis(v.taxis, out);
    } else {
      out += "@@@=";
    }
    opener_lemma(v.lemma);
    Verse& opened = verse.emplace();
    // A line block's closer "=@@@" cannot be spelled by text and nodes.
    if (!v.symbol) {
      opened.closer = "=@@@";
    } else {
      opened.closer = !token.empty() ? std::move(token) : make_episymbol(*v.symbol, v.bracket_matching);
      opened.closer += '@';
    }
  }

  void close_stichoi(Block& b) {
    const std::string closer = std::move(verse->closer);
    verse.reset();
    enter();
    auto& v = std::get<Stichoi>(b.node);
    out += closer;
    closer_tail(v.suffix, v.hypograph);
  }

  // ---- inline level

  // A flow of inlines begins: nothing is written of it until something
  // that writes comes (a paragraph or line of white space alone is none).
  void open_text(Flow flow, bool bar_escape, bool after_suffix, bool started) {
    Text& t = text_storage;
    t.flow = flow;
    t.has_lines = true;
    t.started = started;
    t.start = 0;
    t.outer = InlineList();
    t.outer.flags = InlineFlags{bar_escape, after_suffix, false, false, false};
    t.leading.clear();
    text = &t;
    if (started) start_lines();
  }
  void start_lines() {
    Text& t = *text;
    t.start = out.size();
    // The buffer a text is reshaped in is kept from flow to flow.
    std::string scratch = std::move(t.lines.scratch);
    struct Keep {
      Text& t;
      std::string& scratch;
      ~Keep() {
        scratch.clear();
        t.lines.scratch = std::move(scratch);
      }
    } keep{t, scratch};
    if (t.flow == Flow::Paragraph) {
      t.lines = paragraph_lines(closing(), out.size(), sims.get());
    } else if (t.flow == Flow::StichosLine) {
      t.lines = line_state(Flow::StichosLine, verse->closer, out.size(), sims.get());
    } else {
      t.lines = line_state(t.flow, {}, out.size(), sims.get());
    }
  }
  // Something that writes comes: the flow's blank line or stanza break first.
  void start() {
    Text& t = *text;
    t.started = true;
    if (t.flow == Flow::Paragraph) {
      separate(false);
      enter();
    } else if (t.flow == Flow::StichosLine) {
      enter();
      if (verse->pending_break && verse->written) out += '\n';
      verse->pending_break = false;
      verse->written = true;
    }
    start_lines();
    if (!t.leading.empty()) {
      std::vector<NodeText> leading = std::move(t.leading);
      for (NodeText& w : leading) {
        if (has_pending) flush(nullptr);
        pending = std::move(w);
        has_pending = true;
      }
    }
  }
  void close_paragraph() {
    if (text->started) {
      end_list();
      end_paragraph(out, text->start, text->lines);
      out += '\n';
    }
    text = nullptr;
  }
  void close_line() {
    if (text->started) {
      end_list();
      drop_trailing_white_space(out, text->start);
      out += '\n';
    } else {
      verse->pending_break = true;
    }
    text = nullptr;
  }

  // The flow ends: what it holds is written out. False where nothing was.
  bool close_text() {
    if (text->started) end_list();
    const bool started = text->started;
    text = nullptr;
    return started;
  }

  void on_text(NodeText& t) {
    if (t.empty()) return;
    if (!text->started) {
      // White space alone writes nothing at the start of a paragraph; a
      // verse line keeps it, if it writes at all.
      if (is_white_space_only(t)) {
        if (text->flow == Flow::StichosLine) text->leading.push_back(std::move(t));
        return;
      }
      start();
    }
    if (has_pending) flush(nullptr);
    pending = std::move(t);
    has_pending = true;
  }

  // The waiting text is written: `next` is the node after it (none: a text,
  // or the end of its list).
  void flush(const Inline* next) {
    has_pending = false;
    InlineList& top = list();
    const bool before_node = next != nullptr;
    std::optional<CloserGuard> g = before_node ? top.text_guard(episymbols()) : std::nullopt;
    const ListGuard list_guard{[](const void* l, EpisymbolCache& cache) {
                                 return static_cast<const InlineList*>(l)->text_guard(cache);
                               },
                               &top, &episymbols()};
    LineState* ls = lines();
    if (!write_plain(pending.view(), out, ls, top.flags, before_node, g ? &*g : nullptr, next, list_guard)) return;
    if (top.pending.at != std::string::npos) settle_pending(top.pending, out, ls, *text_sims(), false);
    top.flags = InlineFlags{false, false, false, true, false};
  }

  // A node comes: the waiting text first, then what a node's sigil ends.
  void before_node(const Inline& in) {
    if (!text->started) start();
    if (has_pending) flush(&in);
    InlineList& top = list();
    LineState* ls = lines();
    // A node begins with the sigil (or a joiner before it), which ends a run.
    if (top.pending.at != std::string::npos) settle_pending(top.pending, out, ls, *text_sims(), true);
    if (ls && ls->needs_joiner(out, in)) {
      // Where the joiner itself would begin the closer, an empty comment
      // keeps the line apart instead.
      if (ls->spells_closer(std::string(ls->content(out)) + '|', in)) {
        out += kEmptyComment;
      } else {
        out += '|';
        ls->joiner_at = out.size() - 1;
        ls->joiner_keeps_closer = true;
      }
    }
    if (ls && ls->flow != Flow::StichosLine) ls->at_edge = false;
  }

  void on_leaf(const Inline& in) {
    before_node(in);
    InlineList& top = list();
    SimSpelling* s = text_sims();
    const std::size_t at = out.size() + 1;  // past the sigil
    if (write_leaf(in, out, lines(), s)) {
      watch_symbol(top.pending, in, at, out, s);
      // The symbol ends where its "(" begins.
      if (top.pending.at != std::string::npos) {
        top.pending.end = top.pending.scanned = at + symbol_of(in).size();
        settle_pending(top.pending, out, lines(), *s, false);
      }
    }
    top.flags = flags_after_node(in);
  }

  void on_open_group(const Inline& in) {
    before_node(in);
    SimSpelling* s = text_sims();
    // Made in place: a group is opened for every sim of a paragraph.
    InlineList& child = groups.emplace_back();
    if (const auto* e = std::get_if<EndoSimmere>(&in.node)) {
      child.owner = InlineList::Owner::Endo;
      const bool guarded = s && s->guards_run_ons();
      // A one-character symbol other than "(" always reads as itself.
      const bool plain = e->symbol.size() == 1 && e->symbol[0] != '(' && SimSpelling::is_ascii_symbol_byte(e->symbol[0]);
      bool braced = false;
      if (guarded && !plain &&
          (SimSpelling::never_reads_back(e->symbol) || SimSpelling::closer_changes_in_nfc(e->symbol, e->bracket_matching))) {
        std::string token = s->braced(e->symbol, describe(in));
        if (token != e->symbol) {
          child.closer_token = std::move(token);
          braced = true;
        }
      }
      out += '@';
      const std::size_t at = out.size();
      if (braced) {
        out += child.closer_token;
      } else {
        out += e->symbol;
        child.closer_token = episymbols().get(e->symbol, e->bracket_matching);
      }
      if (guarded && !braced && !SimSpelling::is_braced(e->symbol))
        child.pending = PendingSymbol{at, out.size(), out.size(), true, {}};
      child.guard = CloserGuard{{}, false};
    } else if (std::holds_alternative<EndoDiaphane>(in.node)) {
      child.owner = InlineList::Owner::Diaphane;
      out += "@@.";
      child.guard = CloserGuard{".", true};
    } else {
      child.owner = InlineList::Owner::Axioma;
      out += "@@:";
      child.guard = CloserGuard{":", true};
    }
  }

  void on_close_group(const Inline& closing) {
    // What the group holds ends: its waiting text before its closer.
    if (has_pending) flush(nullptr);
    InlineList& top = groups.back();
    LineState* ls = lines();
    SimSpelling* s = text_sims();
    // A closer that a line begins with must not begin the enclosing block's closer.
    // Only a paragraph's closer can begin a line: a line break in its content comes first.
    bool line_start = false;
    if (ls && !ls->closer.empty() && ls->flow == Flow::Paragraph) {
      std::string_view before = ls->content(out);
      line_start = before.size() < ls->closer.size() && ls->closer.starts_with(before);
    }
    close_group_tail(top, closing, s != nullptr && s->guards_run_ons());
    if (line_start && ls->content(out).starts_with(ls->closer)) {
      const std::size_t at = ls->body;
      out.insert(at, kEmptyComment);
      ls->moved(at + 1, kEmptyComment.size());
    }
    // A run still open goes on into the closer, whose sigil ends it.
    if (top.pending.at != std::string::npos) settle_pending(top.pending, out, ls, *s, true);
    // The closer is on the line now: what follows it is not at the line's start.
    if (ls && ls->flow != Flow::StichosLine) ls->at_edge = false;
    groups.pop_back();
    list().flags = flags_after_node(closing);
  }

  void close_group_tail(const InlineList& frame, const Inline& in, bool guarded) {
    if (const auto* e = std::get_if<EndoSimmere>(&in.node)) {
      std::string_view closer = frame.closer(episymbols());
      // After a node, the closer must not read as more of its suffix: "(" as
      // an onym after an empty suffix, "|" as its joiner, "-" as more of a genos.
      const InlineFlags& f = frame.flags;
      const bool genos_run =
          f.genos_end && !closer.empty() && (guarded ? genos_letter_start(closer) : genos_continuation_start(closer));
      if (f.after_suffix && !closer.empty() && (closer[0] == '|' || (closer[0] == '(' && f.bare_suffix) || genos_run))
        out += '|';
      // Nor may NFC join it to what is before it (a genos, a text, the opener).
      else if (guarded && uni::nfc_changes_join(out, closer)) {
        if (f.genos_end) {
          out += '|';
        } else {
          const CloserGuard own{closer, false};
          write_comment(out, f.prev_text ? &own : nullptr, ends_with(out, "\\|"));
        }
      }
      // Backslashes that end the last text would escape a "|" the closer begins with.
      if (f.prev_text && !closer.empty() && closer[0] == '|') double_trailing_backslashes(out);
      out += closer;
      out += '@';
      write_suffix(e->suffix, out);
    } else if (const auto* d = std::get_if<EndoDiaphane>(&in.node)) {
      out += ".@@";
      write_suffix(d->suffix, out);
    } else if (const auto* x = std::get_if<EndoAxioma>(&in.node)) {
      out += ":@@(";
      out += x->onym;
      out += ')';
    }
  }

  // The end of the flow's outermost list.
  void end_list() {
    if (has_pending) flush(nullptr);
    InlineList& top = text->outer;
    // What follows the list (a line's end) ends any symbol run.
    if (top.pending.at != std::string::npos) settle_pending(top.pending, out, lines(), *text_sims(), true);
  }

  void finish() {
    if (!sims || sims->respelled.empty()) return;
    auto& respelled = sims->respelled;
    std::sort(respelled.begin(), respelled.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
    std::string done;
    std::size_t size = out.size();
    for (const auto& r : respelled) size += r.token.size() - r.size;
    done.reserve(size);
    std::size_t from = 0;
    for (const auto& r : respelled) {
      done.append(out, from, r.at - from);
      done += r.token;
      from = r.at + r.size;
    }
    done.append(out, from, std::string::npos);
    out.swap(done);
    respelled.clear();
  }
};

// The line is walked into the writer itself, so that a lemma is written as
// the same events are anywhere.
namespace {

// Hands the inlines of one flow to the writer's inline level.
struct InlinesInto final : DocumentStream {
  StreamWriter::State& w;
  explicit InlinesInto(StreamWriter::State& s) : w(s) {}
  void header(const Document&) override {}
  void leaf_block(Block&) override {}
  void open(Block&) override {}
  void close(Block&) override {}
  void open_paragraph() override {}
  void close_paragraph() override {}
  void open_stichoi(Block&) override {}
  void open_line() override {}
  void close_line() override {}
  void stanza_break() override {}
  void close_stichoi(Block&) override {}
  void text(NodeText& t) override;
  void leaf(Inline& in) override;
  void open_group(Inline& in) override;
  void close_group(Inline& in) override;
};

void InlinesInto::text(NodeText& t) { w.on_text(t); }
void InlinesInto::leaf(Inline& in) { w.on_leaf(in); }
void InlinesInto::open_group(Inline& in) { w.on_open_group(in); }
void InlinesInto::close_group(Inline& in) { w.on_close_group(in); }

}  // namespace

// The line is walked into the writer itself, so that a lemma is written as
// the same events are anywhere.
void StreamWriter::State::line(Inlines& inlines, bool bar_escape) {
  open_text(Flow::SingleLine, bar_escape, false, true);
  InlinesInto into(*this);
  emit_inlines(inlines, into);
  const std::size_t start = text->start;
  close_text();
  drop_trailing_white_space(out, start);
}

StreamWriter::StreamWriter(std::string& out, WriterDialektoi* dialektoi)
    : s_(std::make_unique<State>(out, dialektoi)) {}
StreamWriter::~StreamWriter() = default;

void StreamWriter::header(const Document& doc) {
  s_->dialektos_id = doc.dialektos_id;
  s_->header_written = true;
  std::string& out = s_->out;
  out += "@@@!";
  out += doc.dialektos_id;
  if (doc.version) {
    out += '@';
    out += *doc.version;
  }
  out += '\n';
}

void StreamWriter::leaf_block(Block& b) { s_->leaf_block(b); }
void StreamWriter::open(Block& opening) { s_->open(opening); }
void StreamWriter::close(Block& closing) { s_->close(closing); }
void StreamWriter::open_paragraph() { s_->open_text(Flow::Paragraph, false, false, false); }
void StreamWriter::close_paragraph() { s_->close_paragraph(); }
void StreamWriter::open_stichoi(Block& opening) { s_->open_stichoi(opening); }
void StreamWriter::open_line() { s_->open_text(Flow::StichosLine, false, false, false); }
void StreamWriter::close_line() { s_->close_line(); }
void StreamWriter::stanza_break() { s_->verse->pending_break = true; }
void StreamWriter::close_stichoi(Block& closing) { s_->close_stichoi(closing); }
void StreamWriter::text(NodeText& text) { s_->on_text(text); }
void StreamWriter::leaf(Inline& node) { s_->on_leaf(node); }
void StreamWriter::open_group(Inline& opening) { s_->on_open_group(opening); }
void StreamWriter::close_group(Inline& closing) { s_->on_close_group(closing); }
void StreamWriter::finish() { s_->finish(); }

std::string write_document_text(const Document& doc, std::size_t expected_size, WriterDialektoi* dialektoi) {
  std::string out;
  out.reserve(expected_size);
  StreamWriter writer(out, dialektoi);
  Document copy = doc;
  emit_document(copy, writer);
  writer.finish();
  return out;
}

std::pair<std::string, std::string> para_simmere_closers(const ParaSimmere& b, WriterDialektoi& dialektoi,
                                                         const std::string& id) {
  SimSpelling sims(dialektoi);
  sims.enter(&id);
  const std::string token = block_token(b.symbol, b.bracket_matching, b.taxis, &sims);
  const std::string& written = token.empty() ? b.symbol : token;
  std::string closer = token.empty() && !SimSpelling::is_braced(b.symbol) ? make_episymbol(b.symbol, b.bracket_matching) : written;
  closer += '@';
  auto other = other_spelling(b, written, sims);
  return {std::move(closer), other ? std::move(other->second) : std::string()};
}

void write_blocks(const Blocks& blocks, std::string& out) {
  StreamWriter writer(out, nullptr);
  Blocks copy = blocks;
  emit_blocks(copy, writer);
}

void write_inlines(const Inlines& inlines, std::string& out, bool after_node,
                   std::optional<std::string_view> closing) {
  StreamWriter::State s(out, nullptr);
  s.open_text(Flow::Free, after_node, after_node, true);
  s.text->has_lines = false;
  if (closing) s.text->outer.guard = CloserGuard{*closing, false};
  Inlines copy = inlines;
  InlinesInto into(s);
  emit_inlines(copy, into);
  s.close_text();
}

void write_text(std::string_view text, std::string& out, bool after_node, bool before_node) {
  write_escaped(text, out, after_node, after_node, before_node);
}

namespace {

void write_escaped(std::string_view text, std::string& out, bool bar_escape, bool suffix_guard,
                   bool before_node) {
  if (text.empty()) return;
  if (suffix_guard) write_suffix_joiner(text, out);
  const std::size_t k = text.size();
  std::size_t run_start = 0;  // start of the pending plain run
  // The next of each of the three characters, each looked for again only
  // once it is passed: the C library's byte search, and linear.
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t next_at = text.find('@'), next_bar = text.find('|'), next_backslash = text.find('\\');
  for (std::size_t i = 0; i < k; ++i) {
    if (next_at != kNone && next_at < i) next_at = text.find('@', i);
    if (next_bar != kNone && next_bar < i) next_bar = text.find('|', i);
    if (next_backslash != kNone && next_backslash < i) next_backslash = text.find('\\', i);
    i = std::min({next_at, next_bar, next_backslash});
    if (i == kNone) break;
    char c = text[i];
    out.append(text, run_start, i - run_start);
    if (c == '@') {
      out += "\\@";
      run_start = i + 1;
    } else if (c == '|') {
      if ((i == 0 && bar_escape) || (i == k - 1 && before_node)) out += '\\';
      out += '|';
      run_start = i + 1;
    } else {
      // A backslash run stays literal unless a sigil or "|" follows it; then
      // each of its backslashes is written twice.
      std::size_t j = i;
      while (j < k && text[j] == '\\') ++j;
      std::size_t r = j - i;
      bool doubled = j < k ? (text[j] == '@' || text[j] == '|') : before_node;
      out.append(doubled ? 2 * r : r, '\\');
      i = j - 1;
      run_start = j;
    }
  }
  out.append(text, run_start, k - run_start);
}

}  // namespace

void write_suffix(const Suffix& suffix, std::string& out) {
  // Most nodes have none.
  if (suffix.empty()) return;
  if (suffix.onym) {
    out += '(';
    out += *suffix.onym;
    out += ')';
  }
  for (const std::string& g : suffix.genoses) {
    out += '.';
    out += g;
  }
}

}  // namespace velra
