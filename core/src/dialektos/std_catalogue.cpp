/*
 * Fixes which ids are standard and their order. Each id's embedded text is found by binary search
 * in kEmbeddedStdTexts, which must be sorted by file name for that search to find it.
 */
#include "dialektos/std_catalogue.h"

#include <algorithm>
#include <array>

#include "dialektos/std_texts.h"

namespace velra {

namespace {

constexpr std::array<std::string_view, kStdDialektosCount> kCatalogue = {
    "vl-djot", "koine",  "vl-prosa", "vl-poesia", "vl-drama", "vl-docbook", "vl-html",
    "vl-markdown", "vl-org", "vl-rst", "vl-tei", "vl-usfm", "orvesta", "quivesta",
};

}  // namespace

std::vector<std::string> list_std_dialektos_ids() {
  return std::vector<std::string>(kCatalogue.begin(), kCatalogue.end());
}

std::optional<std::size_t> std_dialektos_index(std::string_view id) {
  auto it = std::find(kCatalogue.begin(), kCatalogue.end(), id);
  if (it == kCatalogue.end()) return std::nullopt;
  return static_cast<std::size_t>(it - kCatalogue.begin());
}

std::optional<std::string_view> find_std_dialektos_text(std::string_view id) {
  if (std::find(kCatalogue.begin(), kCatalogue.end(), id) == kCatalogue.end()) return std::nullopt;
  // The file name is the id with .dia added, so koine looks up koine.dia. A catalogue id with no
  // embedded file gives nothing.
  std::string file = std::string(id) + ".dia";
  const EmbeddedText* begin = kEmbeddedStdTexts;
  const EmbeddedText* end = kEmbeddedStdTexts + kEmbeddedStdTextCount;
  const EmbeddedText* it = std::lower_bound(
      begin, end, file, [](const EmbeddedText& e, const std::string& f) { return e.file_name < f; });
  if (it == end || it->file_name != file) return std::nullopt;
  return it->text;
}

}  // namespace velra
