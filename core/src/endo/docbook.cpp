#include "endo/docbook.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dendron/builders.h"
#include "dendron/writer.h"
#include "endo/common/identifiers.h"
#include "endo/xml/sections.h"
#include "endo/xml/xml.h"
#include "lib/limits.h"
#include "lib/unicode.h"
#include "lib/white_space.h"

namespace velra {

namespace {

constexpr std::string_view kDepthWhat = "docbook import";

using Fail = XmlImportFailures<make_docbook_import_error>;

// The onym an element's xml:id gives, the same as any reference to it gets.
std::optional<std::string> id_onym(const xml::Open& open) {
  if (auto id = find_attribute_value(open, "xml:id")) return onym_for_label(*id);
  return std::nullopt;
}

Block para_simmere_block(const char* symbol, std::optional<std::string> onym = std::nullopt) {
  ParaSimmere sim = make_para_simmere(symbol);
  // A block quotation is written without bracket matching.
  if (sim.symbol == ">") sim.bracket_matching = false;
  sim.suffix.onym = std::move(onym);
  return Block{std::move(sim)};
}

// One import: the tokens, the footnote counter and the elements open at the
// current token, innermost last, so that nesting costs heap, not stack.
// Each element goes on the stream as it is read, a section's title as the
// lemma of its opening, a footnote's body as an aside of its paragraph.
class DocbookReader {
 public:
  DocbookReader(const xml::Tokens& tokens, DocumentStream& out) : tokens_(tokens), out_(out) {}

  // The content of a root element up to the Close named `end`; returns the
  // index after that Close.
  std::size_t read_root(std::size_t i, std::string_view end);

 private:
  // The first four read blocks, the last three inlines; an info element
  // reads neither and is no level.
  enum class Kind { Root, Simmere, Section, Footnote, Info, Paragraph, SimInline, Link };
  // What a paragraph frame is: a para, or a title that stands as a
  // paragraph, as the document's title or as its section's lemma.
  enum class Title : std::uint8_t { None, Paragraph, Document, Lemma };
  // A link with a URL: none of its content read, one text (which may be the
  // URL itself), or more, which go on as prose.
  enum class Probe : std::uint8_t { Empty, One, Flowing };

  struct Frame {
    Kind kind = Kind::Root;
    Title title = Title::None;
    Probe probe = Probe::Flowing;
    // Root: no block came yet, so that a title is the document's; Section:
    // no child came yet. A section whose first child is no title fails at
    // its Close: `doomed`, its content is read for its failures only.
    bool claimable = false;
    bool doomed = false;
    std::string_view end;  // the name of the Close that ends it
    std::size_t parent = 0;  // the frame below
    std::size_t place = 0;   // Paragraph: the container it stands in
    std::size_t hoist = 0;   // inline frames: the paragraph whose footnote bodies follow it
    // A block frame's opening and closing, an inline frame's nodes go to
    // `out`; a block frame's blocks to `inner`.
    DocumentStream* out = nullptr;
    DocumentStream* inner = nullptr;
    xml::Open open;                   // Section: the start tag
    const char* symbol = nullptr;     // Simmere, SimInline
    std::optional<std::string> onym;  // Simmere, Footnote
    std::string_view target;          // Link: the URL
    NodeText only;                    // Link: its one text so far
    TrimmedRun run;                   // inline frames: the list being read
    std::unique_ptr<TitleLemma> lemma;  // Paragraph: a section's title

    // As made, for a frame used again (its parent, hoist and end set anew).
    void reset() {
      title = Title::None;
      probe = Probe::Flowing;
      claimable = doomed = false;
      place = 0;
      out = inner = nullptr;
      open = xml::Open();
      symbol = nullptr;
      if (onym) onym.reset();
      target = {};
      if (only.data() != nullptr) only = NodeText();
      run.reset();
      lemma.reset();
    }
  };

  // A node of an inline list on its way from a link's content to the list
  // the link stands in: a text, a group about to open, or a leaf.
  struct Item {
    enum class Kind { Text, Node, Leaf } kind;
    NodeText text;
    std::optional<Inline> leaf;
  };

