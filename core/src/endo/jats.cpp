#include "endo/jats.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dendron/builders.h"
#include "dendron/writer.h"
#include "dialektos/lexical.h"
#include "endo/common/import_sink.h"
#include "endo/common/identifiers.h"
#include "endo/xml/sections.h"
#include "endo/xml/xml.h"
#include "lib/limits.h"
#include "lib/white_space.h"

namespace velra {

namespace {

constexpr std::size_t kParagraphInlines = 8;
// A container opens on the sink once it holds this many blocks (or a long
// paragraph): a short one is cheaper handed on whole.
constexpr std::size_t kStreamBlocks = 64;
constexpr std::string_view kDepthWhat = "jats import";

using Fail = XmlImportFailures<make_jats_import_error>;

// One bibliographic field; an empty value adds nothing.
void push_reference_field(Blocks& fields, std::string name, std::string value) {
  if (value.empty()) return;
  ParaSimmere field = make_para_simmere(":");
  field.lemma = make_plain_inlines(name);
  field.children.push_back(make_paragraph(make_plain_inlines(value)));
  fields.push_back(make_block(std::move(field)));
}

std::string concat_plain_texts(const Inlines& inlines) {
  std::string out;
  for (const Inline& in : inlines)
    if (const auto* t = std::get_if<PlainText>(&in.node)) out += t->text;
  return out;
}

// The words of `text` joined by single blanks.
std::string join_words(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool gap = false;
  for (std::size_t i = 0; i < text.size();) {
    if (std::size_t n = uni::white_space_at(text, i)) {
      gap = true;
      i += n;
      continue;
    }
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out += text[i++];
  }
  return out;
}

std::string section_symbol(std::size_t level) { return std::string(level < 3 ? level + 1 : 4, '#'); }

bool is_open(const xml::Token& token, std::string_view name) {
  const auto* open = std::get_if<xml::Open>(&token);
  return open != nullptr && open->name == name;
}

bool is_close(const xml::Token& token, std::string_view name) {
  const auto* close = std::get_if<xml::Close>(&token);
  return close != nullptr && close->name == name;
}

// Reference elements that become one field each, and the field's name.
struct FieldElement {
  std::string_view element;
  std::string_view field;
};
constexpr std::array<FieldElement, 7> kFieldElements = {{
    {"article-title", "title"},
    {"source", "journal"},
    {"year", "year"},
    {"volume", "volume"},
    {"fpage", "pages"},
    {"lpage", "lpages"},
    {"publisher-name", "publisher"},
}};

// A reference's key as its entry and every citation of it spell it: an
// entry needs a lemma, so the empty key too is respelled.
std::string citation_key(std::string_view id) { return id.empty() ? onym_for_label(id) : param_for_label(id); }

// A publication type that is no genos counts as none.
std::string citation_type(const xml::Open& open, std::string current) {
  auto type = find_attribute_value(open, "publication-type");
  if (!type) return current;
  if (*type == "journal") return "article";
  if (!is_valid_genos(*type)) return current;
  return std::string(*type);
}

// One import: the token list and, while a body, an abstract or a title is
// read, the elements open at the current token, innermost last, so that
// nesting costs heap, not stack.
class JatsReader {
 public:
  explicit JatsReader(const xml::Tokens& tokens) : tokens_(tokens) {}

  // The blocks up to the Close named `end` at section level `level`,
  // appended to `out`; footnotes are numbered on from `footnotes`. Returns
  // the index after that Close.
  std::size_t parse_jats_blocks(std::size_t i, std::string_view end, std::size_t level,
                                std::uint64_t& footnotes, TitledBlocks& out);
  // The body up to its Close, each top-level block handed to `sink` once
  // complete, a title standing first as a paragraph before them.
  std::size_t read_body(std::size_t i, std::uint64_t& footnotes, ImportSink& sink);
  // The inlines up to the Close named `end`, appended to `out`; footnote
  // bodies met on the way go to `hoisted`, in order.
  std::size_t parse_jats_inlines(std::size_t i, std::string_view end, std::uint64_t& footnotes,
                                 Inlines& out, Blocks& hoisted);
  std::size_t read_front(std::size_t i, Blocks& out);
  std::size_t read_back(std::size_t i, Blocks& references);

 private:
  // What an open element becomes at its Close. The first four read blocks,
  // the last four inlines.
  enum class Kind { Blocks, Sec, DispQuote, Fn, Inlines, Paragraph, SimInline, ExtLink };

