"""Imports give canonical text: what the document reader would trim, drop or
normalize is left out by the writer (helpers.endo checks `check` and `brachy`
on every import the tests make; these are the shapes that broke it)."""

import pytest

import velra
from helpers import endo


JATS = (
    "<article><front><article-meta><title-group><article-title>%s</article-title></title-group>"
    "</article-meta></front><body>%s</body></article>"
)


def body(fmt, text):
    out = endo(fmt, text)
    return out.split("\n", 2)[2] if out.count("\n") >= 2 else ""


@pytest.mark.parametrize(
    "fmt, text, expected",
    [
        # white space at a line start that the reader trims
        ("markdown", "  indented para", "indented para\n"),
        ("rst", "x\n\n    code", "x\n\n@>\ncode\n>@\n"),
        ("tei", '<TEI><text><body><p>\n <lb n="1"/>I learn</p></body></text></TEI>', "I learn\n"),
        ("usx", '<usx version="3.0"><book code="GEN"/><para style="p">\n    <verse number="1" style="v"/>Hi.</para></usx>',
         "@# gen\n@|(1) Hi.\n#@\n"),
        # and at a lemma's edges
        ("tei", "<TEI><text><body><div><head> Title </head><p>x</p></div></body></text></TEI>", "@=== Title\nx\n===@\n"),
        # a paragraph left holding white space alone is not written
        ("tei", '<TEI><text><body><div type="chapter"><p><milestone unit="sub" n="I"/></p></div>'
                '<div type="chapter"><p><milestone unit="sub" n="I"/></p></div></body></text></TEI>', '@("sub:I")\n'),
        # a blank line inside one paragraph's text is one line break; white space alone is no paragraph
        ("html", "<p>a\n\n  b</p><p> </p>", "a\nb\n"),
        # a carriage return before a line break is dropped by the reader
        ("docbook", "<article><programlisting>a\r\nb\r</programlisting></article>", '@@@"\na\nb\n"@@@\n'),
        # text values in NFC, without composing the input's markup
        ("markdown", "Jose\u0301 F.", "Jos\u00e9 F.\n"),
        ("markdown", ">\u0338 x", "@>\n\u0338 x\n>@\n"),
        # a heading that would read as a longer heading symbol
        ("markdown", "# #x", "@#@@..@@#x#@\n"),
        ("djot", "## #a", "@##@@..@@#a##@\n"),
        ("org", "* #+end_src", "@#@@..@@#+end_src#@\n"),
        ("rst", "#x\n====", "@#@@..@@#x#@\n"),
        # a content that would run the opening symbol on into a longer symbol
        ("jats", JATS % ("", "<p>a</p>"), "@=@@..@@=@\n\na\n"),
        ("jats", JATS % ("=x", "<p>a</p>"), "@=@@..@@=x=@\n\na\n"),
        ("jats", JATS % ("#", "<p>a</p>"), "@=@@..@@#=@\n\na\n"),
        ("jats", JATS % ("#x", "<p>a</p>"), "@=#x=@\n\na\n"),
        ("html", "<h1>#x</h1><h2></h2>", "@#@@..@@#x#@\n\n@##@@..@@##@\n"),
        # a verbatim line in a paragraph that would open a block or close its container
        ("jats", JATS % ("T", "<p><monospace>a\n @b</monospace></p>"), '@=T=@\n\n@@"a"@@\n@@"@b"@@\n'),
        ("jats", JATS % ("T", '<disp-quote><p><monospace>a\n"@ b\nc</monospace></p></disp-quote>'),
         '@=T=@\n\n@"\n@@"a"@@\n@@""@ b\nc"@@\n"@\n'),
        # a verbatim span holding its own closer is written as several spans
        ("rst", '``a"@@b``', '@@"a""@@@@"@@b"@@\n'),
        # a code line that would close the verbatim block stands between two blocks
        ("markdown", '```py\na\n  "@@@ b\nc\n```', '@@@"\na\n"@@@\n\n"\\@\\@\\@ b\n\n@@@"\nc\n"@@@.py\n'),
        # a deixis with a taxis-like onym at a paragraph start needs no joiner
        # where its sim takes no taxis
        ("org", " [fn:1] x", "@^(1) x\n"),
    ],
)
def test_what_the_reader_drops_is_not_written(fmt, text, expected):
    assert body(fmt, text) == expected


