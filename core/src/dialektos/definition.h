// The definition-file reader: one text into one Dialektos.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dialektos/model.h"

namespace velra {

class SourceProvider;

// Ids whose definitions are being read, outermost first; guards against
// import cycles.
using ResolutionStack = std::vector<std::string>;

// Reads a definition; imports resolve through `provider` and `stack`. Errors
// are located at `path`, their line, column 1.
Dialektos parse_definition(std::string_view text, std::string_view path, std::string_view id,
                           const SourceProvider& provider, ResolutionStack& stack);
// The same, filling `out` (kept off the stack on the import recursion).
void parse_definition_into(std::string_view text, std::string_view path, std::string_view id,
                           const SourceProvider& provider, ResolutionStack& stack, Dialektos& out);

}  // namespace velra
