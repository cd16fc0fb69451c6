// The display rules of errors no public operation raises yet (chains, two
// payloads, reserved kinds).
#include <gtest/gtest.h>

#include "lib/error.h"

using namespace velra;

namespace {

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

TEST(ErrorDisplay, NumericPayloads) {
  EXPECT_EQ(display_core_error(make_error_num(ErrorKind::SigilRunTooLong, 5)),
            "sigil run of 5 characters (maximum is four)");
  EXPECT_EQ(display_core_error(make_error_num(ErrorKind::SigilRunTooLong, 12)),
            "sigil run of 12 characters (maximum is four)");
  EXPECT_EQ(display_core_error(make_error_num(ErrorKind::InconsistentTaxis, 2, 3)),
            "inconsistent taxis: expected 2, found 3");
}

TEST(ErrorDisplay, IndexedPlaceholders) {
  EXPECT_EQ(display_core_error(make_error(ErrorKind::DeixisTargetMismatch, "*", "fig")),
            "deixis `@*(fig)` does not point at a `@*` simmere");
}

TEST(ErrorDisplay, BarePayloadKinds) {
  EXPECT_EQ(display_core_error(make_error(ErrorKind::SimUsage, "")), "");
  EXPECT_EQ(display_core_error(make_error(ErrorKind::Message, "html import: x")), "html import: x");
  EXPECT_EQ(display_core_error(make_error(ErrorKind::UnreadableResource, "bibtex import: no type")),
            "missing or unreadable resource: bibtex import: no type");
  EXPECT_EQ(display_core_error(make_error(ErrorKind::TransclusionCycle, "dialektos inheritance cycle through a")),
            "transclusion cycle through dialektos inheritance cycle through a");
}

TEST(ErrorDisplay, IncludedViaChain) {
  CoreError e = make_error(ErrorKind::UndefinedSim, "x");
  e.included_via = {"a.lektos", "b.dia"};
  EXPECT_EQ(display_core_error(e), "undefined sim `x` (included via a.lektos -> b.dia)");
  e.included_via.clear();
  EXPECT_EQ(display_core_error(e), "undefined sim `x`");
}

TEST(ErrorDisplay, EveryKindHasATemplate) {
  for (int k = 0; k < kErrorKindCount; ++k) {
    CoreError e = make_error(static_cast<ErrorKind>(k), "p", "q");
    if (e.kind == ErrorKind::Io) e.os_error = 2;
    EXPECT_FALSE(display_core_error(e).empty() && e.kind != ErrorKind::SimUsage) << k;
  }
  EXPECT_EQ(display_core_error(make_error(ErrorKind::MorphismNotTotal, "a")),
            "morphism is not total over its source dialektos; unaccounted sims (map, group, or drop "
            "explicitly with @--): a");
  CoreError io = make_io_error(2);
  EXPECT_EQ(display_core_error(io), "I/O error: No such file or directory");
}
