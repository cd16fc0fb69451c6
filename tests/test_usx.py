import pytest

import velra
from helpers import endo, endo_in_small_stack

HEADER = "@@@!vl-usfm\n\n"
UNREADABLE = "missing or unreadable resource: usx import: "


def book(content, code="GEN"):
    """The canonical body of one book whose USX content follows its book element."""
    out = endo("usx", '<usx version="3.0"><book code="%s">Name</book>%s</usx>' % (code, content))
    start = "%s@# %s\n" % (HEADER, code.lower())
    assert out.startswith(start) and out.endswith("#@\n"), out
    return out[len(start) : -len("#@\n")]


def para(style, content):
    return '<para style="%s">%s</para>' % (style, content)


BOOK = [
    ('<chapter number="1"/>' + para("p", '<verse number="1"/>In the beginning'), "@##(1)\n\n@|(1) In the beginning\n"),
    (para("p", '<verse number="2"/> And'), "@|(2) And\n"),
    (para("p", 'a<verse number="2"/>b<verse eid="GEN 1:2"/> c'), "a @|(2) b c\n"),
    (para("p", "a \n\t b &amp; &lt;c&gt; &quot;"), "a b & <c> &quot;\n"),
    (para("p", "") + para("p", " x "), "x \n"),
    # metadata ends a verse block; an unwrapped element's verse wants a blank after it
    (para("q", "a") + para("rem", "r") + para("q", "b"), "@~\n@,a,@.q1\n~@\n\n@~\n@,b,@.q1\n~@\n"),
    (para("p", '<verse number="1"/><ref><verse number="2"/></ref>x <char style="w">y </char><verse number="3"/>'),
     "@|(1)@|(2) x y @|(3)\n"),
    # a number that is no parameter (white space, ")") is spelled as one
    (para("p", '<verse number="2 3"/>x'), "@|(x2_20x3) x\n"),
    ('<chapter sid="x"/>' + para("s", "Head") + para("s4", "Deep"), "@_Head_@.s1\n\n@_Deep_@.s3\n"),
    (para("m", "x") + para("pi", "y") + para("mt", "T"), "@_x_@.m\n\n@_y_@.pi1\n\n@_T_@.mt1\n"),
    (para("rem", "note to self") + para("ide", "UTF-8"), ""),
    # poetry: q levels, stanza breaks, flushed by anything else
    (
        para("q2", "a") + '<para style="b"/>' + para("q2", "b") + para("p", "c"),
        "@~\n@,a,@.q2\n\n@,b,@.q2\n~@\n\nc\n",
    ),
    (para("q", " a ") + '<para style="b"/><para style="b"/>' + para("q1", "b"), "@~\n@, a ,@.q1\n\n@,b,@.q1\n~@\n"),
    (para("q", "a") + '<chapter number="2"/>' + para("q", "b"), "@~\n@,a,@.q1\n~@\n\n@##(2)\n\n@~\n@,b,@.q1\n~@\n"),
    ('<para style="b"/><para style="p"/>' + para("p", "x"), "x\n"),
    # inline markup
    (para("p", '<char style="w" lemma="H1">grace</char> <char style="wj"> I am </char>'), "grace @,I am,@.wj\n"),
    (para("p", '<verse number="3"/><char style="nd">Lord</char>'), "@|(3) @,Lord,@.nd\n"),
    (para("p", '<char style="bd"><char style="it">x</char></char>'), "@,@,x,@.it,@.bd\n"),
    (para("p", 'a<char style="bd"/>b<ref loc="x"/>c<ref>Jn 1</ref>'), "abcJn 1\n"),
    (para("p", "a<optbreak/>b<optbreak>c</optbreak>"), "a b c\n"),
    (para("p", 'x<char style="">kept</char>'), "xkept\n"),
    # notes
    (
        para("p", 'a<note caller="+" style="f"><char style="fr">1.1 </char><char style="ft">Or, light</char></note>'),
        "a@^@,1.1,@.frOr, light^@.f\n",
    ),
    (para("p", '<note style="x"><char style="xo">1.1</char> <char style="xt">Jn 1:1</char></note>'), "@^@,1.1,@.xo Jn 1:1^@.x\n"),
    (para("p", '<note style="ex">e</note><note style="fe">n</note><note>d</note><note style="f"/>'), "@^e^@.x@^n^@.fe@^d^@.f\n"),
    (para("p", '<note style="f"><char style="fv"> 2 </char><ref>r</ref><char/></note>'), "@^@, 2 ,@.fv|r^@.f\n"),
]


@pytest.mark.parametrize("content, expected", BOOK)
def test_book_content(content, expected):
    assert book(content) == expected


