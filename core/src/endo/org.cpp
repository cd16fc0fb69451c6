#include "endo/org.h"

#include <array>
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
#include "lib/unicode.h"
#include "lib/white_space.h"

namespace velra {

namespace {

constexpr auto npos = std::string_view::npos;
constexpr std::string_view kDepthWhat = "org import";
constexpr std::string_view kOutputId = "vl-org";

[[noreturn]] void fail(std::string message) {
  raise(make_import_error(ErrorKind::UnreadableResource, "org", message));
}

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether `text`, ASCII letters uppercased, begins with `upper`.
bool starts_with_upper(std::string_view text, std::string_view upper) {
  if (text.size() < upper.size()) return false;
  for (std::size_t i = 0; i < upper.size(); ++i)
    if (ascii_upper(text[i]) != upper[i]) return false;
  return true;
}

std::string to_ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

// The label of «[fn:label]» at text[at]: ASCII letters and digits, at least
// one, closed by "]"; npos when there is no such label.
std::size_t footnote_label_end(std::string_view text, std::size_t at) {
  if (text.compare(at, 4, "[fn:") != 0) return npos;
  std::size_t end = at + 4;
  while (end < text.size() && is_ascii_alphanumeric(text[end])) ++end;
  if (end == at + 4 || end == text.size() || text[end] != ']') return npos;
  return end;
}

// ---- inline level ----------------------------------------------------------

constexpr std::string_view kDelimiters = "*/_+=~";

using Specials = InlineSpecials<'*', '/', '_', '+', '=', '~', '['>;

// Reads «[[target]]», «[[target][desc]]» or «[fn:label]» at text[k] == '['.
class OrgBrackets {
 public:
  explicit OrgBrackets(std::string_view text)
      : text_(text), link_end_(text, "]]"), desc_mark_(text, "]["), bracket_(text, "]") {}

  // The offset after what it read, or 0 when nothing begins here.
  std::size_t read(std::size_t k, InlineEmitter& emit) {
    if (k + 1 < text_.size() && text_[k + 1] == '[') {
      std::size_t close = link_end_.at_or_after(k + 2);
      if (close != npos) {
        std::size_t mark = desc_mark_.at_or_after(k + 2);
        if (mark < close) {
          emit.add_text(text_.substr(mark + 2, close - mark - 2));
          emit.add_text(" (");
          emit.link(text_.substr(k + 2, mark - k - 2));
          emit.add_text(")");
          return close + 2;
        }
        if (bracket_.at_or_after(k + 2) == close) {
          emit.link(text_.substr(k + 2, close - k - 2));
          return close + 2;
        }
      }
    }
    std::size_t end = footnote_label_end(text_, k);
    if (end == npos) return 0;
    emit.callout(text_.substr(k + 4, end - k - 4));
    return end + 1;
  }

 private:
  std::string_view text_;
  ForwardFind link_end_;
  ForwardFind desc_mark_;
  ForwardFind bracket_;
};

// One text being read: the outermost text, or an emphasis's, whose inlines
// go on in the run of the text that opened it.
struct OrgInlineFrame {
  OrgInlineFrame(std::string_view t, InlineNesting h, InlineEmitter& e)
      : text(t),
        run(e),
        brackets(t),
        closers{
            ClosingEmphasis(t, {'*'}), ClosingEmphasis(t, {'/'}), ClosingEmphasis(t, {'_'}),
            ClosingEmphasis(t, {'+'}), ClosingEmphasis(t, {'='}), ClosingEmphasis(t, {'~'}),
        },
        how(std::move(h)) {}
  std::string_view text;
  InlineEmitter& run;
  OrgBrackets brackets;
  std::array<ClosingEmphasis, kDelimiters.size()> closers;
  std::size_t k = 0;
  InlineNesting how;
};

// Reads on from frame.k up to the end of its text, or up to a nested text,
// which it returns.
std::optional<InlineNesting> read_org_inlines(OrgInlineFrame& frame, std::size_t depth) {
  std::string_view text = frame.text;
  InlineEmitter& run = frame.run;
  const std::size_t n = text.size();
  std::size_t k = frame.k;
  while (k < n) {
    std::size_t plain = Specials::end_of_plain(text, k);
    run.add_text(text.substr(k, plain - k));
    k = plain;
    if (k == n) break;

    const char c = text[k];
    if (c == '[') {
      std::size_t next = frame.brackets.read(k, run);
      if (next == 0) {
        run.add_text(text.substr(k, 1));
        next = k + 1;
      }
      k = next;
      continue;
    }
    std::size_t close = npos;
    if (can_open_emphasis(text, k)) close = frame.closers[kDelimiters.find(c)].at_or_after(k + 1);
    if (close == npos) {
      run.add_text(text.substr(k, 1));
      ++k;
      continue;
    }
    std::string_view inner = text.substr(k + 1, close - k - 1);
    if (c == '=' || c == '~') {
      run.code(inner);
    } else {
      InlineNesting how;
      how.kind = InlineNesting::Kind::Simmere;
      how.symbol_or_url = text.substr(k, 1);
      how.inner = inner;
      how.resume = close + 1;
      if (auto nested = nest_or_join<Specials>(run, std::move(how), depth, kDepthWhat, k)) return nested;
      continue;
    }
    k = close + 1;
  }
  frame.k = k;
  return std::nullopt;
}

// Reads a text's inlines onto the emitter; the open nested texts' frames
// live in `open`.
struct OrgInlines {
  explicit OrgInlines(DocumentStream& out) : emit(out) {}
  InlineEmitter emit;
  std::vector<OrgInlineFrame> open;

