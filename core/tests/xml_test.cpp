// The shared XML layer on its own: rules the importers reach only in part.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "endo/xml/xml.h"

using namespace velra;

namespace {

std::string debug_all(const xml::Tokens& tokens) {
  std::string out;
  for (const xml::Token& t : tokens) {
    if (!out.empty()) out += " | ";
    out += format_xml_token_debug(t);
  }
  return out;
}

std::string tokens_of(std::string_view text) { return debug_all(xml::tokenize(text)); }

// The display text of the error `body` throws.
template <class Body>
std::string error_of(Body body) {
  try {
    body();
  } catch (const CoreError& e) {
    return display_core_error(e);
  }
  return "(no error)";
}

std::string tokenizer_error(std::string_view text) {
  // Calling size() makes the whole text be scanned, since tokens are otherwise scanned only as
  // they are asked for; without it a failure late in the text would never be reached.
  return error_of([&] { xml::tokenize(text).size(); });
}

Inline text(std::string s) { return Inline{PlainText{std::move(s)}}; }

Inline emphasis(std::string s) {
  EndoSimmere sim;
  sim.symbol = "*";
  sim.children.push_back(text(std::move(s)));
  sim.bracket_matching = true;
  return Inline{std::move(sim)};
}

// Plain texts as their text, anything else as "<node>".
std::vector<std::string> shape(const Inlines& run) {
  std::vector<std::string> out;
  for (const Inline& in : run) {
    const auto* t = std::get_if<PlainText>(&in.node);
    out.push_back(t ? t->text.str() : "<node>");
  }
  return out;
}

using Strings = std::vector<std::string>;

}  // namespace

TEST(XmlTokenizer, TextAndTags) {
  // An empty input gives no tokens at all, not one empty text.
  EXPECT_TRUE(xml::tokenize("").empty());
  EXPECT_EQ(tokens_of("just text\n"), "Text(\"just text\\n\")");
  // Texts keep their entities undecoded and keep white space at both ends.
  EXPECT_EQ(tokens_of(" <a>x &amp; y</a> \n"),
            "Text(\" \") | Open { name: \"a\", attrs: [], self_closing: false } | Text(\"x &amp; y\") | "
            "Close(\"a\") | Text(\" \\n\")");
  // The element name keeps its case while attribute names are lowercased, and a bare attribute
  // such as Hidden gets the empty value.
  EXPECT_EQ(tokens_of("<A HREF='u' Hidden>"),
            "Open { name: \"A\", attrs: [(\"href\", \"u\"), (\"hidden\", \"\")], self_closing: false }");
  EXPECT_EQ(tokens_of("<br/><br />"),
            "Open { name: \"br\", attrs: [], self_closing: true } | "
            "Open { name: \"br\", attrs: [], self_closing: true }");
  // Spaces around a closing name are dropped, an empty closing tag gives the empty name, and a
  // space inside the name stays.
  EXPECT_EQ(tokens_of("</ p ></></a b>"), "Close(\"p\") | Close(\"\") | Close(\"a b\")");
  // The name ends at the first white space, which may be a non-ASCII one.
  EXPECT_EQ(tokens_of("<x\u3000y>"), "Open { name: \"x\", attrs: [(\"y\", \"\")], self_closing: false }");
}

