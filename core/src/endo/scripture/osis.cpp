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

// The readers write what they read as they go and return the index after
// the element's end tag. The open elements are kept on a heap stack,
// innermost last, so that nesting costs memory, not the thread's stack.
class OsisReader {
 public:
  OsisReader(const xml::Tokens& tokens, ScriptureOut& out) : tokens_(tokens), out_(out) {}

  // A verse has begun and not yet ended: text met at block level is its text.
  bool verse_open() const { return verse_open_; }
  void end_verse() { verse_open_ = false; }

  // The content of the element whose start tag is tokens[at], into the list
  // open on the output: nothing for a self-closing one, which has no
  // content to read.
  std::size_t element_content(std::size_t at, std::string_view name) {
    if (std::get<xml::Open>(tokens_[at]).self_closing()) return at + 1;
    return run(at + 1, frame(Kind::Inline, name));
  }

  // The running text of a paragraph: the content of a `p` (end name "p"),
  // or, with an empty end name, verse text at block level up to the next
  // block-level element. A chapter start stops it, the index left at the
  // chapter's start tag.
  std::size_t paragraph_run(std::size_t start, std::string_view end_name, RunStop& stop) {
    Frame bottom = frame(Kind::Inline, end_name);
    bottom.stop = &stop;
    return run(start, std::move(bottom));
  }

  // The lines of the group, each stanza ended: a nested group ends the
  // stanza before it. A verse start between lines begins the next line.
  std::size_t line_group(std::size_t start) { return run(start, frame(Kind::Group, "lg")); }

 private:
  enum class Kind : unsigned char { Inline, Note, Group };
  // What the enclosing element does with its content once it is read.
  enum class Finish : unsigned char {
    None,
    Element,    // an inline element: a phrase or unwrapped, by inline_genos
    Note,       // a note
    InNote,     // an element in a note: a reference phrase, or unwrapped
    Line,       // a line of a group: a phrase of the line's level
  };
  struct Frame {
    Kind kind = Kind::Inline;
    std::string_view end_name;
    // Set only for the top level of a paragraph.
    RunStop* stop = nullptr;
    Finish finish = Finish::None;
    xml::Open open;                 // the element's start tag
    bool cross_reference = false;   // of a note, and of an element in one
    bool group = false;             // a group on the output (else unwrapped)
    std::optional<std::string> genos;  // of an inline element (inline_genos)
    ListEnd end = ListEnd::Empty;   // of its own content
  };
  static_assert(std::is_nothrow_move_constructible_v<Frame>);
  static Frame frame(Kind kind, std::string_view end_name, Finish finish = Finish::None, const xml::Open& open = {},
                     bool cross_reference = false) {
    Frame f;
    f.kind = kind;
    f.end_name = end_name;
    f.finish = finish;
    f.open = open;
    f.cross_reference = cross_reference;
    return f;
  }

  void open(Frame frame) {
    if (frames_.size() >= kMaxNestingDepth) raise_too_deep(kDepthWhat);
    frames_.push_back(std::move(frame));
  }
  // A phrase on the output, trimmed, its content read in `frame`.
  void open_phrase(Frame frame) {
    frames_.back().end = ListEnd::Node;
    Inline opening = phrase_opening();
    out_.open_group(opening, ScriptureOut::Ends::Trimmed);
    frame.group = true;
    open(std::move(frame));
  }
  std::size_t run(std::size_t start, Frame bottom);
  // Closes the innermost element; true when that was the outermost one.
  bool close();
  // One token of the innermost element; false when the running text of the
  // paragraph stops before it.
  bool inline_token(std::size_t& i);
  void note_token(std::size_t& i);
  void group_token(std::size_t& i);

  void text(NodeText t) {
    frames_.back().end = end_of_text(t);
    out_.text(t);
  }
  void blank_after_monosim() {
    if (frames_.back().end != ListEnd::Monosim) return;
    frames_.back().end = ListEnd::TextEndingBlank;
    out_.text(" ");
  }
  void verse(std::string number) {
    Frame& f = frames_.back();
    if (f.end != ListEnd::Empty && f.end != ListEnd::TextEndingBlank) out_.text(" ");
    Inline v = make_verse(std::move(number));
    out_.leaf(v);
    f.end = ListEnd::Monosim;
  }
  // A line of the verse block holding the verse alone.
  void verse_line(std::string number) {
    out_.open_poetry_line();
    out_.begin_list(ScriptureOut::Ends::Kept);
    Inline opening = phrase_opening();
    out_.open_group(opening, ScriptureOut::Ends::Kept);
    Inline v = make_verse(std::move(number));
    out_.leaf(v);
    Inline closing = make_phrase("q1", {});
    out_.close_group(closing);
    out_.end_list();
    out_.close_poetry_line();
  }

  const xml::Tokens& tokens_;
  ScriptureOut& out_;
  std::vector<Frame> frames_;
  bool verse_open_ = false;
  // A verse start between the lines of a line group, waiting for its line.
  std::optional<std::string> pending_verse_;
};

