// Dictionary entries, their forms and senses, and the small inline layer of
// the dictionary road.
#include <string>

#include "endo/common/text_scan.h"
#include "endo/tei/tei_readers.h"
#include "lib/white_space.h"

namespace velra::tei {

namespace {

struct DictRun {
  Inlines inlines;
  std::size_t next = 0;
};

Block make_dict_paragraph(std::string symbol, Inlines inlines, std::vector<std::string> genoses = {}) {
  Inlines p;
  p.push_back(make_endo_simmere(std::move(symbol), std::move(inlines), std::move(genoses)));
  return make_paragraph(std::move(p));
}

Inline make_dict_sim(std::string symbol, Inlines inlines, std::vector<std::string> genoses = {}) {
  return make_endo_simmere(std::move(symbol), std::move(inlines), std::move(genoses));
}

std::optional<std::string> usage_type_genos(std::string_view type) {
  for (std::string_view v : {"dom", "domain", "hint"})
    if (type == v) return "dom";
  for (std::string_view v : {"reg", "register", "style", "plev"})
    if (type == v) return "reg";
  for (std::string_view v : {"geo", "geographic"})
    if (type == v) return "geo";
  for (std::string_view v : {"time", "temporal"})
    if (type == v) return "time";
  for (std::string_view v : {"lang", "language"})
    if (type == v) return "lang";
  return std::nullopt;
}

std::optional<std::string> xref_type_genos(std::string_view type) {
  for (std::string_view v : {"cf", "comparison"})
    if (type == v) return "cf";
  for (std::string_view v : {"syn", "synonymy"})
    if (type == v) return "syn";
  for (std::string_view v : {"ant", "antonymy"})
    if (type == v) return "ant";
  for (std::string_view v : {"see", "seeAlso", "related"})
    if (type == v) return "see";
  return std::nullopt;
}

std::vector<std::string> genoses_of(std::optional<std::string> genos) {
  std::vector<std::string> out;
  if (genos) out.push_back(std::move(*genos));
  return out;
}

DictRun parse_tei_dict_inlines(TeiWalk& w, std::size_t start, std::string_view end);

[[gnu::noinline]] DictRun read_xr(TeiWalk& w, std::size_t i) {
  const XmlOpen& tag = std::get<XmlOpen>(w.tokens[i]);
  std::vector<std::string> genoses;
  if (auto type = find_attribute_value(tag.attrs, "type")) genoses = genoses_of(xref_type_genos(*type));
  DictRun run;
  std::size_t k = i + 1;
  for (;;) {
    if (k >= w.size()) raise_unterminated("xr");
    if (is_close_named(w, k, "xr")) {
      run.next = k + 1;
      return run;
    }
    const XmlOpen* open = open_at(w, k);
    if (open != nullptr && open->name == "ref") {
      auto [text, next] = read_tei_element_text(w, k + 1, "ref");
      std::string param;
      if (auto target = find_attribute_value(open->attrs, "target")) {
        std::size_t hashes = target->find_first_not_of('#');
        if (hashes != std::string_view::npos) param = param_for_label(target->substr(hashes));
      } else {
        param = param_for_label(text);
      }
      if (!param.empty()) {
        Monosim ref{">", std::move(param), {}};
        ref.suffix.genoses = genoses;
        run.inlines.push_back(Inline{std::move(ref)});
      }
      k = next;
      continue;
    }
    if (open != nullptr && open->name == "lbl") {
      auto [text, next] = read_tei_element_text(w, k + 1, "lbl");
      if (!text.empty()) run.inlines.push_back(make_plain_text(text + " "));
      k = next;
      continue;
    }
    ++k;
  }
}

[[gnu::noinline]] DictRun parse_tei_dict_cit(TeiWalk& w, std::size_t start, std::string_view type) {
  bool translation = type == "translation" || type == "translationEquivalent";
  DictRun run;
  std::size_t k = start;
  for (;;) {
    if (k >= w.size()) raise_unterminated("cit");
    if (is_close_named(w, k, "cit")) {
      run.next = k + 1;
      return run;
    }
    const XmlOpen* open = open_at(w, k);
    if (open != nullptr && open->name == "quote") {
      std::optional<std::string_view> lang = find_attribute_value(open->attrs, "xml:lang");
      if (!lang) lang = find_attribute_value(open->attrs, "lang");
      DictRun quote = parse_tei_dict_inlines(w, k + 1, "quote");
      if (translation) {
        std::vector<std::string> genoses;
        if (lang) {
          if (auto genos = genos_for_info_word(*lang)) genoses.push_back(std::move(*genos));
        }
        run.inlines.push_back(make_dict_sim("{", std::move(quote.inlines), std::move(genoses)));
      } else {
        run.inlines.push_back(make_dict_sim("~", std::move(quote.inlines)));
      }
      k = quote.next;
      continue;
    }
    if (open != nullptr && (open->name == "bibl" || open->name == "author")) {
      auto [text, next] = read_tei_element_text(w, k + 1, open->name);
      if (!text.empty()) {
        run.inlines.push_back(make_plain_text(" "));
        run.inlines.push_back(make_dict_sim(",", make_plain_inlines(std::move(text)), {"author"}));
      }
      k = next;
      continue;
    }
    ++k;
  }
}

// `symbol` around the content of the element at i, read by the dictionary layer.
[[gnu::noinline]] void wrap_dict_run(DictRun& run, std::string_view symbol, std::optional<std::string>& genos) {
  Inlines inner = std::move(run.inlines);
  run.inlines.clear();
  run.inlines.push_back(make_dict_sim(std::string(symbol), std::move(inner), genoses_of(std::move(genos))));
}

[[gnu::noinline]] DictRun dict_wrapped(TeiWalk& w, std::size_t i, std::string_view symbol,
                                       std::optional<std::string> genos) {
  DictRun run = parse_tei_dict_inlines(w, i + 1, std::get<XmlOpen>(w.tokens[i]).name);
  wrap_dict_run(run, symbol, genos);
  return run;
}

[[gnu::noinline]] DictRun dict_grammar(TeiWalk& w, std::size_t i) {
  auto [text, next] = read_tei_element_text(w, i + 1, std::get<XmlOpen>(w.tokens[i]).name);
  DictRun run;
  run.inlines.push_back(make_dict_sim("&", make_plain_inlines(std::move(text))));
  run.next = next;
  return run;
}

[[gnu::noinline]] DictRun dict_usage(TeiWalk& w, std::size_t i) {
  std::optional<std::string> genos;
  if (auto type = find_attribute_value(std::get<XmlOpen>(w.tokens[i]).attrs, "type")) genos = usage_type_genos(*type);
  return dict_wrapped(w, i, "[", std::move(genos));
}

[[gnu::noinline]] DictRun dict_cit(TeiWalk& w, std::size_t i) {
  const XmlOpen& open = std::get<XmlOpen>(w.tokens[i]);
  return parse_tei_dict_cit(w, i + 1, find_attribute_value(open.attrs, "type").value_or("example"));
}

[[gnu::noinline]] DictRun dict_content(TeiWalk& w, std::size_t i) {
  return parse_tei_dict_inlines(w, i + 1, std::get<XmlOpen>(w.tokens[i]).name);
}

bool is_grammar_element(std::string_view n) {
  return n == "pos" || n == "gen" || n == "tns" || n == "gram" || n == "mood" || n == "number";
}

// Kept small: it stands on the stack once for every level of nesting.
[[gnu::noinline]] DictRun read_tei_dict_element(TeiWalk& w, std::size_t i) {
  const XmlOpen& open = std::get<XmlOpen>(w.tokens[i]);
  if (open.self_closing) return {{}, i + 1};
  std::string_view n = open.name;
  if (n == "xr") return read_xr(w, i);
  if (n == "cit") return dict_cit(w, i);
  if (n == "usg") return dict_usage(w, i);
  if (is_grammar_element(n)) return dict_grammar(w, i);
  if (n == "quote" || n == "mentioned") return dict_wrapped(w, i, "~", std::nullopt);
  return dict_content(w, i);  // note and any other element: the content as it is
}

[[gnu::noinline]] void dict_text(DictRun& run, const std::string& raw) {
  std::string text = collapse_whitespace(decode_xml_entities(raw));
  if (!uni::is_blank(text)) run.inlines.push_back(make_plain_text(std::move(text)));
}

DictRun read_tei_dict_token(TeiWalk& w, std::size_t i) {
  const XmlToken& token = w.tokens[i];
  if (std::holds_alternative<XmlOpen>(token)) return read_tei_dict_element(w, i);
  DictRun run;
  run.next = i + 1;
  if (const auto* t = std::get_if<XmlText>(&token)) dict_text(run, t->text);
  return run;
}

DictRun parse_tei_dict_inlines(TeiWalk& w, std::size_t start, std::string_view end) {
  DepthGuard guard(w.depth, kDepthWhat);
  DictRun run;
  std::size_t k = start;
  for (;;) {
    if (k >= w.size()) raise_unterminated(end);
    if (is_close_named(w, k, end)) {
      trim_outer_texts(run.inlines);
      run.next = k + 1;
      return run;
    }
    DictRun piece = read_tei_dict_token(w, k);
    append_inlines(run.inlines, std::move(piece.inlines));
    k = piece.next;
  }
}

// ---- forms ----

struct EntryState {
  std::string headword;
  Blocks children;
  std::uint64_t senses = 0;
};

// A text-only element of a form: its text, when not empty, as a dictionary paragraph.
[[gnu::noinline]] std::size_t form_text(TeiWalk& w, std::size_t k, const std::string& type, EntryState& e) {
  const XmlOpen& open = std::get<XmlOpen>(w.tokens[k]);
  auto [text, next] = read_tei_element_text(w, k + 1, open.name);
  if (open.name == "orth") {
    if (type == "lemma" && e.headword.empty())
      e.headword = std::move(text);
    else if (!text.empty())
      e.children.push_back(make_dict_paragraph(type == "inflected" ? "=*" : "=~", make_plain_inlines(std::move(text))));
  } else if (open.name == "pron") {
    auto notation = find_attribute_value(open.attrs, "notation");
    std::string genos = notation && *notation == "respell" ? "respell" : "ipa";
    if (!text.empty()) e.children.push_back(make_dict_paragraph("=%", make_plain_inlines(std::move(text)), {genos}));
  } else if (!text.empty()) {
    e.children.push_back(make_dict_paragraph("=-", make_plain_inlines(std::move(text))));
  }
  return next;
}

std::size_t parse_tei_form(TeiWalk& w, std::size_t start, const std::string& type, EntryState& e);

[[gnu::noinline]] std::size_t nested_form(TeiWalk& w, std::size_t k, const std::string& type, EntryState& e) {
  auto own = find_attribute_value(std::get<XmlOpen>(w.tokens[k]).attrs, "type");
  return parse_tei_form(w, k + 1, own ? std::string(*own) : type, e);
}

std::size_t parse_tei_form(TeiWalk& w, std::size_t start, const std::string& type, EntryState& e) {
  DepthGuard guard(w.depth, kDepthWhat);
  std::size_t k = start;
  for (;;) {
    if (k >= w.size()) raise_unterminated("form");
    if (is_close_named(w, k, "form")) return k + 1;
    const XmlOpen* open = open_at(w, k);
    if (open == nullptr) {
      ++k;
      continue;
    }
    std::string_view n = open->name;
    if (n == "orth" || n == "pron" || n == "hyph" || n == "syll")
      k = form_text(w, k, type, e);
    else if (n == "form")
      k = nested_form(w, k, type, e);
    else
      ++k;
  }
}

// ---- senses ----

struct SenseState {
  Inlines pending;
  Blocks children;
  std::uint64_t subsenses = 0;
};

BlockRead parse_tei_sense(TeiWalk& w, std::size_t start, std::uint64_t number);

[[gnu::noinline]] void flush_sense(SenseState& s) {
  trim_outer_texts(s.pending);
  if (!s.pending.empty()) s.children.push_back(make_paragraph(std::move(s.pending)));
  s.pending.clear();
}

[[gnu::noinline]] void add_to_sense(SenseState& s, Inlines& more, bool always_space) {
  if (!always_space && more.empty()) return;
  if (!s.pending.empty()) s.pending.push_back(make_plain_text(" "));
  append_inlines(s.pending, std::move(more));
}

[[gnu::noinline]] std::size_t sense_definition(TeiWalk& w, std::size_t k, SenseState& s) {
  DictRun def = parse_tei_dict_inlines(w, k + 1, "def");
  add_to_sense(s, def.inlines, true);
  return def.next;
}

[[gnu::noinline]] std::size_t sense_subsense(TeiWalk& w, std::size_t k, SenseState& s) {
  flush_sense(s);
  BlockRead sub = parse_tei_sense(w, k + 1, ++s.subsenses);
  s.children.push_back(std::move(sub.block));
  return sub.next;
}

[[gnu::noinline]] std::size_t sense_other(TeiWalk& w, std::size_t k, SenseState& s) {
  DictRun piece = read_tei_dict_token(w, k);
  add_to_sense(s, piece.inlines, false);
  return piece.next;
}

[[gnu::noinline]] BlockRead finish_sense(SenseState& s, std::uint64_t number, std::size_t next) {
  flush_sense(s);
  Block b = make_para_block(":", false, {}, std::move(s.children));
  Taxis& taxis = std::get<ParaSimmere>(b.node).taxis;
  taxis.state = Taxis::State::Number;
  taxis.number = number;
  return {std::move(b), next};
}

BlockRead parse_tei_sense(TeiWalk& w, std::size_t start, std::uint64_t number) {
  DepthGuard guard(w.depth, kDepthWhat);
  SenseState s;
  std::size_t k = start;
  for (;;) {
    if (k >= w.size()) raise_unterminated("sense");
    if (const XmlOpen* open = open_at(w, k)) {
      if (open->name == "def")
        k = sense_definition(w, k, s);
      else if (open->name == "sense")
        k = sense_subsense(w, k, s);
      else
        k = sense_other(w, k, s);
    } else if (const XmlClose* close = close_at(w, k)) {
      if (close->name == "sense") return finish_sense(s, number, k + 1);
      ++k;
    } else {
      k = sense_other(w, k, s);
    }
  }
}

// ---- entries ----

[[gnu::noinline]] std::size_t entry_sense(TeiWalk& w, std::size_t k, EntryState& e) {
  BlockRead sense = parse_tei_sense(w, k + 1, ++e.senses);
  e.children.push_back(std::move(sense.block));
  return sense.next;
}

[[gnu::noinline]] std::size_t entry_form(TeiWalk& w, std::size_t k, EntryState& e) {
  std::string type(find_attribute_value(std::get<XmlOpen>(w.tokens[k]).attrs, "type").value_or("lemma"));
  return parse_tei_form(w, k + 1, type, e);
}

[[gnu::noinline]] std::size_t entry_grammar(TeiWalk& w, std::size_t k, EntryState& e) {
  auto [text, next] = read_tei_element_text(w, k + 1, "gramGrp");
  if (!text.empty()) e.children.push_back(make_dict_paragraph("=<", make_plain_inlines(std::move(text))));
  return next;
}

[[gnu::noinline]] std::size_t entry_etymology(TeiWalk& w, std::size_t k, EntryState& e) {
  DictRun etym = parse_tei_dict_inlines(w, k + 1, "etym");
  if (!etym.inlines.empty()) e.children.push_back(make_dict_paragraph("=&", std::move(etym.inlines)));
  return etym.next;
}

[[gnu::noinline]] std::size_t entry_paragraph(TeiWalk& w, std::size_t k, EntryState& e) {
  DictRun run = read_tei_dict_element(w, k);
  if (!run.inlines.empty()) e.children.push_back(make_paragraph(std::move(run.inlines)));
  return run.next;
}

[[gnu::noinline]] std::size_t entry_related(TeiWalk& w, std::size_t k, EntryState& e) {
  BlockRead related = parse_tei_entry(w, k + 1, parse_entry_number(std::get<XmlOpen>(w.tokens[k])), "re");
  e.children.push_back(std::move(related.block));
  return related.next;
}

[[gnu::noinline]] BlockRead finish_entry(EntryState& e, std::optional<std::uint64_t> number, std::size_t next) {
  Block b = make_para_block("!", false, make_plain_inlines(std::move(e.headword)), std::move(e.children));
  if (number) {
    Taxis& taxis = std::get<ParaSimmere>(b.node).taxis;
    taxis.state = Taxis::State::Number;
    taxis.number = *number;
  }
  return {std::move(b), next};
}

}  // namespace

std::optional<std::uint64_t> parse_entry_number(const XmlOpen& open) {
  auto n = find_attribute_value(open.attrs, "n");
  if (!n) return std::nullopt;
  return parse_unsigned_attribute(*n);
}

BlockRead parse_tei_entry(TeiWalk& w, std::size_t start, std::optional<std::uint64_t> number,
                          std::string_view end) {
  DepthGuard guard(w.depth, kDepthWhat);
  EntryState e;
  std::size_t k = start;
  for (;;) {
    if (k >= w.size()) raise_unterminated("entry");
    const XmlOpen* open = open_at(w, k);
    if (open == nullptr) {
      if (is_close_named(w, k, end)) return finish_entry(e, number, k + 1);
      ++k;
      continue;
    }
    std::string_view n = open->name;
    if (n == "form")
      k = entry_form(w, k, e);
    else if (n == "sense")
      k = entry_sense(w, k, e);
    else if (n == "gramGrp")
      k = entry_grammar(w, k, e);
    else if (n == "etym")
      k = entry_etymology(w, k, e);
    else if (n == "note" || n == "xr" || n == "usg")
      k = entry_paragraph(w, k, e);
    else if (n == "re")
      k = entry_related(w, k, e);
    else
      ++k;
  }
}

}  // namespace velra::tei
