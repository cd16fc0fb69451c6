// The definition-file reader: one text into one Dialektos.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialektos/model.h"
#include "lib/error.h"

namespace velra {

class SourceProvider;

// Ids whose definitions are being read, outermost first; guards against
// import cycles.
using ResolutionStack = std::vector<std::string>;

// Reads a definition; imports resolve through `provider` and `stack`. Errors
// are located at `path`, their line, column 1.
Dialektos parse_definition(std::string_view text, std::string_view path, std::string_view id,
                           const SourceProvider& provider, ResolutionStack& stack);
// The same, filling `out`.
void parse_definition_into(std::string_view text, std::string_view path, std::string_view id,
                           const SourceProvider& provider, ResolutionStack& stack, Dialektos& out);

class DefinitionReader;

// One definition being read into a Dialektos. It stops at each import, for
// its caller to resolve the imported dialektos and hand it back: a chain of
// imports is followed with a heap stack of readings, not by recursion.
class DefinitionReading {
 public:
  // Resets `out`, which must outlive the reading, as must `text` and `path`.
  DefinitionReading(std::string_view text, std::string_view path, std::string_view id, Dialektos& out);
  ~DefinitionReading();
  DefinitionReading(DefinitionReading&&) noexcept;
  DefinitionReading& operator=(DefinitionReading&&) = delete;

  // Reads on up to the next import and gives its id, or nothing at the end.
  std::optional<std::string_view> next_import();
  // The line of the import named last; errors met resolving it are placed
  // there.
  SourceLocation import_location() const;
  // Takes in the import named last, resolved.
  void merge_import(const Dialektos& imported);

 private:
  std::unique_ptr<DefinitionReader> reader_;
};

}  // namespace velra
