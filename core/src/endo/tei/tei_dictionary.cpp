// Dictionary entries, their forms and senses, and the small inline layer of
// the dictionary road.
#include <string>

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

Inlines one_text(std::string text) {
  Inlines in;
  in.push_back(plain(std::move(text)));
  return in;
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

DictRun read_xr(TeiWalk& w, std::size_t i) {
  const XmlOpen& tag = std::get<XmlOpen>(w.tokens[i]);
  std::vector<std::string> genoses;
  if (auto type = find_attribute_value(tag.attrs, "type")) genoses = genoses_of(xref_type_genos(*type));
  DictRun run;
  std::size_t k = i + 1;
  for (;;) {
    if (k >= w.size()) raise(unterminated_tei_error("xr"));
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
        if (hashes != std::string_view::npos) param = std::string(target->substr(hashes));
      } else {
        param = std::move(text);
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
      if (!text.empty()) run.inlines.push_back(plain(text + " "));
      k = next;
      continue;
    }
    ++k;
  }
}

DictRun parse_tei_dict_cit(TeiWalk& w, std::size_t start, std::string_view type) {
  bool translation = type == "translation" || type == "translationEquivalent";
  DictRun run;
  std::size_t k = start;
  for (;;) {
    if (k >= w.size()) raise(unterminated_tei_error("cit"));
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
        if (lang) genoses.emplace_back(*lang);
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
        run.inlines.push_back(plain(" "));
        run.inlines.push_back(make_dict_sim(",", one_text(std::move(text)), {"author"}));
      }
      k = next;
      continue;
    }
    ++k;
  }
}

[[gnu::noinline]] DictRun read_tei_dict_element(TeiWalk& w, std::size_t i) {
  const XmlOpen& open = std::get<XmlOpen>(w.tokens[i]);
  if (open.self_closing) return {{}, i + 1};
  const std::string& n = open.name;
  if (n == "xr") return read_xr(w, i);
  if (n == "cit") {
    std::string_view type = find_attribute_value(open.attrs, "type").value_or("example");
    return parse_tei_dict_cit(w, i + 1, type);
  }
  if (n == "usg") {
    std::vector<std::string> genoses;
    if (auto type = find_attribute_value(open.attrs, "type")) genoses = genoses_of(usage_type_genos(*type));
    DictRun inner = parse_tei_dict_inlines(w, i + 1, "usg");
    DictRun run;
    run.inlines.push_back(make_dict_sim("[", std::move(inner.inlines), std::move(genoses)));
    run.next = inner.next;
    return run;
  }
  if (n == "pos" || n == "gen" || n == "tns" || n == "gram" || n == "mood" || n == "number") {
    auto [text, next] = read_tei_element_text(w, i + 1, n);
    DictRun run;
    run.inlines.push_back(make_dict_sim("&", one_text(std::move(text))));
    run.next = next;
    return run;
  }
  if (n == "quote" || n == "mentioned") {
    DictRun inner = parse_tei_dict_inlines(w, i + 1, n);
    DictRun run;
    run.inlines.push_back(make_dict_sim("~", std::move(inner.inlines)));
    run.next = inner.next;
    return run;
  }
  return parse_tei_dict_inlines(w, i + 1, n);  // note and any other element: the content as it is
}

DictRun read_tei_dict_token(TeiWalk& w, std::size_t i) {
  const XmlToken& token = w.tokens[i];
  if (std::holds_alternative<XmlOpen>(token)) return read_tei_dict_element(w, i);
  DictRun run;
  run.next = i + 1;
  if (const auto* t = std::get_if<XmlText>(&token)) {
    std::string text = collapse_whitespace(decode_xml_entities(t->text));
    if (!uni::is_blank(text)) run.inlines.push_back(plain(std::move(text)));
  }
  return run;
}

DictRun parse_tei_dict_inlines(TeiWalk& w, std::size_t start, std::string_view end) {
  DepthGuard guard(w.depth, kDepthWhat);
  DictRun run;
  std::size_t k = start;
  for (;;) {
    if (k >= w.size()) raise(unterminated_tei_error(end));
    if (is_close_named(w, k, end)) {
      trim_outer_texts(run.inlines);
      run.next = k + 1;
      return run;
    }
    DictRun piece = read_tei_dict_token(w, k);
    for (Inline& in : piece.inlines) run.inlines.push_back(std::move(in));
    k = piece.next;
  }
}

std::size_t parse_tei_form(TeiWalk& w, std::size_t start, const std::string& type, std::string& headword,
                           Blocks& children) {
  DepthGuard guard(w.depth, kDepthWhat);
  std::size_t k = start;
  for (;;) {
    if (k >= w.size()) raise(unterminated_tei_error("form"));
    if (is_close_named(w, k, "form")) return k + 1;
    const XmlOpen* open = open_at(w, k);
    if (open == nullptr) {
      ++k;
      continue;
    }
    const std::string& n = open->name;
    if (n == "orth") {
      auto [text, next] = read_tei_element_text(w, k + 1, "orth");
      if (type == "lemma" && headword.empty())
        headword = std::move(text);
      else if (!text.empty())
        children.push_back(make_dict_paragraph(type == "inflected" ? "=*" : "=~", one_text(std::move(text))));
      k = next;
      continue;
    }
    if (n == "pron") {
      auto notation = find_attribute_value(open->attrs, "notation");
      std::string genos = notation && *notation == "respell" ? "respell" : "ipa";
      auto [text, next] = read_tei_element_text(w, k + 1, "pron");
      if (!text.empty()) children.push_back(make_dict_paragraph("=%", one_text(std::move(text)), {genos}));
      k = next;
      continue;
    }
    if (n == "hyph" || n == "syll") {
      auto [text, next] = read_tei_element_text(w, k + 1, n);
      if (!text.empty()) children.push_back(make_dict_paragraph("=-", one_text(std::move(text))));
      k = next;
      continue;
    }
    if (n == "form") {
      auto own = find_attribute_value(open->attrs, "type");
      std::string inner_type = own ? std::string(*own) : type;
      k = parse_tei_form(w, k + 1, inner_type, headword, children);
      continue;
    }
    ++k;
  }
}

