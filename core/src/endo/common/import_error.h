// The one spelling of an importer's failure: "<format> import: <message>".
#pragma once

#include <string>
#include <string_view>

#include "lib/error.h"

namespace velra {

CoreError make_import_error(ErrorKind kind, std::string_view format, std::string_view message);

}  // namespace velra
