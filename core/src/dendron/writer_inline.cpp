// The writer's inline level: texts and their escapes, the symbols whose
// runs it watches, inline lists, their leaves and groups.
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "dendron/writer_internal.h"
#include "lib/error.h"
#include "lib/unicode.h"
#include "lib/white_space.h"

namespace velra {

// ---- the sims a symbol is spelled by

const Dialektos* SimSpelling::dialektos() {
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

const Sim* SimSpelling::sim_of(std::string_view token) {
  const Dialektos* d = dialektos();
  if (d == nullptr) return nullptr;
  if (is_braced(token)) {
    NameLookup found = find_symbol_for_name(*d, token.substr(1, token.size() - 2));
    return found.kind == NameLookup::Kind::Found ? found.sim : nullptr;
  }
  auto it = d->sims.find(token);
  return it == d->sims.end() ? nullptr : &it->second;
}

const Sim* SimSpelling::sim_at(std::string_view rest) {
  const Dialektos* d = dialektos();
  if (d == nullptr) return nullptr;
  if (rest[0] == '{') {
    std::size_t close = rest.find('}');
    return close == std::string_view::npos ? nullptr : sim_of(rest.substr(0, close + 1));
  }
  return find_sim_at(*d, rest);
}

bool SimSpelling::runs_on(std::string_view written, std::string_view symbol) {
  const Dialektos* d = dialektos();
  if (d == nullptr || d->sims.find(symbol) == d->sims.end()) return false;
  const SimSymbol* found = find_symbol_at(*d, written.substr(0, std::max(longest_, symbol.size())));
  return found != nullptr && found->sim->symbol.size() > symbol.size();
}

bool SimSpelling::runs_on_paren(std::string_view symbol, std::string_view after) {
  if (dialektos() == nullptr || !paren_inside_) return false;
  std::string probe(symbol);
  probe += '(';
  probe += after.substr(0, longest_);
  return runs_on(probe, symbol);
}

std::string SimSpelling::braced(const std::string& symbol, std::string_view node) {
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

std::optional<std::string> SimSpelling::braced_if_named(const std::string& symbol) {
  const Dialektos* d = dialektos();
  if (d == nullptr) return std::nullopt;
  auto it = d->sims.find(symbol);
  if (it == d->sims.end()) return std::nullopt;
  NameLookup found = find_symbol_for_name(*d, it->second.name);
  if (found.kind != NameLookup::Kind::Found || found.sim->symbol != symbol) return std::nullopt;
  return '{' + it->second.name + '}';
}

bool SimSpelling::never_reads_back(std::string_view symbol) {
  if (symbol.empty() || is_braced(symbol)) return false;
  if (symbol[0] == '(') return true;
  // Most symbols are a few ASCII punctuation marks: no decoding for them.
  for (char c : symbol)
    if (!is_ascii_symbol_byte(c)) return symbol_run_length(symbol) != symbol.size();
  return false;
}

bool SimSpelling::closer_changes_in_nfc(std::string_view symbol, bool bracket_matching) {
  for (char c : symbol)
    if (static_cast<unsigned char>(c) >= 0x80) return !uni::is_nfc(make_episymbol(symbol, bracket_matching));
  return false;
}

namespace writing {
namespace {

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

bool ends_with(std::string_view s, std::string_view tail) { return s.ends_with(tail); }

// Doubles the backslashes that end the output, so that they stay literal
// before a sigil or "|" written next.
void double_trailing_backslashes(Output& out) {
  std::size_t n = 0;
  while (n < out.size() && out[out.size() - 1 - n] == '\\') ++n;
  out.append(n, '\\');
}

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

}  // namespace

// ---- the line being written

bool LineState::ends_paragraph(std::string_view rest) const {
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
bool LineState::span_line_ends_paragraph(std::string_view rest, Output& out, std::string_view pending) {
  if (sims == nullptr || !sims->guards_run_ons()) return !rest.empty() && ends_paragraph(rest);
  // The line alone, as the block reader sees it, up to the end of its span.
  const std::size_t lf = rest.find('\n');
  const std::string probe = span_line_as_judged(uni::trim_start(rest.substr(0, lf)), lf == std::string_view::npos);
  if (probe.empty()) return false;
  if (!begins_with_closer(probe)) return ends_paragraph(probe);
  return !respell_container(out, pending) || begins_with_closer(probe) || ends_paragraph(probe);
}

bool LineState::respell_container(Output& out, std::string_view pending) {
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

bool LineState::spells_closer(std::string_view start, const Inline& next) const {
  // A closer never begins with the sigil a node begins with.
  if (closer.empty() || start.empty() || start.size() >= closer.size() || !closer.starts_with(start)) return false;
  return (std::string(start) + node_head(next)).starts_with(closer);
}

bool LineState::spells_closer(std::string_view start, std::string_view head) const {
  if (closer.empty() || start.empty() || start.size() >= closer.size() || !closer.starts_with(start)) return false;
  return std::string(start).append(head).starts_with(closer);
}

// The node `in` is written next: does it need the joiner before it?

bool LineState::needs_joiner_looked_up(std::string_view out, const Inline& in) {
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


namespace {
[[gnu::always_inline]] inline bool is_ascii_white_space(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }
}  // namespace

bool is_white_space_only(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // An ASCII byte is a character by itself: told without decoding.
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (!is_ascii_white_space(b)) return false;
      ++i;
    } else if (!uni::is_white_space(uni::next(text, i))) {
      return false;
    }
  }
  return true;
}


void drop_trailing_white_space(Output& out, std::size_t floor) {
  std::size_t i = out.size();
  while (i > floor) {
    const auto b = static_cast<unsigned char>(out[i - 1]);
    if (b < 0x80) {
      if (!is_ascii_white_space(b)) break;
      --i;
      continue;
    }
    std::size_t j = i;
    if (!uni::is_white_space(uni::prev(out, j))) break;
    i = j;
  }
  out.truncate(i);
}

namespace {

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
bool line_is_empty(std::string_view out, std::size_t first) {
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

// A verbatim span, in as many spans and lines as its text and its flow
// call for.
void write_verbatim_span(const EndoEnlexis& n, Output& out, LineState* lines) {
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
    out.room(end - start + 6);
    out.append_unchecked("@@\"");
    out.append_unchecked(text.substr(start, end - start));
    out.append_unchecked("\"@@");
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
}

// A deixis or monosim: its token, then "(" and what it holds. True where
// its symbol is written as it stands, whose run the caller watches.
bool write_symbol_leaf(const Inline& in, const std::string& symbol, const std::string& held, const Suffix& suffix,
                       Output& out, SimSpelling* sims) {
  out += '@';
  bool watched = true;
  // A symbol that no reader takes as itself is written as its name in braces.
  if (sims && sims->guards_run_ons() && SimSpelling::never_reads_back(symbol)) {
    std::string braced = sims->braced(symbol, describe(in));
    out += braced;
    watched = braced == symbol;
  } else {
    out += symbol;
  }
  out += '(';
  out += held;
  out += ')';
  write_suffix(suffix, out);
  return watched;
}

// A node with no inline children: written whole. True for a deixis or
// monosim written with its symbol, whose run the caller watches.
bool write_leaf(const Inline& in, Output& out, LineState* lines, SimSpelling* sims) {
  if (const auto* e = std::get_if<EndoEnlexis>(&in.node)) {
    write_verbatim_span(*e, out, lines);
  } else if (const auto* m = std::get_if<Monosim>(&in.node)) {
    return write_symbol_leaf(in, m->symbol, m->param, m->suffix, out, sims);
  } else if (const auto* d = std::get_if<Deixis>(&in.node)) {
    return write_symbol_leaf(in, d->symbol, d->onym, d->suffix, out, sims);
  } else if (const auto* a = std::get_if<OnymAnchor>(&in.node)) {
    out += "@(";
    out += a->onym;
    out += ')';
  } else if (const auto* s = std::get_if<Milestone>(&in.node)) {
    out += "@(\"";
    out += s->scheme;
    out += ':';
    out += s->value;
    out += "\")";
    write_suffix(s->suffix, out);
  } else if (const auto* r = std::get_if<InlineAxiomaRef>(&in.node)) {
    out += r->enlexis ? "@@+(:" : "@@(:";
    out += r->reference;
    out += ":)";
  }
  return false;
}
// Text right after a genos that the reader would take as more of it: a
// lowercase letter, a digit or "-", or a character that NFC would join to
// the genos's last letter.
bool genos_continuation_start(std::string_view text) {
  const auto b = static_cast<unsigned char>(text[0]);
  if (b < 0x80) return b == '-' || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9');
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
// So does one that, after what its line holds, would begin the enclosing
// closer (`lines`: where the line is known).
void write_comment(Output& out, const CloserGuard* guard, bool escaped_bar, LineState* lines = nullptr) {
  if ((guard && !guard->tail.empty() && ends_with(out, guard->tail) && !(guard->tail == "|" && escaped_bar)) ||
      (lines && lines->spells_closer(lines->content(out), kEmptyComment)))
    out += '|';
  out += kEmptyComment;
}

// `after_text`: what is before it in the output is a text of its list.
void write_kept_apart(std::string_view text, Output& out, bool bar_escape, bool suffix_guard,
                      bool before_node, bool after_text, const ListGuard& list_guard, LineState* lines) {
  std::optional<CloserGuard> guard;
  bool guard_known = false;
  const std::size_t from = out.size();
  auto comment = [&](bool escaped_bar, bool text_before) {
    if (text_before && !guard_known) {
      guard = list_guard();
      guard_known = true;
    }
    if (lines) lines->wrote(out, from);
    write_comment(out, text_before && guard ? &*guard : nullptr, escaped_bar, lines);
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


#if defined(__SSE2__)
// Those of sixteen bytes that are one of those bytes, compared at once.
[[gnu::always_inline]] inline __m128i not_copied_marks(__m128i v) {
  const __m128i marks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('@')), _mm_cmpeq_epi8(v, _mm_set1_epi8('|'))),
                                     _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
  return _mm_or_si128(marks, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
}

[[gnu::always_inline]] inline __m128i load16(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
#endif

// Whether a text of more than 32 bytes holds none of those bytes: sixteen
// bytes a step where the machine compares them at once, else a library
// search for each byte.
bool long_copies_as_is(const char* p, std::size_t n) {
#if defined(__SSE2__)
  for (std::size_t i = 0; i + 16 < n; i += 16)
    if (_mm_movemask_epi8(not_copied_marks(load16(p + i))) != 0) return false;
  // The last step overlaps the one before it where the size is no multiple of 16.
  return _mm_movemask_epi8(not_copied_marks(load16(p + n - 16))) == 0;
#else
  for (char c : kNotCopied)
    if (memchr(p, c, n) != nullptr) return false;
  return true;
#endif
}

// Whether the text holds none of those bytes. Most texts of dense markup
// are a word or two, where a test or two of many bytes at once costs less
// than a library search for each byte.
[[gnu::always_inline]] inline bool copies_as_is(std::string_view text) {
  const std::size_t n = text.size();
  const char* p = text.data();
  if (n > 32) return long_copies_as_is(p, n);
#if defined(__SSE2__)
  // Eight to thirty-two bytes: two loads, overlapping where the size is no
  // multiple of their width, and one test.
  if (n >= 16)
    return _mm_movemask_epi8(_mm_or_si128(not_copied_marks(load16(p)), not_copied_marks(load16(p + n - 16)))) == 0;
  if (n >= 8) {
    const __m128i v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + n - 8)));
    return _mm_movemask_epi8(not_copied_marks(v)) == 0;
  }
#else
  if (n >= 8) {
    const auto load8 = [](const char* at) {
      std::uint64_t v;
      memcpy(&v, at, 8);
      return v;
    };
    // The last word overlaps the one before it where the size is no multiple of 8.
    for (std::size_t i = 0; i + 8 < n; i += 8)
      if (any_not_copied(load8(p + i))) return false;
    return !any_not_copied(load8(p + n - 8));
  }
#endif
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
void write_suffix_joiner(std::string_view text, Output& out) {
  if (text[0] == '(') {
    out += '|';
  } else if (text[0] == '.' && text.size() >= 2) {
    const auto b = static_cast<unsigned char>(text[1]);
    if (b < 0x80) {
      if (b >= 'a' && b <= 'z') out += '|';
      return;
    }
    std::size_t i = 1;
    char32_t c = uni::next(text, i);
    if (uni::is_alphabetic(c) && !uni::is_uppercase(c)) out += '|';
  }
}

[[gnu::always_inline]] inline bool writes_closer_joiner(std::string_view out, const CloserGuard* guard,
                                                      bool before_node, const Inline* next, std::string_view text) {
  // A "|" that ends the text is escaped already; before a closer "|" a
  // joiner would spell the closer itself.
  return guard && before_node && ends_with(out, guard->tail) &&
         (!guard->two_sigil_nodes_only || starts_with_two_sigils(*next)) && !(guard->tail == "|" && text.back() == '|');
}

// One text of an inline list, with the joiners and escapes its neighbours
// call for; false when its flow leaves nothing of it.
// The general path of write_plain: a text that needs escapes, reshaping
// or keeping apart in NFC.
bool write_plain_reshaped(std::string_view raw, Output& out, LineState* lines, const InlineFlags& f,
                          bool before_node, const CloserGuard* guard, const Inline* next, const ListGuard& list_guard,
                          bool kept_in_nfc) {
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
    write_kept_apart(text, out, f.bar_escape, f.after_suffix, before_node, f.prev_text, list_guard, lines);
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

// Where the sims are known, the reader puts the text in NFC before it
// reads it: a text that NFC could join to what is before it, or change
// inside, is written so that it reads back as it is.
[[gnu::always_inline]] inline bool kept_in_nfc(std::string_view raw, const LineState* lines) {
  return lines && lines->sims && lines->sims->guards_nfc_texts() && uni::may_join_in_nfc(raw);
}

[[gnu::always_inline]] inline bool starts_with_white_space(std::string_view text) {
  const auto c = static_cast<unsigned char>(text[0]);
  if (c < 0x80) return is_ascii_white_space(c);
  std::size_t i = 0;
  return uni::is_white_space(uni::next(text, i));
}

// Most texts need neither escapes nor reshaping: copied whole, as the
// general path would write them but for the joiner a node after the text
// may call for (writes_closer_joiner), which is the caller's. False where
// the text is not one of them (nothing is written then); the caller has
// told it is not kept apart in NFC.
[[gnu::always_inline]] inline bool write_copied(std::string_view raw, Output& out, LineState& lines,
                                               const InlineFlags& f) {
  if (lines.flow == Flow::Free || raw.empty() || !copies_as_is(raw)) return false;
  const bool trims_start = lines.flow == Flow::Paragraph || lines.flow == Flow::SingleLine;
  if (trims_start && lines.at_edge && starts_with_white_space(raw)) return false;
  if (lines.flow != Flow::StichosLine) lines.at_edge = false;
  if (f.genos_end && genos_continuation_start(raw)) out += '|';
  // Only "(" and "." can read as more of a suffix.
  if (f.after_suffix && (raw[0] == '(' || raw[0] == '.')) write_suffix_joiner(raw, out);
  out.append(raw);
  return true;
}

[[gnu::always_inline]] inline void write_closer_joiner(Output& out, LineState& lines) {
  out += '|';
  lines.joiner_at = out.size() - 1;
  lines.joiner_keeps_closer = false;
}

[[gnu::always_inline]] inline bool write_plain(std::string_view raw, Output& out, LineState* lines,
                                              const InlineFlags& f, bool before_node, const CloserGuard* guard,
                                              const Inline* next, const ListGuard& list_guard) {
  const bool kept = kept_in_nfc(raw, lines);
  if (!kept && lines && write_copied(raw, out, *lines, f)) {
    if (writes_closer_joiner(out, guard, before_node, next, raw)) write_closer_joiner(out, *lines);
    return true;
  }
  return write_plain_reshaped(raw, out, lines, f, before_node, guard, next, list_guard, kept);
}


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
void watch_symbol(PendingSymbol& p, const Inline& in, std::size_t at, std::string_view out, SimSpelling* sims) {
  if (sims == nullptr || !sims->guards_run_ons() || SimSpelling::is_braced(symbol_of(in)) || !sims->paren_inside())
    return;
  p = PendingSymbol{at, out.size(), out.size(), false, describe(in)};
}

// Once the symbol's run ends (or `run_ends`: the next byte ends it), the
// reader's sim there is looked up; where it is longer than the symbol, an
// endo-simmere gets an empty comment after its symbol, and a deixis or
// monosim its sim's name in braces.
void settle_symbol(PendingSymbol& p, Output& out, LineState* lines, SimSpelling& sims, bool run_ends) {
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
  const std::string symbol(out.view().substr(at, p.end - at));
  if (!sims.runs_on(std::string_view(out).substr(at, i - at), symbol)) return;
  std::string mend = p.endo ? symbol + std::string(kEmptyComment) : sims.braced(symbol, p.what);
  out.replace(at, p.end - at, mend);
  if (lines) lines->moved(p.end, mend.size() - (p.end - at));
}

// Most symbols are followed by a letter, a blank or a sigil: settled here,
// in the loop that writes the list.
[[gnu::always_inline]] inline void settle_pending(PendingSymbol& p, Output& out, LineState* lines,
                                                  SimSpelling& sims, bool run_ends) {
  if (p.scanned <= p.end) {
    // Nothing after the symbol, and its run ends: it is what it is (a
    // group opened right after another).
    if (p.end == out.size() ? run_ends
                            : p.end < out.size() && static_cast<unsigned char>(out[p.end]) < 0x80 &&
                                  !SimSpelling::is_ascii_symbol_byte(out[p.end])) {
      p.at = std::string::npos;
      return;
    }
  }
  settle_symbol(p, out, lines, sims, run_ends);
}

[[gnu::always_inline]] inline InlineFlags flags_after_node(const Inline& in) {
  const Suffix* s = suffix_of(in);
  return InlineFlags{true, s != nullptr, s != nullptr && !s->genoses.empty(), false, s != nullptr && s->empty()};
}
// The same for a node known to read a suffix.
[[gnu::always_inline]] inline InlineFlags flags_after_suffix(const Suffix& s) {
  return InlineFlags{true, true, !s.genoses.empty(), false, s.empty()};
}

}  // namespace

void end_paragraph(Output& out, std::size_t start, const LineState& lines) {
  // A final line break would leave a blank line: a line comment after it
  // keeps it. A carriage return at a line's end is dropped by the reader.
  if (out.size() > start && out.back() == '\n' && lines.at_edge) out += "@@/";
  // Where the sims are known, the reader's text may end in one: a comment
  // keeps it.
  if (out.size() > start && out.back() == '\r' && lines.sims && lines.sims->guards_run_ons()) out += kEmptyComment;
  while (out.size() > start && out.back() == '\r') out.pop_back();
}

void write_text_paragraph(std::string_view text, Output& out) {
  LineState lines;
  lines.begin(Flow::Paragraph, {}, nullptr, out.size(), nullptr);
  const std::size_t start = out.size();
  write_plain(text, out, &lines, InlineFlags{false, false, false, false, false}, false, nullptr, nullptr, ListGuard{});
  end_paragraph(out, start, lines);
}

void write_escaped(std::string_view text, Output& out, bool bar_escape, bool suffix_guard,
                   bool before_node) {
  if (text.empty()) return;
  if (suffix_guard) write_suffix_joiner(text, out);
  const std::size_t k = text.size();
  // No byte is written more than twice: for a text of a few words, room
  // is made once. A long one makes room as it goes, which reserves no
  // more than it takes.
  const bool short_text = k <= 256;
  if (short_text) out.room(2 * k);
  const auto copy = [&](std::string_view run) {
    if (short_text) out.append_unchecked(run);
    else out.append(run);
  };
  const char* p = text.data();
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
    copy(std::string_view(p + run_start, i - run_start));
    if (c == '@') {
      copy("\\@");
      run_start = i + 1;
    } else if (c == '|') {
      if ((i == 0 && bar_escape) || (i == k - 1 && before_node)) copy("\\|");
      else copy("|");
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
  copy(std::string_view(p + run_start, k - run_start));
}

}  // namespace writing

std::string span_line_as_judged(std::string_view line, bool last) {
  const std::size_t quote = line.find("\"@@");
  std::string out(line.substr(0, quote == std::string_view::npos ? quote : quote + 1));
  if (last || quote != std::string_view::npos) out += "\"@@";
  return out;
}

using namespace writing;

bool writes_nothing(const Inlines& inlines) {
  for (const Inline& in : inlines) {
    const auto* t = std::get_if<PlainText>(&in.node);
    if (t == nullptr || !is_white_space_only(t->text)) return false;
  }
  return true;
}

void writing::write_suffix_parts(const Suffix& suffix, Output& out) {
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

// ---- the stream writer's inline level

void StreamWriter::State::on_text(NodeText& t) {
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
  if (write_at_once(t)) return;
  pending_owned = std::move(t);
  pending = pending_owned.view();
  has_pending = true;
}

void StreamWriter::State::on_text_view(std::string_view t) {
  if (t.empty()) return;
  if (!text->started) {
    if (is_white_space_only(t)) {
      // Kept past the walk, maybe: a copy.
      if (text->flow == Flow::StichosLine) text->leading.emplace_back(t);
      return;
    }
    start();
  }
  if (has_pending) flush(nullptr);
  if (write_at_once(t)) return;
  pending = t;
  has_pending = true;
}

// What follows a text changes only its end (escapes, the joiner before a
// node), and for a text copied as it stands only the joiner: such a text
// is written as it comes, and only that waits.
bool StreamWriter::State::write_at_once(std::string_view t) {
  LineState* ls = lines();
  if (ls == nullptr || kept_in_nfc(t, ls)) return false;
  InlineList& top = list();
  if (!write_copied(t, out, *ls, top.flags)) return false;
  // Only a list with a closer guards its texts' ends.
  if (top.owner != InlineList::Owner::None || top.guard) {
    pending = {};
    has_pending = true;
  }
  if (top.pending.at != std::string::npos) settle_pending(top.pending, out, ls, *text_sims(), false);
  top.flags = InlineFlags{false, false, false, true, false};
  return true;
}

void StreamWriter::State::flush(const Inline* next) {
  has_pending = false;
  InlineList& top = list();
  if (pending.empty()) {
    // A text written at once: the node after it may call for the joiner.
    if (next == nullptr) return;
    const std::optional<CloserGuard> g = top.text_guard(episymbols());
    if (g && ends_with(out, g->tail) && (!g->two_sigil_nodes_only || starts_with_two_sigils(*next)))
      write_closer_joiner(out, *lines());
    return;
  }
  const bool before_node = next != nullptr;
  std::optional<CloserGuard> g = before_node ? top.text_guard(episymbols()) : std::nullopt;
  const ListGuard list_guard{[](const void* l, EpisymbolCache& cache) {
                               return static_cast<const InlineList*>(l)->text_guard(cache);
                             },
                             &top, &episymbols()};
  LineState* ls = lines();
  if (!write_plain(pending, out, ls, top.flags, before_node, g ? &*g : nullptr, next, list_guard)) return;
  if (top.pending.at != std::string::npos) settle_pending(top.pending, out, ls, *text_sims(), false);
  top.flags = InlineFlags{false, false, false, true, false};
}

void StreamWriter::State::before_node(const Inline& in) {
  if (!text->started) start();
  wait_ends(&in);
  InlineList& top = list();
  LineState* ls = lines();
  // A node begins with the sigil (or a joiner before it), which ends a run.
  if (top.pending.at != std::string::npos) settle_pending(top.pending, out, ls, *text_sims(), true);
  if (ls && ls->needs_joiner(out, in)) {
    // Where the joiner itself would begin the closer, or end the closer
    // of the endo-simmere it stands in (before the node's sigil), an empty
    // comment keeps the line apart instead.
    const std::string_view endo = top.owner == InlineList::Owner::Endo ? top.closer_token() : std::string_view();
    if (ls->spells_closer(std::string(ls->content(out)) + '|', in) ||
        (endo.ends_with('|') && ends_with(out, endo.substr(0, endo.size() - 1)))) {
      out += kEmptyComment;
    } else {
      out += '|';
      ls->joiner_at = out.size() - 1;
      ls->joiner_keeps_closer = true;
    }
  }
  if (ls && ls->flow != Flow::StichosLine) ls->at_edge = false;
}

void StreamWriter::State::on_leaf(const Inline& in) {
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

namespace {

// The episymbols of the one-byte ASCII symbols, each a byte that stays
// where it is: one table for each way of mirroring.
struct OneByteEpisymbols {
  std::array<char, 128> plain{}, mirrored{};
  std::array<bool, 128> one_byte{};
  // ... and the symbol always reads as itself: a symbol character other
  // than "(", which the writer writes as it stands.
  std::array<bool, 128> as_is{};
  OneByteEpisymbols() {
    for (int c = 1; c < 128; ++c) {
      const std::string symbol(1, static_cast<char>(c));
      const std::string a = make_episymbol(symbol, false), b = make_episymbol(symbol, true);
      one_byte[c] = a.size() == 1 && b.size() == 1;
      if (one_byte[c]) {
        plain[c] = a[0];
        mirrored[c] = b[0];
      }
      as_is[c] = one_byte[c] && c != '(' && SimSpelling::is_ascii_symbol_byte(static_cast<char>(c));
    }
  }
};

// Asked for every group opened: its guard is tested in place.
[[gnu::always_inline]] inline const OneByteEpisymbols& one_byte_episymbols() {
  static const OneByteEpisymbols table;
  return table;
}

}  // namespace

[[gnu::always_inline]] inline void StreamWriter::State::set_closer(InlineList& child, const EndoSimmere& e) {
  if (e.symbol.size() == 1) {
    const auto c = static_cast<unsigned char>(e.symbol[0]);
    const OneByteEpisymbols& t = one_byte_episymbols();
    if (c < 0x80 && t.one_byte[c]) {
      child.closer_byte = std::string_view(e.bracket_matching ? &t.mirrored[c] : &t.plain[c], 1);
      return;
    }
  }
  child.closer_own = episymbols().get(e.symbol, e.bracket_matching);
  child.own_closer = true;
}

void StreamWriter::State::open_endo_simmere(const EndoSimmere& e, const Inline& in, InlineList& child) {
  SimSpelling* s = text_sims();
  const bool guarded = s && s->guards_run_ons();
  // Most symbols are one ASCII byte that reads as itself, closed by one
  // byte: written with no lookup.
  if (e.symbol.size() == 1 && static_cast<unsigned char>(e.symbol[0]) < 0x80) {
    const auto c = static_cast<unsigned char>(e.symbol[0]);
    const OneByteEpisymbols& t = one_byte_episymbols();
    if (t.as_is[c]) {
      const char opener[2] = {'@', e.symbol[0]};
      out.append(std::string_view(opener, 2));
      child.closer_byte = std::string_view(e.bracket_matching ? &t.mirrored[c] : &t.plain[c], 1);
      if (guarded) {
        child.pending.at = out.size() - 1;
        child.pending.end = child.pending.scanned = out.size();
        child.pending.endo = true;
      }
      return;
    }
  }
  bool braced = false;
  if (guarded && !SimSpelling::plainly_reads_back(e.symbol) &&
      (SimSpelling::never_reads_back(e.symbol) || SimSpelling::closer_changes_in_nfc(e.symbol, e.bracket_matching))) {
    std::string token = s->braced(e.symbol, describe(in));
    if (token != e.symbol) {
      child.closer_own = std::move(token);
      child.own_closer = true;
      braced = true;
    }
  }
  out += '@';
  const std::size_t at = out.size();
  if (braced) {
    out += child.closer_own;
  } else {
    // Most symbols are one byte: no library call for them.
    if (e.symbol.size() == 1) out += e.symbol[0];
    else out += e.symbol;
    set_closer(child, e);
  }
  if (guarded && !braced && !SimSpelling::is_braced(e.symbol))
  {
    // Set in place: its `what` is empty already.
    child.pending.at = at;
    child.pending.end = child.pending.scanned = out.size();
    child.pending.endo = true;
  }
}

void StreamWriter::State::on_open_group(const Inline& in) {
  before_node(in);
  // Made in place: a group is opened for every sim of a paragraph.
  // The entries of groups closed before are reused, with their buffers.
  if (depth == groups.size()) groups.emplace_back();
  InlineList& child = groups[depth++];
  if (const auto* e = std::get_if<EndoSimmere>(&in.node)) {
    child.reset(InlineList::Owner::Endo);
    open_endo_simmere(*e, in, child);
    child.guard = CloserGuard{{}, false};
  } else if (std::holds_alternative<EndoDiaphane>(in.node)) {
    child.reset(InlineList::Owner::Diaphane);
    out += "@@.";
    child.guard = CloserGuard{".", true};
  } else {
    child.reset(InlineList::Owner::Axioma);
    out += "@@:";
    child.guard = CloserGuard{":", true};
  }
}

// An endo-simmere's closer, and its suffix.
[[gnu::always_inline]] inline void StreamWriter::State::close_endo_simmere(const InlineList& frame, const EndoSimmere& e, bool guarded) {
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
      write_comment(out, f.prev_text ? &own : nullptr, ends_with(out, "\\|"), lines());
    }
  }
  // Backslashes that end the last text would escape a "|" the closer begins with.
  if (f.prev_text && !closer.empty() && closer[0] == '|') double_trailing_backslashes(out);
  if (closer.size() == 1) {
    // Most closers are one byte: one append for it and the sigil.
    const char tail[2] = {closer[0], '@'};
    out.append(std::string_view(tail, 2));
  } else {
    out += closer;
    out += '@';
  }
  write_suffix(e.suffix, out);
}

[[gnu::always_inline]] inline void StreamWriter::State::close_group_tail(const InlineList& frame, const Inline& in, bool guarded) {
  if (const auto* e = std::get_if<EndoSimmere>(&in.node)) {
    close_endo_simmere(frame, *e, guarded);
  } else if (const auto* d = std::get_if<EndoDiaphane>(&in.node)) {
    out += ".@@";
    write_suffix(d->suffix, out);
  } else if (const auto* x = std::get_if<EndoAxioma>(&in.node)) {
    out += ":@@(";
    out += x->onym;
    out += ')';
  }
}

void StreamWriter::State::on_close_group(const Inline& closing) {
  // What the group holds ends: its waiting text before its closer.
  wait_ends(nullptr);
  InlineList& top = groups[depth - 1];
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
  --depth;
  list().flags = top.owner == InlineList::Owner::Endo ? flags_after_suffix(std::get<EndoSimmere>(closing.node).suffix)
                                                      : flags_after_node(closing);
}

void StreamWriter::State::end_list() {
  if (has_pending) flush(nullptr);
  InlineList& top = text->outer;
  // What follows the list (a line's end) ends any symbol run.
  if (top.pending.at != std::string::npos) settle_pending(top.pending, out, lines(), *text_sims(), true);
}

void StreamWriter::text(NodeText& text) {
  guarded([&] { s_->on_text(text); });
}
void StreamWriter::leaf(Inline& node) {
  guarded([&] { s_->on_leaf(node); });
}
void StreamWriter::open_group(Inline& opening) {
  guarded([&] { s_->on_open_group(opening); });
}
void StreamWriter::close_group(Inline& closing) {
  guarded([&] { s_->on_close_group(closing); });
}

}  // namespace velra
