// Glossa files: localized sim names for one dialektos and one language.
#pragma once

#include <string>
#include <string_view>

#include "dialektos/model.h"
#include "lib/error.h"

namespace velra {

// The error every glossa problem becomes: unlocated, "glossa: " + message.
CoreError make_glossa_error(std::string message);

Glossa parse_glossa(std::string_view text, const Dialektos& dialektos, std::string_view lang);

}  // namespace velra
