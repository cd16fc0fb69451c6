// The inline layer of the HTML importer and its line-structured divisions
// (verse and table), which cut strophe paragraphs into lines at «<br>».
#include <utility>

#include "endo/html.h"
#include "lib/limits.h"

namespace velra {

namespace {

constexpr std::string_view kDepthWhat = "html import";

// The newlines that follow a «<br>» in the source are layout, not text.
void strip_leading_newlines(Inlines& line) {
  if (line.empty()) return;
  auto* t = std::get_if<PlainText>(&line.front().node);
  if (t == nullptr) return;
  t->text.drop_front(t->text.view().find_first_not_of('\n'));
  if (t->text.empty()) line.erase(line.begin());
}

// A «<br>» inside an element of a strophe still breaks the line: the element
// is cut there into one copy per line, and the breaks move up to this level,
// so that only the strophe's own top level ever holds them. Pieces left
// empty by the cut are dropped.
void emit_simmere(HtmlReader& r, Inlines& out, HtmlBreaks& breaks, const char* symbol, HtmlInlines children,
                  std::vector<std::string> genoses) {
  if (children.breaks.empty()) {
    out.push_back(make_endo_simmere(symbol, std::move(children.inlines), std::move(genoses)));
    return;
  }
  Inlines piece;
  bool after_break = false;
  bool first_copy = true;
  auto flush = [&]() {
    if (after_break) strip_leading_newlines(piece);
    if (piece.empty()) return;
    if (!first_copy && !r.take_split()) html_failure("line breaks nested too deeply inside a verse");
    first_copy = false;
    out.push_back(make_endo_simmere(symbol, std::move(piece), genoses));
    piece.clear();
  };
  std::size_t next_break = 0;
  for (std::size_t k = 0; k <= children.inlines.size(); ++k) {
    for (; next_break < children.breaks.size() && children.breaks[next_break] == k; ++next_break) {
      flush();
      breaks.push_back(out.size());
      after_break = true;
    }
    if (k < children.inlines.size()) piece.push_back(std::move(children.inlines[k]));
  }
  flush();
}

void append_text(std::string_view raw, Inlines& out) {
  // A text without an entity is its input unchanged: a view of it.
  if (raw.find('&') == std::string_view::npos)
    out.push_back(make_plain_text(raw));
  else
    out.push_back(make_plain_text(decode_xml_entities(raw)));
}

// After «<code>»: text only, up to «</code>».
std::size_t read_code(const xml::Tokens& tokens, std::size_t i, Inlines& out) {
  EndoEnlexis code;
  for (; tokens.has(i); ++i) {
    const xml::Token& t = tokens[i];
    if (const auto* text = std::get_if<xml::Text>(&t)) {
      code.text += decode_xml_entities(text->text);
      tokens.release_before(i + 1);
      continue;
    }
    if (html_close_at(tokens, i, "code") == nullptr) break;
    out.push_back(Inline{std::move(code)});
    return i + 1;
  }
  html_failure("unclosed `<code>`");
}

// One open element of running text (or the run itself, first): the inlines
// read so far inside it. The open elements are kept in a stack on the heap,
// the innermost last, so nesting costs no frames.
struct HtmlInlineFrame {
  std::string_view end_tag;
  xml::Open open;                 // the start tag; none for the run itself
  const char* symbol = nullptr;   // none for an anchor
  Inlines out;
  HtmlBreaks breaks;
};

// A link shown by its URL; other text stays beside it.
void close_anchor(const xml::Open& open, HtmlInlineFrame& done, Inlines& out, HtmlBreaks& breaks) {
  std::string_view href = uni::trim(find_attribute_value(open, "href").value_or(std::string_view()));
  Inlines& kids = done.out;
  auto append_children = [&]() {
    for (std::size_t b : done.breaks) breaks.push_back(out.size() + b);
    for (Inline& in : kids) out.push_back(std::move(in));
  };
  if (href.empty()) {
    append_children();
    return;
  }
  const PlainText* only = kids.size() == 1 ? std::get_if<PlainText>(&kids.front().node) : nullptr;
  if (kids.empty() || (only != nullptr && uni::trim(only->text) == href)) {
    out.push_back(make_link_inline(href));
    return;
  }
  append_children();
  out.push_back(make_plain_text(" ("));
  out.push_back(make_link_inline(href));
  out.push_back(make_plain_text(")"));
}

// The innermost open element is complete: it goes into the one around it.
void close_element(HtmlReader& r, HtmlInlineFrame done, HtmlInlineFrame& parent, std::size_t next) {
  const xml::Open& open = done.open;
  if (done.symbol == nullptr) {
    close_anchor(open, done, parent.out, parent.breaks);
    return;
  }
  std::vector<std::string> genoses;
  if (open.name == "span") genoses = keep_valid_genoses(html_class_words(open));
  HtmlInlines children{std::move(done.out), next, std::move(done.breaks)};
  emit_simmere(r, parent.out, parent.breaks, done.symbol, std::move(children), std::move(genoses));
}

// The symbol of an element that holds running text, or nullptr for an
// anchor; `known` is false for any other element.
const char* inline_symbol(std::string_view name, bool& known) {
  known = true;
  if (name == "em") return "/";
  if (name == "strong") return "!";
  if (name == "span") return ",";
  known = name == "a";
  return nullptr;
}

// A strophe's inlines cut into lines at its top-level breaks.
Stanza split_lines(HtmlInlines run) {
  Stanza lines(1);
  std::size_t next_break = 0;
  for (std::size_t k = 0; k <= run.inlines.size(); ++k) {
    for (; next_break < run.breaks.size() && run.breaks[next_break] == k; ++next_break) lines.emplace_back();
    if (k < run.inlines.size()) lines.back().push_back(std::move(run.inlines[k]));
  }
  for (Inlines& line : lines) strip_leading_newlines(line);
  bool blank_last = true;
  for (const Inline& in : lines.back()) {
    const auto* t = std::get_if<PlainText>(&in.node);
    if (t == nullptr || !uni::is_blank(t->text)) {
      blank_last = false;
      break;
    }
  }
  if (blank_last) lines.pop_back();
  return lines;
}

}  // namespace

HtmlInlines parse_html_inlines(HtmlReader& r, std::size_t i, std::string_view end_tag, bool breaks_allowed,
                              ParagraphPieces* pieces) {
  const xml::Tokens& tokens = r.tokens;
  std::vector<HtmlInlineFrame> open;
  open.push_back(HtmlInlineFrame{end_tag, {}, nullptr, {}, {}});
  // A run holds a handful of inlines: grown one by one, its list would be
  // moved several times.
  open.back().out.reserve(8);
  while (tokens.has(i)) {
    // The frames keep their start tags: nothing before i is asked for again.
    tokens.release_before(i);
    HtmlInlineFrame& top = open.back();
    const xml::Token& t = tokens[i];
    if (const auto* text = std::get_if<xml::Text>(&t)) {
      append_text(text->text, top.out);
      ++i;
    } else if (const auto* close = std::get_if<xml::Close>(&t)) {
      if (close->name != top.end_tag) html_failure("unexpected `</", close->name, ">`");
      ++i;
      if (open.size() == 1) return {std::move(top.out), i, std::move(top.breaks)};
      HtmlInlineFrame done = std::move(top);
      open.pop_back();
      --r.depth;
      close_element(r, std::move(done), open.back(), i);
      if (pieces && open.size() == 1) pieces->grown(open.back().out);
    } else {
      const xml::Open& element = std::get<xml::Open>(t);
      const std::string_view name = element.name;
      ++i;
      if (name == "br" && breaks_allowed) {
        top.breaks.push_back(top.out.size());
        if (!element.self_closing() && html_close_at(tokens, i, "br") != nullptr) ++i;
        continue;
      }
      if (name == "code") {
        i = read_code(tokens, i, top.out);
        if (pieces && open.size() == 1) pieces->grown(top.out);
        continue;
      }
      bool known;
      const char* symbol = inline_symbol(name, known);
      if (!known) html_failure("unsupported inline element: `<", name, ">`");
      if (++r.depth > kMaxNestingDepth) raise_too_deep(kDepthWhat);
      open.push_back(HtmlInlineFrame{name, element, symbol, {}, {}});
    }
  }
  html_failure("unclosed `<", open.back().end_tag, ">`");
}

HtmlBlock parse_html_line_division(HtmlReader& r, std::size_t i, bool table, Taxis taxis,
                                   std::vector<std::string> words) {
  const xml::Tokens& tokens = r.tokens;
  Stichoi verse = make_stichoi("~");
  verse.taxis = taxis;
  if (table) verse.suffix.genoses.push_back("table");
  for (std::string& w : keep_valid_genoses(std::move(words))) verse.suffix.genoses.push_back(std::move(w));
  while (true) {
    if (!tokens.has(i)) html_failure("unterminated verse division");
    tokens.release_before(i);
    if (html_blank_text(tokens[i])) {
      ++i;
      continue;
    }
    if (html_close_at(tokens, i, "div") != nullptr) return {make_block(std::move(verse)), i + 1};
    const xml::Open* open = html_open_at(tokens, i);
    if (open == nullptr || open->name != "p") html_failure("unsupported content inside a verse");
    std::vector<std::string> classes = html_class_words(*open);
    std::string_view kind = classes.empty() ? std::string_view() : std::string_view(classes.front());
    if (kind == "strophe") {
      HtmlInlines run = parse_html_inlines(r, i + 1, "p", true);
      i = run.next;
      verse.stanzas.push_back(split_lines(std::move(run)));
    } else if (kind == "verse-title" || kind == "table-caption") {
      HtmlInlines run = parse_html_inlines(r, i + 1, "p", false);
      verse.lemma = std::move(run.inlines);
      i = run.next;
    } else if (kind == "verse-attribution") {
      HtmlInlines run = parse_html_inlines(r, i + 1, "p", false);
      verse.hypograph = std::move(run.inlines);
      i = run.next;
    } else {
      html_failure("unsupported paragraph inside a verse");
    }
  }
}

}  // namespace velra
