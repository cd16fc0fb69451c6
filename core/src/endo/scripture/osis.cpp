// OSIS into vl-usfm, so that OSIS and USFM sources give the same kind of
// output. Chapters and verses are read both as milestones and as
// containers, inside paragraphs or directly in the book: most OSIS Bibles
// put their verses straight into the chapters, without paragraphs.
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "dialektos/lexical.h"
#include "endo/scripture/scripture.h"
#include "endo/scripture/shapes.h"
#include "endo/xml/xml.h"
#include "lib/error.h"
#include "lib/limits.h"
#include "lib/unicode.h"
#include "lib/white_space.h"

namespace velra {

namespace {

constexpr std::string_view kFormat = "osis";
constexpr std::string_view kDepthWhat = "osis import";

[[noreturn]] void unmatched(std::string_view name, std::string_view where) {
  raise_scripture_failure(kFormat, "unmatched </" + std::string(name) + ">" + std::string(where));
}

[[noreturn]] void unexpected_empty_element(std::string_view name) {
  raise_scripture_failure(kFormat, "unexpected <" + std::string(name) + "/> in inline content");
}

std::string after_last_dot(std::string_view v) {
  std::size_t dot = v.rfind('.');
  return std::string(dot == std::string_view::npos ? v : v.substr(dot + 1));
}

// What a chapter or verse milestone says. An end milestone (an eID) adds
// nothing; a start gives its n, else what follows the last dot of its
// osisID, else of its sID, or no number. One walk over the attributes, since
// every verse asks.
struct MilestoneTag {
  bool ends = false;
  std::optional<std::string> number;
};

MilestoneTag read_milestone(const xml::Open& open) {
  std::optional<std::string_view> found[4];
  find_attribute_values(open, {"eid", "n", "osisid", "sid"}, found);
  MilestoneTag out;
  out.ends = found[0].has_value();
  if (out.ends) return out;
  if (found[1])
    out.number = std::string(*found[1]);
  else if (found[2])
    out.number = after_last_dot(*found[2]);
  else if (found[3])
    out.number = after_last_dot(*found[3]);
  return out;
}

// The number of a chapter start, nullopt for an end milestone or a chapter
// without a number.
std::optional<std::string> chapter_start_number(const xml::Open& chapter) {
  return read_milestone(chapter).number;
}

// Elements of the book level that end running verse text outside a `p`.
bool ends_verse_text(std::string_view name) {
  return name == "p" || name == "title" || name == "speaker" || name == "lg" || name == "div" || name == "chapter";
}

std::string_view attribute_or_empty(const xml::Open& open, std::string_view name) {
  return find_attribute_value(open, name).value_or(std::string_view());
}

bool is_book_div(const xml::Open& open) { return open.name == "div" && attribute_or_empty(open, "type") == "book"; }

std::string_view title_marker(std::string_view type) {
  if (type == "main") return "mt1";
  if (type == "psalm") return "d";
  if (type == "scope") return "mr";
  if (type == "parallel") return "r";
  if (type == "acrostic") return "qa";
  if (type == "runningHead") return "h";
  if (type == "chapterLabel") return "cl";
  return "s1";
}

// The phrase genos of an inline element, empty when the element keeps only
// its children; nullopt when the element is not read at all.
std::optional<std::string> inline_genos(const xml::Open& open) {
  std::string_view name = open.name;
  std::string_view type = attribute_or_empty(open, "type");
  if (name == "hi") {
    if (type == "bold") return "bd";
    if (type == "italic") return "it";
    if (type == "small-caps") return "sc";
    if (type == "normal") return "no";
    return "em";
  }
  if (name == "q") return attribute_or_empty(open, "who") == "Jesus" ? "wj" : "";
  if (name == "seg") {
    if (type == "selah") return "qs";
    if (type == "keyword") return "k";
    if (type == "otPassage") return "qt";
    // A type that is no genos names no phrase, which would not read back.
    return is_valid_genos(type) ? std::string(type) : std::string();
  }
  if (name == "name") return type == "x-workTitle" ? "bk" : "";
  if (name == "signed") return "sig";
  if (name == "foreign") return "tl";
  if (name == "divineName") return "nd";
  if (name == "transChange") return "add";
  if (name == "a" || name == "w" || name == "reference" || name == "catchWord" || name == "rdg") return "";
  return std::nullopt;
}

// Why the running text of a paragraph stopped.
enum class RunStop {
  Closed,   // after the paragraph's end tag
  Chapter,  // at a chapter start, which breaks the paragraph
  Block,    // at a block-level element or end tag (verse text outside a `p`)
};

std::string line_level(const xml::Open& l) {
  std::string level = "q";
  level += find_attribute_value(l, "level").value_or("1");
  // A level that gives no genos counts as absent.
  return is_valid_genos(level) ? level : "q1";
}

// The readers append what they read to their output and return the index
// after the element's end tag. The open elements are kept on a heap stack,
// innermost last, so that nesting costs memory, not the thread's stack.
class OsisReader {
 public:
  explicit OsisReader(const xml::Tokens& tokens) : tokens_(tokens) {}

