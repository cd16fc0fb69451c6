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

[[gnu::noinline]] std::optional<Kind> kind_of(std::string_view name) {
  auto found = element_table().find(name);
  if (found == element_table().end()) return std::nullopt;
  return found->second;
}

[[gnu::noinline]] bool is_strong(const XmlOpen& open) {
  auto rend = find_attribute_value(open.attrs, "rend");
  return rend && (*rend == "b" || *rend == "bold");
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

[[noreturn, gnu::noinline]] void raise_unsupported_inline(const TeiWalk& w, std::size_t i) {
  std::string m = "unsupported ";
  m += format_xml_token_debug(w.tokens[i]);
  m += " inline (near: \"...";
  m += near_context(w, i);
  m += "\")";
  raise(make_tei_import_error(std::move(m)));
}

// Reads the content of the element whose start tag is at i; its hoisted
// blocks join `run`, and the inlines are handed back.
[[gnu::noinline]] Inlines content(TeiWalk& w, std::size_t i, TeiInlineRun& run, std::size_t& next,
                                  NoteCounter& notes) {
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
    run.inlines.push_back(Inline{Monosim{">", param_for_label(target.substr(1)), {}}});
    return next;
  }
  if (!open.self_closing) inner = content(w, i, run, next, notes);
  if (inner.empty()) {
    run.inlines.push_back(make_link_inline(std::string(target)));
  } else {
    append_inlines(run.inlines, std::move(inner));
    run.inlines.push_back(make_plain_text(" ("));
    run.inlines.push_back(make_link_inline(std::string(target)));
    run.inlines.push_back(make_plain_text(")"));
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

[[gnu::noinline]] void hoist_note(TeiInlineRun& run, NoteCounter number, Blocks& body) {
  std::string onym = note_onym(number);
  run.inlines.push_back(Inline{Deixis{"^", onym, {}}});
  run.blocks.push_back(make_footnote_block(std::move(onym), std::move(body)));
}

[[gnu::noinline]] std::size_t read_note(TeiWalk& w, std::size_t i, TeiInlineRun& run, NoteCounter& notes) {
  NoteCounter before = notes;
  NoteCounter number = ++notes;
  BlocksRead body = read_tei_note_body(w, i + 1, notes);
  if (note_is_empty(body.blocks))
    notes = before;
  else
    hoist_note(run, number, body.blocks);
  return body.next;
}

[[gnu::noinline]] std::size_t read_choice(TeiWalk& w, std::size_t i, TeiInlineRun& run, NoteCounter& notes) {
  Inlines corrected;
  Inlines uncorrected;
  std::size_t k = i + 1;
  for (;;) {
    const XmlToken& token = next_significant_token(w, k, "choice");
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
    const XmlToken& token = next_significant_token(w, k, "list");
    if (const auto* open = std::get_if<XmlOpen>(&token)) {
      const std::string& n = open->name;
      if (n == "item" || n == "head" || n == "label" || n == "person") {
        if (open->self_closing) {
          ++k;
          continue;
        }
        if (first) {
          if (!run.inlines.empty()) run.inlines.push_back(make_plain_text(" "));
        } else {
          run.inlines.push_back(make_plain_text("; "));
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

[[gnu::noinline]] bool is_verse_quote(const TeiWalk& w, std::size_t i) {
  const XmlOpen& open = std::get<XmlOpen>(w.tokens[i]);
  if (auto type = find_attribute_value(open.attrs, "type"); type && *type == "verse") return true;
  const XmlOpen* first = open_at(w, first_significant(w, i + 1));
  return first != nullptr && (first->name == "l" || first->name == "lg" || first->name == "sp");
}

[[gnu::noinline]] void push_quotation(TeiInlineRun& run, Inlines& inner, Blocks& hoisted) {
  run.inlines.push_back(make_endo_simmere("\"\"", std::move(inner)));
  append_blocks(run.blocks, std::move(hoisted));
}

[[gnu::noinline]] std::size_t read_quote(TeiWalk& w, std::size_t i, TeiInlineRun& run, NoteCounter& notes) {
  if (is_verse_quote(w, i)) {
    TeiInlineRun quoted = parse_tei_verse_quote(w, i + 1, notes);
    push_quotation(run, quoted.inlines, quoted.blocks);
    return quoted.next;
  }
  if (std::get<XmlOpen>(w.tokens[i]).self_closing) return i + 1;
  std::size_t next = i + 1;
  Inlines inner = content(w, i, run, next, notes);
  trim_inline_run(inner);
  Blocks none;
  push_quotation(run, inner, none);
  return next;
}

[[gnu::noinline]] void push_wrapped(TeiInlineRun& run, std::string_view symbol, std::string_view genos,
                                    Inlines& inner) {
  std::vector<std::string> genoses;
  if (!genos.empty()) genoses.emplace_back(genos);
  run.inlines.push_back(make_endo_simmere(std::string(symbol), std::move(inner), std::move(genoses)));
}

// Wraps the element's content in one endo-simmere with at most one genos.
[[gnu::noinline]] std::size_t wrap(TeiWalk& w, std::size_t i, TeiInlineRun& run, NoteCounter& notes,
                                   std::string_view symbol, std::string_view genos = {}) {
  std::size_t next = i + 1;
  Inlines inner = content(w, i, run, next, notes);
  push_wrapped(run, symbol, genos, inner);
  return next;
}

[[gnu::noinline]] std::size_t read_foreign(TeiWalk& w, std::size_t i, TeiInlineRun& run, NoteCounter& notes) {
  const XmlOpen& open = std::get<XmlOpen>(w.tokens[i]);
  std::size_t next = i + 1;
  Inlines inner = content(w, i, run, next, notes);
  std::vector<std::string> genoses{"foreign"};
  if (auto lang = find_attribute_value(open.attrs, "xml:lang")) {
    if (auto genos = genos_for_info_word(uni::to_lower(*lang))) genoses.push_back(std::move(*genos));
  }
  run.inlines.push_back(make_endo_simmere("/", std::move(inner), std::move(genoses)));
  return next;
}

[[gnu::noinline]] std::size_t read_line(TeiWalk& w, std::size_t i, TeiInlineRun& run, NoteCounter& notes) {
  std::size_t next = i + 1;
  Inlines line = content(w, i, run, next, notes);
  trim_inline_run(line);
  if (!run.inlines.empty()) run.inlines.push_back(make_plain_text(" / "));
  append_inlines(run.inlines, std::move(line));
  return next;
}

[[gnu::noinline]] std::size_t read_bibl(TeiWalk& w, std::size_t i, TeiInlineRun& run, NoteCounter& notes) {
  std::size_t next = i + 1;
  Inlines cited = content(w, i, run, next, notes);
  if (!run.inlines.empty()) {
    const auto* last = std::get_if<PlainText>(&run.inlines.back().node);
    bool ends_blank = last != nullptr && uni::white_space_before(last->text, last->text.size()) != 0;
    if (!ends_blank) run.inlines.push_back(make_plain_text(" "));
  }
  append_inlines(run.inlines, std::move(cited));
  run.inlines.push_back(make_plain_text(" "));
  return next;
}

// The content as it is, after a blank when `spaced` and the run holds something.
[[gnu::noinline]] std::size_t read_passed_through(TeiWalk& w, std::size_t i, TeiInlineRun& run, NoteCounter& notes,
                                                  bool spaced) {
  std::size_t next = i + 1;
  Inlines inner = content(w, i, run, next, notes);
  if (spaced && !run.inlines.empty()) run.inlines.push_back(make_plain_text(" "));
  append_inlines(run.inlines, std::move(inner));
  return next;
}

[[gnu::noinline]] void append_plain(TeiInlineRun& run, const char* text) { run.inlines.push_back(make_plain_text(text)); }

[[gnu::noinline]] std::size_t read_milestone(TeiWalk& w, std::size_t i, TeiInlineRun& run) {
  std::optional<Milestone> m = milestone_of(std::get<XmlOpen>(w.tokens[i]));
  if (m)
    run.inlines.push_back(Inline{std::move(*m)});
  else
    run.inlines.push_back(make_plain_text(" "));
  return skip_whole(w, i);
}

// Kept small: it stands on the stack once for every level of inline nesting.
[[gnu::noinline]] std::size_t read_inline_element(TeiWalk& w, std::size_t i, TeiInlineRun& run,
                                                  NoteCounter& notes) {
  const XmlOpen& open = std::get<XmlOpen>(w.tokens[i]);
  std::optional<Kind> known = kind_of(open.name);
  if (!known) raise_unsupported_inline(w, i);
  Kind kind = *known;

  switch (kind) {  // elements that handle a self-closing tag themselves
    case Kind::Term: return wrap(w, i, run, notes, "/", "term");
    case Kind::SoCalled: return wrap(w, i, run, notes, "\"\"");
    case Kind::Stage: return wrap(w, i, run, notes, ":(");
    case Kind::Quote: return read_quote(w, i, run, notes);
    case Kind::Ref: return read_reference(w, i, run, notes);
    case Kind::Choice: return read_choice(w, i, run, notes);
    case Kind::Break:
      append_plain(run, " ");
      return pass_start_tag(w, i);
    case Kind::Milestone: return read_milestone(w, i, run);
    case Kind::Gap:
      append_plain(run, "[\u2026]");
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
    case Kind::Hi: return wrap(w, i, run, notes, is_strong(open) ? "*" : "/");
    case Kind::Title: return wrap(w, i, run, notes, "/", "title");
    case Kind::Foreign: return read_foreign(w, i, run, notes);
    case Kind::Annotation: return wrap(w, i, run, notes, ",", open.name);
    case Kind::Q: return wrap(w, i, run, notes, "\"\"", has_attribute(open, "who") ? "said" : "");
    case Kind::Said: return wrap(w, i, run, notes, "\"\"", "said");
    case Kind::Note: return read_note(w, i, run, notes);
    case Kind::Line: return read_line(w, i, run, notes);
    case Kind::Bibl: return read_bibl(w, i, run, notes);
    case Kind::List: return read_inline_list(w, i, run, notes);
    case Kind::Spaced: return read_passed_through(w, i, run, notes, true);
    case Kind::Transparent: return read_passed_through(w, i, run, notes, false);
    default: break;
  }
  return i + 1;  // unreachable: every kind is handled above
}

[[gnu::noinline]] void append_text(TeiInlineRun& run, const std::string& raw) {
  std::string text = collapse_whitespace(decode_xml_entities(raw));
  if (!text.empty()) run.inlines.push_back(make_plain_text(std::move(text)));
}

}  // namespace

TeiInlineRun parse_tei_inlines(TeiWalk& w, std::size_t start, std::string_view end, NoteCounter& notes) {
  DepthGuard guard(w.depth, kDepthWhat);
  TeiInlineRun run;
  std::size_t i = start;
  for (;;) {
    if (i >= w.size()) raise_unterminated(end);
    const XmlToken& token = w.tokens[i];
    if (const auto* t = std::get_if<XmlText>(&token)) {
      append_text(run, t->text);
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
  raise_unterminated(name);
}

}  // namespace velra::tei
