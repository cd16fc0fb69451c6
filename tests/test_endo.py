import pytest

import velra
from helpers import endo

FORMATS = ["rst", "org", "tei", "usx", "html", "djot", "jats", "usfm", "osis", "bibtex", "docbook", "markdown"]
SCHEME_FORMATS = {"usfm", "usx", "osis"}


@pytest.mark.parametrize(
    "word", ["Markdown", "md", "HTML", " tei", "tei ", "", "markdown\0", "mark", "markdownx", "USFM"]
)
def test_format_words_are_exact(word):
    with pytest.raises(velra.VelraError) as info:
        endo(word, "x")
    assert info.value.args == ("unsupported endo format: " + word,)


def test_unsupported_format_is_refused_before_the_text_is_looked_at():
    with pytest.raises(velra.VelraError, match="^unsupported endo format: md$"):
        endo("md", ">" * 5000, scheme="x")


SCRIPTURE_OUT = "@@@!vl-usfm\n\n@# gen\n@##(1)\n\n@|(1) x\n#@\n"
# Per format word: a minimal text of that format, and its import under the importer's own dialektos.
MINIMAL = {
    "rst": ("x\n", "@@@!vl-rst\n\nx\n"),
    "org": ("x\n", "@@@!vl-org\n\nx\n"),
    "djot": ("x\n", "@@@!vl-djot\n\nx\n"),
    "markdown": ("x\n", "@@@!vl-markdown\n\nx\n"),
    "html": ("<p>x</p>", "@@@!vl-html\n\nx\n"),
    "tei": ("<TEI><text><body><p>x</p></body></text></TEI>", "@@@!orvesta\n\nx\n"),
    "jats": ("<article><body><p>x</p></body></article>", "@@@!orvesta\n\nx\n"),
    "docbook": ("<article><para>x</para></article>", "@@@!vl-docbook\n\nx\n"),
    "bibtex": ("@misc{k, title={x}}", "@@@!quivesta\n\n@& k\n@: title\nx\n:@\n&@.misc\n"),
    "usfm": ("\\id GEN\n\\c 1\n\\p\n\\v 1 x\n", SCRIPTURE_OUT),
    "usx": (
        '<usx><book code="GEN"/><chapter number="1"/><para style="p"><verse number="1"/>x</para></usx>',
        SCRIPTURE_OUT,
    ),
    "osis": (
        '<osis><osisText><div type="book" osisID="Gen"><chapter osisID="Gen.1">'
        '<verse osisID="Gen.1.1">x</verse></chapter></div></osisText></osis>',
        SCRIPTURE_OUT,
    ),
}


@pytest.mark.parametrize("word", FORMATS)
def test_every_format_word_selects_its_own_importer(word):
    # A word routed to a neighbouring importer would fail or name another dialektos.
    text, expected = MINIMAL[word]
    assert endo(word, text) == expected


@pytest.mark.parametrize("scheme", ["kjv", "", " "])
def test_scheme_only_for_scripture_formats(scheme):
    with pytest.raises(velra.VelraError) as info:
        endo("markdown", "# x", scheme=scheme)
    assert info.value.args == ("scheme applies to usfm/usx/osis only",)


def test_scheme_none_is_no_scheme():
    text = "# Title\n\nbody *em*\n"
    assert endo("markdown", text, scheme=None) == endo("markdown", text)
    assert endo("markdown", text, None) == endo(format="markdown", text=text)


def test_import_error_wins_over_scheme_error():
    with pytest.raises(velra.VelraError) as info:
        endo("markdown", ">" * 2000, scheme="kjv")
    assert str(info.value) == "markdown import: nesting deeper than 1000 levels"


def test_output_header_has_the_fixed_id_and_no_version():
    assert endo("markdown", "") == "@@@!vl-markdown\n"
    assert endo("markdown", "x").startswith("@@@!vl-markdown\n\n")


def test_text_is_normalized():
    # Texts are put in NFC, as the document reader reads them.
    assert endo("markdown", "e\u0301 \u00e9") == "@@@!vl-markdown\n\n\u00e9 \u00e9\n"


SCRIPTURE_BOOKS = {
    "usfm": "\\id GEN\n\\p a\n\\id EXO\n\\p b\n",
    "usx": '<usx><book code="GEN"/><para style="p">a</para><book code="EXO"/><para style="p">b</para></usx>',
    "osis": '<osis><div type="book" osisID="Gen"><p>a</p></div><div type="book" osisID="Exo"><p>b</p></div></osis>',
}


@pytest.mark.parametrize(
    "word, tail, message",
    [
        ("usfm", "\\zz", "usfm import: unsupported marker \\zz"),
        ("usx", "<zz/>", 'usx import: unexpected Open { name: "zz", attrs: [], self_closing: true } at book level'),
        ("osis", "<zz/>", 'osis import: unexpected Open { name: "zz", attrs: [], self_closing: true } at document level'),
        ("osis", "<!--", "tei import: unterminated comment"),
    ],
)
@pytest.mark.parametrize("scheme", [None, "kjv"])
def test_an_error_after_the_books_read_wins(word, tail, message, scheme):
    books = SCRIPTURE_BOOKS[word]
    assert endo(word, books, scheme).endswith("\n\n@# exo\nb\n#@\n")
    with pytest.raises(velra.VelraError) as info:
        endo(word, books + tail, scheme)
    assert str(info.value) == "missing or unreadable resource: " + message


def test_osis_book_div_inside_the_last_book():
    # A book div inside a book is a wrapper; the book around it is still the last one.
    text = '<osis><div type="book" osisID="Gen"><p>a</p><div type="book" osisID="X"><p>b</p></div></div></osis>'
    assert endo("osis", text) == "@@@!vl-usfm\n\n@# gen\na\n\nb\n#@\n"
