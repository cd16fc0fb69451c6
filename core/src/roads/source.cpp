/*
 * Routes a source text either to the definition reader or to the document parser, judged by its
 * first lines. is_definition_source decides the route. check_source and parse_document_only both
 * consult it first: they parse a definition for its errors, and parse a document after NFC
 * normalization. reader_span_cut_rules builds two callbacks that capture a CallDialektoi, which
 * must outlive them. One reparses a probe document to see whether a line inside a verbatim span
 * reads back unchanged; the other asks for a para-simmere's closers.
 */
#include "roads/source.h"

#include "dendron/writer.h"
#include "dialektos/resolve.h"
#include "lib/error.h"
#include "lib/unicode.h"
#include "parser/parser.h"

namespace velra {

namespace {

// The line starting at `start`, without its line feed and one carriage
// return before it; `next` is set to the start of the following line.
std::string_view line_at(std::string_view text, std::size_t start, std::size_t& next) {
  // Only one '\r' directly before the line feed is removed. A last line without a line feed keeps
  // a trailing '\r'.
  std::size_t lf = text.find('\n', start);
  std::size_t end = lf == std::string_view::npos ? text.size() : lf;
  next = lf == std::string_view::npos ? text.size() : lf + 1;
  std::string_view line = text.substr(start, end - start);
  if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

// A `#!` first line is skipped. After that, `@@@!velra` or `@@@!velra@x` is a definition, and so
// is the same with the three-backslash opener. `@@@!velras` and `@@@!@velra` are not definitions.
bool is_definition_source(std::string_view text) {
  std::size_t next = 0;
  std::string_view line = text.empty() ? std::string_view() : line_at(text, 0, next);
  if (line.size() >= 2 && line.substr(0, 2) == "#!")
    line = next < text.size() ? line_at(text, next, next) : std::string_view();
  line = trim(line);
  if (line.size() < 4 || (line.substr(0, 4) != "@@@!" && line.substr(0, 4) != "\\\\\\!")) return false;
  std::string_view rest = line.substr(4);
  if (std::size_t at = rest.find('@'); at != std::string_view::npos) {
    if (at == 0) return false;
    rest = rest.substr(0, at);
  }
  return rest == "velra";
}

namespace {

// Inlines are not built and the blocks go to a NullStream, so the parse only surfaces errors.
void check_document(std::string_view text, std::string_view path, CallDialektoi& dialektoi) {
  // check reads every block and keeps nothing.
  NullStream drop;
  ParseOptions options;
  options.build_inlines = false;
  options.outline_entries = false;
  options.stream = &drop;
  parse_document(text, path, dialektoi, options);
}

}  // namespace

bool check_source(std::string_view text, std::string_view path, CallDialektoi& dialektoi) {
  if (is_definition_source(text)) {
    parse_definition_text(text, path);
    return false;
  }
  // nfc_view may return a view of `normalized`, so it is declared first to outlive the parse.
  std::string normalized;
  check_document(uni::nfc_view(text, normalized), path, dialektoi);
  return true;
}

ParsedDocument parse_document_only(std::string_view text, std::string_view path, CallDialektoi& dialektoi,
                                   const ParseOptions& options) {
  if (is_definition_source(text)) {
    // A definition is still read, so that its own errors come first.
    parse_definition_text(text, path);
    raise(ErrorKind::Message, "definition source: this operation applies to documents");
  }
  std::string normalized;
  return parse_document(uni::nfc_view(text, normalized), path, dialektoi, options);
}

SpanCutRules reader_span_cut_rules(std::string path, CallDialektoi& dialektoi) {
  SpanCutRules rules;
  // Wraps the line in a probe document: the dialektos header, then a paragraph holding only a
  // `@@"` … `"@@` span. The line opens no block only if the probe reads back as exactly one
  // paragraph with one EndoEnlexis whose text is '\n', then the kept line, then '\n' (the last
  // newline is absent when the line ended the span). For example, "abc" must read back as
  // "\nabc\n", which has size 5. Any CoreError counts as opening a block.
  rules.opens_block = [path = std::move(path), &dialektoi](const std::string& id, std::string_view line, bool last) {
    // The line as the writer judges it, alone in a span: up to the end of
    // the span it begins, where the closing quote follows it.
    std::string kept = span_line_as_judged(line, last);
    const bool ends_span = kept.ends_with("\"@@");
    if (ends_span) kept.resize(kept.size() - 3);
    std::string probe = "@@@!" + id;
    probe += "\n\n@@\"\n";
    probe += kept;
    probe += ends_span ? "\"@@\n" : "\n\"@@\n";
    try {
      ParseOptions options;
      options.outline_entries = false;
      const Document doc = std::move(parse_document_only(probe, path, dialektoi, options).document);
      if (doc.blocks.size() != 1) return true;
      const auto* p = std::get_if<Paragraph>(&doc.blocks[0].node);
      if (p == nullptr || p->inlines.size() != 1) return true;
      const auto* span = std::get_if<EndoEnlexis>(&p->inlines[0].node);
      const std::string_view text = span ? std::string_view(span->text) : std::string_view();
      return text.size() != kept.size() + (ends_span ? 1 : 2) || text.front() != '\n' ||
             (!ends_span && text.back() != '\n') || text.substr(1, kept.size()) != kept;
    } catch (const CoreError&) {
      return true;
    }
  };
  // Only `find` is overridden here, unlike the writer spelling used by the roads.
  struct Spelling final : WriterDialektoi {
    CallDialektoi& dialektoi;
    explicit Spelling(CallDialektoi& d) : dialektoi(d) {}
    const Dialektos* find(const std::string& id) override { return &dialektoi.get(id); }
  };
  rules.closers = [&dialektoi](const std::string& id, const ParaSimmere& b) {
    Spelling spelling(dialektoi);
    return para_simmere_closers(b, spelling, id);
  };
  return rules;
}

}  // namespace velra
