#include <cstring>
#include <string>
#include <string_view>

#include "endo/tei/tei.h"
#include "endo/tei/tei_readers.h"
#include "lib/unicode.h"
#include "lib/white_space.h"

namespace velra {

namespace tei {

namespace {

// «div1» to «div9» read as plain divisions.
void rename_numbered_division(xml::Token& token) {
  auto numbered = [](std::string_view name) {
    return name.size() == 4 && name.starts_with("div") && name[3] >= '0' && name[3] <= '9';
  };
  if (auto* open = std::get_if<xml::Open>(&token)) {
    if (numbered(open->name)) open->keep_name_prefix(3);
  } else if (auto* close = std::get_if<xml::Close>(&token)) {
    if (numbered(close->name)) close->name = close->name.substr(0, 3);
  }
}

// Whether the text may hold a start tag named «entry»: a "<" with only white
// space between it and an "entry" (any byte beyond ASCII counted as white
// space, which can only say yes too often). One pass from "<" to "<": a
// substring search run again from each hit may check all the rest of the
// text each time (as the sanitizers' memmem does).
bool may_hold_entry(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while ((p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)))) != nullptr) {
    ++p;
    while (p < end) {
      auto b = static_cast<unsigned char>(*p);
      if (b != ' ' && (b < 0x09 || b > 0x0D) && b < 0x80) break;
      ++p;
    }
    if (end - p >= 5 && *p == 'e' && std::memcmp(p, "entry", 5) == 0) return true;
  }
  return false;
}

[[noreturn]] void raise_unexpected(const xml::Token& token) {
  raise(make_tei_import_error("unexpected " + format_xml_token_debug(token) + " at document level"));
}

std::size_t read_front(TeiWalk& w, std::size_t i, Blocks& out, NoteCounter& notes) {
  std::size_t depth = 1;
  for (;;) {
    if (!w.has(i)) raise_unterminated("front");
    const xml::Open* open = open_at(w, i);
    if (open == nullptr) {
      if (is_close_named(w, i, "front") && --depth == 0) return i + 1;
      ++i;
      continue;
    }
    std::string_view n = open->name;
    if (n == "front") {
      if (!open->self_closing()) ++depth;
      ++i;
    } else if (n == "docTitle") {
      ++i;
    } else if (n == "titlePart" || n == "byline" || n == "docAuthor") {
      TeiInlineRun run = parse_tei_inlines(w, i + 1, n, notes);
      out.push_back(make_sim_paragraph(n == "titlePart" ? "=" : "=:", std::move(run.inlines)));
      i = run.next;
    } else if (n == "argument") {
      BlocksRead read = parse_tei_blocks(w, i + 1, "argument", 0, notes);
      out.push_back(make_para_block("=\"", true, {}, std::move(read.blocks)));
      i = read.next;
    } else if (n == "epigraph") {
      BlockRead read = parse_tei_epigraph(w, i + 1, notes);
      out.push_back(std::move(read.block));
      i = read.next;
    } else {
      i = skip_whole(w, i);
    }
  }
}

void literary_import(TeiWalk& w, DocumentStream& stream) {
  Document header;
  header.dialektos_id = "orvesta";
  stream.header(header);
  TopBlocks top(stream);
  Blocks out;
  NoteCounter notes = 0;
  std::size_t i = 0;
  while (w.has(i)) {
    w.release_before(i);
    const xml::Token& token = w.tokens[i];
    if (const auto* t = std::get_if<xml::Text>(&token)) {
      if (!uni::is_blank(t->text)) raise_unexpected(token);
      ++i;
      continue;
    }
    if (const auto* close = std::get_if<xml::Close>(&token)) {
      if (close->name != "TEI" && close->name != "text" && close->name != "TEI.2") raise_unexpected(token);
      ++i;
      continue;
    }
    const xml::Open& open = std::get<xml::Open>(token);
    std::string_view n = open.name;
    if (n == "TEI" || n == "TEI.2" || n == "text") {
      ++i;
    } else if (n == "teiHeader") {
      i = read_tei_header(w, i + 1, out);
      top.take(out);
    } else if (n == "front") {
      i = read_front(w, i + 1, out, notes);
      top.take(out);
    } else if (n == "body") {
      i = read_tei_body(w, i + 1, notes, top);
    } else if (n == "back" || n == "standOff") {
      i = find_closing_tag(w.tokens, i + 1, n);
    } else if (n == "interpGrp") {
      i = skip_whole(w, i);
    } else if (n == "pb" || n == "gap") {
      i = pass_start_tag(w, i);
    } else {
      raise_unexpected(token);
    }
  }
}

// Whether the text holds a start tag «entry», which makes it a dictionary:
// a scan of its own that keeps nothing, up to the first one. A failure of
// the scan before it is the text's, as it would be on either road.
bool holds_entry(std::string_view text) {
  xml::Tokens tokens = xml::tokenize(text);
  for (std::size_t i = 0; tokens.has(i); ++i) {
    tokens.release_before(i);
    if (const auto* open = std::get_if<xml::Open>(&tokens[i]); open != nullptr && open->name == "entry") return true;
  }
  return false;
}

void parse_tei_document(std::string_view text, DocumentStream& out) {
  if (may_hold_entry(text) && holds_entry(text)) return read_tei_dictionary(text, rename_numbered_division, out);
  xml::Tokens tokens = xml::tokenize(text, rename_numbered_division);
  TeiWalk w{tokens, text, rename_numbered_division};
  xml::read_all(tokens, [&] { literary_import(w, out); });
}

}  // namespace

}  // namespace tei

void tei_import(std::string_view text, DocumentStream& out) { tei::parse_tei_document(text, out); }

}  // namespace velra
