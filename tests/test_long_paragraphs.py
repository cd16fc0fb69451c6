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
        "@^(n1)\n\n@^\nn\n^@(n1)\n\nz\n",
    ),
    (
        "docbook",
        "<article><title>T</title><note><title>t</title><para>a</para>",
        "para",
        "<emphasis>x</emphasis>",
        "<footnote><para>n</para></footnote>",
        "</note><para>z</para></article>",
        "@@@!vl-docbook\n\n@=T=@\n\n@!\nt\n\na\n\n",
        "@/x/@",
        "@^(n1)\n\n@^\nn\n^@(n1)\n!@\n\nz\n",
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
        "@^(n1)\n\n@^\nn\n^@(n1)\n\nz\n",
    ),
    (
        "jats",
        "<article><body><title>T</title><sec><title>S</title><p>a</p>",
        "p",
        "<italic>x</italic>",
        "<fn><p>n</p></fn>",
        "</sec><p>z</p></body></article>",
        "@@@!orvesta\n\nT\n\n@# S\na\n\n",
        "@/x/@",
        "@^(n1)\n\n@^\nn\n^@(n1)\n#@\n\nz\n",
    ),
]


@pytest.mark.parametrize("n", SIZES)
@pytest.mark.parametrize("where", [0, 1, 2, 3])
@pytest.mark.parametrize("fmt, before, tag, unit, note, after, head, out, tail", XML_PARAGRAPHS)
def test_xml_paragraph_of_many_nodes(fmt, before, tag, unit, note, after, head, out, tail, n, where):
    at = [n - 1, n - 2, min(n - 1, 255), min(n - 1, 256)][where]
    # Blank texts at both ends are trimmed, the front one long after it was
    # read, and no other; the footnote's body follows the whole paragraph.
    body = " <!----> " + tile(unit, n, at, " e<!---->\u0301") + note + " \n "
    text = "%s<%s>%s</%s>%s" % (before, tag, body, tag, after)
    assert endo(fmt, text) == head + tile(out, n, at, " \u00e9") + tail


# (format, document before the items, item, last item, document after them;
# what the head, an item, the last item and the rest become). The title
# standing first in a container is a paragraph, the section's is its lemma,
# and one after the blocks is a paragraph.
XML_CONTAINERS = [
    (
        "docbook",
        '<article><title>R</title><section xml:id="s"><title>S</title><itemizedlist>',
        "<listitem><para>a</para></listitem>",
        "<listitem><title>t</title><para>b</para></listitem>",
        "</itemizedlist><title>u</title></section><para>z</para></article>",
        "@@@!vl-docbook\n\n@=R=@\n\n@# S\n@--\n",
        "@-\na\n-@\n\n",
        "@-\nt\n\nb\n-@\n",
        "--@\n\nu\n#@(s)\n\nz\n",
    ),
    (
        "docbook",
        "<book><note><title>t</title>",
        "<para>a</para>",
        "<blockquote><para>b</para></blockquote>",
        "<title>u</title></note><title>v</title></book>",
        "@@@!vl-docbook\n\n@!\nt\n\n",
        "a\n\n",
        "@>\nb\n>@\n\n",
        "u\n!@\n\nv\n",
    ),
    (
        "jats",
        "<article><body><title>R</title><sec><title>S</title><disp-quote>",
        "<p>a</p>",
        "<sec><title>S2</title><p>b</p></sec>",
        "<title>t</title></disp-quote><title>u</title></sec><p>z</p></body></article>",
        "@@@!orvesta\n\nR\n\n@# S\n@\"\n",
        "a\n\n",
        "@## S2\nb\n##@\n\n",
        "t\n\"@\n\nu\n#@\n\nz\n",
    ),
]


@pytest.mark.parametrize("n", SIZES)
@pytest.mark.parametrize("fmt, before, item, last, after, head, out, out_last, tail", XML_CONTAINERS)
def test_xml_container_of_many_blocks(fmt, before, item, last, after, head, out, out_last, tail, n):
    text = before + item * (n - 1) + last + after
    assert endo(fmt, text) == head + out * (n - 1) + out_last + tail
