#include "endo/markdown.h"

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "dendron/builders.h"
#include "endo/common/identifiers.h"
#include "endo/common/markup_inline.h"
#include "endo/common/text_scan.h"
#include "lib/limits.h"
#include "lib/white_space.h"

namespace velra {

namespace {

constexpr auto npos = std::string_view::npos;
constexpr std::string_view kDepthWhat = "markdown import";
constexpr std::string_view kOutputId = "vl-markdown";

// Lines are views into the imported text. A quote or an item takes a run of
// lines that its parent reader never looks at again, so it strips its
// markers and indents in place and reads that run as a span: nesting costs
// neither copies nor memory.
using LineSpan = ImportLineSpan;

// ---- inline level ----------------------------------------------------------

using Specials = InlineSpecials<'*', '<', '[', '\\', '`'>;

// One text being read: the outermost text, or a nested one (an emphasis's,
// a link's label) whose inlines go on in the run of the text that opened it.
struct MarkdownInlineFrame {
  MarkdownInlineFrame(std::string_view t, InlineNesting h, InlineEmitter& emit)
      : text(t), run(t, emit), star(t, "*"), double_star(t, "**"), close_bracket(t, "]"), how(std::move(h)) {}
  std::string_view text;
  MarkupInlineRun run;
  ForwardFind star;
  ForwardFind double_star;
  ForwardFind close_bracket;
  std::size_t k = 0;
  InlineNesting how;
};

// Reads on from frame.k up to the end of its text, or up to a nested text,
// which it returns.
std::optional<InlineNesting> read_markdown_inlines(MarkdownInlineFrame& frame, std::size_t depth) {
  std::string_view text = frame.text;
  MarkupInlineRun& run = frame.run;
  const std::size_t n = text.size();
  std::size_t k = frame.k;
  while (k < n) {
    std::size_t plain = Specials::end_of_plain(text, k);
    run.emit.add_text(text.substr(k, plain - k));
    k = plain;
    if (k == n) break;

    switch (text[k]) {
      case '*':
        if (auto how = run.open_star_emphasis(k, frame.star, frame.double_star, k)) {
          if (auto nested = nest_or_join<Specials>(run.emit, std::move(*how), depth, kDepthWhat, k)) return nested;
        }
        break;
      case '<':
        k = run.read_autolink(k);
        break;
      case '[': {
        if (k + 1 < n && text[k + 1] == '^') {
          std::size_t close = frame.close_bracket.at_or_after(k + 2);
          if (close != npos) {
            run.emit.callout(text.substr(k + 2, close - k - 2));
            k = close + 1;
            break;
          }
          // No "]" after "[^" means none after "[" either: plain text below.
        }
        if (auto how = run.open_link(k, k)) {
          if (auto nested = nest_or_join<Specials>(run.emit, std::move(*how), depth, kDepthWhat, k)) return nested;
        }
        break;
      }
      case '\\':
        k = run.read_escape(k);
        break;
      default:  // '`'
        k = run.read_code(k);
        break;
    }
  }
  frame.k = k;
  return std::nullopt;
}

// Reads a text's inlines onto the emitter; the open nested texts' frames
// live in `open`.
struct MarkdownInlines {
  explicit MarkdownInlines(DocumentStream& out) : emit(out) {}
  InlineEmitter emit;
  std::vector<MarkdownInlineFrame> open;

