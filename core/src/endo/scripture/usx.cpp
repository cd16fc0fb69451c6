// USX (the XML form of USFM) into vl-usfm, over the XML layer's flat token
// list: each reader starts after a start tag and returns the index after
// its element's end tag.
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

bool is_word_style(std::string_view s) { return s == "w" || s == "wh" || s == "wg" || s == "wa" || s == "rb"; }

// The inline content of a `para`. The open elements are kept on a heap stack,
// innermost last, so that nesting costs memory, not the thread's stack.
class UsxReader {
 public:
  explicit UsxReader(const xml::Tokens& tokens) : tokens_(tokens) {}

  // Appends the content to `out`; the index after the `end_name` end tag.
  // With `pieces`, the complete top-level nodes go on to them as they grow.
  std::size_t inline_content(std::size_t start, std::string_view end_name, Inlines& out,
                             ParagraphPieces* pieces = nullptr);

 private:
  // What the enclosing element does with a phrase once its content is read.
  enum class Finish : unsigned char {
    None,
    Unwrap,     // keeps the children only
    Close,      // trims the children, gets `style` as its genos
    NoteChar,   // a `char` in a note: by its style
  };
  struct Frame {
    bool note = false;  // a note's content rather than inline content
    std::string_view end_name;
    Inlines* out = nullptr;
    Finish finish = Finish::None;
    std::string_view style;
  };

  void open(Frame frame) {
    if (frames_.size() >= kMaxNestingDepth) raise_too_deep(kDepthWhat);
    frames_.push_back(frame);
  }
  // Closes the innermost element; true when that was the outermost one.
  bool close();
  void inline_token(std::size_t& i);
  void note_token(std::size_t& i);

  const xml::Tokens& tokens_;
  std::vector<Frame> frames_;
};

std::size_t UsxReader::inline_content(std::size_t start, std::string_view end_name, Inlines& out,
                                      ParagraphPieces* pieces) {
  frames_.clear();
  open(Frame{false, end_name, &out, Finish::None, {}});
  std::size_t i = start;
  while (tokens_.has(i)) {
    // The frames keep no token: nothing before i is asked for again.
    tokens_.release_before(i);
    if (const auto* close_tag = std::get_if<xml::Close>(&tokens_[i]);
        close_tag != nullptr && close_tag->name == (frames_.back().note ? "note" : frames_.back().end_name)) {
      ++i;
      if (close()) return i;
      if (pieces != nullptr && frames_.size() == 1) grow_pieces(*pieces, out);
      continue;
    }
    if (frames_.back().note)
      note_token(i);
    else
      inline_token(i);
    // Only at the top level is every node in the list complete.
    if (pieces != nullptr && frames_.size() == 1) grow_pieces(*pieces, out);
  }
  raise_unterminated_element(kFormat, frames_.back().note ? "note" : frames_.back().end_name);
}

bool UsxReader::close() {
  const Frame done = frames_.back();
  frames_.pop_back();
  if (frames_.empty()) return true;
  Inlines& out = *frames_.back().out;
  switch (done.finish) {
    case Finish::None: break;
    case Finish::Unwrap: unwrap_last(out); break;
    case Finish::Close: close_phrase(out, std::string(done.style)); break;
    case Finish::NoteChar: {
      std::string_view s = done.style;
      if (s == "fr" || s == "xo") {
        close_phrase(out, std::string(s));
      } else if (!is_valid_genos(s) || s == "w" || s == "wh" || s == "ft" || s == "fk" || s == "fq" || s == "fqa" ||
                 s == "fl" || s == "xt" || s == "xq") {
        unwrap_last(out);
      } else {
        // Kept as read, not trimmed.
        std::get<EndoSimmere>(out.back().node).suffix.genoses.push_back(std::string(s));
      }
      break;
    }
  }
  return false;
}

// One token of inline content other than the element's own end tag.
void UsxReader::inline_token(std::size_t& i) {
  const xml::Token& token = tokens_[i];
  Inlines& out = *frames_.back().out;
  if (const auto* t = std::get_if<xml::Text>(&token)) {
    push_element_text(out, *t);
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
    if (auto number = find_attribute_value(open_tag, "number")) push_verse_monosim(out, std::string(*number));
  } else if (open_tag.name == "char") {
    auto style = find_attribute_value(open_tag, "style");
    if (!style) raise_scripture_failure(kFormat, "<char> without a style");
    if (open_tag.self_closing()) return;
    push_blank_after_monosim(out);
    // An empty style names no phrase: the text is kept, like that of a word.
    // So does a style that is no genos, which would not read back.
    const Finish finish = is_word_style(*style) || !is_valid_genos(*style) ? Finish::Unwrap : Finish::Close;
    open(Frame{false, "char", &open_phrase(out), finish, *style});
  } else if (open_tag.self_closing() && (open_tag.name == "note" || open_tag.name == "ref")) {
  } else if (open_tag.name == "note") {
    std::string_view style = find_attribute_value(open_tag, "style").value_or("f");
    const char* genos = (style == "x" || style == "ex") ? "x" : style == "fe" ? "fe" : "f";
    open(Frame{true, "note", &open_note(out, genos), Finish::None, {}});
  } else if (open_tag.name == "ref" || open_tag.name == "optbreak") {
    // The markup is dropped, the text kept; a break is a blank.
    if (open_tag.name == "optbreak") out.push_back(make_plain_text(" "));
    if (open_tag.self_closing()) return;
    open(Frame{false, open_tag.name, &open_phrase(out), Finish::Unwrap, {}});
  } else {
    raise_unexpected_token(kFormat, token, " in inline content");
  }
}

