#include <string>

#include "endo/tei/tei_readers.h"
#include "lib/white_space.h"

namespace velra::tei {

namespace {

void move_blocks(Blocks& to, Blocks& from) {
  for (Block& b : from) to.push_back(std::move(b));
  from.clear();
}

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
    if (k >= w.size()) raise(unterminated_tei_error("row"));
    const XmlToken& token = w.tokens[k];
    if (is_blank_text(token)) {
      ++k;
      continue;
    }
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
      row.push_back(plain(std::move(line)));
      rows.push_back(std::move(row));
      return k + 1;
    }
    raise_unsupported(token, "in <row>");
  }
}

}  // namespace

LgRead parse_tei_lg(TeiWalk& w, std::size_t start, NoteCounter& notes) {
  DepthGuard guard(w.depth, kDepthWhat);
  std::vector<Stanza> stanzas;
  Stanza current;
  Inlines lemma;
  Blocks hoisted;
  std::size_t k = start;
  for (;;) {
    if (k >= w.size()) raise(unterminated_tei_error("lg"));
    const XmlToken& token = w.tokens[k];
    if (is_blank_text(token)) {
      ++k;
      continue;
    }
    if (const auto* open = std::get_if<XmlOpen>(&token)) {
      if (open->name == "l") {
        if (open->self_closing) {
          ++k;
          continue;
        }
        TeiInlineRun line = parse_tei_inlines(w, k + 1, "l", notes);
        current.push_back(std::move(line.inlines));
        move_blocks(hoisted, line.blocks);
        k = line.next;
        continue;
      }
      if (open->name == "lg") {
        close_stanza(stanzas, current);
        LgRead inner = parse_tei_lg(w, k + 1, notes);
        for (Stanza& s : std::get<Stichoi>(inner.block.node).stanzas) stanzas.push_back(std::move(s));
        move_blocks(hoisted, inner.hoisted);
        k = inner.next;
        continue;
      }
      if (open->name == "head") {
        TeiInlineRun head = parse_tei_inlines(w, k + 1, "head", notes);
        lemma = std::move(head.inlines);
        move_blocks(hoisted, head.blocks);
        k = head.next;
        continue;
      }
    } else if (is_close_named(w, k, "lg")) {
      close_stanza(stanzas, current);
      return {make_stichoi("~", std::move(lemma), std::move(stanzas)), std::move(hoisted), k + 1};
    }
    raise_unsupported(token, "in <lg>");
  }
}

