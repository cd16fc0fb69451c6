#include "endo/html.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "dialektos/lexical.h"
#include "endo/common/identifiers.h"
#include "endo/common/import_error.h"
#include "endo/common/text_scan.h"
#include "lib/limits.h"
#include "lib/white_space.h"

namespace velra {

namespace {

constexpr auto npos = std::string_view::npos;
constexpr std::string_view kDepthWhat = "html import";

Taxis taxis_of(std::optional<std::string_view> value) {
  Taxis t;
  if (!value) return t;
  if (std::optional<std::uint64_t> n = parse_unsigned_attribute(*value)) {
    t.state = Taxis::State::Number;
    t.number = *n;
  }
  return t;
}

// The level of a heading name "h1" to "h6"; leading zeros count for nothing.
int heading_level(std::string_view name) {
  if (name.size() < 2 || name.front() != 'h') return 0;
  int level = 0;
  for (char c : name.substr(1)) {
    if (c < '0' || c > '9') return 0;
    level = level * 10 + (c - '0');
    if (level > 6) return 0;
  }
  return level;
}

// Drops html and body tags and the whole head, in place.
void filter_tokens(XmlTokens& tokens) {
  std::size_t kept = 0;
  bool in_head = false;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    XmlToken& t = tokens[i];
    if (in_head) {
      if (const auto* c = std::get_if<XmlClose>(&t); c != nullptr && c->name == "head") in_head = false;
      continue;
    }
    if (const auto* o = std::get_if<XmlOpen>(&t)) {
      if (o->name == "html" || o->name == "body") continue;
      if (o->name == "head") {
        in_head = true;
        continue;
      }
    } else if (const auto* c = std::get_if<XmlClose>(&t)) {
      if (c->name == "html" || c->name == "body") continue;
    }
    if (kept != i) tokens[kept] = std::move(t);
    ++kept;
  }
  tokens.resize(kept);
}

struct HtmlBlocks {
  Blocks blocks;
  std::size_t next;
};

HtmlBlocks parse_html_blocks(HtmlReader& r, std::size_t i, std::optional<std::string_view> end_tag);

[[gnu::noinline]] HtmlBlocks parse_nested_blocks(HtmlReader& r, std::size_t i, std::string_view end_tag) {
  DepthGuard guard(r.depth, kDepthWhat);
  return parse_html_blocks(r, i, end_tag);
}

// After «<li>»: inline content when it begins like running text, else blocks.
[[gnu::noinline]] HtmlBlocks parse_html_list_item(HtmlReader& r, std::size_t i) {
  DepthGuard guard(r.depth, kDepthWhat);
  bool inline_content = false;
  if (i < r.tokens.size()) {
    const XmlToken& t = r.tokens[i];
    if (const auto* text = std::get_if<XmlText>(&t)) {
      inline_content = !uni::is_blank(text->text);
    } else if (const auto* o = std::get_if<XmlOpen>(&t)) {
      inline_content = o->name == "em" || o->name == "span" || o->name == "code" || o->name == "strong";
    }
  }
  if (!inline_content) return parse_html_blocks(r, i, "li");
  HtmlInlines run = parse_html_inlines(r, i, "li", false);
  HtmlBlocks out{{}, run.next};
  out.blocks.push_back(Block{Paragraph{std::move(run.inlines)}});
  return out;
}

// After «<ul>» or «<ol>».
[[gnu::noinline]] HtmlBlock parse_html_list(HtmlReader& r, std::size_t i, std::string_view list) {
  DepthGuard guard(r.depth, kDepthWhat);
  const bool ordered = list == "ol";
  const XmlTokens& tokens = r.tokens;
  Blocks items;
  while (true) {
    if (i + 1 < tokens.size() && html_blank_text(tokens[i])) {
      ++i;
      continue;
    }
    if (html_close_at(tokens, i, list) != nullptr) break;
    const XmlOpen* open = html_open_at(tokens, i);
    if (open == nullptr || open->name != "li") html_failure("expected `<li>` or `</", list, ">`");
    Taxis taxis;
    if (ordered) {
      taxis = taxis_of(find_attribute_value(open->attrs, "value"));
      if (taxis.state == Taxis::State::Absent) {
        taxis.state = Taxis::State::Number;
        taxis.number = items.size() + 1;
      }
    }
    HtmlBlocks content = parse_html_list_item(r, i + 1);
    ParaSimmere item;
    item.symbol.assign(1, ordered ? '.' : '-');
    item.bracket_matching = true;
    item.taxis = taxis;
    item.children = std::move(content.blocks);
    items.push_back(Block{std::move(item)});
    i = content.next;
  }
  return {make_para_block(ordered ? ".." : "--", true, {}, std::move(items)), i + 1};
}

// After «<pre>».
HtmlBlock parse_code_block(const XmlTokens& tokens, std::size_t i) {
  const XmlOpen* open = html_open_at(tokens, i);
  const bool code = open != nullptr && open->name == "code";
  if (code) ++i;
  MonadEnlexis block;
  for (; i < tokens.size(); ++i) {
    const auto* text = std::get_if<XmlText>(&tokens[i]);
    if (text == nullptr) break;
    block.text += decode_xml_entities(text->text);
  }
  if (code) {
    if (html_close_at(tokens, i, "code") == nullptr) html_failure("unclosed `<code>` in `<pre>`");
    ++i;
  }
  if (html_close_at(tokens, i, "pre") == nullptr) html_failure("unclosed `<pre>`");
  if (!block.text.empty() && block.text.back() != '\n') block.text += '\n';
  return {Block{std::move(block)}, i + 1};
}

// The readers below are kept out of line so that the frames on the
// recursive path (blocks inside divisions, quotes and list items) stay small.

[[gnu::noinline]] std::size_t read_text_block(HtmlReader& r, const std::string& name, int level, std::size_t i,
                                              Blocks& out) {
  HtmlInlines run = parse_html_inlines(r, i, name, false);
  if (level == 0)
    out.push_back(Block{Paragraph{std::move(run.inlines)}});
  else
    out.push_back(make_sim_paragraph(std::string(static_cast<std::size_t>(level), '#'), std::move(run.inlines)));
  return run.next;
}

[[gnu::noinline]] std::size_t read_list(HtmlReader& r, const std::string& name, std::size_t i, Blocks& out) {
  HtmlBlock list = parse_html_list(r, i, name);
  out.push_back(std::move(list.block));
  return list.next;
}

[[gnu::noinline]] std::size_t read_line_division(HtmlReader& r, const XmlOpen& open, std::vector<std::string>& words,
                                                 std::size_t i, Blocks& out) {
  bool table = words.front() == "table";
  words.erase(words.begin());
  HtmlBlock division = parse_html_line_division(
      r, i, table, taxis_of(find_attribute_value(open.attrs, "data-taxis")), std::move(words));
  out.push_back(std::move(division.block));
  return division.next;
}

[[gnu::noinline]] std::size_t read_division(HtmlReader& r, const XmlOpen& open, std::size_t i, Blocks& out) {
  std::vector<std::string> words = html_class_words(open.attrs);
  if (!words.empty() && (words.front() == "verse" || words.front() == "table"))
    return read_line_division(r, open, words, i, out);
  HtmlBlocks children = parse_nested_blocks(r, i, "div");
  out.push_back(make_para_block("_", true, {}, std::move(children.blocks)));
  std::get<ParaSimmere>(out.back().node).suffix.genoses = keep_valid_genoses(std::move(words));
  return children.next;
}

[[gnu::noinline]] std::size_t read_code_block(HtmlReader& r, std::size_t i, Blocks& out) {
  HtmlBlock code = parse_code_block(r.tokens, i);
  out.push_back(std::move(code.block));
  return code.next;
}

[[gnu::noinline]] std::size_t read_image(HtmlReader& r, const XmlOpen& open, std::size_t i, Blocks& out) {
  std::optional<std::string_view> src = find_attribute_value(open.attrs, "src");
  if (!src) html_failure("img without src");
  out.push_back(Block{Enmedia{media_path(*src)}});
  if (!open.self_closing && html_close_at(r.tokens, i, "img") != nullptr) ++i;
  return i;
}

[[gnu::noinline]] std::size_t read_blockquote(HtmlReader& r, std::size_t i, Blocks& out) {
  HtmlBlocks children = parse_nested_blocks(r, i, "blockquote");
  out.push_back(make_para_block(">", false, {}, std::move(children.blocks)));
  return children.next;
}

// One start tag at block level; `i` is just after it. The index after the
// element.
std::size_t read_block_element(HtmlReader& r, const XmlOpen& open, std::size_t i, Blocks& out) {
  const std::string& name = open.name;
  if (int level = heading_level(name)) return read_text_block(r, name, level, i, out);
  if (name == "p") return read_text_block(r, name, 0, i, out);
  if (name == "ul" || name == "ol") return read_list(r, name, i, out);
  if (name == "div") return read_division(r, open, i, out);
  if (name == "pre") return read_code_block(r, i, out);
  if (name == "img") return read_image(r, open, i, out);
  if (name == "blockquote") return read_blockquote(r, i, out);
  html_failure("unsupported element at block level: `<", name, ">`");
}

HtmlBlocks parse_html_blocks(HtmlReader& r, std::size_t i, std::optional<std::string_view> end_tag) {
  const XmlTokens& tokens = r.tokens;
  Blocks out;
  while (i < tokens.size()) {
    const XmlToken& t = tokens[i];
    if (const auto* text = std::get_if<XmlText>(&t)) {
      std::string_view trimmed = uni::trim(text->text);
      if (!trimmed.empty()) html_failure("bare text at block level: `", trimmed, "`");
      ++i;
    } else if (const auto* close = std::get_if<XmlClose>(&t)) {
      if (end_tag && close->name == *end_tag) return {std::move(out), i + 1};
      html_failure("unexpected `</", close->name, ">`");
    } else {
      i = read_block_element(r, std::get<XmlOpen>(t), i + 1, out);
    }
  }
  if (end_tag) html_failure("unclosed `<", *end_tag, ">`");
  return {std::move(out), i};
}

}  // namespace

