#include "dialektos/model.h"

#include <utility>

#include "dialektos/lexical.h"

namespace velra {

void insert_sim(std::map<std::string, Sim>& sims, const SourceLocation& loc, Sim sim) {
  auto [it, inserted] = sims.try_emplace(sim.symbol);
  if (!inserted) {
    CoreError err = make_error(ErrorKind::ConflictingSim, std::move(sim.symbol));
    err.location = loc;
    raise(std::move(err));
  }
  it->second = std::move(sim);
}

const Sim* find_sim_at(const Dialektos& d, std::string_view text) {
  // The longest defined prefix of the run, found on the sorted keys: the
  // greatest key not above the run is either a prefix of it (and then the
  // longest one) or shares a shorter common prefix, to which the run is cut.
  // Each step visits a smaller key, so a long run costs no rescans.
  std::string run = take_symbol_run(text);
  while (!run.empty()) {
    auto it = d.sims.upper_bound(run);
    if (it == d.sims.begin()) return nullptr;
    --it;
    const std::string& key = it->first;
    if (key.empty()) return nullptr;
    if (key.size() <= run.size() && run.compare(0, key.size(), key) == 0) return &it->second;
    std::size_t common = 0;
    while (common < key.size() && common < run.size() && key[common] == run[common]) ++common;
    // Back to a character boundary of the run.
    while (common > 0 && (static_cast<unsigned char>(run[common]) & 0xC0) == 0x80) --common;
    run.resize(common);
  }
  return nullptr;
}

NameLookup find_symbol_for_name(const Dialektos& d, std::string_view name) {
  const std::string* first = nullptr;
  auto candidate = [&](const std::string& symbol) {
    if (first == nullptr) {
      first = &symbol;
      return true;
    }
    return *first == symbol;
  };
  for (const auto& [symbol, sim] : d.sims)
    if (sim.name == name && !candidate(symbol)) return {NameLookup::Kind::Ambiguous, nullptr};
  for (const auto& [lang, glossa] : d.glossai)
    for (const auto& [symbol, local] : glossa)
      if (local == name && !candidate(symbol)) return {NameLookup::Kind::Ambiguous, nullptr};
  if (first == nullptr) return {};
  auto it = d.sims.find(*first);
  if (it == d.sims.end()) return {};
  return {NameLookup::Kind::Found, &it->second};
}

}  // namespace velra
