// Writer rules that only importers' trees reach (the parser never builds
// these shapes): whole documents, line references, adjacent texts.
#include <gtest/gtest.h>

#include <map>

#include "dendron/writer.h"
#include "dialektos/resolve.h"
#include "lib/error.h"

using namespace velra;

namespace {

Inline text(std::string s) { return Inline{PlainText{std::move(s)}}; }
Inline endo(std::string sym, Inlines children, Suffix suffix = {}) {
  return Inline{EndoSimmere{std::move(sym), std::move(children), std::move(suffix), false}};
}
Inline mono(std::string sym, std::string param) { return Inline{Monosim{std::move(sym), std::move(param), {}}}; }
Block para(Inlines in) { return Block{Paragraph{std::move(in)}}; }

std::string inl(const Inlines& in) {
  std::string out;
  write_inlines(in, out, false);
  return out;
}

}  // namespace

TEST(Writer, WorkedExample) {
  Document doc;
  doc.dialektos_id = "koine";
  ParaSimmere sec;
  sec.symbol = "#";
  sec.lemma = {text("Intro")};
  sec.suffix.onym = "intro";
  sec.children.push_back(para({text("See "), endo("*", {text("this")}, Suffix{{"em"}, std::nullopt}),
                               text("s and (that).")}));
  doc.blocks.push_back(Block{std::move(sec)});
  doc.blocks.push_back(Block{Enmedia{"fig.png"}});
  doc.blocks.push_back(para({text("a@b")}));
  EXPECT_EQ(write_document_text(doc),
            "@@@!koine\n\n@# Intro\nSee @*this*@.em|s and (that).\n#@(intro)\n@@@@(fig.png)\na\\@b\n");
}

TEST(Writer, HeaderAndEmptyDocument) {
  Document doc;
  doc.dialektos_id = "koine";
  EXPECT_EQ(write_document_text(doc), "@@@!koine\n");
  doc.version = "1.2";
  EXPECT_EQ(write_document_text(doc), "@@@!koine@1.2\n");
}

TEST(Writer, LineReferencesTakeNoBlankLine) {
  Document doc;
  doc.dialektos_id = "koine";
  doc.blocks.push_back(para({text("a")}));
  doc.blocks.push_back(Block{EnmediaHash{"ab12"}});
  doc.blocks.push_back(Block{BlockAxiomaRef{"r", false}});
  doc.blocks.push_back(Block{BlockAxiomaRef{"s", true}});
  doc.blocks.push_back(para({text("b")}));
  // An empty paragraph reads back as nothing, and so is not written.
  doc.blocks.push_back(para({}));
  EXPECT_EQ(write_document_text(doc), "@@@!koine\n\na\n@@@@[SHA256:ab12]\n@@@(:r:)\n@@@+(:s:)\nb\n");
}

TEST(Writer, VerbatimTextEnding) {
  std::string out;
  write_blocks({Block{MonadEnlexis{"x\n", {}}}, Block{MonadEnlexis{"x", {}}}, Block{MonadEnlexis{"", {}}}}, out);
  EXPECT_EQ(out, "@@@\"\nx\n\"@@@\n\n@@@\"\nx\n\"@@@\n\n@@@\"\n\n\"@@@\n");
}

TEST(Writer, EmptyTextsAreTransparent) {
  // An empty text between a node and "(x" must not drop the suffix guard,
  // nor hide that "a|" stands right before a node.
  EXPECT_EQ(inl({mono("%", "p"), text(""), text("(x)")}), "@%(p)|(x)");
  EXPECT_EQ(inl({text("a|"), text(""), mono("%", "p")}), "a\\|@%(p)");
}

TEST(Writer, BackslashesBeforeSigilsAreDoubled) {
  EXPECT_EQ(inl({text("a\\"), mono("%", "p")}), "a\\\\@%(p)");
  EXPECT_EQ(inl({text("a\\"), text("@b")}), "a\\\\\\@b");
  EXPECT_EQ(inl({text("a\\b\\")}), "a\\b\\");
}

