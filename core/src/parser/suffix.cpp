// Sim tokens (symbol or braced name) and the suffix after a closing symbol.
#include "dialektos/lexical.h"
#include "lib/unicode.h"
#include "parser/parser.h"

namespace velra {

// Without a leading '{', the text is matched as a symbol at its start, and the token length is the
// symbol's size. With '{', the name runs to the first '}', and the token covers the name plus both
// braces, so `{verse}` gives length 7. Failures are recorded in the result instead of thrown,
// since there is no location here.
SimTokenLookup lookup_sim_token_unlocated(const Dialektos& dialektos, std::string_view text) {
  SimTokenLookup r;
  if (text.empty() || text[0] != '{') {
    if (const SimSymbol* found = find_symbol_at(dialektos, text))
      r.token = SimToken{std::nullopt, found->sim, found->sim->symbol.size(), found->episymbol};
    return r;
  }
  std::size_t close = text.find('}', 1);
  if (close == std::string_view::npos) {
    r.fail(ErrorKind::Message, "unterminated plerographic name reference");
    return r;
  }
  std::string_view name = text.substr(1, close - 1);
  NameLookup found = find_symbol_for_name(dialektos, name);
  switch (found.kind) {
    case NameLookup::Kind::NotFound:
      r.fail(ErrorKind::UndefinedSim, cat("{", name, "}"));
      break;
    case NameLookup::Kind::Ambiguous:
      r.fail(ErrorKind::Message, cat("sim name `", name,
                                     "` is duplicated in this dialektos and not "
                                     "plerographically addressable"));
      break;
    case NameLookup::Kind::Found:
      r.token = SimToken{name, found.sim, name.size() + 2, {}};
      break;
  }
  return r;
}

namespace {

[[noreturn]] void fail_here(const InlineCursor& c, ErrorKind kind, std::string text = {}) {
  raise_at(locate_inline_position(c), kind, std::move(text));
}

// In ASCII only lowercase letters qualify; beyond ASCII, any alphabetic character that is not
// uppercase does. Continuing characters add '-' and digits.
bool starts_genos(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return uni::is_alphabetic(c) && !uni::is_uppercase(c);
}

bool continues_genos(char32_t c) {
  if (c < 0x80) return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
  return uni::is_alphanumeric(c) && !uni::is_uppercase(c);
}

}  // namespace

// Reads, in this order: an optional `(onym)`, any number of `.genos` words, and one optional '|',
// which is consumed. For example, `.b-2.c|x` gives the genoses "b-2" and "c" and leaves the cursor
// on "x".
Suffix parse_suffix(InlineCursor& c) {
  Suffix suffix;
  const std::string_view t = c.text;
  if (c.pos < t.size() && t[c.pos] == '(') {
    ++c.pos;
    std::optional<std::string_view> onym = read_until_delimiter(c, ")");
    if (!onym) fail_here(c, ErrorKind::Message, "unterminated onym suffix");
    if (!is_valid_identifier(*onym)) fail_here(c, ErrorKind::InvalidOnym, std::string(*onym));
    suffix.onym = std::string(*onym);
  }
  // A '.' that is the last character, or that is not followed by a genos start, ends the suffix
  // and stays in the returned text.
  while (c.pos + 1 < t.size() && t[c.pos] == '.') {
    std::size_t i = c.pos + 1;
    if (!starts_genos(uni::next(t, i))) break;
    std::size_t start = c.pos + 1;
    std::size_t end = start;
    while (end < t.size()) {
      std::size_t j = end;
      if (!continues_genos(uni::next(t, j))) break;
      end = j;
    }
    c.pos = end;
    std::string_view word = t.substr(start, end - start);
    if (!is_valid_genos(word)) fail_here(c, ErrorKind::InvalidGenos, std::string(word));
    suffix.genoses.emplace_back(word);
  }
  if (c.pos < t.size() && t[c.pos] == '|') ++c.pos;
  return suffix;
}

// The returned view is the text after the suffix and any '|'. Errors are located on line_index
// through the cursor's base line.
std::pair<Suffix, std::string_view> split_suffix(const ParserState& state, std::string_view text,
                                                 std::size_t line_index) {
  // Most closer lines end with their closer.
  if (text.empty()) return {};
  InlineCursor c;
  c.text = text;
  c.path = state.path;
  c.base_line = line_index;
  c.backslash = state.backslash;
  c.context = TextContext::Suffix;
  Suffix s = parse_suffix(c);
  return {std::move(s), text.substr(c.pos)};
}

}  // namespace velra