  // A verse has begun and not yet ended: text met at block level is its text.
  bool verse_open() const { return verse_open_; }
  void end_verse() { verse_open_ = false; }

  // The content of the element whose start tag is tokens[at]: nothing for a
  // self-closing one, which has no content to read.
  std::size_t element_content(std::size_t at, std::string_view name, Inlines& out) {
    if (std::get<xml::Open>(tokens_[at]).self_closing()) return at + 1;
    return run(at + 1, frame(Kind::Inline, name, &out));
  }

  // The running text of a paragraph: the content of a `p` (end name "p"),
  // or, with an empty end name, verse text at block level up to the next
  // block-level element. A chapter start stops it, the index left at the
  // chapter's start tag.
  // With `pieces`, its complete top-level nodes go on to them as they grow.
  std::size_t paragraph_run(std::size_t start, std::string_view end_name, Inlines& out, RunStop& stop,
                            ParagraphPieces* pieces) {
    Frame bottom = frame(Kind::Inline, end_name, &out);
    bottom.stop = &stop;
    return run(start, std::move(bottom), pieces);
  }

  // Appends the stanzas of the group to `stanzas`; a nested group ends the
  // stanza before it. A verse start between lines begins the next line.
  std::size_t line_group(std::size_t start, Stanzas& stanzas) {
    stanzas_ = &stanzas;
    return run(start, frame(Kind::Group, "lg", nullptr));
  }

 private:
  enum class Kind : unsigned char { Inline, Note, Group };
  // What the enclosing element does with a phrase once its content is read.
  enum class Finish : unsigned char {
    None,
    Element,    // an inline element: by inline_genos
    Trim,       // a note: its children trimmed
    InNote,     // an element in a note: a reference phrase, or unwrapped
    Line,       // a line of a group: a phrase of the line's level
  };
  struct Frame {
    Kind kind = Kind::Inline;
    std::string_view end_name;
    Inlines* out = nullptr;
    // Set only for the top level of a paragraph.
    RunStop* stop = nullptr;
    Finish finish = Finish::None;
    xml::Open open;                 // the element's start tag
    bool cross_reference = false;   // of a note, and of an element in one
    Stanza stanza;                  // of a group: the lines so far
  };
  static_assert(std::is_nothrow_move_constructible_v<Frame>);
  static Frame frame(Kind kind, std::string_view end_name, Inlines* out, Finish finish = Finish::None,
                     const xml::Open& open = {}, bool cross_reference = false) {
    Frame f;
    f.kind = kind;
    f.end_name = end_name;
    f.out = out;
    f.finish = finish;
    f.open = open;
    f.cross_reference = cross_reference;
    return f;
  }

  void open(Frame frame) {
    if (frames_.size() >= kMaxNestingDepth) raise_too_deep(kDepthWhat);
    frames_.push_back(std::move(frame));
  }
  std::size_t run(std::size_t start, Frame bottom, ParagraphPieces* pieces = nullptr);
  // Closes the innermost element; true when that was the outermost one.
  bool close();
  // One token of the innermost element; false when the running text of the
  // paragraph stops before it.
  bool inline_token(std::size_t& i);
  void note_token(std::size_t& i);
  void group_token(std::size_t& i);

  Inlines take_pending_verse() {
    Inlines run;
    push_verse_monosim(run, std::move(*pending_verse_));
    pending_verse_.reset();
    return run;
  }

