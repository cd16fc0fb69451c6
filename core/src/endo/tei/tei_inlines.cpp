#include <string>
#include <unordered_map>

#include "endo/tei/tei_readers.h"
#include "lib/unicode.h"
#include "lib/white_space.h"

namespace velra::tei {

namespace {

enum class Kind {
  Emph,
  Hi,
  Title,
  Foreign,
  Term,
  Annotation,  // gloss, label, corr, sic, supplied, unclear, del
  Q,
  Said,
  SoCalled,
  Quote,
  Stage,
  Ref,
  Note,
  Choice,
  Line,
  Break,  // lb, pb
  Milestone,
  Gap,
  Bibl,
  List,
  Spaced,       // block-like wrappers: a blank before their content
  Transparent,  // the tag leaves no trace
  Cit,
  SkipWhole,
  Idno,
  Anchor,  // anchor, delSpan, addSpan
};

const std::unordered_map<std::string_view, Kind>& element_table() {
  static const std::unordered_map<std::string_view, Kind> table = [] {
    std::unordered_map<std::string_view, Kind> t = {
        {"emph", Kind::Emph},         {"hi", Kind::Hi},         {"title", Kind::Title},
        {"foreign", Kind::Foreign},   {"term", Kind::Term},     {"q", Kind::Q},
        {"said", Kind::Said},         {"soCalled", Kind::SoCalled}, {"quote", Kind::Quote},
        {"stage", Kind::Stage},       {"ref", Kind::Ref},       {"ptr", Kind::Ref},
        {"note", Kind::Note},         {"choice", Kind::Choice}, {"l", Kind::Line},
        {"lb", Kind::Break},          {"pb", Kind::Break},      {"milestone", Kind::Milestone},
        {"gap", Kind::Gap},           {"bibl", Kind::Bibl},     {"list", Kind::List},
        {"cit", Kind::Cit},           {"idno", Kind::Idno},     {"anchor", Kind::Anchor},
        {"delSpan", Kind::Anchor},    {"addSpan", Kind::Anchor},
    };
    for (std::string_view n : {"gloss", "label", "corr", "sic", "supplied", "unclear", "del"})
      t.emplace(n, Kind::Annotation);
    for (std::string_view n :
         {"p", "ab", "div", "text", "body", "head", "dateline", "opener", "closer", "salute", "signed"})
      t.emplace(n, Kind::Spaced);
    for (std::string_view n :
         {"s",        "w",        "rs",         "ex",       "add",     "num",       "seg",
          "name",     "date",     "time",       "span",     "abbr",    "expan",     "author",
          "orgName",  "measure",  "surname",    "genName",  "addName", "persName",  "forename",
          "roleName", "nameLink", "placeName",  "dateRange", "mentioned"})
      t.emplace(n, Kind::Transparent);
    for (std::string_view n : {"figure", "desc", "space", "app", "reg", "castList", "castGroup", "listPerson"})
      t.emplace(n, Kind::SkipWhole);
    return t;
  }();
  return table;
}

bool passed_stray_close(std::string_view name) {
  for (std::string_view n : {"cit", "l", "p", "q", "sp", "note", "quote", "person", "persName"})
    if (name == n) return true;
  return false;
}

// The last 60 characters of the last non-blank text before the token at i.
std::string near_context(const TeiWalk& w, std::size_t i) {
  while (i > 0) {
    --i;
    const auto* t = std::get_if<XmlText>(&w.tokens[i]);
    if (t == nullptr) continue;
    std::string_view trimmed = uni::trim(t->text);
    if (trimmed.empty()) continue;
    std::size_t pos = trimmed.size();
    for (int k = 0; k < 60 && pos > 0; ++k) uni::prev(trimmed, pos);
    return std::string(trimmed.substr(pos));
  }
  return {};
}

[[noreturn]] void raise_unsupported_inline(const TeiWalk& w, std::size_t i) {
  std::string m = "unsupported ";
  m += format_xml_token_debug(w.tokens[i]);
  m += " inline (near: \"...";
  m += near_context(w, i);
  m += "\")";
  raise(make_tei_import_error(std::move(m)));
}

void append_inlines(Inlines& to, Inlines&& from) {
  if (to.empty()) {
    to = std::move(from);
    return;
  }
  to.reserve(to.size() + from.size());
  for (Inline& in : from) to.push_back(std::move(in));
}

void append_blocks(Blocks& to, Blocks&& from) {
  if (to.empty()) {
    to = std::move(from);
    return;
  }
  to.reserve(to.size() + from.size());
  for (Block& b : from) to.push_back(std::move(b));
}

// Reads the content of the element whose start tag is at i; its hoisted
// blocks join `run`, and the inlines are handed back.
Inlines content(TeiWalk& w, std::size_t i, TeiInlineRun& run, std::size_t& next, NoteCounter& notes) {
  const XmlOpen& open = std::get<XmlOpen>(w.tokens[i]);
  TeiInlineRun inner = parse_tei_inlines(w, i + 1, open.name, notes);
  append_blocks(run.blocks, std::move(inner.blocks));
  next = inner.next;
  return std::move(inner.inlines);
}

[[gnu::noinline]] std::size_t read_reference(TeiWalk& w, std::size_t i, TeiInlineRun& run, NoteCounter& notes) {
  const XmlOpen& open = std::get<XmlOpen>(w.tokens[i]);
  std::string_view target = find_attribute_value(open.attrs, "target").value_or(std::string_view());
  std::size_t next = i + 1;
  Inlines inner;
  if (target.empty()) {
    if (!open.self_closing) append_inlines(run.inlines, content(w, i, run, next, notes));
    return next;
  }
  if (target.front() == '#') {
    if (!open.self_closing) {
      // A reference to a note right after it gives way to the note's callout.
      std::size_t k = w.next_close(open.name, i + 1);
      if (k < w.size()) {
        std::size_t after = w.first_significant_cached(k + 1);
        const XmlOpen* note = open_at(w, after);
        if (note != nullptr && note->name == "note") {
          auto id = find_attribute_value(note->attrs, "xml:id");
          if (id && *id == target.substr(1)) return after;
        }
      }
      append_inlines(run.inlines, content(w, i, run, next, notes));
    }
    run.inlines.push_back(Inline{Monosim{">", std::string(target.substr(1)), {}}});
    return next;
  }
  if (!open.self_closing) inner = content(w, i, run, next, notes);
  if (inner.empty()) {
    run.inlines.push_back(make_link_inline(std::string(target)));
  } else {
    append_inlines(run.inlines, std::move(inner));
    run.inlines.push_back(plain(" ("));
    run.inlines.push_back(make_link_inline(std::string(target)));
    run.inlines.push_back(plain(")"));
  }
  return next;
}

bool note_is_empty(const Blocks& blocks) {
  for (const Block& b : blocks) {
    const auto* p = std::get_if<Paragraph>(&b.node);
    if (p == nullptr || !p->inlines.empty()) return false;
  }
  return true;
}

[[gnu::noinline]] std::size_t read_note(TeiWalk& w, std::size_t i, TeiInlineRun& run, NoteCounter& notes) {
  NoteCounter before = notes;
  ++notes;
  std::string onym = note_onym(notes);
  BlocksRead body = read_tei_note_body(w, i + 1, notes);
  if (note_is_empty(body.blocks)) {
    notes = before;
    return body.next;
  }
  run.inlines.push_back(Inline{Deixis{"^", onym, {}}});
  run.blocks.push_back(make_footnote_block(std::move(onym), std::move(body.blocks)));
  return body.next;
}

[[gnu::noinline]] std::size_t read_choice(TeiWalk& w, std::size_t i, TeiInlineRun& run, NoteCounter& notes) {
  Inlines corrected;
  Inlines uncorrected;
  std::size_t k = i + 1;
  for (;;) {
    if (k >= w.size()) raise(unterminated_tei_error("choice"));
    const XmlToken& token = w.tokens[k];
    if (is_blank_text(token)) {
      ++k;
      continue;
    }
    if (const auto* open = std::get_if<XmlOpen>(&token)) {
      bool corr = open->name == "corr" || open->name == "reg" || open->name == "expan";
      bool sic = open->name == "sic" || open->name == "abbr" || open->name == "orig";
      if (corr || sic) {
        TeiInlineRun reading = parse_tei_inlines(w, k + 1, open->name, notes);
        (corr ? corrected : uncorrected) = std::move(reading.inlines);
        k = reading.next;
        continue;
      }
    } else if (const auto* close = std::get_if<XmlClose>(&token); close != nullptr && close->name == "choice") {
      append_inlines(run.inlines, std::move(corrected.empty() ? uncorrected : corrected));
      return k + 1;
    }
    raise_unsupported(token, "in <choice>");
  }
}

[[gnu::noinline]] std::size_t read_inline_list(TeiWalk& w, std::size_t i, TeiInlineRun& run,
                                               NoteCounter& notes) {
  std::size_t k = i + 1;
  bool first = true;
  for (;;) {
    if (k >= w.size()) raise(unterminated_tei_error("list"));
    const XmlToken& token = w.tokens[k];
    if (is_blank_text(token)) {
      ++k;
      continue;
    }
    if (const auto* open = std::get_if<XmlOpen>(&token)) {
      const std::string& n = open->name;
      if (n == "item" || n == "head" || n == "label" || n == "person") {
        if (open->self_closing) {
          ++k;
          continue;
        }
        if (first) {
          if (!run.inlines.empty()) run.inlines.push_back(plain(" "));
        } else {
          run.inlines.push_back(plain("; "));
        }
        first = false;
        std::size_t next = k + 1;
        Inlines item = content(w, k, run, next, notes);
        append_inlines(run.inlines, std::move(item));
        k = next;
        continue;
      }
      if (n == "pb" || n == "lb" || n == "milestone") {
        k = pass_start_tag(w, k);
        continue;
      }
    } else if (const auto* close = std::get_if<XmlClose>(&token); close != nullptr && close->name == "list") {
      return k + 1;
    }
    raise_unsupported(token, "in an inline list");
  }
}

[[gnu::noinline]] std::size_t read_quote(TeiWalk& w, std::size_t i, TeiInlineRun& run, NoteCounter& notes) {
  const XmlOpen& open = std::get<XmlOpen>(w.tokens[i]);
  bool verse = false;
  if (auto type = find_attribute_value(open.attrs, "type"); type && *type == "verse") verse = true;
  if (!verse) {
    const XmlOpen* first = open_at(w, first_significant(w, i + 1));
    verse = first != nullptr && (first->name == "l" || first->name == "lg" || first->name == "sp");
  }
  if (verse) {
    TeiInlineRun quoted = parse_tei_verse_quote(w, i + 1, notes);
    run.inlines.push_back(make_endo_simmere("\"\"", std::move(quoted.inlines)));
    append_blocks(run.blocks, std::move(quoted.blocks));
    return quoted.next;
  }
  if (open.self_closing) return i + 1;
  std::size_t next = i + 1;
  Inlines inner = content(w, i, run, next, notes);
  trim_inline_run(inner);
  run.inlines.push_back(make_endo_simmere("\"\"", std::move(inner)));
  return next;
}

// Wraps the element's content in one endo-simmere.
std::size_t wrap(TeiWalk& w, std::size_t i, TeiInlineRun& run, NoteCounter& notes, std::string symbol,
                 std::vector<std::string> genoses = {}) {
  std::size_t next = i + 1;
  Inlines inner = content(w, i, run, next, notes);
  run.inlines.push_back(make_endo_simmere(std::move(symbol), std::move(inner), std::move(genoses)));
  return next;
}

[[gnu::noinline]] std::size_t read_inline_element(TeiWalk& w, std::size_t i, TeiInlineRun& run,
                                                  NoteCounter& notes) {
  const XmlOpen& open = std::get<XmlOpen>(w.tokens[i]);
  auto found = element_table().find(open.name);
  if (found == element_table().end()) raise_unsupported_inline(w, i);
  Kind kind = found->second;

  switch (kind) {  // elements that handle a self-closing tag themselves
    case Kind::Term: return wrap(w, i, run, notes, "/", {"term"});
    case Kind::SoCalled: return wrap(w, i, run, notes, "\"\"");
    case Kind::Stage: return wrap(w, i, run, notes, ":(");
    case Kind::Quote: return read_quote(w, i, run, notes);
    case Kind::Ref: return read_reference(w, i, run, notes);
    case Kind::Choice: return read_choice(w, i, run, notes);
    case Kind::Break:
      run.inlines.push_back(plain(" "));
      return pass_start_tag(w, i);
    case Kind::Milestone: {
      std::optional<Milestone> m = milestone_of(open);
      if (m)
        run.inlines.push_back(Inline{std::move(*m)});
      else
        run.inlines.push_back(plain(" "));
      return skip_whole(w, i);
    }
    case Kind::Gap:
      run.inlines.push_back(plain("[\u2026]"));
      return skip_whole(w, i);
    case Kind::Cit: return i + 1;
    case Kind::SkipWhole: return skip_whole(w, i);
    case Kind::Idno: return find_closing_tag(w.tokens, i + 1, open.name);
    case Kind::Anchor: return pass_start_tag(w, i);
    default: break;
  }
  if (open.self_closing) return i + 1;

  switch (kind) {
    case Kind::Emph: return wrap(w, i, run, notes, "/");
    case Kind::Hi: {
      auto rend = find_attribute_value(open.attrs, "rend");
      bool strong = rend && (*rend == "b" || *rend == "bold");
      return wrap(w, i, run, notes, strong ? "*" : "/");
    }
    case Kind::Title: return wrap(w, i, run, notes, "/", {"title"});
    case Kind::Foreign: {
      std::vector<std::string> genoses{"foreign"};
      if (auto lang = find_attribute_value(open.attrs, "xml:lang")) genoses.push_back(uni::to_lower(*lang));
      return wrap(w, i, run, notes, "/", std::move(genoses));
    }
    case Kind::Annotation: return wrap(w, i, run, notes, ",", {open.name});
    case Kind::Q: {
      std::vector<std::string> genoses;
      if (has_attribute(open, "who")) genoses.push_back("said");
      return wrap(w, i, run, notes, "\"\"", std::move(genoses));
    }
    case Kind::Said: return wrap(w, i, run, notes, "\"\"", {"said"});
    case Kind::Note: return read_note(w, i, run, notes);
    case Kind::Line: {
      std::size_t next = i + 1;
      Inlines line = content(w, i, run, next, notes);
      trim_inline_run(line);
      if (!run.inlines.empty()) run.inlines.push_back(plain(" / "));
      append_inlines(run.inlines, std::move(line));
      return next;
    }
    case Kind::Bibl: {
      std::size_t next = i + 1;
      Inlines cited = content(w, i, run, next, notes);
      if (!run.inlines.empty()) {
        const auto* last = std::get_if<PlainText>(&run.inlines.back().node);
        bool ends_blank = false;
        if (last != nullptr && !last->text.empty()) ends_blank = uni::white_space_before(last->text, last->text.size()) != 0;
        if (!ends_blank) run.inlines.push_back(plain(" "));
      }
      append_inlines(run.inlines, std::move(cited));
      run.inlines.push_back(plain(" "));
      return next;
    }
    case Kind::List: return read_inline_list(w, i, run, notes);
    case Kind::Spaced: {
      std::size_t next = i + 1;
      Inlines inner = content(w, i, run, next, notes);
      if (!run.inlines.empty()) run.inlines.push_back(plain(" "));
      append_inlines(run.inlines, std::move(inner));
      return next;
    }
    case Kind::Transparent: {
      std::size_t next = i + 1;
      append_inlines(run.inlines, content(w, i, run, next, notes));
      return next;
    }
    default: break;
  }
  return i + 1;  // unreachable: every kind is handled above
}

}  // namespace

TeiInlineRun parse_tei_inlines(TeiWalk& w, std::size_t start, std::string_view end, NoteCounter& notes) {
  DepthGuard guard(w.depth, kDepthWhat);
  TeiInlineRun run;
  std::size_t i = start;
  for (;;) {
    if (i >= w.size()) raise(unterminated_tei_error(end));
    const XmlToken& token = w.tokens[i];
    if (const auto* t = std::get_if<XmlText>(&token)) {
      std::string text = collapse_whitespace(decode_xml_entities(t->text));
      if (!text.empty()) run.inlines.push_back(plain(std::move(text)));
      ++i;
      continue;
    }
    if (const auto* close = std::get_if<XmlClose>(&token)) {
      if (close->name == end) {
        trim_outer_texts(run.inlines);
        run.next = i + 1;
        return run;
      }
      if (!passed_stray_close(close->name)) raise_unsupported_inline(w, i);
      ++i;
      continue;
    }
    i = read_inline_element(w, i, run, notes);
  }
}

std::pair<std::string, std::size_t> read_tei_element_text(const TeiWalk& w, std::size_t start,
                                                          std::string_view name) {
  std::size_t depth = 0;
  std::string text;
  for (std::size_t i = start; i < w.size(); ++i) {
    const XmlToken& token = w.tokens[i];
    if (const auto* open = std::get_if<XmlOpen>(&token)) {
      if (!open->self_closing) ++depth;
    } else if (const auto* close = std::get_if<XmlClose>(&token)) {
      if (depth == 0 && close->name == name) return {collapse_whitespace(text), i + 1};
      if (depth > 0) --depth;
    } else {
      text += decode_xml_entities(std::get<XmlText>(token).text);
    }
  }
  raise(unterminated_tei_error(name));
}

}  // namespace velra::tei
