#include <string>

#include "endo/tei/tei_readers.h"
#include "lib/white_space.h"

namespace velra::tei {

namespace {

void close_stanza(std::vector<Stanza>& stanzas, Stanza& current) {
  if (current.empty()) return;
  stanzas.push_back(std::move(current));
  current.clear();
}

Block make_stichoi(std::string symbol, Inlines lemma, std::vector<Stanza> stanzas) {
  Stichoi s;
  s.symbol = std::move(symbol);
  s.bracket_matching = true;
  s.lemma = std::move(lemma);
  s.stanzas = std::move(stanzas);
  return Block{std::move(s)};
}

// The texts of a cell's top-level plain texts, trimmed.
std::string cell_text(const Inlines& inlines) {
  std::string text;
  for (const Inline& in : inlines)
    if (const auto* t = std::get_if<PlainText>(&in.node)) text += t->text;
  return std::string(uni::trim(text));
}

[[gnu::noinline]] std::size_t read_row(TeiWalk& w, std::size_t k, Stanza& rows, NoteCounter& notes) {
  std::string line = "| ";
  bool first = true;
  for (;;) {
    const XmlToken& token = next_significant_token(w, k, "row");
    if (is_open_named(w, k, "cell")) {
      TeiInlineRun cell = parse_tei_inlines(w, k + 1, "cell", notes);
      if (!first) line += " | ";
      first = false;
      line += cell_text(cell.inlines);
      k = cell.next;
      continue;
    }
    if (is_close_named(w, k, "row")) {
      line += " |";
      Inlines row;
      row.push_back(make_plain_text(std::move(line)));
      rows.push_back(std::move(row));
      return k + 1;
    }
    raise_unsupported(token, "in <row>");
  }
}

}  // namespace

namespace {

struct LgState {
  std::vector<Stanza> stanzas;
  Stanza current;
  Inlines lemma;
  Blocks hoisted;
};

[[gnu::noinline]] std::size_t lg_line(TeiWalk& w, std::size_t k, LgState& s, NoteCounter& notes) {
  TeiInlineRun line = parse_tei_inlines(w, k + 1, "l", notes);
  s.current.push_back(std::move(line.inlines));
  append_blocks(s.hoisted, std::move(line.blocks));
  return line.next;
}

[[gnu::noinline]] std::size_t lg_nested(TeiWalk& w, std::size_t k, LgState& s, NoteCounter& notes) {
  close_stanza(s.stanzas, s.current);
  LgRead inner = parse_tei_lg(w, k + 1, notes);
  for (Stanza& stanza : std::get<Stichoi>(inner.block.node).stanzas) s.stanzas.push_back(std::move(stanza));
  append_blocks(s.hoisted, std::move(inner.hoisted));
  return inner.next;
}

[[gnu::noinline]] std::size_t lg_head(TeiWalk& w, std::size_t k, LgState& s, NoteCounter& notes) {
  TeiInlineRun head = parse_tei_inlines(w, k + 1, "head", notes);
  s.lemma = std::move(head.inlines);
  append_blocks(s.hoisted, std::move(head.blocks));
  return head.next;
}

[[gnu::noinline]] LgRead finish_lg(LgState& s, std::size_t next) {
  close_stanza(s.stanzas, s.current);
  return {make_stichoi("~", std::move(s.lemma), std::move(s.stanzas)), std::move(s.hoisted), next};
}

}  // namespace

LgRead parse_tei_lg(TeiWalk& w, std::size_t start, NoteCounter& notes) {
  DepthGuard guard(w.depth, kDepthWhat);
  LgState s;
  std::size_t k = start;
  for (;;) {
    const XmlToken& token = next_significant_token(w, k, "lg");
    if (const auto* open = std::get_if<XmlOpen>(&token)) {
      if (open->name == "l") {
        k = open->self_closing ? k + 1 : lg_line(w, k, s, notes);
        continue;
      }
      if (open->name == "lg") {
        k = lg_nested(w, k, s, notes);
        continue;
      }
      if (open->name == "head") {
        k = lg_head(w, k, s, notes);
        continue;
      }
    } else if (is_close_named(w, k, "lg")) {
      return finish_lg(s, k + 1);
    }
    raise_unsupported(token, "in <lg>");
  }
}

AbVerseRead parse_tei_ab_verse(TeiWalk& w, std::size_t start, NoteCounter& notes) {
  AbVerseRead out;
  Stanza current;
  std::size_t k = start;
  for (;;) {
    const XmlToken& token = next_significant_token(w, k, "ab");
    if (const auto* open = std::get_if<XmlOpen>(&token)) {
      if (open->name == "l") {
        if (open->self_closing) {
          ++k;
          continue;
        }
        TeiInlineRun line = parse_tei_inlines(w, k + 1, "l", notes);
        trim_inline_run(line.inlines);
        current.push_back(std::move(line.inlines));
        append_blocks(out.hoisted, std::move(line.blocks));
        k = line.next;
        continue;
      }
      if (open->name == "lg") {
        ++k;
        continue;
      }
      if (open->name == "note") {
        if (open->self_closing) {
          ++k;
          continue;
        }
        ++notes;
        std::string onym = note_onym(notes);
        BlocksRead body = read_tei_note_body(w, k + 1, notes);
        Inline callout{Deixis{"^", onym, {}}};
        if (!current.empty())
          current.back().push_back(std::move(callout));
        else if (!out.stanzas.empty())
          out.stanzas.back().back().push_back(std::move(callout));
        else
          current.push_back(Inlines{std::move(callout)});
        out.hoisted.push_back(make_footnote_block(std::move(onym), std::move(body.blocks)));
        k = body.next;
        continue;
      }
    } else if (is_close_named(w, k, "lg")) {
      close_stanza(out.stanzas, current);
      ++k;
      continue;
    } else if (is_close_named(w, k, "ab")) {
      close_stanza(out.stanzas, current);
      out.next = k + 1;
      return out;
    }
    raise_unsupported(token, "in an <ab> verse");
  }
}

namespace {

[[noreturn, gnu::noinline]] void raise_unterminated_verse_quote() {
  raise(make_tei_import_error("unterminated verse <quote>"));
}

void verse_separator(TeiInlineRun& run) {
  if (!run.inlines.empty()) run.inlines.push_back(make_plain_text(" / "));
}

[[gnu::noinline]] void verse_quote_text(TeiInlineRun& run, std::string_view raw) {
  std::string_view trimmed = uni::trim(raw);
  if (trimmed.empty()) return;
  if (!run.inlines.empty()) run.inlines.push_back(make_plain_text(" "));
  run.inlines.push_back(make_plain_text(decode_xml_entities(trimmed)));
}

void place_verse_quote_content(TeiInlineRun& run, std::string_view n, TeiInlineRun& inner);

// An element whose content is read by the inline layer: a line, a
// citation, a quotation, a speaker or a place name.
[[gnu::noinline]] std::size_t verse_quote_content(TeiWalk& w, std::size_t k, TeiInlineRun& run, NoteCounter& notes) {
  const std::string& n = std::get<XmlOpen>(w.tokens[k]).name;
  TeiInlineRun inner = parse_tei_inlines(w, k + 1, n, notes);
  place_verse_quote_content(run, n, inner);
  return inner.next;
}

[[gnu::noinline]] void place_verse_quote_content(TeiInlineRun& run, std::string_view n, TeiInlineRun& inner) {
  append_blocks(run.blocks, std::move(inner.blocks));
  if (n == "l") {
    trim_inline_run(inner.inlines);
    verse_separator(run);
    append_inlines(run.inlines, std::move(inner.inlines));
  } else if (n == "bibl") {
    if (!run.inlines.empty()) run.inlines.push_back(make_plain_text(" "));
    append_inlines(run.inlines, std::move(inner.inlines));
    run.inlines.push_back(make_plain_text(" "));
  } else if (n == "q") {
    trim_inline_run(inner.inlines);
    run.inlines.push_back(make_endo_simmere("\"\"", std::move(inner.inlines)));
  } else {
    if (n == "speaker") verse_separator(run);
    append_inlines(run.inlines, std::move(inner.inlines));
  }
}

[[gnu::noinline]] std::size_t verse_quote_nested(TeiWalk& w, std::size_t k, TeiInlineRun& run, NoteCounter& notes) {
  TeiInlineRun inner = parse_tei_verse_quote(w, k + 1, notes);
  append_blocks(run.blocks, std::move(inner.blocks));
  trim_inline_run(inner.inlines);
  verse_separator(run);
  run.inlines.push_back(make_endo_simmere("\"\"", std::move(inner.inlines)));
  return inner.next;
}

[[gnu::noinline]] std::size_t verse_quote_mark(TeiWalk& w, std::size_t k, TeiInlineRun& run) {
  const XmlOpen& open = std::get<XmlOpen>(w.tokens[k]);
  if (open.name == "gap") {
    run.inlines.push_back(make_plain_text("\u2026"));
  } else if (std::optional<Milestone> m = milestone_of(open)) {
    run.inlines.push_back(Inline{std::move(*m)});
  } else {
    run.inlines.push_back(make_plain_text(" "));
  }
  return pass_start_tag(w, k);
}

// One token of a verse quotation; 0 once the quotation's end tag is read.
std::size_t verse_quote_token(TeiWalk& w, std::size_t k, TeiInlineRun& run, NoteCounter& notes) {
  const XmlToken& token = w.tokens[k];
  if (const auto* t = std::get_if<XmlText>(&token)) {
    verse_quote_text(run, t->text);
    return k + 1;
  }
  if (const auto* open = std::get_if<XmlOpen>(&token)) {
    const std::string& n = open->name;
    if (n == "l" || n == "bibl" || n == "quote") {
      if (open->self_closing) return k + 1;
      return n == "quote" ? verse_quote_nested(w, k, run, notes) : verse_quote_content(w, k, run, notes);
    }
    if (n == "q" || n == "speaker" || n == "placeName") return verse_quote_content(w, k, run, notes);
    if (n == "milestone" || n == "gap") return verse_quote_mark(w, k, run);
    if (n == "note") return skip_whole(w, k);
    if (n == "lg" || n == "sp") return k + 1;
    if (n == "pb") return pass_start_tag(w, k);
  } else if (const auto* close = std::get_if<XmlClose>(&token)) {
    if (close->name == "quote") {
      run.next = k + 1;
      return 0;
    }
    if (close->name == "lg" || close->name == "sp") return k + 1;
  }
  raise_unsupported(token, "in a verse quote");
}

}  // namespace

TeiInlineRun parse_tei_verse_quote(TeiWalk& w, std::size_t start, NoteCounter& notes) {
  DepthGuard guard(w.depth, kDepthWhat);
  TeiInlineRun run;
  for (std::size_t k = start; k != 0;) {
    if (k >= w.size()) raise_unterminated_verse_quote();
    k = verse_quote_token(w, k, run, notes);
  }
  return run;
}

BlockRead parse_tei_table(TeiWalk& w, std::size_t start, NoteCounter& notes) {
  Inlines lemma;
  Stanza rows;
  std::size_t k = start;
  for (;;) {
    const XmlToken& token = next_significant_token(w, k, "table");
    if (is_open_named(w, k, "head")) {
      TeiInlineRun head = parse_tei_inlines(w, k + 1, "head", notes);
      lemma = std::move(head.inlines);
      k = head.next;
      continue;
    }
    if (is_open_named(w, k, "row")) {
      k = read_row(w, k + 1, rows, notes);
      continue;
    }
    if (is_close_named(w, k, "table")) {
      std::vector<Stanza> stanzas;
      stanzas.push_back(std::move(rows));
      return {make_stichoi("+", std::move(lemma), std::move(stanzas)), k + 1};
    }
    raise_unsupported(token, "in <table>");
  }
}

namespace {

struct EpigraphState {
  Blocks children;
  Inlines hypograph;
};

[[gnu::noinline]] std::size_t epigraph_paragraph(TeiWalk& w, std::size_t k, EpigraphState& s, NoteCounter& notes) {
  TeiInlineRun p = parse_tei_inlines(w, k + 1, "p", notes);
  s.children.push_back(make_paragraph(std::move(p.inlines)));
  append_blocks(s.children, std::move(p.blocks));
  return p.next;
}

[[gnu::noinline]] std::size_t epigraph_verse(TeiWalk& w, std::size_t k, EpigraphState& s, NoteCounter& notes) {
  LgRead lg = parse_tei_lg(w, k + 1, notes);
  s.children.push_back(std::move(lg.block));
  append_blocks(s.children, std::move(lg.hoisted));
  return lg.next;
}

[[gnu::noinline]] std::size_t epigraph_quote(TeiWalk& w, std::size_t k, EpigraphState& s, NoteCounter& notes) {
  BlocksRead quoted = parse_tei_quote_body(w, k + 1, std::get<XmlOpen>(w.tokens[k]).name, notes);
  append_blocks(s.children, std::move(quoted.blocks));
  return quoted.next;
}

[[gnu::noinline]] std::size_t epigraph_source(TeiWalk& w, std::size_t k, EpigraphState& s, NoteCounter& notes) {
  TeiInlineRun bibl = parse_tei_inlines(w, k + 1, "bibl", notes);
  s.hypograph = std::move(bibl.inlines);
  return bibl.next;
}

[[gnu::noinline]] BlockRead finish_epigraph(EpigraphState& s, std::size_t next) {
  return {make_para_block("\"/", true, {}, std::move(s.children), std::move(s.hypograph)), next};
}

}  // namespace

namespace {

enum class EpigraphPart { Other, Paragraph, Verse, Quote, Source, Wrapper, Mark, End };

[[gnu::noinline]] EpigraphPart epigraph_part(const XmlToken& token) {
  if (const auto* open = std::get_if<XmlOpen>(&token)) {
    std::string_view n = open->name;
    if (n == "p") return EpigraphPart::Paragraph;
    if (n == "lg") return EpigraphPart::Verse;
    if (n == "q" || n == "quote") return EpigraphPart::Quote;
    if (n == "bibl") return open->self_closing ? EpigraphPart::Wrapper : EpigraphPart::Source;
    if (n == "cit") return EpigraphPart::Wrapper;
    if (n == "pb" || n == "gap") return EpigraphPart::Mark;
  } else if (const auto* close = std::get_if<XmlClose>(&token)) {
    if (close->name == "cit") return EpigraphPart::Wrapper;
    if (close->name == "epigraph") return EpigraphPart::End;
  } else if (is_blank_text(token)) {
    return EpigraphPart::Wrapper;
  }
  return EpigraphPart::Other;
}

}  // namespace

BlockRead parse_tei_epigraph(TeiWalk& w, std::size_t start, NoteCounter& notes) {
  EpigraphState s;
  std::size_t k = start;
  for (;;) {
    if (k >= w.size()) raise_unterminated("epigraph");
    switch (epigraph_part(w.tokens[k])) {
      case EpigraphPart::Paragraph: k = epigraph_paragraph(w, k, s, notes); break;
      case EpigraphPart::Verse: k = epigraph_verse(w, k, s, notes); break;
      case EpigraphPart::Quote: k = epigraph_quote(w, k, s, notes); break;
      case EpigraphPart::Source: k = epigraph_source(w, k, s, notes); break;
      case EpigraphPart::Wrapper: ++k; break;
      case EpigraphPart::Mark: k = pass_start_tag(w, k); break;
      case EpigraphPart::End: return finish_epigraph(s, k + 1);
      case EpigraphPart::Other: raise_unsupported(w.tokens[k], "in <epigraph>");
    }
  }
}

}  // namespace velra::tei
