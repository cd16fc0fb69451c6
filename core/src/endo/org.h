// Org mode (a subset) into a vl-org document. Fails on an unterminated or
// unsupported block and on nesting beyond the one depth limit.
#pragma once

#include <string_view>

#include "endo/common/import_sink.h"

namespace velra {

// Each top-level block is handed on as soon as it is read.
void org_import(std::string_view text, ImportSink& sink);

}  // namespace velra
