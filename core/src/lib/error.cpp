/*
 * Builds, throws and renders the core's single error value. The make_error family fills only the
 * payload slots a kind's template reads: texts, the two numbers, or os_error for Io. The raise
 * functions throw that value, and raise_at also attaches a source location. display_core_error
 * writes an optional "path:line:column: " prefix, then the kind's template with payloads
 * substituted, then any inclusion chain.
 */
#include "lib/error.h"

#include <cstring>
#include <utility>

namespace velra {

namespace {

// "{}" / "{0}" / "{1}" are placeholders; everything else is literal. A switch
// with no default: the compiler names a kind that has no message.
std::string_view message_template(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::InvalidUtf8:
      return "input is not valid UTF-8";
    case ErrorKind::MissingDeclaration:
      return "missing dialektos declaration on the first content line";
    case ErrorKind::UnresolvedDialektos:
      return "cannot resolve dialektos `{}`: no local .lektos/.dia file";
    case ErrorKind::InvalidDeclaration:
      return "invalid dialektos declaration: {}";
    case ErrorKind::MixedSigils:
      return "mixed sigils in one document";
    case ErrorKind::SigilRunTooLong:
      return "sigil run of {} characters (maximum is four)";
    case ErrorKind::UndefinedSim:
      return "undefined sim `{}`";
    case ErrorKind::UnmatchedSim:
      return "unmatched sim `{}` (episim not found)";
    case ErrorKind::UnmatchedEpisim:
      return "unmatched episim `{}`";
    case ErrorKind::EndoMimicsPara:
      return "endo-simmere formatted to mimic a para-simmere";
    case ErrorKind::MonosimParamWhitespace:
      return "monosim parameter contains whitespace: `{}`";
    case ErrorKind::InvalidOnym:
      return "invalid onym identifier `{}`";
    case ErrorKind::InvalidGenos:
      return "invalid genos identifier `{}`";
    case ErrorKind::AxiomaRefBeforeDefinition:
      return "axioma reference `{}` precedes its definition (or is never defined)";
    case ErrorKind::UndeclaredDeixis:
      return "deixis reference `{}` is not a declared onym";
    case ErrorKind::DeixisTargetMismatch:
      return "deixis `@{0}({1})` does not point at a `@{0}` simmere";
    case ErrorKind::AxiomaEnlexisOnAnchor:
      return "axioma-enlexis reference `{}` targets a standalone onym anchor";
    case ErrorKind::AxiomaEnlexisParaInEndo:
      return "axioma-enlexis reference `{}` would include a para-simmere in endo-context";
    case ErrorKind::AnaphorInEndo:
      return "anaphor (file transclusion) form in endo-context";
    case ErrorKind::UnreadableResource:
      return "missing or unreadable resource: {}";
    case ErrorKind::TransclusionCycle:
      return "transclusion cycle through {}";
    case ErrorKind::SimUsage:
      return "{}";
    case ErrorKind::InconsistentTaxis:
      return "inconsistent taxis: expected {}, found {}";
    case ErrorKind::ConflictingSim:
      return "conflicting definitions for sim symbol `{}`";
    case ErrorKind::InvalidDefinition:
      return "invalid dialektos definition: {}";
    case ErrorKind::InvalidExomorphosis:
      return "invalid exomorphosis definition: {}";
    case ErrorKind::InvalidMorphism:
      return "invalid morphism definition: {}";
    case ErrorKind::UnresolvedMorphism:
      return "cannot resolve morphism `{}`: no .hom/.iso file and no derivable embedding";
    case ErrorKind::UnmappedSims:
      return "sims with no mapping under the morphism: {}";
    case ErrorKind::MorphismNotTotal:
      return "morphism is not total over its source dialektos; unaccounted sims (map, group, or drop explicitly "
             "with @--): {}";
    case ErrorKind::AmbiguousMorphismRoute:
      return "ambiguous morphism route; add a direct morphism or morph explicitly through an intermediate: {}";
    case ErrorKind::UnresolvedExomorphosis:
      return "cannot resolve exomorphosis `{}`: no local or standard .exo file";
    case ErrorKind::NoExomorphosisRule:
      return "no exomorphosis rule matches `{}` (and no default)";
    case ErrorKind::AmbiguousExomorphosisRules:
      return "ambiguous exomorphosis rules of equal specificity for `{}`";
    case ErrorKind::Message:
      return "{}";
    case ErrorKind::Io:
      return "I/O error: {}";
  }
  // Reached only by a value outside the named kinds; "{}" then prints text0, as for Message.
  return "{}";
}

// Kinds listed here print num0/num1 instead of text0/text1. A new numeric kind must be added here
// too, or its placeholders read the text slots. For example, make_error_num(SigilRunTooLong, 5)
// gives "sigil run of 5 characters (maximum is four)".
bool has_numeric_payload(ErrorKind k) {
  return k == ErrorKind::SigilRunTooLong || k == ErrorKind::InconsistentTaxis;
}

// Index 0 picks the first slot and any other index picks the second. Io ignores the index and
// prints strerror(os_error), which is looked up at display time.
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

// Every other field keeps its default: no location, an empty included_via, and zero numbers.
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

// Used by two-text kinds. make_error(DeixisTargetMismatch, "x", "y") renders "deixis `@x(y)` does
// not point at a `@x` simmere", because {0} is read twice.
CoreError make_error(ErrorKind kind, std::string text0, std::string text1) {
  CoreError e = make_error(kind, std::move(text0));
  e.text1 = std::move(text1);
  return e;
}

// For InconsistentTaxis, make_error_num(kind, 2, 3) gives "inconsistent taxis: expected 2, found
// 3": bare placeholders take num0 and then num1.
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

// Thrown as-is, so any location or included_via already set travels with it.
void raise(CoreError err) { throw std::move(err); }

// Carries no location; raise_at is the form that adds one.
void raise(ErrorKind kind, std::string text) { throw make_error(kind, std::move(text)); }

void raise_at(SourceLocation loc, ErrorKind kind, std::string text) {
  CoreError e = make_error(kind, std::move(text));
  e.location = std::move(loc);
  throw e;
}

// Writes no trailing separator; display_core_error adds the ": " after it.
void write_location_prefix(const SourceLocation& loc, std::string& out) {
  out += loc.path;
  out += ':';
  out += std::to_string(loc.line);
  out += ':';
  out += std::to_string(loc.column);
}

// A bare "{}" takes the next index in turn (0, then 1). A numbered "{n}" takes its digit and
// leaves that counter alone.
void display_core_error(const CoreError& err, std::string& out) {
  if (err.location) {
    write_location_prefix(*err.location, out);
    out += ": ";
  }
  std::string_view tpl = message_template(err.kind);
  int next = 0;  // index used by a bare "{}"
  for (std::size_t i = 0; i < tpl.size();) {
    if (tpl[i] == '{') {
      // Every template in message_template closes each '{', so this search always finds a '}'.
      std::size_t close = tpl.find('}', i);
      std::string_view inner = tpl.substr(i + 1, close - i - 1);
      // Only the first character inside the braces is read, as a single digit.
      int index = inner.empty() ? next++ : inner[0] - '0';
      write_payload(err, index, out);
      i = close + 1;
    } else {
      // The literal text up to the next '{', or up to the end, is appended in one step.
      std::size_t stop = tpl.find('{', i);
      if (stop == std::string_view::npos) stop = tpl.size();
      out.append(tpl.substr(i, stop - i));
      i = stop;
    }
  }
  // The chain is printed in stored order. For example, ["a", "b"] appends " (included via a ->
  // b)".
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
