// reStructuredText (a subset) into a vl-rst document. Fails only on
// unsupported directives, malformed footnotes and nesting beyond the one
// depth limit.
#pragma once

#include <string_view>

#include "endo/common/import_sink.h"

namespace velra {

// Each top-level block is handed on as soon as it is read.
void rst_import(std::string_view text, ImportSink& sink);

}  // namespace velra
