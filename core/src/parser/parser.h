// The document parser: header, block level, para-simmeres, inline level,
// suffixes and sim tokens. Every failure is thrown as one CoreError.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dialektos/model.h"
#include "dialektos/resolve.h"
#include "lib/error.h"
#include "lib/lines.h"
#include "lib/white_space.h"
#include "dendron/document.h"
#include "dendron/stream.h"
#include "parser/parsed.h"

namespace velra {

// What a parse keeps. `check` reads everything and keeps nothing: its
// inline lists are only counted.
struct ParseOptions {
  bool build_inlines = true;
  bool outline_entries = true;
  // For the outline: the texts of a paragraph or a stichos line, and the
  // nodes there that hold nothing it locates (all but milestones, onym
  // anchors and deixes, and the groups that may hold one), are read and
  // not handed on.
  bool located_only = false;
  // Takes the document as it is read, header first (see dendron/stream.h):
  // the texts it is handed may view the source text, which it must not keep
  // past the parse. None: the tree is built into the result.
  DocumentStream* stream = nullptr;
};

// One document parse. The lines are views into the (normalized) source text,
// which the caller keeps alive for the whole parse.
struct ParserState {
  std::string_view source;  // the whole text
  TextLines lines;
  std::string path;
  CallDialektoi* dialektoi = nullptr;  // the document's own and every englossis's
  std::vector<OutlineEntry> outline_entries;
  OutlineTexts outline_texts;
  std::size_t cursor = 0;
  std::size_t depth = 0;
  bool backslash = false;
  // Nesting of block and inline readers together: the one bound on how deep
  // the tree (and so every later walk over it) can get.
  std::size_t nesting = 0;
  ParseOptions options;
  DocumentStream* out = nullptr;  // where the document goes as it is read

  char sigil() const { return backslash ? '\\' : '@'; }
  char other() const { return backslash ? '@' : '\\'; }
  std::string sigils(std::size_t n) const { return std::string(n, sigil()); }
};

// ---- header and routing of a document text ----

// Dialektoi are resolved through the call's `dialektoi`, from the directory
// of `path`.
ParsedDocument parse_document(std::string_view text, std::string_view path, CallDialektoi& dialektoi,
                              const ParseOptions& options = {});
Document parse_plain_document(std::string_view text, std::string_view path, CallDialektoi& dialektoi);
// The outline road: no routing, no normalization.
ParsedDocument load_document(std::string_view text, std::string_view path, CallDialektoi& dialektoi,
                             const ParseOptions& options = {});

// ---- block level ----

// The document's blocks from `cursor` on, each handed to `out` as it is read.
void read_blocks(ParserState& state, const Dialektos& dialektos);
// A line block (`@@@=`) from its opener at `cursor`, handed to `out`.
void read_line_block(ParserState& state, const Dialektos& dialektos, std::string_view text);
// The outline's entry for a block read, from its opener's 1-based line
// `start` to the cursor.
// A lemma's text as the outline keeps it, made only where it keeps one.
void push_outline_entry(ParserState& state, OutlineKind kind, std::string_view lemma, const Suffix& suffix,
                        const std::optional<std::string>& symbol, std::size_t start);
void check_monosim_parameter(const ParserState& state, std::string_view text);
std::optional<std::string_view> parse_axioma_ref(std::string_view text);

// ---- para-simmeres ----

// What an opener line gives: taxis, lemma and the closer of the block.
struct SimmereOpening {
  Taxis taxis;
  std::string_view lemma;  // its text, read once the opening went on (read_lemma)
  std::string closer;
};
struct SimToken;
// Reads the opener line at `cursor` and moves past it; `tok` is the sim's
// token on it.
SimmereOpening read_simmere_opener(ParserState& state, const Dialektos& dialektos, const SimToken& tok,
                                   std::string_view after);

// A stichos para-simmere from its opener at `cursor`, handed to `out`.
void read_stichos_simmere(ParserState& state, const Dialektos& dialektos, const SimToken& tok,
                          std::string_view after);
// The closer line's suffix and the text of its hypograph, read once the
// closing went on (read_hypograph).
std::pair<Suffix, std::string_view> parse_simmere_closing(ParserState& state, const Sim& sim, std::string_view closer,
                                                          Presence hypograph);
// A para-simmere's lemma or hypograph, after its opening or closing went
// on; the outline's text of a lemma goes to `flat`.
void read_lemma(ParserState& state, const Dialektos& dialektos, const Sim& sim, std::string_view text,
                std::size_t line, std::string* flat);
void read_hypograph(ParserState& state, const Dialektos& dialektos, const Sim& sim, std::string_view text,
                    std::size_t line, Presence presence);
Suffix check_closer_rest(ParserState& state, std::string_view closer);
// Stichos content up to the closing line, each line handed to `out` as it
// is read: true with `cursor` on that line, false at the end of the lines.
bool read_stanzas(ParserState& state, const Dialektos& dialektos, std::string_view closer);

// ---- inline level ----

// Where a text handed to the inline parser stands. Comments are dropped
// together with the white space they would leave where the reader trims
// (the start of a paragraph line, the edges of a lemma or hypograph, the end
// of a stichos line); a paragraph keeps white space at its end.
enum class TextContext { Paragraph, Lemma, StichosLine, Suffix };

struct InlineCursor {
  std::string_view text;  // positions are byte offsets; columns are counted in characters
  std::string_view path;
  std::size_t pos = 0;
  std::size_t base_line = 0;
  bool backslash = false;
  std::size_t* nesting = nullptr;
  TextContext context = TextContext::Paragraph;
  bool line_start = false;  // nothing has been written on the current line yet
  // Off: nodes are only counted, and a non-empty list comes back as one
  // empty text.
  bool build = true;
  // The text outlives every node read from it: texts may view it.
  bool source_outlives_tree = false;
  // Only the nodes that hold something the outline locates are kept.
  bool located_only = false;
  // Where the outermost list goes as it is read (none: it is built), as
  // the inlines of a paragraph, a line, a lemma or a hypograph, opened there
  // before the first of them is handed on: a text of comments alone is
  // none of them.
  DocumentStream* out = nullptr;
  enum class Opens : unsigned char { Paragraph, Line, Lemma, Hypograph } opens = Opens::Paragraph;
  bool opened = false;

