// The document header line and the set-up of one parse.
#include <cstring>
#include <optional>

#include "dendron/node_text.h"
#include "dialektos/lexical.h"
#include "dialektos/resolve.h"
#include "lib/unicode.h"
#include "parser/parser.h"

namespace velra {

namespace {

// Accepts four bytes, three sigils and "!", in either the "@" or the backslash spelling; the first
// byte later picks the document's sigil.
bool is_declaration_start(std::string_view line) {
  return line.size() >= 4 && (line.substr(0, 4) == "@@@!" || line.substr(0, 4) == "\\\\\\!");
}

// Accepts one or two runs of digits joined by a dot: "1" and "1.2" pass, while "1.", ".1" and
// "1.2.3" fail.
bool is_version(std::string_view v) {
  int parts = 0;
  std::size_t i = 0;
  while (true) {
    std::size_t start = i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
    if (i == start) return false;
    ++parts;
    if (i == v.size()) return parts <= 2;
    if (v[i] != '.' || parts == 2) return false;
    ++i;
  }
}

}  // namespace

ParsedDocument parse_document(std::string_view text, std::string_view path, CallDialektoi& dialektoi,
                              const ParseOptions& options) {
  TextLines lines(text, CarriageReturns::All);
  if (lines.empty()) raise(ErrorKind::MissingDeclaration);
  std::size_t decl = 0;
  // A first line starting with "#!" is skipped, and the declaration must then follow it.
  if (lines[0].size() >= 2 && lines[0].substr(0, 2) == "#!") {
    decl = 1;
    if (lines.size() < 2) raise(ErrorKind::MissingDeclaration);
  }
  std::string_view line = lines[decl];
  // Header errors are located at the declaration's 1-based line.
  auto here = [&]() { return SourceLocation{std::string(path), decl + 1, 1}; };
  if (!is_declaration_start(line)) raise_at(here(), ErrorKind::MissingDeclaration);
  std::string_view remainder = trim_end(line.substr(4));
  std::string_view id = remainder;
  std::optional<std::string_view> version;
  if (std::size_t at = remainder.find('@'); at != std::string_view::npos) {
    id = remainder.substr(0, at);
    version = remainder.substr(at + 1);
  }
  if (!is_valid_name(id) || (version && !is_version(*version)))
    raise_at(here(), ErrorKind::InvalidDeclaration, std::string(remainder));
  // The id velra is refused in a document header.
  if (id == "velra")
    raise_at(here(), ErrorKind::InvalidDeclaration,
             "`velra` declares a dialektos definition file, not a document; process it as a definition");

  ParsedDocument result;
  result.dialektos = &dialektoi.get(id);

  ParserState state;
  state.source = text;
  state.lines = std::move(lines);
  state.path = std::string(path);
  state.dialektoi = &dialektoi;
  // Blocks start on the line after the declaration.
  state.cursor = decl + 1;
  state.backslash = line[0] != '@';
  state.options = options;
  result.document.dialektos_id = std::string(id);
  if (version) result.document.version = std::string(*version);
  // A stream is done with each part of the document before the parse ends,
  // and so before the source is: its texts may view it. Without one, the
  // tree is built, and outlives the source.
  std::optional<ViewableSource> viewable;
  std::optional<TreeBuilder> tree;
  // A caller's stream receives the parse; otherwise a TreeBuilder fills result.document.
  if (options.stream) {
    viewable.emplace(text);
    state.out = options.stream;
  } else {
    state.out = &tree.emplace(result.document);
  }
  state.out->header(result.document);
  read_blocks(state, *result.dialektos);
  // Outline entries and their texts are moved out only after read_blocks has finished with the
  // state.
  result.outline_entries = std::move(state.outline_entries);
  result.outline_texts = std::move(state.outline_texts);
  return result;
}

Document parse_plain_document(std::string_view text, std::string_view path, CallDialektoi& dialektoi) {
  // Only the document is kept from the parsed result.
  return std::move(parse_document(text, path, dialektoi).document);
}

ParsedDocument load_document(std::string_view text, std::string_view path, CallDialektoi& dialektoi,
                             const ParseOptions& options) {
  return parse_document(text, path, dialektoi, options);
}

}  // namespace velra