  struct Frame {
    Kind kind = Kind::Blocks;
    std::uint32_t next_try = kStreamBlocks;  // the size at which to try to stream
    std::string_view end;           // the name of the Close that ends it
    xml::Open open;                 // ExtLink: the start tag
    const char* symbol = nullptr;   // SimInline
    bool title = false;             // Paragraph: a title rather than a p
    // Blocks (the body's), Sec, DispQuote: open on the sink, its blocks
    // handed on as they come; and some were (or its title was claimed), so
    // that a title read now is a paragraph.
    bool streaming = false;
    bool begun = false;
    std::size_t level = 0;          // block frames: the section level of the content
    std::size_t parent = 0;         // the frame its result goes to
    std::size_t hoist = 0;          // inline frames: the frame keeping the footnote bodies
    std::string onym;               // Fn
    TitledBlocks blocks;
    Inlines inlines;
    Blocks hoisted;
  };

  // A new innermost frame, one level deeper.
  Frame& push(Kind kind, std::string_view end);
  // Reads until the outermost frame's Close; returns the index after it.
  std::size_t run(std::size_t i);
  void open_block_element(const xml::Open& open);
  void open_inline_element(std::size_t& i, const xml::Open& open);
  // The innermost frame is complete: its result goes to its parent.
  void close_frame();
  // A streaming frame's blocks so far go to the sink, after its title the
  // first time.
  void hand_on_frame(Frame& frame);
  // The container at `k` opens on the sink if it can now: its parent
  // streams and all but its children is known; the blocks it holds go on.
  // Whether it streams.
  bool try_stream(std::size_t k);
  // The same for every frame from the body's child up to `k`.
  bool stream_chain(std::size_t k);
  // A long paragraph standing in a container goes to the sink in pieces as
  // it is read, once the containers around it stream: everything before it
  // went on then, and nothing after it can change it.
  void grow_pieces();
  void end_pieces();

  std::size_t read_monospace(std::size_t i, Inlines& out);
  std::size_t read_xref(std::size_t i, const xml::Open& open, Inlines& out);
  std::size_t read_contrib(std::size_t i, Blocks& out);
  std::size_t read_reference(std::size_t i, const xml::Open& open, Blocks& references);
  std::size_t read_author(std::size_t i, std::string_view name, std::vector<std::string>& authors);