AbVerseRead parse_tei_ab_verse(TeiWalk& w, std::size_t start, NoteCounter& notes) {
  AbVerseRead out;
  Stanza current;
  std::size_t k = start;
  for (;;) {
    if (k >= w.size()) raise(unterminated_tei_error("ab"));
    const XmlToken& token = w.tokens[k];
    if (is_blank_text(token)) {
      ++k;
      continue;
    }
    if (const auto* open = std::get_if<XmlOpen>(&token)) {
      if (open->name == "l") {
        if (open->self_closing) {
          ++k;
          continue;
        }
        TeiInlineRun line = parse_tei_inlines(w, k + 1, "l", notes);
        trim_inline_run(line.inlines);
        current.push_back(std::move(line.inlines));
        move_blocks(out.hoisted, line.blocks);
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

TeiInlineRun parse_tei_verse_quote(TeiWalk& w, std::size_t start, NoteCounter& notes) {
  DepthGuard guard(w.depth, kDepthWhat);
  TeiInlineRun run;
  auto separator = [&run] {
    if (!run.inlines.empty()) run.inlines.push_back(plain(" / "));
  };
  auto append = [&run](Inlines& from) {
    for (Inline& in : from) run.inlines.push_back(std::move(in));
  };
  std::size_t k = start;
  for (;;) {
    if (k >= w.size()) raise(make_tei_import_error("unterminated verse <quote>"));
    const XmlToken& token = w.tokens[k];
    if (const auto* t = std::get_if<XmlText>(&token)) {
      std::string_view trimmed = uni::trim(t->text);
      if (!trimmed.empty()) {
        if (!run.inlines.empty()) run.inlines.push_back(plain(" "));
        run.inlines.push_back(plain(decode_xml_entities(trimmed)));
      }
      ++k;
      continue;
    }
    if (const auto* open = std::get_if<XmlOpen>(&token)) {
      const std::string& n = open->name;
      if (n == "l" || n == "bibl") {
        if (open->self_closing) {
          ++k;
          continue;
        }
        TeiInlineRun inner = parse_tei_inlines(w, k + 1, n, notes);
        move_blocks(run.blocks, inner.blocks);
        if (n == "l") {
          trim_inline_run(inner.inlines);
          separator();
          append(inner.inlines);
        } else {
          if (!run.inlines.empty()) run.inlines.push_back(plain(" "));
          append(inner.inlines);
          run.inlines.push_back(plain(" "));
        }
        k = inner.next;
        continue;
      }
      if (n == "q" || n == "speaker" || n == "placeName") {
        TeiInlineRun inner = parse_tei_inlines(w, k + 1, n, notes);
        move_blocks(run.blocks, inner.blocks);
        if (n == "q") {
          trim_inline_run(inner.inlines);
          run.inlines.push_back(make_endo_simmere("\"\"", std::move(inner.inlines)));
        } else {
          if (n == "speaker") separator();
          append(inner.inlines);
        }
        k = inner.next;
        continue;
      }
      if (n == "quote") {
        if (open->self_closing) {
          ++k;
          continue;
        }
        TeiInlineRun inner = parse_tei_verse_quote(w, k + 1, notes);
        move_blocks(run.blocks, inner.blocks);
        trim_inline_run(inner.inlines);
        separator();
        run.inlines.push_back(make_endo_simmere("\"\"", std::move(inner.inlines)));
        k = inner.next;
        continue;
      }
      if (n == "milestone") {
        std::optional<Milestone> m = milestone_of(*open);
        if (m)
          run.inlines.push_back(Inline{std::move(*m)});
        else
          run.inlines.push_back(plain(" "));
        k = pass_start_tag(w, k);
        continue;
      }
      if (n == "gap") {
        run.inlines.push_back(plain("\u2026"));
        k = pass_start_tag(w, k);
        continue;
      }
      if (n == "note") {
        k = skip_whole(w, k);
        continue;
      }
      if (n == "lg" || n == "sp") {
        ++k;
        continue;
      }
      if (n == "pb") {
        k = pass_start_tag(w, k);
        continue;
      }
    } else if (const auto* close = std::get_if<XmlClose>(&token)) {
      if (close->name == "quote") {
        run.next = k + 1;
        return run;
      }
      if (close->name == "lg" || close->name == "sp") {
        ++k;
        continue;
      }
    }
    raise_unsupported(token, "in a verse quote");
  }
}

BlockRead parse_tei_table(TeiWalk& w, std::size_t start, NoteCounter& notes) {
  Inlines lemma;
  Stanza rows;
  std::size_t k = start;
  for (;;) {
    if (k >= w.size()) raise(unterminated_tei_error("table"));
    const XmlToken& token = w.tokens[k];
    if (is_blank_text(token)) {
      ++k;
      continue;
    }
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

BlockRead parse_tei_epigraph(TeiWalk& w, std::size_t start, NoteCounter& notes) {
  Blocks children;
  Inlines hypograph;
  std::size_t k = start;
  for (;;) {
    if (k >= w.size()) raise(unterminated_tei_error("epigraph"));
    const XmlToken& token = w.tokens[k];
    if (is_blank_text(token)) {
      ++k;
      continue;
    }
    if (const auto* open = std::get_if<XmlOpen>(&token)) {
      const std::string& n = open->name;
      if (n == "p") {
        TeiInlineRun p = parse_tei_inlines(w, k + 1, "p", notes);
        children.push_back(make_paragraph(std::move(p.inlines)));
        move_blocks(children, p.blocks);
        k = p.next;
        continue;
      }
      if (n == "lg") {
        LgRead lg = parse_tei_lg(w, k + 1, notes);
        children.push_back(std::move(lg.block));
        move_blocks(children, lg.hoisted);
        k = lg.next;
        continue;
      }
      if (n == "q" || n == "quote") {
        BlocksRead quoted = parse_tei_quote_body(w, k + 1, n, notes);
        move_blocks(children, quoted.blocks);
        k = quoted.next;
        continue;
      }
      if (n == "bibl") {
        if (open->self_closing) {
          ++k;
          continue;
        }
        TeiInlineRun bibl = parse_tei_inlines(w, k + 1, "bibl", notes);
        hypograph = std::move(bibl.inlines);
        k = bibl.next;
        continue;
      }
      if (n == "cit") {
        ++k;
        continue;
      }
      if (n == "pb" || n == "gap") {
        k = pass_start_tag(w, k);
        continue;
      }
    } else if (const auto* close = std::get_if<XmlClose>(&token)) {
      if (close->name == "cit") {
        ++k;
        continue;
      }
      if (close->name == "epigraph")
        return {make_para_simmere("\"/", true, {}, std::move(children), std::move(hypograph)), k + 1};
    }
    raise_unsupported(token, "in <epigraph>");
  }
}

}  // namespace velra::tei
