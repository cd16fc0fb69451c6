// dialektos(id, sources={...}): the input is the id, then file names and
// texts, all separated by NUL bytes ("id\0a.lektos\0text\0b.glossa\0text").
// Its serialization, resolved again as the id's own file, must give itself.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dialektos/lexical.h"
#include "dialektos/resolve.h"
#include "harness.h"
#include "roads/roads.h"

namespace {

using namespace velra;

struct Call {
  std::string id;
  std::map<std::string, std::string> sources;
};

Call split(std::string_view input) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    std::size_t nul = input.find('\0', start);
    fields.push_back(input.substr(start, nul == std::string_view::npos ? nul : nul - start));
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }
  Call call{std::string(fields[0]), {}};
  // A dict keeps the last text given for a name, as the module's does.
  for (std::size_t i = 1; i < fields.size(); i += 2)
    call.sources.insert_or_assign(std::string(fields[i]), i + 1 < fields.size() ? std::string(fields[i + 1]) : "");
  return call;
}

std::string join(const Call& call) {
  std::string out = call.id;
  for (const auto& [name, text] : call.sources) {
    out += '\0';
    out += name;
    out += '\0';
    out += text;
  }
  return out;
}

std::size_t resolve(std::string_view input) {
  std::size_t produced = 0;
  Call call = split(input);
  velra::fuzz::guarded("dialektos", [&] {
    produced = velra::roads::dialektos(call.id, std::nullopt, std::move(call.sources)).size();
  });
  return produced;
}

// The serialization is a definition that resolves to itself, where every
// symbol is one a definition can spell (an import may rename a sim to any
// text without white space).
void check_fixed_point(std::string_view input) {
  Call call = split(input);
  std::string written;
  try {
    MapSources provider(call.sources);
    const Dialektos d = resolve_dialektos_with(provider, call.id);
    for (const auto& [symbol, sim] : d.sims)
      if (symbol_run_length(symbol) != symbol.size() || symbol.find_first_of("{}") != std::string::npos) return;
    written = velra::roads::dialektos(call.id, std::nullopt, std::move(call.sources));
  } catch (const CoreError&) {
    return;
  }
  std::string again;
  try {
    again = velra::roads::dialektos(call.id, std::nullopt, std::map<std::string, std::string>{{call.id + ".lektos", written}});
  } catch (const CoreError& e) {
    velra::fuzz::finding("serialization", "the serialization does not resolve: " + display_core_error(e));
  }
  if (again != written) velra::fuzz::finding("serialization", "the serialization resolves to another one");
}

// Scaled copies repeat the body of every file (its declaration line stays
// once), not the id or the names.
std::string scaled(std::string_view input, std::size_t n) {
  Call call = split(input);
  for (auto& entry : call.sources)
    entry.second = velra::fuzz::tiled(entry.second, velra::fuzz::Tiling::AfterFirstLine, n);
  return join(call);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!velra::fuzz::meaningful(data, size)) return -1;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  resolve(input);
  check_fixed_point(input);
  velra::fuzz::check_scaling(
      "dialektos", input, [&](std::size_t n) { return scaled(input, n); }, resolve);
  return 0;
}
