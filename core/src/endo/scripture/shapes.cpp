/*
 * Builds the vl-usfm blocks and inlines that the scripture importers emit, raises their import
 * errors and normalizes USFM marker names against fixed tables. ScriptureOut writes an import onto
 * a stream. Until the first book opens it writes into `held_`, which is handed on just inside that
 * book. It opens a poetry stichoi on the first line and closes it before any other block or
 * paragraph. A stack of levels, one per list or group, opens each paragraph only when its first
 * content arrives and decides whether white space is kept, trimmed or dropped.
 */
#include "endo/scripture/shapes.h"

#include <algorithm>
#include <array>

#include "endo/common/identifiers.h"
#include "endo/common/import_error.h"
#include "endo/common/text_scan.h"
#include "endo/xml/xml.h"
#include "lib/unicode.h"
#include "lib/white_space.h"

namespace velra {

CoreError make_scripture_import_error(std::string_view format, std::string message) {
  return make_import_error(ErrorKind::UnreadableResource, format, message);
}

// `where` is appended as it is, with no separator, after the debug form of the token.
void raise_unexpected_token(std::string_view format, const xml::Token& token, std::string_view where) {
  std::string message = "unexpected ";
  message += format_xml_token_debug(token);
  message += where;
  raise(make_scripture_import_error(format, std::move(message)));
}

void raise_scripture_failure(std::string_view format, std::string message) {
  raise(make_scripture_import_error(format, std::move(message)));
}

void raise_unterminated_element(std::string_view format, std::string_view name) {
  raise(make_scripture_import_error(format, unterminated_element_message(name)));
}

// The code becomes the lemma as plain text, which is where MilestoneScheme reads a book's code
// back from.
Block make_book_block(std::string code, Blocks children) {
  ParaSimmere book = make_para_simmere(std::string(kBookSymbol));
  book.lemma = make_plain_inlines(code);
  book.children = std::move(children);
  return make_block(std::move(book));
}

Block make_chapter_paragraph(std::string number) {
  Inlines inlines;
  // A number is a monosim's parameter, which holds no White_Space or ")".
  inlines.push_back(Inline{Monosim{std::string(kChapterSymbol), param_for_label(number), {}}});
  return make_paragraph(std::move(inlines));
}

// The type travels as the genos argument of one typed-block endo-simmere, which fills the
// paragraph.
Block make_typed_block(std::string genos, Inlines children) {
  Inlines inlines;
  inlines.push_back(make_endo_simmere(std::string(kTypedBlockSymbol), std::move(children), {std::move(genos)}));
  return make_paragraph(std::move(inlines));
}

Block make_poetry_block(std::vector<Stanza> stanzas) {
  Stichoi poetry = make_stichoi(std::string(kPoetrySymbol));
  poetry.stanzas = std::move(stanzas);
  return make_block(std::move(poetry));
}

Inline phrase_opening() { return make_endo_simmere(std::string(kPhraseSymbol), {}); }

Inline make_verse(std::string number) { return Inline{Monosim{std::string(kVerseSymbol), param_for_label(number), {}}}; }

namespace {

Inline make_endo(std::string_view symbol, std::string genos, Inlines children) {
  return make_endo_simmere(std::string(symbol), std::move(children), {std::move(genos)});
}

}  // namespace

Inline make_phrase(std::string genos, Inlines children) {
  return make_endo(kPhraseSymbol, std::move(genos), std::move(children));
}

Inline make_note(std::string genos, Inlines children) {
  return make_endo(kNoteSymbol, std::move(genos), std::move(children));
}

// ---- marker tables ---------------------------------------------------------

namespace {

struct MarkerMapping {
  std::string_view name;
  std::string_view numbered;
};

constexpr std::array<MarkerMapping, 10> kMarkerNumbering = {{
    {"s", "s1"},
    {"mt", "mt1"},
    {"ms", "ms1"},
    // Section headings deeper than level 3 are written as level 3.
    {"s4", "s3"},
    {"is", "is1"},
    {"io", "io1"},
    {"pi", "pi1"},
    {"li", "li1"},
    {"imt", "imt1"},
    {"ili", "ili1"},
}};

// Searched linearly by `contains`, so names must be normalized first: "pi" is only found as "pi1".
constexpr std::array<std::string_view, 39> kParagraphMarkers = {
    "m",    "mi",   "pi1",  "pi2",  "pi3",  "pc",   "nb",   "po",  "ip",  "li1", "tr",  "th1", "th2",
    "th3",  "tc1",  "tc2",  "tc3",  "thr1", "thr2", "thr3", "tcr1", "tcr2", "tcr3", "li2", "li3", "li4",
    "ili1", "ili2", "lh",   "lf",   "pm",   "pmo",  "pmc",  "pmr", "pr",  "cls", "ph1", "ph2", "ipi",
};

constexpr std::array<std::string_view, 26> kOneLineMarkers = {
    "h",   "r",   "d",   "mr",  "s1",  "s2",   "s3",   "sp",   "qa",   "cl",   "cp",   "mt1",  "mt2",
    "mt3", "ms1", "ms2", "is1", "lit", "io1",  "io2",  "toc1", "toc2", "toc3", "imt1", "imt2", "imt3",
};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& table, std::string_view name) {
  return std::find(table.begin(), table.end(), name) != table.end();
}

}  // namespace

