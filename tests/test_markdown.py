import pytest

import velra
from helpers import after_header, body_of, endo, endo_in_small_stack, endo_results

HEADER = "@@@!vl-markdown\n"


def md(text):
    return after_header("markdown", text, HEADER)


def body(text):
    return body_of("markdown", text, HEADER)


@pytest.mark.parametrize("text", ["", "\n", "  \n\t\n\u3000\n", "\r\n\r\n"])
def test_no_blocks(text):
    assert md(text) == ""


BLOCKS = [
    # paragraphs: lines joined by one blank, kept as they are
    ("hello", "hello\n"),
    ("a\nb\r\nc\r", "a b c\n"),
    ("  a  \n b", "a    b\n"),
    ("a\n\nb", "a\n\nb\n"),
    ("a\n\u00a0\nb", "a\n\nb\n"),
    ("a@b|c", "a\\@b|c\n"),
    # fenced code
    ("```python\nx = 1\n\n  y\n```\nafter", '@@@"\nx = 1\n\n  y\n"@@@.python\n\nafter\n'),
    ("```Python 3\nx\n```", '@@@"\nx\n"@@@\n'),
    ("```   \nx\n```", '@@@"\nx\n"@@@\n'),
    ("```\n```", '@@@"\n\n"@@@\n'),
    ("```\na\n\nb\n", '@@@"\na\n\nb\n"@@@\n'),
    ("```\na\n  ```\n```  \nb", '@@@"\na\n  ```\n"@@@\n\nb\n'),
    ("```\n# not a heading\n> nor a quote", '@@@"\n# not a heading\n> nor a quote\n"@@@\n'),
    ("``", '@@""@@\n'),
    # headings
    ("# Title *here*", "@#Title @*here*@#@\n"),
    ("######   six  ", "@######six######@\n"),
    ("####### seven", "####### seven\n"),
    ("# x #", "@#x ##@\n"),
    ("#x", "#x\n"),
    ("#", "#\n"),
    ("#\tx", "#\tx\n"),
    ("  # x", "# x\n"),
    # an empty heading is kept
    ("## \nx", "@##@@..@@##@\n\nx\n"),
    ("a\n# h\nb", "a\n\n@#h#@\n\nb\n"),
    # quotes
    ("> a\n> b", "@>\na b\n>@\n"),
    (">a\n>\n> b", "@>\na\n\nb\n>@\n"),
    (">> x", "@>\n@>\nx\n>@\n>@\n"),
    ("> a\n\n> b", "@>\na\n>@\n\n@>\nb\n>@\n"),
    ("> a\nb", "@>\na\n>@\n\nb\n"),
    ("a\n> q", "a\n\n@>\nq\n>@\n"),
    ("> - i\n>   j", "@>\n@-\ni j\n-@\n>@\n"),
    # bullet items: a flat run, no list container
    ("- a\n- b", "@-\na\n-@\n\n@-\nb\n-@\n"),
    ("- ", "@-\n-@\n"),
    ("- \n  x", "@-\nx\n-@\n"),
    ("-   x", "@-\nx\n-@\n"),
    ("- a\n  b\n\n  c", "@-\na b\n\nc\n-@\n"),
    ("- a\n\nb", "@-\na\n-@\n\nb\n"),
    ("- a\n\n\n  b", "@-\na\n-@\n\nb\n"),
    ("- a\nb", "@-\na\n-@\n\nb\n"),
    ("- a\n  - b\n    c", "@-\na\n\n@-\nb c\n-@\n-@\n"),
    ("- ```\n  x\n\n  y\n  ```", '@-\n@@@"\nx\n\ny\n"@@@\n-@\n'),
    ("-x", "-x\n"),
    ("a\n- b", "a\n\n@-\nb\n-@\n"),
    # ordered items
    ("1. a\n   b", "@.(1)\na b\n.@\n"),
    ("1. a\n  b", "@.(1)\na\n.@\n\nb\n"),
    ("007. x", "@.(7)\nx\n.@\n"),
    ("12. a\n   b", "@.(12)\na b\n.@\n"),
    ("18446744073709551615. x", "@.(18446744073709551615)\nx\n.@\n"),
    ("18446744073709551616. x", "18446744073709551616. x\n"),
    ("99999999999999999999. x", "99999999999999999999. x\n"),
    ("1.x", "1.x\n"),
    ("\u0661. x", "\u0661. x\n"),
    ("a\n2. b", "a\n\n@.(2)\nb\n.@\n"),
    # footnote definitions
    ("[^a]: one\n    two", "@^\none two\n^@(a)\n"),
    ("[^a]: one\n   two", "@^\none\n^@(a)\n\ntwo\n"),
    ("[^a b]: t", "@^\nt\n^@(xa_20xb)\n"),
    ("[^n]: x]: y", "@^\nx]: y\n^@(n)\n"),
    ("[^]: x", "@^(x_x): x\n"),
    ("[^x]:y", "@^(x):y\n"),
    ("a\n[^n]: x", "a @^(n): x\n"),
    # images
    ("![](pic.png)", "@@@@(pic.png)\n"),
    ("![]()  ", "@@@@()\n"),
    ("![](a b)", "@@@@(a%20b)\n"),
    ("  ![](x)", "![](x)\n"),
    ("![alt](x)", "![alt](x)\n"),
    ("a\n![](p)", "a ![](p)\n"),
    ("a\n\n![](p)\n\nb", "a\n@@@@(p)\nb\n"),
]


