#include "endo/jats.h"

#include <array>
#include <cstring>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dendron/builders.h"
#include "dendron/writer.h"
#include "dialektos/lexical.h"
#include "endo/common/identifiers.h"
#include "endo/xml/sections.h"
#include "endo/xml/xml.h"
#include "lib/limits.h"
#include "lib/white_space.h"

namespace velra {

namespace {

constexpr std::string_view kDepthWhat = "jats import";

using Fail = XmlImportFailures<make_jats_import_error>;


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
// One bibliographic field; an empty value adds nothing.
void push_reference_field(Blocks& fields, std::string_view name, std::string_view value) {
  if (value.empty()) return;
  ParaSimmere field = make_para_simmere(":");
  field.lemma = make_plain_inlines(name);
  field.children.push_back(make_paragraph(make_plain_inlines(value)));
  fields.push_back(make_block(std::move(field)));
}

// The references of every back matter, which make one bibliography at the
// end: kept until then as their texts alone, one after another in one
// buffer (each a size and its bytes), a few bytes beside the markup they
// were read from.
class References {
 public:
  using Fields = std::vector<std::pair<std::string_view, std::string>>;

  bool empty() const { return buffer_.empty(); }
  // A reference: its key, its type and its fields (name, value) in order.
  void add(std::string_view key, std::string_view type, const Fields& fields) {
    put(key);
    put(type);
    put_size(fields.size());
    for (const auto& [name, value] : fields) {
      put(name);
      put(value);
    }
  }
  // The bibliography, each entry made whole as it goes.
  void emit(DocumentStream& out) {
    Block opening{Englossis{"quivesta", {}, {}}};
    out.open(opening);
    for (std::size_t at = 0; at < buffer_.size();) {
      ParaSimmere entry = make_para_simmere("&");
      entry.lemma = make_plain_inlines(get(at));
      std::string type(get(at));
      for (std::size_t n = get_size(at); n > 0; --n) {
        std::string_view name = get(at);
        push_reference_field(entry.children, name, get(at));
      }
      entry.suffix.genoses.push_back(std::move(type));
      Block block = make_block(std::move(entry));
      out.block(block);
    }
    Block closing{Englossis{"quivesta", {}, {}}};
    out.close(closing);
    buffer_.clear();
  }

 private:
  void put_size(std::size_t n) {
    const auto size = static_cast<std::uint32_t>(n);
    buffer_.append(reinterpret_cast<const char*>(&size), sizeof size);
  }
  void put(std::string_view s) {
    put_size(s.size());
    buffer_ += s;
  }
  std::size_t get_size(std::size_t& at) const {
    std::uint32_t size;
    std::memcpy(&size, buffer_.data() + at, sizeof size);
    at += sizeof size;
    return size;
  }
  std::string_view get(std::size_t& at) const {
    const std::size_t n = get_size(at);
    std::string_view s(buffer_.data() + at, n);
    at += n;
    return s;
  }

  std::string buffer_;
};

// One import: the tokens and, while a body, an abstract or a title is read,
// the elements open at the current token, innermost last, so that nesting
// costs heap, not stack. Each element goes on the stream as it is read;
// only a section's title (its lemma), the footnote bodies that follow
// their paragraph and the references are held.
class JatsReader {
 public:
  JatsReader(const xml::Tokens& tokens, DocumentStream& out) : tokens_(tokens), out_(out) {}

  // The body up to its Close, a title standing first as a paragraph.
  // Returns the index after that Close.
  std::size_t read_body(std::size_t i);
  std::size_t read_front(std::size_t i);
  std::size_t read_back(std::size_t i);
  void emit_references() {
    if (!references_.empty()) references_.emit(out_);
  }

 private:
  // The first four read blocks, the last four inlines.
  enum class Kind { Blocks, Sec, DispQuote, Fn, Inlines, Paragraph, SimInline, ExtLink };
  // What a paragraph frame is: a p, a title standing as a paragraph, or a
  // section's lemma.
  enum class Title : std::uint8_t { None, Paragraph, Lemma };