TEST(XmlTokenizer, SkipsCommentsDeclarationsAndSubsets) {
  EXPECT_EQ(tokens_of("<?xml version='1.0'?><a/>"), "Open { name: \"a\", attrs: [], self_closing: true }");
  EXPECT_EQ(tokens_of("<!DOCTYPE x [<!ENTITY e \"v\">]><r>"),
            "Open { name: \"r\", attrs: [], self_closing: false }");
  // "<!-->" ends at once, so "x" is text. A comment hides the "<a>" inside it and splits the texts
  // into two tokens instead of joining them.
  EXPECT_EQ(tokens_of("<!-->x<!-- <a> -->y"), "Text(\"x\") | Text(\"y\")");
  // With no subset open, the "[" after a finished DOCTYPE is plain text.
  EXPECT_EQ(tokens_of("<!DOCTYPE x>[<a>"), "Text(\"[\") | Open { name: \"a\", attrs: [], self_closing: false }");
  // Inside the subset a quoted ">" does not end the DOCTYPE.
  EXPECT_EQ(tokens_of("<!doctype x [<!ENTITY e '>'>]>y"), "Text(\"y\")");
  // Only a DOCTYPE has an internal subset: a "[" elsewhere opens nothing.
  EXPECT_EQ(tokens_of("a<?pi x=\"[1]\"?>b<!-- [ -->c<!ELEMENT [>d]>"),
            "Text(\"a\") | Text(\"b\") | Text(\"c\") | Text(\"d]>\")");
  // An instruction ends only at "?>", not at its first ">".
  EXPECT_EQ(tokens_of("<?pi a>b?>c"), "Text(\"c\")");
}

TEST(XmlTokenizer, CdataIsCharacterData) {
  // Its "&" is escaped, so decoding the text gives the section back as written.
  EXPECT_EQ(tokens_of("a<![CDATA[<b> &lt; &]]>c"), "Text(\"a<b> &amp;lt; &amp;c\")");
  // A CDATA section joins the texts next to it into one token, and an empty section adds nothing.
  // A comment still splits them, so "z" stands alone.
  EXPECT_EQ(tokens_of("<a><![CDATA[x]]><![CDATA[]]>y<!-- -->z"),
            "Open { name: \"a\", attrs: [], self_closing: false } | Text(\"xy\") | Text(\"z\")");
  // An empty section after a tag leaves no empty text token behind.
  EXPECT_EQ(tokens_of("<a><![CDATA[]]>y"), "Open { name: \"a\", attrs: [], self_closing: false } | Text(\"y\")");
  // "b", the empty section and "c" join into "bc". The comment keeps "a" apart.
  EXPECT_EQ(tokens_of("a<!-- -->b<![CDATA[]]>c"), "Text(\"a\") | Text(\"bc\")");
  // "]]]>" closes at the last "]]>", so one "]" is kept as data.
  EXPECT_EQ(tokens_of("<![CDATA[x]]]>"), "Text(\"x]\")");
}

TEST(XmlTokenizer, Failures) {
  const std::string prefix = "missing or unreadable resource: tei import: ";
  EXPECT_EQ(tokenizer_error("<!-- x"), prefix + "unterminated comment");
  EXPECT_EQ(tokenizer_error("<?xml"), prefix + "unterminated declaration");
  // Without "?>" the declaration stays open, even though a ">" follows.
  EXPECT_EQ(tokenizer_error("<?xml version='1.0'>"), prefix + "unterminated declaration");
  // "]]" without ">" leaves the section open.
  EXPECT_EQ(tokenizer_error("<![CDATA[x]]"), prefix + "unterminated declaration");
  // An open subset keeps the DOCTYPE unterminated.
  EXPECT_EQ(tokenizer_error("<!DOCTYPE x [ <!ENTITY e 'v'> "), prefix + "unterminated declaration");
  EXPECT_EQ(tokenizer_error("a < b"), prefix + "unterminated tag");
  EXPECT_EQ(tokenizer_error("<>"), prefix + "empty tag");
  EXPECT_EQ(tokenizer_error("< />"), prefix + "empty tag");
  // The tokenizer does not look at quotes: the tag ends at the first ">".
  EXPECT_EQ(tokenizer_error("<a href='x>y'>"), "html import: unterminated attribute `href`");
}

TEST(XmlTokenizer, ManyUnclosedDeclarationsStayLinear) {
  // Each "<!x>" must not search the rest of the text for a "[".
  std::string text;
  // 200000 copies make 800000 bytes, so a search per declaration would show as a hang.
  for (int i = 0; i < 200000; ++i) text += "<!x>";
  text += "<a>";
  EXPECT_EQ(tokens_of(text), "Open { name: \"a\", attrs: [], self_closing: false }");
}

