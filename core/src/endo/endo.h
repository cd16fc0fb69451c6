// Selection of an importer by its format word.
#pragma once

#include <string_view>

#include "parser/document.h"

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

}  // namespace velra
