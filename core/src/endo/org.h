// Org mode (a subset) into a vl-org document. Fails on an unterminated or
// unsupported block and on nesting beyond the one depth limit.
#pragma once

#include <string_view>

#include "dendron/stream.h"

namespace velra {

// Each block and inline goes on as it is read.
void org_import(std::string_view text, DocumentStream& out);

}  // namespace velra