// The HTML flavour: names lowercased, no sections, instructions or
// subsets, its own wording of failures.
TEST(HtmlTokenizer, Rules) {
  auto html = [](std::string_view text) { return debug_all(xml::tokenize_html(text)); };
  // HTML lowercases element and closing names and decodes attribute values: "&lt;A&gt;" gives
  // "<A>".
  EXPECT_EQ(html("<DIV Class='&lt;A&gt;' ID=\"x\">t</Div ><br/></ P>"),
            "Open { name: \"div\", attrs: [(\"class\", \"<A>\"), (\"id\", \"x\")], self_closing: false } | "
            "Text(\"t\") | Close(\"div\") | Open { name: \"br\", attrs: [], self_closing: true } | Close(\"p\")");
  EXPECT_EQ(html("<Img\u3000SRC='a'/>"), "Open { name: \"img\", attrs: [(\"src\", \"a\")], self_closing: true }");
  // HTML has no CDATA: the section is read as a declaration ending at the first ">", which leaves
  // "]]>c" as text.
  EXPECT_EQ(html("a<![CDATA[<b>]]>c"), "Text(\"a\") | Text(\"]]>c\")");
  // Without subsets the DOCTYPE ends at its first ">", leaving "]>y".
  EXPECT_EQ(html("<!DOCTYPE x [<!ENTITY e \"v\">]>y"), "Text(\"]>y\")");
  // "<?xml" is an ordinary tag here. Its trailing "?" becomes a bare attribute.
  EXPECT_EQ(html("<?xml v='1'?>"),
            "Open { name: \"?xml\", attrs: [(\"v\", \"1\"), (\"?\", \"\")], self_closing: false }");
  EXPECT_EQ(html("<!-->x<!-- <a> -->y"), "Text(\"x\") | Text(\"y\")");

  // size() again forces a scan to the end of the text.
  auto html_error = [](std::string_view text) { return error_of([&] { xml::tokenize_html(text).size(); }); };
  EXPECT_EQ(html_error("<!-- x"), "html import: unterminated comment");
  EXPECT_EQ(html_error("<![CDATA[x"), "html import: unterminated declaration");
  EXPECT_EQ(html_error("a < b"), "html import: unterminated tag");
  // With no instructions, "<?xml" fails as a tag, not as a declaration.
  EXPECT_EQ(html_error("<?xml"), "html import: unterminated tag");
  EXPECT_EQ(html_error("< />"), "html import: empty tag");
  EXPECT_EQ(html_error("<A HREF=u>"), "html import: unquoted attribute value after `href`");
}

// The tokens are scanned as they are asked for (a few ahead, and always one
// for a section to join); released ones keep their indexes for the rest,
// and the failure of a later tag waits until the scan gets there.
TEST(XmlTokenizer, ScannedAsAsked) {
  // Token indexes: <a> is 0, "xy" is 1, <b/> is 2, </a> is 3, and the 2000 <c/> tags are 4 to
  // 2003. The comment at the end never closes.
  std::string text = "<a>x<![CDATA[y]]><b/></a>";
  for (int k = 0; k < 2000; ++k) text += "<c/>";
  text += "<!-- open";
  xml::Tokens t = xml::tokenize(text);
  ASSERT_TRUE(t.has(1));
  EXPECT_EQ(format_xml_token_debug(t[1]), "Text(\"xy\")");
  // The scan has stopped well before the 2000 tags, so the open comment has not been met yet.
  EXPECT_LT(t.window_end(), 1000u);
  // Releasing renumbers nothing: index 2 still names <b/>.
  t.release_before(2);
  EXPECT_EQ(t.base(), 2u);
  EXPECT_EQ(std::get<xml::Open>(t[2]).name, "b");
  // A released index fails as a logic error, not as a CoreError.
  EXPECT_THROW(t[0], std::logic_error);
  // Index 3000 lies past the last token, so the scan runs to the end and meets the open comment.
  EXPECT_EQ(error_of([&] { t.has(3000); }), "missing or unreadable resource: tei import: unterminated comment");
  // The last token scanned stays, even when all before a later index go.
  xml::Tokens whole = xml::tokenize("<a>b</a>");
  EXPECT_FALSE(whole.has(3));
  // Asking to release everything before 10 still keeps the last token, at index 2.
  whole.release_before(10);
  EXPECT_EQ(whole.base(), 2u);
  EXPECT_EQ(std::get<xml::Close>(whole[2]).name, "a");
  // The whole document has twelve tokens. Only three are counted here.
  EXPECT_EQ(xml::tokenize_html_body("<html><head><p>x</p></head><body><p>y</p></body></html>").count_all(), 3u);
  // The whole list, however long.
  std::string_view closed(text.data(), text.size() - std::string_view("<!-- open").size());
  // 4 tokens plus the 2000 tags give 2004, whether counted through size() or count_all().
  EXPECT_EQ(xml::tokenize(closed).size(), 2004u);
  EXPECT_EQ(xml::tokenize(closed).count_all(), 2004u);
}