TEST(Writer, GroupCloserGuard) {
  // "." + a two-sigil node would read as the diaphane's closer.
  Inlines kids{text("a."), Inline{EndoEnlexis{"c", {}}}};
  EXPECT_EQ(inl({Inline{EndoDiaphane{kids, {}}}}), "@@.a.|@@\"c\"@@.@@");
  Inlines kids2{text("a."), mono("%", "p")};
  EXPECT_EQ(inl({Inline{EndoDiaphane{kids2, {}}}}), "@@.a.@%(p).@@");
}

TEST(Writer, FlattenInlineText) {
  EXPECT_EQ(flatten_inline_text({text("The"), endo("*", {text("Big")}), text(" Day")}), "TheBig Day");
  EXPECT_EQ(flatten_inline_text({text("  a \n\t  b "), mono("%", "x")}), "a b");
}

namespace {

// The dialektoi of a writer, read from definitions held in memory.
struct MapDialektoi final : WriterDialektoi {
  std::map<std::string, Dialektos> known;
  const Dialektos* find(const std::string& id) override {
    auto it = known.find(id);
    return it == known.end() ? nullptr : &it->second;
  }
};

}  // namespace

TEST(Writer, SymbolWithoutANameOfItsOwnIsRefused) {
  // "(" reads as an anchor, and both sims are named `p`: no spelling is left.
  MapDialektoi dialektoi;
  dialektoi.known.emplace("x", resolve_dialektos_with(
                                   MapSources(std::map<std::string, std::string>{{"x.lektos", "@@@!velra\n\n@=== p\n@( grammata )@\n===@\n\n"
                                                            "@=== p\n@< grammata >@\n===@\n"}}),
                                   "x"));
  Document doc;
  doc.dialektos_id = "x";
  doc.blocks.push_back(para({text("a "), Inline{EndoSimmere{"<", {text("b")}, {}, true}}}));
  EXPECT_EQ(write_document_text(doc, 0, &dialektoi), "@@@!x\n\na @<b>@\n");
  doc.blocks.push_back(para({Inline{EndoSimmere{"(", {text("b")}, {}, true}}}));
  try {
    write_document_text(doc, 0, &dialektoi);
    ADD_FAILURE() << "written";
  } catch (const CoreError& e) {
    EXPECT_EQ(display_core_error(e),
              "the endo-simmere `@(` cannot be written in `x`: sim `p` has no name of its own to write it by");
  }
  // Without the dialektoi the tree is written as stored.
  EXPECT_EQ(write_document_text(doc), "@@@!x\n\na @<b>@\n\n@(b)@\n");
}

TEST(Writer, AFailureKeptInTheLastBlocksHypographIsThrown) {
  // Kept to its block's end, which a hypograph coming after the close is
  // part of; the writer's finish never hands back a text that stops short.
  MapDialektoi dialektoi;
  dialektoi.known.emplace("x", resolve_dialektos_with(
                                   MapSources(std::map<std::string, std::string>{{"x.lektos", "@@@!velra\n\n@=== p\n@( grammata )@\n===@\n\n"
                                                            "@=== p\n@< grammata >@\n===@\n"}}),
                                   "x"));
  Document doc;
  doc.dialektos_id = "x";
  std::string out;
  StreamWriter writer(out, &dialektoi, StreamWriter::Failures::KeptToBlockEnd);
  writer.header(doc);
  Block opening{ParaSimmere{}};
  std::get<ParaSimmere>(opening.node).symbol = "<";
  writer.open(opening);
  writer.close(opening);
  writer.open_hypograph();
  Inline group{EndoSimmere{"(", {}, {}, true}};
  writer.open_group(group);
  NodeText t("b");
  writer.text(t);
  writer.close_group(group);
  try {
    writer.close_hypograph();
    writer.finish();
    ADD_FAILURE() << "written: " << out;
  } catch (const CoreError& e) {
    EXPECT_EQ(display_core_error(e),
              "the endo-simmere `@(` cannot be written in `x`: sim `p` has no name of its own to write it by");
  }
}
