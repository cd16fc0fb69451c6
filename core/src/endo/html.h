// A strict subset of HTML (the vl-html vocabulary) into a vl-html document.
// Unlike the other markup importers it refuses what it does not know: an
// unknown element, stray text between blocks or a missing end tag fails.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "endo/common/import_sink.h"
#include "endo/xml/xml.h"
#include "lib/white_space.h"
#include "dendron/document.h"

namespace velra {

// Hands the header, then each top-level block as it is read, to `sink`.
void html_import(std::string_view text, ImportSink& sink);

// ---- shared by the block and the inline layer ----

// The tokens are views into the importer's text (element names
// ASCII-lowercased, texts raw), which outlives the reader.
struct HtmlReader {
  explicit HtmlReader(const xml::Tokens& t) : tokens(t) {}
  const xml::Tokens& tokens;
  std::size_t depth = 0;
  // Copies of elements that a «<br>» inside them may still cause: each line
  // repeats every element around it, so deep nesting could otherwise turn a
  // small text into a huge document. Four per token and 4096: false once
  // they are spent.
  bool take_split();
  // Where the document's own blocks go (a long paragraph among them, in
  // pieces).
  ImportSink* sink = nullptr;

 private:
  std::size_t budget_ = 4096;
  std::size_t splits_ = 0;
  bool counted_ = false;
};

[[noreturn]] void html_failure(std::string message);
// "html import: " + before + fill + after.
[[noreturn]] void html_failure(std::string_view before, std::string_view fill, std::string_view after);

inline bool html_blank_text(const xml::Token& t) {
  const auto* text = std::get_if<xml::Text>(&t);
  return text != nullptr && uni::is_blank(text->text);
}

// The end tag at tokens[i] when it has this name, else nullptr (also past
// the end).
inline const xml::Close* html_close_at(const xml::Tokens& tokens, std::size_t i, std::string_view name) {
  if (!tokens.has(i)) return nullptr;
  const auto* c = std::get_if<xml::Close>(&tokens[i]);
  return c != nullptr && c->name == name ? c : nullptr;
}

inline const xml::Open* html_open_at(const xml::Tokens& tokens, std::size_t i) {
  return tokens.has(i) ? std::get_if<xml::Open>(&tokens[i]) : nullptr;
}

// The White_Space-separated words of the class attribute (none without it).
std::vector<std::string> html_class_words(const xml::Open& open);

// The words that can be genoses, in order: a class word the document reader
// would refuse («Wide», «x_y») is left out, so that the import reads back.
std::vector<std::string> keep_valid_genoses(std::vector<std::string> words);

// Where a «<br>» cut a run where line breaks are allowed: the index into
// the run's inlines of the first inline after each break, in order.
using HtmlBreaks = std::vector<std::size_t>;

struct HtmlInlines {
  Inlines inlines;
  std::size_t next;  // just after the expected end tag
  HtmlBreaks breaks;
};
// With `pieces`, the run's top-level nodes go there as they are complete.
HtmlInlines parse_html_inlines(HtmlReader& r, std::size_t i, std::string_view end_tag, bool breaks_allowed,
                              ParagraphPieces* pieces = nullptr);

struct HtmlBlock {
  Block block;
  std::size_t next;
};
// `i` is just after the division's start tag.
HtmlBlock parse_html_line_division(HtmlReader& r, std::size_t i, bool table, Taxis taxis,
                                   std::vector<std::string> words);

}  // namespace velra
