// Selection of an importer by its format word.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dendron/document.h"
#include "dendron/stream.h"

namespace velra {

// An importer emits its document on the stream as it reads it: the header,
// then its content in document order.
using ImportFunction = void (*)(std::string_view text, DocumentStream& out);

struct EndoFormat {
  std::string_view word;
  ImportFunction import;
  // Whether a versification scheme may be applied to its output.
  bool takes_scheme;
};

// The format whose word equals `word` byte for byte (no trimming, no case
// folding, no aliases), or nullptr.
const EndoFormat* find_endo_format(std::string_view word);

// The canonical text of the format's import of a text. One leading byte
// order mark is ignored; every text value of the tree is put in NFC, as the
// document reader will read it; with a versification scheme (a format that
// takes one only), chapter and verse marks become milestones of it. A text
// that would join the markup before it under NFC (a combining mark after a
// symbol, say) could not read back, and is refused.
std::string endo_text(const EndoFormat& format, std::string_view text, const std::optional<std::string>& scheme);

}  // namespace velra
