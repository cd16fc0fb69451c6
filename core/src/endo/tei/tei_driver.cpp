#include <string>
#include <unordered_map>
#include <vector>

#include "endo/tei/tei.h"
#include "endo/tei/tei_readers.h"
#include "lib/unicode.h"
#include "lib/white_space.h"

namespace velra {

namespace tei {

namespace {

using IdMap = std::unordered_map<std::string, std::string>;

// «div1» to «div9» read as plain divisions. In the same pass: whether an
// «entry» makes the text a dictionary.
bool rename_numbered_divisions(xml::Tokens& tokens) {
  auto numbered = [](std::string_view name) {
    return name.size() == 4 && name.starts_with("div") && name[3] >= '0' && name[3] <= '9';
  };
  bool dictionary = false;
  for (xml::Token& token : tokens) {
    if (auto* open = std::get_if<xml::Open>(&token)) {
      if (numbered(open->name)) open->keep_name_prefix(3);
      else if (open->name == "entry") dictionary = true;
    } else if (auto* close = std::get_if<xml::Close>(&token)) {
      if (numbered(close->name)) close->name = close->name.substr(0, 3);
    }
  }
  return dictionary;
}

[[noreturn]] void raise_unexpected(const xml::Token& token) {
  raise(make_tei_import_error("unexpected " + format_xml_token_debug(token) + " at document level"));
}

std::size_t read_front(TeiWalk& w, std::size_t i, Blocks& out, NoteCounter& notes) {
  std::size_t depth = 1;
  for (;;) {
    if (i >= w.size()) raise_unterminated("front");
    const xml::Open* open = open_at(w, i);
    if (open == nullptr) {
      if (is_close_named(w, i, "front") && --depth == 0) return i + 1;
      ++i;
      continue;
    }
    std::string_view n = open->name;
    if (n == "front") {
      if (!open->self_closing()) ++depth;
      ++i;
    } else if (n == "docTitle") {
      ++i;
    } else if (n == "titlePart" || n == "byline" || n == "docAuthor") {
      TeiInlineRun run = parse_tei_inlines(w, i + 1, n, notes);
      out.push_back(make_sim_paragraph(n == "titlePart" ? "=" : "=:", std::move(run.inlines)));
      i = run.next;
    } else if (n == "argument") {
      BlocksRead read = parse_tei_blocks(w, i + 1, "argument", 0, notes);
      out.push_back(make_para_block("=\"", true, {}, std::move(read.blocks)));
      i = read.next;
    } else if (n == "epigraph") {
      BlockRead read = parse_tei_epigraph(w, i + 1, notes);
      out.push_back(std::move(read.block));
      i = read.next;
    } else {
      i = skip_whole(w, i);
    }
  }
}

void literary_import(TeiWalk& w, ImportSink& sink) {
  Document header;
  header.dialektos_id = "orvesta";
  sink.header(header);
  TopBlocks top(sink);
  Blocks out;
  NoteCounter notes = 0;
  std::size_t i = 0;
  while (i < w.size()) {
    const xml::Token& token = w.tokens[i];
    if (const auto* t = std::get_if<xml::Text>(&token)) {
      if (!uni::is_blank(t->text)) raise_unexpected(token);
      ++i;
      continue;
    }
    if (const auto* close = std::get_if<xml::Close>(&token)) {
      if (close->name != "TEI" && close->name != "text" && close->name != "TEI.2") raise_unexpected(token);
      ++i;
      continue;
    }
    const xml::Open& open = std::get<xml::Open>(token);
    std::string_view n = open.name;
    if (n == "TEI" || n == "TEI.2" || n == "text") {
      ++i;
    } else if (n == "teiHeader") {
      i = read_tei_header(w, i + 1, out);
      top.take(out);
    } else if (n == "front") {
      i = read_front(w, i + 1, out, notes);
      top.take(out);
    } else if (n == "body") {
      i = read_tei_body(w, i + 1, notes, top);
    } else if (n == "back" || n == "standOff") {
      i = find_closing_tag(w.tokens, i + 1, n);
    } else if (n == "interpGrp") {
      i = skip_whole(w, i);
    } else if (n == "pb" || n == "gap") {
      i = pass_start_tag(w, i);
    } else {
      raise_unexpected(token);
    }
  }
}

// ---- dictionary road ----

std::string lemma_key(const ParaSimmere& entry) {
  std::string key;
  for (const Inline& in : entry.lemma)
    if (const auto* t = std::get_if<PlainText>(&in.node)) key += t->text;
  return key;
}

const ParaSimmere* entry_block(const Block& b) {
  const auto* ps = std::get_if<ParaSimmere>(&b.node);
  return ps != nullptr && ps->symbol == "!" ? ps : nullptr;
}

void number_homographs(Blocks& blocks) {
  std::unordered_map<std::string, std::uint64_t> counts;
  for (const Block& b : blocks)
    if (const ParaSimmere* e = entry_block(b)) ++counts[lemma_key(*e)];
  std::unordered_map<std::string, std::uint64_t> numbered;
  for (Block& b : blocks) {
    if (entry_block(b) == nullptr) continue;
    auto& e = std::get<ParaSimmere>(b.node);
    if (e.taxis.state != Taxis::State::Absent) continue;
    std::string key = lemma_key(e);
    if (counts[key] < 2) continue;
    e.taxis.state = Taxis::State::Number;
    e.taxis.number = ++numbered[key];
  }
}

// Letters and digits of the lemma, other runs inside it becoming one "-".
std::string entry_onym(const ParaSimmere& entry) {
  std::string key = lemma_key(entry);
  std::string_view text = uni::trim(key);
  std::string onym;
  bool gap = false;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    char32_t c = uni::next(text, i);
    if (uni::is_alphanumeric(c)) {
      if (gap && !onym.empty()) onym += '-';
      gap = false;
      onym.append(text, start, i - start);
    } else {
      gap = true;
    }
  }
  if (entry.taxis.state == Taxis::State::Number) {
    onym += '-';
    onym += std::to_string(entry.taxis.number);
  }
  return onym;
}

// Each target is looked up on its own, so the order of the walk is free.
void resolve_ref_targets(Blocks& top, const IdMap& ids) {
  std::vector<Blocks*> blocks_left{&top};
  std::vector<Inlines*> inlines_left;
  while (!blocks_left.empty() || !inlines_left.empty()) {
    if (!inlines_left.empty()) {
      Inlines& inlines = *inlines_left.back();
      inlines_left.pop_back();
      for (Inline& in : inlines) {
        if (auto* sim = std::get_if<EndoSimmere>(&in.node)) {
          inlines_left.push_back(&sim->children);
        } else if (auto* dia = std::get_if<EndoDiaphane>(&in.node)) {
          inlines_left.push_back(&dia->children);
        } else if (auto* m = std::get_if<Monosim>(&in.node); m != nullptr && m->symbol == ">") {
          auto found = ids.find(m->param);
          if (found != ids.end()) m->param = found->second;
        }
      }
      continue;
    }
    Blocks& blocks = *blocks_left.back();
    blocks_left.pop_back();
    for (Block& b : blocks) {
      if (auto* p = std::get_if<Paragraph>(&b.node)) {
        inlines_left.push_back(&p->inlines);
      } else if (auto* ps = std::get_if<ParaSimmere>(&b.node)) {
        inlines_left.push_back(&ps->lemma);
        blocks_left.push_back(&ps->children);
        inlines_left.push_back(&ps->hypograph);
      } else if (auto* d = std::get_if<Diaphane>(&b.node)) {
        blocks_left.push_back(&d->children);
      } else if (auto* e = std::get_if<Englossis>(&b.node)) {
        blocks_left.push_back(&e->children);
      }
    }
  }
}

Document dictionary_import(TeiWalk& w) {
  Document doc;
  doc.dialektos_id = "merivesta";
  Blocks& out = doc.blocks;
  std::vector<std::pair<std::size_t, std::string>> entries;
  std::size_t i = 0;
  while (i < w.size()) {
    const xml::Token& token = w.tokens[i];
    if (const auto* t = std::get_if<xml::Text>(&token)) {
      if (!uni::is_blank(t->text)) {
        std::string text = decode_collapsed(t->text);
        if (!uni::is_blank(text)) out.push_back(make_paragraph(Inlines{make_plain_text(std::move(text))}));
      }
      ++i;
      continue;
    }
    const xml::Open* open = open_at(w, i);
    if (open == nullptr) {
      ++i;
      continue;
    }
    std::string_view n = open->name;
    if (n == "p") {
      NoteCounter notes = 0;
      TeiInlineRun run = parse_tei_inlines(w, i + 1, "p", notes);
      if (!run.inlines.empty()) out.push_back(make_paragraph(std::move(run.inlines)));
      append_blocks(out, std::move(run.blocks));
      i = run.next;
    } else if (n == "head") {
      NoteCounter notes = 0;
      TeiInlineRun run = parse_tei_inlines(w, i + 1, "head", notes);
      out.push_back(make_para_block("#", false, std::move(run.inlines), {}));
      i = run.next;
    } else if (n == "entry") {
      std::optional<std::uint64_t> number = parse_entry_number(*open);
      std::optional<std::string_view> id = find_attribute_value(*open, "xml:id");
      if (!id) id = find_attribute_value(*open, "id");
      BlockRead entry = parse_tei_entry(w, i + 1, number, "entry");
      if (id) entries.emplace_back(out.size(), std::string(*id));
      out.push_back(std::move(entry.block));
      i = entry.next;
    } else if (n == "teiHeader") {
      i = read_tei_header(w, i + 1, out);
    } else if (n == "back" || n == "front" || n == "standOff") {
      i = find_closing_tag(w.tokens, i + 1, n);
    } else {
      ++i;
    }
  }

  number_homographs(out);
  IdMap ids;
  for (const auto& [position, id] : entries) {
    const auto* entry = std::get_if<ParaSimmere>(&out[position].node);
    if (entry == nullptr) continue;
    std::string onym = entry_onym(*entry);
    if (onym.empty()) continue;
    // Keyed as the references name the id.
    ids[param_for_label(id)] = std::move(onym);
  }
  if (!ids.empty()) resolve_ref_targets(out, ids);
  return doc;
}

void dictionary_import(TeiWalk& w, ImportSink& sink) {
  Document doc = dictionary_import(w);
  sink.document(doc);
}

void parse_tei_document(std::string_view text, ImportSink& sink) {
  xml::Tokens tokens = xml::tokenize(text);
  bool dictionary = rename_numbered_divisions(tokens);
  TeiWalk w{tokens};
  if (dictionary)
    dictionary_import(w, sink);
  else
    literary_import(w, sink);
}

}  // namespace

}  // namespace tei

void tei_import(std::string_view text, ImportSink& sink) { tei::parse_tei_document(text, sink); }

}  // namespace velra
