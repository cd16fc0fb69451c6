// The standard dialektos texts, embedded at build time from core/std/*.dia.
#pragma once

#include <cstddef>
#include <string_view>

namespace velra {

struct EmbeddedText {
  std::string_view file_name;  // e.g. "koine.dia"
  std::string_view text;
};

// Sorted by file name.
extern const EmbeddedText kEmbeddedStdTexts[];
extern const std::size_t kEmbeddedStdTextCount;

}  // namespace velra