  // A new innermost frame; every one but an info element is one level.
  Frame& push(Kind kind, std::string_view end);
  void open_block_element(std::size_t& i, const xml::Open& open);
  void open_inline_element(std::size_t& i, const xml::Open& open);
  // One token of an info element; false at its Close.
  bool step_info(std::size_t& i);
  // A block begins in the container at `place`: what a title there is.
  Title begin_child(std::size_t place, bool title);
  void push_paragraph(std::size_t place, Title title, std::string_view end);
  // The innermost frame is complete.
  void close_frame();
  void close_paragraph(Frame& frame);
  void close_link(Frame& frame);

  // A text, a group's opening or a leaf of the inline list of frame `k`.
  void feed_text(std::size_t k, NodeText&& text);
  void feed_node(std::size_t k);
  void feed_leaf(std::size_t k, Inline leaf);
  // Items through the links from frame `k` on, to the list they stand in.
  void feed_items(std::size_t k, std::vector<Item>& items);
  void link_accept(Frame& link, Item& item, std::vector<Item>& out);
  void link_text(Frame& link, NodeText& text, std::vector<Item>& out);
  void base_accept(Frame& frame, Item& item);

  std::size_t read_program_listing(std::size_t i, const xml::Open& open, DocumentStream& out);

  const xml::Tokens& tokens_;
  DocumentStream& out_;
  NullStream null_;
  std::uint64_t footnotes_ = 0;
  std::size_t depth_ = 0;
  FrameStack<Frame> stack_;
  std::vector<Item> items_, next_items_;
};

DocbookReader::Frame& DocbookReader::push(Kind kind, std::string_view end) {
  if (kind != Kind::Info && ++depth_ > kMaxNestingDepth) raise_too_deep(kDepthWhat);
  const std::size_t below = stack_.empty() ? 0 : stack_.size() - 1;
  const std::size_t hoist = stack_.empty() ? 0 : stack_.back().hoist;
  Frame& frame = stack_.push();
  frame.kind = kind;
  frame.end = end;
  frame.parent = below;
  frame.hoist = kind == Kind::Paragraph ? stack_.size() - 1 : hoist;
  return frame;
}

std::size_t DocbookReader::read_root(std::size_t i, std::string_view end) {
  stack_.clear();
  depth_ = 0;
  Frame& root = push(Kind::Root, end);
  root.inner = &out_;
  root.claimable = true;
  for (;;) {
    // The frames keep their start tags: nothing before i is asked for again.
    tokens_.release_before(i);
    Frame& top = stack_.back();
    switch (top.kind) {
      case Kind::Root:
      case Kind::Simmere:
      case Kind::Section:
      case Kind::Footnote:
        if (const xml::Open* open = next_block_element<Fail>(tokens_, i, top.end)) {
          ++i;
          open_block_element(i, *open);
          continue;
        }
        break;
      case Kind::Info:
        if (step_info(i)) continue;
        break;
      case Kind::Paragraph:
      case Kind::SimInline:
      case Kind::Link: {
        const std::size_t k = stack_.size() - 1;
        if (const xml::Open* open = next_inline_element<Fail>(
                tokens_, i, top.end, [&](NodeText&& text) { feed_text(k, std::move(text)); })) {
          ++i;
          open_inline_element(i, *open);
          continue;
        }
        break;
      }
    }
    if (stack_.size() == 1) {
      stack_.clear();
      return i;
    }
    close_frame();
  }
}

// The document's title stands before all its blocks; a section's first
// child, if a title, is its lemma; every other title is a paragraph.
DocbookReader::Title DocbookReader::begin_child(std::size_t place, bool title) {
  Frame& c = stack_[place];
  const bool first = c.claimable;
  c.claimable = false;
  if (c.kind == Kind::Root) return !title ? Title::None : first ? Title::Document : Title::Paragraph;
  if (c.kind == Kind::Section && first) {
    if (title) return Title::Lemma;
    c.doomed = true;
    c.inner = &null_;
    return Title::None;
  }
  return title ? Title::Paragraph : Title::None;
}

void DocbookReader::push_paragraph(std::size_t place, Title title, std::string_view end) {
  DocumentStream* out = stack_[place].inner;
  Frame& frame = push(Kind::Paragraph, end);
  frame.place = place;
  frame.title = title;
  if (title == Title::Lemma) {
    // The section opens with its title, which goes on as its lemma.
    DocumentStream* section = stack_[place].out;
    ParaSimmere sim = make_para_simmere("#");
    Block opening{std::move(sim)};
    section->open(opening);
    section->open_lemma();
    frame.lemma = std::make_unique<TitleLemma>(*section);
    frame.out = frame.lemma.get();
    return;
  }
  frame.out = out;
  out->open_paragraph();
  if (title == Title::Document) {
    Inline group = make_endo_simmere("=", {});
    out->open_group(group);
  }
}

void DocbookReader::open_block_element(std::size_t& i, const xml::Open& open) {
  std::string_view name = open.name;
  const std::size_t at = stack_.size() - 1;
  if (name == "para") {
    begin_child(at, false);
    push_paragraph(at, Title::None, "para");
  } else if (name == "title") {
    push_paragraph(at, begin_child(at, true), "title");
  } else if (name == "info") {
    push(Kind::Info, "info");
  } else if (name == "section" || name == "sect1") {
    begin_child(at, false);
    DocumentStream* out = stack_[at].inner;
    Frame& frame = push(Kind::Section, name);
    frame.open = open;
    frame.out = out;
    frame.claimable = true;
  } else if (name == "programlisting") {
    begin_child(at, false);
    i = read_program_listing(i, open, *stack_[at].inner);
  } else {
    const char* symbol = name == "note"           ? "!"
                         : name == "warning"      ? "!!"
                         : name == "blockquote"   ? ">"
                         : name == "itemizedlist" ? "--"
                         : name == "orderedlist"  ? ".."
                         : name == "listitem"     ? "-"
                         : name == "footnote"     ? "^"
                                                  : nullptr;
    if (symbol == nullptr) Fail::token("unsupported ", xml::Token{open}, " at block level");
    begin_child(at, false);
    DocumentStream* out = stack_[at].inner;
    Frame& frame = push(Kind::Simmere, name);
    frame.symbol = symbol;
    frame.out = frame.inner = out;
    // A footnote standing as a block keeps its own id as onym.
    if (name == "footnote") frame.onym = id_onym(open);
    Block opening = para_simmere_block(symbol);
    out->open(opening);
  }
}

// Only the titles of an info element are kept; all other metadata is
// skipped whole. A title goes where the info element stands.
bool DocbookReader::step_info(std::size_t& i) {
  if (!tokens_.has(i)) Fail::fail("unterminated <info>");
  const xml::Token& token = tokens_[i];
  if (const auto* open = std::get_if<xml::Open>(&token)) {
    if (open->name == "title" && !open->self_closing()) {
      const std::size_t place = stack_.back().parent;
      push_paragraph(place, begin_child(place, true), "title");
      ++i;
    } else if (open->self_closing()) {
      ++i;
    } else {
      i = find_closing_tag(tokens_, i + 1, open->name);
    }
    return true;
  }
  if (const auto* close = std::get_if<xml::Close>(&token); close != nullptr && close->name == "info") {
    ++i;
    return false;
  }
  ++i;
  return true;
}

void DocbookReader::open_inline_element(std::size_t& i, const xml::Open& open) {
  std::string_view name = open.name;
  const std::size_t k = stack_.size() - 1;
  auto open_group = [&](const char* symbol) {
    feed_node(k);
    DocumentStream* out = stack_[k].out;
    Frame& frame = push(Kind::SimInline, name);
    frame.symbol = symbol;
    frame.out = out;
    Inline group = make_endo_simmere(symbol, {});
    out->open_group(group);
  };
  if (name == "emphasis") {
    auto role = find_attribute_value(open, "role");
    open_group(role && (*role == "bold" || *role == "strong") ? "*" : "/");
  } else if (name == "quote") {
    open_group("\"\"");
  } else if (name == "link" || name == "ulink") {
    auto href = find_attribute_value(open, "xlink:href");
    if (!href) href = find_attribute_value(open, "url");
    std::string_view target = href ? uni::trim(*href) : std::string_view();
    if (open.self_closing()) {
      if (!target.empty()) feed_leaf(k, make_link_inline(target));
      return;
    }
    DocumentStream* out = stack_[k].out;
    Frame& frame = push(Kind::Link, name);
    frame.out = out;
    frame.target = target;
    // An internal link has no URL: its text stays prose.
    frame.probe = target.empty() ? Probe::Flowing : Probe::Empty;
  } else if (name == "code" || name == "literal") {
    auto [text, next] = read_element_text(tokens_, i, open.name);
    i = next;
    feed_leaf(k, Inline{EndoEnlexis{std::move(text), {}}});
  } else if (name == "footnote") {
    std::string onym = footnote_onym(++footnotes_);
    // The callout stands where the footnote does; its body follows the
    // paragraph: an aside of the paragraph's stream.
    feed_leaf(k, Inline{Deixis{"^", onym, {}}});
    DocumentStream* out = stack_[stack_[k].hoist].out;
    out->open_aside();
    Frame& frame = push(Kind::Footnote, "footnote");
    frame.onym = std::move(onym);
    frame.out = frame.inner = out;
    Block opening = para_simmere_block("^");
    out->open(opening);
  } else if (name == "footnoteref") {
    // Only the start tag is consumed.
    auto linkend = find_attribute_value(open, "linkend");
    if (!linkend) Fail::fail("footnoteref without linkend");
    feed_leaf(k, Inline{Deixis{"^", onym_for_label(*linkend), {}}});
  } else {
    Fail::token("unsupported ", xml::Token{open}, " inline");
  }
}

void DocbookReader::close_frame() {
  Frame& frame = stack_.back();
  if (frame.kind != Kind::Info) --depth_;
  switch (frame.kind) {
    case Kind::Root:
    case Kind::Info:
      break;
    case Kind::Simmere: {
      Block closing = para_simmere_block(frame.symbol, std::move(frame.onym));
      frame.out->close(closing);
      break;
    }
    case Kind::Section: {
      // A title the reader would see as nothing is none.
      if (frame.claimable || frame.doomed) Fail::fail("section without a title");
      Block closing = para_simmere_block("#", id_onym(frame.open));
      frame.out->close(closing);
      break;
    }
    case Kind::Footnote: {
      Block closing = para_simmere_block("^", std::move(frame.onym));
      frame.out->close(closing);
      frame.out->close_aside();
      break;
    }
    case Kind::Paragraph:
      close_paragraph(frame);
      break;
    case Kind::SimInline: {
      frame.run.end([&](NodeText& t) { frame.out->text(t); });
      Inline closing = make_endo_simmere(frame.symbol, {});
      frame.out->close_group(closing);
      break;
    }
    case Kind::Link:
      close_link(frame);
      break;
  }
  stack_.pop();
}

void DocbookReader::close_paragraph(Frame& frame) {
  frame.run.end([&](NodeText& t) { frame.out->text(t); });
  if (frame.title == Title::Lemma) {
    Frame& section = stack_[frame.place];
    section.out->close_lemma();
    // Fails at the section's end; what it holds is read for its failures.
    const bool doomed = !frame.lemma->writes_something();
    section.doomed = doomed;
    section.inner = doomed ? &null_ : section.out;
  } else {
    if (frame.title == Title::Document) {
      Inline closing = make_endo_simmere("=", {});
      frame.out->close_group(closing);
    }
    frame.out->close_paragraph();
  }
  frame.lemma.reset();
}

// A link's content stays prose, then its URL follows in brackets; a link
// whose content is nothing or the URL itself is the URL alone.
void DocbookReader::close_link(Frame& frame) {
  std::vector<Item>& items = items_;
  items.clear();
  frame.run.end([&](NodeText& t) { link_text(frame, t, items); });
  if (!frame.target.empty()) {
    if (frame.probe == Probe::One && uni::trim(frame.only) == frame.target) frame.probe = Probe::Empty;
    if (frame.probe == Probe::One) items.push_back(Item{Item::Kind::Text, std::move(frame.only), std::nullopt});
    if (frame.probe != Probe::Empty) items.push_back(Item{Item::Kind::Text, NodeText(" ("), std::nullopt});
    items.push_back(Item{Item::Kind::Leaf, NodeText(), make_link_inline(frame.target)});
    if (frame.probe != Probe::Empty) items.push_back(Item{Item::Kind::Text, NodeText(")"), std::nullopt});
  }
  feed_items(frame.parent, items);
}

void DocbookReader::feed_text(std::size_t k, NodeText&& text) {
  Frame& frame = stack_[k];
  if (frame.kind != Kind::Link) {
    frame.run.text(std::move(text), [&](NodeText& t) { frame.out->text(t); });
    return;
  }
  items_.clear();
  items_.push_back(Item{Item::Kind::Text, std::move(text), std::nullopt});
  feed_items(k, items_);
}

void DocbookReader::feed_node(std::size_t k) {
  Frame& frame = stack_[k];
  if (frame.kind != Kind::Link) {
    frame.run.node([&](NodeText& t) { frame.out->text(t); });
    return;
  }
  items_.clear();
  items_.push_back(Item{Item::Kind::Node, NodeText(), std::nullopt});
  feed_items(k, items_);
}

void DocbookReader::feed_leaf(std::size_t k, Inline leaf) {
  Frame& frame = stack_[k];
  if (frame.kind != Kind::Link) {
    frame.run.node([&](NodeText& t) { frame.out->text(t); });
    frame.out->node(leaf);
    return;
  }
  items_.clear();
  items_.push_back(Item{Item::Kind::Leaf, NodeText(), std::move(leaf)});
  feed_items(k, items_);
}

// Each link's content is a list of its own, trimmed at its ends, whose
// nodes then stand in the list around it: they go on level by level.
void DocbookReader::feed_items(std::size_t k, std::vector<Item>& items) {
  std::vector<Item>* cur = &items;
  std::vector<Item>* next = cur == &items_ ? &next_items_ : &items_;
  while (stack_[k].kind == Kind::Link) {
    next->clear();
    for (Item& item : *cur) link_accept(stack_[k], item, *next);
    std::swap(cur, next);
    k = stack_[k].parent;
  }
  for (Item& item : *cur) base_accept(stack_[k], item);
  cur->clear();
}

void DocbookReader::link_text(Frame& link, NodeText& text, std::vector<Item>& out) {
  switch (link.probe) {
    case Probe::Empty:
      link.only = std::move(text);
      link.probe = Probe::One;
      return;
    case Probe::One:
      out.push_back(Item{Item::Kind::Text, std::move(link.only), std::nullopt});
      link.probe = Probe::Flowing;
      break;
    case Probe::Flowing:
      break;
  }
  out.push_back(Item{Item::Kind::Text, std::move(text), std::nullopt});
}

void DocbookReader::link_accept(Frame& link, Item& item, std::vector<Item>& out) {
  if (item.kind == Item::Kind::Text) {
    link.run.text(std::move(item.text), [&](NodeText& t) { link_text(link, t, out); });
    return;
  }
  link.run.node([&](NodeText& t) { link_text(link, t, out); });
  if (link.probe == Probe::One) out.push_back(Item{Item::Kind::Text, std::move(link.only), std::nullopt});
  link.probe = Probe::Flowing;
  out.push_back(std::move(item));
}

void DocbookReader::base_accept(Frame& frame, Item& item) {
  auto deliver = [&](NodeText& t) { frame.out->text(t); };
  switch (item.kind) {
    case Item::Kind::Text:
      frame.run.text(std::move(item.text), deliver);
      break;
    case Item::Kind::Node:
      frame.run.node(deliver);
      break;
    case Item::Kind::Leaf:
      frame.run.node(deliver);
      frame.out->node(*item.leaf);
      break;
  }
}

std::size_t DocbookReader::read_program_listing(std::size_t i, const xml::Open& open, DocumentStream& out) {
  auto [text, next] = read_element_text(tokens_, i, "programlisting");
  MonadEnlexis code;
  code.text = std::move(text);
  if (auto language = find_attribute_value(open, "language")) {
    if (auto genos = genos_for_info_word(uni::to_lower(*language))) code.suffix.genoses.push_back(std::move(*genos));
  }
  Block block{std::move(code)};
  out.block(block);
  return next;
}

bool is_root(std::string_view name) { return name == "book" || name == "article" || name == "chapter"; }

}  // namespace

void docbook_import(std::string_view text, DocumentStream& out) {
  xml::Tokens tokens = xml::tokenize(text);
  Document doc;
  doc.dialektos_id = "vl-docbook";
  DocbookReader reader(tokens, out);
  xml::read_all(tokens, [&] {
    out.header(doc);
    for (std::size_t i = 0; tokens.has(i);) {
      tokens.release_before(i);
      const xml::Token& token = tokens[i];
      if (const auto* open = std::get_if<xml::Open>(&token); open != nullptr && is_root(open->name)) {
        i = reader.read_root(i + 1, open->name);
        continue;
      }
      if (const auto* t = std::get_if<xml::Text>(&token); t != nullptr && uni::is_blank(t->text)) {
        ++i;
        continue;
      }
      Fail::token("unexpected ", token, " at document level");
    }
  });
}

}  // namespace velra