  const xml::Tokens& tokens_;
  std::vector<Frame> frames_;
  Stanzas* stanzas_ = nullptr;
  bool verse_open_ = false;
  // A verse start between the lines of a line group, waiting for its line.
  std::optional<std::string> pending_verse_;
};

std::size_t OsisReader::run(std::size_t start, Frame bottom, ParagraphPieces* pieces) {
  frames_.clear();
  open(std::move(bottom));
  std::size_t i = start;
  while (tokens_.has(i)) {
    // The frames keep their start tags: nothing before i is asked for again.
    tokens_.release_before(i);
    switch (frames_.back().kind) {
      case Kind::Inline:
        if (!inline_token(i)) return i;
        break;
      case Kind::Note: note_token(i); break;
      case Kind::Group: group_token(i); break;
    }
    if (frames_.empty()) return i;
    // Only at the top level is every node in the list complete.
    if (pieces != nullptr && frames_.size() == 1) grow_pieces(*pieces, *frames_.back().out);
  }
  const Frame& last = frames_.back();
  // Verse text outside a `p` has no end tag of its own.
  if (last.stop != nullptr && last.end_name.empty()) {
    *last.stop = RunStop::Block;
    return i;
  }
  raise_unterminated_element(kFormat, last.kind == Kind::Note ? "note" : last.end_name);
}

bool OsisReader::close() {
  Frame done = std::move(frames_.back());
  frames_.pop_back();
  if (done.kind == Kind::Group) {
    // A verse after the last line still gets a line, so that it is not lost.
    if (pending_verse_) done.stanza.push_back(make_poetry_line("q1", take_pending_verse()));
    if (!done.stanza.empty()) stanzas_->push_back(std::move(done.stanza));
  }
  if (frames_.empty()) return true;
  Frame& parent = frames_.back();
  switch (done.finish) {
    case Finish::None: break;
    case Finish::Element: {
      std::optional<std::string> genos = inline_genos(done.open);
      if (!genos) raise_scripture_failure(kFormat, "unsupported inline element <" + std::string(done.open.name) + ">");
      if (genos->empty())
        unwrap_last(*parent.out);
      else
        close_phrase(*parent.out, std::move(*genos));
      break;
    }
    case Finish::Trim: trim_inline_run(std::get<EndoSimmere>(parent.out->back().node).children); break;
    case Finish::InNote:
      if (done.open.name == "reference")
        close_phrase(*parent.out, done.cross_reference ? "xo" : "fr");
      else
        unwrap_last(*parent.out);  // the element's own markup is dropped in notes
      break;
    case Finish::Line: close_phrase(parent.stanza.back(), line_level(done.open)); break;
  }
  return false;
}

bool OsisReader::inline_token(std::size_t& i) {
  const xml::Token& token = tokens_[i];
  Frame& f = frames_.back();
  Inlines& out = *f.out;
  RunStop* const stop = f.stop;
  const bool verse_text = stop != nullptr && f.end_name.empty();
  if (const auto* t = std::get_if<xml::Text>(&token)) {
    push_element_text(out, *t);
    ++i;
    return true;
  }
  if (const auto* close_tag = std::get_if<xml::Close>(&token)) {
    if (!verse_text && close_tag->name == f.end_name) {
      if (stop != nullptr) *stop = RunStop::Closed;
      ++i;
      close();
      return true;
    }
    // The end of a verse container: its text was read as ordinary content.
    if (close_tag->name == "verse") {
      verse_open_ = false;
      ++i;
      return true;
    }
    if (verse_text) {
      *stop = RunStop::Block;
      return false;
    }
    // A chapter container begun inside the paragraph.
    if (stop != nullptr && close_tag->name == "chapter") {
      verse_open_ = false;
      ++i;
      return true;
    }
    unmatched(close_tag->name, "");
  }
  const auto& open_tag = std::get<xml::Open>(token);
  if (open_tag.name == "verse") {
    MilestoneTag verse = read_milestone(open_tag);
    verse_open_ = !verse.ends;
    if (verse.number) push_verse_monosim(out, std::move(*verse.number));
    ++i;
    return true;
  }
  if (verse_text && ends_verse_text(open_tag.name)) {
    *stop = RunStop::Block;
    return false;
  }
  if (stop != nullptr && open_tag.name == "chapter") {
    verse_open_ = false;
    if (chapter_start_number(open_tag)) {
      *stop = RunStop::Chapter;
      return false;
    }
    ++i;
    return true;
  }
  ++i;
  if (open_tag.name == "note") {
    if (open_tag.self_closing()) return true;
    bool cross_reference = attribute_or_empty(open_tag, "type") == "crossReference";
    open(frame(Kind::Note, "note", &open_note(out, cross_reference ? "x" : "f"), Finish::Trim, open_tag,
               cross_reference));
    return true;
  }
  if (open_tag.self_closing()) {
    if (open_tag.name != "q" && open_tag.name != "lb" && open_tag.name != "milestone")
      unexpected_empty_element(open_tag.name);
    return true;
  }
  push_blank_after_monosim(out);
  open(frame(Kind::Inline, open_tag.name, &open_phrase(out), Finish::Element, open_tag));
  return true;
}

void OsisReader::note_token(std::size_t& i) {
  const xml::Token& token = tokens_[i];
  Frame& f = frames_.back();
  ++i;
  if (const auto* t = std::get_if<xml::Text>(&token)) {
    push_note_text(*f.out, *t);
    return;
  }
  if (const auto* close_tag = std::get_if<xml::Close>(&token)) {
    if (close_tag->name != "note") unmatched(close_tag->name, " in a note");
    close();
    return;
  }
  const auto& open_tag = std::get<xml::Open>(token);
  if (open_tag.self_closing()) return;
  open(frame(Kind::Inline, open_tag.name, &open_phrase(*f.out), Finish::InNote, open_tag, f.cross_reference));
}

void OsisReader::group_token(std::size_t& i) {
  const xml::Token& token = tokens_[i];
  Frame& f = frames_.back();
  if (const auto* t = std::get_if<xml::Text>(&token)) {
    if (!uni::is_blank(t->text)) raise_unexpected_token(kFormat, token, " in an lg");
    ++i;
    return;
  }
  if (const auto* close_tag = std::get_if<xml::Close>(&token)) {
    if (close_tag->name == "verse") {
      verse_open_ = false;
      ++i;
      return;
    }
    if (close_tag->name != "lg") raise_unexpected_token(kFormat, token, " in an lg");
    ++i;
    close();
    return;
  }
  const auto& open_tag = std::get<xml::Open>(token);
  if (open_tag.name == "verse") {
    MilestoneTag verse = read_milestone(open_tag);
    verse_open_ = !verse.ends;
    if (verse.number) pending_verse_ = std::move(*verse.number);
    ++i;
    return;
  }
  if (open_tag.name != "l" && open_tag.name != "lg") raise_unexpected_token(kFormat, token, " in an lg");
  ++i;
  // A line or group milestone holds no lines.
  if (open_tag.self_closing()) return;
  if (open_tag.name == "l") {
    Inlines& content = open_phrase(f.stanza.emplace_back());
    if (pending_verse_) content = take_pending_verse();
    open(frame(Kind::Inline, "l", &content, Finish::Line, open_tag));
  } else {
    if (!f.stanza.empty()) {
      stanzas_->push_back(std::move(f.stanza));
      f.stanza.clear();
    }
    open(frame(Kind::Group, "lg", nullptr));
  }
}

bool is_blank_text(const Inline& in) {
  const auto* t = std::get_if<PlainText>(&in.node);
  return t != nullptr && uni::is_blank(t->text);
}

// The sink of a paragraph going in pieces. A paragraph that has a piece is
// not empty once trimmed, so the blocks before it are settled then and go
// first; its first piece is trimmed at its start, as the whole would be.
class PieceSink final : public ImportSink {
 public:
  PieceSink(ImportSink& sink, Blocks& before) : sink_(sink), before_(before) {}

