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

// After «<pre>».
std::size_t read_code_block(HtmlReader& r, std::size_t i) {
  const xml::Tokens& tokens = r.tokens;
  const xml::Open* open = html_open_at(tokens, i);
  const bool code = open != nullptr && open->name == "code";
  if (code) ++i;
  MonadEnlexis block;
  for (; tokens.has(i); ++i) {
    const auto* text = std::get_if<xml::Text>(&tokens[i]);
    if (text == nullptr) break;
    block.text += decode_xml_entities(text->text);
    tokens.release_before(i + 1);
  }
  if (code) {
    if (html_close_at(tokens, i, "code") == nullptr) html_failure("unclosed `<code>` in `<pre>`");
    ++i;
  }
  if (html_close_at(tokens, i, "pre") == nullptr) html_failure("unclosed `<pre>`");
  if (!block.text.empty() && block.text.back() != '\n') block.text += '\n';
  Block b{std::move(block)};
  r.out->leaf_block(b);
  return i + 1;
}

// One open container (the document, a division, a quote, a list or a list
// item), opened on the stream already. The open ones are kept in a stack on
// the heap, the innermost last, so nesting costs no frames.
struct HtmlBlockFrame {
  enum Kind : unsigned char { Document, Division, Quote, List, Item } kind;
  std::optional<std::string_view> end_tag;
  Block closing;            // what its closer writes
  bool ordered = false;     // a list's
  std::uint64_t items = 0;  // a list's, so far
};

// A list item, its children still to come.
Block item_opening(bool ordered, Taxis taxis) {
  ParaSimmere item = make_para_simmere(ordered ? "." : "-");
  item.taxis = taxis;
  return make_block(std::move(item));
}

// A container is known whole at its start: it is opened on the stream, and
// its blocks go there as they are read.
void open_frame(HtmlReader& r, std::vector<HtmlBlockFrame>& frames, HtmlBlockFrame::Kind kind,
                std::string_view end_tag, Block opening, bool ordered = false) {
  Block closing = closing_of(opening);
  r.out->open(opening);
  frames.push_back(HtmlBlockFrame{kind, end_tag, std::move(closing), ordered, 0});
}

void close_frame(HtmlReader& r, std::vector<HtmlBlockFrame>& frames) {
  HtmlBlockFrame done = std::move(frames.back());
  frames.pop_back();
  --r.depth;
  r.out->close(done.closing);
}

void go_deeper(HtmlReader& r) {
  if (++r.depth > kMaxNestingDepth) raise_too_deep(kDepthWhat);
}

// A paragraph of running text, or of one endo-simmere holding it (a heading).
std::size_t read_paragraph(HtmlReader& r, std::size_t i, std::string_view end_tag, int level) {
  r.out->open_paragraph();
  if (level == 0) {
    i = read_html_inlines(r, i, end_tag, false);
  } else {
    Inline heading = make_endo_simmere(std::string(static_cast<std::size_t>(level), '#'), {});
    Inline closing = closing_of(heading);
    r.out->open_group(heading);
    i = read_html_inlines(r, i, end_tag, false);
    r.out->close_group(closing);
  }
  r.out->close_paragraph();
  return i;
}

// One start tag at block level; `i` is just after it. The index after the
// element, or after its start tag when it opens a frame of its own.
std::size_t read_block_element(HtmlReader& r, const xml::Open& open, std::size_t i, std::vector<HtmlBlockFrame>& frames) {
  const std::string_view name = open.name;
  int level = heading_level(name);
  if (level != 0 || name == "p") return read_paragraph(r, i, name, level);
  if (name == "ul" || name == "ol") {
    go_deeper(r);
    const bool ordered = name == "ol";
    open_frame(r, frames, HtmlBlockFrame::List, name, make_para_block(ordered ? ".." : "--", true, {}, {}), ordered);
    return i;
  }
  if (name == "div") {
    std::vector<std::string> words = html_class_words(open);
    if (!words.empty() && (words.front() == "verse" || words.front() == "table")) {
      bool table = words.front() == "table";
      words.erase(words.begin());
      return read_html_line_division(r, i, table, taxis_of(find_attribute_value(open, "data-taxis")),
                                     std::move(words));
    }
    go_deeper(r);
    Block division = make_para_block("_", true, {}, {});
    std::get<ParaSimmere>(division.node).suffix.genoses = keep_valid_genoses(std::move(words));
    open_frame(r, frames, HtmlBlockFrame::Division, "div", std::move(division));
    return i;
  }
  if (name == "pre") return read_code_block(r, i);
  if (name == "img") {
    std::optional<std::string_view> src = find_attribute_value(open, "src");
    if (!src) html_failure("img without src");
    Block media{Enmedia{media_path(*src)}};
    r.out->leaf_block(media);
    if (!open.self_closing() && html_close_at(r.tokens, i, "img") != nullptr) ++i;
    return i;
  }
  if (name == "blockquote") {
    go_deeper(r);
    open_frame(r, frames, HtmlBlockFrame::Quote, "blockquote", make_para_block(">", false, {}, {}));
    return i;
  }
  html_failure("unsupported element at block level: `<", name, ">`");
}