@pytest.mark.parametrize("text, expected", BLOCKS)
def test_blocks(text, expected):
    assert body(text) == expected


INLINES = [
    # emphasis and strong
    ("*a* and **b**", "@*a*@ and @**b**@"),
    ("a*b", "a*b"),
    ("*a*b*", "@*a*@b*"),
    ("****", "@****@"),
    ("**", "**"),
    ("***a***", "@***a**@*"),
    ("**a *b* c**", "@**a @*b*@ c**@"),
    ("*a **b*", "@*a *@@*b*@"),
    # code
    ("`a*b*`", '@@"a*b*"@@'),
    ("``x", '@@""@@x'),
    ("a`b", "a`b"),
    # autolinks
    ("<a:b>", "@><a:b><@"),
    ("<https://x.example/p?q=1>", "@><https://x.example/p?q=1><@"),
    ("<a+b.c-1:x>", "@><a+b.c-1:x><@"),
    ("<e>", "<e>"),
    ("<a:>", "<a:>"),
    ("<:b>", "<:b>"),
    ("<1a:b>", "<1a:b>"),
    ("<a_b:c>", "<a_b:c>"),
    ("<a b:c>", "<a b:c>"),
    ("<a\u00a0b:c>", "<a\u00a0b:c>"),
    ("<<a:b>", "<@><a:b><@"),
    ("<user.example>", "<user.example>"),
    # links
    ("[x](a:b)", "x (@><a:b><@)"),
    ("[a:b](a:b)", "@><a:b><@"),
    ("[ a:b ]( a:b )", "@><a:b><@"),
    ("[ ](u)", "@><u><@"),
    ("[x]()", "x"),
    ("[*x*]( )", "@*x*@"),
    ("[x] (y)", "[x] (y)"),
    ("![x](y)", "![x](y)"),
    ("[x](y", "[x](y"),
    ("[*e* `c`](u) z", "@*e*@ @@\"c\"@@ (@><u><@) z"),
    ("[[x](u)", "[x (@><u><@)"),
    # footnote callouts
    ("a[^n] b", "a@^(n) b"),
    ("[^]", "@^(x_x)"),
    ("[^n", "[^n"),
    # backslash escapes
    ("\\*a*", "*a*"),
    ("\\[x](u)", "[x](u)"),
    ("\\a \\", "\\a \\"),
    ("\\\\*b*", "\\\\@*b*@"),
    # no other meaning
    ("_a_ <b>x</b>  \nnext", "_a_ <b>x</b>   next"),
]


@pytest.mark.parametrize("text, expected", INLINES)
def test_inlines(text, expected):
    assert body(text) == expected + "\n"


def test_the_pieces_together():
    text = (
        "# Notes\n"
        "\n"
        "See [the site](https://x.example) and <mailto:a@b.example>.[^1]\n"
        "\n"
        "> **Careful:** `x`\n"
        ">\n"
        "> - one\n"
        ">   1. deep\n"
        "\n"
        "[^1]: Footnote *text*.\n"
        "    Second line.\n"
        "![](fig.png)\n"
    )
    assert endo("markdown", text) == (
        "@@@!vl-markdown\n"
        "\n"
        "@#Notes#@\n"
        "\n"
        "See the site (@><https://x.example><@) and @><mailto:a\\@b.example><@.@^(1)\n"
        "\n"
        "@>\n"
        '@**Careful:**@ @@"x"@@\n'
        "\n"
        "@-\n"
        "one\n"
        "\n"
        "@.(1)\n"
        "deep\n"
        ".@\n"
        "-@\n"
        ">@\n"
        "\n"
        "@^\n"
        "Footnote @*text*@. Second line.\n"
        "^@(1)\n"
        "@@@@(fig.png)\n"
    )


