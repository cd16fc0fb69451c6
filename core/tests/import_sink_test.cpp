// The import road on trees that no importer taking a scheme builds today:
// paragraphs whose texts end in line breaks, handed on whole, inside a
// container and as events, written alike with and without a scheme.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dendron/builders.h"
#include "dendron/call_context.h"
#include "endo/endo.h"

using namespace velra;

namespace {

Inline text(std::string s) { return Inline{PlainText{std::move(s)}}; }

void paragraphs_ending_in_line_breaks(std::string_view, DocumentStream& out) {
  Document doc;
  doc.dialektos_id = "koine";
  out.header(doc);
  // Two texts that the walk joins into one run.
  Block whole = make_paragraph({text("a \n"), text("\u00a0\n")});
  out.block(whole);
  Block group{Diaphane{}};
  out.open(group);
  Block inner = make_paragraph({text("b\nc\n \n")});
  out.block(inner);
  Block blank = make_paragraph({text("\n \n")});
  out.block(blank);
  out.close(group);
  // Emitted as it is read; the line breaks come after the last node.
  out.open_paragraph();
  for (int k = 0; k < 300; ++k) {
    Inline strong{EndoSimmere{"*", {}, {}, false}};
    out.open_group(strong);
    NodeText x("x");
    out.text(x);
    out.close_group(strong);
  }
  NodeText d("d\n"), end("\n");
  out.text(d);
  out.text(end);
  out.close_paragraph();
}

}  // namespace

TEST(ImportStream, FinalLineBreaksOfAParagraphAreDropped) {
  const EndoFormat format{"test", paragraphs_ending_in_line_breaks, true};
  std::string strong;
  for (int k = 0; k < 300; ++k) strong += "@*x*@";
  const std::string expected = "@@@!koine\n\na \n\n@@@.\nb\nc\n.@@@\n\n" + strong + "d\n";
  for (const std::optional<std::string>& scheme : {std::optional<std::string>(), std::optional<std::string>("kjv")}) {
    CallScope call;
    EXPECT_EQ(endo_text(format, "", scheme), expected) << (scheme ? *scheme : "no scheme");
  }
}
