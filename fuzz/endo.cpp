// endo(format, text[, scheme]) for the one format this target is built for
// (VELRA_FUZZ_FORMAT). For the scripture formats an input holding a NUL is
// read as scheme, NUL, text, so schemes are fuzzed too.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "endo/endo.h"
#include "harness.h"
#include "roads/roads.h"

namespace {

using namespace velra;

constexpr std::string_view kFormat = VELRA_FUZZ_FORMAT;

bool xml_format() {
  return kFormat == "docbook" || kFormat == "jats" || kFormat == "tei" || kFormat == "usx" || kFormat == "osis";
}

const EndoFormat& importer() {
  static const EndoFormat* const f = find_endo_format(kFormat);
  if (f == nullptr) fuzz::finding("set-up", "no importer for this format word");
  return *f;
}

struct Call {
  std::optional<std::string_view> scheme;
  std::string_view text;
};

Call split(std::string_view input) {
  std::size_t nul = input.find('\0');
  if (!importer().takes_scheme || nul == std::string_view::npos) return {std::nullopt, input};
  return {input.substr(0, nul), input.substr(nul + 1)};
}

// The written text, or nothing when the import failed.
std::optional<std::string> run_import(const Call& call) {
  std::optional<std::string> written;
  fuzz::guarded(kFormat, [&] {
    written = roads::endo(kFormat, call.text, call.scheme ? std::optional<std::string>(*call.scheme) : std::nullopt);
  });
  return written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!fuzz::meaningful(data, size)) return -1;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Call call = split(input);
  if (std::optional<std::string> written = run_import(call)) fuzz::check_canonical(kFormat, call.text, *written);
  const fuzz::Tiling tiling = xml_format() ? fuzz::Tiling::XmlContent : fuzz::Tiling::Whole;
  std::string head = call.scheme ? std::string(*call.scheme) + '\0' : std::string();
  fuzz::check_scaling(
      "endo_" + std::string(kFormat), input, [&](std::size_t n) { return head + fuzz::tiled(call.text, tiling, n); },
      [](std::string_view text) {
        std::optional<std::string> written = run_import(split(text));
        return written ? written->size() : std::size_t{0};
      });
  return 0;
}
