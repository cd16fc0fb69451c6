// TEI XML into an orvesta document, or a merivesta one when the text holds
// dictionary entries.
#pragma once

#include <string_view>

#include "dendron/stream.h"

namespace velra {

void tei_import(std::string_view text, DocumentStream& out);

}  // namespace velra
