#include "endo/bibtex.h"

#include <optional>
#include <utility>

#include "dendron/builders.h"
#include "endo/common/import_error.h"
#include "endo/common/text_scan.h"
#include "lib/unicode.h"
#include "lib/white_space.h"

namespace velra {

namespace {

constexpr auto npos = std::string_view::npos;

[[noreturn]] void fail(std::string message) { raise(make_bibtex_import_error(std::move(message))); }

std::string backquoted(const char* before, std::string_view what, const char* after) {
  std::string message = before;
  message += '`';
  message += what;
  message += '`';
  message += after;
  return message;
}

// "unterminated @type{key}" and its kin name the entry they stopped in.
[[noreturn]] void fail_in_entry(const char* what, std::string_view type, std::string_view key) {
  std::string message = what;
  message += " @";
  message += type;
  message += '{';
  message += key;
  message += '}';
  fail(std::move(message));
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A run of the characters `accept` takes, from i on, lowercased; i moves past it.
template <class Accept>
std::string take_lowered_run(std::string_view text, std::size_t& i, Accept accept) {
  std::size_t start = i;
  while (i < text.size() && accept(text[i])) ++i;
  std::string run(text.substr(start, i - start));
  for (char& c : run) c = ascii_lower(c);
  return run;
}

std::size_t skip_white_space(std::string_view text, std::size_t i) {
  while (std::size_t w = uni::white_space_at(text, i)) i += w;
  return i;
}

bool is_field_name_char(char c) { return is_ascii_alphanumeric(c) || c == '-' || c == '_'; }

// From the "{" at `open`: the offset of the "}" that balances it, or npos.
std::size_t find_balancing_brace(std::string_view text, std::size_t open) {
  std::size_t count = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    if (text[i] == '{') {
      ++count;
    } else if (text[i] == '}' && --count == 0) {
      return i;
    }
  }
  return npos;
}

Block field_block(std::string name, std::string value) {
  ParaSimmere field = make_para_simmere(":");
  field.lemma = make_plain_inlines(name);
  field.children.push_back(make_paragraph(make_plain_inlines(value)));
  return make_block(std::move(field));
}

// The value of field `name` at text[i] (after "=" and white space); i moves past it.
std::string read_value(std::string_view text, std::size_t& i, std::string_view name) {
  const char first = i < text.size() ? text[i] : '\0';
  if (i < text.size() && (first == '"' || first == '{')) {
    // A quoted value ends at the next double quote, braces or not; a braced
    // one at the brace that balances its first.
    std::size_t close = first == '"' ? text.find('"', i + 1) : find_balancing_brace(text, i);
    if (close == npos)
      fail(backquoted(first == '"' ? "unterminated quoted value of " : "unterminated braced value of ", name, ""));
    std::string value = normalize_bibtex_value(text.substr(i + 1, close - i - 1));
    i = close + 1;
    return value;
  }
  if (i < text.size() && is_ascii_digit(first)) {
    std::size_t start = i;
    while (i < text.size() && is_ascii_digit(text[i])) ++i;
    return std::string(text.substr(start, i - start));
  }
  fail(backquoted("unsupported value form for ", name, " (macros/concatenation are out of subset)"));
}

// An entry of type `type` whose "{" is at text[i]; returns the offset after
// its closing "}".
std::size_t read_entry(std::string_view text, std::size_t i, std::string type, DocumentStream& out) {
  const std::size_t n = text.size();
  std::size_t stop = text.find_first_of(",}", i + 1);
  // Normalized like a value: a line break kept inside a key would cut the
  // written entry's opener line in two.
  std::string key = normalize_bibtex_value(text.substr(i + 1, (stop == npos ? n : stop) - i - 1));
  if (key.empty()) fail("@" + type + " entry without a citation key");
  if (stop == npos) fail_in_entry("unterminated", type, key);

  // The entry is opened before its fields are read and each field emitted
  // as read, so that an entry of many fields is never held whole; its type
  // is what its closer writes.
  ParaSimmere entry = make_para_simmere("&");
  entry.lemma = make_plain_inlines(key);
  entry.suffix.genoses.push_back(type);
  Block container = make_block(std::move(entry));
  std::optional<Block> closing;
  i = stop;
  for (;;) {
    // Commas between fields are optional, and so many as there are.
    while (i < n) {
      if (text[i] == ',') {
        ++i;
      } else if (std::size_t w = uni::white_space_at(text, i)) {
        i += w;
      } else {
        break;
      }
    }
    if (i == n) fail_in_entry("unterminated", type, key);
    if (text[i] == '}') break;
    std::string name = take_lowered_run(text, i, is_field_name_char);
    if (name.empty()) fail_in_entry("malformed field in", type, key);
    i = skip_white_space(text, i);
    if (i == n || text[i] != '=') fail(backquoted("field ", name, " without `=`"));
    i = skip_white_space(text, i + 1);
    std::string value = read_value(text, i, name);
    if (!closing) {
      closing = closing_of(container);
      out.open(container);
    }
    Block field = field_block(std::move(name), std::move(value));
    out.block(field);
    if (i == n) fail_in_entry("unterminated", type, key);
  }
  if (closing)
    out.close(*closing);
  else
    out.block(container);
  return i + 1;
}

}  // namespace

CoreError make_bibtex_import_error(std::string message) {
  return make_import_error(ErrorKind::UnreadableResource, "bibtex", message);
}

std::string normalize_bibtex_value(std::string_view text) {
  text = uni::trim(text);
  std::string out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Printable ASCII is never white space: such runs are copied whole, and
    // only the other bytes are looked at one by one.
    std::size_t j = i;
    while (j < n && static_cast<unsigned char>(text[j]) - 0x21u < 0x5Fu) ++j;
    if (j > i) {
      out.append(text.substr(i, j - i));
      i = j;
    } else if (std::size_t w = uni::white_space_at(text, i)) {
      // Each run of white space becomes one blank.
      out += ' ';
      i += w;
      while ((w = uni::white_space_at(text, i)) != 0) i += w;
    } else {
      out += text[i++];
    }
  }
  return out;
}

void bibtex_import(std::string_view text, DocumentStream& out) {
  Document header;
  header.dialektos_id = "quivesta";
  out.header(header);
  const std::size_t n = text.size();
  std::size_t i = skip_white_space(text, 0);
  while (i < n) {
    if (text[i] != '@') {
      std::size_t end = i;
      uni::next(text, end);
      fail(backquoted("expected `@` at an entry, found ", text.substr(i, end - i), ""));
    }
    ++i;
    std::string type = take_lowered_run(text, i, is_ascii_letter);
    if (type.empty()) fail("entry without a type");
    if (type == "string" || type == "preamble") fail("@" + type + " is not supported");
    if (type == "comment") {
      std::size_t open = text.find('{', i);
      std::size_t close = open == npos ? npos : find_balancing_brace(text, open);
      if (close == npos) fail("unterminated @comment");
      i = close + 1;
    } else {
      i = skip_white_space(text, i);
      if (i == n || text[i] != '{') fail("expected `{` after @" + type);
      i = read_entry(text, i, std::move(type), out);
    }
    i = skip_white_space(text, i);
  }
}

}  // namespace velra