  void read(std::string_view text, std::size_t& depth) {
    read_nested_texts(text, depth, kDepthWhat, emit, open,
                      [&depth](OrgInlineFrame& frame) { return read_org_inlines(frame, depth); });
  }
  // A paragraph's text.
  void operator()(std::string_view text, std::size_t& depth, InlineEmitter&) { read(text, depth); }
  // The inlines of a text as nodes, for a lemma.
  Inlines nodes(std::string_view text, std::size_t& depth) {
    return inlines_of([&](DocumentStream& tree) {
      OrgInlines lemma(tree);
      lemma.read(text, depth);
      lemma.emit.flush();
    });
  }
  // A heading of `level` whose text is `text`.
  void heading(std::size_t level, std::string_view text, std::size_t& depth) {
    const std::string symbol(level, '#');
    emit.open_paragraph();
    emit.open_simmere(symbol);
    emit.guard_heading('#');
    read(text, depth);
    emit.close_simmere(symbol);
    emit.close_paragraph();
  }
};

// ---- block level -----------------------------------------------------------

// Lines are right-trimmed views into the imported text; a quote block reads
// its body as a span of them.
using LineSpan = ImportLineSpan;

struct BlockBody {
  LineSpan lines;
  std::size_t next;  // the index after the end line
};

// The body of a «#+BEGIN_name» block whose first body line is lines[start]:
// up to the first line that, trimmed and uppercased, begins with
// "#+END_" and the first word of the name.
BlockBody collect_org_block_body(LineSpan lines, std::size_t start, std::string_view name) {
  std::string marker = "#+END_";
  marker.append(name.substr(0, std::min(name.size(), uni::find_white_space(name))));
  for (std::size_t j = start; j < lines.size(); ++j)
    if (starts_with_upper(uni::trim_start(lines[j]), marker)) return {lines.subspan(start, j - start), j + 1};
  std::string message = "unterminated #+BEGIN_";
  message.append(name);
  fail(std::move(message));
}

std::string join_lines(LineSpan lines) {
  std::string text;
  for (std::size_t j = 0; j < lines.size(); ++j) {
    if (j > 0) text += '\n';
    text.append(lines[j]);
  }
  return text;
}

// The second White_Space-separated word of `text`, or empty.
std::string_view second_word(std::string_view text) {
  std::size_t gap = uni::find_white_space(text);
  if (gap == npos) return {};
  std::string_view rest = uni::trim_start(text.substr(gap));
  return rest.substr(0, std::min(rest.size(), uni::find_white_space(rest)));
}

// Each block reader returns the index of the first line after what it read.

Block code_block(LineSpan body, std::string_view language) {
  MonadEnlexis code;
  code.text = join_lines(body);
  if (auto genos = genos_for_info_word(uni::to_lower(language))) code.suffix.genoses.push_back(std::move(*genos));
  return Block{std::move(code)};
}

// The verse block's lines go on as they are read, a stanza ending at each
// run of blank lines.
void verse_block(LineSpan body, OrgInlines& inlines, std::size_t& depth) {
  DocumentStream& out = inlines.emit.out();
  Block opening = make_block(make_stichoi("~"));
  Block closing = closing_of(opening);
  out.open_stichoi(opening);
  bool stanza = false;  // a stanza has lines and is not ended yet
  for (std::string_view line : body) {
    if (uni::is_blank(line)) {
      if (stanza) out.stanza_break();
      stanza = false;
    } else {
      out.open_line();
      inlines.read(line, depth);
      inlines.emit.flush();
      out.close_line();
      stanza = true;
    }
  }
  if (stanza) out.stanza_break();
  out.close_stichoi(closing);
}

// A «#+» line at lines[i]. A quote block is not read here: its body is
// handed back in `quote` for the caller to read one level deeper.
std::size_t read_keyword(LineSpan lines, std::size_t i, OrgInlines& inlines, std::size_t& depth,
                         std::optional<LineSpan>& quote) {
  std::string_view keyword = lines[i].substr(2);
  if (keyword.starts_with("TITLE:") || keyword.starts_with("title:")) {
    inlines.heading(1, uni::trim(keyword.substr(6)), depth);
    return i + 1;
  }
  const bool source = starts_with_upper(keyword, "BEGIN_SRC");
  if (source || starts_with_upper(keyword, "BEGIN_EXAMPLE")) {
    std::string name = to_ascii_upper(keyword.substr(6));
    BlockBody body = collect_org_block_body(lines, i + 1, name);
    Block code = code_block(body.lines, source ? second_word(keyword) : std::string_view());
    inlines.emit.out().leaf_block(code);
    return body.next;
  }
  if (starts_with_upper(keyword, "BEGIN_QUOTE")) {
    BlockBody body = collect_org_block_body(lines, i + 1, "QUOTE");
    quote = body.lines;
    return body.next;
  }
  if (starts_with_upper(keyword, "BEGIN_VERSE")) {
    BlockBody body = collect_org_block_body(lines, i + 1, "VERSE");
    verse_block(body.lines, inlines, depth);
    return body.next;
  }
  if (starts_with_upper(keyword, "BEGIN_") || starts_with_upper(keyword, "END_")) {
    std::string message = "unsupported block `#+";
    message.append(keyword);
    message += '`';
    fail(std::move(message));
  }
  return i + 1;  // any other keyword: dropped
}

// A table is a verse block of one stanza, a row a line of one text.
std::size_t read_table(LineSpan lines, std::size_t i, DocumentStream& out) {
  Block opening = make_block(make_stichoi("|"));
  Block closing = closing_of(opening);
  out.open_stichoi(opening);
  std::size_t j = i;
  for (; j < lines.size() && uni::trim_start(lines[j]).starts_with('|'); ++j) {
    out.open_line();
    NodeText row = NodeText::of(uni::trim(lines[j]));
    out.text(row);
    out.close_line();
  }
  out.stanza_break();
  out.close_stichoi(closing);
  return j;
}

// A container whose one paragraph, its text `text`, goes on as it is read.
void container_of_paragraph(Block& opening, std::string_view text, OrgInlines& inlines, std::size_t& depth) {
  Block closing = closing_of(opening);
  DocumentStream& out = inlines.emit.out();
  out.open(opening);
  inlines.emit.open_paragraph();
  inlines.read(text, depth);
  inlines.emit.close_paragraph();
  out.close(closing);
}

std::size_t read_footnote(LineSpan lines, std::size_t i, std::size_t label_end, OrgInlines& inlines,
                          std::size_t& depth) {
  std::string_view line = lines[i];
  PendingLines parts;
  parts.push_back(uni::trim(line.substr(label_end + 1)));
  std::size_t j = i + 1;
  for (; j < lines.size() && !uni::is_blank(lines[j]) && uni::white_space_at(lines[j], 0) != 0; ++j)
    parts.push_back(uni::trim(lines[j]));
  ParaSimmere note = make_para_simmere("^");
  note.suffix.onym = onym_for_label(line.substr(4, label_end - 4));
  Block opening = make_block(std::move(note));
  container_of_paragraph(opening, parts.text(), inlines, depth);
  return j;
}

bool starts_org_item(std::string_view trimmed) {
  return (trimmed.size() > 1 && trimmed.starts_with("- ")) || match_ordered_marker(trimmed);
}

// The item's text: the rest after its marker, then each following line that
// begins with two spaces and starts no item, all trimmed and joined with one
// space (in `joined` when there is more than one line). Also returns the
// index of the first line not taken.
std::pair<std::string_view, std::size_t> gather_org_item_text(LineSpan lines, std::size_t i, std::string_view rest,
                                                              PendingLines& joined) {
  joined.push_back(uni::trim(rest));
  std::size_t j = i + 1;
  auto continues = [&](std::string_view line) {
    return !uni::is_blank(line) && line.starts_with("  ") && !starts_org_item(uni::trim_start(line));
  };
  for (; j < lines.size() && continues(lines[j]); ++j) joined.push_back(uni::trim(lines[j]));
  return {joined.text(), j};
}

Block item_opening(const char* symbol, Taxis taxis, Inlines lemma) {
  ParaSimmere item = make_para_simmere(symbol);
  item.taxis = taxis;
  item.lemma = std::move(lemma);
  return make_block(std::move(item));
}

std::size_t read_item(LineSpan lines, std::size_t i, OrgInlines& inlines, std::size_t& depth) {
  std::string_view item = uni::trim_start(lines[i]);
  PendingLines joined;
  if (item.size() > 1 && item.starts_with("- ")) {
    auto [text, next] = gather_org_item_text(lines, i, item.substr(2), joined);
    std::size_t split = text.find(" :: ");
    if (split == npos) {
      Block opening = item_opening("-", Taxis{}, {});
      container_of_paragraph(opening, text, inlines, depth);
    } else {
      std::string_view whole = text;
      Block opening = item_opening("::", Taxis{}, inlines.nodes(whole.substr(0, split), depth));
      container_of_paragraph(opening, whole.substr(split + 4), inlines, depth);
    }
    return next;
  }
  auto marker = match_ordered_marker(item);
  auto [text, next] = gather_org_item_text(lines, i, marker->rest, joined);
  Block opening = item_opening(".", Taxis{Taxis::State::Number, marker->number}, {});
  container_of_paragraph(opening, text, inlines, depth);
  return next;
}

bool is_org_heading(std::string_view line) {
  std::size_t stars = 0;
  while (stars < line.size() && line[stars] == '*') ++stars;
  return stars >= 1 && stars <= 5 && stars < line.size() && line[stars] == ' ';
}

void emit_heading(std::string_view line, OrgInlines& inlines, std::size_t& depth) {
  std::size_t stars = line.find(' ');
  inlines.heading(stars, uni::trim(line.substr(stars + 1)), depth);
}

// A run of lines being read into blocks: the document's or a quote's.
using OrgBlockFrame = QuoteFrame<LineSpan>;

// Reads frame.lines on from frame.i: up to their end (nullopt), or up to a
// quote block, whose body it returns, frame.i set after its end line.
std::optional<LineSpan> read_org_blocks(OrgBlockFrame& frame, OrgInlines& inlines, std::size_t& depth) {
  LineSpan lines = frame.lines;
  PendingLines& pending = frame.pending;
  InlineEmitter& emit = inlines.emit;
  std::size_t i = frame.i;
  while (i < lines.size()) {
    std::string_view line = lines[i];
    if (uni::is_blank(line)) {
      frame.flush_paragraph(depth, emit, inlines);
      ++i;
      continue;
    }
    std::string_view trimmed = uni::trim_start(line);
    std::size_t label_end = footnote_label_end(line, 0);
    if (!is_org_heading(line) && !line.starts_with("#+") && !trimmed.starts_with('|') && label_end == npos &&
        !starts_org_item(trimmed)) {
      pending.push_back(trimmed);
      ++i;
      continue;
    }
    frame.flush_paragraph(depth, emit, inlines);
    // The order of the tests is the order of precedence.
    if (is_org_heading(line)) {
      emit_heading(line, inlines, depth);
      ++i;
    } else if (line.starts_with("#+")) {
      std::optional<LineSpan> quote;
      i = read_keyword(lines, i, inlines, depth, quote);
      if (quote) {
        frame.i = i;
        return quote;
      }
    } else if (trimmed.starts_with('|')) {
      i = read_table(lines, i, emit.out());
    } else if (label_end != npos) {
      i = read_footnote(lines, i, label_end, inlines, depth);
    } else {
      i = read_item(lines, i, inlines, depth);
    }
  }
  frame.flush_paragraph(depth, emit, inlines);
  frame.i = i;
  return std::nullopt;
}

void parse_org_blocks(LineSpan lines, std::size_t& depth, DocumentStream& out) {
  OrgInlines inlines(out);
  read_nested_quotes(lines, depth, kDepthWhat, out,
                     [&inlines](OrgBlockFrame& frame, std::size_t& d) { return read_org_blocks(frame, inlines, d); });
}

}  // namespace

void org_import(std::string_view text, DocumentStream& out) {
  std::size_t depth = 0;
  Document header;
  header.dialektos_id = kOutputId;
  out.header(header);
  ImportLines lines(text);
  for (ImportLine line : lines.span()) line = uni::trim_end(line);
  parse_org_blocks(lines.span(), depth, out);
}

}  // namespace velra
