#include <algorithm>
#include <array>
#include <string>

#include "endo/tei/tei_readers.h"
#include "lib/unicode.h"
#include "lib/white_space.h"

namespace velra::tei {

namespace {

const std::array<const char*, 6> kDivisionSymbols = {"==", "===", "#", "##", "###", "####"};

void append_blocks(Blocks& to, Blocks&& from) {
  for (Block& b : from) to.push_back(std::move(b));
}

bool is_ascii_punctuation(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

// Stray punctuation between blocks («. .», «*») is dropped; real text is not.
void check_bare_text(std::string_view raw) {
  std::string_view trimmed = uni::trim(raw);
  std::size_t count = 0;
  bool ignorable = true;
  std::size_t i = 0;
  while (i < trimmed.size() && ignorable) {
    char32_t c = uni::next(trimmed, i);
    if (++count > 3 || !(is_ascii_punctuation(c) || uni::is_white_space(c))) ignorable = false;
  }
  if (ignorable) return;
  std::string m = "bare text at block level: `";
  m += trimmed;
  m += '`';
  raise(make_tei_import_error(std::move(m)));
}

// Reads the inlines of the element at i and appends the paragraph `wrap`
// makes of them, then the hoisted blocks.
template <typename Wrap>
std::size_t inline_block(TeiWalk& w, std::size_t i, Blocks& out, NoteCounter& notes, Wrap wrap) {
  const XmlOpen& open = std::get<XmlOpen>(w.tokens[i]);
  TeiInlineRun run = parse_tei_inlines(w, i + 1, open.name, notes);
  out.push_back(wrap(std::move(run.inlines)));
  append_blocks(out, std::move(run.blocks));
  return run.next;
}

[[gnu::noinline]] std::size_t read_division(TeiWalk& w, std::size_t i, Blocks& out, std::uint64_t level,
                                            NoteCounter& notes) {
  const XmlOpen& open = std::get<XmlOpen>(w.tokens[i]);
  std::size_t index;
  std::string_view type = find_attribute_value(open.attrs, "type").value_or(std::string_view());
  if (type == "part" || type == "book")
    index = 0;
  else if (type == "canto" || type == "chapter")
    index = 1;
  else
    index = static_cast<std::size_t>(std::min<std::uint64_t>(level, 4)) + 1;
  BlocksRead read = parse_tei_blocks(w, i + 1, "div", index, notes);
  Blocks& children = read.blocks;
  Inlines heading;
  if (!children.empty() && is_head_marker(children.front())) {
    auto& p = std::get<Paragraph>(children.front().node);
    heading = std::move(std::get<EndoSimmere>(p.inlines.front().node).children);
    children.erase(children.begin());
  }
  if (!heading.empty())
    out.push_back(make_para_simmere(kDivisionSymbols[index], true, std::move(heading), std::move(children)));
  else
    append_blocks(out, std::move(children));
  return read.next;
}

[[gnu::noinline]] std::size_t read_line_run(TeiWalk& w, std::size_t i, Blocks& out, NoteCounter& notes) {
  Stanza lines;
  Blocks hoisted;
  for (;;) {
    const XmlOpen* open = open_at(w, i);
    if (open == nullptr || open->name != "l") break;
    if (open->self_closing) {
      i = first_significant(w, i + 1);
      continue;
    }
    TeiInlineRun line = parse_tei_inlines(w, i + 1, "l", notes);
    trim_inline_run(line.inlines);
    lines.push_back(std::move(line.inlines));
    append_blocks(hoisted, std::move(line.blocks));
    i = first_significant(w, line.next);
  }
  Stichoi verse;
  verse.symbol = "~";
  verse.bracket_matching = true;
  verse.stanzas.push_back(std::move(lines));
  out.push_back(Block{std::move(verse)});
  append_blocks(out, std::move(hoisted));
  return i;
}

[[gnu::noinline]] std::size_t read_ab(TeiWalk& w, std::size_t i, Blocks& out, NoteCounter& notes) {
  const XmlOpen& open = std::get<XmlOpen>(w.tokens[i]);
  const XmlOpen* first = open_at(w, first_significant(w, i + 1));
  if (first == nullptr || (first->name != "l" && first->name != "lg"))
    return inline_block(w, i, out, notes, make_paragraph);
  AbVerseRead verse = parse_tei_ab_verse(w, i + 1, notes);
  Stichoi s;
  s.symbol = "~";
  s.bracket_matching = true;
  s.stanzas = std::move(verse.stanzas);
  if (auto type = find_attribute_value(open.attrs, "type")) s.suffix.genoses = type_genoses(*type);
  out.push_back(Block{std::move(s)});
  append_blocks(out, std::move(verse.hoisted));
  return verse.next;
}

[[gnu::noinline]] std::size_t read_block_element(TeiWalk& w, std::size_t i, Blocks& out, std::uint64_t level,
                                                 NoteCounter& notes) {
  const XmlOpen& open = std::get<XmlOpen>(w.tokens[i]);
  const std::string& n = open.name;

  if (n == "p") {
    if (open.self_closing) return i + 1;
    std::size_t first = first_significant(w, i + 1);
    if (is_open_named(w, first, "said") && said_fills_paragraph(w, first)) {
      BlockRead said = parse_tei_said(w, first, notes);
      out.push_back(std::move(said.block));
      return said.next;
    }
    return inline_block(w, i, out, notes, make_paragraph);
  }
  if (n == "ab") return read_ab(w, i, out, notes);
  if (n == "salute" || n == "signed") return inline_block(w, i, out, notes, make_paragraph);
  if (n == "trailer" || n == "dateline")
    return inline_block(w, i, out, notes, [](Inlines in) { return make_sim_paragraph("-/", std::move(in)); });
  if (n == "label" || n == "speaker") {
    return inline_block(w, i, out, notes, [&n](Inlines in) {
      Inlines sim;
      sim.push_back(make_endo_simmere(",", std::move(in), {n}));
      return make_paragraph(std::move(sim));
    });
  }
  if (n == "stage") {
    return inline_block(w, i, out, notes, [](Inlines in) {
      Blocks children;
      children.push_back(make_paragraph(std::move(in)));
      return make_para_simmere(":[", true, {}, std::move(children));
    });
  }
  if (n == "head") {
    if (open.self_closing) return i + 1;
    return inline_block(w, i, out, notes, [](Inlines in) { return make_sim_paragraph(kHeadMarkerSymbol, std::move(in)); });
  }
  if (n == "milestone") {
    if (std::optional<Milestone> m = milestone_of(open)) {
      Inlines in;
      in.push_back(Inline{std::move(*m)});
      out.push_back(make_paragraph(std::move(in)));
    }
    return skip_whole(w, i);
  }
  if (n == "l") return read_line_run(w, i, out, notes);
  if (n == "lg") {
    LgRead lg = parse_tei_lg(w, i + 1, notes);
    out.push_back(std::move(lg.block));
    append_blocks(out, std::move(lg.hoisted));
    return lg.next;
  }
  if (n == "table" || n == "epigraph" || n == "list" || n == "figure" || n == "cit" || n == "said") {
    BlockRead read = n == "table"      ? parse_tei_table(w, i + 1, notes)
                     : n == "epigraph" ? parse_tei_epigraph(w, i + 1, notes)
                     : n == "list"     ? parse_tei_list(w, i + 1, open, notes)
                     : n == "figure"   ? parse_tei_figure(w, i + 1, open, notes)
                     : n == "cit"      ? parse_tei_cit(w, i + 1, notes)
                                       : parse_tei_said(w, i, notes);
    out.push_back(std::move(read.block));
    return read.next;
  }
  if (n == "q" || n == "quote") {
    BlocksRead quoted = parse_tei_quote_body(w, i + 1, n, notes);
    out.push_back(make_para_simmere("\"", true, {}, std::move(quoted.blocks)));
    return quoted.next;
  }
  if (n == "note") {
    if (open.self_closing) return i + 1;
    BlocksRead body = read_tei_note_body(w, i + 1, notes);
    out.push_back(make_para_simmere("^!", true, {}, std::move(body.blocks)));
    return body.next;
  }
  if (n == "sp" || n == "castList" || n == "closer" || n == "opener") {
    BlocksRead read = n == "sp"         ? parse_tei_speech(w, i + 1, level, notes)
                      : n == "castList" ? parse_tei_cast_list(w, i + 1, notes)
                                        : parse_tei_blocks(w, i + 1, n, level, notes);
    append_blocks(out, std::move(read.blocks));
    return read.next;
  }
  if (n == "div") return read_division(w, i, out, level, notes);
  if (n == "pb" || n == "gap" || n == "anchor" || n == "delSpan" || n == "addSpan") return pass_start_tag(w, i);
  if (n == "lb" || n == "app" || n == "desc" || n == "space" || n == "docAuthor" || n == "interpGrp" ||
      n == "listPerson")
    return skip_whole(w, i);
  raise_unsupported(w.tokens[i], "at block level");
}

}  // namespace

std::vector<std::string> type_genoses(std::string_view text) { return {ascii_lowercase(text)}; }

bool said_fills_paragraph(const TeiWalk& w, std::size_t said) {
  // A self-closing said never closes; answering at once keeps a run of them
  // from scanning the rest of the document each.
  if (const XmlOpen* open = open_at(w, said); open == nullptr || open->self_closing) return false;
  std::size_t depth = 0;
  for (std::size_t i = said; i < w.size(); ++i) {
    if (const XmlOpen* open = open_at(w, i)) {
      if (open->name == "said" && !open->self_closing) ++depth;
    } else if (is_close_named(w, i, "said")) {
      if (depth > 0 && --depth == 0) return is_close_named(w, first_significant(w, i + 1), "p");
    }
  }
  return false;
}

BlocksRead parse_tei_blocks(TeiWalk& w, std::size_t start, std::string_view end, std::uint64_t level,
                            NoteCounter& notes) {
  DepthGuard guard(w.depth, kDepthWhat);
  BlocksRead read;
  std::size_t i = start;
  for (;;) {
    if (i >= w.size()) raise(unterminated_tei_error(end));
    const XmlToken& token = w.tokens[i];
    if (const auto* close = std::get_if<XmlClose>(&token)) {
      if (close->name == end) {
        read.next = i + 1;
        return read;
      }
      if (close->name != "p") raise_unsupported(token, "at block level");
      ++i;
      continue;
    }
    if (const auto* t = std::get_if<XmlText>(&token)) {
      if (!uni::is_blank(t->text)) check_bare_text(t->text);
      ++i;
      continue;
    }
    i = read_block_element(w, i, read.blocks, level, notes);
  }
}

}  // namespace velra::tei
