#include <string>
#include <string_view>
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

// «div1» to «div9» read as plain divisions.
void rename_numbered_division(xml::Token& token) {
  auto numbered = [](std::string_view name) {
    return name.size() == 4 && name.starts_with("div") && name[3] >= '0' && name[3] <= '9';
  };
  if (auto* open = std::get_if<xml::Open>(&token)) {
    if (numbered(open->name)) open->keep_name_prefix(3);
  } else if (auto* close = std::get_if<xml::Close>(&token)) {
    if (numbered(close->name)) close->name = close->name.substr(0, 3);
  }
}

// Whether the text may hold a start tag named «entry»: a "<" with only white
// space between it and an "entry" (any byte beyond ASCII counted as white
// space, which can only say yes too often). One pass from "<" to "<": a
// substring search run again from each hit may check all the rest of the
// text each time (as the sanitizers' memmem does).
bool may_hold_entry(std::string_view text) {
  static constexpr std::string_view kName = "entry";
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at)) {
    ++at;
    while (at < text.size()) {
      auto b = static_cast<unsigned char>(text[at]);
      if (b != ' ' && (b < 0x09 || b > 0x0D) && b < 0x80) break;
      ++at;
    }
    if (text.substr(at).starts_with(kName)) return true;
  }
  return false;
}

// Whether an «entry» makes the text a dictionary.
bool holds_entry(const xml::Tokens& tokens) {
  for (const xml::Token& token : tokens)
    if (const auto* open = std::get_if<xml::Open>(&token); open != nullptr && open->name == "entry") return true;
  return false;
}

[[noreturn]] void raise_unexpected(const xml::Token& token) {
  raise(make_tei_import_error("unexpected " + format_xml_token_debug(token) + " at document level"));
}

std::size_t read_front(TeiWalk& w, std::size_t i, Blocks& out, NoteCounter& notes) {
  std::size_t depth = 1;
  for (;;) {
    if (!w.has(i)) raise_unterminated("front");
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

void literary_import(TeiWalk& w, DocumentStream& stream) {
  Document header;
  header.dialektos_id = "orvesta";
  stream.header(header);
  TopBlocks top(stream);
  Blocks out;
  NoteCounter notes = 0;
  std::size_t i = 0;
  while (w.has(i)) {
    w.release_before(i);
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

// Letters and digits of the lemma, other runs inside it becoming one "-",
// then the entry's number when it has one.
std::string entry_onym(std::string_view key, std::optional<std::uint64_t> number) {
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
  if (number) {
    onym += '-';
    onym += std::to_string(*number);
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

// Reads the dictionary's top-level blocks in order, each to `take` with the
// id its entry gave, if any; a survey keeps of an entry its lemma and number.
template <class Take>
void read_dictionary(TeiWalk& w, bool survey, Take&& take) {
  Blocks out;
  std::size_t i = 0;
  while (w.has(i)) {
    const xml::Token& token = w.tokens[i];
    if (const auto* t = std::get_if<xml::Text>(&token)) {
      if (!uni::is_blank(t->text)) {
        std::string text = decode_collapsed(t->text);
        if (!uni::is_blank(text)) out.push_back(make_paragraph(Inlines{make_plain_text(std::move(text))}));
      }
      ++i;
    } else if (const xml::Open* open = open_at(w, i); open == nullptr) {
      ++i;
    } else if (std::string_view n = open->name; n == "p") {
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
      BlockRead entry = survey ? survey_tei_entry(w, i + 1, number, "entry") : parse_tei_entry(w, i + 1, number, "entry");
      take(entry.block, id);
      i = entry.next;
    } else if (n == "teiHeader") {
      i = read_tei_header(w, i + 1, out);
    } else if (n == "back" || n == "front" || n == "standOff") {
      i = find_closing_tag(w.tokens, i + 1, n);
    } else {
      ++i;
    }
    for (Block& b : out) take(b, std::nullopt);
    out.clear();
  }
}

// A lemma met twice or more numbers the entries that give no number, and a
// reference names an entry by its id, so an entry waits on the whole text.
// The first reading, a survey, keeps only what settles that; the second hands each
// block on as soon as it is read, numbered and its references resolved.
void dictionary_import(TeiWalk& w, DocumentStream& out) {
  Document header;
  header.dialektos_id = "merivesta";
  out.header(header);

  struct Entry {
    std::string key;
    bool own = false;       // a taxis of its own
    bool numbered = false;  // that taxis a number
    std::uint64_t number = 0;
    std::optional<std::string> id;
  };
  std::vector<Entry> entries;
  std::unordered_map<std::string, std::uint64_t> counts;
  read_dictionary(w, true, [&](Block& b, std::optional<std::string_view> id) {
    const ParaSimmere* e = entry_block(b);
    if (e == nullptr) return;
    Entry& entry = entries.emplace_back();
    entry.key = lemma_key(*e);
    if (e->taxis.state != Taxis::State::Absent) {
      entry.numbered = e->taxis.state == Taxis::State::Number;
      entry.number = e->taxis.number;
      entry.own = true;
    }
    if (id) entry.id.emplace(*id);
    ++counts[entry.key];
  });

  // The numbers the second reading gives, in entry order, and the onyms
  // the ids stand for.
  std::vector<std::optional<std::uint64_t>> given(entries.size());
  std::unordered_map<std::string, std::uint64_t> numbered;
  IdMap ids;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    Entry& entry = entries[k];
    std::optional<std::uint64_t> number;
    if (entry.numbered) number = entry.number;
    if (!entry.own && counts[entry.key] >= 2) given[k] = number = ++numbered[entry.key];
    if (!entry.id) continue;
    std::string onym = entry_onym(entry.key, number);
    // Keyed as the references name the id.
    if (!onym.empty()) ids[param_for_label(*entry.id)] = std::move(onym);
  }
  entries = {};
  counts = {};
  numbered = {};

  std::size_t k = 0;
  Blocks one;
  read_dictionary(w, false, [&](Block& b, std::optional<std::string_view>) {
    if (entry_block(b) != nullptr) {
      if (std::optional<std::uint64_t> number = given[k++]) {
        Taxis& taxis = std::get<ParaSimmere>(b.node).taxis;
        taxis.state = Taxis::State::Number;
        taxis.number = *number;
      }
    }
    one.push_back(std::move(b));
    if (!ids.empty()) resolve_ref_targets(one, ids);
    out.block(one.front());
    one.clear();
  });
}

void parse_tei_document(std::string_view text, DocumentStream& out) {
  xml::Tokens tokens = xml::tokenize(text, rename_numbered_division);
  // A dictionary is read twice, and the road is known only once every tag
  // is: a text that may be one is scanned whole first, and kept.
  if (may_hold_entry(text) && holds_entry(tokens)) {
    TeiWalk w{tokens, text, rename_numbered_division};
    dictionary_import(w, out);
    return;
  }
  TeiWalk w{tokens, text, rename_numbered_division};
  xml::read_all(tokens, [&] { literary_import(w, out); });
}

}  // namespace

}  // namespace tei

void tei_import(std::string_view text, DocumentStream& out) { tei::parse_tei_document(text, out); }

}  // namespace velra
