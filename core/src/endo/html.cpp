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
HtmlBlock parse_code_block(const xml::Tokens& tokens, std::size_t i) {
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
  return {Block{std::move(block)}, i + 1};
}

// One open list of blocks (the document's, or a division's, a quote's or a
// list item's children) or one open list (its items). The open ones are kept
// in a stack on the heap, the innermost last, so nesting costs no frames.
struct HtmlBlockFrame {
  enum Kind : unsigned char { Document, Division, Quote, List, Item } kind;
  std::optional<std::string_view> end_tag;
  Blocks blocks;                   // the children, or a list's items
  std::vector<std::string> words;  // a division's class words
  Taxis taxis;                     // an item's
  bool ordered = false;            // a list's, or its item's
  // Opened on the sink already: its blocks go there as they are complete.
  bool streamed = false;
  std::uint64_t items = 0;  // a list's, so far
};

// A list item is complete: its children go into the list around it.
void add_item(Blocks& items, bool ordered, Taxis taxis, Blocks children) {
  ParaSimmere item = make_para_simmere(ordered ? "." : "-");
  item.taxis = taxis;
  item.children = std::move(children);
  items.push_back(make_block(std::move(item)));
}

// The container a frame other than the document's stands for, with the
// blocks it holds so far.
Block container_of(HtmlBlockFrame& f) {
  switch (f.kind) {
    case HtmlBlockFrame::Division: {
      Block b = make_para_block("_", true, {}, std::move(f.blocks));
      std::get<ParaSimmere>(b.node).suffix.genoses = keep_valid_genoses(std::move(f.words));
      return b;
    }
    case HtmlBlockFrame::Quote:
      return make_para_block(">", false, {}, std::move(f.blocks));
    case HtmlBlockFrame::List:
      return make_para_block(f.ordered ? ".." : "--", true, {}, std::move(f.blocks));
    case HtmlBlockFrame::Item: {
      Blocks items;
      add_item(items, f.ordered, f.taxis, std::move(f.blocks));
      return std::move(items.front());
    }
    case HtmlBlockFrame::Document:
      break;
  }
  return Block{};
}

// A frame opens. Inside one whose blocks go to the sink as they come, all
// of the container is known at its start: it is opened on the sink, and its
// own blocks go there too.
void open_frame(HtmlReader& r, std::vector<HtmlBlockFrame>& frames, HtmlBlockFrame f) {
  if (frames.back().streamed && r.sink != nullptr) {
    Block container = container_of(f);
    r.sink->open(container);
    f.streamed = true;
  }
  frames.push_back(std::move(f));
}

// The innermost open frame is complete: it goes into the one around it, or
// is closed on the sink.
void close_frame(HtmlReader& r, std::vector<HtmlBlockFrame>& frames) {
  HtmlBlockFrame done = std::move(frames.back());
  frames.pop_back();
  --r.depth;
  if (done.streamed) {
    hand_on(done.blocks, *r.sink);
    r.sink->close();
    return;
  }
  frames.back().blocks.push_back(container_of(done));
}

void go_deeper(HtmlReader& r) {
  if (++r.depth > kMaxNestingDepth) raise_too_deep(kDepthWhat);
}

// One start tag at block level; `i` is just after it. The index after the
// element, or after its start tag when it opens a frame of its own.
std::size_t read_block_element(HtmlReader& r, const xml::Open& open, std::size_t i, std::vector<HtmlBlockFrame>& frames) {
  const std::string_view name = open.name;
  Blocks& out = frames.back().blocks;
  int level = heading_level(name);
  if (level == 0 && name == "p" && frames.back().streamed && r.sink != nullptr) {
    // A paragraph of the document's own list, whose blocks before it are
    // all handed on: its nodes can go as they come.
    ParagraphPieces pieces(*r.sink);
    HtmlInlines run = parse_html_inlines(r, i, name, false, &pieces);
    pieces.end(run.inlines);
    return run.next;
  }
  if (level != 0 || name == "p") {
    HtmlInlines run = parse_html_inlines(r, i, name, false);
    if (level == 0)
      out.push_back(make_paragraph(std::move(run.inlines)));
    else
      out.push_back(make_sim_paragraph(std::string(static_cast<std::size_t>(level), '#'), std::move(run.inlines)));
    return run.next;
  }
  if (name == "ul" || name == "ol") {
    go_deeper(r);
    open_frame(r, frames, HtmlBlockFrame{HtmlBlockFrame::List, name, {}, {}, {}, name == "ol"});
    return i;
  }
  if (name == "div") {
    std::vector<std::string> words = html_class_words(open);
    if (!words.empty() && (words.front() == "verse" || words.front() == "table")) {
      bool table = words.front() == "table";
      words.erase(words.begin());
      HtmlBlock division = parse_html_line_division(
          r, i, table, taxis_of(find_attribute_value(open, "data-taxis")), std::move(words));
      out.push_back(std::move(division.block));
      return division.next;
    }
    go_deeper(r);
    open_frame(r, frames, HtmlBlockFrame{HtmlBlockFrame::Division, "div", {}, std::move(words), {}, false});
    return i;
  }
  if (name == "pre") {
    HtmlBlock code = parse_code_block(r.tokens, i);
    out.push_back(std::move(code.block));
    return code.next;
  }
  if (name == "img") {
    std::optional<std::string_view> src = find_attribute_value(open, "src");
    if (!src) html_failure("img without src");
    out.push_back(Block{Enmedia{media_path(*src)}});
    if (!open.self_closing() && html_close_at(r.tokens, i, "img") != nullptr) ++i;
    return i;
  }
  if (name == "blockquote") {
    go_deeper(r);
    open_frame(r, frames, HtmlBlockFrame{HtmlBlockFrame::Quote, "blockquote", {}, {}, {}, false});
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
    open_frame(r, frames, HtmlBlockFrame{HtmlBlockFrame::Item, "li", {}, {}, taxis, list.ordered});
    return i;
  }
  HtmlInlines run = parse_html_inlines(r, i, "li", false);
  Blocks children;
  children.push_back(make_paragraph(std::move(run.inlines)));
  add_item(list.blocks, list.ordered, taxis, std::move(children));
  --r.depth;
  return run.next;
}

// Each top-level block goes to `sink` once it is complete: nothing after it
// changes a block of the document's own list.
void parse_html_blocks(HtmlReader& r, ImportSink& sink) {
  const xml::Tokens& tokens = r.tokens;
  r.sink = &sink;
  std::vector<HtmlBlockFrame> frames;
  frames.push_back(HtmlBlockFrame{HtmlBlockFrame::Document, std::nullopt, {}, {}, {}, false});
  frames.back().streamed = true;
  std::size_t i = 0;
  for (;;) {
    if (frames.back().streamed && !frames.back().blocks.empty()) hand_on(frames.back().blocks, sink);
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

void html_import(std::string_view text, ImportSink& sink) {
  xml::Tokens tokens = xml::tokenize_html_body(text);
  HtmlReader reader(tokens);
  Document doc;
  doc.dialektos_id = "vl-html";
  xml::read_all(tokens, [&] {
    sink.header(doc);
    parse_html_blocks(reader, sink);
  });
}

bool HtmlReader::take_split() {
  if (budget_ == 0) {
    // The budget is a few copies per token of the whole text, known only
    // once it has been counted: at most once, when the copies first pass
    // what the tokens scanned so far allow.
    if (counted_) return false;
    counted_ = true;
    std::size_t total = 4 * tokens.count_all() + 4096;
    if (total <= splits_) return false;
    budget_ = total - splits_;
  }
  --budget_;
  ++splits_;
  return true;
}

}  // namespace velra
