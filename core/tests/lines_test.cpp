// Line splitting: the counted lines are those the splitter finds, whatever
// the lengths and densities of the lines, and the on-demand lines are them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lib/lines.h"

using namespace velra;

namespace {

// Texts past the counter's wide steps and their runs: line feeds alone,
// every other byte, sparse, and at the text's very end or not.
std::vector<std::string> texts() {
  std::vector<std::string> out;
  std::mt19937 rng(7);
  for (std::size_t size : {0u, 1u, 15u, 63u, 64u, 65u, 4031u, 4032u, 4033u, 8200u, 70000u}) {
    out.push_back(std::string(size, '\n'));
    std::string alternate;
    for (std::size_t i = 0; i < size; ++i) alternate += i % 2 ? '\n' : 'a';
    out.push_back(alternate);
    std::string sparse;
    for (std::size_t i = 0; i < size; ++i) sparse += rng() % 37 == 0 ? '\n' : rng() % 5 == 0 ? '\r' : 'x';
    out.push_back(sparse);
    if (!sparse.empty()) sparse.back() = 'x';
    out.push_back(sparse);
  }
  return out;
}

}  // namespace

TEST(TextLines, CountsAndFindsTheLinesTheSplitterCuts) {
  for (const std::string& text : texts()) {
    const std::vector<std::string_view> split = split_text_lines(text, CarriageReturns::All);
    ASSERT_EQ(count_text_lines(text), split.size()) << text.size();
    TextLines lines(text, CarriageReturns::All);
    ASSERT_EQ(lines.size(), split.size());
    for (std::size_t i = 0; i < split.size(); ++i) ASSERT_EQ(lines[i], split[i]) << i;
    // Back again, as a reader that looks behind it does.
    for (std::size_t i = split.size(); i-- > 0;) ASSERT_EQ(lines[i], split[i]) << i;
  }
}
