#include "dialektos/model.h"

#include <utility>

#include "dialektos/lexical.h"

namespace velra {

void insert_sim(std::map<std::string, Sim, std::less<>>& sims, const SourceLocation& loc, Sim sim) {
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
  std::string_view run = text.substr(0, symbol_run_length(text));
  while (!run.empty()) {
    auto it = d.sims.upper_bound(run);
    if (it == d.sims.begin()) return nullptr;
    --it;
    const std::string& key = it->first;
    if (key.empty()) return nullptr;
    if (run.starts_with(key)) return &it->second;
    std::size_t common = 0;
    while (common < key.size() && common < run.size() && key[common] == run[common]) ++common;
    // Back to a character boundary of the run.
    while (common > 0 && common < run.size() && (static_cast<unsigned char>(run[common]) & 0xC0) == 0x80) --common;
    run = run.substr(0, common);
  }
  return nullptr;
}

const SimNameIndex& SimNameCache::get(const Dialektos& d) const {
  std::size_t entries = d.sims.size() + d.glossai.size();
  for (const auto& [lang, glossa] : d.glossai) entries += glossa.size();
  if (index_ && built_for_ == entries) return *index_;
  built_for_ = entries;
  auto index = std::make_unique<SimNameIndex>();
  auto add = [&](const std::string& name, const std::string& symbol) {
    auto [it, inserted] = index->try_emplace(name, symbol);
    if (!inserted && it->second != symbol) it->second.clear();
  };
  for (const auto& [symbol, sim] : d.sims) add(sim.name, symbol);
  for (const auto& [lang, glossa] : d.glossai)
    for (const auto& [symbol, local] : glossa) add(local, symbol);
  index_ = std::move(index);
  return *index_;
}

NameLookup find_symbol_for_name(const Dialektos& d, std::string_view name) {
  // One index per dialektos: a document may name sims in braces many times.
  const SimNameIndex& index = d.names.get(d);
  auto hit = index.find(name);
  if (hit == index.end()) return {};
  if (hit->second.empty()) return {NameLookup::Kind::Ambiguous, nullptr};
  auto it = d.sims.find(hit->second);
  if (it == d.sims.end()) return {};
  return {NameLookup::Kind::Found, &it->second};
}

}  // namespace velra
