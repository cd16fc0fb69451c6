// Djot (a subset) into a vl-djot document. Fails only on an unterminated code
// fence and on nesting beyond the one depth limit. The ordered-item marker
// and the emphasis flanking rules are shared with the Org importer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "endo/common/text_scan.h"
#include "dendron/document.h"

namespace velra {

Document djot_import(std::string_view text);

struct OrderedMarker {
  std::uint64_t number;
  std::string_view rest;  // everything after "N. " or "N) ", unchanged
};

// «N. rest» or «N) rest» with N a run of ASCII digits that fits in 64 bits.
std::optional<OrderedMarker> match_ordered_marker(std::string_view line);

// Whether the ASCII delimiter at text[i] can open an emphasis: it starts the
// text or follows White_Space or one of «"'([{», and is followed by a
// character that is neither White_Space nor the delimiter itself.
bool can_open_emphasis(std::string_view text, std::size_t i);

// The closing emphasis of an opener: the first delimiter after it that can
// close it (it follows no White_Space and ends the text or precedes
// White_Space or ASCII punctuation); no nesting is counted. A ForwardSearch,
// for readers that meet many openers of one delimiter in one text:
// at_or_after(opener + 1) is the closer, or npos.
struct ClosingEmphasisSearch {
  char delimiter;
  std::size_t operator()(std::string_view text, std::size_t from) const;
};
using ClosingEmphasis = ForwardSearch<ClosingEmphasisSearch>;

}  // namespace velra
