import pytest

import velra
from helpers import endo, endo_in_small_stack

HEADER = "@@@!vl-usfm\n\n"
UNREADABLE = "missing or unreadable resource: usfm import: "


def book(text, code="GEN"):
    """The canonical body of one book imported from USFM lines."""
    out = endo("usfm", "\\id %s\n%s" % (code, text))
    start = "%s@# %s\n" % (HEADER, code.lower())
    assert out.startswith(start) and out.endswith("#@\n"), out
    return out[len(start) : -len("#@\n")]


BOOK = [
    # paragraphs: text lines run on, blank lines end nothing
    ("\\c 1\n\\p\n\\v 1 In the beginning", "@##(1)\n\n@|(1) In the beginning\n"),
    ("\\p Text\nmore text\n\n  still  ", "Text more text still\n"),
    ("\\p\r\n\\v 1 a \\v 2 b\r\n", "@|(1) a @|(2) b\n"),
    ("\\v 1 opens a paragraph\n\\v 2 and runs on", "@|(1) opens a paragraph @|(2) and runs on\n"),
    ("\\p a\n\\p b", "a\n\nb\n"),
    ("\\p\n\\p", ""),
    ("\\c\n\\c 2 extra words", "@##()\n\n@##(2)\n"),
    # a number that is no valid onym is respelled: "@|(4))" would read back as another tree
    ("\\c 1)\n\\p\n\\v 4) a \\v 5 b", "@##(x1_29x)\n\n@|(x4_29x) a @|(5) b\n"),
    # marked paragraphs and one-line blocks, numbered through the table
    ("\\m text\n\\pi text\n\\li2 item", "@_text_@.m\n\n@_text_@.pi1\n\n@_item_@.li2\n"),
    ("\\s Heading\n\\s4 Deep\n\\mt Title\n\\toc1 Long", "@_Heading_@.s1\n\n@_Deep_@.s3\n\n@_Title_@.mt1\n\n@_Long_@.toc1\n"),
    ("\\s2", "@__@.s2\n"),
    ("\\tr \\tc1 A \\tc2 B", "@_@,A @,B,@.tc2,@.tc1_@.tr\n"),
    # lines that produce nothing
    ("\\rem anything\n\\usfm 3.0\n\\ide UTF-8\n\\ib", ""),
    ("\\p \\va 1\\va*\n\\li \\va 2\\va*\n\\s x", "@_x_@.s1\n"),
    # blank texts that end an unwrapped marker's text end the paragraph
    ("\\p a \\WJ b \\v 1\\WJ*\n\\p c", "a b @|(1)\n\nc\n"),
    # a marker not at the start of the line is inline
    ("\\p x\n \\p indented", "x @,indented,@.p\n"),
    # poetry: stanzas, levels, verses at line starts
    ("\\q1\n\\v 3 Line", "@~\n@,@|(3) Line,@.q1\n~@\n"),
    ("\\q2 A\n\\b\n\\q2 B\n\\p x", "@~\n@,A,@.q2\n\n@,B,@.q2\n~@\n\nx\n"),
    ("\\q2 A\n\\v 4 B\n\\qm\n\\qr end", "@~\n@,A,@.q2\n@,@|(4) B,@.q2\n@,,@.qm1\n@,end,@.qr\n~@\n"),
    ("\\q A\n\\b\n\\v 5 B", "@~\n@,A,@.q1\n\n@,@|(5) B,@.q1\n~@\n"),
    ("\\q A\ncontinued\n\\q\nfills", "@~\n@,A,@.q1 continued\n@,fills,@.q1\n~@\n"),
    ("\\qc\n\\v 1", "@~\n@,@|(1),@.qc\n~@\n"),
    ("\\p x\n\\b\n\\q y\n\\s Head", "x\n\n@~\n@,y,@.q1\n~@\n\n@_Head_@.s1\n"),
    # a line whose phrase is left empty (its blank texts dropped) takes what follows
    ("\\q \\va 1\\va*\nfills", "@~\n@,fills,@.q1\n~@\n"),
    ("\\q2\n\\b\n\\v 1 x", "@~\n@,,@.q2\n\n@,@|(1) x,@.q2\n~@\n"),
    ("\\q2 a\nb\n\\v 1 x", "@~\n@,a,@.q2 b\n@,@|(1) x,@.q1\n~@\n"),
    # inline markers
    ("\\p In \\w grace|strong:G5485\\w* given", "In grace given\n"),
    ("\\p \\w a \\nd b\\nd*\\w* c", "a @,b,@.nd c\n"),
    ("\\p \\wj Follow \\+nd me\\+nd*\\wj* now", "@,Follow @,me,@.nd,@.wj now\n"),
    ("\\p \\+nd x\\nd* \\+bd y\\+bd*", "@,x,@.nd @,y,@.bd\n"),
    ("\\p a \\bd unclosed \\it runs on", "a @,unclosed @,runs on,@.it,@.bd\n"),
    ("\\p \\wj* x", "@,* x,@.wj\n"),
    ("\\p a \\va 2\\va* \\vp 1b\\vp*b", "a  b\n"),
    ("\\p x \\v 2  y  \\v 3", "x @|(2) y @|(3)\n"),
    # notes
    ("\\p a \\f + \\fr 1.1: \\ft Or, \\fq word\\fq* here\\f* b", "a @^@,1.1:,@.fr Or, word * here^@.f b\n"),
    ("\\p a\\x - \\xo 1.2 \\xt Jn 1:1\\x*", "a@^@,1.2,@.xo Jn 1:1^@.x\n"),
    ("\\p \\fe ab\\fe*", "@^ab^@.fe\n"),
    ("\\p a \\f + \\fr 1.1\n\\ft Or,\n  light\\f* b", "a @^@,1.1,@.fr Or, light^@.f b\n"),
    ("\\p \\f + \\ft see \\bd this\\bd*\\f*", "@^see @,this,@.bd^@.f\n"),
    ("\\p \\f \\ft x\\f*", "@^x^@.f\n"),
    # text is written escaped, the book code lowercased
    ("\\p a@b", "a\\@b\n"),
]


