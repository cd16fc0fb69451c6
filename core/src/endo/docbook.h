// DocBook XML (a useful subset) into a vl-docbook document, built directly
// from the XML layer's token list.
#pragma once

#include <string_view>

#include "endo/common/import_sink.h"

namespace velra {

// Hands the header, then each top-level block as it is read, to `sink`.
void docbook_import(std::string_view text, ImportSink& sink);

}  // namespace velra
