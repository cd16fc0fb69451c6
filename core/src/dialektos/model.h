// The resolved form of one definition file, and the lookups on it.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/error.h"

namespace velra {

enum class SimBody { Grammata, Stichos };
enum class Presence { Required, Optional, Unsupported };

struct EndoForm {};
struct ParaForm {
  SimBody body = SimBody::Grammata;
  bool autonym = false;
  Presence taxis = Presence::Unsupported;
  Presence lemma = Presence::Unsupported;
  Presence hypograph = Presence::Unsupported;
};
struct MonoForm {
  std::string param;
};
using SimForm = std::variant<EndoForm, ParaForm, MonoForm>;

struct Sim {
  std::string name;
  std::string symbol;
  std::optional<std::string> parent;
  std::optional<std::string> lemma_vocabulary;
  std::optional<std::string> genos_vocabulary;
  std::optional<std::string> short_description;
  std::optional<std::string> long_description;
  SimForm form;
  bool bracket_matching = false;
};

struct ImportWhole {};
struct ImportExclude {
  std::vector<std::string> symbols;
};
struct ImportNamed {
  std::string symbol;
  std::optional<std::string> rename;
};
struct ImportSelect {
  std::vector<std::string> symbols;
};
using ImportSpec = std::variant<ImportWhole, ImportExclude, ImportNamed, ImportSelect>;

struct Import {
  std::string id;
  ImportSpec spec;
};

// term -> aliases (stored lowercased). std::map/std::set on std::string
// order keys byte-wise, which is the order every output relies on.
using Vocabulary = std::map<std::string, std::set<std::string>>;
// symbol -> localized name, for one language.
using Glossa = std::map<std::string, std::string>;

struct Dialektos;

// Every name a sim goes by (its own and its glossa names), with the one
// symbol it leads to; empty for a name that leads to several.
using SimNameIndex = std::map<std::string, std::string, std::less<>>;

// An index of one dialektos, built on its first lookup. Copies and moves
// start without it, and it is built again once what it was built from has
// grown (sims are only ever added, or all cleared with the index), so that
// it never goes stale.
template <class Index>
class DialektosIndex {
 public:
  DialektosIndex() = default;
  DialektosIndex(const DialektosIndex&) {}
  DialektosIndex(DialektosIndex&&) noexcept {}
  DialektosIndex& operator=(const DialektosIndex&) {
    index_.reset();
    return *this;
  }
  DialektosIndex& operator=(DialektosIndex&&) noexcept {
    index_.reset();
    return *this;
  }
  void reset() { index_.reset(); }

  // `entries`: how many entries it is built from; `build` fills a new index.
  template <class Build>
  const Index& get(std::size_t entries, Build&& build) const {
    if (!index_ || built_for_ != entries) {
      auto index = std::make_unique<Index>();
      build(*index);
      index_ = std::move(index);
      built_for_ = entries;
    }
    return *index_;
  }

 private:
  mutable std::unique_ptr<Index> index_;
  mutable std::size_t built_for_ = 0;
};

// A defined symbol with its episymbol, made once rather than at every use.
struct SimSymbol {
  const Sim* sim = nullptr;
  std::string episymbol;
};

// The defined symbols by their first byte, longest first: the longest
// defined prefix of a run is the first of its list that the run starts with.
struct SimSymbolIndex {
  std::array<std::vector<SimSymbol>, 256> by_first_byte;
  // The first bytes of the para-context symbols.
  std::array<bool, 256> para_first_byte{};
};

struct Dialektos {
  std::string id;
  std::vector<Import> imports;
  std::map<std::string, Sim, std::less<>> sims;  // sims are only ever added, or all cleared
  std::map<std::string, Vocabulary> vocabularies;
  std::map<std::string, Glossa> glossai;
  DialektosIndex<SimNameIndex> names;
  DialektosIndex<SimSymbolIndex> symbols;
};

// Throws ConflictingSim at `loc` when the symbol is taken; never replaces.
void insert_sim(std::map<std::string, Sim, std::less<>>& sims, const SourceLocation& loc, Sim sim);

// The longest prefix of the text's leading symbol run that is a defined symbol.
const SimSymbol* find_symbol_at(const Dialektos& d, std::string_view text);
// False when no para-context symbol starts the text: most lines that go on a
// paragraph need no lookup.
bool may_start_para_symbol(const Dialektos& d, std::string_view text);
inline const Sim* find_sim_at(const Dialektos& d, std::string_view text) {
  const SimSymbol* found = find_symbol_at(d, text);
  return found != nullptr ? found->sim : nullptr;
}

struct NameLookup {
  enum class Kind { NotFound, Found, Ambiguous } kind = Kind::NotFound;
  const Sim* sim = nullptr;
};
NameLookup find_symbol_for_name(const Dialektos& d, std::string_view name);

// Builds both indexes now: a dialektos shared between threads is only read
// after this, as lookups then find them built.
void build_indexes(const Dialektos& d);

}  // namespace velra
