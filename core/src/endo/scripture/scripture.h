// The scripture importers (USFM, USX, OSIS) and the versification step that
// endo applies to their output. All three build a vl-usfm document, handing
// each book on to the sink as soon as it is read.
#pragma once

#include <string_view>

#include "dendron/document.h"
#include "endo/common/import_sink.h"

namespace velra {

void usfm_import(std::string_view text, ImportSink& sink);
void usx_import(std::string_view text, ImportSink& sink);
void osis_import(std::string_view text, ImportSink& sink);

// Replaces every chapter ("##") and verse ("|") monosim by a milestone of
// `scheme` whose value is book.chapter or book.chapter.verse. The scheme is
// used exactly as given; nothing here fails.
void apply_milestone_scheme(Document& document, std::string_view scheme);

}  // namespace velra
