// Routing of a source text: a dialektos definition or a document.
#pragma once

#include <string_view>

#include "dendron/document.h"
#include "dialektos/resolve.h"
#include "parser/parsed.h"
#include "parser/parser.h"

namespace velra {

// Does the text declare the meta-dialektos `velra` (a definition source)?
bool is_definition_source(std::string_view text);

// The same routing, for `check`: the text is read in full and nothing of it
// kept. True for a document, false for a definition.
bool check_source(std::string_view text, std::string_view path, CallDialektoi& dialektoi);

// The same routing for roads that need the whole parse: a definition source
// is refused ("definition source: this operation applies to documents").
ParsedDocument parse_document_only(std::string_view text, std::string_view path, CallDialektoi& dialektoi,
                                   const ParseOptions& options = {});

}  // namespace velra