// Renamed or decoded tags live in the token list and move with it.
TEST(HtmlTokenizer, OwnedPiecesMoveWithTheTokens) {
  std::vector<xml::Tokens> lists;
  // Forty pushes make the vector grow and move the earlier lists, which checks that tokens still
  // read their own pieces after a move.
  for (int i = 0; i < 40; ++i) lists.push_back(xml::tokenize_html("<P t='&lt;'>x</P><A Href='u'>"));
  for (const xml::Tokens& t : lists) {
    EXPECT_EQ(std::get<xml::Open>(t[0]).name, "p");
    EXPECT_EQ(find_attribute_value(std::get<xml::Open>(t[0]), "t"), std::optional<std::string_view>("<"));
    // Index 1 is the text "x", so the closing tag is at 2 and the link's tag at 3.
    EXPECT_EQ(std::get<xml::Close>(t[2]).name, "p");
    EXPECT_EQ(find_attribute_value(std::get<xml::Open>(t[3]), "href"), std::optional<std::string_view>("u"));
  }
}

// The tokens' attributes, read from the tag's text when a reader asks.
TEST(XmlAttributes, OnDemand) {
  // Spacing around "=" varies, "'en'checked" has no space between value and name, lang appears
  // twice, and "&amp;lt;" is decoded only once.
  xml::Tokens t = xml::tokenize("<a  ID = \"a &lt;b&gt;\"  lang='en'checked =\"v\" Lang='fr' x:Y=\"&amp;lt;\" />");
  const auto& open = std::get<xml::Open>(t[0]);
  EXPECT_EQ(find_attribute_value(open, "id"), std::optional<std::string_view>("a <b>"));
  EXPECT_EQ(find_attribute_value(open, "lang"), std::optional<std::string_view>("en"));
  EXPECT_EQ(find_attribute_value(open, "checked"), std::optional<std::string_view>("v"));
  EXPECT_EQ(find_attribute_value(open, "x:y"), std::optional<std::string_view>("&lt;"));
  // Lookup compares against the lowercased names exactly, so "LANG" is not found.
  EXPECT_EQ(find_attribute_value(open, "LANG"), std::nullopt);
  // "v" appears only as a value, never as a name.
  EXPECT_EQ(find_attribute_value(open, "v"), std::nullopt);
  EXPECT_EQ(format_xml_token_debug(t[0]),
            "Open { name: \"a\", attrs: [(\"id\", \"a <b>\"), (\"lang\", \"en\"), (\"checked\", \"v\"), "
            "(\"lang\", \"fr\"), (\"x:y\", \"&lt;\")], self_closing: true }");
  // Repeated names all stay; the first wins a lookup. A value without a
  // name is dropped silently.
  xml::Tokens twice = xml::tokenize("<a a='1' a='2' =\"v\" b>");
  EXPECT_EQ(format_xml_token_debug(twice[0]),
            "Open { name: \"a\", attrs: [(\"a\", \"1\"), (\"a\", \"2\"), (\"b\", \"\")], self_closing: false }");
  EXPECT_EQ(find_attribute_value(std::get<xml::Open>(twice[0]), "a"), std::optional<std::string_view>("1"));
  // A name without a value beside a value that is rewritten.
  xml::Tokens bare = xml::tokenize("<a hidden t='&amp;' e=''>");
  // The bare name gets the empty value, "&amp;" is decoded, and an empty quoted value stays empty.
  EXPECT_EQ(format_xml_token_debug(bare[0]),
            "Open { name: \"a\", attrs: [(\"hidden\", \"\"), (\"t\", \"&\"), (\"e\", \"\")], self_closing: false }");
}

