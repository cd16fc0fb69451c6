#include "endo/djot.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dendron/builders.h"
#include "endo/common/identifiers.h"
#include "endo/common/import_error.h"
#include "endo/common/markup_inline.h"
#include "lib/error.h"
#include "lib/limits.h"
#include "lib/unicode.h"
#include "lib/white_space.h"

namespace velra {

namespace {

constexpr auto npos = std::string_view::npos;
constexpr std::string_view kDepthWhat = "djot import";
constexpr std::string_view kOutputId = "vl-djot";

[[noreturn]] void fail_unterminated_fence() {
  raise(make_import_error(ErrorKind::UnreadableResource, "djot", "unterminated code fence"));
}

// ---- inline level ----------------------------------------------------------

using Specials = InlineSpecials<'_', '*', '[', '<', '\\', '`'>;

// One text being read: the outermost text, or a nested one (an emphasis's,
// a link's label) whose inlines join the run of the text that opened it.
struct DjotInlineFrame {
  DjotInlineFrame(std::string_view t, InlineNesting h, InlineEmitter& emit)
      : text(t), run(t, emit), underscore(t, {'_'}), star(t, {'*'}), how(std::move(h)) {}
  std::string_view text;
  MarkupInlineRun run;
  ClosingEmphasis underscore;
  ClosingEmphasis star;
  std::size_t k = 0;
  InlineNesting how;
};

// Reads on from frame.k up to the end of its text, or up to a nested text,
// which it returns.
std::optional<InlineNesting> read_djot_inlines(DjotInlineFrame& frame, std::size_t depth) {
  std::string_view text = frame.text;
  MarkupInlineRun& run = frame.run;
  const std::size_t n = text.size();
  std::size_t k = frame.k;
  while (k < n) {
    std::size_t plain = Specials::end_of_plain(text, k);
    run.emit.add_text(text.substr(k, plain - k));
    k = plain;
    if (k == n) break;

    const char c = text[k];
    switch (c) {
      case '_':
      case '*': {
        std::size_t close = npos;
        if (can_open_emphasis(text, k)) close = (c == '_' ? frame.underscore : frame.star).at_or_after(k + 1);
        if (close == npos) {
          run.emit.add_text(text.substr(k, 1));
          ++k;
          break;
        }
        InlineNesting how;
        how.kind = InlineNesting::Kind::Simmere;
        how.symbol_or_url = text.substr(k, 1);
        how.inner = text.substr(k + 1, close - k - 1);
        how.resume = close + 1;
        if (auto nested = nest_or_join<Specials>(run.emit, std::move(how), depth, kDepthWhat, k)) return nested;
        break;
      }
      case '[':
        // No footnote callouts: «[^» stays text.
        if (k + 1 < n && text[k + 1] == '^') {
          run.emit.add_text(text.substr(k, 1));
          ++k;
        } else if (auto how = run.open_link(k, k)) {
          if (auto nested = nest_or_join<Specials>(run.emit, std::move(*how), depth, kDepthWhat, k)) return nested;
        }
        break;
      case '<':
        k = run.read_autolink(k);
        break;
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
struct DjotInlines {
  explicit DjotInlines(DocumentStream& out) : emit(out) {}
  InlineEmitter emit;
  std::vector<DjotInlineFrame> open;

  void read(std::string_view text, std::size_t& depth) {
    read_nested_texts(text, depth, kDepthWhat, emit, open,
                      [&depth](DjotInlineFrame& frame) { return read_djot_inlines(frame, depth); });
  }
  // A paragraph's text.
  void operator()(std::string_view text, std::size_t& depth, InlineEmitter&) { read(text, depth); }
};

// ---- block level -----------------------------------------------------------

// Lines are views into the imported text. A block quote's run of lines is
// never looked at again by its parent, so the quote strips its markers in
// place and reads the run as a span: nesting costs neither copies nor memory.
using LineSpan = ImportLineSpan;

std::optional<std::pair<std::size_t, std::string_view>> match_heading(std::string_view line) {
  std::size_t hashes = 0;
  while (hashes < line.size() && line[hashes] == '#') ++hashes;
  if (hashes == 0 || hashes > 6 || hashes >= line.size() || line[hashes] != ' ') return std::nullopt;
  return std::pair{hashes, line.substr(hashes + 1)};
}

bool is_fence(std::string_view line) { return line.starts_with("```"); }

bool is_quote_line(std::string_view line) { return line == ">" || line.starts_with("> "); }

// Each reader declines (returns 0: no such block begins at line i) or
// emits its block and returns the index of the first line after it.

std::size_t read_heading(std::string_view line, std::size_t i, DjotInlines& inlines, std::size_t& depth) {
  auto heading = match_heading(line);
  if (!heading) return 0;
  InlineEmitter& emit = inlines.emit;
  const std::string symbol(heading->first, '#');
  emit.open_paragraph();
  emit.open_simmere(symbol);
  emit.guard_heading('#');
  inlines.read(uni::trim(heading->second), depth);
  emit.close_simmere(symbol);
  emit.close_paragraph();
  return i + 1;
}

std::size_t read_fence(LineSpan lines, std::size_t i, DocumentStream& out) {
  std::string_view line = uni::trim_end(lines[i]);
  if (!is_fence(line)) return 0;
  std::size_t close = i + 1;
  while (close < lines.size() && !is_fence(lines[close])) ++close;
  if (close == lines.size()) fail_unterminated_fence();
  MonadEnlexis code;
  if (auto genos = genos_for_info_word(uni::to_lower(uni::trim(line.substr(3)))))
    code.suffix.genoses.push_back(std::move(*genos));
  for (std::size_t j = i + 1; j < close; ++j) {
    if (j > i + 1) code.text += '\n';
    code.text.append(lines[j]);
  }
  Block block{std::move(code)};
  out.leaf_block(block);
  return close + 1;
}

// The run of quote lines from lines[i] on, in place without their markers;
// the index after it.
std::size_t gather_quote_lines(LineSpan lines, std::size_t i) {
  std::size_t j = i;
  for (; j < lines.size(); ++j) {
    std::string_view line = uni::trim_end(lines[j]);
    if (!is_quote_line(line)) break;
    lines[j] = line.substr(line.size() == 1 ? 1 : 2);
  }
  return j;
}

// An item: its one paragraph, read as it goes on.
void item(const char* symbol, Taxis taxis, std::string_view text, DjotInlines& inlines, std::size_t& depth) {
  ParaSimmere sim = make_para_simmere(symbol);
  sim.taxis = taxis;
  Block opening = make_block(std::move(sim));
  Block closing = closing_of(opening);
  DocumentStream& out = inlines.emit.out();
  out.open(opening);
  inlines.emit.open_paragraph();
  inlines.read(text, depth);
  inlines.emit.close_paragraph();
  out.close(closing);
}

std::size_t read_item(std::string_view line, std::size_t i, DjotInlines& inlines, std::size_t& depth) {
  if (line.size() > 1 && line.starts_with("- ")) {
    item("-", Taxis{}, uni::trim(line.substr(2)), inlines, depth);
  } else if (auto marker = match_ordered_marker(line)) {
    item(".", Taxis{Taxis::State::Number, marker->number}, uni::trim(marker->rest), inlines, depth);
  } else {
    return 0;
  }
  return i + 1;
}

// A run of lines being read into blocks: the document's or a quote's.
using DjotBlockFrame = QuoteFrame<LineSpan>;

// Reads frame.lines on from frame.i: up to their end (nullopt), or up to a
// quote, whose lines it returns, frame.i set after them.
std::optional<LineSpan> read_djot_blocks(DjotBlockFrame& frame, DjotInlines& inlines, std::size_t& depth) {
  LineSpan lines = frame.lines;
  PendingLines& pending = frame.pending;
  InlineEmitter& emit = inlines.emit;
  std::size_t i = frame.i;
  while (i < lines.size()) {
    std::string_view line = uni::trim_end(lines[i]);
    if (line.empty()) {
      frame.flush_paragraph(depth, emit, inlines);
      ++i;
      continue;
    }
    if (match_heading(line) || is_fence(line) || is_quote_line(line) || line.starts_with("- ") ||
        match_ordered_marker(line)) {
      frame.flush_paragraph(depth, emit, inlines);
      // The order of the readers is the order of precedence.
      std::size_t next = read_heading(line, i, inlines, depth);
      if (next == 0) next = read_fence(lines, i, emit.out());
      if (next == 0 && is_quote_line(line)) {
        frame.i = gather_quote_lines(lines, i);
        return lines.subspan(i, frame.i - i);
      }
      if (next == 0) next = read_item(line, i, inlines, depth);
      i = next;
      continue;
    }
    pending.push_back(uni::trim_start(line));
    ++i;
  }
  frame.flush_paragraph(depth, emit, inlines);
  frame.i = i;
  return std::nullopt;
}

void parse_djot_blocks(LineSpan lines, std::size_t& depth, DocumentStream& out) {
  DjotInlines inlines(out);
  read_nested_quotes(lines, depth, kDepthWhat, out,
                     [&inlines](DjotBlockFrame& frame, std::size_t& d) { return read_djot_blocks(frame, inlines, d); });
}

}  // namespace

void djot_import(std::string_view text, DocumentStream& out) {
  std::size_t depth = 0;
  Document header;
  header.dialektos_id = kOutputId;
  out.header(header);
  ImportLines lines(text);
  parse_djot_blocks(lines.span(), depth, out);
}

}  // namespace velra
