// Markdown (a practical subset) into a vl-markdown document. Never fails on
// any input, except for nesting beyond the one depth limit.
#pragma once

#include <string_view>

#include "endo/common/import_sink.h"

namespace velra {

// Each top-level block is handed on as soon as it is read.
void markdown_import(std::string_view text, ImportSink& sink);

}  // namespace velra