TOO_DEEP = "markdown import: nesting deeper than 1000 levels"


@pytest.mark.parametrize(
    "text",
    [
        ">" * 1001 + " x",
        ">" * 100_000,
        "- " * 100_000 + "x",
        "1. " * 5_000 + "x",
        "[^a]: " * 5_000 + "x",
        "\n".join("  " * k + "- x" for k in range(1100)),
        # after the blocks of an item and a quote already written
        "- a\n\n  > b\n  >\n" + "  > c\n  >\n" * 2000 + "  " + ">" * 1001 + " x",
    ],
)
def test_nesting_beyond_the_limit_is_a_clear_error(text):
    with pytest.raises(velra.VelraError) as info:
        endo("markdown", text)
    assert str(info.value) == TOO_DEEP


def test_a_container_holding_the_whole_text_is_written_as_read():
    # An item and a quote are written as their blocks come; the result is
    # the one the whole tree gives.
    text = "- a\n\n  > b\n  >\n  > - c\n\n  d\n"
    assert body(text) == "@-\na\n\n@>\nb\n\n@-\nc\n-@\n>@\n\nd\n-@\n"


def test_nesting_up_to_the_limit_imports():
    out = body(">" * 1000 + " x")
    assert out == "@>\n" * 1000 + "x\n" + ">@\n" * 1000


@pytest.mark.parametrize(
    "text, start, end",
    [
        ("[" * 100_000, "[[[", "[[["),
        ("[" * 100_000 + "]" * 100_000, "[[[", "]]]"),
        ("[" * 100_000 + "](u)", "[[[", "(@><u><@)"),
        ("[^" * 100_000, "[^[^", "[^[^"),
        ("*" * 100_001 + "a" * 100_000, "@****@", "a" * 10),
        ("***a" * 50_000, "@**", "a"),
        ("<" * 100_000 + "a:b>", "<<<", "@><a:b><@"),
        ("<a" * 100_000 + ">", "<a<a", "<a>"),
        ("a" + "`" * 100_001, 'a@@""@@', "`"),
        ("\\" * 100_000, "\\\\", "\\\\"),
        ("- " * 500 + "[" * 50_000, "@-\n@-\n", "-@\n-@"),
        ("a\n" * 100_000, "a a a", "a a a"),
    ],
)
def test_pathological_inputs_finish(text, start, end):
    out = body(text).rstrip("\n")
    assert (out[: len(start)], out[-len(end) :]) == (start, end)


def test_deepest_nesting_reads_alike_in_a_small_stack():
    """The deepest quotes, items, notes and emphases the reader accepts, and the first
    it refuses, read in a thread of 64 KB of stack as on the main thread."""
    texts = [
        ">" * 1000 + " x",
        ">" * 1001 + " x",
        "- " * 1000 + "x",
        "1. " * 1001 + "x",
        "[^a]: " * 1000 + "x",
        "> - " * 500 + "> x",
        ">" * 998 + " **a *b* c**",
        ">" * 999 + " **a *b* c**",
    ]
    expected = endo_results("markdown", texts)
    assert endo_in_small_stack("markdown", texts, 64 * 1024) == expected


@pytest.mark.parametrize("prefix, indent", [("", ""), ("> ", "> "), ("- ", "  "), ("> > - ", "> >   ")])
def test_plain_emphases_and_links_read_alike_on_one_line_or_many(prefix, indent):
    # On one line their texts lie in the input; over many lines, in the
    # paragraph's joined text; inside quotes and items the blocks are kept
    # until the outer one ends.
    parts = ["*em*", "**strong**", "[label](https://e.org/l)", "[https://e.org/s](https://e.org/s)", "<x:y>", "`c`"]
    one_line = prefix + " ".join(parts) + "\n"
    many_lines = prefix + ("\n" + indent).join(parts) + "\n"
    assert body(many_lines) == body(one_line)
    for written in ["@*em*@ @**strong**@ label (@><https://e.org/l><@) @><https://e.org/s><@", "@><x:y><@"]:
        assert written in body(one_line)
