"""The XML and HTML importers read their tags as they scan them, yet a
malformed tag anywhere in the text fails the import before anything a reader
would refuse, even earlier in the text: each row's reader failure stands
first, then a long stretch the reader never reaches, then the scanner's."""

import pytest

from helpers import endo_error

TEI = "missing or unreadable resource: tei import: "

ROWS = [
    (
        "html",
        "<foo></foo>",
        "<p>x</p>" * 2000,
        "<!-- x",
        "html import: unsupported element at block level: `<foo>`",
        "html import: unterminated comment",
    ),
    (
        "html",
        "<p><b>x</b></p>",
        "<p>y <em>z</em></p>\n" * 2000,
        "<a href=x>",
        "html import: unsupported inline element: `<b>`",
        "html import: unquoted attribute value after `href`",
    ),
    (
        "docbook",
        "<article><bogus/>",
        "<para>x <emphasis>y</emphasis></para>" * 2000 + "</article>",
        "x < y",
        "missing or unreadable resource: docbook import: unsupported "
        'Open { name: "bogus", attrs: [], self_closing: true } at block level',
        TEI + "unterminated tag",
    ),
    (
        "jats",
        "<article><body><p><bogus/>",
        "</p>" + "<p>x <italic>y</italic></p>" * 2000 + "</body></article>",
        "<![CDATA[x",
        "missing or unreadable resource: jats import: unsupported "
        'Open { name: "bogus", attrs: [], self_closing: true } inline',
        TEI + "unterminated declaration",
    ),
    (
        "tei",
        "<TEI><text><body><bogus/>",
        "<p>x <hi>y</hi></p>" * 2000 + "</body></text></TEI>",
        "<>",
        "missing or unreadable resource: tei import: unsupported "
        'Open { name: "bogus", attrs: [], self_closing: true } at block level',
        TEI + "empty tag",
    ),
    (
        # the dictionary road, read twice, fails as the literary one does
        "tei",
        "<TEI><text><body><entry><sense><def>d</def></sense></entry><p><bogus/></p>",
        "<entry><form><orth>w</orth></form><sense><def>d <hi>x</hi></def></sense></entry>" * 2000
        + "</body></text></TEI>",
        "<>",
        "missing or unreadable resource: tei import: unsupported "
        'Open { name: "bogus", attrs: [], self_closing: true } inline (near: "...d")',
        TEI + "empty tag",
    ),
    (
        "usx",
        '<usx version="3.0"><para/>',
        '<book code="GEN"/><para style="p">' + '<verse number="1" style="v"/>x' * 2000 + "</para></usx>",
        "<a b=c>",
        "missing or unreadable resource: usx import: <para> without a style",
        "html import: unquoted attribute value after `b`",
    ),
    (
        "osis",
        '<osis><osisText><div type="book">',
        "<p>" + '<verse osisID="Gen.1.1"/>x' * 2000 + "</p></div></osisText></osis>",
        "<?pi",
        "missing or unreadable resource: osis import: book div without an osisID",
        TEI + "unterminated declaration",
    ),
]


@pytest.mark.parametrize(
    "fmt, early, middle, late, reader_message, scanner_message",
    ROWS,
    ids=[r[0] + (" dictionary" if "<entry>" in r[1] else "") for r in ROWS],
)
def test_a_late_scanner_failure_wins_over_an_early_reader_failure(
    fmt, early, middle, late, reader_message, scanner_message
):
    assert endo_error(fmt, early + middle) == reader_message
    assert endo_error(fmt, early + middle + late) == scanner_message