  struct Frame {
    Kind kind = Kind::Blocks;
    Title title = Title::None;
    // Sec: no child came yet. One whose first child is no title fails at
    // its Close: `doomed`, its content is read for its failures only.
    bool claimable = false;
    bool doomed = false;
    bool drops_notes = false;  // Inlines: the footnote bodies met go nowhere
    std::string_view end;      // the name of the Close that ends it
    std::size_t level = 0;     // block frames: the section level of the content
    std::size_t parent = 0;    // the frame below
    std::size_t hoist = 0;     // inline frames: the frame whose footnote bodies follow it
    // A block frame's opening and closing, an inline frame's nodes go to
    // `out`; a block frame's blocks to `inner`.
    DocumentStream* out = nullptr;
    DocumentStream* inner = nullptr;
    xml::Open open;                // ExtLink: the start tag
    const char* symbol = nullptr;  // SimInline
    std::string onym;              // Fn
    std::string texts;             // ExtLink: the texts of its content
    TrimmedRun run;                // inline frames: the list being read
    std::unique_ptr<TitleLemma> lemma;  // Paragraph: a section's title

    // As made, for a frame used again (its parent, hoist and end set anew).
    void reset() {
      title = Title::None;
      claimable = doomed = drops_notes = false;
      level = 0;
      out = inner = nullptr;
      open = xml::Open();
      symbol = nullptr;
      onym.clear();
      texts.clear();
      run.reset();
      lemma.reset();
    }
  };

  // A new innermost frame, one level deeper.
  Frame& push(Kind kind, std::string_view end);
  // The blocks up to the Close named `end` at section level `level`, onto
  // `out`; footnotes are numbered on from `footnotes`.
  std::size_t read_blocks(std::size_t i, std::string_view end, std::uint64_t& footnotes);
  // The inlines up to the Close named `end`, onto `out`; the footnote
  // bodies met on the way are dropped.
  std::size_t read_inlines(std::size_t i, std::string_view end, std::uint64_t& footnotes);
  // Reads until the outermost frame's Close; returns the index after it.
  std::size_t run(std::size_t i);
  void open_block_element(const xml::Open& open);
  void open_inline_element(std::size_t& i, const xml::Open& open);
  void push_paragraph(Title title, std::string_view end);
  // The innermost frame is complete.
  void close_frame();
  void close_paragraph(Frame& frame);

  // A text, a group's opening or a leaf of the inline list of frame `k`.
  void feed_text(Frame& frame, NodeText&& text);
  void feed_node(Frame& frame);
  void feed_leaf(Frame& frame, Inline leaf);

  std::size_t read_contrib(std::size_t i);
  std::size_t read_reference(std::size_t i, const xml::Open& open);
  std::size_t read_author(std::size_t i, std::string_view name, std::vector<std::string>& authors);