// Unlisted names pass through unchanged. For example, "s" gives "s1", "s4" gives "s3" and "q2"
// stays "q2".
std::string_view normalize_usfm_marker(std::string_view name) {
  for (const MarkerMapping& m : kMarkerNumbering)
    if (m.name == name) return m.numbered;
  return name;
}

bool is_paragraph_marker(std::string_view normalized) { return contains(kParagraphMarkers, normalized); }
bool is_one_line_marker(std::string_view normalized) { return contains(kOneLineMarkers, normalized); }

// Reads only ASCII letters and digits, so "q1 text" gives "q1", and text starting with anything
// else gives an empty name.
std::string_view read_marker_name(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && is_ascii_alphanumeric(text[n])) ++n;
  return text.substr(0, n);
}

std::string_view read_until_whitespace(std::string_view text) {
  // The min keeps substr in range if the search reports a position past the end.
  return text.substr(0, std::min(text.size(), uni::find_white_space(text)));
}

}  // namespace velra

namespace velra {

ListEnd end_of_text(std::string_view text) {
  // White space at the very end selects TextEndingBlank: "abc " gives TextEndingBlank, while "abc"
  // gives Text.
  return uni::white_space_before(text, text.size()) != 0 ? ListEnd::TextEndingBlank : ListEnd::Text;
}

void ScriptureOut::header() {
  Document doc;
  doc.dialektos_id = kScriptureDialektos;
  out_.header(doc);
}

void ScriptureOut::open_book(std::string code) {
  // The opening goes out before the held calls are handed on, so what came before the first book
  // lands inside it.
  Block book = make_book_block(code, {});
  out_.open(book);
  code_ = std::move(code);
  book_open_ = true;
  if (to_ == &held_) to_ = &out_;
  if (!any_book_) held_.hand_on(out_);
  any_book_ = true;
}

void ScriptureOut::close_book() {
  // The block is rebuilt from the stored code, so the close carries the same lemma as the open.
  Block book = make_book_block(code_, {});
  out_.close(book);
}

void ScriptureOut::block(Block& b) {
  // Any open poetry ends first, so a stichoi never encloses another block.
  close_poetry();
  // Walked here, so that what is held before the first book is held as its calls.
  emit_block(b, *to_);
}

void ScriptureOut::open_paragraph() {
  close_poetry();
  to_->open_paragraph();
}

void ScriptureOut::open_poetry_line() {
  // The stichoi opens only with its first line; stanza_lines_ starts false because the new stanza
  // has no line yet.
  if (!poetry_open_) {
    Block opening = make_poetry_block({});
    to_->open_stichoi(opening);
    poetry_open_ = true;
    stanza_lines_ = false;
  }
  to_->open_line();
}

void ScriptureOut::close_poetry_line() {
  to_->close_line();
  stanza_lines_ = true;
}

void ScriptureOut::end_stanza() {
  // A break follows only a stanza with at least one line, so repeated ends, or an end before any
  // line, write nothing.
  if (!stanza_lines_) return;
  to_->stanza_break();
  stanza_lines_ = false;
}

void ScriptureOut::close_poetry() {
  if (!poetry_open_) return;
  // A stanza holding lines gets its break before the stichoi closes.
  end_stanza();
  poetry_open_ = false;
  Block closing = make_poetry_block({});
  to_->close_stichoi(closing);
}

void ScriptureOut::begin_list(Ends ends, bool paragraph, std::string typed) {
  // Nothing is written here: the paragraph and typed group open in `start` on the first content,
  // so an empty list writes nothing.
  Level level;
  level.ends = ends;
  level.paragraph = paragraph;
  level.typed = std::move(typed);
  levels_.push_back(std::move(level));
}

bool ScriptureOut::end_list() {
  // Needs a level on the stack. Closes in reverse of `start`: the typed group first, then the
  // paragraph. Returns whether anything was written.
  Level& level = levels_.back();
  const bool started = level.started;
  if (started && level.paragraph) {
    if (!level.typed.empty()) {
      Inline closing = make_endo_simmere(std::string(kTypedBlockSymbol), {}, {std::move(level.typed)});
      to_->close_group(closing);
    }
    to_->close_paragraph();
  }
  levels_.pop_back();
  return started;
}

void ScriptureOut::set_ends(Ends ends) {
  // Blanks held under the old rule are discarded rather than written.
  levels_.back().ends = ends;
  levels_.back().blanks.clear();
}

void ScriptureOut::start(Level& level) {
  if (level.started) return;
  level.started = true;
  if (!level.paragraph) return;
  // Goes through open_paragraph, which also ends any open poetry.
  open_paragraph();
  if (!level.typed.empty()) {
    Inline opening = make_endo_simmere(std::string(kTypedBlockSymbol), {});
    to_->open_group(opening);
  }
}

void ScriptureOut::write(std::string_view text) {
  NodeText t = NodeText::of(text);
  to_->text(t);
}

void ScriptureOut::before_node() {
  Level& level = levels_.back();
  start(level);
  // Held blanks are written only when more content follows, so blanks at the end of a level are
  // never written.
  if (!level.blanks.empty()) {
    write(level.blanks);
    level.blanks.clear();
  }
}

void ScriptureOut::text(std::string_view text) {
  Level& level = levels_.back();
  // Kept writes every text as it is.
  if (level.ends == Ends::Kept) {
    start(level);
    write(text);
    return;
  }
  // BlankTextsDropped holds all-blank texts until a node follows.
  if (level.ends == Ends::BlankTextsDropped) {
    if (uni::is_blank(text)) {
      level.blanks += text;
      return;
    }
    before_node();
    write(text);
    return;
  }
  // Trimmed, for example "  a b  " on an unstarted level: the start trim gives "a b  ", core is "a
  // b" and is written, and "  " is held as blanks.
  if (!level.started) text = uni::trim_start(text);
  std::string_view core = uni::trim_end(text);
  if (core.empty()) {
    if (level.started) level.blanks += text;
    return;
  }
  before_node();
  write(core);
  level.blanks.assign(text.substr(core.size()));
}

void ScriptureOut::text(NodeText& t) {
  Level& level = levels_.back();
  // Trimming, or a blank under BlankTextsDropped, needs the view path; any other node goes down
  // whole.
  if (level.ends == Ends::Trimmed || (level.ends == Ends::BlankTextsDropped && uni::is_blank(t)))
    return text(t.view());
  before_node();
  to_->text(t);
}

void ScriptureOut::leaf(Inline& node) {
  before_node();
  to_->leaf(node);
}

void ScriptureOut::open_group(Inline& opening, Ends ends) {
  // The group gets its own level, pushed after the opening is written.
  before_node();
  to_->open_group(opening);
  begin_list(ends);
}

void ScriptureOut::close_group(Inline& closing) {
  // The level is popped without end_list, so blanks held inside the group are dropped.
  levels_.pop_back();
  to_->close_group(closing);
}

}  // namespace velra
