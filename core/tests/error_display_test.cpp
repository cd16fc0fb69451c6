// The display rules of errors no public operation raises yet (chains, two
// payloads, reserved kinds).
#include <gtest/gtest.h>

#include <vector>

#include "lib/error.h"

using namespace velra;

namespace {

// Takes the error by value, attaches a location and returns the copy. Display then prefixes the
// message with "path:line:col: ".
CoreError located(CoreError e, std::string path, std::uint64_t line, std::uint64_t col) {
  e.location = SourceLocation{std::move(path), line, col};
  return e;
}

}  // namespace

TEST(ErrorDisplay, BareAndLocated) {
  EXPECT_EQ(display_core_error(make_error(ErrorKind::MissingDeclaration)),
            "missing dialektos declaration on the first content line");
  EXPECT_EQ(display_core_error(located(make_error(ErrorKind::MissingDeclaration), "doc.vld", 1, 1)),
            "doc.vld:1:1: missing dialektos declaration on the first content line");
  EXPECT_EQ(display_core_error(located(make_error(ErrorKind::UndefinedSim, "*"), "notes/ch1.vld", 12, 40)),
            "notes/ch1.vld:12:40: undefined sim `*`");
}

// Numeric payloads are shown in decimal. InconsistentTaxis reads both numbers in order, the first
// as expected and the second as found.
TEST(ErrorDisplay, NumericPayloads) {
  EXPECT_EQ(display_core_error(make_error_num(ErrorKind::SigilRunTooLong, 5)),
            "sigil run of 5 characters (maximum is four)");
  EXPECT_EQ(display_core_error(make_error_num(ErrorKind::SigilRunTooLong, 12)),
            "sigil run of 12 characters (maximum is four)");
  EXPECT_EQ(display_core_error(make_error_num(ErrorKind::InconsistentTaxis, 2, 3)),
            "inconsistent taxis: expected 2, found 3");
}

// DeixisTargetMismatch places its first string payload twice and its second once, so "*" and "fig"
// give "@*(fig)" and "@*".
TEST(ErrorDisplay, IndexedPlaceholders) {
  EXPECT_EQ(display_core_error(make_error(ErrorKind::DeixisTargetMismatch, "*", "fig")),
            "deixis `@*(fig)` does not point at a `@*` simmere");
}

TEST(ErrorDisplay, BarePayloadKinds) {
  // SimUsage and Message show their payload verbatim, so an empty payload displays as an empty
  // string. UnreadableResource and TransclusionCycle put their own text before it.
  EXPECT_EQ(display_core_error(make_error(ErrorKind::SimUsage, "")), "");
  EXPECT_EQ(display_core_error(make_error(ErrorKind::Message, "html import: x")), "html import: x");
  EXPECT_EQ(display_core_error(make_error(ErrorKind::UnreadableResource, "bibtex import: no type")),
            "missing or unreadable resource: bibtex import: no type");
  EXPECT_EQ(display_core_error(make_error(ErrorKind::TransclusionCycle, "dialektos inheritance cycle through a")),
            "transclusion cycle through dialektos inheritance cycle through a");
}

// A non-empty included_via is appended in parentheses, joined by " -> ". Clearing it removes the
// suffix entirely.
TEST(ErrorDisplay, IncludedViaChain) {
  CoreError e = make_error(ErrorKind::UndefinedSim, "x");
  e.included_via = {"a.lektos", "b.dia"};
  EXPECT_EQ(display_core_error(e), "undefined sim `x` (included via a.lektos -> b.dia)");
  e.included_via.clear();
  EXPECT_EQ(display_core_error(e), "undefined sim `x`");
}

