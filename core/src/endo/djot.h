// Djot (a subset) into a vl-djot document. Fails only on an unterminated code
// fence and on nesting beyond the one depth limit.
#pragma once

#include <string_view>

#include "dendron/document.h"

namespace velra {

Document djot_import(std::string_view text);

}  // namespace velra