  char sigil() const { return backslash ? '\\' : '@'; }
  char other() const { return backslash ? '@' : '\\'; }
};

Inlines parse_inline_text(ParserState& state, const Dialektos& dialektos, std::string_view text,
                          std::size_t base_line, TextContext context = TextContext::Paragraph);
// A paragraph's text (`line`: a stichos line's) handed to `out` as it is
// read; true where it held anything, and so was opened there.
bool stream_inline_text(ParserState& state, const Dialektos& dialektos, std::string_view text,
                        std::size_t base_line, bool line);
// A lemma's (or, `hypograph`, a hypograph's) text, after the opening (or
// closing) of its block went on: handed on as events where the parse keeps
// inlines, else only read; `flat`, where given, gets its text as the
// outline shows it. True where it held anything.
bool stream_tail_text(ParserState& state, const Dialektos& dialektos, std::string_view text, std::size_t base_line,
                      bool hypograph, std::string* flat);
Inlines parse_inlines(InlineCursor& cursor, const Dialektos& dialektos);
// The outermost list of `cursor`'s text, handed to its `out`.
void stream_inlines(InlineCursor& cursor, const Dialektos& dialektos);
std::optional<std::string_view> read_until_delimiter(InlineCursor& cursor, std::string_view delimiter);
SourceLocation locate_inline_position(const InlineCursor& cursor);

// ---- suffixes and sim tokens ----

struct SimToken {
  std::optional<std::string_view> braced_name;
  const Sim* sim = nullptr;
  std::size_t bytes = 0;
  // The closing symbol of a symbol token (not of a braced name), kept by the
  // dialektos.
  std::string_view episymbol;
};

// A failed lookup without its location; the caller places it. The error is
// made only when it is raised: most lookups find their sim.
struct SimTokenLookup {
  std::optional<SimToken> token;
  bool failed = false;
  ErrorKind error_kind = ErrorKind::Message;
  std::string error_text;

  void fail(ErrorKind kind, std::string text) {
    failed = true;
    error_kind = kind;
    error_text = std::move(text);
  }
  CoreError error() const { return make_error(error_kind, error_text); }
};
SimTokenLookup lookup_sim_token_unlocated(const Dialektos& dialektos, std::string_view text);
std::optional<SimToken> lookup_sim_token(const Dialektos& dialektos, std::string_view text, SourceLocation location);

Suffix parse_suffix(InlineCursor& cursor);
std::pair<Suffix, std::string_view> split_suffix(const ParserState& state, std::string_view text,
                                                 std::size_t line_index);

// Joins texts into one new text (one allocation).
template <class... Parts>
std::string cat(const Parts&... parts) {
  std::string out;
  out.reserve((std::string_view(parts).size() + ... + 0));
  (out.append(std::string_view(parts)), ...);
  return out;
}

// ---- white space of the language (Unicode White_Space) ----

using uni::trim;
using uni::trim_end;
using uni::trim_start;

}  // namespace velra
