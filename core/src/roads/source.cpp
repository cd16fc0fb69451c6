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
  std::size_t lf = text.find('\n', start);
  std::size_t end = lf == std::string_view::npos ? text.size() : lf;
  next = lf == std::string_view::npos ? text.size() : lf + 1;
  std::string_view line = text.substr(start, end - start);
  if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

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
  rules.opens_block = [path = std::move(path), &dialektoi](const std::string& id, std::string_view line, bool last) {
    // The line as it is written, its quotes before two sigils cut: it is
    // part of the span where the spans read back hold it whole.
    std::string probe = "@@@!" + id;
    probe += "\n\n@@\"\n";
    probe += span_line_as_written(line, last);
    probe += last ? "\n" : "\n\"@@\n";
    try {
      ParseOptions options;
      options.outline_entries = false;
      const Document doc = std::move(parse_document_only(probe, path, dialektoi, options).document);
      if (doc.blocks.size() != 1) return true;
      const auto* p = std::get_if<Paragraph>(&doc.blocks[0].node);
      if (p == nullptr) return true;
      std::string text;
      for (const Inline& in : p->inlines) {
        const auto* span = std::get_if<EndoEnlexis>(&in.node);
        if (span == nullptr || !span->suffix.empty()) return true;
        text += std::string_view(span->text);
      }
      return text.size() != line.size() + (last ? 1 : 2) || text.front() != '\n' || (!last && text.back() != '\n') ||
             text.compare(1, line.size(), line) != 0;
    } catch (const CoreError&) {
      return true;
    }
  };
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
