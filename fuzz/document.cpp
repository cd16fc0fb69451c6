// The document road: check, brachy, plero and outline on one text, each as
// the module calls it, and the round trip of brachy's text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <optional>

#include "harness.h"
#include "roads/roads.h"

namespace {

using velra::fuzz::guarded;
using velra::fuzz::kDocPath;

// What the four calls produce, in bytes (outline: in entries).
std::size_t run_roads(std::string_view text) {
  std::size_t produced = 0;
  guarded("check", [&] { produced += velra::roads::check(text, kDocPath).size(); });
  guarded("brachy", [&] { produced += velra::roads::brachy(text, kDocPath).size(); });
  guarded("plero", [&] { produced += velra::roads::plero(text, std::nullopt, kDocPath).size(); });
  guarded("outline", [&] {
    velra::OutlineRecord record = velra::roads::outline(text, kDocPath);
    produced += record.blocks.size() + record.milestones.size() + record.onyms.size() + record.deixes.size();
  });
  return produced;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!velra::fuzz::meaningful(data, size)) return -1;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  run_roads(text);
  velra::fuzz::check_round_trip(text);
  velra::fuzz::check_scaling("document", text, velra::fuzz::Tiling::AfterFirstLine, run_roads);
  return 0;
}
