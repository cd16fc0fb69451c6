#include "endo/docbook.h"

#include <cstdint>
#include <string>
#include <utility>

#include "dendron/builders.h"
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
std::optional<std::string> id_onym(const XmlOpen& open) {
  if (auto id = find_attribute_value(open.attrs, "xml:id")) return onym_for_label(*id);
  return std::nullopt;
}

// One import: the token list, the footnote counter shared by every reader
// and the nesting depth.
class DocbookReader {
 public:
  explicit DocbookReader(const XmlTokens& tokens) : tokens_(tokens) {}

  // The blocks up to the Close named `end`, appended to `out`; returns the
  // index after that Close.
  std::size_t parse_docbook_blocks(std::size_t i, std::string_view end, TitledBlocks& out);
  // The inlines up to the Close named `end`, appended to `out`; footnote
  // bodies met on the way go to `hoisted`, in order. Returns the index after
  // that Close.
  std::size_t parse_docbook_inlines(std::size_t i, std::string_view end, Inlines& out, Blocks& hoisted);

 private:
  // Each element has a handler of its own, kept out of line: the readers'
  // frames then hold no handler's locals.
  std::size_t read_block_element(std::size_t i, const XmlOpen& open, TitledBlocks& out);
  [[gnu::noinline]] std::size_t read_inline_block(std::size_t i, std::string_view end, bool title,
                                                  TitledBlocks& out);
  [[gnu::noinline]] std::size_t read_block_simmere(std::size_t i, const XmlOpen& open, const char* symbol,
                                                   TitledBlocks& out);
  [[gnu::noinline]] std::size_t read_section(std::size_t i, const XmlOpen& open, TitledBlocks& out);
  [[gnu::noinline]] std::size_t read_info(std::size_t i, TitledBlocks& out);
  [[gnu::noinline]] std::size_t read_program_listing(std::size_t i, const XmlOpen& open, TitledBlocks& out);
  std::size_t read_inline_element(std::size_t i, const XmlOpen& open, Inlines& out, Blocks& hoisted);
  [[gnu::noinline]] std::size_t read_sim_inline(std::size_t i, const XmlOpen& open, const char* symbol,
                                                Inlines& out, Blocks& hoisted);
  [[gnu::noinline]] std::size_t read_code(std::size_t i, const XmlOpen& open, Inlines& out);
  [[gnu::noinline]] std::size_t read_link(std::size_t i, const XmlOpen& open, Inlines& out, Blocks& hoisted);
  [[gnu::noinline]] std::size_t read_footnote(std::size_t i, Inlines& out, Blocks& hoisted);
  [[gnu::noinline]] std::size_t read_footnoteref(std::size_t i, const XmlOpen& open, Inlines& out);

  const XmlTokens& tokens_;
  std::uint64_t footnotes_ = 0;
  std::size_t depth_ = 0;
};

std::size_t DocbookReader::parse_docbook_blocks(std::size_t i, std::string_view end, TitledBlocks& out) {
  DepthGuard guard(depth_, kDepthWhat);
  while (const XmlOpen* open = next_block_element<Fail>(tokens_, i, end)) i = read_block_element(i + 1, *open, out);
  return i;
}

std::size_t DocbookReader::read_block_element(std::size_t i, const XmlOpen& open, TitledBlocks& out) {
  const std::string& name = open.name;
  if (name == "para") return read_inline_block(i, "para", false, out);
  if (name == "title") return read_inline_block(i, "title", true, out);
  if (name == "info") return read_info(i, out);
  if (name == "section" || name == "sect1") return read_section(i, open, out);
  if (name == "note") return read_block_simmere(i, open, "!", out);
  if (name == "warning") return read_block_simmere(i, open, "!!", out);
  if (name == "blockquote") return read_block_simmere(i, open, ">", out);
  if (name == "itemizedlist") return read_block_simmere(i, open, "--", out);
  if (name == "orderedlist") return read_block_simmere(i, open, "..", out);
  if (name == "listitem") return read_block_simmere(i, open, "-", out);
  if (name == "footnote") return read_block_simmere(i, open, "^", out);
  if (name == "programlisting") return read_program_listing(i, open, out);
  Fail::token("unsupported ", XmlToken{open}, " at block level");
}

