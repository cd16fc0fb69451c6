"""A paragraph of many nodes is read and written as it comes, a node at a
time: it must come out as a short one would, however long it grows. The
sizes straddle a few hundred nodes, past which no part of the road keeps
what it has read (the tag scanner runs 512 tokens ahead of its reader), and
the texts that NFC joins across two nodes, or that the writer must keep
apart, stand just before and after such a cut.
"""

import pytest

from helpers import endo

# Where the cuts fall: this many nodes, and its double.
PIECE = 256

SIZES = [PIECE - 1, PIECE, PIECE + 1, 2 * PIECE - 1, 2 * PIECE, 2 * PIECE + 1, 4 * PIECE + 6]


def tile(unit, n, at, piece):
    units = [unit] * n
    units[at] = piece
    return "".join(units)


@pytest.mark.parametrize("n", SIZES)
@pytest.mark.parametrize("where", [0, 1, 2, 3])
def test_html_paragraph_of_many_nodes(n, where):
    at = [n - 1, n - 2, min(n - 1, PIECE - 1), min(n - 1, PIECE)][where]
    # A text cut by a comment into two nodes: a base and its combining mark.
    text = "<p>" + tile("<em>x</em>", n, at, "e<!---->\u0301") + "</p>"
    assert endo("html", text) == "@@@!vl-html\n\n" + tile("@/x/@", n, at, "\u00e9") + "\n"


@pytest.mark.parametrize("n", SIZES)
@pytest.mark.parametrize(
    "frame, written",
    [("{}", "{}"), ("<blockquote>\n{}\n</blockquote>", "@>\n{}>@\n"), ("<ul><li>{}</li></ul>", "@--\n@-\n{}-@\n--@\n")],
)
@pytest.mark.parametrize(
    "end, kept", [("\n", ""), (" \n \n", " "), ("a\n\u00a0", "a"), ("<em>y</em>\n", "@/y/@"), ("b\nc\n", "b\nc")]
)
def test_html_paragraph_of_many_nodes_ending_in_line_breaks(n, frame, written, end, kept):
    # The paragraph's end comes after its last piece: its final line breaks
    # go as a whole paragraph's do.
    text = frame.format("<p>" + "<em>x</em>" * n + end + "</p>")
    assert endo("html", text) == "@@@!vl-html\n\n" + written.format("@/x/@" * n + kept + "\n")


@pytest.mark.parametrize("n", SIZES)
def test_html_list_of_many_items(n):
    text = "<ol>" + "<li>a</li>" * (n - 1) + '<li value="9"><p>b</p></li></ol>'
    items = "".join("@.(%d)\na\n.@\n\n" % k for k in range(1, n))
    assert endo("html", text) == "@@@!vl-html\n\n@..\n" + items + "@.(9)\nb\n.@\n..@\n"


# A scripture paragraph of verses: the importer's head and tail around it,
# the verse element, and the verse as written without and with a scheme.
# OSIS trims the paragraph: the blank texts at its ends must go, at whatever
# cut.
SCRIPTURE = {
    "usx": (
        '<usx version="3.0"><book code="GEN" style="id"/><chapter number="1" style="c"/><para style="p">',
        "</para></usx>",
        '<verse number="1" style="v"/>',
    ),
    "osis": (
        '<osis><osisText osisIDWork="x"><div type="book" osisID="Gen"><chapter osisID="Gen.1"><p> <!----> \n ',
        " <!----> </p></chapter></div></osisText></osis>",
        '<verse osisID="Gen.1.1"/>',
    ),
}


@pytest.mark.parametrize("n", SIZES)
@pytest.mark.parametrize("scheme", [None, "kjv"])
@pytest.mark.parametrize(
    "fmt, unit, out",
    [
        ("usx", "x", "{v} x"),
        # Nodes that are no text, so that a cut falls just after a verse,
        # which still wants its blank before what follows.
        ("usx", '<char style="nd">x</char>', "{v} @,x,@.nd"),
        ("usx", '<note style="f" caller="+"><char style="ft">n</char></note>', "{v}@^n^@.f"),
        ("osis", 'x<verse eID="Gen.1.1"/>', "{v} x"),
        ("osis", "<divineName>x</divineName>", "{v} @,x,@.nd"),
        ("osis", "<note>n</note>", "{v}@^n^@.f"),
    ],
)
def test_scripture_paragraph_of_many_verses(fmt, unit, out, scheme, n):
    head, tail, verse = SCRIPTURE[fmt]
    v = '@("kjv:gen.1.1")' if scheme else "@|(1)"
    at = min(n - 1, PIECE)
    # The base and its combining mark in two text nodes, after a verse.
    text = head + tile(verse + unit, n, at, verse + "e<!---->\u0301") + tail
    chapter = '@("kjv:gen.1")' if scheme else "@##(1)"
    paragraph = " ".join([out.format(v=v)] * at + [v + " \u00e9"] + [out.format(v=v)] * (n - 1 - at))
    expected = "@@@!vl-usfm\n\n@# gen\n" + chapter + "\n\n" + paragraph + "\n#@\n"
    assert endo(fmt, text, scheme=scheme) == expected


