import pytest

import velra
from helpers import body_of, endo, endo_in_small_stack, endo_results

HEADER = "@@@!vl-org\n"
PREFIX = "missing or unreadable resource: org import: "


def body(text):
    return body_of("org", text, HEADER)


def failure(text):
    with pytest.raises(velra.VelraError) as info:
        endo("org", text)
    (message,) = info.value.args
    assert message.startswith(PREFIX), message
    return message[len(PREFIX) :]


@pytest.mark.parametrize("text", ["", "\n", "  \n\t\n\u3000\n", "\r\n\r\n", "#+AUTHOR: x\n#+\n#+OPTIONS: toc:nil"])
def test_no_blocks(text):
    assert endo("org", text) == HEADER


BLOCKS = [
    # paragraphs: lines trimmed, then joined by one blank
    ("hello", "hello\n"),
    ("a\nb\r\nc\r", "a b c\n"),
    ("  a  \n\t b \u00a0", "a b\n"),
    ("a\n\nb", "a\n\nb\n"),
    ("a@b", "a\\@b\n"),
    ("#", "#\n"),
    ("  #+TITLE: x", "#+TITLE: x\n"),
    # headings
    ("* A", "@#A#@\n"),
    ("***** E  ", "@#####E#####@\n"),
    ("****** F", "****** F\n"),
    ("** *b* c", "@##@*b*@ c##@\n"),
    ("*bold*", "@*bold*@\n"),
    ("*", "*\n"),
    ("a\n* h\nb", "a\n\n@#h#@\n\nb\n"),
    # keywords
    ("#+TITLE: Doc", "@#Doc#@\n"),
    ("#+title:   /Doc/ ", "@#@/Doc/@#@\n"),
    ("#+Title: Doc\nx", "x\n"),
    ("a\n#+AUTHOR: x\nb", "a\n\nb\n"),
    # source and example blocks: the body unchanged but for trailing space
    ("#+begin_src Python -n\nx = 1  \n\n  y\n#+end_src", '@@@"\nx = 1\n\n  y\n"@@@.python\n'),
    ("#+BEGIN_SRC \u00c4b\nx\n#+END_SRC", '@@@"\nx\n"@@@.\u00e4b\n'),
    ("#+BEGIN_SRC\nx\n#+END_SRC", '@@@"\nx\n"@@@\n'),
    ("#+BEGIN_SRC\n#+END_SRC", '@@@"\n\n"@@@\n'),
    ("#+BEGIN_SRC sh\nx\n  #+end_src", '@@@"\nx\n"@@@.sh\n'),
    ("#+BEGIN_SRC sh\nx\n#+END_SRCX\ny", '@@@"\nx\n"@@@.sh\n\ny\n'),
    (
        "#+BEGIN_SRC\n* no heading\n- nor item\n#+END_EXAMPLE\n#+END_SRC",
        '@@@"\n* no heading\n- nor item\n#+END_EXAMPLE\n"@@@\n',
    ),
    ("#+BEGIN_EXAMPLE text\ne\n#+END_EXAMPLE", '@@@"\ne\n"@@@\n'),
    ("p\n#+BEGIN_EXAMPLE\ne\n#+END_EXAMPLE\nq", 'p\n\n@@@"\ne\n"@@@\n\nq\n'),
    # quote blocks: the body imported again
    ("#+BEGIN_QUOTE\n* h\nq *b*\n\n- i\n#+END_QUOTE", "@>\n@#h#@\n\nq @*b*@\n\n@-\ni\n-@\n>@\n"),
    ("#+begin_quote\n#+end_quote", "@>\n>@\n"),
    # verse blocks: stanzas split at blank lines, lines kept as written
    ("#+BEGIN_VERSE\na\n  *b*\n\n\nc\n#+END_VERSE", "@~\na\n  @*b*@\n\nc\n~@\n"),
    ("#+BEGIN_VERSE\n\n  \n#+END_VERSE", "@~\n~@\n"),
    # tables: one stanza, each row as written
    ("| a | b |\n|---+---|\n  | c | d |  ", "@|\n| a | b |\n|---+---|\n| c | d |\n|@\n"),
    ("a\n|x\nb", "a\n\n@|\n|x\n|@\n\nb\n"),
    # footnote definitions
    ("[fn:1] Note\n  more\n\tmost\nafter", "@^\nNote more most\n^@(1)\n\nafter\n"),
    ("[fn:x2]*b*", "@^\n@*b*@\n^@(x2)\n"),
    ("[fn:a-b] x", "[fn:a-b] x\n"),
    ("[fn:] x", "[fn:] x\n"),
    ("[fn:\u00e9] x", "[fn:\u00e9] x\n"),
    (" [fn:1] x", "@^(1) x\n"),
    ("a\n[fn:1] x", "a\n\n@^\nx\n^@(1)\n"),
    # items: a flat run, continuation lines indented by two spaces
    ("- apple :: a fruit", "@:: apple\na fruit\n::@\n"),
    ("- *a* :: b\n  :: c", "@:: @*a*@\nb :: c\n::@\n"),
    ("- x\n  y", "@-\nx y\n-@\n"),
    ("- x\n y", "@-\nx\n-@\n\ny\n"),
    ("- x\n  - y", "@-\nx\n-@\n\n@-\ny\n-@\n"),
    ("- x\n  1. y", "@-\nx\n-@\n\n@.(1)\ny\n.@\n"),
    ("- x\n\n  y", "@-\nx\n-@\n\ny\n"),
    ("  - x", "@-\nx\n-@\n"),
    ("-", "-\n"),
    ("-x", "-x\n"),
    ("1. one\n2) two\n   three", "@.(1)\none\n.@\n\n@.(2)\ntwo three\n.@\n"),
    ("18446744073709551616. x", "18446744073709551616. x\n"),
    ("1.x", "1.x\n"),
    ("text\n- x\nmore", "text\n\n@-\nx\n-@\n\nmore\n"),
]