namespace {

// Each kind's own message, with "p" and "q" (or 7 and 8) as its payloads: a
// message shifted onto the wrong kind shows here.
struct KindMessage {
  // The kind whose display is checked.
  ErrorKind kind;
  // The exact text expected from with_payloads for that kind.
  const char* message;
};

// Every kind except Io has one row. Because all payload slots are filled, a row showing "q", "7"
// or "8" records which slot its kind reads, and a message moved onto another kind fails its row.
const KindMessage kEveryKind[] = {
    {ErrorKind::InvalidUtf8, "input is not valid UTF-8"},
    {ErrorKind::MissingDeclaration, "missing dialektos declaration on the first content line"},
    {ErrorKind::UnresolvedDialektos, "cannot resolve dialektos `p`: no local .lektos/.dia file"},
    {ErrorKind::InvalidDeclaration, "invalid dialektos declaration: p"},
    {ErrorKind::MixedSigils, "mixed sigils in one document"},
    {ErrorKind::SigilRunTooLong, "sigil run of 7 characters (maximum is four)"},
    {ErrorKind::UndefinedSim, "undefined sim `p`"},
    {ErrorKind::UnmatchedSim, "unmatched sim `p` (episim not found)"},
    {ErrorKind::UnmatchedEpisim, "unmatched episim `p`"},
    {ErrorKind::EndoMimicsPara, "endo-simmere formatted to mimic a para-simmere"},
    {ErrorKind::MonosimParamWhitespace, "monosim parameter contains whitespace: `p`"},
    {ErrorKind::InvalidOnym, "invalid onym identifier `p`"},
    {ErrorKind::InvalidGenos, "invalid genos identifier `p`"},
    {ErrorKind::AxiomaRefBeforeDefinition, "axioma reference `p` precedes its definition (or is never defined)"},
    {ErrorKind::UndeclaredDeixis, "deixis reference `p` is not a declared onym"},
    {ErrorKind::DeixisTargetMismatch, "deixis `@p(q)` does not point at a `@p` simmere"},
    {ErrorKind::AxiomaEnlexisOnAnchor, "axioma-enlexis reference `p` targets a standalone onym anchor"},
    {ErrorKind::AxiomaEnlexisParaInEndo, "axioma-enlexis reference `p` would include a para-simmere in endo-context"},
    {ErrorKind::AnaphorInEndo, "anaphor (file transclusion) form in endo-context"},
    {ErrorKind::UnreadableResource, "missing or unreadable resource: p"},
    {ErrorKind::TransclusionCycle, "transclusion cycle through p"},
    {ErrorKind::SimUsage, "p"},
    {ErrorKind::InconsistentTaxis, "inconsistent taxis: expected 7, found 8"},
    {ErrorKind::ConflictingSim, "conflicting definitions for sim symbol `p`"},
    {ErrorKind::InvalidDefinition, "invalid dialektos definition: p"},
    {ErrorKind::InvalidExomorphosis, "invalid exomorphosis definition: p"},
    {ErrorKind::InvalidMorphism, "invalid morphism definition: p"},
    {ErrorKind::UnresolvedMorphism, "cannot resolve morphism `p`: no .hom/.iso file and no derivable embedding"},
    {ErrorKind::UnmappedSims, "sims with no mapping under the morphism: p"},
    {ErrorKind::MorphismNotTotal,
     "morphism is not total over its source dialektos; unaccounted sims "
     "(map, group, or drop explicitly with @--): p"},
    {ErrorKind::AmbiguousMorphismRoute,
     "ambiguous morphism route; add a direct morphism or morph explicitly "
     "through an intermediate: p"},
    {ErrorKind::UnresolvedExomorphosis, "cannot resolve exomorphosis `p`: no local or standard .exo file"},
    {ErrorKind::NoExomorphosisRule, "no exomorphosis rule matches `p` (and no default)"},
    {ErrorKind::AmbiguousExomorphosisRules, "ambiguous exomorphosis rules of equal specificity for `p`"},
    {ErrorKind::Message, "p"},
};

// Fills both string payloads and both numeric ones, so whichever slots a kind reads appear in its
// message.
CoreError with_payloads(ErrorKind kind) {
  CoreError e = make_error(kind, "p", "q");
  e.num0 = 7;
  e.num1 = 8;
  return e;
}

}  // namespace

TEST(ErrorDisplay, EveryKindHasItsOwnMessage) {
  // The flags are indexed by each kind's integer value, which assumes the kinds are numbered from
  // 0 to kErrorKindCount - 1.
  std::vector<bool> seen(kErrorKindCount);
  for (const KindMessage& row : kEveryKind) {
    EXPECT_EQ(display_core_error(with_payloads(row.kind)), row.message) << static_cast<int>(row.kind);
    seen[static_cast<std::size_t>(row.kind)] = true;
  }
  // Io has no table row; its text comes from the error number and is checked on its own below.
  seen[static_cast<std::size_t>(ErrorKind::Io)] = true;
  // Any kind with neither a row nor the Io exception fails here and is reported by its number.
  for (int k = 0; k < kErrorKindCount; ++k) EXPECT_TRUE(seen[static_cast<std::size_t>(k)]) << "no row for kind " << k;
  // An I/O error shows "I/O error: " followed by the system's description of the error number,
  // here 2.
  EXPECT_EQ(display_core_error(make_io_error(2)), "I/O error: No such file or directory");
}
