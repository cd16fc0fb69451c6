// JATS journal-article XML (a subset) into an orvesta document: front matter,
// body, and the reference list as one nested quivesta bibliography.
#pragma once

#include <string_view>

#include "dendron/stream.h"

namespace velra {

// Emits the header, then the document's content as it is read, on `out`;
// the bibliography comes last.
void jats_import(std::string_view text, DocumentStream& out);

}  // namespace velra
