// reStructuredText (a subset) into a vl-rst document. Fails only on
// unsupported directives, malformed footnotes and nesting beyond the one
// depth limit.
#pragma once

#include <string_view>

#include "dendron/document.h"

namespace velra {

Document rst_import(std::string_view text);

}  // namespace velra
