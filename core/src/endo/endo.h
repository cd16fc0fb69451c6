// Selection of an importer by its format word.
#pragma once

#include <string_view>

#include "dendron/document.h"

namespace velra {

using ImportFunction = Document (*)(std::string_view text);

struct EndoFormat {
  std::string_view word;
  ImportFunction import;
  // Whether a versification scheme may be applied to its output.
  bool takes_scheme;
};

// The format whose word equals `word` byte for byte (no trimming, no case
// folding, no aliases), or nullptr.
const EndoFormat* find_endo_format(std::string_view word);

// The format's import of a text: one leading byte order mark is ignored,
// and every text value of the tree is put in NFC, as the document reader
// will read it.
Document import_document(const EndoFormat& format, std::string_view text);

// The canonical text of an imported tree. A text that would join the markup
// before it under NFC (a combining mark after a symbol, say) could not read
// back, and is refused.
// `expected_size` as for write_document_text.
std::string write_imported(const EndoFormat& format, const Document& doc, std::size_t expected_size = 0);

}  // namespace velra
