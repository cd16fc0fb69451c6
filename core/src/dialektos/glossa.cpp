/*
 * Reads a glossa text that gives localized names to the sims of one dialektos for one language.
 * The file needs an exact declaration line, optionally after a "#!" line, then one pair line
 * naming the dialektos id and the language, then "@symbol name" lines. Each symbol must be defined
 * in the dialektos and appear only once, and no name may serve two symbols. Every problem is
 * raised through fail as an unlocated glossa error.
 */
#include "dialektos/glossa.h"

#include <map>
#include <utility>

#include "dialektos/lexical.h"
#include "dialektos/lines.h"
#include "lib/white_space.h"

namespace velra {

namespace {

using sv = std::string_view;

bool starts(sv s, sv prefix) { return s.substr(0, prefix.size()) == prefix; }

template <class... Parts>
[[noreturn]] void fail(const Parts&... parts) {
  std::string message;
  (message.append(sv(parts)), ...);
  raise(make_glossa_error(std::move(message)));
}

}  // namespace

CoreError make_glossa_error(std::string message) {
  return make_error(ErrorKind::InvalidDefinition, "glossa: " + message);
}

Glossa parse_glossa(std::string_view text, const Dialektos& dialektos, std::string_view lang) {
  std::vector<sv> lines = split_definition_lines(text);
  // The declaration is compared exactly, after trimming. Unlike a definition, a glossa has no
  // alternative sigil.
  std::size_t slot = (!lines.empty() && starts(lines[0], "#!")) ? 1 : 0;
  if (slot >= lines.size() || uni::trim(lines[slot]) != "@@@!velra-glossa")
    fail("missing `@@@!velra-glossa` declaration");

  Glossa glossa;
  std::map<sv, sv> symbol_of;  // name -> the symbol that has it
  bool paired = false;
  for (std::size_t i = slot + 1; i < lines.size(); ++i) {
    sv line = uni::trim(lines[i]);
    // Comment lines are skipped even before the pair line.
    if (line.empty() || starts(line, "@@/")) continue;
    if (!paired) {
      if (!starts(line, "@=")) fail("expected the `@=<dialektos>=><lang>` pair, found `", line, "`");
      std::size_t arrow = line.find("=>", 2);
      if (arrow == sv::npos) fail("malformed pair `", line, "` (expected `=>`)");
      // Example: "@=greek=>en" pairs dialektos id "greek" with language "en"; both sides are
      // trimmed before comparing.
      if (uni::trim(line.substr(2, arrow - 2)) != dialektos.id || uni::trim(line.substr(arrow + 2)) != lang)
        fail("pair `", line, "` does not match `", dialektos.id, ".", lang, "`");
      paired = true;
      continue;
    }
    if (!starts(line, "@")) fail("unexpected line: `", line, "`");
    sv body = line.substr(1);
    std::size_t gap = uni::find_white_space(body);
    if (gap == sv::npos) fail("malformed name line: `", line, "`");
    // The symbol is everything up to the first white space. Example: "@<< open-quote" gives symbol
    // "<<" and name "open-quote".
    sv symbol = body.substr(0, gap);
    // Step over the white-space character itself (it may be several bytes).
    std::size_t after = gap + 1;
    while (after < body.size() && (static_cast<unsigned char>(body[after]) & 0xC0) == 0x80) ++after;
    sv name = uni::trim(body.substr(after));
    if (!is_valid_name(name))
      fail("name `", name, "` for `", symbol,
           "`: letters, digits, and hyphens only, beginning and ending alphanumeric");
    if (dialektos.sims.find(std::string(symbol)) == dialektos.sims.end())
      fail("`", symbol, "` is not defined in dialektos `", dialektos.id, "`");
    // Each of these three checks needs its own error: an undefined symbol, a symbol listed twice,
    // and a name shared by two symbols.
    if (glossa.count(std::string(symbol))) fail("duplicate entry for `", symbol, "`");
    auto [it, fresh] = symbol_of.emplace(name, symbol);
    if (!fresh) fail("name `", name, "` is shared by `", it->second, "` and `", symbol, "`");
    glossa.emplace(std::string(symbol), std::string(name));
  }
  // This catches a file that holds only the declaration and comments.
  if (!paired) fail("missing pair declaration");
  return glossa;
}

}  // namespace velra