// Shortening a name leaves the attributes and the flag where they were.
TEST(XmlTokenizer, KeepNamePrefix) {
  const std::pair<std::string_view, std::string_view> cases[] = {{"<div1 n='2' />", "2"}, {"<div1\tn='&lt;2' />", "<2"}};
  for (const auto& [text, n] : cases) {
    xml::Tokens t = xml::tokenize(text);
    xml::Open open = std::get<xml::Open>(t[0]);
    // Keeping three characters of "div1" gives "div". The tag's text after the name, with its
    // attributes and closing "/", is read as before.
    open.keep_name_prefix(3);
    EXPECT_EQ(open.name, "div");
    EXPECT_TRUE(open.self_closing());
    EXPECT_EQ(find_attribute_value(open, "n"), std::optional<std::string_view>(n));
  }
}

// A text joined to a CDATA section and a rewritten attribute list live in
// the token list: they stay valid when it moves.
TEST(XmlTokenizer, OwnedPiecesMoveWithTheTokens) {
  std::vector<xml::Tokens> lists;
  for (int i = 0; i < 40; ++i) lists.push_back(xml::tokenize("<a t='&lt;'>x<![CDATA[&]]></a>"));
  for (const xml::Tokens& t : lists) {
    EXPECT_EQ(find_attribute_value(std::get<xml::Open>(t[0]), "t"), std::optional<std::string_view>("<"));
    // The section's "&" is escaped as it is joined, so "x" and "&" become "x&amp;".
    EXPECT_EQ(std::get<xml::Text>(t[1]).text, "x&amp;");
  }
}

TEST(XmlAttributes, Failures) {
  // Attribute failures use the html import wording even from the XML tokenizer, and name the
  // attribute lowercased.
  EXPECT_EQ(tokenizer_error("<a x=y>"), "html import: unquoted attribute value after `x`");
  // "X=" with nothing before ">" counts as an unquoted value, not as an empty one.
  EXPECT_EQ(tokenizer_error("<a X=>"), "html import: unquoted attribute value after `x`");
  EXPECT_EQ(tokenizer_error("<a Href=\"u>"), "html import: unterminated attribute `href`");
  EXPECT_EQ(tokenizer_error("<a x=>"), "html import: unquoted attribute value after `x`");
}

TEST(XmlEntities, DecodesExactlyThree) {
  EXPECT_EQ(decode_xml_entities("&amp;lt;"), "&lt;");
  EXPECT_EQ(decode_xml_entities("a&lt;b&gt;c&amp;d"), "a<b>c&d");
  // Named entities other than amp, lt and gt, numeric references, "&lt" without its ";" and a lone
  // "&" all stay as written.
  EXPECT_EQ(decode_xml_entities("&quot;&apos;&#60;&#x3c;&lt&"), "&quot;&apos;&#60;&#x3c;&lt&");
  // One pass only: "&amp;amp;" gives "&amp;", and "&&lt;;" gives "&<;".
  EXPECT_EQ(decode_xml_entities("&&lt;;&amp;amp;"), "&<;&amp;");
}