  void read(std::string_view text, std::size_t& depth) {
    read_nested_texts(text, depth, kDepthWhat, emit, open,
                      [&depth](MarkdownInlineFrame& frame) { return read_markdown_inlines(frame, depth); });
  }
};

// ---- block level -----------------------------------------------------------

struct Heading {
  std::size_t level;
  std::string_view text;
};

std::optional<Heading> match_atx_heading(std::string_view line) {
  std::size_t hashes = 0;
  while (hashes < line.size() && line[hashes] == '#') ++hashes;
  if (hashes == 0 || hashes > 6 || hashes >= line.size() || line[hashes] != ' ') return std::nullopt;
  return Heading{hashes, line.substr(hashes + 1)};
}

std::optional<OrderedMarker> match_markdown_ordered_marker(std::string_view line) {
  std::size_t digits = 0;
  while (digits < line.size() && is_ascii_digit(line[digits])) ++digits;
  if (digits == 0 || !line.substr(digits).starts_with(". ")) return std::nullopt;
  std::optional<std::uint64_t> number = parse_decimal_u64(line.substr(0, digits));
  if (!number) return std::nullopt;  // too large: not a marker
  return OrderedMarker{*number, line.substr(digits + 2)};
}

struct Footnote {
  std::string_view label;
  std::string_view rest;
};

std::optional<Footnote> match_footnote_definition(std::string_view line) {
  if (!line.starts_with("[^")) return std::nullopt;
  std::size_t end = line.find("]: ", 2);
  if (end == npos || end == 2) return std::nullopt;
  return Footnote{line.substr(2, end - 2), line.substr(end + 3)};
}

std::optional<std::string_view> match_image_line(std::string_view line) {
  std::string_view t = uni::trim_end(line);
  if (t.size() < 5 || !t.starts_with("![](") || t.back() != ')') return std::nullopt;
  return t.substr(4, t.size() - 5);
}

bool is_fence(std::string_view line) { return line.size() > 2 && line.starts_with("```"); }

bool is_closing_fence(std::string_view line) { return uni::trim_end(line) == "```"; }

// Lines that end a paragraph (besides a blank line). Each begins with its
// own byte, which most lines are told apart by.
bool interrupts_paragraph(std::string_view line) {
  switch (line.empty() ? '\0' : line.front()) {
    case '`':
      return line.starts_with("```");
    case '#':
      return match_atx_heading(line).has_value();
    case '>':
      return true;
    case '-':
      return line.starts_with("- ");
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
      return match_markdown_ordered_marker(line).has_value();
    default:
      return false;
  }
}

// Each reader either declines (returns 0: no block begins at line i) or
// emits its block and returns the index of the first line after it.

std::size_t read_fence(LineSpan lines, std::size_t i, DocumentStream& out) {
  std::string_view line = lines[i];
  if (!is_fence(line)) return 0;
  MonadEnlexis code;
  if (auto genos = genos_for_info_word(uni::trim(line.substr(3)))) code.suffix.genoses.push_back(std::move(*genos));
  std::size_t j = i + 1;
  while (j < lines.size() && !is_closing_fence(lines[j])) {
    code.text.append(lines[j]);
    code.text += '\n';
    ++j;
  }
  if (code.text.empty()) code.text += '\n';  // a body of no lines
  Block block{std::move(code)};
  out.leaf_block(block);
  return j < lines.size() ? j + 1 : j;
}

std::size_t read_heading(LineSpan lines, std::size_t i, MarkdownInlines& inlines, std::size_t& depth) {
  auto heading = match_atx_heading(lines[i]);
  if (!heading) return 0;
  InlineEmitter& emit = inlines.emit;
  const std::string symbol(heading->level, '#');
  emit.open_paragraph();
  emit.open_simmere(symbol);
  emit.guard_heading('#');
  inlines.read(uni::trim(heading->text), depth);
  emit.close_simmere(symbol);
  emit.close_paragraph();
  return i + 1;
}

// The run of lines from lines[i] on that begin with ">", in place without a
// leading "> " or ">"; the index after it.
std::size_t gather_quote_lines(LineSpan lines, std::size_t i) {
  std::size_t j = i;
  for (; j < lines.size() && !lines[j].empty() && lines[j].front() == '>'; ++j)
    lines[j].remove_prefix(lines[j].starts_with("> ") ? 2 : 1);
  return j;
}

// An item's (or footnote's) lines, in place from the marker line on: the
// first rest, then each line that begins with the indent (without it), and a
// blank line (as an empty one) only where such a line follows it. Returns
// the index of the first line not taken.
std::size_t gather_item_lines(LineSpan lines, std::size_t marker, std::string_view first, std::string_view indent) {
  lines[marker] = first;
  return take_indented_lines(
      lines, marker + 1, indent, [](ImportLine line) { return line; },
      [](std::string_view line) { return uni::is_blank(line); });
}

// What sets an item block apart: its symbol, and a taxis or an onym.
struct ItemMarker {
  const char* symbol;
  std::string_view rest;
  std::string_view indent;
  std::optional<std::uint64_t> number;
  std::optional<std::string_view> label;
};

// What the opener of an item (or, with no marker, a quote) writes: its
// symbol and taxis; and what its closer writes: its onym. Both are set in
// `block`, whose room serves every container.
Block& container_opening(Block& block, const std::optional<ItemMarker>& item) {
  ParaSimmere& sim = reset_para_simmere(block, item ? item->symbol : ">", item.has_value());
  if (item && item->number) sim.taxis = Taxis{Taxis::State::Number, *item->number};
  return block;
}
Block& container_closing(Block& block, const std::optional<ItemMarker>& item) {
  ParaSimmere& sim = reset_para_simmere(block, item ? item->symbol : ">", item.has_value());
  if (item && item->label) sim.suffix.onym = onym_for_label(*item->label);
  return block;
}

std::optional<ItemMarker> match_item_marker(std::string_view line) {
  if (line.starts_with("- ")) return ItemMarker{"-", line.substr(2), "  ", std::nullopt, std::nullopt};
  if (auto ordered = match_markdown_ordered_marker(line))
    return ItemMarker{".", ordered->rest, "   ", ordered->number, std::nullopt};
  if (auto note = match_footnote_definition(line))
    return ItemMarker{"^", note->rest, "    ", std::nullopt, note->label};
  return std::nullopt;
}

std::size_t read_image(LineSpan lines, std::size_t i, DocumentStream& out) {
  auto path = match_image_line(lines[i]);
  if (!path) return 0;
  Block block{Enmedia{media_path(*path)}};
  out.leaf_block(block);
  return i + 1;
}

// The paragraph, known by its lines before its text is read, goes on as its
// inlines are read. The lines of one of several are joined in `joined`,
// whose room (a small one) serves the next.
std::size_t read_paragraph(LineSpan lines, std::size_t i, MarkdownInlines& inlines, std::size_t& depth,
                           std::string& joined) {
  const std::size_t n = lines.size();
  std::size_t j = i + 1;
  while (j < n && !uni::is_blank(lines[j]) && !interrupts_paragraph(lines[j])) ++j;
  inlines.emit.open_paragraph();
  if (j == i + 1) {
    inlines.read(lines[i], depth);
  } else {
    joined.clear();
    for (std::size_t k = i; k < j; ++k) {
      if (k != i) joined += ' ';
      joined.append(lines[k]);
    }
    inlines.emit.view_within(joined);
    inlines.read(joined, depth);
  }
  inlines.emit.close_paragraph();
  if (joined.capacity() > 64 * 1024) std::string().swap(joined);  // a large room goes
  return j;
}

// A run of lines being read into blocks: the document's, or a quote's or an
// item's (no marker: a quote), which is one container of its parent's.
struct MarkdownBlockFrame {
  MarkdownBlockFrame(LineSpan l, std::optional<ItemMarker> m) : lines(l), item(m) {}
  LineSpan lines;
  std::optional<ItemMarker> item;
  std::size_t i = 0;
};

// What the block readers keep from one block to the next: the room of a
// paragraph's joined lines and of a container's opener and closer.
struct MarkdownBlockRoom {
  std::string joined;
  Block container;
};

// Reads frame.lines on from frame.i: up to their end (nullopt), or up to a
// quote or an item, whose frame it returns, frame.i set after its lines.
std::optional<MarkdownBlockFrame> read_markdown_blocks(MarkdownBlockFrame& frame, MarkdownInlines& inlines,
                                                       std::size_t& depth, MarkdownBlockRoom& room) {
  LineSpan lines = frame.lines;
  DocumentStream& out = inlines.emit.out();
  std::size_t i = frame.i;
  while (i < lines.size()) {
    if (uni::is_blank(lines[i])) {
      ++i;
      continue;
    }
    // The order of the readers is the order of precedence; each block but
    // the paragraph begins with a byte of its own, which picks its reader.
    std::size_t next = 0;
    switch (lines[i].front()) {
      case '`':
        next = read_fence(lines, i, out);
        break;
      case '#':
        next = read_heading(lines, i, inlines, depth);
        break;
      case '>':
        frame.i = gather_quote_lines(lines, i);
        return MarkdownBlockFrame{lines.subspan(i, frame.i - i), std::nullopt};
      case '-': case '[':
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        if (auto marker = match_item_marker(lines[i])) {
          frame.i = gather_item_lines(lines, i, marker->rest, marker->indent);
          return MarkdownBlockFrame{lines.subspan(i, frame.i - i), marker};
        }
        break;
      case '!':
        next = read_image(lines, i, out);
        break;
      default:
        break;
    }
    if (next == 0) next = read_paragraph(lines, i, inlines, depth, room.joined);
    i = next;
  }
  frame.i = i;
  return std::nullopt;
}

// Quotes and items nest through a stack of frames on the heap; each is one
// level deeper. A quote or an item is known by its first line: it is opened
// on the stream at once, and its blocks go into it as they are read.
void parse_markdown_blocks(LineSpan lines, std::size_t& depth, DocumentStream& out) {
  MarkdownInlines inlines(out);
  MarkdownBlockRoom room;
  std::vector<MarkdownBlockFrame> open;
  open.push_back(MarkdownBlockFrame{lines, std::nullopt});
  while (true) {
    if (auto nested = read_markdown_blocks(open.back(), inlines, depth, room)) {
      if (++depth > kMaxNestingDepth) raise_too_deep(kDepthWhat);
      out.open(container_opening(room.container, nested->item));
      open.push_back(*nested);
      continue;
    }
    if (open.size() == 1) return;
    const std::optional<ItemMarker> item = open.back().item;
    open.pop_back();
    --depth;
    out.close(container_closing(room.container, item));
  }
}

}  // namespace

void markdown_import(std::string_view text, DocumentStream& out) {
  std::size_t depth = 0;
  Document header;
  header.dialektos_id = kOutputId;
  out.header(header);
  ImportLines lines(text);
  parse_markdown_blocks(lines.span(), depth, out);
}

}  // namespace velra
