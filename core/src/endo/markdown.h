// Markdown (a practical subset) into a vl-markdown document. Never fails on
// any input, except for nesting beyond the one depth limit.
#pragma once

#include <string_view>

#include "dendron/document.h"

namespace velra {

Document markdown_import(std::string_view text);

}  // namespace velra