@pytest.mark.parametrize(
    "fmt, text, expected",
    [
        ("markdown", "# ", "@#@@..@@#@\n"),
        ("markdown", "a\n##  \u00a0\nb", "a\n\n@##@@..@@##@\n\nb\n"),
        ("markdown", "> # ", "@>\n@#@@..@@#@\n>@\n"),
        # no longer heading symbol to run on into: nothing to keep apart
        ("markdown", "###### ", "@############@\n"),
        ("org", "#+TITLE:", "@#@@..@@#@\n"),
        ("org", "#+title:  \n* x", "@#@@..@@#@\n\n@#x#@\n"),
        ("html", "<h1></h1>", "@#@@..@@#@\n"),
        ("html", "<h6></h6>", "@############@\n"),
        # a line of hashes alone is no heading in these
        ("djot", "# ", "#\n"),
        ("org", "* ", "*\n"),
    ],
)
def test_an_empty_heading_is_kept_alike_in_every_importer(fmt, text, expected):
    assert body(fmt, text) == expected


@pytest.mark.parametrize(
    "fmt, text",
    [
        ("markdown", "\ufeff# Title"),
        ("html", "\ufeff<p>Title</p>"),
        ("rst", "\ufeffTitle\n====="),
        ("org", "\ufeff* Title"),
        ("djot", "\ufeff# Title"),
        ("bibtex", "\ufeff@misc{k,title={Title}}"),
        ("usfm", "\ufeff\\id GEN\n\\p Title"),
        ("usx", '\ufeff<usx version="3.0"><book code="GEN"/><para style="p">Title</para></usx>'),
        ("osis", '\ufeff<div type="book" osisID="Gen"><p>Title</p></div>'),
        ("tei", "\ufeff<TEI><text><body><p>Title</p></body></text></TEI>"),
        ("docbook", "\ufeff<article><para>Title</para></article>"),
        ("jats", "\ufeff<article><body><p>Title</p></body></article>"),
    ],
)
def test_a_leading_byte_order_mark_is_ignored(fmt, text):
    assert endo(fmt, text) == endo(fmt, text[1:])


@pytest.mark.parametrize("fmt, text", [("markdown", "[a](\u0338)"), ("html", '<p><a href="\u0338">x</a></p>')])
def test_a_text_that_would_join_the_markup_before_it_is_refused(fmt, text):
    with pytest.raises(velra.VelraError) as info:
        endo(fmt, text)
    assert info.value.args == (fmt + " import: a text begins with a combining character that would join the markup before it",)


@pytest.mark.parametrize(
    "fmt, refused, failing, message",
    [
        ("rst", "`t <\u0338>`_\n\n", ".. bogus:: x\n", "rst import: unsupported directive `.. bogus:: x`"),
        ("org", "[[\u0338]]\n\n", "#+BEGIN_SRC\n", "missing or unreadable resource: org import: unterminated #+BEGIN_SRC"),
        ("djot", "[a](\u0338)\n\n", "```\n", "missing or unreadable resource: djot import: unterminated code fence"),
        ("bibtex", "", "@string{a=b}\n", "missing or unreadable resource: bibtex import: @string is not supported"),
    ],
)
def test_a_reading_failure_after_many_written_blocks_still_wins(fmt, refused, failing, message):
    # Blocks are written as they are read: a failure at the end of the text
    # must still win over what the blocks before it would have been refused for.
    filler = {"rst": "- a *b*\n\n", "org": "- a /b/\n\n", "djot": "> a _b_\n\n", "bibtex": "@misc{k, t={x}}\n"}[fmt]
    with pytest.raises(velra.VelraError) as info:
        endo(fmt, refused + filler * 2000 + failing)
    assert info.value.args == (message,)
    if refused:
        with pytest.raises(velra.VelraError, match="combining character"):
            endo(fmt, refused + filler * 2000)


@pytest.mark.parametrize(
    "source, canonical",
    [
        # after a node that reads no suffix, and at a hypograph's start, "|" keeps its escape
        ("@(a)\\|b", "@(a)\\|b"),
        ('@"\nq\n"@ \\|x', '@"\nq\n"@ \\|x'),
        # a combining mark after a genos is kept apart from it
        ("@*a*@.em|\u0301x", "@*a*@.em|\u0301x"),
    ],
)
def test_brachy_keeps_what_reads_back(source, canonical):
    h = "@@@!koine\n\n"
    assert velra.brachy(h + source) == h + canonical + "\n"


@pytest.mark.parametrize(
    "fmt, text, message",
    [
        ("jats", JATS % ("T", "<sec><title> </title><p>a</p></sec>"), "jats import: sec without a title"),
        ("docbook", "<article><section><title></title><para>a</para></section></article>",
         "docbook import: section without a title"),
    ],
)
def test_a_title_the_reader_would_see_as_nothing_is_none(fmt, text, message):
    with pytest.raises(velra.VelraError, match=message):
        endo(fmt, text)


@pytest.mark.parametrize("ascii_before", [0, 6, 7, 8, 15, 16, 17])
def test_a_combining_mark_after_any_run_of_ascii_composes(ascii_before):
    # the mark composes with the ASCII letter just before it, wherever the
    # run of ASCII ahead of them ends
    prefix = "a" * ascii_before
    assert body("markdown", prefix + "e\u0301") == prefix + "\u00e9\n"