  const xml::Tokens& tokens_;
  DocumentStream& out_;
  NullStream null_;
  std::size_t depth_ = 0;
  std::uint64_t* footnotes_ = nullptr;
  std::uint64_t body_footnotes_ = 0;
  FrameStack<Frame> stack_;
  References references_;
};

JatsReader::Frame& JatsReader::push(Kind kind, std::string_view end) {
  if (++depth_ > kMaxNestingDepth) raise_too_deep(kDepthWhat);
  const std::size_t below = stack_.empty() ? 0 : stack_.size() - 1;
  const std::size_t hoist = stack_.empty() ? 0 : stack_.back().hoist;
  Frame& frame = stack_.push();
  frame.kind = kind;
  frame.end = end;
  frame.parent = below;
  frame.hoist = kind == Kind::Paragraph || kind == Kind::Inlines ? stack_.size() - 1 : hoist;
  return frame;
}

std::size_t JatsReader::read_blocks(std::size_t i, std::string_view end, std::uint64_t& footnotes) {
  stack_.clear();
  depth_ = 0;
  footnotes_ = &footnotes;
  Frame& root = push(Kind::Blocks, end);
  root.inner = &out_;
  i = run(i);
  stack_.clear();
  return i;
}

std::size_t JatsReader::read_body(std::size_t i) { return read_blocks(i, "body", body_footnotes_); }

std::size_t JatsReader::read_inlines(std::size_t i, std::string_view end, std::uint64_t& footnotes) {
  stack_.clear();
  depth_ = 0;
  footnotes_ = &footnotes;
  Frame& root = push(Kind::Inlines, end);
  root.out = &out_;
  root.drops_notes = true;
  i = run(i);
  stack_.clear();
  return i;
}

std::size_t JatsReader::run(std::size_t i) {
  for (;;) {
    // The frames keep their start tags: nothing before i is asked for again.
    tokens_.release_before(i);
    Frame& top = stack_.back();
    if (top.kind < Kind::Inlines) {
      if (const xml::Open* open = next_block_element<Fail>(tokens_, i, top.end)) {
        ++i;
        open_block_element(*open);
        continue;
      }
    } else if (const xml::Open* open = next_inline_element<Fail>(
                   tokens_, i, top.end, [&](NodeText&& text) { feed_text(top, std::move(text)); })) {
      ++i;
      open_inline_element(i, *open);
      continue;
    }
    if (stack_.size() == 1) {
      close_frame();
      return i;
    }
    close_frame();
  }
}

void JatsReader::push_paragraph(Title title, std::string_view end) {
  DocumentStream* out = stack_.back().inner;
  Frame& frame = push(Kind::Paragraph, end);
  frame.title = title;
  if (title == Title::Lemma) {
    // The section opens with its title, which goes on as its lemma.
    const Frame& sec = stack_[frame.parent];
    ParaSimmere sim = make_para_simmere(section_symbol(sec.level - 1));
    Block opening{std::move(sim)};
    sec.out->open(opening);
    sec.out->open_lemma();
    frame.lemma = std::make_unique<TitleLemma>(*sec.out);
    frame.out = frame.lemma.get();
    return;
  }
  frame.out = out;
  out->open_paragraph();
}

void JatsReader::open_block_element(const xml::Open& open) {
  std::string_view name = open.name;
  Frame& in = stack_.back();
  const std::size_t level = in.level;
  // A section's first child, if a title, is its lemma; every other title
  // is a paragraph.
  const bool first = in.claimable;
  in.claimable = false;
  const bool title = name == "title";
  if (first && !title && (name == "p" || name == "sec" || name == "disp-quote")) {
    in.doomed = true;
    in.inner = &null_;
  }
  DocumentStream* out = in.inner;
  if (name == "p") {
    push_paragraph(Title::None, "p");
  } else if (title) {
    push_paragraph(first ? Title::Lemma : Title::Paragraph, "title");
  } else if (name == "sec") {
    Frame& frame = push(Kind::Sec, "sec");
    frame.level = level + 1;
    frame.out = out;
    frame.claimable = true;
  } else if (name == "disp-quote") {
    Frame& frame = push(Kind::DispQuote, "disp-quote");
    // A block quotation keeps the section level of its place.
    frame.level = level;
    frame.out = frame.inner = out;
    Block opening{make_para_simmere("\"")};
    out->open(opening);
  } else {
    Fail::token("unsupported ", xml::Token{open}, " at block level");
  }
}

void JatsReader::open_inline_element(std::size_t& i, const xml::Open& open) {
  std::string_view name = open.name;
  Frame& in = stack_.back();
  auto open_group = [&](const char* symbol) {
    feed_node(in);
    // The content of a link whose target is given is read for its
    // failures only.
    DocumentStream* out = in.kind == Kind::ExtLink ? &null_ : in.out;
    Frame& frame = push(Kind::SimInline, name);
    frame.symbol = symbol;
    frame.out = out;
    Inline group = make_endo_simmere(symbol, {});
    out->open_group(group);
  };
  if (name == "italic") {
    open_group("/");
  } else if (name == "bold") {
    open_group("*");
  } else if (name == "monospace") {
    auto [text, next] = read_element_text(tokens_, i, "monospace");
    i = next;
    feed_leaf(in, Inline{EndoEnlexis{std::move(text), {}}});
  } else if (name == "ext-link") {
    feed_node(in);
    Frame& frame = push(Kind::ExtLink, "ext-link");
    frame.open = open;
    frame.out = &null_;
  } else if (name == "xref") {
    // A citation of a reference; its content (the visible label) is dropped.
    auto type = find_attribute_value(open, "ref-type");
    if (!type || *type != "bibr") Fail::fail("only xref[ref-type=bibr] is supported");
    auto rid = find_attribute_value(open, "rid");
    if (!rid) Fail::fail("xref without rid");
    Inline cite{Monosim{">[", citation_key(*rid), {}}};
    if (!open.self_closing()) i = find_closing_tag(tokens_, i, "xref");
    feed_leaf(in, std::move(cite));
  } else if (name == "fn") {
    std::string onym = footnote_onym(++*footnotes_);
    const Frame& keeper = stack_[in.hoist];
    DocumentStream* body = keeper.drops_notes ? &null_ : keeper.out;
    // The callout stands where the footnote does; its body follows the
    // paragraph: an aside of the paragraph's stream.
    feed_leaf(in, Inline{Deixis{"^", onym, {}}});
    body->open_aside();
    Frame& frame = push(Kind::Fn, "fn");
    frame.onym = std::move(onym);
    frame.out = frame.inner = body;
    Block opening{make_para_simmere("^")};
    body->open(opening);
  } else {
    Fail::token("unsupported ", xml::Token{open}, " inline");
  }
}

void JatsReader::close_frame() {
  Frame& frame = stack_.back();
  --depth_;
  switch (frame.kind) {
    case Kind::Blocks:
      break;
    case Kind::Inlines:
      frame.run.end([&](NodeText& t) { frame.out->text(t); });
      break;
    case Kind::Sec: {
      // A title the reader would see as nothing is none.
      if (frame.claimable || frame.doomed) Fail::fail("sec without a title");
      // The content is one level below the section's own.
      Block closing{make_para_simmere(section_symbol(frame.level - 1))};
      frame.out->close(closing);
      break;
    }
    case Kind::DispQuote: {
      Block closing{make_para_simmere("\"")};
      frame.out->close(closing);
      break;
    }
    case Kind::Fn: {
      ParaSimmere note = make_para_simmere("^");
      note.suffix.onym = std::move(frame.onym);
      Block closing{std::move(note)};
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
    case Kind::ExtLink: {
      frame.run.end([&](NodeText& t) { frame.texts += t.view(); });
      // Only the target is kept; the content gives it when the attribute
      // is missing.
      auto href = find_attribute_value(frame.open, "xlink:href");
      Inline link = href ? make_link_inline(*href) : make_link_inline(frame.texts);
      feed_leaf(stack_[frame.parent], std::move(link));
      break;
    }
  }
  stack_.pop();
}

void JatsReader::close_paragraph(Frame& frame) {
  frame.run.end([&](NodeText& t) { frame.out->text(t); });
  if (frame.title == Title::Lemma) {
    Frame& sec = stack_[frame.parent];
    sec.out->close_lemma();
    // Fails at the section's end; what it holds is read for its failures.
    const bool doomed = !frame.lemma->writes_something();
    sec.doomed = doomed;
    sec.inner = doomed ? &null_ : sec.out;
  } else {
    frame.out->close_paragraph();
  }
  frame.lemma.reset();
}

// Texts of a link's content are its target where no attribute gives one:
// other nodes are passed over.
void JatsReader::feed_text(Frame& frame, NodeText&& text) {
  if (frame.kind == Kind::ExtLink)
    frame.run.text(std::move(text), [&](NodeText& t) { frame.texts += t.view(); });
  else
    frame.run.text(std::move(text), [&](NodeText& t) { frame.out->text(t); });
}

void JatsReader::feed_node(Frame& frame) {
  if (frame.kind == Kind::ExtLink)
    frame.run.node([&](NodeText& t) { frame.texts += t.view(); });
  else
    frame.run.node([&](NodeText& t) { frame.out->text(t); });
}

void JatsReader::feed_leaf(Frame& frame, Inline leaf) {
  feed_node(frame);
  frame.out->node(leaf);
}

// The title, the contributors and the abstract, found at any depth; all
// other front matter is passed over.
std::size_t JatsReader::read_front(std::size_t i) {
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
        out_.open_paragraph();
        Inline group = make_endo_simmere("=", {});
        out_.open_group(group);
        i = read_inlines(i + 1, "article-title", footnotes);
        Inline closing = make_endo_simmere("=", {});
        out_.close_group(closing);
        out_.close_paragraph();
        continue;
      } else if (open->name == "contrib") {
        i = read_contrib(i + 1);
        continue;
      } else if (open->name == "abstract") {
        std::uint64_t footnotes = 0;
        Block opening{make_para_simmere("=\"")};
        out_.open(opening);
        i = read_blocks(i + 1, "abstract", footnotes);
        Block closing{make_para_simmere("=\"")};
        out_.close(closing);
        continue;
      }
    } else if (is_close(token, "front") && --depth == 0) {
      return i + 1;
    }
    ++i;
  }
}

