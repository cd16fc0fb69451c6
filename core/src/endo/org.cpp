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

constexpr std::array<bool, 256> kInlineSpecial = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : kDelimiters) t[c] = true;
  t['['] = true;
  return t;
}();

Inline make_org_link(std::string_view target) { return make_link_inline(target); }

// Reads «[[target]]», «[[target][desc]]» or «[fn:label]» at text[k] == '['.
class OrgBrackets {
 public:
  explicit OrgBrackets(std::string_view text)
      : text_(text), link_end_(text, "]]"), desc_mark_(text, "]["), bracket_(text, "]") {}

  // The offset after what it read, or 0 when nothing begins here.
  std::size_t read(std::size_t k, InlineGather& run) {
    if (k + 1 < text_.size() && text_[k + 1] == '[') {
      std::size_t close = link_end_.at_or_after(k + 2);
      if (close != npos) {
        std::size_t mark = desc_mark_.at_or_after(k + 2);
        if (mark < close) {
          std::string desc(text_.substr(mark + 2, close - mark - 2));
          desc += " (";
          run.add_node(make_plain_text(desc));
          run.add_node(make_org_link(text_.substr(k + 2, mark - k - 2)));
          run.add_node(make_plain_text(")"));
          return close + 2;
        }
        if (bracket_.at_or_after(k + 2) == close) {
          run.add_node(make_org_link(text_.substr(k + 2, close - k - 2)));
          return close + 2;
        }
      }
    }
    std::size_t end = footnote_label_end(text_, k);
    if (end == npos) return 0;
    Deixis callout;
    callout.symbol = "^";
    callout.onym = onym_for_label(text_.substr(k + 4, end - k - 4));
    run.add_node(Inline{std::move(callout)});
    return end + 1;
  }

 private:
  std::string_view text_;
  ForwardFind link_end_;
  ForwardFind desc_mark_;
  ForwardFind bracket_;
};

// One text being read: the outermost text, or an emphasis's, whose inlines
// join the run of the text that opened it.
struct OrgInlineFrame {
  OrgInlineFrame(std::string_view t, InlineNesting h)
      : text(t),
        brackets(t),
        closers{
            ClosingEmphasis(t, {'*'}), ClosingEmphasis(t, {'/'}), ClosingEmphasis(t, {'_'}),
            ClosingEmphasis(t, {'+'}), ClosingEmphasis(t, {'='}), ClosingEmphasis(t, {'~'}),
        },
        how(std::move(h)) {}
  std::string_view text;
  InlineGather run;
  OrgBrackets brackets;
  std::array<ClosingEmphasis, kDelimiters.size()> closers;
  std::size_t k = 0;
  InlineNesting how;
};

// Reads on from frame.k up to the end of its text, or up to a nested text,
// which it returns.
std::optional<InlineNesting> read_org_inlines(OrgInlineFrame& frame) {
  std::string_view text = frame.text;
  InlineGather& run = frame.run;
  const std::size_t n = text.size();
  std::size_t k = frame.k;
  while (k < n) {
    std::size_t plain = k;
    while (plain < n && !kInlineSpecial[static_cast<unsigned char>(text[plain])]) ++plain;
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
      EndoEnlexis code;
      code.text = std::string(inner);
      run.add_node(Inline{std::move(code)});
    } else {
      InlineNesting how;
      how.kind = InlineNesting::Kind::Simmere;
      how.symbol_or_url = std::string(1, c);
      how.inner = inner;
      how.resume = close + 1;
      return how;
    }
    k = close + 1;
  }
  frame.k = k;
  return std::nullopt;
}

// With `pieces`, the text is a paragraph's: see read_nested_texts.
Inlines parse_org_inlines(std::string_view text, std::size_t& depth, ParagraphPieces* pieces = nullptr) {
  return read_nested_texts<OrgInlineFrame>(text, depth, kDepthWhat, read_org_inlines, pieces);
}

// ---- block level -----------------------------------------------------------

