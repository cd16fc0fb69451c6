// Speeches, said passages, block quotations, note bodies, lists, figures,
// citations and cast lists.
#include <string>

#include "endo/common/identifiers.h"
#include "endo/tei/tei_readers.h"
#include "lib/white_space.h"

namespace velra::tei {

namespace {

struct VerseSpeech {
  Stanza lines;
  Blocks hoisted;
};

[[gnu::noinline]] std::size_t read_verse_speech(TeiWalk& w, std::size_t k, VerseSpeech& v, NoteCounter& notes) {
  for (;;) {
    const XmlToken& token = next_significant_token(w, k, "sp");
    if (const auto* open = std::get_if<XmlOpen>(&token)) {
      const std::string& n = open->name;
      if (n == "l") {
        if (open->self_closing) {
          ++k;
          continue;
        }
        TeiInlineRun line = parse_tei_inlines(w, k + 1, "l", notes);
        trim_inline_run(line.inlines);
        v.lines.push_back(std::move(line.inlines));
        append_blocks(v.hoisted, std::move(line.blocks));
        k = line.next;
        continue;
      }
      if (n == "lg") {
        ++k;
        continue;
      }
      if (n == "lb" || n == "pb") {
        k = skip_whole(w, k);
        continue;
      }
      if (n == "gap") {
        Inlines line;
        line.push_back(make_plain_text("[\u2026]"));
        v.lines.push_back(std::move(line));
        k = skip_whole(w, k);
        continue;
      }
      if (n == "note") {
        if (open->self_closing) {
          ++k;
          continue;
        }
        ++notes;
        std::string onym = note_onym(notes);
        BlocksRead body = read_tei_note_body(w, k + 1, notes);
        Inline callout{Deixis{"^", onym, {}}};
        if (v.lines.empty())
          v.lines.push_back(Inlines{std::move(callout)});
        else
          v.lines.back().push_back(std::move(callout));
        v.hoisted.push_back(make_footnote_block(std::move(onym), std::move(body.blocks)));
        k = body.next;
        continue;
      }
      if (n == "stage") {
        TeiInlineRun stage = parse_tei_inlines(w, k + 1, "stage", notes);
        trim_inline_run(stage.inlines);
        Inlines line;
        line.push_back(make_endo_simmere(":(", std::move(stage.inlines)));
        v.lines.push_back(std::move(line));
        k = stage.next;
        continue;
      }
      if (n == "milestone") {
        if (std::optional<Milestone> m = milestone_of(*open)) {
          Inlines line;
          line.push_back(Inline{std::move(*m)});
          v.lines.push_back(std::move(line));
        }
        k = skip_whole(w, k);
        continue;
      }
    } else if (const auto* close = std::get_if<XmlClose>(&token)) {
      if (close->name == "sp") return k + 1;
      if (close->name == "lg") {
        ++k;
        continue;
      }
    }
    raise_unsupported(token, "in a verse speech");
  }
}

}  // namespace

namespace {

struct SpeechStart {
  Inlines speaker;
  Blocks speaker_blocks;  // hoisted by the speaker, placed after the speech
  std::size_t next = 0;
  bool verse = false;
};

[[gnu::noinline]] void read_speech_start(TeiWalk& w, std::size_t start, SpeechStart& s, NoteCounter& notes) {
  std::size_t k = first_significant(w, start);
  if (is_open_named(w, k, "speaker")) {
    TeiInlineRun run = parse_tei_inlines(w, k + 1, "speaker", notes);
    s.speaker = std::move(run.inlines);
    s.speaker_blocks = std::move(run.blocks);
    k = run.next;
  }
  std::size_t stop = w.next_close("sp", k);
  bool has_lines = w.has_open_between("l", k, stop);
  bool has_prose =
      w.has_open_between("p", k, stop) || w.has_open_between("ab", k, stop) || w.has_open_between("quote", k, stop);
  const XmlOpen* first = open_at(w, first_significant(w, k));
  s.verse = has_lines && !has_prose && first != nullptr && (first->name == "l" || first->name == "lg");
  s.next = k;
}

[[gnu::noinline]] BlocksRead read_speech_in_verse(TeiWalk& w, SpeechStart& s, NoteCounter& notes) {
  BlocksRead out;
  VerseSpeech v;
  out.next = read_verse_speech(w, s.next, v, notes);
  Stichoi verse;
  verse.symbol = s.speaker.empty() ? "~" : ":~";
  verse.bracket_matching = true;
  verse.lemma = std::move(s.speaker);
  verse.stanzas.push_back(std::move(v.lines));
  out.blocks.push_back(Block{std::move(verse)});
  append_blocks(out.blocks, std::move(s.speaker_blocks));
  append_blocks(out.blocks, std::move(v.hoisted));
  return out;
}

[[gnu::noinline]] void place_prose_speech(SpeechStart& s, BlocksRead& prose) {
  if (!s.speaker.empty()) {
    Blocks children = std::move(prose.blocks);
    prose.blocks.clear();
    prose.blocks.push_back(make_para_block(":", true, std::move(s.speaker), std::move(children)));
  }
  append_blocks(prose.blocks, std::move(s.speaker_blocks));
}

}  // namespace

BlocksRead parse_tei_speech(TeiWalk& w, std::size_t start, std::uint64_t level, NoteCounter& notes) {
  SpeechStart s;
  read_speech_start(w, start, s, notes);
  if (s.verse) return read_speech_in_verse(w, s, notes);
  BlocksRead prose = parse_tei_blocks(w, s.next, "sp", level, notes);
  place_prose_speech(s, prose);
  return prose;
}

BlockRead parse_tei_said(TeiWalk& w, std::size_t said, NoteCounter& notes) {
  const XmlOpen& tag = std::get<XmlOpen>(w.tokens[said]);
  std::optional<std::string> who;
  if (auto v = find_attribute_value(tag.attrs, "who")) {
    std::size_t hashes = v->find_first_not_of('#');
    who = std::string(hashes == std::string_view::npos ? std::string_view() : v->substr(hashes));
  }

  Inlines held;
  std::size_t k = said + 1;
  for (;;) {
    std::size_t j = first_significant(w, k);
    const XmlOpen* open = open_at(w, j);
    if (open == nullptr || open->name != "milestone") break;
    if (std::optional<Milestone> m = milestone_of(*open)) held.push_back(Inline{std::move(*m)});
    k = skip_whole(w, j);
  }

  Inlines lemma;
  std::size_t j = first_significant(w, k);
  if (is_open_named(w, j, "label")) {
    TeiInlineRun label = parse_tei_inlines(w, j + 1, "label", notes);
    trim_inline_run(label.inlines);
    if (!label.inlines.empty()) {
      if (auto* t = std::get_if<PlainText>(&label.inlines.back().node)) {
        std::size_t keep = t->text.find_last_not_of('.');
        t->text.resize(keep == std::string::npos ? 0 : keep + 1);
      }
    }
    lemma = std::move(label.inlines);
    k = label.next;
  } else if (who) {
    lemma.push_back(make_plain_text(std::move(*who)));
  }

  TeiInlineRun content = parse_tei_inlines(w, k, "said", notes);
  trim_inline_run(content.inlines);
  if (!held.empty()) {
    for (Inline& in : content.inlines) held.push_back(std::move(in));
    content.inlines = std::move(held);
  }
  std::size_t next = first_significant(w, content.next);
  if (is_close_named(w, next, "p")) ++next;

  Blocks children;
  children.push_back(make_paragraph(std::move(content.inlines)));
  append_blocks(children, std::move(content.blocks));
  if (!lemma.empty()) return {make_para_block(":", true, std::move(lemma), std::move(children)), next};
  return {Block{Diaphane{std::move(children), {}}}, next};
}

namespace {

[[gnu::noinline]] BlocksRead quote_paragraph(TeiWalk& w, std::size_t start, std::string_view end, NoteCounter& notes) {
  TeiInlineRun run = parse_tei_inlines(w, start, end, notes);
  BlocksRead out;
  out.blocks.push_back(make_paragraph(std::move(run.inlines)));
  append_blocks(out.blocks, std::move(run.blocks));
  out.next = run.next;
  return out;
}

// A p or span of a note: one paragraph, then what it hoisted.
[[gnu::noinline]] std::size_t note_paragraph(TeiWalk& w, std::size_t k, Blocks& out, NoteCounter& notes) {
  TeiInlineRun run = parse_tei_inlines(w, k + 1, std::get<XmlOpen>(w.tokens[k]).name, notes);
  trim_inline_run(run.inlines);
  out.push_back(make_paragraph(std::move(run.inlines)));
  append_blocks(out, std::move(run.blocks));
  return run.next;
}

[[gnu::noinline]] std::size_t note_line_group(TeiWalk& w, std::size_t k, Blocks& out, NoteCounter& notes) {
  LgRead lg = parse_tei_lg(w, k + 1, notes);
  out.push_back(std::move(lg.block));
  append_blocks(out, std::move(lg.hoisted));
  return lg.next;
}

[[gnu::noinline]] void add_empty_paragraph(Blocks& out) { out.push_back(make_paragraph({})); }

[[gnu::noinline]] void place_running_text(Blocks& out, TeiInlineRun& rest) {
  append_blocks(out, std::move(rest.blocks));
  trim_inline_run(rest.inlines);
  if (!rest.inlines.empty()) out.push_back(make_paragraph(std::move(rest.inlines)));
}

// The rest of a note as running text, up to and after the note's end tag.
[[gnu::noinline]] std::size_t note_running_text(TeiWalk& w, std::size_t k, Blocks& out, NoteCounter& notes) {
  TeiInlineRun rest = parse_tei_inlines(w, k, "note", notes);
  place_running_text(out, rest);
  return rest.next;
}

}  // namespace

BlocksRead parse_tei_quote_body(TeiWalk& w, std::size_t start, std::string_view end, NoteCounter& notes) {
  std::size_t k = start;
  for (;;) {
    k = first_significant(w, k);
    const XmlOpen* open = open_at(w, k);
    if (open == nullptr || open->name != "milestone" || !open->self_closing) break;
    ++k;
  }
  const XmlOpen* first = open_at(w, k);
  if (first != nullptr && (first->name == "lg" || first->name == "l" || first->name == "p"))
    return parse_tei_blocks(w, start, end, 0, notes);
  return quote_paragraph(w, start, end, notes);
}

BlocksRead read_tei_note_body(TeiWalk& w, std::size_t start, NoteCounter& notes) {
  BlocksRead out;
  std::size_t k = start;
  for (;;) {
    if (k >= w.size()) raise_unterminated("note");
    if (is_close_named(w, k, "note")) {
      out.next = k + 1;
      break;
    }
    if (is_open_named(w, k, "p") || is_open_named(w, k, "span")) {
      k = note_paragraph(w, k, out.blocks, notes);
    } else if (is_open_named(w, k, "lg")) {
      k = note_line_group(w, k, out.blocks, notes);
    } else {
      out.next = note_running_text(w, k, out.blocks, notes);
      break;
    }
  }
  if (out.blocks.empty()) add_empty_paragraph(out.blocks);
  return out;
}

// ---- lists, figures, citations, cast lists --------------------------------

BlockRead parse_tei_list(TeiWalk& w, std::size_t start, const XmlOpen& tag, NoteCounter& notes) {
  auto type = find_attribute_value(tag.attrs, "type");
  bool ordered = type && *type == "ordered";
  Blocks children;
  std::uint64_t items = 0;
  std::size_t k = start;
  for (;;) {
    const XmlToken& token = next_significant_token(w, k, "list");
    if (is_open_named(w, k, "head")) {
      TeiInlineRun head = parse_tei_inlines(w, k + 1, "head", notes);
      children.push_back(make_sim_paragraph("#_", std::move(head.inlines)));
      k = head.next;
      continue;
    }
    if (is_open_named(w, k, "item")) {
      ++items;
      TeiInlineRun item = parse_tei_inlines(w, k + 1, "item", notes);
      Blocks body;
      body.push_back(make_paragraph(std::move(item.inlines)));
      Block b = make_para_block(ordered ? ".-" : "-", true, {}, std::move(body));
      if (ordered) {
        Taxis& taxis = std::get<ParaSimmere>(b.node).taxis;
        taxis.state = Taxis::State::Number;
        taxis.number = items;
      }
      children.push_back(std::move(b));
      append_blocks(children, std::move(item.blocks));
      k = item.next;
      continue;
    }
    if (is_close_named(w, k, "list"))
      return {make_para_block(ordered ? ".." : "--", true, {}, std::move(children)), k + 1};
    raise_unsupported(token, "in <list>");
  }
}

BlockRead parse_tei_figure(TeiWalk& w, std::size_t start, const XmlOpen& tag, NoteCounter& notes) {
  std::optional<std::string> onym;
  if (auto id = find_attribute_value(tag.attrs, "xml:id")) onym = onym_for_label(*id);
  Inlines caption;
  Blocks children;
  std::size_t k = start;
  for (;;) {
    const XmlToken& token = next_significant_token(w, k, "figure");
    if (const auto* open = std::get_if<XmlOpen>(&token)) {
      if (open->name == "head") {
        TeiInlineRun head = parse_tei_inlines(w, k + 1, "head", notes);
        caption = std::move(head.inlines);
        k = head.next;
        continue;
      }
      if (open->name == "graphic") {
        if (auto url = find_attribute_value(open->attrs, "url")) children.push_back(Block{Enmedia{media_path(*url)}});
        k = pass_start_tag(w, k);
        continue;
      }
      if (open->name == "figDesc") {
        k = find_closing_tag(w.tokens, k + 1, "figDesc");
        continue;
      }
    } else if (is_close_named(w, k, "figure")) {
      Block b = make_para_block("<", false, std::move(caption), std::move(children));
      std::get<ParaSimmere>(b.node).suffix.onym = std::move(onym);
      return {std::move(b), k + 1};
    }
    raise_unsupported(token, "in <figure>");
  }
}

namespace {

[[gnu::noinline]] std::size_t cit_quote(TeiWalk& w, std::size_t k, Blocks& children, NoteCounter& notes) {
  BlocksRead quoted = parse_tei_quote_body(w, k + 1, std::get<XmlOpen>(w.tokens[k]).name, notes);
  append_blocks(children, std::move(quoted.blocks));
  return quoted.next;
}

[[gnu::noinline]] std::size_t cit_source(TeiWalk& w, std::size_t k, Inlines& source, NoteCounter& notes) {
  TeiInlineRun bibl = parse_tei_inlines(w, k + 1, "bibl", notes);
  source = std::move(bibl.inlines);
  return bibl.next;
}

[[gnu::noinline]] BlockRead make_cit(Blocks& children, Inlines& source, std::size_t next) {
  return {make_para_block("\"", true, {}, std::move(children), std::move(source)), next};
}

}  // namespace

BlockRead parse_tei_cit(TeiWalk& w, std::size_t start, NoteCounter& notes) {
  Blocks children;
  Inlines source;
  std::size_t k = start;
  for (;;) {
    const XmlToken& token = next_significant_token(w, k, "cit");
    if (const auto* open = std::get_if<XmlOpen>(&token)) {
      if (open->name == "q" || open->name == "quote") {
        k = cit_quote(w, k, children, notes);
        continue;
      }
      if (open->name == "bibl") {
        k = open->self_closing ? k + 1 : cit_source(w, k, source, notes);
        continue;
      }
    } else if (is_close_named(w, k, "cit")) {
      return make_cit(children, source, k + 1);
    }
    raise_unsupported(token, "in <cit>");
  }
}

BlocksRead parse_tei_cast_list(TeiWalk& w, std::size_t start, NoteCounter& notes) {
  BlocksRead out;
  std::size_t k = start;
  for (;;) {
    const XmlToken& token = next_significant_token(w, k, "castList");
    const XmlOpen* open = open_at(w, k);
    if (open != nullptr && (open->name == "head" || open->name == "castItem")) {
      TeiInlineRun run = parse_tei_inlines(w, k + 1, open->name, notes);
      out.blocks.push_back(make_sim_paragraph(open->name == "head" ? "#_" : ":!", std::move(run.inlines)));
      k = run.next;
      continue;
    }
    if (is_close_named(w, k, "castList")) {
      out.next = k + 1;
      return out;
    }
    raise_unsupported(token, "in <castList>");
  }
}

}  // namespace velra::tei
