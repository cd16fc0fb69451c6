// Markdown (a practical subset) into a vl-markdown document. Never fails on
// any input, except for nesting beyond the one depth limit.
#pragma once

#include <string_view>

#include "dendron/stream.h"

namespace velra {

// Each block and inline goes on as it is read.
void markdown_import(std::string_view text, DocumentStream& out);

}  // namespace velra
