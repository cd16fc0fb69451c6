/*
 * Raises the shared Message-kind errors for nesting or text size beyond the limits.
 */
#include "lib/limits.h"

#include <string>

namespace velra {

void raise_too_deep(std::string_view what) {
  raise(ErrorKind::Message, std::string(what) + ": nesting deeper than " +
                                std::to_string(kMaxNestingDepth) + " levels");
}

}  // namespace velra

namespace velra {

// Exactly kMaxTextBytes passes; one byte more raises.
void check_text_size(std::size_t bytes) {
  if (bytes > kMaxTextBytes)
    raise(ErrorKind::Message, "input text of " + std::to_string(bytes) +
                                  " bytes is too large (the limit is 1 GiB)");
}

}  // namespace velra
