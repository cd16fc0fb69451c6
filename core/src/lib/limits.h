// The limits on nesting and size that hold for every reader.
#pragma once

#include <cstddef>
#include <string>

#include "lib/error.h"

namespace velra {

// Far deeper than any real document. The readers keep their open containers
// on the heap, so this bounds the size of the tree, not the use of the stack.
inline constexpr std::size_t kMaxNestingDepth = 1000;

// The one message for input nested beyond kMaxNestingDepth. `what` names the
// reader, e.g. "document" or "markdown import".
[[noreturn]] void raise_too_deep(std::string_view what);

}  // namespace velra

namespace velra {

// ICU and the line/column counters take 32-bit sizes; refuse anything larger
// than this up front instead of misbehaving half-way.
inline constexpr std::size_t kMaxTextBytes = std::size_t{1} << 30;

// Raises a clear error when a text handed to the core is too large.
void check_text_size(std::size_t bytes);

}  // namespace velra
