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


# (format, document before the paragraph, paragraph's tag, inline unit,
# footnote, document after it; what the head, the unit and the rest become).
XML_PARAGRAPHS = [
    (
        "docbook",
        "<article><title>T</title>",
        "para",
        "<emphasis>x</emphasis>",
        "<footnote><para>n</para></footnote>",
        "<para>z</para></article>",
        "@@@!vl-docbook\n\n@=T=@\n\n",
        "@/x/@",
    ),
    (
        "jats",
        "<article><body><title>T</title>",
        "p",
        "<italic>x</italic>",
        "<fn><p>n</p></fn>",
        "<p>z</p></body></article>",
        "@@@!orvesta\n\nT\n\n",
        "@/x/@",
    ),
]


@pytest.mark.parametrize("n", SIZES)
@pytest.mark.parametrize("where", [0, 1, 2, 3])
@pytest.mark.parametrize("fmt, before, tag, unit, note, after, head, out", XML_PARAGRAPHS, ids=[p[0] for p in XML_PARAGRAPHS])
def test_xml_paragraph_of_many_nodes(fmt, before, tag, unit, note, after, head, out, n, where):
    at = [n - 1, n - 2, min(n - 1, 255), min(n - 1, 256)][where]
    # Blank texts at both ends are trimmed, the front one long after it was
    # read, and no other; the footnote's body follows the whole paragraph.
    body = " <!----> " + tile(unit, n, at, " e<!---->\u0301") + note + " \n "
    text = "%s<%s>%s</%s>%s" % (before, tag, body, tag, after)
    expected = head + tile(out, n, at, " \u00e9") + "@^(n1)\n\n@^\nn\n^@(n1)\n\nz\n"
    assert endo(fmt, text) == expected
