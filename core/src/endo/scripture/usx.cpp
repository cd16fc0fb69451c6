// USX (the XML form of USFM) into vl-usfm, over the XML layer's flat token
// list: each reader starts after a start tag and returns the index after
// its element's end tag.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

[[noreturn, gnu::noinline, gnu::cold]] void usx_failure(std::string message) {
  raise_scripture_failure(kFormat, std::move(message));
}

[[noreturn, gnu::noinline, gnu::cold]] void unexpected(const XmlToken& token, std::string_view where) {
  raise_unexpected_token(kFormat, token, where);
}

bool is_word_style(std::string_view s) { return s == "w" || s == "wh" || s == "wg" || s == "wa" || s == "rb"; }

// The readers append what they read to `out` and return the index after the
// element's end tag.
class UsxReader {
 public:
  explicit UsxReader(const XmlTokens& tokens) : tokens_(tokens) {}

  std::size_t inline_content(std::size_t start, std::string_view end_name, Inlines& out);
  [[gnu::noinline]] std::size_t note_content(std::size_t start, Inlines& out);

 private:
  [[gnu::noinline]] std::size_t char_element(const XmlOpen& open, std::size_t i, Inlines& out);
  [[gnu::noinline]] std::size_t note_char(const XmlOpen& open, std::size_t i, Inlines& out);

  const XmlTokens& tokens_;
  std::size_t depth_ = 0;
};

std::size_t UsxReader::inline_content(std::size_t start, std::string_view end_name, Inlines& out) {
  DepthGuard guard(depth_, kDepthWhat);
  std::size_t i = start;
  while (i < tokens_.size()) {
    const XmlToken& token = tokens_[i];
    if (const auto* t = std::get_if<XmlText>(&token)) {
      push_element_text(out, *t);
      ++i;
      continue;
    }
    if (const auto* close = std::get_if<XmlClose>(&token)) {
      if (close->name == end_name) return i + 1;
      if (close->name != "ref") unexpected(token, " in inline content");
      ++i;
      continue;
    }
    const auto& open = std::get<XmlOpen>(token);
    if (open.name == "verse") {
      if (auto number = find_attribute_value(open.attrs, "number")) push_verse_monosim(out, std::string(*number));
      ++i;
    } else if (open.name == "char") {
      i = char_element(open, i, out);
    } else if (open.self_closing && (open.name == "note" || open.name == "ref")) {
      ++i;
    } else if (open.name == "note") {
      std::string_view style = find_attribute_value(open.attrs, "style").value_or("f");
      const char* genos = (style == "x" || style == "ex") ? "x" : style == "fe" ? "fe" : "f";
      i = note_content(i + 1, open_note(out, genos));
    } else if (open.name == "ref" || open.name == "optbreak") {
      // The markup is dropped, the text kept; a break is a blank.
      if (open.name == "optbreak") out.push_back(Inline{PlainText{" "}});
      if (open.self_closing) {
        ++i;
        continue;
      }
      i = inline_content(i + 1, open.name, open_phrase(out));
      unwrap_last(out);
    } else {
      unexpected(token, " in inline content");
    }
  }
  raise_unterminated_element(kFormat, end_name);
}

std::size_t UsxReader::char_element(const XmlOpen& open, std::size_t i, Inlines& out) {
  auto style = find_attribute_value(open.attrs, "style");
  if (!style) usx_failure("<char> without a style");
  if (open.self_closing) return i + 1;
  push_blank_after_monosim(out);
  i = inline_content(i + 1, "char", open_phrase(out));
  // An empty style names no phrase: the text is kept, like that of a word.
  if (is_word_style(*style) || style->empty())
    unwrap_last(out);
  else
    close_phrase(out, std::string(*style));
  return i;
}

std::size_t UsxReader::note_content(std::size_t start, Inlines& out) {
  DepthGuard guard(depth_, kDepthWhat);
  std::size_t i = start;
  while (i < tokens_.size()) {
    const XmlToken& token = tokens_[i];
    if (const auto* t = std::get_if<XmlText>(&token)) {
      push_note_text(out, *t);
      ++i;
      continue;
    }
    if (const auto* close = std::get_if<XmlClose>(&token)) {
      if (close->name != "note") unexpected(token, " in a note");
      return i + 1;
    }
    const auto& open = std::get<XmlOpen>(token);
    if (open.name != "ref" && open.name != "char") unexpected(token, " in a note");
    if (open.self_closing) {
      ++i;
    } else if (open.name == "ref") {
      i = inline_content(i + 1, "ref", open_phrase(out));
      unwrap_last(out);
    } else {
      i = note_char(open, i, out);
    }
  }
  raise_unterminated_element(kFormat, "note");
}

