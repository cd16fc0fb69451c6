#include "dendron/writer.h"

#include <type_traits>

#include "dialektos/lexical.h"
#include "lib/unicode.h"

namespace velra {

namespace {

bool is_line_reference(const Block& b) {
  return std::holds_alternative<Enmedia>(b.node) || std::holds_alternative<EnmediaHash>(b.node) ||
         std::holds_alternative<Anaphor>(b.node) || std::holds_alternative<AnaphorEnlexis>(b.node) ||
         std::holds_alternative<BlockAxiomaRef>(b.node);
}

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

// The part of the closer line after the episymbol and sigil. A hypograph is
// separated from the closer by a blank, which already ends any suffix: it is
// written as text at the start of a line, so it needs no suffix joiner.
void write_closer_tail(const Suffix& suffix, const Inlines& hypograph, std::string& out) {
  write_suffix(suffix, out);
  if (!hypograph.empty()) {
    out += ' ';
    write_inlines(hypograph, out, false);
  }
  out += '\n';
}

void write_opener_lemma(const Inlines& lemma, std::string& out) {
  if (!lemma.empty()) {
    out += ' ';
    write_inlines(lemma, out, false);
  }
  out += '\n';
}

void write_stanzas(const std::vector<Stanza>& stanzas, std::string& out) {
  bool first = true;
  for (const Stanza& stanza : stanzas) {
    if (!first) out += '\n';
    first = false;
    for (const Inlines& line : stanza) {
      write_inlines(line, out, false);
      out += '\n';
    }
  }
}

void write_paragraph(const Inlines& inlines, std::string& out, std::string_view episymbol);
void write_blocks_in(const Blocks& blocks, std::string& out, std::string_view episymbol);

// `episymbol`: that of the para-simmere whose children these are (empty
// elsewhere), whose closer a paragraph line must not spell.
void write_block(const Block& block, std::string& out, std::string_view episymbol) {
  std::visit(
      [&](const auto& b) {
        using T = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<T, Paragraph>) {
          write_paragraph(b.inlines, out, episymbol);
          out += '\n';
        } else if constexpr (std::is_same_v<T, ParaSimmere>) {
          out += '@';
          out += b.symbol;
          write_taxis(b.taxis, out);
          write_opener_lemma(b.lemma, out);
          std::string epi = make_episymbol(b.symbol, b.bracket_matching);
          write_blocks_in(b.children, out, epi);
          out += epi;
          out += '@';
          write_closer_tail(b.suffix, b.hypograph, out);
        } else if constexpr (std::is_same_v<T, Stichoi>) {
          if (b.symbol) {
            out += '@';
            out += *b.symbol;
            write_taxis(b.taxis, out);
          } else {
            out += "@@@=";
          }
          write_opener_lemma(b.lemma, out);
          write_stanzas(b.stanzas, out);
          if (b.symbol) {
            out += make_episymbol(*b.symbol, b.bracket_matching);
            out += '@';
          } else {
            out += "=@@@";
          }
          write_closer_tail(b.suffix, b.hypograph, out);
        } else if constexpr (std::is_same_v<T, Diaphane>) {
          out += "@@@.\n";
          write_blocks_in(b.children, out, {});
          out += ".@@@";
          write_suffix(b.suffix, out);
          out += '\n';
        } else if constexpr (std::is_same_v<T, MonadEnlexis>) {
          out += "@@@\"\n";
          out += b.text;
          if (b.text.empty() || b.text.back() != '\n') out += '\n';
          out += "\"@@@";
          write_suffix(b.suffix, out);
          out += '\n';
        } else if constexpr (std::is_same_v<T, Englossis>) {
          out += "@@@!(";
          out += b.dialektos_id;
          out += ")\n";
          write_blocks_in(b.children, out, {});
          out += "!@@@";
          write_suffix(b.suffix, out);
          out += '\n';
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
          write_blocks_in(b.children, out, {});
          out += ":@@@(";
          out += b.onym;
          out += ")\n";
        } else if constexpr (std::is_same_v<T, BlockAxiomaRef>) {
          out += b.enlexis ? "@@@+(:" : "@@@(:";
          out += b.reference;
          out += ":)\n";
        }
      },
      block.node);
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

// Where the lines of a paragraph begin in the output. The block level ends a
// paragraph at a line that starts with the closer of the enclosing block or,
// past the first line, with a deixis.
struct ParagraphLines {
  std::string_view episymbol;  // of the enclosing para-simmere, or empty
  std::size_t first = 0;       // where the paragraph begins
  std::size_t line = 0;        // where the current line begins