// One token of a note other than its end tag.
void UsxReader::note_token(std::size_t& i) {
  const xml::Token& token = tokens_[i];
  Inlines& out = *frames_.back().out;
  if (const auto* t = std::get_if<xml::Text>(&token)) {
    push_note_text(out, *t);
    ++i;
    return;
  }
  if (std::holds_alternative<xml::Close>(token)) raise_unexpected_token(kFormat, token, " in a note");
  const auto& open_tag = std::get<xml::Open>(token);
  if (open_tag.name != "ref" && open_tag.name != "char") raise_unexpected_token(kFormat, token, " in a note");
  ++i;
  if (open_tag.self_closing()) return;
  if (open_tag.name == "ref") {
    open(Frame{false, "ref", &open_phrase(out), Finish::Unwrap, {}});
    return;
  }
  auto style = find_attribute_value(open_tag, "style");
  if (!style) raise_scripture_failure(kFormat, "<char> without a style");
  open(Frame{false, "char", &open_phrase(out), Finish::NoteChar, *style});
}

bool is_poetry_style(std::string_view s) {
  return s == "q" || (s.size() == 2 && s[0] == 'q' && s[1] >= '0' && s[1] <= '9');
}

class UsxImport {
 public:
  UsxImport(std::string_view text, ImportSink& sink) : tokens_(xml::tokenize(text)), reader_(tokens_), sink_(sink) {}

  void run() {
    xml::read_all(tokens_, [&] { read(); });
  }

 private:
  void read() {
    start_scripture_document(sink_);
    std::size_t i = 0;
    while (tokens_.has(i)) {
      tokens_.release_before(i);
      i = book_level(i);
      // A block once in the list is not changed again: it goes to the open
      // book at once. Blocks before the first book wait for it.
      if (code_) hand_on(children_, sink_);
    }
    flush_poetry(stanza_, stanzas_, children_);
    if (!code_) raise_scripture_failure(kFormat, "missing <book code>");
    hand_on(children_, sink_);
    sink_.close();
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
      if (code_) {
        flush_poetry(stanza_, stanzas_, children_);
        hand_on(children_, sink_);
        sink_.close();
      }
      code_ = uni::to_lower(*code);
      open_book(sink_, *code_);
      // The element's content is the book's name: not kept.
      return open.self_closing() ? i + 1 : find_closing_tag(tokens_, i + 1, "book");
    }
    if (open.name == "chapter") {
      if (auto number = find_attribute_value(open, "number")) {
        flush_poetry(stanza_, stanzas_, children_);
        children_.push_back(make_chapter_paragraph(std::string(*number)));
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
      if (s == "b" && !stanza_.empty()) {
        stanzas_.push_back(std::move(stanza_));
        stanza_.clear();
      }
      return i + 1;
    }
    std::string_view n = normalize_usfm_marker(s);
    if (n == "p" && code_) return streamed_paragraph(i);
    Inlines inlines;
    std::size_t next = reader_.inline_content(i + 1, "para", inlines);
    if (is_poetry_style(s)) {
      std::string level = s == "q" ? std::string("q1") : std::string(s);
      stanza_.push_back(make_poetry_line(std::move(level), std::move(inlines)));
      return next;
    }
    flush_poetry(stanza_, stanzas_, children_);
    if (n == "p") {
      children_.push_back(make_paragraph(std::move(inlines)));
    } else if (n == "usfm" || n == "ide" || n == "rem" || n == "sts") {
      // Metadata, not text.
    } else if (is_paragraph_marker(n) || is_one_line_marker(n)) {
      children_.push_back(make_typed_block(std::string(n), std::move(inlines)));
    } else {
      raise_scripture_failure(kFormat, "unsupported para style `" + std::string(n) + "`");
    }
    return next;
  }

  // A plain paragraph in a book goes to the sink as it is read, a long one
  // in pieces: the blocks before it go first, and nothing after it can
  // change it. The index after its end tag.
  std::size_t streamed_paragraph(std::size_t i) {
    flush_poetry(stanza_, stanzas_, children_);
    hand_on(children_, sink_);
    ParagraphPieces pieces(sink_);
    Inlines inlines;
    std::size_t next = reader_.inline_content(i + 1, "para", inlines, &pieces);
    pieces.end(inlines);
    return next;
  }

  xml::Tokens tokens_;
  UsxReader reader_;
  ImportSink& sink_;
  std::optional<std::string> code_;
  Blocks children_;
  Stanza stanza_;
  Stanzas stanzas_;
};

}  // namespace

void usx_import(std::string_view text, ImportSink& sink) { UsxImport(text, sink).run(); }

}  // namespace velra
