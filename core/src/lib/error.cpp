#include "lib/error.h"

#include <array>
#include <cstring>
#include <utility>

namespace velra {

namespace {

// "{}" / "{0}" / "{1}" are placeholders; everything else is literal.
constexpr std::array<std::string_view, kErrorKindCount> kTemplates = {
    "input is not valid UTF-8",
    "missing dialektos declaration on the first content line",
    "cannot resolve dialektos `{}`: no local .lektos/.dia file",
    "invalid dialektos declaration: {}",
    "mixed sigils in one document",
    "sigil run of {} characters (maximum is four)",
    "undefined sim `{}`",
    "unmatched sim `{}` (episim not found)",
    "unmatched episim `{}`",
    "endo-simmere formatted to mimic a para-simmere",
    "monosim parameter contains whitespace: `{}`",
    "invalid onym identifier `{}`",
    "invalid genos identifier `{}`",
    "axioma reference `{}` precedes its definition (or is never defined)",
    "deixis reference `{}` is not a declared onym",
    "deixis `@{0}({1})` does not point at a `@{0}` simmere",
    "axioma-enlexis reference `{}` targets a standalone onym anchor",
    "axioma-enlexis reference `{}` would include a para-simmere in endo-context",
    "anaphor (file transclusion) form in endo-context",
    "missing or unreadable resource: {}",
    "transclusion cycle through {}",
    "{}",
    "inconsistent taxis: expected {}, found {}",
    "conflicting definitions for sim symbol `{}`",
    "invalid dialektos definition: {}",
    "invalid exomorphosis definition: {}",
    "invalid morphism definition: {}",
    "cannot resolve morphism `{}`: no .hom/.iso file and no derivable embedding",
    "sims with no mapping under the morphism: {}",
    "morphism is not total over its source dialektos; unaccounted sims (map, group, or drop explicitly "
    "with @--): {}",
    "ambiguous morphism route; add a direct morphism or morph explicitly through an intermediate: {}",
    "cannot resolve exomorphosis `{}`: no local or standard .exo file",
    "no exomorphosis rule matches `{}` (and no default)",
    "ambiguous exomorphosis rules of equal specificity for `{}`",
    "{}",
    "I/O error: {}",
};

bool has_numeric_payload(ErrorKind k) {
  return k == ErrorKind::SigilRunTooLong || k == ErrorKind::InconsistentTaxis;
}

void write_payload(const CoreError& err, int index, std::string& out) {
  if (err.kind == ErrorKind::Io) {
    out += std::strerror(err.os_error);
  } else if (has_numeric_payload(err.kind)) {
    out += std::to_string(index == 0 ? err.num0 : err.num1);
  } else {
    out += index == 0 ? err.text0 : err.text1;
  }
}

}  // namespace

CoreError make_error(ErrorKind kind) {
  CoreError e;
  e.kind = kind;
  return e;
}

CoreError make_error(ErrorKind kind, std::string text) {
  CoreError e = make_error(kind);
  e.text0 = std::move(text);
  return e;
}

CoreError make_error(ErrorKind kind, std::string text0, std::string text1) {
  CoreError e = make_error(kind, std::move(text0));
  e.text1 = std::move(text1);
  return e;
}

CoreError make_error_num(ErrorKind kind, std::uint64_t n0, std::uint64_t n1) {
  CoreError e = make_error(kind);
  e.num0 = n0;
  e.num1 = n1;
  return e;
}

CoreError make_io_error(int os_error) {
  CoreError e = make_error(ErrorKind::Io);
  e.os_error = os_error;
  return e;
}

void raise(CoreError err) { throw std::move(err); }

void raise(ErrorKind kind, std::string text) { throw make_error(kind, std::move(text)); }

void raise_at(SourceLocation loc, ErrorKind kind, std::string text) {
  CoreError e = make_error(kind, std::move(text));
  e.location = std::move(loc);
  throw e;
}

void write_location_prefix(const SourceLocation& loc, std::string& out) {
  out += loc.path;
  out += ':';
  out += std::to_string(loc.line);
  out += ':';
  out += std::to_string(loc.column);
}

void display_core_error(const CoreError& err, std::string& out) {
  if (err.location) {
    write_location_prefix(*err.location, out);
    out += ": ";
  }
  std::string_view tpl = kTemplates[static_cast<std::size_t>(err.kind)];
  int next = 0;  // index used by a bare "{}"
  for (std::size_t i = 0; i < tpl.size();) {
    if (tpl[i] == '{') {
      std::size_t close = tpl.find('}', i);
      std::string_view inner = tpl.substr(i + 1, close - i - 1);
      int index = inner.empty() ? next++ : inner[0] - '0';
      write_payload(err, index, out);
      i = close + 1;
    } else {
      std::size_t stop = tpl.find('{', i);
      if (stop == std::string_view::npos) stop = tpl.size();
      out.append(tpl.substr(i, stop - i));
      i = stop;
    }
  }
  if (!err.included_via.empty()) {
    out += " (included via ";
    for (std::size_t i = 0; i < err.included_via.size(); ++i) {
      if (i) out += " -> ";
      out += err.included_via[i];
    }
    out += ')';
  }
}

std::string display_core_error(const CoreError& err) {
  std::string out;
  display_core_error(err, out);
  return out;
}

}  // namespace velra