def test_books_and_blocks_before_the_first_book():
    text = (
        "<?xml version='1.0'?><!-- c --><usx>"
        + para("p", "early")
        + '<book code="GEN"/><chapter number="1"/>'
        + para("q", "a")
        + '<book code="exo"/>'
        + para("p", "b")
        + "</usx>"
    )
    assert endo("usx", text) == HEADER + "@# gen\nearly\n\n@##(1)\n\n@~\n@,a,@.q1\n~@\n#@\n\n@# exo\nb\n#@\n"

    # a verse block begun before the first book goes on in it
    text = "<usx>" + para("q", "a") + '<book code="GEN"/>' + para("q2", "b") + '<para style="b"/>' + para("q", "c")
    assert endo("usx", text + "</usx>") == HEADER + "@# gen\n@~\n@,a,@.q1\n@,b,@.q2\n\n@,c,@.q1\n~@\n#@\n"


@pytest.mark.parametrize(
    "text, message",
    [
        ("", UNREADABLE + "missing <book code>"),
        ("<usx>" + para("p", "x") + "</usx>", UNREADABLE + "missing <book code>"),
        ("<usx><book/></usx>", UNREADABLE + "<book> without a code"),
        # a blank code names no book
        ('<usx><book code=" "/><para style="p">x</para></usx>', UNREADABLE + "<book> without a code"),
        ('<book code="G"/>stray', UNREADABLE + 'unexpected Text("stray") at book level'),
        ('<book code="G"/></para>', UNREADABLE + 'unexpected Close("para") at book level'),
        (
            '<book code="G"/><table/>',
            UNREADABLE + 'unexpected Open { name: "table", attrs: [], self_closing: true } at book level',
        ),
        (
            '<book code="G"/><chapter number="1">x</chapter>',
            UNREADABLE + 'unexpected Text("x") at book level',
        ),
        ('<book code="G"/><para>x</para>', UNREADABLE + "<para> without a style"),
        ('<book code="G"/>' + para("qr", "x"), UNREADABLE + "unsupported para style `qr`"),
        ('<book code="G"/>' + para("b", ""), UNREADABLE + "unsupported para style `b`"),
        ('<book code="G"/>' + para("p", "<char>x</char>"), UNREADABLE + "<char> without a style"),
        ('<book code="G"/>' + para("p", "<char/>"), UNREADABLE + "<char> without a style"),
        (
            '<book code="G"/>' + para("p", "<table/>"),
            UNREADABLE + 'unexpected Open { name: "table", attrs: [], self_closing: true } in inline content',
        ),
        ('<book code="G"/><para style="p">x</char>', UNREADABLE + 'unexpected Close("char") in inline content'),
        ('<book code="G"/><para style="p">x', UNREADABLE + "unterminated <para>"),
        ('<book code="G"/><para style="p"><char style="bd">x', UNREADABLE + "unterminated <char>"),
        ('<book code="G"/><para style="p"><note>x', UNREADABLE + "unterminated <note>"),
        (
            '<book code="G"/>' + para("p", '<note><verse number="1"/></note>'),
            UNREADABLE + 'unexpected Open { name: "verse", attrs: [("number", "1")], self_closing: true } in a note',
        ),
        ('<book code="G"/>' + para("p", "<note>x</para>"), UNREADABLE + 'unexpected Close("para") in a note'),
        ('<book code="G"/>' + para("p", "<note><char>x</char></note>"), UNREADABLE + "<char> without a style"),
        # the XML layer keeps its own wording
        ('<book code="G">Genesis', "missing or unreadable resource: tei import: unterminated <book>"),
        ('<book code="G"/><!-- x', "missing or unreadable resource: tei import: unterminated comment"),
        ('<book code=G/>', "html import: unquoted attribute value after `code`"),
    ],
)
def test_errors(text, message):
    with pytest.raises(velra.VelraError) as info:
        endo("usx", text)
    assert info.value.args == (message,)


TOO_DEEP = "usx import: nesting deeper than 1000 levels"


@pytest.mark.parametrize(
    "content",
    [
        '<char style="bd">' * 100_000 + "x" + "</char>" * 100_000,
        '<note style="f"><ref>' * 100_000,
        "<optbreak>" * 100_000,
    ],
)
def test_deep_nesting_is_refused(content):
    with pytest.raises(velra.VelraError) as info:
        endo("usx", '<book code="G"/><para style="p">%s</para>' % content)
    assert str(info.value) == TOO_DEEP


def test_nesting_up_to_the_limit_is_written():
    content = '<char style="bd">' * 999 + "x" + "</char>" * 999
    assert book(para("p", content)) == "@," * 999 + "x" + ",@.bd" * 999 + "\n"


def char_levels(n):
    return '<char style="bd">' * n + "x" + "</char>" * n


def note_levels(n):
    # a note and a ref in it are a level each; an odd count ends in a note
    inner = "<note>x</note>" if n % 2 else "x"
    return "<note><ref>" * (n // 2) + inner + "</ref></note>" * (n // 2)


@pytest.mark.parametrize("levels", [char_levels, note_levels])
def test_deepest_nesting_reads_alike_in_a_small_stack(levels):
    # the paragraph's own content is the first level
    texts = ['<book code="G"/><para style="p">%s</para>' % levels(n) for n in (999, 1000)]
    main = [endo("usx", texts[0]), TOO_DEEP]
    with pytest.raises(velra.VelraError, match=TOO_DEEP):
        endo("usx", texts[1])
    assert endo_in_small_stack("usx", texts, 64 * 1024) == main
