// DocBook XML (a useful subset) into a vl-docbook document, built directly
// from the XML layer's token list.
#pragma once

#include <string_view>

#include "dendron/document.h"

namespace velra {

Document docbook_import(std::string_view text);

}  // namespace velra