void html_failure(std::string message) {
  raise(make_import_error(ErrorKind::Message, "html", message));
}

void html_failure(std::string_view before, std::string_view fill, std::string_view after) {
  std::string message;
  message.reserve(before.size() + fill.size() + after.size());
  message += before;
  message += fill;
  message += after;
  html_failure(std::move(message));
}

std::vector<std::string> html_class_words(const XmlAttributes& attrs) {
  std::vector<std::string> words;
  std::optional<std::string_view> value = find_attribute_value(attrs, "class");
  if (!value) return words;
  std::string_view rest = uni::trim(*value);
  while (!rest.empty()) {
    std::size_t ws = uni::find_white_space(rest);
    words.emplace_back(rest.substr(0, ws));
    if (ws == npos) break;
    rest = uni::trim_start(rest.substr(ws));
  }
  return words;
}

std::vector<std::string> keep_valid_genoses(std::vector<std::string> words) {
  std::erase_if(words, [](const std::string& w) { return !is_valid_genos(w); });
  return words;
}

XmlTokens tokenize_html(std::string_view text) { return tokenize_markup(text, MarkupFlavour::Html); }

Document html_import(std::string_view text) {
  XmlTokens tokens = tokenize_html(text);
  filter_tokens(tokens);
  HtmlReader reader(tokens);
  Document doc;
  doc.dialektos_id = "vl-html";
  doc.blocks = parse_html_blocks(reader, 0, std::nullopt).blocks;
  return doc;
}

}  // namespace velra
