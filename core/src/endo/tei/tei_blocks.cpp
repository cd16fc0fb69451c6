#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>

#include "endo/tei/tei_readers.h"
#include "lib/unicode.h"
#include "lib/white_space.h"

namespace velra::tei {

namespace {

const std::array<const char*, 6> kDivisionSymbols = {"==", "===", "#", "##", "###", "####"};

bool is_ascii_punctuation(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

// Stray punctuation between blocks («. .», «*») is dropped; real text is not.
[[gnu::noinline]] void check_bare_text(std::string_view raw) {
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

enum class Shape { Paragraph, CompositionDate, Annotation, StageDirection, HeadMarker };

// Reads the inlines of the element at i and appends the block of the given
// shape made of them, then the hoisted blocks.
[[gnu::noinline]] std::size_t read_inline_block(TeiWalk& w, std::size_t i, Blocks& out, NoteCounter& notes,
                                                Shape shape) {
  const XmlOpen& open = std::get<XmlOpen>(w.tokens[i]);
  TeiInlineRun run = parse_tei_inlines(w, i + 1, open.name, notes);
  switch (shape) {
    case Shape::Paragraph: out.push_back(make_paragraph(std::move(run.inlines))); break;
    case Shape::CompositionDate: out.push_back(make_sim_paragraph("-/", std::move(run.inlines))); break;
    case Shape::HeadMarker: out.push_back(make_sim_paragraph(kHeadMarkerSymbol, std::move(run.inlines))); break;
    case Shape::Annotation: {
      Inlines sim;
      sim.push_back(make_endo_simmere(",", std::move(run.inlines), {open.name}));
      out.push_back(make_paragraph(std::move(sim)));
      break;
    }
    case Shape::StageDirection: {
      Blocks children;
      children.push_back(make_paragraph(std::move(run.inlines)));
      out.push_back(make_para_block(":[", true, {}, std::move(children)));
      break;
    }
  }
  append_blocks(out, std::move(run.blocks));
  return run.next;
}

// The heading a division's first block gives it, and the rest of its
// blocks: a section, or, without a heading, blocks of the parent.
[[gnu::noinline]] void place_division(Blocks& out, Blocks& children, std::size_t index) {
  Inlines heading;
  if (!children.empty() && is_head_marker(children.front())) {
    auto& p = std::get<Paragraph>(children.front().node);
    heading = std::move(std::get<EndoSimmere>(p.inlines.front().node).children);
    children.erase(children.begin());
  }
  if (!heading.empty())
    out.push_back(make_para_block(kDivisionSymbols[index], true, std::move(heading), std::move(children)));
  else
    append_blocks(out, std::move(children));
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
  place_division(out, read.blocks, index);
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
    return read_inline_block(w, i, out, notes, Shape::Paragraph);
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

[[gnu::noinline]] std::size_t read_paragraph(TeiWalk& w, std::size_t i, Blocks& out, NoteCounter& notes) {
  std::size_t first = first_significant(w, i + 1);
  if (is_open_named(w, first, "said") && said_fills_paragraph(w, first)) {
    BlockRead said = parse_tei_said(w, first, notes);
    out.push_back(std::move(said.block));
    return said.next;
  }
  return read_inline_block(w, i, out, notes, Shape::Paragraph);
}

[[gnu::noinline]] std::size_t read_milestone_block(TeiWalk& w, std::size_t i, Blocks& out) {
  if (std::optional<Milestone> m = milestone_of(std::get<XmlOpen>(w.tokens[i]))) {
    Inlines in;
    in.push_back(Inline{std::move(*m)});
    out.push_back(make_paragraph(std::move(in)));
  }
  return skip_whole(w, i);
}

[[gnu::noinline]] std::size_t read_line_group(TeiWalk& w, std::size_t i, Blocks& out, NoteCounter& notes) {
  LgRead lg = parse_tei_lg(w, i + 1, notes);
  out.push_back(std::move(lg.block));
  append_blocks(out, std::move(lg.hoisted));
  return lg.next;
}

[[gnu::noinline]] std::size_t place_one_block(Blocks& out, BlockRead& read) {
  out.push_back(std::move(read.block));
  return read.next;
}

// Elements whose reader returns one block.
[[gnu::noinline]] std::size_t read_one_block(TeiWalk& w, std::size_t i, Blocks& out, NoteCounter& notes) {
  const XmlOpen& open = std::get<XmlOpen>(w.tokens[i]);
  std::string_view n = open.name;
  if (n == "epigraph") {
    BlockRead read = parse_tei_epigraph(w, i + 1, notes);
    return place_one_block(out, read);
  }
  if (n == "cit") {
    BlockRead read = parse_tei_cit(w, i + 1, notes);
    return place_one_block(out, read);
  }
  BlockRead read = n == "table"    ? parse_tei_table(w, i + 1, notes)
                   : n == "list"   ? parse_tei_list(w, i + 1, open, notes)
                   : n == "figure" ? parse_tei_figure(w, i + 1, open, notes)
                                   : parse_tei_said(w, i, notes);
  return place_one_block(out, read);
}

// Quotations and notes: their blocks become the children of one block.
[[gnu::noinline]] std::size_t read_wrapped_blocks(TeiWalk& w, std::size_t i, Blocks& out, NoteCounter& notes) {
  const std::string& n = std::get<XmlOpen>(w.tokens[i]).name;
  bool note = n == "note";
  BlocksRead read = note ? read_tei_note_body(w, i + 1, notes) : parse_tei_quote_body(w, i + 1, n, notes);
  out.push_back(make_para_block(note ? "^!" : "\"", true, {}, std::move(read.blocks)));
  return read.next;
}

// Speeches, cast lists, closers and openers: their blocks join this list.
[[gnu::noinline]] std::size_t read_spliced(TeiWalk& w, std::size_t i, Blocks& out, std::uint64_t level,
                                           NoteCounter& notes) {
  const std::string& n = std::get<XmlOpen>(w.tokens[i]).name;
  BlocksRead read = n == "sp"         ? parse_tei_speech(w, i + 1, level, notes)
                    : n == "castList" ? parse_tei_cast_list(w, i + 1, notes)
                                      : parse_tei_blocks(w, i + 1, n, level, notes);
  append_blocks(out, std::move(read.blocks));
  return read.next;
}

enum class BlockKind {
  Unknown,
  Paragraph,
  Division,
  Ab,
  PlainInlines,  // salute, signed
  CompositionDate,
  Annotation,
  Stage,
  Head,
  Milestone,
  Line,
  LineGroup,
  OneBlock,  // table, epigraph, list, figure, cit, said
  Quote,
  Note,
  Spliced,  // sp, castList, closer, opener
  StartTagOnly,
  SkippedWhole,
};

// Out of line: the name comparisons would otherwise take room in every
// frame of the block recursion.
[[gnu::noinline]] BlockKind block_kind_of(std::string_view n) {
  static const std::unordered_map<std::string_view, BlockKind> table = {
      {"p", BlockKind::Paragraph},
      {"div", BlockKind::Division},
      {"ab", BlockKind::Ab},
      {"salute", BlockKind::PlainInlines},
      {"signed", BlockKind::PlainInlines},
      {"trailer", BlockKind::CompositionDate},
      {"dateline", BlockKind::CompositionDate},
      {"label", BlockKind::Annotation},
      {"speaker", BlockKind::Annotation},
      {"stage", BlockKind::Stage},
      {"head", BlockKind::Head},
      {"milestone", BlockKind::Milestone},
      {"l", BlockKind::Line},
      {"lg", BlockKind::LineGroup},
      {"table", BlockKind::OneBlock},
      {"epigraph", BlockKind::OneBlock},
      {"list", BlockKind::OneBlock},
      {"figure", BlockKind::OneBlock},
      {"cit", BlockKind::OneBlock},
      {"said", BlockKind::OneBlock},
      {"q", BlockKind::Quote},
      {"quote", BlockKind::Quote},
      {"note", BlockKind::Note},
      {"sp", BlockKind::Spliced},
      {"castList", BlockKind::Spliced},
      {"closer", BlockKind::Spliced},
      {"opener", BlockKind::Spliced},
      {"pb", BlockKind::StartTagOnly},
      {"gap", BlockKind::StartTagOnly},
      {"anchor", BlockKind::StartTagOnly},
      {"delSpan", BlockKind::StartTagOnly},
      {"addSpan", BlockKind::StartTagOnly},
      {"lb", BlockKind::SkippedWhole},
      {"app", BlockKind::SkippedWhole},
      {"desc", BlockKind::SkippedWhole},
      {"space", BlockKind::SkippedWhole},
      {"docAuthor", BlockKind::SkippedWhole},
      {"interpGrp", BlockKind::SkippedWhole},
      {"listPerson", BlockKind::SkippedWhole},
  };
  auto found = table.find(n);
  return found == table.end() ? BlockKind::Unknown : found->second;
}

// Kept small: it stands on the stack once for every level of block nesting.
[[gnu::noinline]] std::size_t read_block_element(TeiWalk& w, std::size_t i, Blocks& out, std::uint64_t level,
                                                 NoteCounter& notes) {
  const XmlOpen& open = std::get<XmlOpen>(w.tokens[i]);
  switch (block_kind_of(open.name)) {
    case BlockKind::Paragraph: return open.self_closing ? i + 1 : read_paragraph(w, i, out, notes);
    case BlockKind::Division: return read_division(w, i, out, level, notes);
    case BlockKind::Ab: return read_ab(w, i, out, notes);
    case BlockKind::PlainInlines: return read_inline_block(w, i, out, notes, Shape::Paragraph);
    case BlockKind::CompositionDate: return read_inline_block(w, i, out, notes, Shape::CompositionDate);
    case BlockKind::Annotation: return read_inline_block(w, i, out, notes, Shape::Annotation);
    case BlockKind::Stage: return read_inline_block(w, i, out, notes, Shape::StageDirection);
    case BlockKind::Head: return open.self_closing ? i + 1 : read_inline_block(w, i, out, notes, Shape::HeadMarker);
    case BlockKind::Milestone: return read_milestone_block(w, i, out);
    case BlockKind::Line: return read_line_run(w, i, out, notes);
    case BlockKind::LineGroup: return read_line_group(w, i, out, notes);
    case BlockKind::OneBlock: return read_one_block(w, i, out, notes);
    case BlockKind::Quote: return read_wrapped_blocks(w, i, out, notes);
    case BlockKind::Note: return open.self_closing ? i + 1 : read_wrapped_blocks(w, i, out, notes);
    case BlockKind::Spliced: return read_spliced(w, i, out, level, notes);
    case BlockKind::StartTagOnly: return pass_start_tag(w, i);
    case BlockKind::SkippedWhole: return skip_whole(w, i);
    case BlockKind::Unknown: break;
  }
  raise_unsupported(w.tokens[i], "at block level");
}

}  // namespace

std::vector<std::string> type_genoses(std::string_view text) {
  std::vector<std::string> out;
  if (auto genos = genos_for_info_word(ascii_lowercase(text))) out.push_back(std::move(*genos));
  return out;
}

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
    if (i >= w.size()) raise_unterminated(end);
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
