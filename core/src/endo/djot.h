// Djot (a subset) into a vl-djot document. Fails only on an unterminated code
// fence and on nesting beyond the one depth limit.
#pragma once

#include <string_view>

#include "dendron/stream.h"

namespace velra {

// Each block and inline goes on as it is read.
void djot_import(std::string_view text, DocumentStream& out);

}  // namespace velra
