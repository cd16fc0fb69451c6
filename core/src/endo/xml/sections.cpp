/*
 * Builds a footnote's callout onym by prefixing its decimal number with "n".
 */
#include "endo/xml/sections.h"

#include <string>

namespace velra {

std::string footnote_onym(std::uint64_t number) {
  std::string onym(1, 'n');
  onym += std::to_string(number);
  return onym;
}

}  // namespace velra
