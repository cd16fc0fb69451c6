// Core error value: every fallible core operation throws exactly one CoreError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velra {

struct SourceLocation {
  std::string path;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
};

// Messages are keyed by kind (lib/error.cpp), so the order is free.
enum class ErrorKind : std::uint8_t {
  InvalidUtf8,
  MissingDeclaration,
  UnresolvedDialektos,
  InvalidDeclaration,
  MixedSigils,
  SigilRunTooLong,
  UndefinedSim,
  UnmatchedSim,
  UnmatchedEpisim,
  EndoMimicsPara,
  MonosimParamWhitespace,
  InvalidOnym,
  InvalidGenos,
  AxiomaRefBeforeDefinition,
  UndeclaredDeixis,
  DeixisTargetMismatch,
  AxiomaEnlexisOnAnchor,
  AxiomaEnlexisParaInEndo,
  AnaphorInEndo,
  UnreadableResource,
  TransclusionCycle,
  SimUsage,
  InconsistentTaxis,
  ConflictingSim,
  InvalidDefinition,
  InvalidExomorphosis,
  InvalidMorphism,
  UnresolvedMorphism,
  UnmappedSims,
  MorphismNotTotal,
  AmbiguousMorphismRoute,
  UnresolvedExomorphosis,
  NoExomorphosisRule,
  AmbiguousExomorphosisRules,
  Message,
  Io,
};

inline constexpr int kErrorKindCount = static_cast<int>(ErrorKind::Io) + 1;

// A plain value. Payload slots are used as the kind's template needs them:
// texts for text payloads, numbers for unsigned ones, os_error for Io.
struct CoreError {
  std::vector<std::string> included_via;
  std::optional<SourceLocation> location;
  ErrorKind kind = ErrorKind::Message;
  std::string text0;
  std::string text1;
  std::uint64_t num0 = 0;
  std::uint64_t num1 = 0;
  int os_error = 0;
};

CoreError make_error(ErrorKind kind);
CoreError make_error(ErrorKind kind, std::string text);
CoreError make_error(ErrorKind kind, std::string text0, std::string text1);
CoreError make_error_num(ErrorKind kind, std::uint64_t n0, std::uint64_t n1 = 0);
CoreError make_io_error(int os_error);

// Convenience for the common "raise this kind here" pattern.
[[noreturn]] void raise(CoreError err);
[[noreturn]] void raise(ErrorKind kind, std::string text = {});
[[noreturn]] void raise_at(SourceLocation loc, ErrorKind kind, std::string text = {});

void write_location_prefix(const SourceLocation& loc, std::string& out);
void display_core_error(const CoreError& err, std::string& out);
std::string display_core_error(const CoreError& err);

}  // namespace velra