// Inside an open list, at `i`: the list's end, or an item. After «<li>»:
// inline content when it begins like running text, else blocks.
std::size_t read_list_step(HtmlReader& r, std::size_t i, std::vector<HtmlBlockFrame>& frames) {
  const xml::Tokens& tokens = r.tokens;
  HtmlBlockFrame& list = frames.back();
  const std::string_view name = *list.end_tag;
  if (html_close_at(tokens, i, name) != nullptr) {
    close_frame(r, frames);
    return i + 1;
  }
  const xml::Open* open = html_open_at(tokens, i);
  if (open == nullptr || open->name != "li") html_failure("expected `<li>` or `</", name, ">`");
  Taxis taxis;
  if (list.ordered) {
    taxis = taxis_of(find_attribute_value(*open, "value"));
    if (taxis.state == Taxis::State::Absent) {
      taxis.state = Taxis::State::Number;
      taxis.number = list.items + 1;
    }
  }
  ++list.items;
  const bool ordered = list.ordered;
  go_deeper(r);
  ++i;
  bool inline_content = false;
  if (tokens.has(i)) {
    const xml::Token& t = tokens[i];
    if (const auto* text = std::get_if<xml::Text>(&t)) {
      inline_content = !uni::is_blank(text->text);
    } else if (const auto* o = std::get_if<xml::Open>(&t)) {
      inline_content = o->name == "em" || o->name == "span" || o->name == "code" || o->name == "strong";
    }
  }
  if (!inline_content) {
    open_frame(r, frames, HtmlBlockFrame::Item, "li", item_opening(ordered, taxis));
    return i;
  }
  // An item of one paragraph.
  Block item = item_opening(ordered, taxis);
  Block closing = closing_of(item);
  r.out->open(item);
  i = read_paragraph(r, i, "li", 0);
  r.out->close(closing);
  --r.depth;
  return i;
}

void read_html_blocks(HtmlReader& r) {
  const xml::Tokens& tokens = r.tokens;
  std::vector<HtmlBlockFrame> frames;
  frames.push_back(HtmlBlockFrame{HtmlBlockFrame::Document, std::nullopt, Block{}, false, 0});
  std::size_t i = 0;
  for (;;) {
    // No frame holds a token: each keeps what it needs of its start tag.
    tokens.release_before(i);
    HtmlBlockFrame& top = frames.back();
    if (top.kind == HtmlBlockFrame::List) {
      if (tokens.has(i + 1) && html_blank_text(tokens[i]))
        ++i;
      else
        i = read_list_step(r, i, frames);
      continue;
    }
    if (!tokens.has(i)) {
      if (top.end_tag) html_failure("unclosed `<", *top.end_tag, ">`");
      return;
    }
    const xml::Token& t = tokens[i];
    if (const auto* text = std::get_if<xml::Text>(&t)) {
      std::string_view trimmed = uni::trim(text->text);
      if (!trimmed.empty()) html_failure("bare text at block level: `", trimmed, "`");
      ++i;
    } else if (const auto* close = std::get_if<xml::Close>(&t)) {
      if (!top.end_tag || close->name != *top.end_tag) html_failure("unexpected `</", close->name, ">`");
      ++i;
      close_frame(r, frames);
    } else {
      i = read_block_element(r, std::get<xml::Open>(t), i + 1, frames);
    }
  }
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

std::vector<std::string> html_class_words(const xml::Open& open) {
  std::vector<std::string> words;
  std::optional<std::string_view> value = find_attribute_value(open, "class");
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

void html_import(std::string_view text, DocumentStream& out) {
  xml::Tokens tokens = xml::tokenize_html_body(text);
  HtmlReader reader(tokens, text, out);
  Document doc;
  doc.dialektos_id = "vl-html";
  xml::read_all(tokens, [&] {
    out.header(doc);
    read_html_blocks(reader);
  });
}

void HtmlReader::count_allowed() {
  if (allowed_known_) return;
  allowed_ = 4 * tokens.count_all() + 4096;
  allowed_known_ = true;
}

bool HtmlReader::take_split() {
  if (budget_ == 0) {
    // The budget is a few copies per token of the whole text, known only
    // once it has been counted: at most once, when the copies first pass
    // what the tokens scanned so far allow.
    if (counted_) return false;
    counted_ = true;
    count_allowed();
    if (allowed_ <= splits_) return false;
    budget_ = allowed_ - splits_;
  }
  --budget_;
  ++splits_;
  return true;
}

bool HtmlReader::copy_allowed() {
  if (++opened_ <= 4096) return true;
  try {
    count_allowed();
  } catch (const CoreError&) {
    // A text the scanner fails on fails whatever is read.
    return false;
  }
  return opened_ <= allowed_;
}

}  // namespace velra