@pytest.mark.parametrize("text, expected", BOOK)
def test_book_content(text, expected):
    assert book(text) == expected


@pytest.mark.parametrize(
    "text, expected",
    [
        ("\\id GEN English\n\\p a\n\\id EXO\n\\p b", "@# gen\na\n#@\n\n@# exo\nb\n#@\n"),
        ("\\p before\n\\id ÉXO", "@# éxo\nbefore\n#@\n"),
        # a paragraph or verse block begun before the first book goes on in it
        ("\\p before\nmore\n\\id GEN\nafter\n\\v 1 x", "@# gen\nbefore more after @|(1) x\n#@\n"),
        ("\\q a\n\\id GEN\ncontinued\n\\v 2 b", "@# gen\n@~\n@,a,@.q1 continued\n@,@|(2) b,@.q1\n~@\n#@\n"),
        ("\\id GEN\n\\q a\n\\id EXO", "@# gen\n@~\n@,a,@.q1\n~@\n#@\n\n@# exo\n#@\n"),
    ],
)
def test_books(text, expected):
    assert endo("usfm", text) == HEADER + expected


@pytest.mark.parametrize(
    "text, message",
    [
        ("", "missing \\id"),
        ("\\p Text", "missing \\id"),
        ("\\id", "\\id without a book code"),
        ("\\id GEN\n\\id  ", "\\id without a book code"),
        ("\\id GEN\n\\s5 Deeper", "unsupported marker \\s5"),
        ("\\id GEN\n\\wj* x", "unsupported marker \\wj*"),
        ("\\id GEN\n\\", "unsupported marker \\"),
        ("\\id GEN\ntext", "stray text outside a paragraph: text"),
        ("\\id GEN\n\\q a\n\\b\n  after break ", "stray text outside a paragraph: after break"),
        ("\\id GEN\n\\p a \\ b", "unexpected inline marker \\"),
        ("\\id GEN\n\\p a \\f + b", "unterminated \\f"),
        ("\\id GEN\n\\p a \\x - b \\f*", "unterminated \\x"),
        ("\\id GEN\n\\p a \\f + \\bd b\\f*", "unterminated \\bd in a note"),
    ],
)
def test_errors(text, message):
    with pytest.raises(velra.VelraError) as info:
        endo("usfm", text)
    assert info.value.args == (UNREADABLE + message,)


TOO_DEEP = "usfm import: nesting deeper than 1000 levels"


@pytest.mark.parametrize(
    "text",
    [
        "\\p " + "\\bd " * 100_000 + "x",
        "\\p " + "\\w " * 100_000,
        "\\p " + "\\+wj \\w " * 50_000 + "\\w*\\+wj*" * 50_000,
    ],
)
def test_deep_nesting_is_refused(text):
    with pytest.raises(velra.VelraError) as info:
        endo("usfm", "\\id GEN\n" + text)
    assert str(info.value) == TOO_DEEP


def test_nesting_up_to_the_limit_is_written():
    assert book("\\p " + "\\bd " * 999 + "x") == "@," * 999 + "x" + ",@.bd" * 999 + "\n"


@pytest.mark.parametrize(
    "line, piece",
    [
        ("\\+nd x\\nd* " * 100_000, "@,x,@.nd @,x,@.nd"),
        ("".join("\\+k%d x\\k%d* " % (i, i) for i in range(50_000)), "@,x,@.k49999\n"),
        ("a \\f + " + "\\+bd x\\bd* " * 100_000 + "\\f*", "@,x,@.bd^@.f"),
    ],
)
def test_many_markers_on_one_line(line, piece):
    assert piece in book("\\p " + line)


@pytest.mark.parametrize(
    "unit, first, rest",
    [
        ("\\v 1 \\v 2 ", "@|(1) @|(2)", "  @|(1)  @|(2)"),
        ("\\v 1 a \\nd b\\nd* \\va 1\\va* ", "@|(1) a @,b,@.nd", "  @|(1) a @,b,@.nd"),
        ("\\v 1 a\n", "@|(1) a", " @|(1) a"),
        ("a \\v 1  \\f + \\ft n\\f* ", "a @|(1) @^n^@.f", " a @|(1) @^n^@.f"),
        ("a \\w b\\w*\n\\v 2\n", "a b @|(2)", " a b @|(2)"),
    ],
)
def test_a_paragraph_of_many_nodes_reads_like_a_short_one(unit, first, rest):
    n = 100_000
    assert book("\\p\n" + unit * n) == first + rest * (n - 1) + "\n"


def test_text_is_normalized():
    assert book("\\p e\u0301 \u00e9") == "\u00e9 \u00e9\n"


@pytest.mark.parametrize(
    "levels",
    [
        # the line's own text is the first level
        lambda n: "\\bd " * (n - 1) + "x",
        lambda n: "\\w " * n,
    ],
)
def test_deepest_nesting_reads_alike_in_a_small_stack(levels):
    texts = ["\\id GEN\n\\p " + levels(n) for n in (1000, 1001)]
    main = [endo("usfm", texts[0]), TOO_DEEP]
    with pytest.raises(velra.VelraError, match=TOO_DEEP):
        endo("usfm", texts[1])
    assert endo_in_small_stack("usfm", texts, 64 * 1024) == main