std::size_t JatsReader::read_contrib(std::size_t i) {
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
  if (!trimmed.empty()) {
    Block block = make_sim_paragraph("=:", make_plain_inlines(trimmed));
    out_.block(block);
  }
  return i + 1;
}

// Every reference, at any depth; all else in the back matter is passed over.
std::size_t JatsReader::read_back(std::size_t i) {
  for (;;) {
    if (!tokens_.has(i)) Fail::fail("unterminated <back>");
    tokens_.release_before(i);
    const xml::Token& token = tokens_[i];
    if (const auto* open = std::get_if<xml::Open>(&token); open != nullptr && open->name == "ref") {
      i = read_reference(i + 1, *open);
      continue;
    }
    if (is_close(token, "back")) return i + 1;
    ++i;
  }
}

std::size_t JatsReader::read_reference(std::size_t i, const xml::Open& ref) {
  auto key = find_attribute_value(ref, "id");
  if (!key) Fail::fail("ref without id");
  References::Fields fields;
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
      std::string note = join_words(text);
      if (!note.empty()) fields.emplace_back("note", std::move(note));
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
    if (!text.empty()) fields.emplace_back(field->field, std::move(text));
    i = next;
  }
  if (!authors.empty()) {
    std::string joined;
    for (const std::string& a : authors) {
      if (&a != &authors.front()) joined += " and ";
      joined += a;
    }
    if (!joined.empty()) fields.emplace(fields.begin(), "author", std::move(joined));
  }
  references_.add(citation_key(*key), type, fields);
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

void read_article(const xml::Tokens& tokens, JatsReader& reader) {
  for (std::size_t i = 0; tokens.has(i);) {
    tokens.release_before(i);
    const xml::Token& token = tokens[i];
    if (is_open(token, "article") || is_close(token, "article")) {
      ++i;
    } else if (const auto* t = std::get_if<xml::Text>(&token); t != nullptr && uni::is_blank(t->text)) {
      ++i;
    } else if (is_open(token, "front")) {
      i = reader.read_front(i + 1);
    } else if (is_open(token, "body")) {
      i = reader.read_body(i + 1);
    } else if (is_open(token, "back")) {
      i = reader.read_back(i + 1);
    } else {
      Fail::token("unexpected ", token, " at document level");
    }
  }
}

}  // namespace

void jats_import(std::string_view text, DocumentStream& out) {
  xml::Tokens tokens = xml::tokenize(text);
  JatsReader reader(tokens, out);
  Document doc;
  doc.dialektos_id = "orvesta";
  xml::read_all(tokens, [&] {
    out.header(doc);
    read_article(tokens, reader);
  });
  // The references of every back matter make one bibliography at the end.
  reader.emit_references();
}

}  // namespace velra