  const xml::Tokens& tokens_;
  std::size_t depth_ = 0;
  std::uint64_t* footnotes_ = nullptr;
  // While a body is read: where its blocks go, and whether some went (its
  // title can then no longer be claimed).
  ImportSink* sink_ = nullptr;
  std::vector<Frame> stack_;
  // The frame of the paragraph that may go in pieces (0: none) and, once it
  // does, its pieces; and whether the
  // front of its inlines was trimmed already, to go on with the first piece.
  FramePieces paragraph_;  // a long paragraph going in pieces
};

JatsReader::Frame& JatsReader::push(Kind kind, std::string_view end) {
  if (++depth_ > kMaxNestingDepth) raise_too_deep(kDepthWhat);
  std::size_t parent = stack_.empty() ? 0 : stack_.size() - 1;
  std::size_t hoist = stack_.empty() ? 0 : stack_.back().hoist;
  Frame& frame = stack_.emplace_back();
  frame.kind = kind;
  frame.end = end;
  frame.parent = parent;
  frame.hoist = kind == Kind::Paragraph || kind == Kind::Inlines ? stack_.size() - 1 : hoist;
  // A paragraph holds a handful of inlines: grown one by one, its list
  // would be moved several times.
  if (kind == Kind::Paragraph) frame.inlines.reserve(kParagraphInlines);
  return frame;
}

std::size_t JatsReader::parse_jats_blocks(std::size_t i, std::string_view end, std::size_t level,
                                          std::uint64_t& footnotes, TitledBlocks& out) {
  stack_.clear();
  depth_ = 0;
  footnotes_ = &footnotes;
  Frame& root = push(Kind::Blocks, end);
  root.level = level;
  root.streaming = sink_ != nullptr;
  root.blocks = std::move(out);
  i = run(i);
  out = std::move(stack_.back().blocks);
  stack_.clear();
  return i;
}

std::size_t JatsReader::read_body(std::size_t i, std::uint64_t& footnotes, ImportSink& sink) {
  TitledBlocks body;
  sink_ = &sink;
  paragraph_.pieces.reset();
  paragraph_.frame = 0;
  i = parse_jats_blocks(i, "body", 0, footnotes, body);
  sink_ = nullptr;
  return i;
}

// A title standing first is a paragraph before all the blocks (a
// section's went into its lemma when it opened).
void JatsReader::hand_on_frame(Frame& frame) {
  if (!frame.begun) {
    if (std::optional<Inlines> title = take_title_marker(frame.blocks)) {
      Block first = make_paragraph(std::move(*title));
      sink_->block(first);
    }
    frame.begun = !frame.blocks.blocks.empty();
  }
  hand_on(frame.blocks.blocks, *sink_);
}

bool JatsReader::try_stream(std::size_t k) {
  Frame& frame = stack_[k];
  if (frame.streaming) return true;
  if (frame.kind != Kind::Sec && frame.kind != Kind::DispQuote) return false;
  Frame& parent = stack_[frame.parent];
  if (!parent.streaming || !parent.blocks.blocks.empty()) return false;
  Block container;
  if (frame.kind == Kind::DispQuote) {
    container = make_block(make_para_simmere("\""));
  } else {
    // A section opens once its title is known; one without fails at its end.
    if (!frame.blocks.title || writes_nothing(*frame.blocks.title)) return false;
    ParaSimmere sec = make_para_simmere(section_symbol(frame.level - 1));
    sec.lemma = std::move(*take_title_marker(frame.blocks));
    container = make_block(std::move(sec));
    frame.begun = true;
  }
  // The container is the parent's next block: what stands before it goes.
  hand_on_frame(parent);
  parent.begun = true;
  sink_->open(container);
  frame.streaming = true;
  hand_on_frame(frame);
  return true;
}

bool JatsReader::stream_chain(std::size_t k) {
  for (std::size_t j = 1; j <= k; ++j)
    if (!try_stream(j)) return false;
  return true;
}

// Every node of the paragraph is complete here: its inner elements closed.
void JatsReader::grow_pieces() {
  paragraph_.grow(stack_.back(), *sink_, [&] {
    Frame& parent = stack_[stack_.back().parent];
    if (!stream_chain(stack_.back().parent)) return false;
    // Its title goes before the paragraph, which ends its claim.
    hand_on_frame(parent);
    parent.begun = true;
    return true;
  });
}

// The paragraph's Close was read and its back trimmed.
void JatsReader::end_pieces() {
  Frame& frame = stack_.back();
  if (!paragraph_.end(frame, *sink_))
    push_inline_block(false, std::move(frame.inlines), frame.hoisted, stack_[frame.parent].blocks);
}

std::size_t JatsReader::parse_jats_inlines(std::size_t i, std::string_view end, std::uint64_t& footnotes,
                                           Inlines& out, Blocks& hoisted) {
  stack_.clear();
  depth_ = 0;
  footnotes_ = &footnotes;
  Frame& root = push(Kind::Inlines, end);
  root.inlines = std::move(out);
  i = run(i);
  out = std::move(stack_.back().inlines);
  append_blocks(hoisted, std::move(stack_.back().hoisted));
  stack_.clear();
  return i;
}

std::size_t JatsReader::run(std::size_t i) {
  for (;;) {
    if (Frame& back = stack_.back(); back.streaming) {
      if (!back.blocks.blocks.empty()) hand_on_frame(back);
    } else if ((back.kind == Kind::Sec || back.kind == Kind::DispQuote) && back.blocks.blocks.size() >= back.next_try) {
      // Asked again at twice the size: a frame that cannot stream costs
      // little.
      if (back.next_try < (1u << 31)) back.next_try *= 2;
      stream_chain(stack_.size() - 1);
    }
    const bool piecing = paragraph_.frame != 0 && stack_.size() - 1 == paragraph_.frame;
    if (piecing && stack_.back().inlines.size() >= ParagraphPieces::kPiece) grow_pieces();
    // The frames keep their start tags: nothing before i is asked for again.
    tokens_.release_before(i);
    Frame& top = stack_.back();
    if (top.kind < Kind::Inlines) {
      if (const xml::Open* open = next_block_element<Fail>(tokens_, i, top.end)) {
        ++i;
        open_block_element(*open);
        continue;
      }
    } else if (const xml::Open* open = next_inline_element<Fail>(tokens_, i, top.end, top.inlines,
                                                                 !(piecing && paragraph_.pieces && paragraph_.front_trimmed))) {
      ++i;
      open_inline_element(i, *open);
      continue;
    }
    if (stack_.size() == 1) {
      if (stack_.front().streaming) hand_on_frame(stack_.front());
      return i;
    }
    close_frame();
  }
}

void JatsReader::open_block_element(const xml::Open& open) {
  std::string_view name = open.name;
  const std::size_t level = stack_.back().level;
  if (name == "p") {
    const Frame& in = stack_.back();
    const bool may_stream = in.kind != Kind::Fn && (in.streaming || in.kind == Kind::Sec || in.kind == Kind::DispQuote);
    push(Kind::Paragraph, "p");
    if (paragraph_.frame == 0 && may_stream) paragraph_.frame = stack_.size() - 1;
  } else if (name == "title") {
    push(Kind::Paragraph, "title").title = true;
  } else if (name == "sec") {
    push(Kind::Sec, "sec").level = level + 1;
  } else if (name == "disp-quote") {
    // A block quotation keeps the section level of its place.
    push(Kind::DispQuote, "disp-quote").level = level;
  } else {
    Fail::token("unsupported ", xml::Token{open}, " at block level");
  }
}

void JatsReader::open_inline_element(std::size_t& i, const xml::Open& open) {
  std::string_view name = open.name;
  if (name == "italic") {
    push(Kind::SimInline, name).symbol = "/";
  } else if (name == "bold") {
    push(Kind::SimInline, name).symbol = "*";
  } else if (name == "monospace") {
    i = read_monospace(i, stack_.back().inlines);
  } else if (name == "ext-link") {
    push(Kind::ExtLink, "ext-link").open = open;
  } else if (name == "xref") {
    i = read_xref(i, open, stack_.back().inlines);
  } else if (name == "fn") {
    std::string onym = footnote_onym(++*footnotes_);
    push(Kind::Fn, "fn").onym = std::move(onym);
  } else {
    Fail::token("unsupported ", xml::Token{open}, " inline");
  }
}

void JatsReader::close_frame() {
  // Read where it stands (its parent lies below it), then dropped.
  Frame& frame = stack_.back();
  --depth_;
  Frame& parent = stack_[frame.parent];
  if ((frame.kind == Kind::Sec || frame.kind == Kind::DispQuote) && frame.streaming) {
    // Opened on the sink: the rest of it goes, then it closes there.
    hand_on_frame(frame);
    sink_->close();
    stack_.pop_back();
    return;
  }
  switch (frame.kind) {
    case Kind::Blocks:
    case Kind::Inlines:
      break;
    case Kind::Sec: {
      // The content is one level below the section's own.
      ParaSimmere sec = make_para_simmere(section_symbol(frame.level - 1));
      std::optional<Inlines> title = take_title_marker(frame.blocks);
      // A title the reader would see as nothing is none.
      if (!title || writes_nothing(*title)) Fail::fail("sec without a title");
      sec.lemma = std::move(*title);
      sec.children = std::move(frame.blocks.blocks);
      parent.blocks.blocks.push_back(make_block(std::move(sec)));
      break;
    }
    case Kind::DispQuote: {
      ParaSimmere quote = make_para_simmere("\"");
      quote.children = unwrap_title_markers(std::move(frame.blocks));
      parent.blocks.blocks.push_back(make_block(std::move(quote)));
      break;
    }
    case Kind::Fn: {
      hoist_footnote(std::move(frame.onym), std::move(frame.blocks), parent.inlines, stack_[frame.hoist].hoisted);
      break;
    }
    case Kind::Paragraph:
      if (paragraph_.frame != 0 && stack_.size() - 1 == paragraph_.frame) {
        end_pieces();
        break;
      }
      // Once a streaming frame has handed blocks on, a title in it is a
      // paragraph, as it is after any block.
      push_inline_block(frame.title && !(parent.streaming && parent.begun), std::move(frame.inlines), frame.hoisted,
                        parent.blocks);
      break;
    case Kind::SimInline:
      parent.inlines.push_back(make_endo_simmere(frame.symbol, std::move(frame.inlines)));
      break;
    case Kind::ExtLink: {
      // Only the target is kept; the content gives it when the attribute
      // is missing.
      auto href = find_attribute_value(frame.open, "xlink:href");
      parent.inlines.push_back(href ? make_link_inline(*href) : make_link_inline(concat_plain_texts(frame.inlines)));
      break;
    }
  }
  stack_.pop_back();
}

std::size_t JatsReader::read_monospace(std::size_t i, Inlines& out) {
  auto [text, next] = read_element_text(tokens_, i, "monospace");
  out.emplace_back(EndoEnlexis{std::move(text), {}});
  return next;
}

// A citation of a reference; its content (the visible label) is dropped.
std::size_t JatsReader::read_xref(std::size_t i, const xml::Open& open, Inlines& out) {
  auto type = find_attribute_value(open, "ref-type");
  if (!type || *type != "bibr") Fail::fail("only xref[ref-type=bibr] is supported");
  auto rid = find_attribute_value(open, "rid");
  if (!rid) Fail::fail("xref without rid");
  out.emplace_back(Monosim{">[", citation_key(*rid), {}});
  return open.self_closing() ? i : find_closing_tag(tokens_, i, "xref");
}

// The title, the contributors and the abstract, found at any depth; all
// other front matter is passed over.
std::size_t JatsReader::read_front(std::size_t i, Blocks& out) {
  std::size_t depth = 1;
  for (;;) {
    if (!tokens_.has(i)) Fail::fail("unterminated <front>");
    tokens_.release_before(i);
    const xml::Token& token = tokens_[i];
    if (const auto* open = std::get_if<xml::Open>(&token)) {
      if (open->name == "front") {
        if (!open->self_closing()) ++depth;
      } else if (open->name == "article-title") {
        std::uint64_t footnotes = 0;
        Inlines title;
        Blocks dropped;
        i = parse_jats_inlines(i + 1, "article-title", footnotes, title, dropped);
        out.push_back(make_sim_paragraph("=", std::move(title)));
        continue;
      } else if (open->name == "contrib") {
        i = read_contrib(i + 1, out);
        continue;
      } else if (open->name == "abstract") {
        std::uint64_t footnotes = 0;
        ParaSimmere abstract = make_para_simmere("=\"");
        TitledBlocks content;
        i = parse_jats_blocks(i + 1, "abstract", 0, footnotes, content);
        abstract.children = unwrap_title_markers(std::move(content));
        out.push_back(make_block(std::move(abstract)));
        continue;
      }
    } else if (is_close(token, "front") && --depth == 0) {
      return i + 1;
    }
    ++i;
  }
}

std::size_t JatsReader::read_contrib(std::size_t i, Blocks& out) {
  std::string surname;
  std::string given;
  std::string string_name;
  for (;;) {
    if (!tokens_.has(i)) Fail::unterminated("contrib");
    tokens_.release_before(i);
    const xml::Token& token = tokens_[i];
    if (is_close(token, "contrib")) break;
    const auto* open = std::get_if<xml::Open>(&token);
    std::string* slot = nullptr;
    if (open != nullptr) {
      if (open->name == "surname") slot = &surname;
      if (open->name == "given-names") slot = &given;
      if (open->name == "string-name") slot = &string_name;
    }
    if (slot == nullptr) {
      ++i;
      continue;
    }
    auto [text, next] = read_element_text(tokens_, i + 1, open->name);
    *slot = std::move(text);
    i = next;
  }
  std::string name = !string_name.empty() ? std::move(string_name)
                     : !given.empty()      ? given + " " + surname
                                           : std::move(surname);
  std::string_view trimmed = uni::trim(name);
  if (!trimmed.empty()) out.push_back(make_sim_paragraph("=:", make_plain_inlines(trimmed)));
  return i + 1;
}

// Every reference, at any depth; all else in the back matter is passed over.
std::size_t JatsReader::read_back(std::size_t i, Blocks& references) {
  for (;;) {
    if (!tokens_.has(i)) Fail::fail("unterminated <back>");
    tokens_.release_before(i);
    const xml::Token& token = tokens_[i];
    if (const auto* open = std::get_if<xml::Open>(&token); open != nullptr && open->name == "ref") {
      i = read_reference(i + 1, *open, references);
      continue;
    }
    if (is_close(token, "back")) return i + 1;
    ++i;
  }
}

std::size_t JatsReader::read_reference(std::size_t i, const xml::Open& ref, Blocks& references) {
  auto key = find_attribute_value(ref, "id");
  if (!key) Fail::fail("ref without id");
  Blocks fields;
  std::vector<std::string> authors;
  std::string type = "misc";
  for (;;) {
    if (!tokens_.has(i)) Fail::fail("unterminated <ref>");
    tokens_.release_before(i);
    const xml::Token& token = tokens_[i];
    if (is_close(token, "ref")) break;
    const auto* open = std::get_if<xml::Open>(&token);
    if (open == nullptr) {
      ++i;
      continue;
    }
    std::string_view name = open->name;
    if (name == "element-citation") {
      type = citation_type(*open, std::move(type));
      ++i;
      continue;
    }
    if (name == "mixed-citation") {
      type = citation_type(*open, std::move(type));
      auto [text, next] = read_element_text(tokens_, i + 1, name);
      push_reference_field(fields, "note", join_words(text));
      i = next;
      continue;
    }
    if (name == "name" || name == "string-name") {
      i = read_author(i + 1, name, authors);
      continue;
    }
    const FieldElement* field = nullptr;
    for (const FieldElement& f : kFieldElements)
      if (f.element == name) field = &f;
    if (field == nullptr) {
      ++i;
      continue;
    }
    auto [text, next] = read_element_text(tokens_, i + 1, name);
    push_reference_field(fields, std::string(field->field), std::move(text));
    i = next;
  }
  if (!authors.empty()) {
    std::string joined;
    for (const std::string& a : authors) {
      if (&a != &authors.front()) joined += " and ";
      joined += a;
    }
    Blocks author;
    push_reference_field(author, "author", std::move(joined));
    fields.insert(fields.begin(), std::make_move_iterator(author.begin()), std::make_move_iterator(author.end()));
  }
  ParaSimmere entry = make_para_simmere("&");
  entry.lemma = make_plain_inlines(citation_key(*key));
  entry.children = std::move(fields);
  entry.suffix.genoses.push_back(std::move(type));
  references.push_back(make_block(std::move(entry)));
  return i + 1;
}

std::size_t JatsReader::read_author(std::size_t i, std::string_view name, std::vector<std::string>& authors) {
  const bool string_name = name == "string-name";
  std::string surname;
  std::string given;
  std::string collected;
  for (;;) {
    if (!tokens_.has(i)) Fail::unterminated(name);
    tokens_.release_before(i);
    const xml::Token& token = tokens_[i];
    if (is_close(token, name)) break;
    if (is_open(token, "surname") || is_open(token, "given-names")) {
      std::string_view part = std::get<xml::Open>(token).name;
      auto [text, next] = read_element_text(tokens_, i + 1, part);
      (part == "surname" ? surname : given) = std::move(text);
      i = next;
      continue;
    }
    // The words of a string name are kept as written, entities too.
    if (const auto* t = std::get_if<xml::Text>(&token); t != nullptr && string_name) collected += uni::trim(t->text);
    ++i;
  }
  std::string author = !collected.empty() ? std::move(collected)
                       : !given.empty()   ? surname + ", " + given
                                          : std::move(surname);
  authors.emplace_back(uni::trim(author));
  return i + 1;
}

void read_article(const xml::Tokens& tokens, JatsReader& reader, Document& doc, ImportSink& sink, Blocks& references,
                  std::uint64_t& body_footnotes) {
  for (std::size_t i = 0; tokens.has(i);) {
    tokens.release_before(i);
    const xml::Token& token = tokens[i];
    if (is_open(token, "article") || is_close(token, "article")) {
      ++i;
    } else if (const auto* t = std::get_if<xml::Text>(&token); t != nullptr && uni::is_blank(t->text)) {
      ++i;
    } else if (is_open(token, "front")) {
      i = reader.read_front(i + 1, doc.blocks);
      hand_on(doc.blocks, sink);
    } else if (is_open(token, "body")) {
      i = reader.read_body(i + 1, body_footnotes, sink);
    } else if (is_open(token, "back")) {
      i = reader.read_back(i + 1, references);
    } else {
      Fail::token("unexpected ", token, " at document level");
    }
  }
}

}  // namespace

void jats_import(std::string_view text, ImportSink& sink) {
  xml::Tokens tokens = xml::tokenize(text);
  JatsReader reader(tokens);
  Document doc;
  doc.dialektos_id = "orvesta";
  // The references of every back matter make one bibliography at the end.
  Blocks references;
  std::uint64_t body_footnotes = 0;
  xml::read_all(tokens, [&] {
    sink.header(doc);
    read_article(tokens, reader, doc, sink, references, body_footnotes);
  });
  if (!references.empty()) {
    Block bibliography{Englossis{"quivesta", std::move(references), {}}};
    sink.block(bibliography);
  }
}

}  // namespace velra
