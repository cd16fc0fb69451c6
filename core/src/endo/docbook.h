// DocBook XML (a useful subset) into a vl-docbook document, read from the
// XML layer's tokens as they are scanned.
#pragma once

#include <string_view>

#include "dendron/stream.h"

namespace velra {

// Emits the header, then the document's content as it is read, on `out`.
void docbook_import(std::string_view text, DocumentStream& out);

}  // namespace velra