std::size_t DocbookReader::read_program_listing(std::size_t i, const XmlOpen& open, TitledBlocks& out) {
  auto [text, next] = read_element_text(tokens_, i, "programlisting");
  MonadEnlexis code;
  code.text = std::move(text);
  if (auto language = find_attribute_value(open.attrs, "language")) {
    if (auto genos = genos_for_info_word(uni::to_lower(*language))) code.suffix.genoses.push_back(std::move(*genos));
  }
  out.blocks.push_back(Block{std::move(code)});
  return next;
}

// A paragraph or title of inlines up to `end`, followed by the footnote
// bodies it hoisted.
std::size_t DocbookReader::read_inline_block(std::size_t i, std::string_view end, bool title,
                                             TitledBlocks& out) {
  Inlines inlines;
  Blocks hoisted;
  std::size_t next = parse_docbook_inlines(i, end, inlines, hoisted);
  push_inline_block(title, std::move(inlines), hoisted, out);
  return next;
}

std::size_t DocbookReader::read_block_simmere(std::size_t i, const XmlOpen& open, const char* symbol,
                                              TitledBlocks& out) {
  ParaSimmere sim = make_para_simmere(symbol);
  // A block quotation is written without bracket matching; a footnote
  // standing as a block keeps its own id as onym.
  if (sim.symbol == ">") sim.bracket_matching = false;
  if (sim.symbol == "^") sim.suffix.onym = id_onym(open);
  TitledBlocks content;
  std::size_t next = parse_docbook_blocks(i, open.name, content);
  sim.children = unwrap_title_markers(std::move(content));
  out.blocks.push_back(Block{std::move(sim)});
  return next;
}

std::size_t DocbookReader::read_section(std::size_t i, const XmlOpen& open, TitledBlocks& out) {
  ParaSimmere sim = make_para_simmere("#");
  TitledBlocks content;
  std::size_t next = parse_docbook_blocks(i, open.name, content);
  std::optional<Inlines> title = take_title_marker(content);
  if (!title) Fail::fail("section without a title");
  sim.lemma = std::move(*title);
  sim.children = std::move(content.blocks);
  sim.suffix.onym = id_onym(open);
  out.blocks.push_back(Block{std::move(sim)});
  return next;
}

// Only the titles of an info element are kept; all other metadata is
// skipped whole.
std::size_t DocbookReader::read_info(std::size_t i, TitledBlocks& out) {
  for (;;) {
    if (i >= tokens_.size()) Fail::fail("unterminated <info>");
    const XmlToken& token = tokens_[i];
    if (const auto* open = std::get_if<XmlOpen>(&token)) {
      if (open->name == "title" && !open->self_closing)
        i = read_inline_block(i + 1, "title", true, out);
      else if (open->self_closing)
        ++i;
      else
        i = find_closing_tag(tokens_, i + 1, open->name);
      continue;
    }
    if (const auto* close = std::get_if<XmlClose>(&token); close != nullptr && close->name == "info")
      return i + 1;
    ++i;
  }
}

std::size_t DocbookReader::parse_docbook_inlines(std::size_t i, std::string_view end, Inlines& out,
                                                 Blocks& hoisted) {
  DepthGuard guard(depth_, kDepthWhat);
  while (const XmlOpen* open = next_inline_element<Fail>(tokens_, i, end, out))
    i = read_inline_element(i + 1, *open, out, hoisted);
  return i;
}

std::size_t DocbookReader::read_inline_element(std::size_t i, const XmlOpen& open, Inlines& out,
                                               Blocks& hoisted) {
  const std::string& name = open.name;
  if (name == "emphasis") {
    auto role = find_attribute_value(open.attrs, "role");
    return read_sim_inline(i, open, role && (*role == "bold" || *role == "strong") ? "*" : "/", out, hoisted);
  }
  if (name == "quote") return read_sim_inline(i, open, "\"\"", out, hoisted);
  if (name == "link" || name == "ulink") return read_link(i, open, out, hoisted);
  if (name == "code" || name == "literal") return read_code(i, open, out);
  if (name == "footnote") return read_footnote(i, out, hoisted);
  if (name == "footnoteref") return read_footnoteref(i, open, out);
  Fail::token("unsupported ", XmlToken{open}, " inline");
}

