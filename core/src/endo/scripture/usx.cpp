// USX (the XML form of USFM) into vl-usfm, over the XML layer's flat token
// list: each reader starts after a start tag and returns the index after
// its element's end tag.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "endo/scripture/model.h"
#include "endo/scripture/scripture.h"
#include "endo/xml/xml.h"
#include "lib/error.h"
#include "lib/limits.h"
#include "lib/unicode.h"
#include "lib/white_space.h"

namespace velra {

namespace {

constexpr std::string_view kDepthWhat = "usx import";

CoreError make_usx_import_error(std::string message) {
  return make_scripture_import_error("usx", std::move(message));
}

[[noreturn]] void usx_failure(std::string message) { raise(make_usx_import_error(std::move(message))); }

[[noreturn]] void unexpected(const XmlToken& token, std::string_view where) {
  raise_unexpected_token("usx", token, where);
}

bool is_word_style(std::string_view s) { return s == "w" || s == "wh" || s == "wg" || s == "wa" || s == "rb"; }

using Content = ElementContent;

class UsxReader {
 public:
  explicit UsxReader(const XmlTokens& tokens) : tokens_(tokens) {}

  Content inline_content(std::size_t start, std::string_view end_name);
  Content note_content(std::size_t start);

 private:
  const XmlTokens& tokens_;
  std::size_t depth_ = 0;
};

Content UsxReader::inline_content(std::size_t start, std::string_view end_name) {
  DepthGuard guard(depth_, kDepthWhat);
  Content c;
  Inlines& out = c.inlines;
  std::size_t i = start;
  while (i < tokens_.size()) {
    const XmlToken& token = tokens_[i];
    if (const auto* t = std::get_if<XmlText>(&token)) {
      push_element_text(out, *t);
      ++i;
      continue;
    }
    if (const auto* close = std::get_if<XmlClose>(&token)) {
      if (close->name == end_name) {
        c.next = i + 1;
        return c;
      }
      if (close->name != "ref") unexpected(token, " in inline content");
      ++i;
      continue;
    }
    const auto& open = std::get<XmlOpen>(token);
    if (open.name == "verse") {
      if (auto number = find_attribute_value(open.attrs, "number")) push_verse_monosim(out, std::string(*number));
      ++i;
    } else if (open.name == "char") {
      auto style = find_attribute_value(open.attrs, "style");
      if (!style) usx_failure("<char> without a style");
      if (open.self_closing) {
        ++i;
        continue;
      }
      push_blank_after_monosim(out);
      Content inner = inline_content(i + 1, "char");
      i = inner.next;
      // An empty style names no phrase: keep the text, drop the markup.
      if (is_word_style(*style) || style->empty()) {
        append_inlines(out, std::move(inner.inlines));
      } else {
        push_phrase(out, std::string(*style), std::move(inner.inlines));
      }
    } else if (open.name == "note") {
      if (open.self_closing) {
        ++i;
        continue;
      }
      std::string_view style = find_attribute_value(open.attrs, "style").value_or("f");
      Content inner = note_content(i + 1);
      i = inner.next;
      const char* genos = (style == "x" || style == "ex") ? "x" : style == "fe" ? "fe" : "f";
      out.push_back(make_note(genos, std::move(inner.inlines)));
    } else if (open.name == "ref") {
      if (open.self_closing) {
        ++i;
        continue;
      }
      Content inner = inline_content(i + 1, "ref");
      i = inner.next;
      append_inlines(out, std::move(inner.inlines));
    } else if (open.name == "optbreak") {
      out.push_back(Inline{PlainText{" "}});
      if (open.self_closing) {
        ++i;
        continue;
      }
      Content inner = inline_content(i + 1, "optbreak");
      i = inner.next;
      append_inlines(out, std::move(inner.inlines));
    } else {
      unexpected(token, " in inline content");
    }
  }
  usx_failure("unterminated <" + std::string(end_name) + ">");
}

Content UsxReader::note_content(std::size_t start) {
  DepthGuard guard(depth_, kDepthWhat);
  Content c;
  Inlines& out = c.inlines;
  std::size_t i = start;
  while (i < tokens_.size()) {
    const XmlToken& token = tokens_[i];
    if (const auto* t = std::get_if<XmlText>(&token)) {
      out.push_back(Inline{PlainText{collapse_whitespace(decode_xml_entities(t->text))}});
      ++i;
      continue;
    }
    if (const auto* close = std::get_if<XmlClose>(&token)) {
      if (close->name != "note") unexpected(token, " in a note");
      c.next = i + 1;
      return c;
    }
    const auto& open = std::get<XmlOpen>(token);
    if (open.name != "ref" && open.name != "char") unexpected(token, " in a note");
    if (open.self_closing) {
      ++i;
      continue;
    }
    std::optional<std::string_view> style;
    if (open.name == "char") {
      style = find_attribute_value(open.attrs, "style");
      if (!style) usx_failure("<char> without a style");
    }
    Content inner = inline_content(i + 1, open.name);
    i = inner.next;
    if (!style || style->empty()) {
      append_inlines(out, std::move(inner.inlines));
    } else if (*style == "fr" || *style == "xo") {
      push_phrase(out, std::string(*style), std::move(inner.inlines));
    } else if (*style == "w" || *style == "wh" || *style == "ft" || *style == "fk" || *style == "fq" ||
               *style == "fqa" || *style == "fl" || *style == "xt" || *style == "xq") {
      append_inlines(out, std::move(inner.inlines));
    } else {
      out.push_back(make_phrase(std::string(*style), std::move(inner.inlines)));
    }
  }
  usx_failure("unterminated <note>");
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
    Content content = reader_.inline_content(i + 1, "para");
    std::string_view n = normalize_usfm_marker(s);
    if (is_poetry_style(s)) {
      std::string level = s == "q" ? std::string("q1") : std::string(s);
      stanza_.push_back(make_poetry_line(std::move(level), std::move(content.inlines)));
      return content.next;
    }
    flush_poetry(stanza_, stanzas_, children_);
    if (n == "p") {
      children_.push_back(make_plain_paragraph(std::move(content.inlines)));
    } else if (n == "usfm" || n == "ide" || n == "rem" || n == "sts") {
      // Metadata, not text.
    } else if (is_paragraph_marker(n) || is_one_line_marker(n)) {
      children_.push_back(make_typed_block(std::string(n), std::move(content.inlines)));
    } else {
      usx_failure("unsupported para style `" + std::string(n) + "`");
    }
    return content.next;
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
