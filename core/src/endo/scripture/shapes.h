// The node shapes the scripture importers share, and the USFM marker tables
// that the USFM and USX importers both consult.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dendron/document.h"
#include "endo/common/import_sink.h"
#include "endo/xml/xml.h"
#include "lib/error.h"

namespace velra {

inline constexpr std::string_view kScriptureDialektos = "vl-usfm";
inline constexpr std::string_view kBookSymbol = "#";
inline constexpr std::string_view kChapterSymbol = "##";
inline constexpr std::string_view kVerseSymbol = "|";
inline constexpr std::string_view kTypedBlockSymbol = "_";
inline constexpr std::string_view kPoetrySymbol = "~";
inline constexpr std::string_view kPhraseSymbol = ",";
inline constexpr std::string_view kNoteSymbol = "^";

using Stanzas = std::vector<Stanza>;

// What an XML element reader built, and the index after the element's end tag.
struct ElementContent {
  Inlines inlines;
  std::size_t next = 0;
};

// Kind UnreadableResource, payload "<format> import: " and the message.
CoreError make_scripture_import_error(std::string_view format, std::string message);
// The same error for a token out of place: "unexpected <token debug text><where>".
[[noreturn]] void raise_unexpected_token(std::string_view format, const xml::Token& token, std::string_view where);
// Throws that error with the message as it stands.
[[noreturn]] void raise_scripture_failure(std::string_view format, std::string message);
// The same error for an element the input ends inside: "unterminated <name>".
[[noreturn]] void raise_unterminated_element(std::string_view format, std::string_view name);

// Hands on the header of a document in dialektos vl-usfm: the first thing an
// importer gives its sink.
void start_scripture_document(ImportSink& sink);
// Opens a book in the sink: the books are the document's top-level blocks,
// and their blocks go to the sink as each is read; the importer closes it.
void open_book(ImportSink& sink, std::string code);

Block make_book_block(std::string code, Blocks children);
Block make_chapter_paragraph(std::string number);
Block make_typed_block(std::string genos, Inlines children);
Block make_poetry_block(Stanzas stanzas);
Inline make_verse(std::string number);
// A phrase or a note over `children` as they are (no trimming).
Inline make_phrase(std::string genos, Inlines children);
Inline make_note(std::string genos, Inlines children);
// A poetry line: one phrase of the line's level.
Inlines make_poetry_line(std::string level, Inlines children);

// The phrase of a line that holds nothing else, or nullptr.
EndoSimmere* sole_phrase(Inlines& line);
bool is_monosim(const Inline& in);

// Closes open poetry into one poetry block appended to `target`.
void flush_poetry(Stanza& current, Stanzas& stanzas, Blocks& target);
// Appends a verse, with a blank before it unless the run is empty or already
// ends in white space.
void push_verse_monosim(Inlines& run, std::string number);
// Appends the collapsed, decoded text of an XML text token, after a blank
// when it follows a verse or chapter and does not begin with one.
void push_element_text(Inlines& run, const xml::Text& text);
// Appends the collapsed, decoded text of an XML text token in a note.
void push_note_text(Inlines& run, const xml::Text& text);
// A blank between a verse or chapter and the element after it.
void push_blank_after_monosim(Inlines& run);
// Nodes built in place before their content is read into them, so that no
// content list is a temporary in the frames of the recursive readers.
// Appends a phrase without genos; its children.
Inlines& open_phrase(Inlines& run);
Inlines& open_note(Inlines& run, std::string genos);
// Gives the phrase opened last its genos, trimming its children first.
void close_phrase(Inlines& run, std::string genos);
// Replaces the phrase opened last by its children.
void unwrap_last(Inlines& run);
// Appends a phrase over the trimmed children.
void push_phrase(Inlines& run, std::string genos, Inlines children);
void append_stanzas(Stanzas& stanzas, Stanzas more);
// After a complete top-level node was added to a paragraph read in pieces:
// hands on what may go, but always keeps the last node in the list, since
// the readers look at it (a verse wants a blank after it) and at whether
// the list is empty (the paragraph's first verse has no blank before it).
void grow_pieces(ParagraphPieces& pieces, Inlines& run);
// Takes apart a run of the readers' phrases and notes with a heap list, so
// that a reader failing deep in its own call stack frees a deep run without
// the stack the usual destruction takes for its first levels.
void dismantle(Inlines& run);

std::string_view normalize_usfm_marker(std::string_view name);
bool is_paragraph_marker(std::string_view normalized);
bool is_one_line_marker(std::string_view normalized);

// Leading run of ASCII letters and digits.
std::string_view read_marker_name(std::string_view text);
// Leading run without White_Space.
std::string_view read_until_whitespace(std::string_view text);

}  // namespace velra
