#include "endo/rst.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dendron/builders.h"
#include "endo/common/identifiers.h"
#include "endo/common/import_error.h"
#include "endo/common/markup_inline.h"
#include "endo/common/text_scan.h"
#include "lib/error.h"
#include "lib/limits.h"
#include "lib/white_space.h"

namespace velra {

namespace {

constexpr auto npos = std::string_view::npos;
constexpr std::string_view kDepthWhat = "rst import";
constexpr std::string_view kOutputId = "vl-rst";
constexpr std::string_view kIndent = "   ";

[[noreturn]] void rst_failure(const char* what, std::string_view line) {
  std::string message(what);
  message += " `";
  message += line;
  message += '`';
  raise(make_import_error(ErrorKind::Message, "rst", message));
}

// Lines are views into the imported text. A body (of a directive, item,
// quote or definition) is a run of lines that its parent never reads again,
// so its indent is removed in place and the run is read as a span: nesting
// costs neither copies nor memory. Whether a line is blank is found once:
// removing an indent of blanks does not change it, and a deeply indented
// line is not rescanned at every level: it is the line's mark.
using LineSpan = ImportLineSpan;

// ---- inline level ----------------------------------------------------------

// The URL of «text <url>» when the inner text of a «`...`_» reference is
// such a link, and the text before the "<" (untrimmed).
struct RstLink {
  std::string_view text;
  std::string_view url;
};

std::optional<RstLink> match_rst_link(std::string_view inner) {
  if (inner.empty() || inner.back() != '>') return std::nullopt;
  std::size_t lt = inner.rfind('<', inner.size() - 1);
  if (lt == npos) return std::nullopt;
  if (lt != 0 && uni::white_space_before(inner, lt) == 0) return std::nullopt;
  std::string_view url = inner.substr(lt + 1, inner.size() - lt - 2);
  if (url.empty() || url.back() == '_' || uni::find_white_space(url) != npos) return std::nullopt;
  return RstLink{inner.substr(0, lt), url};
}

using Specials = InlineSpecials<'\\', '`', '*', '['>;

// One text being read: the outermost text, or a nested one (an emphasis's,
// a strong's, a link's label) whose inlines go on in the run of the text
// that opened it.
struct RstInlineFrame {
  RstInlineFrame(std::string_view t, InlineNesting h, InlineEmitter& emit)
      : text(t),
        run(t, emit),
        star(t, "*"),
        double_star(t, "**"),
        double_backquote(t, "``"),
        backquote(t, "`"),
        callout_end(t, "]_"),
        how(std::move(h)) {}
  std::string_view text;
  MarkupInlineRun run;
  ForwardFind star;
  ForwardFind double_star;
  ForwardFind double_backquote;
  ForwardFind backquote;
  ForwardFind callout_end;
  std::size_t k = 0;
  InlineNesting how;
};

// Reads on from frame.k up to the end of its text, or up to a nested text,
// which it returns.
std::optional<InlineNesting> read_rst_inlines(RstInlineFrame& frame, std::size_t depth) {
  std::string_view text = frame.text;
  MarkupInlineRun& run = frame.run;
  InlineEmitter& emit = run.emit;
  const std::size_t n = text.size();
  std::size_t i = frame.k;
  while (i < n) {
    std::size_t plain = Specials::end_of_plain(text, i);
    emit.add_text(text.substr(i, plain - i));
    i = plain;
    if (i == n) break;

    // Each construct either is read whole or falls through to the next
    // that begins with the same character; the last resort is text.
    const char c = text[i];
    const char next = i + 1 < n ? text[i + 1] : '\0';
    if (c == '\\') {
      i = run.read_escape(i);
      continue;
    }
    if (c == '`' && next == '`') {
      std::size_t close = frame.double_backquote.at_or_after(i + 2);
      if (close != npos) {
        emit.code(text.substr(i + 2, close - i - 2));
        i = close + 2;
        continue;
      }
    }
    if (c == '*') {
      if (auto how = run.open_star_emphasis(i, frame.star, frame.double_star, i)) {
        if (auto nested = nest_or_join<Specials>(emit, std::move(*how), depth, kDepthWhat, i)) return nested;
      }
      continue;
    }
    if (c == '[' && next == '#') {
      std::size_t close = frame.callout_end.at_or_after(i + 2);
      if (close != npos) {
        emit.callout(text.substr(i + 2, close - i - 2));
        i = close + 2;
        continue;
      }
    }
    if (c == '`') {
      // The closing backquote must be the next one, and be followed by "_":
      // the inner text holds no backquote.
      std::size_t close = frame.backquote.at_or_after(i + 1);
      std::optional<RstLink> link;
      if (close != npos && close + 1 < n && text[close + 1] == '_')
        link = match_rst_link(text.substr(i + 1, close - i - 1));
      if (link) {
        std::size_t resume = close + 2;
        if (resume < n && text[resume] == '_') ++resume;
        if (auto how = run.add_link(uni::trim(link->text), link->url, resume)) {
          if (auto nested = nest_or_join<Specials>(emit, std::move(*how), depth, kDepthWhat, i)) return nested;
          continue;
        }
        i = resume;
        continue;
      }
    }
    emit.add_text(text.substr(i, 1));
    ++i;
  }
  frame.k = i;
  return std::nullopt;
}

// Reads a text's inlines onto the emitter; the open nested texts' frames
// live in `open`. Emphasis, strong and link texts are the only nested
// inlines, and none can hold its own kind (each closes at the first
// delimiter found), so the stack stays a few frames deep; the count keeps
// the one limit whatever changes.
struct RstInlines {
  explicit RstInlines(DocumentStream& out) : emit(out) {}
  InlineEmitter emit;
  std::vector<RstInlineFrame> open;

