// JATS journal-article XML (a subset) into an orvesta document: front matter,
// body, and the reference list as one nested quivesta bibliography.
#pragma once

#include <string>
#include <string_view>

#include "endo/common/import_sink.h"

namespace velra {

// Hands the header, then each top-level block as it is read, to `sink`;
// the bibliography comes last.
void jats_import(std::string_view text, ImportSink& sink);

}  // namespace velra