@pytest.mark.parametrize("text, expected", BLOCKS)
def test_blocks(text, expected):
    assert body(text) == expected


INLINES = [
    ("*bold* and /it/", "@*bold*@ and @/it/@"),
    ("_u_ +s+ =c= ~v~", '@_u_@ @+s+@ @@"c"@@ @@"v"@@'),
    ("=a *b*= ~/x/~", '@@"a *b*"@@ @@"/x/"@@'),
    ("a*b*c", "a*b*c"),
    ("**", "**"),
    ("* a*", "* a*"),
    ("(/a/) \"*b*\"", "(@/a/@) \"@*b*@\""),
    ("*a /b _c +d+ c_ b/ a*", "@*a @/b @_c @+d+@ c_@ b/@ a*@"),
    ("2*3*4 = 24", "2*3*4 = 24"),
    # links
    ("[[a:b]]", "@><a:b><@"),
    ("[[a:b][site]]", "site (@><a:b><@)"),
    ("[[a:b][*site*]]", "*site* (@><a:b><@)"),
    ("[[ a ][ b ]]", " b  (@>< a ><@)"),
    ("[[x]y]]", "[[x]y]]"),
    ("[[x", "[[x"),
    ("[[]]", "@><><@"),
    ("[[\u00e9]] x", "@><\u00e9><@ x"),
    ("[[a]][b]]", "@><a><@[b]]"),
    # footnote callouts
    ("see [fn:2].", "see @^(2)."),
    ("[fn:a-b] [fn:] [fn:x", "[fn:a-b] [fn:] [fn:x"),
    ("[x]", "[x]"),
    # no escapes
    ("\\*a*", "\\*a*"),
]


@pytest.mark.parametrize("text, expected", INLINES)
def test_inlines(text, expected):
    assert body("x " + text) == "x " + expected + "\n"


