// The document road: check, brachy, plero and outline on one text, each as
// the module calls it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "dendron/writer.h"
#include "dialektos/resolve.h"
#include "harness.h"
#include "lib/source.h"
#include "lib/unicode.h"
#include "parser/outline.h"
#include "parser/parser.h"
#include "parser/plero.h"

namespace {

using namespace velra;
using velra::fuzz::guarded;
using velra::fuzz::kDocPath;

// What the four calls produce, in bytes (outline: in entries).
std::size_t run_roads(std::string_view text) {
  std::size_t produced = 0;
  const std::string dir = path_parent_dir(kDocPath);
  auto resolve = [&dir](const std::string& id) { return resolve_dialektos_in_dir(dir, id); };
  // check, brachy and plero route the text the same way: one parse serves
  // all three.
  guarded("check/brachy/plero", [&] {
    ParsedSource parsed = parse_source(text, kDocPath);
    const auto* doc = std::get_if<Document>(&parsed);
    if (doc == nullptr) return;  // a definition: brachy and plero refuse it
    produced += write_document_text(*doc).size();
    Dialektos dialektos = resolve_dialektos_in_dir(dir, doc->dialektos_id);
    produced += plero_document(*doc, dialektos, std::nullopt, resolve).size();
  });
  guarded("outline", [&] {
    std::string normalized = uni::to_nfc(text);
    ParsedDocument parsed = load_document(normalized, kDocPath);
    OutlineRecord record =
        build_outline(parsed.document, std::move(parsed.outline_entries), normalized, parsed.dialektos, resolve);
    produced += record.blocks.size() + record.milestones.size() + record.onyms.size() + record.deixes.size();
  });
  return produced;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!velra::fuzz::meaningful(data, size)) return -1;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  run_roads(text);
  velra::fuzz::check_scaling("document", text, velra::fuzz::Tiling::AfterFirstLine, run_roads);
  return 0;
}
