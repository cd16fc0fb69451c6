#include "endo/docbook.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dendron/builders.h"
#include "dendron/writer.h"
#include "endo/common/import_sink.h"
#include "endo/common/identifiers.h"
#include "endo/xml/sections.h"
#include "endo/xml/xml.h"
#include "lib/limits.h"
#include "lib/unicode.h"
#include "lib/white_space.h"

namespace velra {

namespace {

constexpr std::size_t kParagraphInlines = 8;
// A container opens on the sink once it holds this many blocks (or a long
// paragraph): a short one is cheaper handed on whole.
constexpr std::size_t kStreamBlocks = 64;
constexpr std::string_view kDepthWhat = "docbook import";

using Fail = XmlImportFailures<make_docbook_import_error>;

// The onym an element's xml:id gives, the same as any reference to it gets.
std::optional<std::string> id_onym(const xml::Open& open) {
  if (auto id = find_attribute_value(open, "xml:id")) return onym_for_label(*id);
  return std::nullopt;
}

// A link element read into `content`, appended to `out`.
void push_link(const xml::Open& open, Inlines content, Inlines& out) {
  auto href = find_attribute_value(open, "xlink:href");
  if (!href) href = find_attribute_value(open, "url");
  std::string_view target = href ? uni::trim(*href) : std::string_view();
  if (target.empty()) {
    // An internal link has no URL: its text stays prose.
    append_inlines(out, std::move(content));
    return;
  }
  const PlainText* only = content.size() == 1 ? std::get_if<PlainText>(&content.front().node) : nullptr;
  if (content.empty() || (only != nullptr && uni::trim(only->text) == target)) {
    out.push_back(make_link_inline(target));
    return;
  }
  append_inlines(out, std::move(content));
  out.push_back(make_plain_text(" ("));
  out.push_back(make_link_inline(target));
  out.push_back(make_plain_text(")"));
}

// One import: the token list, the footnote counter and the elements open at
// the current token, innermost last, so that nesting costs heap, not stack.
class DocbookReader {
 public:
  DocbookReader(const xml::Tokens& tokens, ImportSink& sink) : tokens_(tokens), sink_(sink) {}

  // The blocks of a root element up to the Close named `end`, each handed
  // to the sink once complete, its title first; returns the index after
  // that Close.
  std::size_t parse_docbook_blocks(std::size_t i, std::string_view end);

 private:
  // What an open element becomes at its Close. The first four read blocks,
  // the last three inlines; an info element reads neither and is no level.
  enum class Kind { Root, Simmere, Section, Footnote, Info, Paragraph, SimInline, Link };

  struct Frame {
    Kind kind = Kind::Root;
    std::uint32_t next_try = kStreamBlocks;  // the size at which to try to stream
    std::string_view end;           // the name of the Close that ends it
    xml::Open open;                 // Section, Link: the start tag
    const char* symbol = nullptr;   // Simmere, SimInline
    bool title = false;             // Paragraph: a title rather than a para
    // Root, Simmere, Section: open on the sink, its blocks handed on as
    // they come; and some were (or its title was claimed), so that a title
    // read now is a paragraph.
    bool streaming = false;
    bool begun = false;
    std::size_t parent = 0;         // the frame its result goes to
    std::size_t hoist = 0;          // inline frames: the paragraph keeping the footnote bodies
    std::optional<std::string> onym;  // footnotes, inline or standing as blocks
    TitledBlocks blocks;
    Inlines inlines;
    Blocks hoisted;
  };

  // A new innermost frame; every one but an info element is one level.
  Frame& push(Kind kind, std::string_view end);
  void open_block_element(std::size_t& i, const xml::Open& open);
  void open_inline_element(std::size_t& i, const xml::Open& open);
  // One token of an info element; false at its Close.
  bool step_info(std::size_t& i);
  // The innermost frame is complete: its result goes to its parent.
  void close_frame();
  // A streaming frame's blocks so far go to the sink, after its title the
  // first time.
  void hand_on_frame(Frame& frame);
  // The container at `k` opens on the sink if it can now: its parent
  // streams and all but its children is known; the blocks it holds go on.
  // Whether it streams.
  bool try_stream(std::size_t k);
  // The same for every frame from the root's child up to `k`.
  bool stream_chain(std::size_t k);
  // A long paragraph standing in a container goes to the sink in pieces as
  // it is read, once the containers around it stream: everything before it
  // went on then, and nothing after it can change it.
  void grow_pieces();
  void end_pieces();

