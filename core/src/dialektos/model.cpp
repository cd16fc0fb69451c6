/*
 * Adds sims while refusing duplicate symbols, and answers lookups on a dialektos through two
 * indexes built lazily on first use. The symbol index groups sims by their first byte, longest
 * first. The name index maps each sim name and glossa name to its symbol. Each index is rebuilt
 * when its entry count changes. build_indexes builds both in advance.
 */
#include "dialektos/model.h"

#include <algorithm>
#include <utility>

#include "dialektos/lexical.h"

namespace velra {

void insert_sim(std::map<std::string, Sim, std::less<>>& sims, const SourceLocation& loc, Sim sim) {
  // try_emplace only adds an entry when the symbol is free, so a conflict leaves the existing sim
  // as it was.
  auto [it, inserted] = sims.try_emplace(sim.symbol);
  if (!inserted) {
    CoreError err = make_error(ErrorKind::ConflictingSim, std::move(sim.symbol));
    err.location = loc;
    raise(std::move(err));
  }
  it->second = std::move(sim);
}

namespace {

const SimSymbolIndex& symbol_index(const Dialektos& d) {
  return d.symbols.get(d.sims.size(), [&](SimSymbolIndex& index) {
    for (const auto& [symbol, sim] : d.sims) {
      // An empty symbol has no first byte, so it is never indexed and never found.
      if (symbol.empty()) continue;
      const auto first = static_cast<unsigned char>(symbol[0]);
      index.by_first_byte[first].push_back(SimSymbol{&sim, make_episymbol(sim.symbol, sim.bracket_matching)});
      if (std::holds_alternative<ParaForm>(sim.form)) index.para_first_byte[first] = true;
    }
    // A stable sort keeps the map's byte-wise order among symbols of equal length, so ties always
    // come out the same way.
    for (auto& list : index.by_first_byte)
      std::stable_sort(list.begin(), list.end(), [](const SimSymbol& a, const SimSymbol& b) {
        return a.sim->symbol.size() > b.sim->symbol.size();
      });
  });
}

const SimNameIndex& name_index(const Dialektos& d) {
  // Counts sims, glossai and every glossa entry, so adding any of them changes the count and
  // forces a rebuild.
  std::size_t entries = d.sims.size() + d.glossai.size();
  for (const auto& [lang, glossa] : d.glossai) entries += glossa.size();
  return d.names.get(entries, [&](SimNameIndex& index) {
    auto add = [&](const std::string& name, const std::string& symbol) {
      auto [it, inserted] = index.try_emplace(name, symbol);
      // A name already leading to a different symbol is cleared, which marks it ambiguous; a
      // repeat of the same name and symbol stays found.
      if (!inserted && it->second != symbol) it->second.clear();
    };
    for (const auto& [symbol, sim] : d.sims) add(sim.name, symbol);
    for (const auto& [lang, glossa] : d.glossai)
      for (const auto& [symbol, local] : glossa) add(local, symbol);
  });
}

}  // namespace

const SimSymbol* find_symbol_at(const Dialektos& d, std::string_view text) {
  // A symbol is whole characters, so a byte prefix of the run that is a
  // symbol ends on a character boundary.
  std::string_view run = text.substr(0, symbol_run_length(text));
  if (run.empty()) return nullptr;
  for (const SimSymbol& entry : symbol_index(d).by_first_byte[static_cast<unsigned char>(run[0])]) {
    // A symbol is a few bytes, its first the run's: compared in place.
    const std::string& symbol = entry.sim->symbol;
    if (symbol.size() > run.size()) continue;
    // Byte 0 already matches, because the list is chosen by the run's first byte.
    std::size_t i = 1;
    while (i < symbol.size() && symbol[i] == run[i]) ++i;
    if (i == symbol.size()) return &entry;
  }
  return nullptr;
}

bool may_start_para_symbol(const Dialektos& d, std::string_view text) {
  return !text.empty() && symbol_index(d).para_first_byte[static_cast<unsigned char>(text[0])];
}

NameLookup find_symbol_for_name(const Dialektos& d, std::string_view name) {
  // One index per dialektos: a document may name sims in braces many times.
  const SimNameIndex& index = name_index(d);
  auto hit = index.find(name);
  if (hit == index.end()) return {};
  if (hit->second.empty()) return {NameLookup::Kind::Ambiguous, nullptr};
  auto it = d.sims.find(hit->second);
  // A glossa may name a symbol that has no sim; that name counts as not found.
  if (it == d.sims.end()) return {};
  return {NameLookup::Kind::Found, &it->second};
}

void build_indexes(const Dialektos& d) {
  symbol_index(d);
  name_index(d);
}

}  // namespace velra