std::size_t OsisReader::run(std::size_t start, Frame bottom) {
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
    if (pending_verse_) {
      verse_line(std::move(*pending_verse_));
      pending_verse_.reset();
    }
    out_.end_stanza();
  }
  if (frames_.empty()) return true;
  Frame& parent = frames_.back();
  switch (done.finish) {
    case Finish::None: break;
    case Finish::Element: {
      if (!done.genos)
        raise_scripture_failure(kFormat, "unsupported inline element <" + std::string(done.open.name) + ">");
      if (!done.group) break;
      Inline closing = make_phrase(std::move(*done.genos), {});
      out_.close_group(closing);
      break;
    }
    case Finish::Note: {
      Inline closing = make_note(done.cross_reference ? "x" : "f", {});
      out_.close_group(closing);
      break;
    }
    case Finish::InNote:
      if (done.group) {
        Inline closing = make_phrase(done.cross_reference ? "xo" : "fr", {});
        out_.close_group(closing);
      }
      break;
    case Finish::Line: {
      Inline closing = make_phrase(line_level(done.open), {});
      out_.close_group(closing);
      out_.end_list();
      out_.close_poetry_line();
      break;
    }
  }
  if (!done.group) parent.end = after_unwrapped(parent.end, done.end);
  return false;
}

bool OsisReader::inline_token(std::size_t& i) {
  const xml::Token& token = tokens_[i];
  Frame& f = frames_.back();
  RunStop* const stop = f.stop;
  const bool verse_text = stop != nullptr && f.end_name.empty();
  if (const auto* t = std::get_if<xml::Text>(&token)) {
    NodeText decoded = decoded_collapsed_text(t->text);
    if (decoded.empty() || decoded.front() != ' ') blank_after_monosim();
    text(std::move(decoded));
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
    MilestoneTag milestone = read_milestone(open_tag);
    verse_open_ = !milestone.ends;
    if (milestone.number) verse(std::move(*milestone.number));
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
    f.end = ListEnd::Node;
    Inline opening = make_note(cross_reference ? "x" : "f", {});
    out_.open_group(opening, ScriptureOut::Ends::Trimmed);
    Frame note = frame(Kind::Note, "note", Finish::Note, open_tag, cross_reference);
    note.group = true;
    open(std::move(note));
    return true;
  }
  if (open_tag.self_closing()) {
    if (open_tag.name != "q" && open_tag.name != "lb" && open_tag.name != "milestone")
      unexpected_empty_element(open_tag.name);
    return true;
  }
  blank_after_monosim();
  Frame element = frame(Kind::Inline, open_tag.name, Finish::Element, open_tag);
  // One that is not read fails once its content is, as that content's own
  // failures come first.
  element.genos = inline_genos(open_tag);
  if (element.genos && !element.genos->empty())
    open_phrase(std::move(element));
  else
    open(std::move(element));
  return true;
}

void OsisReader::note_token(std::size_t& i) {
  const xml::Token& token = tokens_[i];
  Frame& f = frames_.back();
  ++i;
  if (const auto* t = std::get_if<xml::Text>(&token)) {
    text(decoded_collapsed_text(t->text));
    return;
  }
  if (const auto* close_tag = std::get_if<xml::Close>(&token)) {
    if (close_tag->name != "note") unmatched(close_tag->name, " in a note");
    close();
    return;
  }
  const auto& open_tag = std::get<xml::Open>(token);
  if (open_tag.self_closing()) return;
  Frame element = frame(Kind::Inline, open_tag.name, Finish::InNote, open_tag, f.cross_reference);
  // The element's own markup is dropped in notes, but a reference's.
  if (open_tag.name == "reference")
    open_phrase(std::move(element));
  else
    open(std::move(element));
}

void OsisReader::group_token(std::size_t& i) {
  const xml::Token& token = tokens_[i];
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
    MilestoneTag milestone = read_milestone(open_tag);
    verse_open_ = !milestone.ends;
    if (milestone.number) pending_verse_ = std::move(*milestone.number);
    ++i;
    return;
  }
  if (open_tag.name != "l" && open_tag.name != "lg") raise_unexpected_token(kFormat, token, " in an lg");
  ++i;
  // A line or group milestone holds no lines.
  if (open_tag.self_closing()) return;
  if (open_tag.name == "l") {
    out_.open_poetry_line();
    out_.begin_list(ScriptureOut::Ends::Kept);
    Inline opening = phrase_opening();
    out_.open_group(opening, ScriptureOut::Ends::Trimmed);
    Frame line = frame(Kind::Inline, "l", Finish::Line, open_tag);
    line.group = true;
    open(std::move(line));
    if (pending_verse_) {
      Inline v = make_verse(std::move(*pending_verse_));
      pending_verse_.reset();
      out_.leaf(v);
      frames_.back().end = ListEnd::Monosim;
    }
  } else {
    out_.end_stanza();
    open(frame(Kind::Group, "lg"));
  }
}