  void read(std::string_view text, std::size_t& depth) {
    read_nested_texts(text, depth, kDepthWhat, emit, open,
                      [&depth](RstInlineFrame& frame) { return read_rst_inlines(frame, depth); });
  }
  // The inlines of a text as nodes, for a lemma.
  Inlines nodes(std::string_view text, std::size_t& depth) {
    return inlines_of([&](DocumentStream& tree) {
      RstInlines lemma(tree);
      lemma.read(text, depth);
      lemma.emit.flush();
    });
  }
  // A paragraph of the text.
  void paragraph(std::string_view text, std::size_t& depth) {
    emit.open_paragraph();
    read(text, depth);
    emit.close_paragraph();
  }
};

// ---- block level -----------------------------------------------------------

std::optional<std::size_t> rst_underline_level(std::string_view line) {
  if (line.size() < 3) return std::nullopt;
  std::size_t level;
  switch (line[0]) {
    case '=': level = 1; break;
    case '-': level = 2; break;
    case '~': level = 3; break;
    case '^': level = 4; break;
    case '"': level = 5; break;
    case '\'': level = 6; break;
    default: return std::nullopt;
  }
  if (line.find_first_not_of(line[0]) != npos) return std::nullopt;
  return level;
}

std::optional<OrderedMarker> match_rst_ordered_marker(std::string_view line) {
  std::size_t size = 0;
  while (size < line.size() && is_ascii_digit(line[size])) ++size;
  std::string_view digits = line.substr(0, size);
  if (digits.empty() || !line.substr(digits.size()).starts_with(". ")) return std::nullopt;
  std::optional<std::uint64_t> number = parse_decimal_u64(digits);
  if (!number) return std::nullopt;  // too large: not a marker
  return OrderedMarker{*number, line.substr(digits.size() + 2)};
}

bool starts_with_blank(std::string_view line) { return !line.empty() && line[0] == ' '; }

// The lines from s on that begin with three blanks, without them; a blank
// line is taken (as an empty one) only where such a line follows it.
// Returns the index of the first line not taken.
ImportLine text_of(ImportLine line) { return line; }
bool is_blank_line(ImportLine line) { return line.marked(); }

std::size_t collect_indented_lines(LineSpan lines, std::size_t s) {
  return take_indented_lines(lines, s, kIndent, text_of, is_blank_line);
}

// An item's lines, in place from the marker line on: the first rest, then
// each line that begins with the indent (without it), and a blank line (as
// an empty one) only where such a line follows it. Returns the index of the
// first line not taken.
std::size_t gather_rst_item(LineSpan lines, std::size_t marker, std::string_view first, std::string_view indent) {
  lines[marker] = first;
  lines[marker].set_marked(uni::is_blank(first));
  return take_indented_lines(lines, marker + 1, indent, text_of, is_blank_line);
}

// A body (of a directive, item, quote or definition) is read one level
// deeper, into the container it fills. The open bodies are kept in a stack on
// the heap, the innermost last, so nesting costs no frames.
struct RstBody {
  LineSpan lines;
  const char* symbol = nullptr;
  Inlines lemma;
  std::optional<std::string> onym;
  std::optional<std::uint64_t> number;  // an ordered item's
};

Block make_rst_simmere(RstBody& body, Blocks children) {
  ParaSimmere sim = make_para_simmere(body.symbol);
  sim.bracket_matching = std::string_view(body.symbol) != ">";
  sim.lemma = std::move(body.lemma);
  sim.children = std::move(children);
  sim.suffix.onym = std::move(body.onym);
  if (body.number) sim.taxis = Taxis{Taxis::State::Number, *body.number};
  return make_block(std::move(sim));
}

// Each reader either declines (returns 0: no block of its kind begins at
// line i) or reads its block and returns the index of the first line after
// it. A block of its own is emitted; a container is handed back in `body`,
// its children still to be read.

std::size_t read_directive(LineSpan lines, std::size_t i, std::optional<RstBody>& body, DocumentStream& out) {
  std::string_view line = lines[i];
  if (!line.starts_with(".. ")) return 0;
  std::string_view rest = line.substr(3);
  if (rest == "note::" || rest == "warning::") {
    std::size_t s = i + 1;
    if (s < lines.size() && lines[s].marked()) ++s;
    std::size_t end = collect_indented_lines(lines, s);
    body = RstBody{lines.subspan(s, end - s), rest == "note::" ? "!" : "!!", {}, {}, {}};
    return end;
  }
  if (rest.starts_with("image:: ")) {
    Block media{Enmedia{media_path(uni::trim(rest.substr(8)))}};
    out.leaf_block(media);
    return i + 1;
  }
  if (rest.starts_with("[#")) {
    std::size_t close = line.find("] ", 5);
    if (close == npos) rst_failure("malformed footnote", line);
    std::string onym = onym_for_label(line.substr(5, close - 5));
    std::string_view note = line.substr(close + 2);
    lines[i] = note;
    lines[i].set_marked(uni::is_blank(note));
    std::size_t end = collect_indented_lines(lines, i + 1);
    body = RstBody{lines.subspan(i, end - i), "^", {}, std::move(onym), {}};
    return end;
  }
  rst_failure("unsupported directive", line);
}

std::size_t read_field(LineSpan lines, std::size_t i, RstInlines& inlines, std::size_t& depth) {
  std::string_view line = lines[i];
  if (!line.starts_with(":")) return 0;
  std::size_t colon = line.find(": ", 1);
  if (colon == npos || colon == 1) return 0;
  std::string_view name = line.substr(1, colon - 1);
  if (uni::find_white_space(name) != npos) return 0;
  RstBody field{{}, ":", inlines.nodes(name, depth), {}, {}};
  Block opening = make_rst_simmere(field, {});
  Block closing = closing_of(opening);
  DocumentStream& out = inlines.emit.out();
  out.open(opening);
  inlines.paragraph(uni::trim(line.substr(colon + 2)), depth);
  out.close(closing);
  return i + 1;
}

std::optional<std::size_t> heading_level(LineSpan lines, std::size_t i) {
  if (starts_with_blank(lines[i]) || i + 1 >= lines.size()) return std::nullopt;
  auto level = rst_underline_level(lines[i + 1]);
  if (!level || uni::trim_end(lines[i]).size() > lines[i + 1].size()) return std::nullopt;
  return level;
}

std::size_t read_heading(LineSpan lines, std::size_t i, RstInlines& inlines, std::size_t& depth) {
  auto level = heading_level(lines, i);
  if (!level) return 0;
  InlineEmitter& emit = inlines.emit;
  const std::string symbol(*level, '#');
  emit.open_paragraph();
  emit.open_simmere(symbol);
  emit.guard_heading('#');
  inlines.read(uni::trim_end(lines[i]), depth);
  emit.close_simmere(symbol);
  emit.close_paragraph();
  return i + 2;
}

std::size_t read_item(LineSpan lines, std::size_t i, std::optional<RstBody>& body) {
  std::string_view line = lines[i];
  if (line.starts_with("- ")) {
    std::size_t end = gather_rst_item(lines, i, line.substr(2), "  ");
    body = RstBody{lines.subspan(i, end - i), "-", {}, {}, {}};
    return end;
  }
  auto marker = match_rst_ordered_marker(line);
  if (!marker) return 0;
  std::size_t end = gather_rst_item(lines, i, marker->rest, kIndent);
  body = RstBody{lines.subspan(i, end - i), ".", {}, {}, marker->number};
  return end;
}

std::size_t read_literal(LineSpan lines, std::size_t i, DocumentStream& out) {
  // The prefix test first: trimming a long indented line at every level
  // of its nesting would cost more than the line is long.
  if (!lines[i].starts_with("::") || uni::trim_end(lines[i]) != "::") return 0;
  std::size_t s = i + 1;
  if (s < lines.size() && lines[s].marked()) ++s;
  std::size_t end = collect_indented_lines(lines, s);
  MonadEnlexis code;
  std::size_t size = 0;
  for (std::size_t k = s; k < end; ++k) size += lines[k].size() + 1;
  code.text.reserve(size);
  for (std::size_t k = s; k < end; ++k) {
    if (k != s) code.text += '\n';
    code.text.append(lines[k]);
  }
  if (!code.text.empty()) code.text += '\n';
  Block block{std::move(code)};
  out.leaf_block(block);
  return end;
}

std::size_t read_quote(LineSpan lines, std::size_t i, std::optional<RstBody>& body) {
  if (!lines[i].starts_with(kIndent)) return 0;
  std::size_t end = collect_indented_lines(lines, i);
  body = RstBody{lines.subspan(i, end - i), ">", {}, {}, {}};
  return end;
}

std::size_t read_definition(LineSpan lines, std::size_t i, std::optional<RstBody>& body, RstInlines& inlines,
                            std::size_t& depth) {
  if (i + 1 >= lines.size() || !lines[i + 1].starts_with(kIndent)) return 0;
  Inlines term = inlines.nodes(uni::trim_end(lines[i]), depth);
  std::size_t end = collect_indented_lines(lines, i + 1);
  body = RstBody{lines.subspan(i + 1, end - i - 1), "::", std::move(term), {}, {}};
  return end;
}

// Lines that end a paragraph before them.
bool interrupts_paragraph(LineSpan lines, std::size_t j) {
  std::string_view line = lines[j];
  // An underline that made no heading with the line above stands apart too.
  if (lines[j].marked() || starts_with_blank(line) || line.starts_with(".. ") || line.starts_with("- ") ||
      match_rst_ordered_marker(line) || rst_underline_level(line))
    return true;
  // A heading or a definition item begins here.
  return j + 1 < lines.size() && (rst_underline_level(lines[j + 1]) || lines[j + 1].starts_with(kIndent));
}

// Known by its lines before its text is read, the paragraph goes on as its
// inlines are read.
std::size_t read_paragraph(LineSpan lines, std::size_t i, RstInlines& inlines, std::size_t& depth) {
  std::size_t j = i + 1;
  while (j < lines.size() && !interrupts_paragraph(lines, j)) ++j;
  if (j == i + 1) {
    inlines.paragraph(uni::trim_end(lines[i]), depth);
  } else {
    std::size_t size = j - i - 1;
    for (std::size_t k = i; k < j; ++k) size += lines[k].size();
    std::string joined;
    joined.reserve(size);
    for (std::size_t k = i; k < j; ++k) {
      if (k != i) joined += ' ';
      joined.append(lines[k]);
    }
    inlines.emit.view_within(joined);
    inlines.paragraph(uni::trim_end(joined), depth);
  }
  return j;
}

// One open list of blocks: the document's or a container's children.
struct RstFrame {
  RstBody body;
  std::size_t i = 0;
  Block closing;  // what its container's closer writes
};

// Each block goes on as soon as it is read: nothing later in the text
// changes it. A container is known by its start: it is opened on the stream
// at once, and closed there.
void parse_rst_blocks(LineSpan lines, std::size_t& depth, DocumentStream& out) {
  RstInlines inlines(out);
  std::vector<RstFrame> open;
  open.push_back(RstFrame{RstBody{lines, nullptr, {}, {}, {}}, 0, {}});
  for (;;) {
    RstFrame& top = open.back();
    const LineSpan here = top.body.lines;
    const std::size_t i = top.i;
    if (i == here.size()) {
      if (open.size() == 1) return;
      Block closing = std::move(top.closing);
      open.pop_back();
      --depth;
      out.close(closing);
      continue;
    }
    if (here[i].marked()) {
      ++top.i;
      continue;
    }
    // The order of the readers is the order of precedence.
    std::optional<RstBody> body;
    std::size_t next = read_directive(here, i, body, out);
    if (next == 0) next = read_field(here, i, inlines, depth);
    if (next == 0) next = read_heading(here, i, inlines, depth);
    if (next == 0) next = read_item(here, i, body);
    if (next == 0) next = read_literal(here, i, out);
    if (next == 0) next = read_quote(here, i, body);
    if (next == 0) next = read_definition(here, i, body, inlines, depth);
    if (next == 0) next = read_paragraph(here, i, inlines, depth);
    top.i = next;
    if (body) {
      if (++depth > kMaxNestingDepth) raise_too_deep(kDepthWhat);
      Block container = make_rst_simmere(*body, {});
      Block closing = closing_of(container);
      out.open(container);
      open.push_back(RstFrame{std::move(*body), 0, std::move(closing)});
    }
  }
}

}  // namespace

void rst_import(std::string_view text, DocumentStream& out) {
  std::size_t depth = 0;
  Document header;
  header.dialektos_id = kOutputId;
  out.header(header);
  ImportLines lines(text);
  for (ImportLine line : lines.span()) line.set_marked(uni::is_blank(line));
  parse_rst_blocks(lines.span(), depth, out);
}

}  // namespace velra
