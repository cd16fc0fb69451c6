// Splitting a text into lines: at "\n", each line a view into the text.
#pragma once

#include <string_view>
#include <vector>

namespace velra {

// What a line loses of the carriage returns at its end; each kind of text
// has its own rule.
enum class CarriageReturns {
  BeforeLineFeed,  // one, where a "\n" follows (definition and glossa files)
  One,             // one, also at the very end of the text (imports)
  All,             // every one (documents)
};

// A final "\n" ends the last line rather than starting an empty one.
std::vector<std::string_view> split_text_lines(std::string_view text, CarriageReturns rule);

}  // namespace velra
