// reStructuredText (a subset) into a vl-rst document. Fails only on
// unsupported directives, malformed footnotes and nesting beyond the one
// depth limit.
#pragma once

#include <string_view>

#include "dendron/stream.h"

namespace velra {

// Each block and inline goes on as it is read.
void rst_import(std::string_view text, DocumentStream& out);

}  // namespace velra