TEST(XmlElements, FindClosingTag) {
  // Tokens: <div> 0, <div/> 1, <div> 2, </div> 3, </div> 4, <p/> 5.
  xml::Tokens t = xml::tokenize("<div><div/><div></div></div><p/>");
  // Starting after the opener at 0, depth is 1. <div/> leaves it unchanged, 2 raises it to 2, 3
  // lowers it to 1, and 4 lowers it to 0. The result, 5, is the index just past the matching
  // close.
  EXPECT_EQ(find_closing_tag(t, 1, "div"), 5u);
  // The self-closing <p/> closes nothing, so no match is found.
  EXPECT_EQ(error_of([&] { find_closing_tag(t, 3, "p"); }),
            "missing or unreadable resource: tei import: unterminated <p>");
  // A start past the end is reported as an unterminated element, not as a bad index.
  EXPECT_EQ(error_of([&] { find_closing_tag(t, 99, "div"); }),
            "missing or unreadable resource: tei import: unterminated <div>");
}

TEST(XmlElements, ReadElementText) {
  xml::Tokens t = xml::tokenize("<code>\n  code &amp; more\n\n</code>");
  // Entities are decoded, and the newlines at both ends are dropped while the indenting spaces
  // stay. next is 3, just past </code>.
  auto [code, next] = read_element_text(t, 1, "code");
  EXPECT_EQ(code, "  code & more");
  EXPECT_EQ(next, 3u);

  xml::Tokens empty = xml::tokenize("<c>\n\n</c>");
  // A body of newlines only gives the empty string.
  EXPECT_EQ(read_element_text(empty, 1, "c").first, "");

  xml::Tokens markup = xml::tokenize("<code>a<b/>c</code>");
  // A nested element is refused, in the docbook wording.
  EXPECT_EQ(error_of([&] { read_element_text(markup, 1, "code"); }),
            "missing or unreadable resource: docbook import: unsupported Open { name: \"b\", attrs: [], "
            "self_closing: true } in <code>");
  xml::Tokens other = xml::tokenize("<c>a</d>");
  // A close tag with another name is refused as well.
  EXPECT_EQ(error_of([&] { read_element_text(other, 1, "c"); }),
            "missing or unreadable resource: docbook import: unsupported Close(\"d\") in <c>");
  xml::Tokens open = xml::tokenize("<c>a");
  EXPECT_EQ(error_of([&] { read_element_text(open, 1, "c"); }),
            "missing or unreadable resource: docbook import: unterminated <c>");
}

TEST(XmlDebugText, Escapes) {
  // The token views its text, which must outlive it.
  const std::string raw = std::string("a\"b\\c\td\re\nf") + '\0' + "g\x01h\x7f'\u00e9\u00a0e\u0301\u200b\U0001F600 ";
  xml::Tokens t = xml::tokenize(raw);
  EXPECT_EQ(format_xml_token_debug(t[0]),
            "Text(\"a\\\"b\\\\c\\td\\re\\nf\\0g\\u{1}h\\u{7f}'\u00e9\\u{a0}e\\u{301}\\u{200b}\U0001F600 \")");
  xml::Tokens open = xml::tokenize("<emphasis role=\"strong\" x>");
  EXPECT_EQ(format_xml_token_debug(open[0]),
            "Open { name: \"emphasis\", attrs: [(\"role\", \"strong\"), (\"x\", \"\")], self_closing: false }");
  EXPECT_EQ(format_xml_token_debug(xml::tokenize("</title>")[0]), "Close(\"title\")");
}