@pytest.mark.parametrize("blanks", [300, 1000])
def test_osis_paragraph_of_only_blanks_leaves_the_poetry_around_it_one_block(blanks):
    text = (
        '<osis><osisText><div type="book" osisID="Gen"><lg><l>a</l></lg><p>'
        + " <!---->" * blanks
        + "</p><lg><l>b</l></lg></div></osisText></osis>"
    )
    assert endo("osis", text) == "@@@!vl-usfm\n\n@# gen\n@~\n@,a,@.q1\n\n@,b,@.q1\n~@\n#@\n"


@pytest.mark.parametrize("n", SIZES)
@pytest.mark.parametrize("scheme", [None, "v"])
def test_usfm_verse_block_of_many_lines(n, scheme):
    # The last line before the break takes the verse that follows it.
    text = "\\id GEN\n\\c 1\n" + "\\q1 a\u0301\n" * n + "\\b\n\\q2 b\n\\v 2 c"
    lines = "@,\u00e1,@.q1\n" * n + "\n@,b,@.q2\n@,@|(2) c,@.q2\n"
    expected = "@@@!vl-usfm\n\n@# gen\n@##(1)\n\n@~\n" + lines + "~@\n#@\n"
    if scheme is None:
        assert endo("usfm", text) == expected
    else:
        assert endo("usfm", text, scheme=scheme) == endo("usfm", text.replace("\\q1 a\u0301\n" * n, "\\q1 a\u0301\n" * 3), scheme=scheme).replace("@,\u00e1,@.q1\n" * 3, "@,\u00e1,@.q1\n" * n)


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
    at = [n - 1, n - 2, min(n - 1, PIECE - 1), min(n - 1, PIECE)][where]
    text = TEI_HEAD + "<p> " + tile(unit, n, at, piece) + "</p>" + TEI_TAIL
    body = tile(unit_out, n, at, piece_out).strip(" ")
    assert endo("tei", text) == "@@@!orvesta\n\n" + body + after + "\n"


@pytest.mark.parametrize(
    "inner, out",
    [
        # the blank a group's front would lose is still its last node to a
        # bibl read after it
        ("a <title><lb/><bibl>b</bibl></title>", "a @/b/@.title"),
        ("<hi> <bibl>b</bibl></hi>", "@/b/@"),
        ("<hi> <lb/><hi>c</hi><lb/><bibl>b</bibl></hi>", "@/ @/c/@ b/@"),
    ],
)
def test_tei_group_going_on_keeps_its_last_node_as_read(inner, out):
    assert endo("tei", TEI_HEAD + "<p>" + inner + "</p>" + TEI_TAIL) == "@@@!orvesta\n\n" + out + "\n"


# (what stands around the run in a dictionary, and what the entry is
# written as around it; a reference as the run reads one, and a hi)
TEI_DICTIONARY_RUNS = [
    ("<entry><sense><def>", "</def></sense></entry>", "@!\n@:(1)\n{}\n:@\n!@\n", "<xr><ref target='#w'>r</ref></xr>", "x"),
    (
        "<entry><sense>a<usg type='dom'>",
        "</usg>b</sense></entry>",
        "@!\n@:(1)\na @[{}]@.dom b\n:@\n!@\n",
        "<xr><ref target='#w'>r</ref></xr>",
        "x",
    ),
    ("<entry><etym>", "</etym></entry>", "@!\n@=&{}&=@\n!@\n", "<xr><ref target='#w'>r</ref></xr>", "x"),
    (
        "<entry><note>",
        "</note><sense>s</sense></entry>",
        "@!\n{}\n\n@:(1)\ns\n:@\n!@\n",
        "<xr><ref target='#w'>r</ref></xr>",
        "x",
    ),
    ("<p>", "</p><entry></entry>", "{}\n\n@!\n!@\n", "<ref target='#w'/>", "@/x/@"),
]


@pytest.mark.parametrize("n", SIZES)
@pytest.mark.parametrize("where", [0, 1, 2, 3])
@pytest.mark.parametrize("before, after, written, ref, hi", TEI_DICTIONARY_RUNS)
def test_tei_dictionary_run_of_many_nodes(n, where, before, after, written, ref, hi):
    at = [n - 1, n - 2, min(n - 1, PIECE - 1), min(n - 1, PIECE)][where]
    # blanks at both ends, which the run trims, and a reference an entry
    # after it names
    run = " " + tile("<hi>x</hi>", n, at, ref + "e<!---->\u0301") + " \n"
    text = TEI_HEAD + before + run + after + "<entry xml:id='w'><form><orth>w</orth></form></entry>" + TEI_TAIL
    out = tile(hi, n, at, "@>(w)\u00e9")
    expected = "@@@!merivesta\n\n" + written.format(out) + "\n@! w\n!@\n"
    assert endo("tei", text) == expected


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
    at = min(n - 1, PIECE)
    text = TEI_HEAD + opening + tile("<p>x</p>", n, at, "<p>e<!---->\u0301</p>") + closing + TEI_TAIL
    body = "\n\n".join(["x"] * at + ["\u00e9"] + ["x"] * (n - at - 1))
    assert endo("tei", text) == "@@@!orvesta\n\n" + opening_out + body + closing_out + "\n"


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
    at = [n - 1, n - 2, min(n - 1, PIECE - 1), min(n - 1, PIECE)][where]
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