  // Called for text just appended at `from`.
  void wrote(const std::string& out, std::size_t from) {
    std::size_t lf = std::string_view(out).substr(from).rfind('\n');
    if (lf != std::string_view::npos) line = from + lf + 1;
  }
  // The node `in` is written next: does it need the joiner before it?
  bool needs_joiner(const std::string& out, const Inline& in) const {
    std::size_t i = line;
    while (i < out.size()) {
      std::size_t j = i;
      if (!uni::is_white_space(uni::next(out, j))) break;
      i = j;
    }
    std::string_view start = std::string_view(out).substr(i);
    if (start.empty()) return line != first && std::holds_alternative<Deixis>(in.node);
    return !episymbol.empty() && start == episymbol;
  }
};

// Declared ahead: the visitor below is a generic lambda, and clang looks its
// names up where it is written.
void write_inline_list(const Inlines& inlines, std::string& out, bool after_node,
                       std::optional<CloserGuard> guard, ParagraphLines* lines);

void write_inline(const Inline& in, std::string& out, ParagraphLines* lines) {
  std::visit(
      [&](const auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, EndoSimmere>) {
          std::string epi = make_episymbol(n.symbol, n.bracket_matching);
          out += '@';
          out += n.symbol;
          write_inline_list(n.children, out, false, CloserGuard{epi, false}, lines);
          out += epi;
          out += '@';
          write_suffix(n.suffix, out);
        } else if constexpr (std::is_same_v<T, EndoEnlexis>) {
          out += "@@\"";
          out += n.text;
          if (lines) lines->wrote(out, out.size() - n.text.size());
          out += "\"@@";
          write_suffix(n.suffix, out);
        } else if constexpr (std::is_same_v<T, EndoDiaphane>) {
          out += "@@.";
          write_inline_list(n.children, out, false, CloserGuard{".", true}, lines);
          out += ".@@";
          write_suffix(n.suffix, out);
        } else if constexpr (std::is_same_v<T, Monosim>) {
          out += '@';
          out += n.symbol;
          out += '(';
          out += n.param;
          out += ')';
          write_suffix(n.suffix, out);
        } else if constexpr (std::is_same_v<T, Deixis>) {
          out += '@';
          out += n.symbol;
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
        } else if constexpr (std::is_same_v<T, EndoAxioma>) {
          out += "@@:";
          write_inline_list(n.children, out, false, CloserGuard{":", true}, lines);
          out += ":@@(";
          out += n.onym;
          out += ')';
        } else if constexpr (std::is_same_v<T, InlineAxiomaRef>) {
          out += n.enlexis ? "@@+(:" : "@@(:";
          out += n.reference;
          out += ":)";
        }
      },
      in.node);
}

bool genos_continuation_start(std::string_view text) {
  std::size_t i = 0;
  char32_t c = uni::next(text, i);
  return c == '-' || (uni::is_alphanumeric(c) && !uni::is_uppercase(c));
}

void write_inline_list(const Inlines& inlines, std::string& out, bool after_node,
                       std::optional<CloserGuard> guard, ParagraphLines* lines) {
  bool genos_end = false;
  bool prev_text = false;
  const std::size_t n = inlines.size();
  // Empty texts print nothing and so must not sway the flags either.
  auto next_written = [&](std::size_t i) {
    std::size_t j = i + 1;
    while (j < n && is_empty_text(inlines[j])) ++j;
    return j;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const Inline& in = inlines[i];
    if (is_empty_text(in)) continue;
    std::size_t next = next_written(i);
    if (const auto* t = std::get_if<PlainText>(&in.node)) {
      const std::string& text = t->text;
      if (genos_end && genos_continuation_start(text)) out += '|';
      if (prev_text && (text[0] == '@' || text[0] == '|')) double_trailing_backslashes(out);
      bool before_node = next < n && !is_text(inlines[next]);
      const std::size_t from = out.size();
      write_text(text, out, after_node, before_node);
      if (lines) lines->wrote(out, from);
      if (guard && before_node && ends_with(out, guard->tail) &&
          (!guard->two_sigil_nodes_only || starts_with_two_sigils(inlines[next])))
        out += '|';
      after_node = false;
      genos_end = false;
      prev_text = true;
    } else {
      if (lines && lines->needs_joiner(out, in)) out += '|';
      write_inline(in, out, lines);
      const Suffix* s = suffix_of(in);
      after_node = s != nullptr;
      genos_end = s != nullptr && !s->genoses.empty();
      prev_text = false;
    }
  }
}

}  // namespace

std::string write_document_text(const Document& doc) {
  std::string out;
  out += "@@@!";
  out += doc.dialektos_id;
  if (doc.version) {
    out += '@';
    out += *doc.version;
  }
  out += '\n';
  if (!doc.blocks.empty()) {
    out += '\n';
    write_blocks(doc.blocks, out);
  }
  return out;
}

namespace {

void write_blocks_in(const Blocks& blocks, std::string& out, std::string_view episymbol) {
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i > 0 && !is_line_reference(blocks[i]) && !is_line_reference(blocks[i - 1])) out += '\n';
    write_block(blocks[i], out, episymbol);
  }
}

void write_paragraph(const Inlines& inlines, std::string& out, std::string_view episymbol) {
  ParagraphLines lines{episymbol, out.size(), out.size()};
  write_inline_list(inlines, out, false, std::nullopt, &lines);
}

}  // namespace

void write_blocks(const Blocks& blocks, std::string& out) { write_blocks_in(blocks, out, {}); }

void write_inlines(const Inlines& inlines, std::string& out, bool after_node,
                   std::optional<std::string_view> closing) {
  std::optional<CloserGuard> guard;
  if (closing) guard = CloserGuard{*closing, false};
  write_inline_list(inlines, out, after_node, guard, nullptr);
}

void write_text(std::string_view text, std::string& out, bool after_node, bool before_node) {
  if (text.empty()) return;
  if (after_node) {
    if (text[0] == '(') {
      out += '|';
    } else if (text[0] == '.' && text.size() >= 2) {
      std::size_t i = 1;
      char32_t c = uni::next(text, i);
      if (uni::is_alphabetic(c) && !uni::is_uppercase(c)) out += '|';
    }
  }
  const std::size_t k = text.size();
  std::size_t run_start = 0;  // start of the pending plain run
  for (std::size_t i = 0; i < k; ++i) {
    char c = text[i];
    if (c != '@' && c != '|' && c != '\\') continue;
    out.append(text, run_start, i - run_start);
    if (c == '@') {
      out += "\\@";
      run_start = i + 1;
    } else if (c == '|') {
      if ((i == 0 && after_node) || (i == k - 1 && before_node)) out += '\\';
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

void write_suffix(const Suffix& suffix, std::string& out) {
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