@pytest.mark.parametrize(
    "text, message",
    [
        ("#+BEGIN_CENTER\nx\n#+END_CENTER", "unsupported block `#+BEGIN_CENTER`"),
        ("#+begin_center", "unsupported block `#+begin_center`"),
        ("a\n#+END_QUOTE", "unsupported block `#+END_QUOTE`"),
        ("#+end_src", "unsupported block `#+end_src`"),
        ("#+BEGIN_SRC python\nx", "unterminated #+BEGIN_SRC PYTHON"),
        ("#+begin_src python -n\nx", "unterminated #+BEGIN_SRC PYTHON -N"),
        ("#+BEGIN_EXAMPLE\n#+END_SRC", "unterminated #+BEGIN_EXAMPLE"),
        ("#+BEGIN_QUOTE\nq", "unterminated #+BEGIN_QUOTE"),
        ("#+BEGIN_VERSE\nv", "unterminated #+BEGIN_VERSE"),
        ("#+BEGIN_QUOTE\n#+BEGIN_SRC\n#+END_QUOTE", "unterminated #+BEGIN_SRC"),
        ("#+BEGIN_QUOTE\n#+BEGIN_DETAILS\n#+END_QUOTE", "unsupported block `#+BEGIN_DETAILS`"),
        ("* fine\n\n#+BEGIN_QUOTE\nok\n#+END_QUOTE\n#+END_QUOTE", "unsupported block `#+END_QUOTE`"),
        ("#+BEGIN_QUOTE\n" * 100_000, "unterminated #+BEGIN_QUOTE"),
        ("#+BEGIN_QUOTE\n" * 100_000 + "#+END_QUOTE\n" * 100_000, "unterminated #+BEGIN_QUOTE"),
    ],
    ids=lambda v: v[:30],
)
def test_failures(text, message):
    assert failure(text) == message


def test_the_pieces_together():
    text = (
        "#+TITLE: Notes\n"
        "#+AUTHOR: Someone\n"
        "* Intro\n"
        "Some *bold* text\n"
        "  with [[https://x.example][a link]] and a note[fn:1].\n"
        "- term :: its /meaning/\n"
        "1) first\n"
        "   continued\n"
        "#+BEGIN_QUOTE\n"
        "Quoted =code=.\n"
        "#+END_QUOTE\n"
        "[fn:1] The note.\n"
    )
    assert endo("org", text) == (
        "@@@!vl-org\n"
        "\n"
        "@#Notes#@\n"
        "\n"
        "@#Intro#@\n"
        "\n"
        "Some @*bold*@ text with a link (@><https://x.example><@) and a note@^(1).\n"
        "\n"
        "@:: term\n"
        "its @/meaning/@\n"
        "::@\n"
        "\n"
        "@.(1)\n"
        "first continued\n"
        ".@\n"
        "\n"
        "@>\n"
        'Quoted @@"code"@@.\n'
        ">@\n"
        "\n"
        "@^\n"
        "The note.\n"
        "^@(1)\n"
    )


@pytest.mark.parametrize(
    "text, start, end",
    [
        ("[[" * 100_000, "[[[[", "[[[["),
        ("[[a]" * 100_000, "[[a][[a]", "[[a]"),
        ("[fn:" * 100_000 + "1]", "[fn:[fn:", "@^(1)"),
        ("*a " * 100_000, "*a *a", "*a"),
        ("(/a " * 100_000, "(/a (/a", "(/a"),
        ("*/_+" * 50_000 + "x", "@*/_+*@", "+x"),
        ("- a\n  b\n" * 50_000, "@-\na b\n-@", "-@"),
        ("a\n" * 100_000, "a a a", "a a a"),
        ("| a |\n" * 100_000, "@|\n| a |", "| a |\n|@"),
    ],
    ids=lambda v: v[:12] if isinstance(v, str) else None,
)
def test_pathological_inputs_finish(text, start, end):
    out = body(text).rstrip("\n")
    assert (out[: len(start)], out[-len(end) :]) == (start, end)


def test_deepest_nesting_reads_alike_in_a_small_stack():
    """A quote ends at the first end line, so none holds another: the deepest
    input is a quote of emphases. It, and a quote in a quote, read in a thread
    of 64 KB of stack as on the main thread."""
    texts = [
        "#+BEGIN_QUOTE\n*a /b _c +d+_/*\n#+END_QUOTE",
        "#+BEGIN_QUOTE\n#+BEGIN_QUOTE\nx\n#+END_QUOTE\n#+END_QUOTE",
    ]
    expected = endo_results("org", texts)
    assert endo_in_small_stack("org", texts, 64 * 1024) == expected
