// TEI XML into an orvesta document, or a merivesta one when the text holds
// dictionary entries.
#pragma once

#include <string_view>

#include "dendron/document.h"

namespace velra {

Document tei_import(std::string_view text);

}  // namespace velra