  std::size_t read_program_listing(std::size_t i, const xml::Open& open, TitledBlocks& out);
  std::size_t read_code(std::size_t i, const xml::Open& open, Inlines& out);
  std::size_t read_footnoteref(std::size_t i, const xml::Open& open, Inlines& out);

  const xml::Tokens& tokens_;
  ImportSink& sink_;
  std::uint64_t footnotes_ = 0;
  std::size_t depth_ = 0;
  std::vector<Frame> stack_;
  // The frame of the paragraph that may go in pieces (0: none) and, once it
  // does, its pieces; and whether the
  // front of its inlines was trimmed already, to go on with the first piece.
  FramePieces paragraph_;  // a long paragraph going in pieces
};

DocbookReader::Frame& DocbookReader::push(Kind kind, std::string_view end) {
  if (kind != Kind::Info && ++depth_ > kMaxNestingDepth) raise_too_deep(kDepthWhat);
  std::size_t parent = stack_.empty() ? 0 : stack_.size() - 1;
  std::size_t hoist = stack_.empty() ? 0 : stack_.back().hoist;
  Frame& frame = stack_.emplace_back();
  frame.kind = kind;
  frame.end = end;
  frame.parent = parent;
  frame.hoist = kind == Kind::Paragraph ? stack_.size() - 1 : hoist;
  // A paragraph holds a handful of inlines: grown one by one, its list
  // would be moved several times.
  if (kind == Kind::Paragraph) frame.inlines.reserve(kParagraphInlines);
  return frame;
}

std::size_t DocbookReader::parse_docbook_blocks(std::size_t i, std::string_view end) {
  stack_.clear();
  depth_ = 0;
  paragraph_.pieces.reset();
  paragraph_.frame = 0;
  push(Kind::Root, end).streaming = true;
  for (;;) {
    if (Frame& back = stack_.back(); back.streaming) {
      if (!back.blocks.blocks.empty()) hand_on_frame(back);
    } else if ((back.kind == Kind::Simmere || back.kind == Kind::Section) && back.blocks.blocks.size() >= back.next_try) {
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
      case Kind::Link:
        if (const xml::Open* open =
                next_inline_element<Fail>(tokens_, i, top.end, top.inlines, !(piecing && paragraph_.pieces && paragraph_.front_trimmed))) {
          ++i;
          open_inline_element(i, *open);
          continue;
        }
        break;
    }
    if (stack_.size() == 1) {
      hand_on_frame(stack_.front());
      stack_.clear();
      return i;
    }
    close_frame();
  }
}

// The root's title stands before all its blocks, and is its title only
// while no block came before it; in a container, the title standing first
// is a paragraph (a section's went into its lemma when it opened).
void DocbookReader::hand_on_frame(Frame& frame) {
  if (!frame.begun) {
    if (std::optional<Inlines> title = take_title_marker(frame.blocks)) {
      Block first = frame.kind == Kind::Root ? make_sim_paragraph("=", std::move(*title))
                                             : make_paragraph(std::move(*title));
      sink_.block(first);
    }
    frame.begun = !frame.blocks.blocks.empty();
  }
  hand_on(frame.blocks.blocks, sink_);
}

bool DocbookReader::try_stream(std::size_t k) {
  Frame& frame = stack_[k];
  if (frame.streaming) return true;
  if (frame.kind != Kind::Simmere && frame.kind != Kind::Section) return false;
  Frame& parent = stack_[frame.parent];
  if (!parent.streaming || !parent.blocks.blocks.empty()) return false;
  Block container;
  if (frame.kind == Kind::Simmere) {
    ParaSimmere sim = make_para_simmere(frame.symbol);
    if (sim.symbol == ">") sim.bracket_matching = false;
    sim.suffix.onym = frame.onym;
    container = make_block(std::move(sim));
  } else {
    // A section opens once its title is known; one without fails at its end.
    if (!frame.blocks.title || writes_nothing(*frame.blocks.title)) return false;
    ParaSimmere sim = make_para_simmere("#");
    sim.lemma = std::move(*take_title_marker(frame.blocks));
    sim.suffix.onym = id_onym(frame.open);
    container = make_block(std::move(sim));
    frame.begun = true;
  }
  // The container is the parent's next block: what stands before it goes.
  hand_on_frame(parent);
  parent.begun = true;
  sink_.open(container);
  frame.streaming = true;
  hand_on_frame(frame);
  return true;
}

bool DocbookReader::stream_chain(std::size_t k) {
  for (std::size_t j = 1; j <= k; ++j)
    if (!try_stream(j)) return false;
  return true;
}

// Every node of the paragraph is complete here: its inner elements closed.
void DocbookReader::grow_pieces() {
  paragraph_.grow(stack_.back(), sink_, [&] {
    Frame& parent = stack_[stack_.back().parent];
    if (!stream_chain(stack_.back().parent)) return false;
    // Its title goes before the paragraph, which ends its claim.
    hand_on_frame(parent);
    parent.begun = true;
    return true;
  });
}

// The paragraph's Close was read and its back trimmed.
void DocbookReader::end_pieces() {
  Frame& frame = stack_.back();
  if (!paragraph_.end(frame, sink_))
    push_inline_block(false, std::move(frame.inlines), frame.hoisted, stack_[frame.parent].blocks);
}

void DocbookReader::open_block_element(std::size_t& i, const xml::Open& open) {
  std::string_view name = open.name;
  if (name == "para") {
    const Kind in = stack_.back().kind;
    push(Kind::Paragraph, "para");
    if (paragraph_.frame == 0 && in != Kind::Footnote) paragraph_.frame = stack_.size() - 1;
  } else if (name == "title") {
    push(Kind::Paragraph, "title").title = true;
  } else if (name == "info") {
    push(Kind::Info, "info");
  } else if (name == "section" || name == "sect1") {
    push(Kind::Section, name).open = open;
  } else if (name == "programlisting") {
    i = read_program_listing(i, open, stack_.back().blocks);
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
    Frame& frame = push(Kind::Simmere, name);
    frame.symbol = symbol;
    // A footnote standing as a block keeps its own id as onym.
    if (name == "footnote") frame.onym = id_onym(open);
  }
}

// Only the titles of an info element are kept; all other metadata is
// skipped whole. A title's paragraph goes where the info element stands.
bool DocbookReader::step_info(std::size_t& i) {
  if (!tokens_.has(i)) Fail::fail("unterminated <info>");
  const xml::Token& token = tokens_[i];
  if (const auto* open = std::get_if<xml::Open>(&token)) {
    if (open->name == "title" && !open->self_closing()) {
      std::size_t place = stack_.back().parent;
      Frame& title = push(Kind::Paragraph, "title");
      title.title = true;
      title.parent = place;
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
  if (name == "emphasis") {
    auto role = find_attribute_value(open, "role");
    push(Kind::SimInline, name).symbol = role && (*role == "bold" || *role == "strong") ? "*" : "/";
  } else if (name == "quote") {
    push(Kind::SimInline, name).symbol = "\"\"";
  } else if (name == "link" || name == "ulink") {
    if (open.self_closing())
      push_link(open, {}, stack_.back().inlines);
    else
      push(Kind::Link, name).open = open;
  } else if (name == "code" || name == "literal") {
    i = read_code(i, open, stack_.back().inlines);
  } else if (name == "footnote") {
    std::string onym = footnote_onym(++footnotes_);
    push(Kind::Footnote, "footnote").onym = std::move(onym);
  } else if (name == "footnoteref") {
    i = read_footnoteref(i, open, stack_.back().inlines);
  } else {
    Fail::token("unsupported ", xml::Token{open}, " inline");
  }
}

void DocbookReader::close_frame() {
  // Read where it stands (its parent lies below it), then dropped.
  Frame& frame = stack_.back();
  if (frame.kind != Kind::Info) --depth_;
  Frame& parent = stack_[frame.parent];
  if ((frame.kind == Kind::Simmere || frame.kind == Kind::Section) && frame.streaming) {
    // Opened on the sink: the rest of it goes, then it closes there.
    hand_on_frame(frame);
    sink_.close();
    stack_.pop_back();
    return;
  }
  switch (frame.kind) {
    case Kind::Root:
    case Kind::Info:
      break;
    case Kind::Simmere: {
      ParaSimmere sim = make_para_simmere(frame.symbol);
      // A block quotation is written without bracket matching.
      if (sim.symbol == ">") sim.bracket_matching = false;
      sim.suffix.onym = std::move(frame.onym);
      sim.children = unwrap_title_markers(std::move(frame.blocks));
      parent.blocks.blocks.push_back(make_block(std::move(sim)));
      break;
    }
    case Kind::Section: {
      ParaSimmere sim = make_para_simmere("#");
      std::optional<Inlines> title = take_title_marker(frame.blocks);
      // A title the reader would see as nothing is none.
      if (!title || writes_nothing(*title)) Fail::fail("section without a title");
      sim.lemma = std::move(*title);
      sim.children = std::move(frame.blocks.blocks);
      sim.suffix.onym = id_onym(frame.open);
      parent.blocks.blocks.push_back(make_block(std::move(sim)));
      break;
    }
    case Kind::Footnote: {
      hoist_footnote(std::move(*frame.onym), std::move(frame.blocks), parent.inlines, stack_[frame.hoist].hoisted);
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
    case Kind::Link:
      push_link(frame.open, std::move(frame.inlines), parent.inlines);
      break;
  }
  stack_.pop_back();
}

std::size_t DocbookReader::read_program_listing(std::size_t i, const xml::Open& open, TitledBlocks& out) {
  auto [text, next] = read_element_text(tokens_, i, "programlisting");
  MonadEnlexis code;
  code.text = std::move(text);
  if (auto language = find_attribute_value(open, "language")) {
    if (auto genos = genos_for_info_word(uni::to_lower(*language))) code.suffix.genoses.push_back(std::move(*genos));
  }
  out.blocks.emplace_back(std::move(code));
  return next;
}

std::size_t DocbookReader::read_code(std::size_t i, const xml::Open& open, Inlines& out) {
  auto [text, next] = read_element_text(tokens_, i, open.name);
  out.emplace_back(EndoEnlexis{std::move(text), {}});
  return next;
}

// Only the start tag is consumed.
std::size_t DocbookReader::read_footnoteref(std::size_t i, const xml::Open& open, Inlines& out) {
  auto linkend = find_attribute_value(open, "linkend");
  if (!linkend) Fail::fail("footnoteref without linkend");
  out.emplace_back(Deixis{"^", onym_for_label(*linkend), {}});
  return i;
}

bool is_root(std::string_view name) { return name == "book" || name == "article" || name == "chapter"; }

}  // namespace

void docbook_import(std::string_view text, ImportSink& sink) {
  xml::Tokens tokens = xml::tokenize(text);
  Document doc;
  doc.dialektos_id = "vl-docbook";
  DocbookReader reader(tokens, sink);
  xml::read_all(tokens, [&] {
    sink.header(doc);
    for (std::size_t i = 0; tokens.has(i);) {
      tokens.release_before(i);
      const xml::Token& token = tokens[i];
      if (const auto* open = std::get_if<xml::Open>(&token); open != nullptr && is_root(open->name)) {
        i = reader.parse_docbook_blocks(i + 1, open->name);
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
