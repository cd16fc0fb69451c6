/*
 * Turns a TEI header into title paragraphs. read_tei_header first runs has_main_title over the
 * whole header, then walks it again, emitting sub titles as "=_", authors as "=:", editors as "=;"
 * and other titles as "=". It enters fileDesc, titleStmt and self-closing tags, skips any other
 * element whole, and returns the index just past the closing teiHeader.
 */
#include <string>

#include "endo/tei/tei_readers.h"

namespace velra::tei {

namespace {

bool has_main_title(const TeiWalk& w, std::size_t start) {
  bool found = false;
  // Depth starts at 1 because start is already past the opening tag; the scan stops at its
  // matching close or at the end of the tokens.
  std::size_t depth = 1;
  for (std::size_t i = start; w.has(i) && depth > 0; ++i) {
    if (const xml::Open* open = open_at(w, i)) {
      if (open->name == "teiHeader" && !open->self_closing()) ++depth;
      if (open->name == "title") {
        auto type = find_attribute_value(*open, "type");
        if (type && *type == "main") found = true;
      }
    } else if (is_close_named(w, i, "teiHeader")) {
      --depth;
    }
  }
  return found;
}

// The element's inlines with a note count of their own; what they hoist is
// dropped, as the header keeps titles only.
TeiInlineRun header_inlines(TeiWalk& w, std::size_t i, std::string_view name) {
  NoteCounter notes = 0;
  return parse_tei_inlines(w, i + 1, name, notes);
}

}  // namespace

std::size_t read_tei_header(TeiWalk& w, std::size_t start, Blocks& out) {
  const bool main_title = has_main_title(w, start);
  std::size_t i = start;
  for (;;) {
    if (!w.has(i)) raise_unterminated("teiHeader");
    const xml::Open* open = open_at(w, i);
    if (open == nullptr) {
      if (is_close_named(w, i, "teiHeader")) return i + 1;
      ++i;
      continue;
    }
    std::string_view n = open->name;
    if (n == "title") {
      TeiInlineRun run = header_inlines(w, i, "title");
      i = run.next;
      auto type = find_attribute_value(*open, "type");
      // With titles "A" (type main) and "B" (untyped), only "A" becomes "="; with no main title
      // anywhere, both do.
      if (type && *type == "sub")
        out.push_back(make_sim_paragraph("=_", std::move(run.inlines)));
      else if (!main_title || (type && *type == "main"))
        out.push_back(make_sim_paragraph("=", std::move(run.inlines)));
      continue;
    }
    if (n == "author" || n == "editor") {
      TeiInlineRun run = header_inlines(w, i, n);
      i = run.next;
      out.push_back(make_sim_paragraph(n == "author" ? "=:" : "=;", std::move(run.inlines)));
      continue;
    }
    if (open->self_closing() || n == "fileDesc" || n == "titleStmt") {
      ++i;
      continue;
    }
    i = find_closing_tag(w.tokens, i + 1, n);
  }
}

}  // namespace velra::tei
