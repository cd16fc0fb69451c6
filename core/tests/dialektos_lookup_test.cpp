// The sim lookups the document parser and the respelling use; no Python
// function exposes them directly.
#include <gtest/gtest.h>

#include <random>

#include "dialektos/lexical.h"
#include "dialektos/model.h"
#include "lib/unicode.h"

using namespace velra;

namespace {

// Builds an endo-form sim with only its name and symbol set; every other field keeps its default.
Sim make_sim(std::string name, std::string symbol) {
  Sim s;
  s.name = std::move(name);
  s.symbol = std::move(symbol);
  s.form = EndoForm{};
  return s;
}

Dialektos with_symbols(std::initializer_list<const char*> symbols) {
  Dialektos d;
  for (const char* s : symbols) d.sims.emplace(s, make_sim("n", s));
  return d;
}

// The plain rule: shorten the leading symbol run one character at a time.
const Sim* naive_find(const Dialektos& d, std::string_view text) {
  // This is the reference rule. It takes the leading symbol run, then drops its last whole UTF-8
  // character until a key matches or the run is empty. For "===x" the run "===" misses, and "=="
  // is found.
  std::string run = take_symbol_run(text);
  while (!run.empty()) {
    auto it = d.sims.find(run);
    if (it != d.sims.end()) return &it->second;
    std::size_t i = run.size();
    // uni::prev moves i back over one whole character, so a two-byte "§" is removed as one unit
    // rather than split.
    uni::prev(run, i);
    run.resize(i);
  }
  return nullptr;
}

}  // namespace

TEST(FindSimAt, LongestDefinedPrefixOfTheSymbolRun) {
  Dialektos d = with_symbols({"=", "==", "=+", "\xc2\xa7"});
  ASSERT_NE(find_sim_at(d, "===x"), nullptr);
  EXPECT_EQ(find_sim_at(d, "===x")->symbol, "==");
  // The run "=-" is not a key, so it shortens to "=".
  EXPECT_EQ(find_sim_at(d, "=-")->symbol, "=");
  EXPECT_EQ(find_sim_at(d, "=+=")->symbol, "=+");
  EXPECT_EQ(find_sim_at(d, "\xc2\xa7\xc2\xa7")->symbol, "\xc2\xa7");
  // A text beginning with a letter, a space or "@" has an empty run, so nothing is found.
  EXPECT_EQ(find_sim_at(d, "x=="), nullptr);
  EXPECT_EQ(find_sim_at(d, " =="), nullptr);
  EXPECT_EQ(find_sim_at(d, "@=="), nullptr);
  EXPECT_EQ(find_sim_at(d, ""), nullptr);
  EXPECT_EQ(find_sim_at(Dialektos{}, "=="), nullptr);
  // The run stops at a letter even when a longer key would match.
  Dialektos renamed = with_symbols({"=", "=a"});
  EXPECT_EQ(find_sim_at(renamed, "=a")->symbol, "=");
}

// Each of 300 rounds defines 8 random symbols of 1 to 4 characters, including multi-byte ones and
// the letter "a", and checks 50 texts of 1 to 8 characters. The fixed seed 7 makes every run
// repeat. Pointers are compared, so both lookups must return the same map entry.
TEST(FindSimAt, AgreesWithTheCharacterByCharacterRule) {
  const std::vector<std::string> alphabet = {"=", "-", "+", "\xc2\xa7", "\xe2\x80\x94", "a"};
  std::mt19937 rng(7);
  auto word = [&](std::size_t max_len) {
    std::string w;
    std::size_t len = 1 + rng() % max_len;
    for (std::size_t i = 0; i < len; ++i) w += alphabet[rng() % alphabet.size()];
    return w;
  };
  for (int round = 0; round < 300; ++round) {
    Dialektos d;
    for (int k = 0; k < 8; ++k) {
      std::string s = word(4);
      d.sims.emplace(s, make_sim("n", s));
    }
    for (int q = 0; q < 50; ++q) {
      std::string text = word(8);
      EXPECT_EQ(find_sim_at(d, text), naive_find(d, text)) << text;
    }
  }
}

TEST(FindSymbolForName, SimNamesAndGlossaNames) {
  Dialektos d;
  d.sims.emplace("*", make_sim("emph", "*"));
  d.sims.emplace("**", make_sim("strong", "**"));
  d.sims.emplace("/", make_sim("twice", "/"));
  d.sims.emplace("//", make_sim("twice", "//"));
  d.glossai["de"] = {{"*", "betont"}, {"**", "emph-de"}};
  d.glossai["fr"] = {{"*", "emph"}, {"**", "gras"}};

  auto lookup = [&](std::string_view name) { return find_symbol_for_name(d, name); };
  EXPECT_EQ(lookup("strong").kind, NameLookup::Kind::Found);
  EXPECT_EQ(lookup("strong").sim->symbol, "**");
  EXPECT_EQ(lookup("betont").sim->symbol, "*");
  // A sim's own name and its localized name for it lead to one symbol.
  EXPECT_EQ(lookup("emph").kind, NameLookup::Kind::Found);
  EXPECT_EQ(lookup("emph").sim->symbol, "*");
  // Two sims share the name "twice", so the lookup cannot choose between them.
  EXPECT_EQ(lookup("twice").kind, NameLookup::Kind::Ambiguous);
  EXPECT_EQ(lookup("emph-de").sim->symbol, "**");
  // Names are matched exactly, case included.
  EXPECT_EQ(lookup("Emph").kind, NameLookup::Kind::NotFound);

  // An Italian glossa gives "strong" to "/" as well, so the name now points at two symbols.
  d.glossai["it"] = {{"/", "strong"}};
  EXPECT_EQ(lookup("strong").kind, NameLookup::Kind::Ambiguous);
}

TEST(InsertSim, KeepsTheFirstAndReportsTheSecond) {
  decltype(Dialektos::sims) sims;
  SourceLocation loc{"a.lektos", 4, 1};
  insert_sim(sims, loc, make_sim("first", "*"));
  try {
    // A second definition under the same symbol throws ConflictingSim at the given location, and
    // the map keeps the first.
    insert_sim(sims, loc, make_sim("second", "*"));
    FAIL() << "no error";
  } catch (const CoreError& e) {
    EXPECT_EQ(display_core_error(e), "a.lektos:4:1: conflicting definitions for sim symbol `*`");
  }
  EXPECT_EQ(sims.at("*").name, "first");
}