Inlines parse_org_paragraph(std::string_view text, std::size_t& depth, ParagraphPieces* pieces) {
  return parse_org_inlines(text, depth, pieces);
}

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

Block verse_block(LineSpan body, std::size_t& depth) {
  Stichoi verse = make_stichoi("~");
  Stanza stanza;
  for (std::string_view line : body) {
    if (uni::is_blank(line)) {
      if (!stanza.empty()) verse.stanzas.push_back(std::move(stanza));
      stanza.clear();
    } else {
      stanza.push_back(parse_org_inlines(line, depth));
    }
  }
  if (!stanza.empty()) verse.stanzas.push_back(std::move(stanza));
  return make_block(std::move(verse));
}

// A «#+» line at lines[i]. A quote block is not read here: its body is
// handed back in `quote` for the caller to read one level deeper.
std::size_t read_keyword(LineSpan lines, std::size_t i, Blocks& out, std::size_t& depth,
                         std::optional<LineSpan>& quote) {
  std::string_view keyword = lines[i].substr(2);
  if (keyword.starts_with("TITLE:") || keyword.starts_with("title:")) {
    out.push_back(make_heading_paragraph('#', 1, parse_org_inlines(uni::trim(keyword.substr(6)), depth)));
    return i + 1;
  }
  const bool source = starts_with_upper(keyword, "BEGIN_SRC");
  if (source || starts_with_upper(keyword, "BEGIN_EXAMPLE")) {
    std::string name = to_ascii_upper(keyword.substr(6));
    BlockBody body = collect_org_block_body(lines, i + 1, name);
    out.push_back(code_block(body.lines, source ? second_word(keyword) : std::string_view()));
    return body.next;
  }
  if (starts_with_upper(keyword, "BEGIN_QUOTE")) {
    BlockBody body = collect_org_block_body(lines, i + 1, "QUOTE");
    quote = body.lines;
    return body.next;
  }
  if (starts_with_upper(keyword, "BEGIN_VERSE")) {
    BlockBody body = collect_org_block_body(lines, i + 1, "VERSE");
    out.push_back(verse_block(body.lines, depth));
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

std::size_t read_table(LineSpan lines, std::size_t i, Blocks& out) {
  Stanza rows;
  std::size_t j = i;
  for (; j < lines.size() && uni::trim_start(lines[j]).starts_with('|'); ++j) {
    Inlines row;
    row.push_back(make_plain_text(uni::trim(lines[j])));
    rows.push_back(std::move(row));
  }
  Stichoi table = make_stichoi("|");
  table.stanzas.push_back(std::move(rows));
  out.push_back(make_block(std::move(table)));
  return j;
}

std::size_t read_footnote(LineSpan lines, std::size_t i, std::size_t label_end, Blocks& out,
                                            std::size_t& depth) {
  std::string_view line = lines[i];
  std::vector<std::string_view> parts{uni::trim(line.substr(label_end + 1))};
  std::size_t j = i + 1;
  for (; j < lines.size() && !uni::is_blank(lines[j]) && uni::white_space_at(lines[j], 0) != 0; ++j)
    parts.push_back(uni::trim(lines[j]));
  ParaSimmere note = make_para_simmere("^");
  note.suffix.onym = onym_for_label(line.substr(4, label_end - 4));
  note.children.push_back(make_paragraph(parse_org_inlines(join_with_space(parts), depth)));
  out.push_back(make_block(std::move(note)));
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
                                                              std::string& joined) {
  std::string_view first = uni::trim(rest);
  std::size_t j = i + 1;
  auto continues = [&](std::string_view line) {
    return !uni::is_blank(line) && line.starts_with("  ") && !starts_org_item(uni::trim_start(line));
  };
  if (j == lines.size() || !continues(lines[j])) return {first, j};
  std::vector<std::string_view> parts{first};
  for (; j < lines.size() && continues(lines[j]); ++j) parts.push_back(uni::trim(lines[j]));
  joined = join_with_space(parts);
  return {joined, j};
}

Block item_block(const char* symbol, Taxis taxis, Inlines lemma, Inlines inlines) {
  ParaSimmere item = make_para_simmere(symbol);
  item.taxis = taxis;
  item.lemma = std::move(lemma);
  item.children.push_back(make_paragraph(std::move(inlines)));
  return make_block(std::move(item));
}

std::size_t read_item(LineSpan lines, std::size_t i, Blocks& out, std::size_t& depth) {
  std::string_view item = uni::trim_start(lines[i]);
  std::string joined;
  if (item.size() > 1 && item.starts_with("- ")) {
    auto [text, next] = gather_org_item_text(lines, i, item.substr(2), joined);
    std::size_t split = text.find(" :: ");
    if (split == npos) {
      out.push_back(item_block("-", Taxis{}, {}, parse_org_inlines(text, depth)));
    } else {
      std::string_view whole = text;
      Inlines term = parse_org_inlines(whole.substr(0, split), depth);
      out.push_back(item_block("::", Taxis{}, std::move(term), parse_org_inlines(whole.substr(split + 4), depth)));
    }
    return next;
  }
  auto marker = match_ordered_marker(item);
  auto [text, next] = gather_org_item_text(lines, i, marker->rest, joined);
  out.push_back(item_block(".", Taxis{Taxis::State::Number, marker->number}, {}, parse_org_inlines(text, depth)));
  return next;
}

bool is_org_heading(std::string_view line) {
  std::size_t stars = 0;
  while (stars < line.size() && line[stars] == '*') ++stars;
  return stars >= 1 && stars <= 5 && stars < line.size() && line[stars] == ' ';
}

void emit_heading(std::string_view line, Blocks& out, std::size_t& depth) {
  std::size_t stars = line.find(' ');
  Inlines text = parse_org_inlines(uni::trim(line.substr(stars + 1)), depth);
  out.push_back(make_heading_paragraph('#', stars, std::move(text)));
}

// A run of lines being read into blocks: the document's or a quote's.
using OrgBlockFrame = QuoteFrame<LineSpan>;

// Reads frame.lines on from frame.i: up to their end (nullopt), or up to a
// quote block, whose body it returns, frame.i set after its end line.
std::optional<LineSpan> read_org_blocks(OrgBlockFrame& frame, std::size_t& depth) {
  LineSpan lines = frame.lines;
  Blocks& out = frame.out;
  PendingLines& pending = frame.pending;
  std::size_t i = frame.i;
  while (i < lines.size()) {
    frame.hand_on_done();
    std::string_view line = lines[i];
    if (uni::is_blank(line)) {
      frame.flush_paragraph(depth, parse_org_paragraph);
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
    frame.flush_paragraph(depth, parse_org_paragraph);
    // The order of the tests is the order of precedence.
    if (is_org_heading(line)) {
      emit_heading(line, out, depth);
      ++i;
    } else if (line.starts_with("#+")) {
      std::optional<LineSpan> quote;
      i = read_keyword(lines, i, out, depth, quote);
      if (quote) {
        frame.i = i;
        return quote;
      }
    } else if (trimmed.starts_with('|')) {
      i = read_table(lines, i, out);
    } else if (label_end != npos) {
      i = read_footnote(lines, i, label_end, out, depth);
    } else {
      i = read_item(lines, i, out, depth);
    }
  }
  frame.flush_paragraph(depth, parse_org_paragraph);
  frame.hand_on_done();
  frame.i = i;
  return std::nullopt;
}

void parse_org_blocks(LineSpan lines, std::size_t& depth, ImportSink& sink) {
  read_nested_quotes(lines, depth, kDepthWhat, sink, read_org_blocks);
}

}  // namespace

void org_import(std::string_view text, ImportSink& sink) {
  std::size_t depth = 0;
  Document header;
  header.dialektos_id = kOutputId;
  sink.header(header);
  ImportLines lines(text);
  for (ImportLine line : lines.span()) line = uni::trim_end(line);
  parse_org_blocks(lines.span(), depth, sink);
}

}  // namespace velra
