// What the document parser hands back besides the tree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dendron/document.h"
#include "dialektos/model.h"

namespace velra {

struct OutlineEntry {
  std::string lemma;
  std::vector<std::string> genoses;
  std::optional<std::string> symbol;
  std::optional<std::string> onym;
  const char* kind = "para";  // "para", "stichoi", "diaphane" or "englossis"
  std::uint64_t depth = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

struct ParsedDocument {
  Document document;
  std::vector<OutlineEntry> outline_entries;
  const Dialektos* dialektos = nullptr;  // held by the call's CallDialektoi
};

}  // namespace velra
