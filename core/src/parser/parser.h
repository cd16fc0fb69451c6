// The document parser: header, block level, para-simmeres, inline level,
// suffixes and sim tokens. Every failure is thrown as one CoreError.
#pragma once

#include <cstddef>
#include <functional>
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
#include "parser/parsed.h"

namespace velra {

// Takes each block of the document's top level as soon as it is read, so
// that a road that needs one block at a time does not hold the whole tree.
// Blocks handed to it are its own (it may move from them).
struct TopBlockSink {
  // The header is read: the document without its blocks, and its dialektos.
  virtual void begin(const Document&, const Dialektos&) {}
  virtual void take(Block& block) = 0;
  // A sink that says yes is handed a long paragraph of the top level as it
  // is read, instead of whole through `take`: `paragraph_open`, then
  // `paragraph_piece` each time a piece's worth of its top-level nodes more
  // is read, then `paragraph_close` with the rest once it is read. The
  // parser keeps the nodes in one list: `paragraph_piece` gets it with the
  // nodes it kept last time first and says how many of the first nodes it
  // is done with (it may have changed them), which the parser then drops. A
  // later reading error ends the parse with no close. A paragraph shorter
  // than a piece still comes whole.
  //
  // Such a sink is also handed each container as it opens, at every depth
  // below the top level: `container_open` with the container as its opener
  // line gives it (no children, and for a para-simmere no suffix or
  // hypograph yet), then each of its blocks as read (`take`, a long
  // paragraph in pieces, a container the same way), then `container_close`
  // with the container as its closer line completes it (still without its
  // children).
  virtual bool takes_pieces() const { return false; }
  virtual void paragraph_open() {}
  virtual std::size_t paragraph_piece(Inlines&) { return 0; }
  virtual void paragraph_close(Inlines&) {}
  virtual void container_open(Block&) {}
  virtual void container_close(Block&) {}
  // And a long verse block where its list goes on as read: `stichoi_open`
  // with the block as its opener line gives it (no stanzas), then
  // `stichoi_line` with each line that holds something and `stichoi_break`
  // where a stanza ends, in order, then `stichoi_close` with the block as
  // its closer line completes it (suffix and hypograph, still no stanzas).
  // A later reading error ends the parse with no close.
  virtual void stichoi_open(Block&) {}
  virtual void stichoi_line(Inlines&) {}
  virtual void stichoi_break() {}
  virtual void stichoi_close(Block&) {}

 protected:
  ~TopBlockSink() = default;
};

struct StanzaFlow;

// What a parse keeps. `check` reads everything and keeps nothing: its
// inline lists are only counted.
struct ParseOptions {
  bool build_inlines = true;
  bool outline_entries = true;
  // For the outline: the inlines of a paragraph or a stichos line keep only
  // what it locates (milestones, onym anchors, deixes, and the sims and
  // groups that hold one or carry an onym); the rest is read and dropped.
  bool located_only = false;
  // None: the blocks stay in the document. With one, the texts of the blocks
  // handed to it may view the source text, which the sink must not keep a
  // block past.
  TopBlockSink* sink = nullptr;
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

Blocks parse_blocks(ParserState& state, const Dialektos& dialektos, std::optional<std::string_view> closer);
Block parse_line_block(ParserState& state, const Dialektos& dialektos, std::string_view text,
                       StanzaFlow* flow = nullptr);
void check_monosim_parameter(const ParserState& state, std::string_view text);
std::optional<std::string_view> parse_axioma_ref(std::string_view text);

// ---- para-simmeres ----

// What an opener line gives: taxis, lemma and the closer of the block.
struct SimmereOpening {
  Taxis taxis;
  Inlines lemma;
  std::string closer;
};
struct SimToken;
// Reads the opener line at `cursor` and moves past it; `tok` is the sim's
// token on it.
SimmereOpening read_simmere_opener(ParserState& state, const Dialektos& dialektos, const SimToken& tok,
                                   std::string_view after);

Block parse_simmere_opener(ParserState& state, const Dialektos& dialektos, const SimToken& tok,
                           std::string_view after, StanzaFlow* flow = nullptr);
std::pair<Suffix, Inlines> parse_simmere_closing(ParserState& state, const Dialektos& dialektos, const Sim& sim,
                                                 std::string_view closer, Presence hypograph);
Suffix check_closer_rest(ParserState& state, std::string_view closer);
// Where a verse block may go to the sink as its lines are read: once it is
// long, `opens` makes the list it stands in go on as read, the block is
// opened on `sink` and its lines go there; `handed` then tells the caller
// to close it there too.
struct StanzaFlow {
  TopBlockSink* sink = nullptr;
  std::function<void()> opens;
  bool handed = false;
};
// Stichos content up to the closing line, into `block`'s stanzas (or, with
// a flow, on): true with `cursor` on that line, false at the end of the
// lines.
bool read_stanzas(ParserState& state, const Dialektos& dialektos, std::string_view closer, Stichoi& block,
                  StanzaFlow* flow = nullptr);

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
  // Where the outermost list goes in pieces each time it holds kPieceNodes
  // nodes more than it kept (none: it is kept whole); `handed` tells
  // whether any piece went.
  TopBlockSink* pieces = nullptr;
  bool handed = false;
  std::size_t next_piece = 0;  // the size of the list at which the next piece goes

  char sigil() const { return backslash ? '\\' : '@'; }
  char other() const { return backslash ? '@' : '\\'; }
};

// The nodes of the outermost list that make a piece: enough that a piece
// costs little to hand on, few enough that the list stays small.
inline constexpr std::size_t kPieceNodes = 256;

Inlines parse_inline_text(ParserState& state, const Dialektos& dialektos, std::string_view text,
                          std::size_t base_line, TextContext context = TextContext::Paragraph);
// A paragraph's text whose outermost list goes to `pieces` as it is read
// (ParseOptions' sink, at the document's own level); returns the nodes it
// kept, and sets `handed` when a piece went (the rest then goes to
// `paragraph_close`).
Inlines parse_paragraph_pieces(ParserState& state, const Dialektos& dialektos, std::string_view text,
                               std::size_t base_line, TopBlockSink& pieces, bool& handed);
Inlines parse_inlines(InlineCursor& cursor, const Dialektos& dialektos, std::optional<std::string_view> terminator);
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
