// Line and word helpers shared by the definition and glossa readers.
#pragma once

#include <string_view>
#include <vector>

#include "lib/lines.h"

namespace velra {

// Lines cut at "\n", one "\r" before each "\n" removed; a final "\n" starts
// no further line and an empty text has none. Views into `text`.
inline std::vector<std::string_view> split_definition_lines(std::string_view text) {
  return split_text_lines(text, CarriageReturns::BeforeLineFeed);
}

// The White_Space-separated words of `s`, in order.
std::vector<std::string_view> split_ws_words(std::string_view s);

}  // namespace velra
