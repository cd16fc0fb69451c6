// A strict subset of HTML (the vl-html vocabulary) into a vl-html document.
// Unlike the other markup importers it refuses what it does not know: an
// unknown element, stray text between blocks or a missing end tag fails.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dendron/document.h"
#include "dendron/stream.h"
#include "endo/xml/xml.h"
#include "lib/white_space.h"

namespace velra {

// Emits the document on `out` as it is read.
void html_import(std::string_view text, DocumentStream& out);

// ---- shared by the block and the inline layer ----

// The tokens are views into the importer's text (element names
// ASCII-lowercased, texts raw), which outlives the reader.
struct HtmlReader {
  HtmlReader(const xml::Tokens& t, std::string_view text, DocumentStream& stream)
      : tokens(t), source(text), out(&stream) {}
  const xml::Tokens& tokens;
  std::string_view source;
  std::size_t depth = 0;
  // Where what is read goes: the import's stream, or a builder of a part
  // that must be whole first.
  DocumentStream* out;

  // Copies of elements that a «<br>» inside them causes: each line repeats
  // every element around it, so deep nesting could otherwise turn a small
  // text into a huge document. Four per token and 4096. An element's
  // copies are charged when it closes, all but its first, so that an error
  // met before it closes is told first: false once they are spent.
  bool take_split();
  // The same count as the copies are opened, line by line, ahead of that
  // charge: false once they are sure to be spent, and the import sure to
  // fail. What is read after that is dropped (mute), so that the copies
  // the charge has yet to refuse cost nothing.
  bool copy_allowed();
  void mute() {
    muted_ = true;
    out = &null_;
  }
  bool muted() const { return muted_; }
  // Sends what is read to `to` (unless muted); `restore` takes back the one returned.
  DocumentStream* redirect(DocumentStream& to) {
    DocumentStream* was = out;
    if (!muted_) out = &to;
    return was;
  }
  void restore(DocumentStream* was) {
    if (!muted_) out = was;
  }

 private:
  // The copies the whole text allows (the count of its tokens is a scan of
  // its own, made once).
  void count_allowed();

  std::size_t budget_ = 4096;
  std::size_t splits_ = 0;
  bool counted_ = false;
  std::size_t opened_ = 0;
  std::size_t allowed_ = 0;
  bool allowed_known_ = false;
  bool muted_ = false;
  NullStream null_;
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

// Running text from `i` (just after a start tag) to the end tag `end_tag`,
// emitted on r.out as it is read; the index after the end tag. In a strophe
// («<br>» allowed) its lines are emitted, each between open_line and
// close_line.
std::size_t read_html_inlines(HtmlReader& r, std::size_t i, std::string_view end_tag, bool strophe);

// `i` is just after the division's start tag; the index after its end tag.
std::size_t read_html_line_division(HtmlReader& r, std::size_t i, bool table, Taxis taxis,
                                    std::vector<std::string> words);

}  // namespace velra
