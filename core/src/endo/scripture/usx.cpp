// USX (the XML form of USFM) into vl-usfm, over the XML layer's token
// stream: each reader starts after a start tag and returns the index after
// its element's end tag, writing what it reads as it goes.
#include <optional>
#include <string>
#include <string_view>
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

constexpr std::string_view kFormat = "usx";
constexpr std::string_view kDepthWhat = "usx import";

using Ends = ScriptureOut::Ends;

bool is_word_style(std::string_view s) { return s == "w" || s == "wh" || s == "wg" || s == "wa" || s == "rb"; }

// The inline content of a `para`, into the list open on the output. The open
// elements are kept on a heap stack, innermost last, so that nesting costs
// memory, not the thread's stack.
class UsxReader {
 public:
  UsxReader(const xml::Tokens& tokens, ScriptureOut& out) : tokens_(tokens), out_(out) {}

  // The index after the `end_name` end tag.
  std::size_t inline_content(std::size_t start, std::string_view end_name);

 private:
  struct Frame {
    bool note = false;  // a note's content rather than inline content
    std::string_view end_name;
    // A group on the output, with this genos; else its content goes into
    // the list around it.
    bool group = false;
    std::string_view genos;
    ListEnd end = ListEnd::Empty;  // of its own content
  };

  void open(Frame frame) {
    if (frames_.size() >= kMaxNestingDepth) raise_too_deep(kDepthWhat);
    frames_.push_back(frame);
  }
  // A phrase (a group of this genos, trimmed or not) or its content alone.
  void open_phrase(std::string_view end_name, bool group, std::string_view genos, Ends ends);
  // Closes the innermost element; true when that was the outermost one.
  bool close();
  void inline_token(std::size_t& i);
  void note_token(std::size_t& i);

  void text(NodeText t) {
    frames_.back().end = end_of_text(t);
    out_.text(t);
  }
  void blank() {
    frames_.back().end = ListEnd::TextEndingBlank;
    out_.text(" ");
  }
  void blank_after_monosim() {
    if (frames_.back().end == ListEnd::Monosim) blank();
  }

  const xml::Tokens& tokens_;
  ScriptureOut& out_;
  std::vector<Frame> frames_;
};

std::size_t UsxReader::inline_content(std::size_t start, std::string_view end_name) {
  frames_.clear();
  open(Frame{false, end_name, false, {}, ListEnd::Empty});
  std::size_t i = start;
  while (tokens_.has(i)) {
    // The frames keep no token: nothing before i is asked for again.
    tokens_.release_before(i);
    if (const auto* close_tag = std::get_if<xml::Close>(&tokens_[i]);
        close_tag != nullptr && close_tag->name == (frames_.back().note ? "note" : frames_.back().end_name)) {
      ++i;
      if (close()) return i;
      continue;
    }
    if (frames_.back().note)
      note_token(i);
    else
      inline_token(i);
  }
  raise_unterminated_element(kFormat, frames_.back().note ? "note" : frames_.back().end_name);
}

void UsxReader::open_phrase(std::string_view end_name, bool group, std::string_view genos, Ends ends) {
  if (group) {
    frames_.back().end = ListEnd::Node;
    Inline opening = phrase_opening();
    out_.open_group(opening, ends);
  }
  open(Frame{false, end_name, group, genos, ListEnd::Empty});
}

bool UsxReader::close() {
  const Frame done = frames_.back();
  frames_.pop_back();
  if (frames_.empty()) return true;
  if (done.note) {
    Inline closing = make_note(std::string(done.genos), {});
    out_.close_group(closing);
  } else if (done.group) {
    Inline closing = make_phrase(std::string(done.genos), {});
    out_.close_group(closing);
  } else {
    frames_.back().end = after_unwrapped(frames_.back().end, done.end);
  }
  return false;
}

