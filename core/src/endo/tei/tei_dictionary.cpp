// Dictionary entries, their forms and senses, and the small inline layer of
// the dictionary road.
#include <string>
#include <vector>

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


DictRun read_xr(TeiWalk& w, std::size_t i) {
  const xml::Open& tag = std::get<xml::Open>(w.tokens[i]);
  std::vector<std::string> genoses;
  if (auto type = find_attribute_value(tag, "type")) genoses = genoses_of(xref_type_genos(*type));
  DictRun run;
  std::size_t k = i + 1;
  for (;;) {
    if (!w.has(k)) raise_unterminated("xr");
    if (is_close_named(w, k, "xr")) {
      run.next = k + 1;
      return run;
    }
    const xml::Open* open = open_at(w, k);
    if (open != nullptr && open->name == "ref") {
      auto [text, next] = read_tei_element_text(w, k + 1, "ref");
      std::string param;
      if (auto target = find_attribute_value(*open, "target")) {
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

// `symbol` around the content of the element at i, read by the dictionary layer.
void wrap_dict_run(DictRun& run, std::string_view symbol, std::optional<std::string>& genos) {
  Inlines inner = std::move(run.inlines);
  run.inlines.clear();
  run.inlines.push_back(make_dict_sim(std::string(symbol), std::move(inner), genoses_of(std::move(genos))));
}

DictRun dict_grammar(TeiWalk& w, std::size_t i) {
  auto [text, next] = read_tei_element_text(w, i + 1, std::get<xml::Open>(w.tokens[i]).name);
  DictRun run;
  run.inlines.push_back(make_dict_sim("&", make_plain_inlines(std::move(text))));
  run.next = next;
  return run;
}

bool is_grammar_element(std::string_view n) {
  return n == "pos" || n == "gen" || n == "tns" || n == "gram" || n == "mood" || n == "number";
}

void dict_text(DictRun& run, std::string_view raw) {
  NodeText text = decoded_collapsed_text(raw);
  if (!uni::is_blank(text)) run.inlines.push_back(make_plain_text(std::move(text)));
}

// ---- forms ----

struct EntryState {
  std::string headword;
  Blocks children;
  std::uint64_t senses = 0;
};

// A text-only element of a form: its text, when not empty, as a dictionary paragraph.
std::size_t form_text(TeiWalk& w, std::size_t k, const std::string& type, EntryState& e, bool survey) {
  const xml::Open& open = std::get<xml::Open>(w.tokens[k]);
  auto [text, next] = read_tei_element_text(w, k + 1, open.name);
  if (survey) {
    if (open.name == "orth" && type == "lemma" && e.headword.empty()) e.headword = std::move(text);
  } else if (open.name == "orth") {
    if (type == "lemma" && e.headword.empty())
      e.headword = std::move(text);
    else if (!text.empty())
      e.children.push_back(make_dict_paragraph(type == "inflected" ? "=*" : "=~", make_plain_inlines(std::move(text))));
  } else if (open.name == "pron") {
    auto notation = find_attribute_value(open, "notation");
    std::string genos = notation && *notation == "respell" ? "respell" : "ipa";
    if (!text.empty()) e.children.push_back(make_dict_paragraph("=%", make_plain_inlines(std::move(text)), {genos}));
  } else if (!text.empty()) {
    e.children.push_back(make_dict_paragraph("=-", make_plain_inlines(std::move(text))));
  }
  return next;
}

// ---- senses ----

struct SenseState {
  Inlines pending;
  Blocks children;
  std::uint64_t subsenses = 0;
};

void flush_sense(SenseState& s) {
  trim_outer_texts(s.pending);
  if (!s.pending.empty()) s.children.push_back(make_paragraph(std::move(s.pending)));
  s.pending.clear();
}

void add_to_sense(SenseState& s, Inlines& more, bool always_space) {
  if (!always_space && more.empty()) return;
  if (!s.pending.empty()) s.pending.push_back(make_plain_text(" "));
  append_inlines(s.pending, std::move(more));
}

BlockRead finish_sense(SenseState& s, std::uint64_t number, std::size_t next) {
  flush_sense(s);
  Block b = make_para_block(":", false, {}, std::move(s.children));
  Taxis& taxis = std::get<ParaSimmere>(b.node).taxis;
  taxis.state = Taxis::State::Number;
  taxis.number = number;
  return {std::move(b), next};
}

BlockRead finish_entry(EntryState& e, std::optional<std::uint64_t> number, std::size_t next) {
  Block b = make_para_block("!", false, make_plain_inlines(std::move(e.headword)), std::move(e.children));
  if (number) {
    Taxis& taxis = std::get<ParaSimmere>(b.node).taxis;
    taxis.state = Taxis::State::Number;
    taxis.number = *number;
  }
  return {std::move(b), next};
}

// ---- the reader ----

enum class FrameType { Entry, Form, Sense, Inlines, Cit };

// What the caller of an inline run does with it.
enum class Role { Element, Definition, Etymology, CitQuote };

// One open element of the dictionary road. Entries, forms, senses and inline
// runs each count one level of nesting; a citation counts none, as it only
// walks its children.
struct DictionaryFrame {
  FrameType type = FrameType::Entry;
  std::string_view end;
  // an entry
  EntryState entry;
  std::optional<std::uint64_t> number;
  // a form: its type, and the entry its texts go to
  std::string form_type;
  std::size_t entry_at = 0;
  // a sense
  SenseState sense;
  std::uint64_t sense_number = 0;
  // an inline run, and what becomes of it
  DictRun run;
  Role role = Role::Element;
  bool wrapped = false;
  std::string_view symbol;
  std::optional<std::string> genos;
  std::optional<std::string_view> lang;
  // a citation
  bool translation = false;
};

// A survey takes the same steps, and so meets the same failures, but keeps
// of an entry only its lemma and its number.
class DictReader {
 public:
  DictReader(TeiWalk& w, bool survey) : w_(w), base_(w.depth), survey_(survey) {
    // Enough for most entries: a frame is large, and growing moves each.
    frames_.reserve(8);
  }
  ~DictReader() { w_.depth = base_; }
  DictReader(const DictReader&) = delete;
  DictReader& operator=(const DictReader&) = delete;

  BlockRead read(std::size_t start, std::optional<std::uint64_t> number, std::string_view end) {
    push_entry(number, end);
    k_ = start;
    for (;;) {
      switch (frames_.back().type) {
        case FrameType::Entry:
          if (std::optional<Block> done = step_entry()) return {std::move(*done), k_};
          break;
        case FrameType::Form: step_form(); break;
        case FrameType::Sense: step_sense(); break;
        case FrameType::Inlines: step_inlines(); break;
        case FrameType::Cit: step_cit(); break;
      }
    }
  }

 private:
  TeiWalk& w_;
  std::size_t base_;
  bool survey_;
  std::vector<DictionaryFrame> frames_;
  std::size_t k_ = 0;

  DictionaryFrame& push(FrameType type) {
    if (type != FrameType::Cit && ++w_.depth > kMaxNestingDepth) raise_too_deep(kDepthWhat);
    DictionaryFrame& f = frames_.emplace_back();
    f.type = type;
    return f;
  }

  // A frame is done with where it stands, then dropped.
  void pop() {
    if (frames_.back().type != FrameType::Cit) --w_.depth;
    frames_.pop_back();
  }

  DictionaryFrame& parent() { return frames_[frames_.size() - 2]; }

  void push_entry(std::optional<std::uint64_t> number, std::string_view end) {
    DictionaryFrame& f = push(FrameType::Entry);
    f.number = number;
    f.end = end;
  }

  void push_inlines(Role role, std::string_view end) {
    DictionaryFrame& f = push(FrameType::Inlines);
    f.role = role;
    f.end = end;
  }

  // The element at k_ as a piece of an inline run.
  void read_element() {
    const xml::Open& open = std::get<xml::Open>(w_.tokens[k_]);
    if (open.self_closing()) {
      Inlines none;
      deliver_element(frames_.back(), none);
      ++k_;
      return;
    }
    std::string_view n = open.name;
    if (n == "xr") {
      DictRun xr = read_xr(w_, k_);
      deliver_element(frames_.back(), xr.inlines);
      k_ = xr.next;
      return;
    }
    if (n == "cit") {
      std::string_view type = find_attribute_value(open, "type").value_or("example");
      push(FrameType::Cit).translation = type == "translation" || type == "translationEquivalent";
      ++k_;
      return;
    }
    if (is_grammar_element(n)) {
      DictRun grammar = dict_grammar(w_, k_);
      deliver_element(frames_.back(), grammar.inlines);
      k_ = grammar.next;
      return;
    }
    std::optional<std::string> genos;
    bool wrapped = false;
    std::string_view symbol;
    if (n == "usg") {
      if (auto type = find_attribute_value(open, "type")) genos = usage_type_genos(*type);
      wrapped = true;
      symbol = "[";
    } else if (n == "quote" || n == "mentioned") {
      wrapped = true;
      symbol = "~";
    }
    push_inlines(Role::Element, n);  // note and any other element: the content as it is
    DictionaryFrame& f = frames_.back();
    f.wrapped = wrapped;
    f.symbol = symbol;
    f.genos = std::move(genos);
    ++k_;
  }

  // An element's inlines, to the frame that read the element.
  void deliver_element(DictionaryFrame& to, Inlines& inlines) {
    if (survey_) return;
    switch (to.type) {
      case FrameType::Entry:
        if (!inlines.empty()) to.entry.children.push_back(make_paragraph(std::move(inlines)));
        break;
      case FrameType::Sense: add_to_sense(to.sense, inlines, false); break;
      case FrameType::Inlines: append_inlines(to.run.inlines, std::move(inlines)); break;
      case FrameType::Form:
      case FrameType::Cit: break;  // they read no inline elements
    }
  }

  std::optional<Block> step_entry() {
    DictionaryFrame& f = frames_.back();
    if (!w_.has(k_)) raise_unterminated("entry");
    const xml::Open* open = open_at(w_, k_);
    if (open == nullptr) {
      if (is_close_named(w_, k_, f.end)) {
        BlockRead entry = finish_entry(f.entry, f.number, ++k_);
        pop();
        if (frames_.empty()) return std::move(entry.block);
        if (!survey_) frames_.back().entry.children.push_back(std::move(entry.block));  // a related entry
        return std::nullopt;
      }
      ++k_;
      return std::nullopt;
    }
    std::string_view n = open->name;
    if (n == "form") {
      std::string type(find_attribute_value(*open, "type").value_or("lemma"));
      std::size_t at = frames_.size() - 1;
      DictionaryFrame& form = push(FrameType::Form);
      form.form_type = std::move(type);
      form.entry_at = at;
      ++k_;
    } else if (n == "sense") {
      std::uint64_t number = ++f.entry.senses;
      push(FrameType::Sense).sense_number = number;
      ++k_;
    } else if (n == "gramGrp") {
      auto [text, next] = read_tei_element_text(w_, k_ + 1, "gramGrp");
      if (!text.empty() && !survey_)
        f.entry.children.push_back(make_dict_paragraph("=<", make_plain_inlines(std::move(text))));
      k_ = next;
    } else if (n == "etym") {
      push_inlines(Role::Etymology, "etym");
      ++k_;
    } else if (n == "note" || n == "xr" || n == "usg") {
      read_element();
    } else if (n == "re") {
      push_entry(parse_entry_number(*open), "re");
      ++k_;
    } else {
      ++k_;
    }
    return std::nullopt;
  }

  void step_form() {
    if (!w_.has(k_)) raise_unterminated("form");
    if (is_close_named(w_, k_, "form")) {
      pop();
      ++k_;
      return;
    }
    const xml::Open* open = open_at(w_, k_);
    if (open == nullptr) {
      ++k_;
      return;
    }
    std::string_view n = open->name;
    DictionaryFrame& f = frames_.back();
    if (n == "orth" || n == "pron" || n == "hyph" || n == "syll") {
      k_ = form_text(w_, k_, f.form_type, frames_[f.entry_at].entry, survey_);
    } else if (n == "form") {
      auto own = find_attribute_value(*open, "type");
      std::string type = own ? std::string(*own) : f.form_type;
      std::size_t at = f.entry_at;
      DictionaryFrame& inner = push(FrameType::Form);
      inner.form_type = std::move(type);
      inner.entry_at = at;
      ++k_;
    } else {
      ++k_;
    }
  }

  void step_sense() {
    if (!w_.has(k_)) raise_unterminated("sense");
    DictionaryFrame& f = frames_.back();
    if (const xml::Open* open = open_at(w_, k_)) {
      if (open->name == "def") {
        push_inlines(Role::Definition, "def");
        ++k_;
      } else if (open->name == "sense") {
        flush_sense(f.sense);
        std::uint64_t number = ++f.sense.subsenses;
        push(FrameType::Sense).sense_number = number;
        ++k_;
      } else {
        read_element();
      }
    } else if (const xml::Close* close = close_at(w_, k_)) {
      if (close->name == "sense" && survey_) {
        pop();
        ++k_;
        return;
      }
      if (close->name == "sense") {
        BlockRead sense = finish_sense(f.sense, f.sense_number, ++k_);
        pop();
        DictionaryFrame& to = frames_.back();  // an entry or a sense
        (to.type == FrameType::Entry ? to.entry.children : to.sense.children).push_back(std::move(sense.block));
        return;
      }
      ++k_;
    } else {
      if (!survey_) {
        DictRun piece;
        dict_text(piece, std::get<xml::Text>(w_.tokens[k_]).text);
        add_to_sense(f.sense, piece.inlines, false);
      }
      ++k_;
    }
  }

  void step_inlines() {
    DictionaryFrame& f = frames_.back();
    if (!w_.has(k_)) raise_unterminated(f.end);
    if (is_close_named(w_, k_, f.end)) {
      trim_outer_texts(f.run.inlines);
      ++k_;
      if (!survey_) {
        if (f.wrapped) wrap_dict_run(f.run, f.symbol, f.genos);
        finish_inlines(f, parent());
      }
      pop();
      return;
    }
    const xml::Token& token = w_.tokens[k_];
    if (std::holds_alternative<xml::Open>(token)) {
      read_element();
      return;
    }
    if (const auto* t = std::get_if<xml::Text>(&token); t != nullptr && !survey_) dict_text(f.run, t->text);
    ++k_;
  }

  void finish_inlines(DictionaryFrame& done, DictionaryFrame& to) {
    Inlines& inlines = done.run.inlines;
    switch (done.role) {
      case Role::Element: deliver_element(to, inlines); break;
      case Role::Definition: add_to_sense(to.sense, inlines, true); break;
      case Role::Etymology:
        if (!inlines.empty()) to.entry.children.push_back(make_dict_paragraph("=&", std::move(inlines)));
        break;
      case Role::CitQuote:
        if (to.translation) {
          std::vector<std::string> genoses;
          if (done.lang) {
            if (auto genos = genos_for_info_word(*done.lang)) genoses.push_back(std::move(*genos));
          }
          to.run.inlines.push_back(make_dict_sim("{", std::move(inlines), std::move(genoses)));
        } else {
          to.run.inlines.push_back(make_dict_sim("~", std::move(inlines)));
        }
        break;
    }
  }

  void step_cit() {
    if (!w_.has(k_)) raise_unterminated("cit");
    if (is_close_named(w_, k_, "cit")) {
      ++k_;
      deliver_element(parent(), frames_.back().run.inlines);
      pop();
      return;
    }
    const xml::Open* open = open_at(w_, k_);
    if (open != nullptr && open->name == "quote") {
      std::optional<std::string_view> lang = find_attribute_value(*open, "xml:lang");
      if (!lang) lang = find_attribute_value(*open, "lang");
      push_inlines(Role::CitQuote, "quote");
      frames_.back().lang = lang;
      ++k_;
      return;
    }
    if (open != nullptr && (open->name == "bibl" || open->name == "author")) {
      auto [text, next] = read_tei_element_text(w_, k_ + 1, open->name);
      if (!text.empty() && !survey_) {
        DictionaryFrame& f = frames_.back();
        f.run.inlines.push_back(make_plain_text(" "));
        f.run.inlines.push_back(make_dict_sim(",", make_plain_inlines(std::move(text)), {"author"}));
      }
      k_ = next;
      return;
    }
    ++k_;
  }
};

}  // namespace

std::optional<std::uint64_t> parse_entry_number(const xml::Open& open) {
  auto n = find_attribute_value(open, "n");
  if (!n) return std::nullopt;
  return parse_unsigned_attribute(*n);
}

BlockRead parse_tei_entry(TeiWalk& w, std::size_t start, std::optional<std::uint64_t> number,
                          std::string_view end) {
  DictReader reader(w, false);
  return reader.read(start, number, end);
}

BlockRead survey_tei_entry(TeiWalk& w, std::size_t start, std::optional<std::uint64_t> number,
                           std::string_view end) {
  DictReader reader(w, true);
  return reader.read(start, number, end);
}

}  // namespace velra::tei