std::size_t DocbookReader::read_sim_inline(std::size_t i, const XmlOpen& open, const char* symbol, Inlines& out,
                                           Blocks& hoisted) {
  Inlines children;
  std::size_t next = parse_docbook_inlines(i, open.name, children, hoisted);
  out.push_back(make_endo_simmere(symbol, std::move(children)));
  return next;
}

std::size_t DocbookReader::read_code(std::size_t i, const XmlOpen& open, Inlines& out) {
  auto [text, next] = read_element_text(tokens_, i, open.name);
  out.push_back(Inline{EndoEnlexis{std::move(text), {}}});
  return next;
}

// Only the start tag is consumed.
std::size_t DocbookReader::read_footnoteref(std::size_t i, const XmlOpen& open, Inlines& out) {
  auto linkend = find_attribute_value(open.attrs, "linkend");
  if (!linkend) Fail::fail("footnoteref without linkend");
  out.push_back(Inline{Deixis{"^", onym_for_label(*linkend), {}}});
  return i;
}

std::size_t DocbookReader::read_link(std::size_t i, const XmlOpen& open, Inlines& out, Blocks& hoisted) {
  auto href = find_attribute_value(open.attrs, "xlink:href");
  if (!href) href = find_attribute_value(open.attrs, "url");
  std::string target(href ? uni::trim(*href) : std::string_view());
  Inlines content;
  if (!open.self_closing) i = parse_docbook_inlines(i, open.name, content, hoisted);
  if (target.empty()) {
    // An internal link has no URL: its text stays prose.
    for (Inline& in : content) out.push_back(std::move(in));
    return i;
  }
  const PlainText* only = content.size() == 1 ? std::get_if<PlainText>(&content.front().node) : nullptr;
  if (content.empty() || (only != nullptr && uni::trim(only->text) == target)) {
    out.push_back(make_link_inline(std::move(target)));
    return i;
  }
  for (Inline& in : content) out.push_back(std::move(in));
  out.push_back(Inline{PlainText{" ("}});
  out.push_back(make_link_inline(std::move(target)));
  out.push_back(Inline{PlainText{")"}});
  return i;
}

std::size_t DocbookReader::read_footnote(std::size_t i, Inlines& out, Blocks& hoisted) {
  std::string onym = footnote_onym(++footnotes_);
  ParaSimmere note = make_para_simmere("^");
  TitledBlocks body;
  std::size_t next = parse_docbook_blocks(i, "footnote", body);
  note.children = unwrap_title_markers(std::move(body));
  hoist_footnote(std::move(onym), note, out, hoisted);
  return next;
}

bool is_root(const std::string& name) { return name == "book" || name == "article" || name == "chapter"; }

}  // namespace

Document docbook_import(std::string_view text) {
  XmlTokens tokens = tokenize_xml(text);
  DocbookReader reader(tokens);
  Document doc;
  doc.dialektos_id = "vl-docbook";
  for (std::size_t i = 0; i < tokens.size();) {
    const XmlToken& token = tokens[i];
    if (const auto* open = std::get_if<XmlOpen>(&token); open != nullptr && is_root(open->name)) {
      TitledBlocks blocks;
      i = reader.parse_docbook_blocks(i + 1, open->name, blocks);
      if (std::optional<Inlines> title = take_title_marker(blocks))
        doc.blocks.push_back(make_sim_paragraph("=", std::move(*title)));
      append_blocks(doc.blocks, std::move(blocks.blocks));
      continue;
    }
    if (const auto* t = std::get_if<XmlText>(&token); t != nullptr && uni::is_blank(t->text)) {
      ++i;
      continue;
    }
    Fail::token("unexpected ", token, " at document level");
  }
  return doc;
}

}  // namespace velra