// One token of inline content other than the element's own end tag.
void UsxReader::inline_token(std::size_t& i) {
  const xml::Token& token = tokens_[i];
  if (const auto* t = std::get_if<xml::Text>(&token)) {
    NodeText decoded = decoded_collapsed_text(t->text);
    if (decoded.empty() || decoded.front() != ' ') blank_after_monosim();
    text(std::move(decoded));
    ++i;
    return;
  }
  if (const auto* close_tag = std::get_if<xml::Close>(&token)) {
    if (close_tag->name != "ref") raise_unexpected_token(kFormat, token, " in inline content");
    ++i;
    return;
  }
  const auto& open_tag = std::get<xml::Open>(token);
  ++i;
  if (open_tag.name == "verse") {
    if (auto number = find_attribute_value(open_tag, "number")) {
      Frame& f = frames_.back();
      if (f.end != ListEnd::Empty && f.end != ListEnd::TextEndingBlank) blank();
      Inline verse = make_verse(std::string(*number));
      out_.leaf(verse);
      f.end = ListEnd::Monosim;
    }
  } else if (open_tag.name == "char") {
    auto style = find_attribute_value(open_tag, "style");
    if (!style) raise_scripture_failure(kFormat, "<char> without a style");
    if (open_tag.self_closing()) return;
    blank_after_monosim();
    // An empty style names no phrase: the text is kept, like that of a word.
    // So does a style that is no genos, which would not read back.
    const bool group = !is_word_style(*style) && is_valid_genos(*style);
    open_phrase("char", group, *style, Ends::Trimmed);
  } else if (open_tag.self_closing() && (open_tag.name == "note" || open_tag.name == "ref")) {
  } else if (open_tag.name == "note") {
    std::string_view style = find_attribute_value(open_tag, "style").value_or("f");
    const char* genos = (style == "x" || style == "ex") ? "x" : style == "fe" ? "fe" : "f";
    frames_.back().end = ListEnd::Node;
    Inline opening = make_note(genos, {});
    out_.open_group(opening, Ends::Kept);
    open(Frame{true, "note", false, genos, ListEnd::Empty});
  } else if (open_tag.name == "ref" || open_tag.name == "optbreak") {
    // The markup is dropped, the text kept; a break is a blank.
    if (open_tag.name == "optbreak") blank();
    if (open_tag.self_closing()) return;
    open_phrase(open_tag.name, false, {}, Ends::Kept);
  } else {
    raise_unexpected_token(kFormat, token, " in inline content");
  }
}

// One token of a note other than its end tag.
void UsxReader::note_token(std::size_t& i) {
  const xml::Token& token = tokens_[i];
  if (const auto* t = std::get_if<xml::Text>(&token)) {
    text(decoded_collapsed_text(t->text));
    ++i;
    return;
  }
  if (std::holds_alternative<xml::Close>(token)) raise_unexpected_token(kFormat, token, " in a note");
  const auto& open_tag = std::get<xml::Open>(token);
  if (open_tag.name != "ref" && open_tag.name != "char") raise_unexpected_token(kFormat, token, " in a note");
  ++i;
  if (open_tag.self_closing()) return;
  if (open_tag.name == "ref") return open_phrase("ref", false, {}, Ends::Kept);
  auto style = find_attribute_value(open_tag, "style");
  if (!style) raise_scripture_failure(kFormat, "<char> without a style");
  std::string_view s = *style;
  if (s == "fr" || s == "xo") return open_phrase("char", true, s, Ends::Trimmed);
  if (!is_valid_genos(s) || s == "w" || s == "wh" || s == "ft" || s == "fk" || s == "fq" || s == "fqa" || s == "fl" ||
      s == "xt" || s == "xq")
    return open_phrase("char", false, {}, Ends::Kept);
  // Kept as read, not trimmed.
  open_phrase("char", true, s, Ends::Kept);
}

bool is_poetry_style(std::string_view s) {
  return s == "q" || (s.size() == 2 && s[0] == 'q' && s[1] >= '0' && s[1] <= '9');
}

class UsxImport {
 public:
  UsxImport(std::string_view text, DocumentStream& out)
      : tokens_(xml::tokenize(text)), out_(out), reader_(tokens_, out_) {}

  void run() {
    xml::read_all(tokens_, [&] { read(); });
  }

