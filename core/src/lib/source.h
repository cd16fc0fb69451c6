// Routing of a source text: a dialektos definition or a document.
#pragma once

#include <string_view>

#include "dendron/document.h"
#include "parser/parsed.h"

namespace velra {

// Does the text declare the meta-dialektos `velra` (a definition source)?
bool is_definition_source(std::string_view text);

// A definition is parsed as such; any other text is normalized to NFC and
// parsed as a document.
ParsedSource parse_source(std::string_view text, std::string_view path);

}  // namespace velra