TEST(XmlTexts, CollapseWhitespace) {
  // Any run mixing ASCII and Unicode white space, U+00A0 and U+2028 among them, becomes one space.
  // The ends are collapsed, not trimmed.
  EXPECT_EQ(collapse_whitespace(" \t\n a \u00a0\u2028 b "), " a b ");
  // A text made only of white space still gives one space.
  EXPECT_EQ(collapse_whitespace("\n\n"), " ");
  // U+3000 counts as white space, while "é" around it is kept.
  EXPECT_EQ(collapse_whitespace("\u00e9\u3000\u00e9"), "\u00e9 \u00e9");
  // Decoding and collapsing in one pass is the two passes in turn.
  for (std::string_view raw : {" \t\n a \u00a0\u2028 b ", "&lt; &amp;amp;\n\n&gt;&", "\u00e9\u3000&\u00e2\u0080 x", ""})
    EXPECT_EQ(decode_collapsed(raw), collapse_whitespace(decode_xml_entities(raw)));
  // Texts long enough for the eight-byte steps, with every kind of piece
  // falling at every offset within them.
  const char* pieces[] = {"a", "bc", " ", "  ", "\t", "\n", "&", "&amp;", "&lt;", "\u00a0", "\u00e9", "\u3000", "~", "\x1f"};
  // A fixed seed gives the same 3000 texts on every run.
  std::uint32_t state = 12345;
  for (int round = 0; round < 3000; ++round) {
    std::string raw;
    for (int k = 0; k < 24; ++k) {
      state = state * 1103515245u + 12345u;
      // Bits from 16 upward choose the piece, which spreads the choices across all fourteen
      // pieces.
      raw += pieces[(state >> 16) % std::size(pieces)];
    }
    // The raw text is printed with a failure so that the case can be rerun.
    EXPECT_EQ(decode_collapsed(raw), collapse_whitespace(decode_xml_entities(raw))) << raw;
  }
}

TEST(XmlTexts, TrimOuterTexts) {
  Inlines a{text(" "), text("x")};
  // The text made only of white space is removed, not left empty.
  trim_outer_texts(a);
  EXPECT_EQ(shape(a), (Strings{"x"}));

  Inlines b{text(" a"), text(" "), text("b ")};
  trim_outer_texts(b);
  // The outer texts lose their outer white space, while the middle space between "a" and "b"
  // stays.
  EXPECT_EQ(shape(b), (Strings{"a", " ", "b"}));

  Inlines c{text("  ")};
  trim_outer_texts(c);
  // When every text is white space the run becomes empty.
  EXPECT_TRUE(c.empty());

  Inlines d{emphasis("e"), text(" \u00a0")};
  // The trailing text, ending in U+00A0, is all white space and goes. The node is kept as it is.
  trim_outer_texts(d);
  EXPECT_EQ(shape(d), (Strings{"<node>"}));
}

TEST(XmlTexts, TrimInlineRun) {
  Inlines a{text(" "), emphasis("e"), text(" x "), text("  ")};
  trim_inline_run(a);
  // The white space texts at both ends go, " x " loses only its trailing space because it follows
  // a node, and the trailing "  " is removed whole.
  EXPECT_EQ(shape(a), (Strings{"<node>", " x"}));

  Inlines b{text(" \n"), text("\u3000 y z \t"), text(" ")};
  trim_inline_run(b);
  // Both end texts go, and U+3000 is trimmed with the rest. The inner space of "y z" stays.
  EXPECT_EQ(shape(b), (Strings{"y z"}));

  Inlines c{text(" "), text("\n")};
  trim_inline_run(c);
  EXPECT_TRUE(c.empty());
}

TEST(XmlBuilders, LinkSimParagraphAndTitleMarker) {
  // The link is a bracket-matching sim with symbol "><", an empty suffix and the URL as its one
  // text child.
  Inline link = make_link_inline("https://x.example/");
  const auto& sim = std::get<EndoSimmere>(link.node);
  EXPECT_EQ(sim.symbol, "><");
  EXPECT_TRUE(sim.bracket_matching);
  EXPECT_TRUE(sim.suffix.empty());
  EXPECT_EQ(shape(sim.children), (Strings{"https://x.example/"}));

  // The given inlines are wrapped in one bracket-matching sim of that symbol, which is the
  // paragraph's only inline.
  Block para = make_sim_paragraph("**", Inlines{text("b")});
  const auto& p = std::get<Paragraph>(para.node);
  ASSERT_EQ(p.inlines.size(), 1u);
  const auto& strong = std::get<EndoSimmere>(p.inlines[0].node);
  EXPECT_EQ(strong.symbol, "**");
  EXPECT_TRUE(strong.bracket_matching);
  EXPECT_EQ(shape(strong.children), (Strings{"b"}));
}
