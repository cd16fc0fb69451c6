#include "endo/scripture/shapes.h"

#include <algorithm>
#include <array>
#include <deque>
#include <iterator>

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

void start_scripture_document(ImportSink& sink) {
  Document doc;
  doc.dialektos_id = kScriptureDialektos;
  sink.header(doc);
}

void open_book(ImportSink& sink, std::string code) {
  Block book = make_book_block(std::move(code), {});
  sink.open(book);
}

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

Block make_typed_block(std::string genos, Inlines children) {
  Inlines inlines;
  inlines.push_back(make_endo_simmere(std::string(kTypedBlockSymbol), std::move(children), {std::move(genos)}));
  return make_paragraph(std::move(inlines));
}

Block make_poetry_block(Stanzas stanzas) {
  Stichoi poetry = make_stichoi(std::string(kPoetrySymbol));
  poetry.stanzas = std::move(stanzas);
  return make_block(std::move(poetry));
}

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

Inlines make_poetry_line(std::string level, Inlines children) {
  Inlines line;
  line.push_back(make_phrase(std::move(level), std::move(children)));
  return line;
}

EndoSimmere* sole_phrase(Inlines& line) {
  if (line.size() != 1) return nullptr;
  return std::get_if<EndoSimmere>(&line.front().node);
}

bool is_monosim(const Inline& in) { return std::holds_alternative<Monosim>(in.node); }

void flush_poetry(Stanza& current, Stanzas& stanzas, Blocks& target) {
  if (!current.empty()) {
    stanzas.push_back(std::move(current));
    current.clear();
  }
  if (stanzas.empty()) return;
  target.push_back(make_poetry_block(std::move(stanzas)));
  stanzas.clear();
}

void push_verse_monosim(Inlines& run, std::string number) {
  if (!run.empty()) {
    const auto* t = std::get_if<PlainText>(&run.back().node);
    bool ends_blank = t != nullptr && uni::white_space_before(t->text, t->text.size()) != 0;
    if (!ends_blank) run.push_back(make_plain_text(" "));
  }
  run.push_back(make_verse(std::move(number)));
}

void push_blank_after_monosim(Inlines& run) {
  if (!run.empty() && is_monosim(run.back())) run.push_back(make_plain_text(" "));
}

void push_element_text(Inlines& run, const xml::Text& text) {
  NodeText t = decoded_collapsed_text(text.text);
  if (t.empty() || t.front() != ' ') push_blank_after_monosim(run);
  run.push_back(make_plain_text(std::move(t)));
}

void push_note_text(Inlines& run, const xml::Text& text) {
  run.push_back(make_plain_text(decoded_collapsed_text(text.text)));
}

Inlines& open_phrase(Inlines& run) {
  run.push_back(make_endo(kPhraseSymbol, {}, {}));
  auto& sim = std::get<EndoSimmere>(run.back().node);
  sim.suffix.genoses.clear();
  return sim.children;
}

Inlines& open_note(Inlines& run, std::string genos) {
  run.push_back(make_note(std::move(genos), {}));
  return std::get<EndoSimmere>(run.back().node).children;
}

void close_phrase(Inlines& run, std::string genos) {
  auto& sim = std::get<EndoSimmere>(run.back().node);
  trim_inline_run(sim.children);
  sim.suffix.genoses.push_back(std::move(genos));
}

void unwrap_last(Inlines& run) {
  Inlines children = std::move(std::get<EndoSimmere>(run.back().node).children);
  run.pop_back();
  append_inlines(run, std::move(children));
}

void push_phrase(Inlines& run, std::string genos, Inlines children) {
  trim_inline_run(children);
  run.push_back(make_phrase(std::move(genos), std::move(children)));
}

void append_stanzas(Stanzas& stanzas, Stanzas more) {
  if (stanzas.empty()) {
    stanzas = std::move(more);
    return;
  }
  stanzas.insert(stanzas.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

void grow_pieces(ParagraphPieces& pieces, Inlines& run) {
  // Short of a piece nothing goes; this keeps the usual paragraph cheap.
  if (run.size() <= ParagraphPieces::kPiece) return;
  if (std::holds_alternative<PlainText>(run.back().node)) {
    pieces.grown(run);
    return;
  }
  Inline last = std::move(run.back());
  run.pop_back();
  pieces.grown(run);
  run.push_back(std::move(last));
}

void dismantle(Inlines& run) {
  std::deque<Inlines> lists;
  lists.push_back(std::move(run));
  run.clear();
  // Indices, not iterators: appending to a deque keeps its elements in place
  // but not its iterators.
  for (std::size_t k = 0; k < lists.size(); ++k)
    for (Inline& in : lists[k])
      if (auto* sim = std::get_if<EndoSimmere>(&in.node); sim != nullptr && !sim->children.empty()) {
        lists.push_back(std::move(sim->children));
        sim->children.clear();
      }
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

std::string_view normalize_usfm_marker(std::string_view name) {
  for (const MarkerMapping& m : kMarkerNumbering)
    if (m.name == name) return m.numbered;
  return name;
}

bool is_paragraph_marker(std::string_view normalized) { return contains(kParagraphMarkers, normalized); }
bool is_one_line_marker(std::string_view normalized) { return contains(kOneLineMarkers, normalized); }

std::string_view read_marker_name(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && is_ascii_alphanumeric(text[n])) ++n;
  return text.substr(0, n);
}

std::string_view read_until_whitespace(std::string_view text) {
  return text.substr(0, std::min(text.size(), uni::find_white_space(text)));
}

}  // namespace velra
