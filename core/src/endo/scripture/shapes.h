// The node shapes the scripture importers share, and the USFM marker tables
// that the USFM and USX importers both consult.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dendron/document.h"
#include "dendron/stream.h"
#include "endo/common/held_blocks.h"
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

// Kind UnreadableResource, payload "<format> import: " and the message.
CoreError make_scripture_import_error(std::string_view format, std::string message);
// The same error for a token out of place: "unexpected <token debug text><where>".
[[noreturn]] void raise_unexpected_token(std::string_view format, const xml::Token& token, std::string_view where);
// Throws that error with the message as it stands.
[[noreturn]] void raise_scripture_failure(std::string_view format, std::string message);
// The same error for an element the input ends inside: "unterminated <name>".
[[noreturn]] void raise_unterminated_element(std::string_view format, std::string_view name);

Block make_book_block(std::string code, Blocks children);
Block make_chapter_paragraph(std::string number);
Block make_typed_block(std::string genos, Inlines children);
Block make_poetry_block(std::vector<Stanza> stanzas);
Inline make_verse(std::string number);
// The opening of a phrase, its genos given by its closing (make_phrase).
Inline phrase_opening();
// A phrase or a note over `children` as they are (no trimming).
Inline make_phrase(std::string genos, Inlines children);
Inline make_note(std::string genos, Inlines children);

// ---- the stream the readers write -------------------------------------------

// What the end of a list being read holds, as the readers look back at it: a
// verse wants a blank before it unless a text ending in white space is last,
// and a text after a verse or chapter a blank before it.
enum class ListEnd : unsigned char { Empty, Monosim, TextEndingBlank, Text, Node };
// The end of a list after an element whose content went into it unwrapped.
inline ListEnd after_unwrapped(ListEnd list, ListEnd content) { return content == ListEnd::Empty ? list : content; }
ListEnd end_of_text(std::string_view text);

// The vl-usfm document as the readers write it, onto the import's stream: the
// books, their blocks, a verse block line by line (left open while its lines
// come, and closed before any other block), and the inlines of the list being
// read as they come. A list may be trimmed at both ends, as its end tag then
// says: the white space that ends it so far waits for what follows, and a
// paragraph that is wholly white space is not opened at all.
class ScriptureOut {
 public:
  explicit ScriptureOut(DocumentStream& out) : out_(out), to_(&held_) {}

  // The header of a document in dialektos vl-usfm: first of all.
  void header();
  // A book, the document's top-level block: what came before the first one
  // goes into it first.
  void open_book(std::string code);
  void close_book();

  // A block complete with all it holds (a chapter's, say).
  void block(Block& b);
  // A paragraph (closing the verse block before it, if one is open).
  void open_paragraph();
  void close_paragraph() { to_->close_paragraph(); }
  // A line of the verse block, which opens with its first line.
  void open_poetry_line();
  void close_poetry_line();
  // The stanza so far ends, if it has lines.
  void end_stanza();
  void close_poetry();

  // ---- the lists of inlines
  // What goes at a list's end: nothing, its white space (Trimmed: each text
  // a run of them), or the blank texts that end it (BlankTextsDropped: each
  // text a node of its own, as a line reader's are).
  enum class Ends : unsigned char { Kept, Trimmed, BlankTextsDropped };
  // A list begins; with `paragraph`, the paragraph opens with its first
  // content (none: no paragraph), and with a `typed` genos too, a typed
  // block's group in it.
  void begin_list(Ends ends, bool paragraph = false, std::string typed = {});
  // The list ends; true when it had content.
  bool end_list();
  // Whether something was written in the innermost list.
  bool list_started() const { return levels_.back().started; }
  // The innermost list's ends from now on, what waited at its end dropped.
  void set_ends(Ends ends);
  void text(std::string_view text);
  void text(NodeText& text);
  void leaf(Inline& node);
  // A group, its content a list of its own.
  void open_group(Inline& opening, Ends ends);
  void close_group(Inline& closing);

  // Content written from now until `keep` goes nowhere (read for its errors).
  void drop() { to_ = &dropped_; }
  void keep() { to_ = book_open_ ? &out_ : &held_; }

 private:
  struct Level {
    Ends ends = Ends::Kept;
    bool paragraph = false;  // a paragraph opens with the first content
    std::string typed;       // ... and in it the group of a typed block of this genos
    bool started = false;    // something was written in it
    std::string blanks;      // white space that ends a trimmed list so far
  };
  // Before anything but text goes into the innermost list.
  void before_node();
  void start(Level& level);
  void write(std::string_view text);

  DocumentStream& out_;
  DocumentStream* to_;
  // Everything written before the first book opens, kept until it does:
  // there is no container for it before then, and once it opens it holds it.
  HeldBlocks held_;
  NullStream dropped_;
  bool book_open_ = false;
  bool any_book_ = false;
  std::string code_;
  bool poetry_open_ = false;
  bool stanza_lines_ = false;  // the stanza so far has lines
  std::vector<Level> levels_;
};

std::string_view normalize_usfm_marker(std::string_view name);
bool is_paragraph_marker(std::string_view normalized);
bool is_one_line_marker(std::string_view normalized);

// Leading run of ASCII letters and digits.
std::string_view read_marker_name(std::string_view text);
// Leading run without White_Space.
std::string_view read_until_whitespace(std::string_view text);

}  // namespace velra