  void header(const Document& doc) override { sink_.header(doc); }
  void block(Block& block) override { sink_.block(block); }
  void open(Block& container) override { sink_.open(container); }
  void close() override { sink_.close(); }
  void open_paragraph() override {
    hand_on(before_, sink_);
    first_ = true;
    sink_.open_paragraph();
  }
  void paragraph_piece(Inlines& inlines) override {
    if (first_) {
      std::size_t blanks = 0;
      while (blanks < inlines.size() && is_blank_text(inlines[blanks])) ++blanks;
      inlines.erase(inlines.begin(), inlines.begin() + static_cast<std::ptrdiff_t>(blanks));
      if (auto* t = std::get_if<PlainText>(&inlines.front().node))
        t->text.drop_front(t->text.size() - uni::trim_start(t->text).size());
      first_ = false;
    }
    sink_.paragraph_piece(inlines);
  }
  void close_paragraph() override { sink_.close_paragraph(); }
  void open_stichoi(Block& opening) override { sink_.open_stichoi(opening); }
  void stichoi_line(Inlines& line) override { sink_.stichoi_line(line); }
  void stichoi_break() override { sink_.stichoi_break(); }
  void close_stichoi(Block& closed) override { sink_.close_stichoi(closed); }

 private:
  ImportSink& sink_;
  Blocks& before_;
  bool first_ = false;
};

class OsisImport {
 public:
  OsisImport(std::string_view text, ImportSink& sink) : tokens_(xml::tokenize(text)), reader_(tokens_), sink_(sink) {}

