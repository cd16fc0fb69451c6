// Org mode (a subset) into a vl-org document. Fails on an unterminated or
// unsupported block and on nesting beyond the one depth limit.
#pragma once

#include <string_view>

#include "dendron/document.h"

namespace velra {

Document org_import(std::string_view text);

}  // namespace velra