class OsisImport {
 public:
  OsisImport(std::string_view text, DocumentStream& out)
      : tokens_(xml::tokenize(text)), out_(out), reader_(tokens_, out_) {}

  void run() {
    xml::read_all(tokens_, [&] {
      out_.header();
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

  // A typed block of the trimmed content of the element whose start tag is
  // tokens[i]; moves i past its end tag.
  void typed_block(std::size_t& i, std::string_view name, std::string_view marker) {
    out_.open_paragraph();
    out_.begin_list(ScriptureOut::Ends::Kept);
    Inline opening = make_endo_simmere(std::string(kTypedBlockSymbol), {});
    out_.open_group(opening, ScriptureOut::Ends::Trimmed);
    i = reader_.element_content(i, name);
    Inline closing = make_endo_simmere(std::string(kTypedBlockSymbol), {}, {std::string(marker)});
    out_.close_group(closing);
    out_.end_list();
    out_.close_paragraph();
  }

  // The running text of a paragraph, trimmed: none at all where it is blank.
  std::size_t paragraph_run(std::size_t i, std::string_view end_name, RunStop& stop) {
    out_.begin_list(ScriptureOut::Ends::Trimmed, true);
    i = reader_.paragraph_run(i, end_name, stop);
    out_.end_list();
    return i;
  }

  // A `p` whose start tag is tokens[i]; a chapter start inside it ends the
  // paragraph so far, and the paragraph goes on after the chapter.
  std::size_t paragraph(std::size_t i) {
    if (std::get<xml::Open>(tokens_[i]).self_closing()) return i + 1;
    ++i;
    for (;;) {
      RunStop stop = RunStop::Closed;
      i = paragraph_run(i, "p", stop);
      if (stop == RunStop::Closed) return i;
      Block chapter = make_chapter_paragraph(*chapter_start_number(std::get<xml::Open>(tokens_[i])));
      out_.block(chapter);
      ++i;
    }
  }

  // Verse text directly in the book, from tokens[i] to the next block-level
  // element: one plain paragraph, as if it stood in a `p`.
  std::size_t verse_text(std::size_t i) {
    RunStop stop = RunStop::Block;
    return paragraph_run(i, "", stop);
  }

  std::size_t book(const xml::Open& div, std::size_t i) {
    auto id = find_attribute_value(div, "osisid");
    if (!id || uni::is_blank(*id)) raise_scripture_failure(kFormat, "book div without an osisID");
    out_.open_book(uni::to_lower(*id));
    std::size_t nested = 0;
    reader_.end_verse();
    while (tokens_.has(i)) {
      tokens_.release_before(i);
      const xml::Token& token = tokens_[i];
      if (const auto* t = std::get_if<xml::Text>(&token)) {
        if (uni::is_blank(t->text)) {
          ++i;
        } else if (reader_.verse_open()) {
          i = verse_text(i);
        } else {
          raise_scripture_failure(kFormat, "bare text at block level: `" + std::string(uni::trim(t->text)) + "`");
        }
        continue;
      }
      if (const auto* close = std::get_if<xml::Close>(&token)) {
        if (close->name == "div") {
          if (nested == 0) {
            any_book_ = true;
            out_.close_poetry();
            out_.close_book();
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
        if (auto number = chapter_start_number(open)) {
          Block chapter = make_chapter_paragraph(std::move(*number));
          out_.block(chapter);
        }
        ++i;
      } else if (open.name == "p") {
        i = paragraph(i);
      } else if (open.name == "title") {
        std::string_view marker = title_marker(attribute_or_empty(open, "type"));
        // Taken before the content is read, which passes the start tag.
        if (marker == "mt1") {
          if (auto short_title = find_attribute_value(open, "short")) {
            Block h = make_typed_block("h", make_plain_inlines(*short_title));
            out_.block(h);
          }
        }
        typed_block(i, "title", marker);
      } else if (open.name == "speaker") {
        typed_block(i, "speaker", "sp");
      } else if (open.name == "lg") {
        if (open.self_closing()) {
          ++i;
          continue;
        }
        // Consecutive line groups make one verse block.
        i = reader_.line_group(i + 1);
      } else if (open.name == "lb" || open.name == "milestone") {
        i = open.self_closing() ? i + 1 : find_closing_tag(tokens_, i + 1, open.name);
      } else if (open.name == "q" && open.self_closing()) {
        ++i;  // a quotation milestone
      } else if (open.name == "verse" || reader_.verse_open()) {
        i = verse_text(i);
      } else {
        raise_unexpected_token(kFormat, token, " at block level");
      }
    }
    raise_unterminated_element(kFormat, "div");
  }

  xml::Tokens tokens_;
  ScriptureOut out_;
  OsisReader reader_;
  bool any_book_ = false;
};

}  // namespace

void osis_import(std::string_view text, DocumentStream& out) { OsisImport(text, out).run(); }

}  // namespace velra