  void run() {
    xml::read_all(tokens_, [&] {
      start_scripture_document(sink_);
      for (std::size_t i = 0; tokens_.has(i);) {
        tokens_.release_before(i);
        i = document_level(i);
      }
      if (!any_book_) raise_scripture_failure(kFormat, "no book div found");
    });
  }

 private:
  std::size_t document_level(std::size_t i) {
    const xml::Token& token = tokens_[i];
    if (const auto* t = std::get_if<xml::Text>(&token)) {
      if (!uni::is_blank(t->text)) raise_unexpected_token(kFormat, token, " at document level");
      return i + 1;
    }
    if (const auto* close = std::get_if<xml::Close>(&token)) {
      if (close->name != "div" && close->name != "osis" && close->name != "osisText")
        raise_unexpected_token(kFormat, token, " at document level");
      return i + 1;
    }
    const auto& open = std::get<xml::Open>(token);
    if (open.name == "osis" || open.name == "osisText") return i + 1;
    if (open.name == "header" || open.name == "title")
      return open.self_closing() ? i + 1 : find_closing_tag(tokens_, i + 1, open.name);
    if (open.name == "div") {
      if (is_book_div(open)) return book(open, i + 1);
      return i + 1;
    }
    raise_unexpected_token(kFormat, token, " at document level");
  }

  // The trimmed content of the element whose start tag is tokens[i]; moves i
  // past its end tag.
  Inlines trimmed_content(std::size_t& i, std::string_view name) {
    Inlines content;
    i = reader_.element_content(i, name, content);
    trim_inline_run(content);
    return content;
  }

  static void push_paragraph(Blocks& blocks, Inlines content) {
    trim_inline_run(content);
    if (!content.empty()) blocks.push_back(make_paragraph(std::move(content)));
  }

  // The running text of a paragraph, a long one handed on in pieces as it
  // is read; a short one is appended to `blocks` as before.
  std::size_t paragraph_run(std::size_t i, std::string_view end_name, Blocks& blocks, RunStop& stop) {
    PieceSink feed(sink_, blocks);
    ParagraphPieces pieces(feed);
    Inlines content;
    i = reader_.paragraph_run(i, end_name, content, stop, &pieces);
    if (!pieces.started()) {
      push_paragraph(blocks, std::move(content));
      return i;
    }
    // The pieces so far end in a node that is no text: only the rest is
    // trimmed at its end.
    while (!content.empty() && is_blank_text(content.back())) content.pop_back();
    if (!content.empty())
      if (auto* t = std::get_if<PlainText>(&content.back().node)) t->text.resize(uni::trim_end(t->text).size());
    pieces.end(content);
    return i;
  }

  // A `p` whose start tag is tokens[i]; a chapter start inside it ends the
  // paragraph so far, and the paragraph goes on after the chapter.
  std::size_t paragraph(std::size_t i, Blocks& blocks) {
    if (std::get<xml::Open>(tokens_[i]).self_closing()) return i + 1;
    ++i;
    for (;;) {
      RunStop stop = RunStop::Closed;
      i = paragraph_run(i, "p", blocks, stop);
      if (stop == RunStop::Closed) return i;
      blocks.push_back(make_chapter_paragraph(*chapter_start_number(std::get<xml::Open>(tokens_[i]))));
      ++i;
    }
  }

  // Verse text directly in the book, from tokens[i] to the next block-level
  // element: one plain paragraph, as if it stood in a `p`.
  std::size_t verse_text(std::size_t i, Blocks& blocks) {
    RunStop stop = RunStop::Block;
    return paragraph_run(i, "", blocks, stop);
  }

