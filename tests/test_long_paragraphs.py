"""A paragraph of many nodes is read and written in pieces, as it comes: it
must come out as it would whole, wherever the pieces are cut. The sizes
straddle the length of a piece, and the texts that NFC joins across two
nodes, or that the writer must keep apart, stand just before and after a cut.
"""

import pytest

from helpers import endo

SIZES = [255, 256, 257, 511, 512, 513, 1030]


def tile(unit, n, at, piece):
    units = [unit] * n
    units[at] = piece
    return "".join(units)


@pytest.mark.parametrize("n", SIZES)
@pytest.mark.parametrize("where", [0, 1, 2, 3])
def test_html_paragraph_of_many_nodes(n, where):
    at = [n - 1, n - 2, min(n - 1, 255), min(n - 1, 256)][where]
    # A text cut by a comment into two nodes: a base and its combining mark.
    text = "<p>" + tile("<em>x</em>", n, at, "e<!---->\u0301") + "</p>"
    assert endo("html", text) == "@@@!vl-html\n\n" + tile("@/x/@", n, at, "\u00e9") + "\n"


@pytest.mark.parametrize("n", SIZES)
def test_html_list_of_many_items(n):
    text = "<ol>" + "<li>a</li>" * (n - 1) + '<li value="9"><p>b</p></li></ol>'
    items = "".join("@.(%d)\na\n.@\n\n" % k for k in range(1, n))
    assert endo("html", text) == "@@@!vl-html\n\n@..\n" + items + "@.(9)\nb\n.@\n..@\n"


TEI_HEAD = "<TEI><text><body>"
TEI_TAIL = "</body></text></TEI>"


# (unit, what it reads as, a piece put at a cut, what that reads as, what
# follows the paragraph)
TEI_PARAGRAPHS = [
    # a base and its combining mark, two texts around a comment
    ("<hi>x</hi>", "@/x/@", "e<!---->\u0301", "\u00e9", ""),
    # breaks are blanks: a paragraph of texts and little else
    ("a<lb/>b", "a b", "e<!---->\u0301", "\u00e9", ""),
    ("a<lb/>b", "a b", "<lb/>\u0301", " \u0301", ""),
    # a footnote body goes after the paragraph, however far it was cut
    ("<hi>x</hi>", "@/x/@", "<note>n</note>", "@^(n1)", "\n\n@^\nn\n^@(n1)"),
    # a repeated page is a blank, which a bibl after it must not see
    ("<hi>x</hi>", "@/x/@", '<milestone n="2" unit="page"/>' * 2 + "<bibl>b</bibl>", '@("page:2")  b ', ""),
]


@pytest.mark.parametrize("n", SIZES)
@pytest.mark.parametrize("where", [0, 1, 2, 3])
@pytest.mark.parametrize("unit, unit_out, piece, piece_out, after", TEI_PARAGRAPHS)
def test_tei_paragraph_of_many_nodes(n, where, unit, unit_out, piece, piece_out, after):
    at = [n - 1, n - 2, min(n - 1, 255), min(n - 1, 256)][where]
    text = TEI_HEAD + "<p> " + tile(unit, n, at, piece) + "</p>" + TEI_TAIL
    body = tile(unit_out, n, at, piece_out).strip(" ")
    assert endo("tei", text) == "@@@!orvesta\n\n" + body + after + "\n"


# (what opens the container, what its blocks start with when written, what
# closes it, and when written)
TEI_DIVISIONS = [
    ("<div><head>A</head>", "@=== A\n", "</div>", "\n===@"),
    # no heading: the blocks stand in the list around
    ("<div>", "", "</div>", ""),
    ("<div><head></head><head>B</head>", "@,B,@.head\n\n", "</div>", ""),
    ("<div><head>A<note>n</note></head>", "@=== A@^(n1)\n@^\nn\n^@(n1)\n\n", "</div>", "\n===@"),
    ('<div type="chapter"><head>A</head><div><head>B</head>', "@=== A\n@# B\n", "</div></div>", "\n#@\n===@"),
    # a quotation of blocks, inside a division
    ("<quote>", '@"\n', "</quote>", '\n"@'),
    ("<div><head>A</head><q><p>a</p>", '@=== A\n@"\na\n\n', "</q></div>", '\n"@\n===@'),
]


@pytest.mark.parametrize("n", SIZES)
@pytest.mark.parametrize("opening, opening_out, closing, closing_out", TEI_DIVISIONS)
def test_tei_container_of_many_paragraphs(n, opening, opening_out, closing, closing_out):
    at = min(n - 1, 256)
    text = TEI_HEAD + opening + tile("<p>x</p>", n, at, "<p>e<!---->\u0301</p>") + closing + TEI_TAIL
    body = "\n\n".join(["x"] * at + ["\u00e9"] + ["x"] * (n - at - 1))
    assert endo("tei", text) == "@@@!orvesta\n\n" + opening_out + body + closing_out + "\n"
