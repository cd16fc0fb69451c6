#include "dendron/writer.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>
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
  [[gnu::always_inline]] std::string_view get(const EndoSimmere& e) {
    for (Entry& x : entries_)
      if (x.used && x.bracket_matching == e.bracket_matching && x.symbol.size() == e.symbol.size() &&
          memcmp(x.symbol.data(), e.symbol.data(), x.symbol.size()) == 0)
        return x.episymbol;
    Entry& x = entries_[next_];
    next_ = (next_ + 1) % entries_.size();
    x.symbol = e.symbol;
    x.bracket_matching = e.bracket_matching;
    x.episymbol = make_episymbol(e.symbol, e.bracket_matching);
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
  static bool is_ascii_symbol_byte(char c) {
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

void write_paragraph(const Inlines& inlines, std::string& out, ContainerClosing* closing, SimSpelling* sims);
struct LineState;
// The end of a paragraph's text written from `start` on.
void end_paragraph(std::string& out, std::size_t start, const LineState& lines);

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
      write_paragraph(Inlines{Inline{PlainText{std::string(line)}}}, out, nullptr, nullptr);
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

void write_opener_lemma(const Inlines& lemma, std::string& out, SimSpelling* sims);
void write_closer_tail(const Suffix& suffix, const Inlines& hypograph, std::string& out, SimSpelling* sims);
void write_stanzas(const std::vector<Stanza>& stanzas, std::string& out, std::string_view episymbol,
                   SimSpelling* sims);
std::string write_stichoi_opener(const Stichoi& b, std::string& out, SimSpelling* sims);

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

// Writes a block, or a container's opening part: then its children come
// next, and `child` is their closing. `closing`: that of the container
// whose children these are (none at the top), whose closer a paragraph line
// must not spell.
const Blocks* write_block_open(const Block& block, std::string& out, ContainerClosing* closing, ContainerClosing& child,
                               SimSpelling* sims) {
  return std::visit(
      [&](const auto& b) -> const Blocks* {
        using T = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<T, Paragraph>) {
          write_paragraph(b.inlines, out, closing, sims);
          out += '\n';
        } else if constexpr (std::is_same_v<T, ParaSimmere>) {
          std::string token = block_token(b.symbol, b.bracket_matching, b.taxis, sims);
          out += '@';
          const std::size_t token_at = out.size();
          const std::string& written = token.empty() ? b.symbol : token;
          out += written;
          write_taxis(b.taxis, out);
          write_opener_lemma(b.lemma, out, sims);
          if (sims != nullptr && sims->guards_run_ons()) {
            child.para = &b;
            child.token_at = token_at;
            child.token_size = written.size();
            child.scanned = out.size();
          }
          child.closer = token.empty() ? make_episymbol(b.symbol, b.bracket_matching) : std::move(token);
          child.closer += '@';
          return &b.children;
        } else if constexpr (std::is_same_v<T, Stichoi>) {
          const std::string closer = write_stichoi_opener(b, out, sims);
          write_stanzas(b.stanzas, out, closer, sims);
          out += closer;
          write_closer_tail(b.suffix, b.hypograph, out, sims);
        } else if constexpr (std::is_same_v<T, Diaphane>) {
          out += "@@@.\n";
          child.closer = ".@@@";
          return &b.children;
        } else if constexpr (std::is_same_v<T, MonadEnlexis>) {
          write_verbatim_block(b, out);
        } else if constexpr (std::is_same_v<T, Englossis>) {
          out += "@@@!(";
          out += b.dialektos_id;
          out += ")\n";
          child.closer = "!@@@";
          return &b.children;
        } else if constexpr (std::is_same_v<T, Enmedia>) {
          out += "@@@@(";
          out += b.path;
          out += ")\n";
        } else if constexpr (std::is_same_v<T, EnmediaHash>) {
          out += "@@@@[SHA256:";
          out += b.hash;
          out += "]\n";
        } else if constexpr (std::is_same_v<T, Anaphor>) {
          out += "@@@(";
          out += b.path;
          out += ")\n";
        } else if constexpr (std::is_same_v<T, AnaphorEnlexis>) {
          out += "@@@+(";
          out += b.path;
          out += ")\n";
        } else if constexpr (std::is_same_v<T, ParaAxioma>) {
          out += "@@@:\n";
          child.closer = ":@@@";
          return &b.children;
        } else if constexpr (std::is_same_v<T, BlockAxiomaRef>) {
          out += b.enlexis ? "@@@+(:" : "@@@(:";
          out += b.reference;
          out += ":)\n";
        }
        return nullptr;
      },
      block.node);
}

// The closing part of a container, after its children; `child_episymbol` as
// write_block_open gave it.
void write_block_close(const Block& block, std::string& out, std::string_view child_episymbol, SimSpelling* sims) {
  if (const auto* p = std::get_if<ParaSimmere>(&block.node)) {
    out += child_episymbol;
    write_closer_tail(p->suffix, p->hypograph, out, sims);
  } else if (const auto* d = std::get_if<Diaphane>(&block.node)) {
    out += ".@@@";
    write_suffix(d->suffix, out);
    out += '\n';
  } else if (const auto* e = std::get_if<Englossis>(&block.node)) {
    out += "!@@@";
    write_suffix(e->suffix, out);
    out += '\n';
  } else if (const auto* a = std::get_if<ParaAxioma>(&block.node)) {
    out += ":@@@(";
    out += a->onym;
    out += ")\n";
  }
}

// ---- inline level ----

bool is_text(const Inline& in) { return std::holds_alternative<PlainText>(in.node); }
bool is_empty_text(const Inline& in) {
  const auto* t = std::get_if<PlainText>(&in.node);
  return t != nullptr && t->text.empty();
}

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
  return !(at(0) | at(n / 2) | at(n - 1));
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
struct PendingSymbol {
  std::size_t at = std::string::npos;  // where the symbol begins (npos: none)
  std::size_t end = 0;                 // where it ends
  std::size_t scanned = 0;             // how far the run is known to go
  const Inline* node = nullptr;        // an endo-simmere opening, a deixis or a monosim
};

const std::string& symbol_of(const Inline& in) {
  if (const auto* d = std::get_if<Deixis>(&in.node)) return d->symbol;
  if (const auto* m = std::get_if<Monosim>(&in.node)) return m->symbol;
  return std::get<EndoSimmere>(in.node).symbol;
}

// The node as the error that it cannot be written shows it.
std::string describe(const Inline& in) {
  if (const auto* d = std::get_if<Deixis>(&in.node)) return "deixis `@" + d->symbol + "(" + d->onym + ")`";
  if (const auto* m = std::get_if<Monosim>(&in.node)) return "monosim `@" + m->symbol + "(" + m->param + ")`";
  return "endo-simmere `@" + std::get<EndoSimmere>(in.node).symbol + "`";
}

// Starts watching the symbol of a deixis or monosim just written: its run
// goes on into its "(", which only a symbol holding "(" can take in.
void watch_symbol(PendingSymbol& p, const Inline& in, std::size_t at, const std::string& out, SimSpelling* sims) {
  if (sims == nullptr || !sims->guards_run_ons() || SimSpelling::is_braced(symbol_of(in)) || !sims->paren_inside())
    return;
  p = PendingSymbol{at, out.size(), out.size(), &in};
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
  const Inline& in = *p.node;
  const std::string& symbol = symbol_of(in);
  if (!sims.runs_on(std::string_view(out).substr(at, i - at), symbol)) return;
  std::string mend = std::holds_alternative<EndoSimmere>(in.node) ? symbol + std::string(kEmptyComment) : sims.braced(symbol, describe(in));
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

// An inline list being written: the nodes with children are opened and
// closed on an explicit stack, so nesting costs heap, not stack.
struct OpenList {
  const Inline* at = nullptr;   // the next node of the list
  const Inline* end = nullptr;
  std::optional<CloserGuard> guard;  // its tail is `closer` when empty
  const Inline* owner = nullptr;     // the node whose children these are
  InlineFlags flags{false, false, false, false, false};
  const std::string* braced = nullptr;  // the owner's token in braces, where its symbol cannot be written
  PendingSymbol pending;  // the last symbol written in this list, while its run may go on

  // Provided, so that a frame pushed for each node is not cleared whole
  // before its members are set.
  OpenList() {}

  void take(const Inlines* list) {
    at = list->data();
    end = at + list->size();
  }

  // The guard for this list's texts, valid until the cache is asked again.
  // An endo-simmere's closer is looked up only for the texts a node follows.
  std::optional<CloserGuard> text_guard(EpisymbolCache& episymbols) const {
    const auto* e = owner ? std::get_if<EndoSimmere>(&owner->node) : nullptr;
    if (guard && guard->tail.empty() && e != nullptr)
      return CloserGuard{braced ? std::string_view(*braced) : episymbols.get(*e), guard->two_sigil_nodes_only};
    return guard;
  }
};

// The children of a node that has them, with the closer that ends it.
// `tokens` keeps the braced tokens of the open nodes.
const Inlines* open_children(const Inline& in, std::string& out, OpenList& frame, SimSpelling* sims,
                             std::vector<std::unique_ptr<std::string>>& tokens) {
  if (const auto* e = std::get_if<EndoSimmere>(&in.node)) {
    const bool guarded = sims && sims->guards_run_ons();
    // A one-character symbol other than "(" always reads as itself.
    const bool plain = e->symbol.size() == 1 && e->symbol[0] != '(' && SimSpelling::is_ascii_symbol_byte(e->symbol[0]);
    if (guarded && !plain &&
        (SimSpelling::never_reads_back(e->symbol) || SimSpelling::closer_changes_in_nfc(e->symbol, e->bracket_matching))) {
      std::string token = sims->braced(e->symbol, describe(in));
      if (token != e->symbol) frame.braced = tokens.emplace_back(std::make_unique<std::string>(std::move(token))).get();
    }
    out += '@';
    const std::size_t at = out.size();
    out += frame.braced ? std::string_view(*frame.braced) : std::string_view(e->symbol);
    if (guarded && !frame.braced && !SimSpelling::is_braced(e->symbol))
      frame.pending = PendingSymbol{at, out.size(), out.size(), &in};
    frame.guard = CloserGuard{{}, false};
    return &e->children;
  }
  if (const auto* d = std::get_if<EndoDiaphane>(&in.node)) {
    out += "@@.";
    frame.guard = CloserGuard{".", true};
    return &d->children;
  }
  if (const auto* x = std::get_if<EndoAxioma>(&in.node)) {
    out += "@@:";
    frame.guard = CloserGuard{":", true};
    return &x->children;
  }
  return nullptr;
}

void close_children(const OpenList& frame, std::string& out, EpisymbolCache& episymbols, bool guarded) {
  const Inline& in = *frame.owner;
  if (const auto* e = std::get_if<EndoSimmere>(&in.node)) {
    std::string_view closer = frame.braced ? std::string_view(*frame.braced) : episymbols.get(*e);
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

[[gnu::always_inline]] inline InlineFlags flags_after_node(const Inline& in) {
  const Suffix* s = suffix_of(in);
  return InlineFlags{true, s != nullptr, s != nullptr && !s->genoses.empty(), false, s != nullptr && s->empty()};
}

// Writes one inline list; the nodes with children are opened and closed on
// an explicit stack, so nesting costs heap, not stack. The outermost list may
// come in pieces (`run` once per piece, the last with `final`): a text is
// written only once the next node that is not an empty text is known, and a
// symbol's run is settled at the end only once the list has ended, so that
// the pieces are written exactly as the list would be whole.
//
// `bar_escape`: a "|" first in the first text is escaped (it follows a node,
// or starts a hypograph). `after_suffix`: the first text follows a node that
// reads a suffix, which the text must not extend.
class InlineListWriter {
 public:
  [[gnu::always_inline]] InlineListWriter(std::string& out, bool bar_escape, bool after_suffix, std::optional<CloserGuard> guard,
                   LineState* lines)
      : out_(out), lines_(lines), sims_(lines ? lines->sims : nullptr),
        episymbols_(sims_ ? sims_->episymbols : own_episymbols_.emplace()) {
    stack_.reserve(8);
    OpenList& outer = stack_.emplace_back();
    outer.guard = guard;
    outer.flags = InlineFlags{bar_escape, after_suffix, false, false, false};
  }

  // Writes the outermost list's nodes [from, to) as far as they can be
  // written; returns where it stopped (`to` when `final`). Past `final`, the
  // writer is done.
  const Inline* run(const Inline* from, const Inline* to, bool final);

  // The symbol of an outermost node whose run may go on into what comes
  // next (null: none). Its node must stay where it is until the next `run`;
  // `moved` tells where it went if it moved.
  const Inline* pending_node() const {
    const PendingSymbol& p = stack_.front().pending;
    return p.at == std::string::npos ? nullptr : p.node;
  }
  void moved(const Inline* node) { stack_.front().pending.node = node; }

 private:
  std::string& out_;
  LineState* lines_;
  SimSpelling* sims_;
  std::optional<EpisymbolCache> own_episymbols_;
  EpisymbolCache& episymbols_;
  // From the call's pool: a list is written for every paragraph and line.
  std::vector<OpenList, NodeAllocator<OpenList>> stack_;
  // The braced tokens of the open nodes, innermost last.
  std::vector<std::unique_ptr<std::string>> tokens_;
};

const Inline* InlineListWriter::run(const Inline* from, const Inline* to, bool final) {
  std::string& out = out_;
  LineState* lines = lines_;
  SimSpelling* sims = sims_;
  EpisymbolCache& episymbols = episymbols_;
  auto& stack = stack_;
  stack.front().at = from;
  stack.front().end = to;
  while (!stack.empty()) {
    OpenList& top = stack.back();
    if (top.at == top.end) {
      if (top.owner == nullptr) {
        if (!final) return top.at;
        // What follows the list (a line's end) ends any symbol run.
        if (top.pending.at != std::string::npos) settle_pending(top.pending, out, lines, *sims, true);
        stack.pop_back();
        continue;
      }
      const Inline* owner = top.owner;
      // A closer that a line begins with must not begin the enclosing block's closer.
      // Only a paragraph's closer can begin a line: a line break in its content comes first.
      bool line_start = false;
      if (lines && !lines->closer.empty() && lines->flow == Flow::Paragraph) {
        std::string_view before = lines->content(out);
        line_start = before.size() < lines->closer.size() && lines->closer.starts_with(before);
      }
      close_children(top, out, episymbols, sims != nullptr && sims->guards_run_ons());
      if (line_start && lines->content(out).starts_with(lines->closer)) {
        const std::size_t at = lines->body;
        out.insert(at, kEmptyComment);
        lines->moved(at + 1, kEmptyComment.size());
      }
      // A run still open goes on into the closer, whose sigil ends it.
      if (top.pending.at != std::string::npos) settle_pending(top.pending, out, lines, *sims, true);
      // The closer is on the line now: what follows it is not at the line's start.
      if (lines && lines->flow != Flow::StichosLine) lines->at_edge = false;
      if (top.braced != nullptr) tokens_.pop_back();
      stack.pop_back();
      stack.back().flags = flags_after_node(*owner);
      continue;
    }
    const Inline& in = *top.at;
    if (is_empty_text(in)) {
      ++top.at;
      continue;
    }
    // Empty texts print nothing and so must not sway the flags either.
    const Inline* next = top.at + 1;
    while (next != top.end && is_empty_text(*next)) ++next;
    if (const auto* t = std::get_if<PlainText>(&in.node)) {
      // A text at the end of a piece waits for what follows it.
      if (!final && next == top.end && top.owner == nullptr) return top.at;
      ++top.at;
      bool before_node = next != top.end && !is_text(*next);
      std::optional<CloserGuard> g = before_node ? top.text_guard(episymbols) : std::nullopt;
      const ListGuard list_guard{[](const void* list, EpisymbolCache& cache) {
                                   return static_cast<const OpenList*>(list)->text_guard(cache);
                                 },
                                 &top, &episymbols};
      if (!write_plain(t->text, out, lines, top.flags, before_node, g ? &*g : nullptr, before_node ? next : nullptr,
                       list_guard))
        continue;
      if (top.pending.at != std::string::npos) settle_pending(top.pending, out, lines, *sims, false);
      top.flags = InlineFlags{false, false, false, true, false};
      continue;
    }
    ++top.at;
    // A node begins with the sigil (or a joiner before it), which ends a run.
    if (top.pending.at != std::string::npos) settle_pending(top.pending, out, lines, *sims, true);
    if (lines && lines->needs_joiner(out, in)) {
      // Where the joiner itself would begin the closer, an empty comment
      // keeps the line apart instead.
      if (lines->spells_closer(std::string(lines->content(out)) + '|', in)) {
        out += kEmptyComment;
      } else {
        out += '|';
        lines->joiner_at = out.size() - 1;
        lines->joiner_keeps_closer = true;
      }
    }
    if (lines && lines->flow != Flow::StichosLine) lines->at_edge = false;
    if (std::holds_alternative<EndoSimmere>(in.node) || std::holds_alternative<EndoDiaphane>(in.node) ||
        std::holds_alternative<EndoAxioma>(in.node)) {
      OpenList& child = stack.emplace_back();
      child.owner = &in;
      child.take(open_children(in, out, child, sims, tokens_));
      continue;
    }
    const std::size_t at = out.size() + 1;  // past the sigil
    if (write_leaf(in, out, lines, sims)) {
      watch_symbol(top.pending, in, at, out, sims);
      // The symbol ends where its "(" begins.
      if (top.pending.at != std::string::npos) top.pending.end = top.pending.scanned = at + symbol_of(in).size();
      if (top.pending.at != std::string::npos) settle_pending(top.pending, out, lines, *sims, false);
    }
    top.flags = flags_after_node(in);
  }
  return to;
}

void write_inline_list(const Inlines& inlines, std::string& out, bool bar_escape, bool after_suffix,
                       std::optional<CloserGuard> guard, LineState* lines) {
  InlineListWriter writer(out, bar_escape, after_suffix, guard, lines);
  writer.run(inlines.data(), inlines.data() + inlines.size(), true);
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

// A paragraph that the reader would read as nothing is not written.
bool is_written(const Block& b) {
  const auto* p = std::get_if<Paragraph>(&b.node);
  return p == nullptr || !writes_nothing(p->inlines);
}

// One line of its own flow: a lemma, a hypograph or a stichos line.
void write_line(const Inlines& inlines, std::string& out, Flow flow, bool bar_escape,
                std::string_view episymbol, SimSpelling* sims) {
  LineState line = line_state(flow, episymbol, out.size(), sims);
  const std::size_t start = out.size();
  write_inline_list(inlines, out, bar_escape, false, std::nullopt, &line);
  drop_trailing_white_space(out, start);
}

}  // namespace

bool writes_nothing(const Inlines& inlines) {
  for (const Inline& in : inlines) {
    const auto* t = std::get_if<PlainText>(&in.node);
    if (t == nullptr || !is_white_space_only(t->text)) return false;
  }
  return true;
}

namespace {
void write_block_range(const Block* first, const Block* last, std::string& out, ContainerClosing* closing,
                       SimSpelling* sims, const std::string* dialektos_id);
template <class B, class Hooks>
void write_block_tree(B* first, B* last, std::string& out, ContainerClosing* closing, Hooks& hooks, SimSpelling* sims,
                      const std::string* dialektos_id);
}  // namespace

std::string write_document_text(const Document& doc, std::size_t expected_size, WriterDialektoi* dialektoi) {
  std::string out;
  out.reserve(expected_size);
  TopBlockWriter writer(out, dialektoi);
  writer.header(doc);
  for (const Block& b : doc.blocks) writer.block(b);
  writer.finish();
  return out;
}

// An open container: the block (its children still to come), the
// episymbol its children are written against, and what its list has had.
struct TopBlockWriter::Level {
  Block container;
  ContainerClosing closing;
  BlockSeparation blocks;
  const std::string* dialektos_id;  // what its children are written in
};

// A paragraph being written as its top-level inlines come, in the caller's
// list. Until a node other than white space comes, nothing is written (such
// a paragraph is not written at all); then its blank line and its nodes.
struct TopBlockWriter::ParagraphStream {
  std::size_t checked = 0;  // the nodes of the list known to be white space, while nothing is written
  std::size_t written = 0;  // the nodes of the list written
  std::size_t pending = 0;  // the node whose symbol's run is pending, if any
  std::size_t start = 0;    // where the paragraph's text begins in the output
  LineState lines;
  std::optional<InlineListWriter> writer;  // once the paragraph is known to be written
};

TopBlockWriter::TopBlockWriter(std::string& out, WriterDialektoi* dialektoi)
    : out_(out), sims_(dialektoi ? std::make_unique<SimSpelling>(*dialektoi) : nullptr) {}
TopBlockWriter::~TopBlockWriter() = default;

void TopBlockWriter::header(const Document& doc) {
  dialektos_id_ = doc.dialektos_id;
  out_ += "@@@!";
  out_ += doc.dialektos_id;
  if (doc.version) {
    out_ += '@';
    out_ += *doc.version;
  }
  out_ += '\n';
}

ContainerClosing* TopBlockWriter::current_closing() const { return open_.empty() ? nullptr : &open_.back()->closing; }

void TopBlockWriter::block(const Block& b) {
  if (!is_written(b)) return;
  separate(b);
  write_block_range(&b, &b + 1, out_, current_closing(), sims_.get(), current_dialektos());
}

const std::string* TopBlockWriter::current_dialektos() const {
  return open_.empty() ? &dialektos_id_ : open_.back()->dialektos_id;
}

void TopBlockWriter::block(Block& b, BlockHooks& hooks) {
  // The first block is prepared before it is asked whether it is written.
  hooks.before(b);
  if (!is_written(b)) {
    hooks.after(b);
    return;
  }
  separate(b);
  struct FirstDone {
    BlockHooks& hooks;
    Block* first;
    void before(Block& x) {
      if (&x != first) hooks.before(x);
    }
    void after(Block& x) { hooks.after(x); }
  } calls{hooks, &b};
  write_block_tree(&b, &b + 1, out_, current_closing(), calls, sims_.get(), current_dialektos());
}

void TopBlockWriter::open(Block& container, BlockHooks& hooks) {
  // Taken over first: the hooks may keep pointers into it until `after`.
  auto level = std::make_unique<Level>();
  level->container = std::move(container);
  Block& b = level->container;
  hooks.before(b);
  separate(b);
  ContainerClosing* closing = current_closing();
  if (closing && sims_) closing->child_opens(out_, *sims_);
  if (sims_) sims_->enter(current_dialektos());
  write_block_open(b, out_, closing, level->closing, sims_.get());
  const auto* e = std::get_if<Englossis>(&b.node);
  level->dialektos_id = e ? &e->dialektos_id : current_dialektos();
  open_.push_back(std::move(level));
}

namespace {
struct NoBlockHooks final : BlockHooks {
  void before(Block&) override {}
  void after(Block&) override {}
};
}  // namespace

void TopBlockWriter::open(Block& container) {
  NoBlockHooks none;
  open(container, none);
}

void TopBlockWriter::close(const Block& closed) {
  std::unique_ptr<Level> level = std::move(open_.back());
  open_.pop_back();
  if (sims_) sims_->enter(current_dialektos());
  write_block_close(closed, out_, level->closing.closer, sims_.get());
  if (ContainerClosing* closing = current_closing()) closing->child_closed(out_);
}

void TopBlockWriter::close(BlockHooks& hooks) {
  std::unique_ptr<Level> level = std::move(open_.back());
  open_.pop_back();
  if (sims_) sims_->enter(current_dialektos());
  write_block_close(level->container, out_, level->closing.closer, sims_.get());
  if (ContainerClosing* closing = current_closing()) closing->child_closed(out_);
  hooks.after(level->container);
}

void TopBlockWriter::finish() {
  if (!sims_ || sims_->respelled.empty()) return;
  auto& respelled = sims_->respelled;
  std::sort(respelled.begin(), respelled.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
  std::string done;
  std::size_t size = out_.size();
  for (const auto& r : respelled) size += r.token.size() - r.size;
  done.reserve(size);
  std::size_t from = 0;
  for (const auto& r : respelled) {
    done.append(out_, from, r.at - from);
    done += r.token;
    from = r.at + r.size;
  }
  done.append(out_, from, std::string::npos);
  out_.swap(done);
  respelled.clear();
}

void TopBlockWriter::open_paragraph() {
  if (!paragraph_) paragraph_ = std::make_unique<ParagraphStream>();
}

std::size_t TopBlockWriter::paragraph_piece(const Inlines& inlines) { return write_piece(inlines, false); }

void TopBlockWriter::close_paragraph(const Inlines& rest) {
  write_piece(rest, true);
  ParagraphStream& p = *paragraph_;
  if (p.writer) {
    end_paragraph(out_, p.start, p.lines);
    out_ += '\n';
  }
  p.writer.reset();
  p.checked = p.written = p.pending = 0;
}

std::size_t TopBlockWriter::write_piece(const Inlines& inlines, bool last) {
  ParagraphStream& p = *paragraph_;
  if (!p.writer) {
    bool blank = true;
    for (; p.checked < inlines.size() && blank; ++p.checked) {
      const auto* t = std::get_if<PlainText>(&inlines[p.checked].node);
      blank = t != nullptr && is_white_space_only(t->text);
    }
    if (blank) return 0;
    separate(false);
    if (sims_) sims_->enter(current_dialektos());
    p.start = out_.size();
    p.lines = paragraph_lines(current_closing(), out_.size(), sims_.get());
    p.writer.emplace(out_, false, false, std::nullopt, &p.lines);
  }
  const Inline* base = inlines.data();
  // The list may have moved since: the pending node is found by its place.
  if (p.writer->pending_node()) p.writer->moved(base + p.pending);
  p.written = static_cast<std::size_t>(p.writer->run(base + p.written, base + inlines.size(), last) - base);
  std::size_t done = p.written;
  if (const Inline* still = p.writer->pending_node()) {
    p.pending = static_cast<std::size_t>(still - base);
    done = std::min(done, p.pending);
  }
  // Nodes are let go once at least as many as stay: moving what stays to
  // the front of the list costs no more than what went.
  if (done == 0 || 2 * done < inlines.size()) return 0;
  p.written -= done;
  p.pending -= std::min(p.pending, done);
  return done;
}

void TopBlockWriter::separate(const Block& b) { separate(is_line_reference(b)); }

void TopBlockWriter::separate(bool line_reference) {
  if (!open_.empty()) return open_.back()->blocks.before(line_reference, out_);
  // A blank line after the header, and between blocks but two line references.
  if (!any_ || (!line_reference && !prev_line_reference_)) out_ += '\n';
  any_ = true;
  prev_line_reference_ = line_reference;
}

namespace {

// Hooks that see each block of a tree being written, in document order:
// `before` when the writer reaches it, `after` once it and all it holds are
// written. Through them a tree can be prepared and let go block by block.
struct NoHooks {
  void before(const Block&) {}
  void after(const Block&) {}
};

template <class B, class Hooks>
void write_block_tree(B* first, B* last, std::string& out, ContainerClosing* closing, Hooks& hooks, SimSpelling* sims,
                      const std::string* dialektos_id) {
  // The lists being written, innermost last, each with the container whose
  // closing part follows it (none for the outermost, whose closing, if
  // any, is the caller's): nesting costs heap, not stack.
  struct Open {
    B* next;
    B* end;
    B* container;
    ContainerClosing own;
    ContainerClosing* outer;  // the outermost list's closing, the caller's (none at the top)
    BlockSeparation blocks;
    const std::string* dialektos_id;  // what this list is written in
    // Not kept as a pointer to `own`: the frames move as the stack grows.
    ContainerClosing* closing() { return container ? &own : outer; }
  };
  // From the call's pool: a tree is written for every top-level block.
  std::vector<Open, NodeAllocator<Open>> open;
  open.reserve(4);
  open.push_back(Open{first, last, nullptr, {}, closing, {}, dialektos_id});
  while (!open.empty()) {
    Open& top = open.back();
    if (top.next == top.end) {
      B* container = top.container;
      const std::string epi = std::move(top.own.closer);
      open.pop_back();
      if (container != nullptr) {
        if (sims) sims->enter(open.back().dialektos_id);
        write_block_close(*container, out, epi, sims);
        if (ContainerClosing* c = open.back().closing()) c->child_closed(out);
        hooks.after(*container);
      }
      continue;
    }
    B& b = *top.next++;
    hooks.before(b);
    if (!is_written(b)) {
      hooks.after(b);
      continue;
    }
    top.blocks.before(b, out);
    if (sims) sims->enter(top.dialektos_id);
    ContainerClosing* closing_here = top.closing();
    // Most blocks are paragraphs: written at once.
    if (const auto* p = std::get_if<Paragraph>(&b.node)) {
      write_paragraph(p->inlines, out, closing_here, sims);
      out += '\n';
      hooks.after(b);
      continue;
    }
    if (closing_here && sims) closing_here->child_opens(out, *sims);
    ContainerClosing child;
    if (const Blocks* children = write_block_open(b, out, closing_here, child, sims)) {
      // The children are the container's own: as writable as it is.
      B* data = const_cast<B*>(children->data());
      const auto* e = std::get_if<Englossis>(&b.node);
      const std::string* id = e ? &e->dialektos_id : top.dialektos_id;
      open.push_back(Open{data, data + children->size(), &b, std::move(child), nullptr, {}, id});
    } else {
      hooks.after(b);
    }
  }
}

void write_block_range(const Block* first, const Block* last, std::string& out, ContainerClosing* closing,
                       SimSpelling* sims, const std::string* dialektos_id) {
  NoHooks none;
  write_block_tree(first, last, out, closing, none, sims, dialektos_id);
}

void write_paragraph(const Inlines& inlines, std::string& out, ContainerClosing* closing, SimSpelling* sims) {
  LineState lines = paragraph_lines(closing, out.size(), sims);
  const std::size_t start = out.size();
  write_inline_list(inlines, out, false, false, std::nullopt, &lines);
  end_paragraph(out, start, lines);
}

void write_opener_lemma(const Inlines& lemma, std::string& out, SimSpelling* sims) {
  if (!writes_nothing(lemma)) {
    out += ' ';
    write_line(lemma, out, Flow::SingleLine, false, {}, sims);
  }
  out += '\n';
}

// The part of the closer line after the episymbol and sigil. A hypograph is
// separated from the closer by a blank, which already ends any suffix, so
// it needs no suffix joiner; a "|" first in it is still escaped.
void write_closer_tail(const Suffix& suffix, const Inlines& hypograph, std::string& out, SimSpelling* sims) {
  write_suffix(suffix, out);
  if (!writes_nothing(hypograph)) {
    out += ' ';
    write_line(hypograph, out, Flow::SingleLine, true, {}, sims);
  }
  out += '\n';
}

// The opener line of a verse block; returns its closer (episymbol and
// sigil), which its lines must not spell.
std::string write_stichoi_opener(const Stichoi& b, std::string& out, SimSpelling* sims) {
  std::string token = b.symbol ? block_token(*b.symbol, b.bracket_matching, b.taxis, sims) : std::string();
  if (b.symbol) {
    out += '@';
    out += token.empty() ? *b.symbol : token;
    write_taxis(b.taxis, out);
  } else {
    out += "@@@=";
  }
  write_opener_lemma(b.lemma, out, sims);
  // A line block's closer "=@@@" cannot be spelled by text and nodes.
  if (!b.symbol) return "=@@@";
  std::string epi = !token.empty() ? std::move(token) : make_episymbol(*b.symbol, b.bracket_matching);
  epi += '@';
  return epi;
}

// The reader takes a line that is empty to it as a stanza break, several in
// a row or at an edge of the block as none, and never stores an empty
// stanza; the lines are written as it will read them.
struct StanzaLines {
  bool written = false;
  bool pending_break = false;

  void line(const Inlines& line, std::string& out, std::string_view episymbol, SimSpelling* sims) {
    if (writes_nothing(line)) {
      pending_break = true;
      return;
    }
    if (pending_break && written) out += '\n';
    pending_break = false;
    written = true;
    write_line(line, out, Flow::StichosLine, false, episymbol, sims);
    out += '\n';
  }
};

void write_stanzas(const std::vector<Stanza>& stanzas, std::string& out, std::string_view episymbol,
                   SimSpelling* sims) {
  StanzaLines lines;
  for (const Stanza& stanza : stanzas) {
    for (const Inlines& line : stanza) lines.line(line, out, episymbol, sims);
    lines.pending_break = true;
  }
}

}  // namespace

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
  write_block_range(blocks.data(), blocks.data() + blocks.size(), out, nullptr, nullptr, nullptr);
}

void write_inlines(const Inlines& inlines, std::string& out, bool after_node,
                   std::optional<std::string_view> closing) {
  std::optional<CloserGuard> guard;
  if (closing) guard = CloserGuard{*closing, false};
  write_inline_list(inlines, out, after_node, after_node, guard, nullptr);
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

void TopBlockWriter::open_stichoi(const Block& opening) {
  separate(opening);
  if (sims_) sims_->enter(current_dialektos());
  stichoi_closer_ = write_stichoi_opener(std::get<Stichoi>(opening.node), out_, sims_.get());
  stichoi_written_ = stichoi_break_ = false;
}

void TopBlockWriter::stichoi_line(const Inlines& line) {
  if (sims_) sims_->enter(current_dialektos());
  StanzaLines lines{stichoi_written_, stichoi_break_};
  lines.line(line, out_, stichoi_closer_, sims_.get());
  stichoi_written_ = lines.written;
  stichoi_break_ = lines.pending_break;
}

void TopBlockWriter::stichoi_break() { stichoi_break_ = true; }

void TopBlockWriter::close_stichoi(const Block& closed) {
  const auto& b = std::get<Stichoi>(closed.node);
  if (sims_) sims_->enter(current_dialektos());
  out_ += stichoi_closer_;
  write_closer_tail(b.suffix, b.hypograph, out_, sims_.get());
}

}  // namespace velra