  // Every block of the book so far but the last goes to the sink: only the
  // last can still change (a line group joins the poetry block before it).
  void hand_on_settled(Blocks& blocks) {
    if (blocks.size() < 2) return;
    for (std::size_t k = 0; k + 1 < blocks.size(); ++k) sink_.block(blocks[k]);
    blocks.erase(blocks.begin(), blocks.end() - 1);
  }

  std::size_t book(const xml::Open& div, std::size_t i) {
    auto id = find_attribute_value(div, "osisid");
    if (!id || uni::is_blank(*id)) raise_scripture_failure(kFormat, "book div without an osisID");
    open_book(sink_, uni::to_lower(*id));
    Blocks blocks;
    std::size_t nested = 0;
    reader_.end_verse();
    while (tokens_.has(i)) {
      hand_on_settled(blocks);
      tokens_.release_before(i);
      const xml::Token& token = tokens_[i];
      if (const auto* t = std::get_if<xml::Text>(&token)) {
        if (uni::is_blank(t->text)) {
          ++i;
        } else if (reader_.verse_open()) {
          i = verse_text(i, blocks);
        } else {
          raise_scripture_failure(kFormat, "bare text at block level: `" + std::string(uni::trim(t->text)) + "`");
        }
        continue;
      }
      if (const auto* close = std::get_if<xml::Close>(&token)) {
        if (close->name == "div") {
          if (nested == 0) {
            any_book_ = true;
            hand_on(blocks, sink_);
            sink_.close();
            return i + 1;
          }
          --nested;
        } else if (close->name == "chapter" || close->name == "verse") {
          reader_.end_verse();
        } else {
          raise_unexpected_token(kFormat, token, " at block level");
        }
        ++i;
        continue;
      }
      const auto& open = std::get<xml::Open>(token);
      if (open.name == "div") {
        if (!open.self_closing()) ++nested;
        ++i;
      } else if (open.name == "chapter") {
        reader_.end_verse();
        if (auto number = chapter_start_number(open)) blocks.push_back(make_chapter_paragraph(std::move(*number)));
        ++i;
      } else if (open.name == "p") {
        i = paragraph(i, blocks);
      } else if (open.name == "title") {
        std::string_view marker = title_marker(attribute_or_empty(open, "type"));
        // Taken before the content is read, which passes the start tag.
        std::optional<std::string_view> short_title;
        if (marker == "mt1") short_title = find_attribute_value(open, "short");
        Inlines content = trimmed_content(i, "title");
        if (short_title) blocks.push_back(make_typed_block("h", make_plain_inlines(*short_title)));
        blocks.push_back(make_typed_block(std::string(marker), std::move(content)));
      } else if (open.name == "speaker") {
        Inlines content = trimmed_content(i, "speaker");
        blocks.push_back(make_typed_block("sp", std::move(content)));
      } else if (open.name == "lg") {
        if (open.self_closing()) {
          ++i;
          continue;
        }
        Stanzas stanzas;
        i = reader_.line_group(i + 1, stanzas);
        if (stanzas.empty()) continue;
        // Consecutive line groups make one poetry block.
        Stichoi* last = blocks.empty() ? nullptr : std::get_if<Stichoi>(&blocks.back().node);
        if (last != nullptr)
          append_stanzas(last->stanzas, std::move(stanzas));
        else
          blocks.push_back(make_poetry_block(std::move(stanzas)));
      } else if (open.name == "lb" || open.name == "milestone") {
        i = open.self_closing() ? i + 1 : find_closing_tag(tokens_, i + 1, open.name);
      } else if (open.name == "q" && open.self_closing()) {
        ++i;  // a quotation milestone
      } else if (open.name == "verse" || reader_.verse_open()) {
        i = verse_text(i, blocks);
      } else {
        raise_unexpected_token(kFormat, token, " at block level");
      }
    }
    raise_unterminated_element(kFormat, "div");
  }

  xml::Tokens tokens_;
  OsisReader reader_;
  ImportSink& sink_;
  bool any_book_ = false;
};

}  // namespace

void osis_import(std::string_view text, ImportSink& sink) { OsisImport(text, sink).run(); }

}  // namespace velra