 private:
  void read() {
    out_.header();
    std::size_t i = 0;
    while (tokens_.has(i)) {
      tokens_.release_before(i);
      i = book_level(i);
    }
    out_.close_poetry();
    if (!any_book_) raise_scripture_failure(kFormat, "missing <book code>");
    out_.close_book();
  }

  // One token (or element) at book level; the index after it.
  std::size_t book_level(std::size_t i) {
    const xml::Token& token = tokens_[i];
    if (const auto* t = std::get_if<xml::Text>(&token)) {
      if (!uni::is_blank(t->text)) raise_unexpected_token(kFormat, token, " at book level");
      return i + 1;
    }
    if (const auto* close = std::get_if<xml::Close>(&token)) {
      if (close->name != "usx") raise_unexpected_token(kFormat, token, " at book level");
      return i + 1;
    }
    const auto& open = std::get<xml::Open>(token);
    if (open.name == "usx") return i + 1;
    if (open.name == "book") {
      auto code = find_attribute_value(open, "code");
      // A blank code names no book: the book's lemma would be empty.
      if (!code || uni::is_blank(*code)) raise_scripture_failure(kFormat, "<book> without a code");
      if (any_book_) {
        out_.close_poetry();
        out_.close_book();
      }
      any_book_ = true;
      out_.open_book(uni::to_lower(*code));
      // The element's content is the book's name: not kept.
      return open.self_closing() ? i + 1 : find_closing_tag(tokens_, i + 1, "book");
    }
    if (open.name == "chapter") {
      if (auto number = find_attribute_value(open, "number")) {
        Block chapter = make_chapter_paragraph(std::string(*number));
        out_.block(chapter);
      }
      return i + 1;
    }
    if (open.name == "para") return para(open, i);
    raise_unexpected_token(kFormat, token, " at book level");
  }

  std::size_t para(const xml::Open& open, std::size_t i) {
    auto style_value = find_attribute_value(open, "style");
    if (!style_value) raise_scripture_failure(kFormat, "<para> without a style");
    std::string_view s = *style_value;
    if (open.self_closing()) {
      if (s == "b") out_.end_stanza();
      return i + 1;
    }
    if (is_poetry_style(s)) {
      out_.open_poetry_line();
      out_.begin_list(Ends::Kept);
      Inline opening = phrase_opening();
      out_.open_group(opening, Ends::Kept);
      std::size_t next = reader_.inline_content(i + 1, "para");
      Inline closing = make_phrase(s == "q" ? std::string("q1") : std::string(s), {});
      out_.close_group(closing);
      out_.end_list();
      out_.close_poetry_line();
      return next;
    }
    out_.close_poetry();
    std::string_view n = normalize_usfm_marker(s);
    const bool typed = n != "p" && (is_paragraph_marker(n) || is_one_line_marker(n));
    if (n == "p" || typed) {
      out_.open_paragraph();
      out_.begin_list(Ends::Kept);
      if (typed) {
        Inline opening = make_endo_simmere(std::string(kTypedBlockSymbol), {});
        out_.open_group(opening, Ends::Kept);
      }
      std::size_t next = reader_.inline_content(i + 1, "para");
      if (typed) {
        Inline closing = make_endo_simmere(std::string(kTypedBlockSymbol), {}, {std::string(n)});
        out_.close_group(closing);
      }
      out_.end_list();
      out_.close_paragraph();
      return next;
    }
    // Metadata, not text, and what is not read: their content only for its
    // errors.
    out_.drop();
    out_.begin_list(Ends::Kept);
    std::size_t next = reader_.inline_content(i + 1, "para");
    out_.end_list();
    out_.keep();
    if (n == "usfm" || n == "ide" || n == "rem" || n == "sts") return next;
    raise_scripture_failure(kFormat, "unsupported para style `" + std::string(n) + "`");
  }

  xml::Tokens tokens_;
  ScriptureOut out_;
  UsxReader reader_;
  bool any_book_ = false;
};

}  // namespace

void usx_import(std::string_view text, DocumentStream& out) { UsxImport(text, out).run(); }

}  // namespace velra