std::size_t UsxReader::note_char(const XmlOpen& open, std::size_t i, Inlines& out) {
  auto style = find_attribute_value(open.attrs, "style");
  if (!style) usx_failure("<char> without a style");
  i = inline_content(i + 1, "char", open_phrase(out));
  std::string_view s = *style;
  if (s == "fr" || s == "xo") {
    close_phrase(out, std::string(s));
  } else if (s.empty() || s == "w" || s == "wh" || s == "ft" || s == "fk" || s == "fq" || s == "fqa" || s == "fl" ||
             s == "xt" || s == "xq") {
    unwrap_last(out);
  } else {
    // Kept as read, not trimmed.
    std::get<EndoSimmere>(out.back().node).suffix.genoses.push_back(std::string(s));
  }
  return i;
}

bool is_poetry_style(std::string_view s) {
  return s == "q" || (s.size() == 2 && s[0] == 'q' && s[1] >= '0' && s[1] <= '9');
}

class UsxImport {
 public:
  explicit UsxImport(std::string_view text) : tokens_(tokenize_xml(text)), reader_(tokens_) {}

  Document run() {
    std::size_t i = 0;
    while (i < tokens_.size()) i = book_level(i);
    flush_poetry(stanza_, stanzas_, children_);
    if (!code_) usx_failure("missing <book code>");
    books_.push_back(make_book_block(std::move(*code_), std::move(children_)));
    return make_scripture_document(std::move(books_));
  }

 private:
  // One token (or element) at book level; the index after it.
  std::size_t book_level(std::size_t i) {
    const XmlToken& token = tokens_[i];
    if (const auto* t = std::get_if<XmlText>(&token)) {
      if (!uni::is_blank(t->text)) unexpected(token, " at book level");
      return i + 1;
    }
    if (const auto* close = std::get_if<XmlClose>(&token)) {
      if (close->name != "usx") unexpected(token, " at book level");
      return i + 1;
    }
    const auto& open = std::get<XmlOpen>(token);
    if (open.name == "usx") return i + 1;
    if (open.name == "book") {
      auto code = find_attribute_value(open.attrs, "code");
      if (!code) usx_failure("<book> without a code");
      if (code_) {
        flush_poetry(stanza_, stanzas_, children_);
        books_.push_back(make_book_block(std::move(*code_), std::move(children_)));
        children_.clear();
      }
      code_ = uni::to_lower(*code);
      // The element's content is the book's name: not kept.
      return open.self_closing ? i + 1 : find_closing_tag(tokens_, i + 1, "book");
    }
    if (open.name == "chapter") {
      if (auto number = find_attribute_value(open.attrs, "number")) {
        flush_poetry(stanza_, stanzas_, children_);
        children_.push_back(make_chapter_paragraph(std::string(*number)));
      }
      return i + 1;
    }
    if (open.name == "para") return para(open, i);
    unexpected(token, " at book level");
  }

  std::size_t para(const XmlOpen& open, std::size_t i) {
    auto style_value = find_attribute_value(open.attrs, "style");
    if (!style_value) usx_failure("<para> without a style");
    std::string_view s = *style_value;
    if (open.self_closing) {
      if (s == "b" && !stanza_.empty()) {
        stanzas_.push_back(std::move(stanza_));
        stanza_.clear();
      }
      return i + 1;
    }
    Inlines inlines;
    std::size_t next = reader_.inline_content(i + 1, "para", inlines);
    std::string_view n = normalize_usfm_marker(s);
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
      usx_failure("unsupported para style `" + std::string(n) + "`");
    }
    return next;
  }

  XmlTokens tokens_;
  UsxReader reader_;
  Blocks books_;
  std::optional<std::string> code_;
  Blocks children_;
  Stanza stanza_;
  Stanzas stanzas_;
};

}  // namespace

Document usx_import(std::string_view text) { return UsxImport(text).run(); }

}  // namespace velra
