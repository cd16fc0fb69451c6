// Routing of a source text: a dialektos definition or a document.
#pragma once

#include <string_view>

#include "dendron/compare.h"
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

// What the reader decides about a verbatim span the writer cut, for
// `tree_difference` (dendron/compare.h), on documents at `path`: a line
// opens a block where a span holding it, alone in a paragraph, does not
// read back as that paragraph. `dialektoi` resolves the ids.
SpanCutRules reader_span_cut_rules(std::string path, CallDialektoi& dialektoi);

}  // namespace velra
