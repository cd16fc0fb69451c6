// The import road on trees that no importer taking a scheme builds today:
// paragraphs whose texts end in line breaks, handed on whole, inside a
// container and in pieces, written alike with and without a scheme.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dendron/builders.h"
#include "dendron/call_context.h"
#include "endo/endo.h"

using namespace velra;

namespace {

Inline text(std::string s) { return Inline{PlainText{std::move(s)}}; }

void paragraphs_ending_in_line_breaks(std::string_view, ImportSink& sink) {
  Document doc;
  doc.dialektos_id = "koine";
  sink.header(doc);
  // Two texts that the walk joins into one run.
  Block whole = make_paragraph({text("a \n"), text("\u00a0\n")});
  sink.block(whole);
  Block group{Diaphane{}};
  sink.open(group);
  Block inner = make_paragraph({text("b\nc\n \n")});
  sink.block(inner);
  Block blank = make_paragraph({text("\n \n")});
  sink.block(blank);
  sink.close();
  // Long enough to go in pieces; the line breaks come after the last one.
  ParagraphPieces pieces(sink);
  Inlines list;
  for (int k = 0; k < 300; ++k) {
    list.push_back(Inline{EndoSimmere{"*", {text("x")}, {}, false}});
    pieces.grown(list);
  }
  list.push_back(text("d\n"));
  list.push_back(text("\n"));
  pieces.end(list);
}

}  // namespace

TEST(ImportSink, FinalLineBreaksOfAParagraphAreDropped) {
  const EndoFormat format{"test", paragraphs_ending_in_line_breaks, true};
  std::string strong;
  for (int k = 0; k < 300; ++k) strong += "@*x*@";
  const std::string expected = "@@@!koine\n\na \n\n@@@.\nb\nc\n.@@@\n\n" + strong + "d\n";
  for (const std::optional<std::string>& scheme : {std::optional<std::string>(), std::optional<std::string>("kjv")}) {
    CallScope call;
    EXPECT_EQ(endo_text(format, "", scheme), expected) << (scheme ? *scheme : "no scheme");
  }
}