BlockRead parse_tei_sense(TeiWalk& w, std::size_t start, std::uint64_t number) {
  DepthGuard guard(w.depth, kDepthWhat);
  Inlines pending;
  Blocks children;
  std::uint64_t subsenses = 0;
  auto flush = [&] {
    trim_outer_texts(pending);
    if (!pending.empty()) children.push_back(make_paragraph(std::move(pending)));
    pending.clear();
  };
  auto add = [&pending](Inlines& more) {
    for (Inline& in : more) pending.push_back(std::move(in));
  };
  std::size_t k = start;
  for (;;) {
    if (k >= w.size()) raise(unterminated_tei_error("sense"));
    const XmlToken& token = w.tokens[k];
    if (const auto* open = std::get_if<XmlOpen>(&token)) {
      if (open->name == "def") {
        DictRun def = parse_tei_dict_inlines(w, k + 1, "def");
        if (!pending.empty()) pending.push_back(plain(" "));
        add(def.inlines);
        k = def.next;
        continue;
      }
      if (open->name == "sense") {
        flush();
        BlockRead sub = parse_tei_sense(w, k + 1, ++subsenses);
        children.push_back(std::move(sub.block));
        k = sub.next;
        continue;
      }
    } else if (const auto* close = std::get_if<XmlClose>(&token)) {
      if (close->name == "sense") {
        flush();
        Block b = make_para_simmere(":", false, {}, std::move(children));
        Taxis& taxis = std::get<ParaSimmere>(b.node).taxis;
        taxis.state = Taxis::State::Number;
        taxis.number = number;
        return {std::move(b), k + 1};
      }
      ++k;
      continue;
    }
    DictRun piece = read_tei_dict_token(w, k);
    if (!piece.inlines.empty()) {
      if (!pending.empty()) pending.push_back(plain(" "));
      add(piece.inlines);
    }
    k = piece.next;
  }
}

}  // namespace

std::optional<std::uint64_t> parse_entry_number(const XmlOpen& open) {
  auto n = find_attribute_value(open.attrs, "n");
  if (!n) return std::nullopt;
  std::string_view digits = *n;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

BlockRead parse_tei_entry(TeiWalk& w, std::size_t start, std::optional<std::uint64_t> number,
                          std::string_view end) {
  DepthGuard guard(w.depth, kDepthWhat);
  std::string headword;
  Blocks children;
  std::uint64_t senses = 0;
  std::size_t k = start;
  for (;;) {
    if (k >= w.size()) raise(unterminated_tei_error("entry"));
    const XmlToken& token = w.tokens[k];
    if (const auto* close = std::get_if<XmlClose>(&token)) {
      if (close->name == end) {
        Block b = make_para_simmere("!", false, one_text(std::move(headword)), std::move(children));
        if (number) {
          Taxis& taxis = std::get<ParaSimmere>(b.node).taxis;
          taxis.state = Taxis::State::Number;
          taxis.number = *number;
        }
        return {std::move(b), k + 1};
      }
      ++k;
      continue;
    }
    const auto* open = std::get_if<XmlOpen>(&token);
    if (open == nullptr) {
      ++k;
      continue;
    }
    const std::string& n = open->name;
    if (n == "form") {
      std::string type(find_attribute_value(open->attrs, "type").value_or("lemma"));
      k = parse_tei_form(w, k + 1, type, headword, children);
    } else if (n == "sense") {
      BlockRead sense = parse_tei_sense(w, k + 1, ++senses);
      children.push_back(std::move(sense.block));
      k = sense.next;
    } else if (n == "gramGrp") {
      auto [text, next] = read_tei_element_text(w, k + 1, "gramGrp");
      if (!text.empty()) children.push_back(make_dict_paragraph("=<", one_text(std::move(text))));
      k = next;
    } else if (n == "etym") {
      DictRun etym = parse_tei_dict_inlines(w, k + 1, "etym");
      if (!etym.inlines.empty()) children.push_back(make_dict_paragraph("=&", std::move(etym.inlines)));
      k = etym.next;
    } else if (n == "note" || n == "xr" || n == "usg") {
      DictRun run = read_tei_dict_element(w, k);
      if (!run.inlines.empty()) children.push_back(make_paragraph(std::move(run.inlines)));
      k = run.next;
    } else if (n == "re") {
      BlockRead related = parse_tei_entry(w, k + 1, parse_entry_number(*open), "re");
      children.push_back(std::move(related.block));
      k = related.next;
    } else {
      ++k;
    }
  }
}

}  // namespace velra::tei
