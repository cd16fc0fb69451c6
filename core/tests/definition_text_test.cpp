// A definition text given directly, with its nominal path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "dialektos/resolve.h"

using namespace velra;

namespace {

// Parses only to get the error. It returns the displayed CoreError when parsing throws, and "no
// error" when it succeeds, so each expected message is compared as one string.
std::string error_of(std::string_view text, std::string_view path) {
  try {
    parse_definition_text(text, path);
  } catch (const CoreError& e) {
    return display_core_error(e);
  }
  return "no error";
}

}  // namespace

// Each row is a path with its expected stem and parent directory. For example, "/" and "" both
// give stem "" and directory ".", a trailing slash is ignored ("x/y/" gives "y" in "x"), a doubled
// slash counts as one, and "a." loses only its final dot.
TEST(NominalPath, StemAndDirectory) {
  struct Case {
    const char* path;
    const char* stem;
    const char* dir;
  };
  for (const Case& c : {
           Case{"a/b.lektos", "b", "a"},
           Case{"b.lektos", "b", ""},
           Case{"/b.dia", "b", "/"},
           Case{"/", "", "."},
           Case{"", "", "."},
           Case{"x/y/", "y", "x"},
           Case{"x//y.tar.dia", "y.tar", "x"},
           Case{"./.lektos", ".lektos", "."},
           Case{"a/..", "", "a"},
           Case{"a.", "a", ""},
       }) {
    // The path is streamed into each expectation so that a failure names its row.
    EXPECT_EQ(path_file_stem(c.path), c.stem) << c.path;
    EXPECT_EQ(path_parent_dir(c.path), c.dir) << c.path;
  }
}

TEST(DefinitionText, IdFromTheStemImportsFromTheDirectory) {
  // mkdtemp overwrites the XXXXXX in place, so tmpl holds the created directory's name afterwards.
  char tmpl[] = "/tmp/velra-def-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  // base.dia sits beside the nominal path, and "@@::base" is resolved in that directory even
  // though nothing is ever written at mine.lektos.
  std::ofstream(dir + "/base.dia") << "@@@!velra\n@=== emph\n@* grammata *@\n===@\n";

  Dialektos d = parse_definition_text("@@@!velra\n@@::base\n", dir + "/mine.lektos");
  EXPECT_EQ(d.id, "mine");
  EXPECT_EQ(d.sims.count("*"), 1u);
  EXPECT_TRUE(d.glossai.empty());

  // The text's own id is on the resolution stack from the start.
  EXPECT_EQ(error_of("@@@!velra\n\n@@::mine\n", dir + "/mine.lektos"),
            dir + "/mine.lektos:3:1: transclusion cycle through dialektos inheritance cycle through `mine`");
  std::ofstream(dir + "/loop.dia") << "@@@!velra\n@@::mine\n";
  EXPECT_EQ(error_of("@@@!velra\n@@::loop\n", dir + "/mine.lektos"),
            dir + "/mine.lektos:2:1: transclusion cycle through dialektos inheritance cycle through `mine`");
  // Normalized before it is read: a decomposed name is composed.
  Dialektos n = parse_definition_text("@@@!velra\n@=== cafe\xcc\x81\n@= grammata =@\n===@\n", "x.lektos");
  // The decomposed "e" plus U+0301 is stored as the single composed character.
  EXPECT_EQ(n.sims.at("=").name, "caf\xc3\xa9");
  std::filesystem::remove_all(dir);
}
