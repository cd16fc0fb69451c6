// Markdown (a practical subset) into a vl-markdown document. Never fails on
// any input, except for nesting beyond the one depth limit.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dendron/document.h"

namespace velra {

Document markdown_import(std::string_view text);

// An autolink «<scheme:rest>» at text[lt] == '<': the URL and the offset
// just after the closing ">".
std::optional<std::pair<std::string, std::size_t>> match_autolink(std::string_view text, std::size_t lt);
// The same with the offset of the first ">" after lt already known (npos
// when there is none), so that a reader meeting many "<" looks for it once.
std::optional<std::pair<std::string, std::size_t>> match_autolink(std::string_view text, std::size_t lt,
                                                                  std::size_t gt);

// The leading run of ASCII digits of `text` (empty when there is none).
std::string take_leading_digits(std::string_view text);

}  // namespace velra
