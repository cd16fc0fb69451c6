import pytest

import velra
from helpers import body_of, endo, endo_in_small_stack, endo_results

HEADER = "@@@!vl-djot\n"
FENCE_ERROR = "missing or unreadable resource: djot import: unterminated code fence"
TOO_DEEP = "djot import: nesting deeper than 1000 levels"


def body(text):
    return body_of("djot", text, HEADER)


@pytest.mark.parametrize("text", ["", "\n", "  \n\t\n\u3000\n", "\r\n\r\n", "[]()", "a\n\n[]()"[2:]])
def test_no_blocks(text):
    assert endo("djot", text) == HEADER


BLOCKS = [
    # paragraphs: lines trimmed, then joined by one blank
    ("hello", "hello\n"),
    ("a\nb\r\nc\r", "a b c\n"),
    ("  a  \n\t b \u00a0", "a b\n"),
    ("a\n\nb", "a\n\nb\n"),
    ("a\n\u00a0\nb", "a\n\nb\n"),
    ("a@b|c", "a\\@b|c\n"),
    ("a []() b", "a  b\n"),
    # headings
    ("# Title *here*", "@#Title @*here*@#@\n"),
    ("######   six  ", "@######six######@\n"),
    ("####### seven", "####### seven\n"),
    ("# x #", "@#x ##@\n"),
    ("#", "#\n"),
    ("#  ", "#\n"),
    ("#x", "#x\n"),
    ("#\tx", "#\tx\n"),
    ("  # x", "# x\n"),
    ("a\n# h\nb", "a\n\n@#h#@\n\nb\n"),
    # fenced code: closed, info lowercased, body unchanged
    ("``` Shell \nls -l  \n\n  x\n```", '@@@"\nls -l  \n\n  x\n"@@@.shell\n'),
    ("```\u00c4B\nx\n```", '@@@"\nx\n"@@@.\u00e4b\n'),
    ("```\n```", '@@@"\n\n"@@@\n'),
    ("```   \nx\n```", '@@@"\nx\n"@@@\n'),
    ("```\nx\n```x", '@@@"\nx\n"@@@\n'),
    ("```\na\n ```\n````", '@@@"\na\n ```\n"@@@\n'),
    (
        "```\n# no heading\n> nor quote\n- nor item\n```\nafter",
        '@@@"\n# no heading\n> nor quote\n- nor item\n"@@@\n\nafter\n',
    ),
    ("para\n```\nx\n```", 'para\n\n@@@"\nx\n"@@@\n'),
    ("``", '@@""@@\n'),
    # block quotes: the body is imported again
    ("> a\n> b", "@>\na b\n>@\n"),
    (">", "@>\n>@\n"),
    ("> a\n>\n> b", "@>\na\n\nb\n>@\n"),
    ("> > x", "@>\n@>\nx\n>@\n>@\n"),
    (">x", ">x\n"),
    (">>", ">>\n"),
    (">  x", "@>\nx\n>@\n"),
    ("> a\nb", "@>\na\n>@\n\nb\n"),
    ("> a\n\n> b", "@>\na\n>@\n\n@>\nb\n>@\n"),
    ("a\n> q", "a\n\n@>\nq\n>@\n"),
    ("> - i\n> 2) j", "@>\n@-\ni\n-@\n\n@.(2)\nj\n.@\n>@\n"),
    ("> ```py  \n> code  \n> ```", '@>\n@@@"\ncode\n"@@@.py\n>@\n'),
    # bullet items: one line each, a flat run
    ("- a\n- b", "@-\na\n-@\n\n@-\nb\n-@\n"),
    ("-   x  ", "@-\nx\n-@\n"),
    ("- one\ntwo", "@-\none\n-@\n\ntwo\n"),
    ("- one\n  two", "@-\none\n-@\n\ntwo\n"),
    ("text\n- x", "text\n\n@-\nx\n-@\n"),
    ("- ", "-\n"),
    ("-x", "-x\n"),
    ("- []()", "@-\n-@\n"),
    # ordered items
    ("1) x", "@.(1)\nx\n.@\n"),
    ("1. x", "@.(1)\nx\n.@\n"),
    ("007.  x", "@.(7)\nx\n.@\n"),
    ("18446744073709551615) x", "@.(18446744073709551615)\nx\n.@\n"),
    ("18446744073709551616. x", "18446744073709551616. x\n"),
    ("1.x", "1.x\n"),
    ("1.", "1.\n"),
    ("1. ", "1.\n"),
    ("1: x", "1: x\n"),
    ("\u0661. x", "\u0661. x\n"),
    (" 1. x", "1. x\n"),
]


@pytest.mark.parametrize("text, expected", BLOCKS)
def test_blocks(text, expected):
    assert body(text) == expected


INLINES = [
    # emphasis and strong by the flanking rules
    ("_a_ and *b*", "@_a_@ and @*b*@"),
    ("a_b_c", "a_b_c"),
    ("_ a_", "_ a_"),
    ("_a _", "_a _"),
    ("__a__", "__a__"),
    ("**", "**"),
    ("(_a_)", "(@_a_@)"),
    ('"_q_" \'*s*\' {_b_}', '"@_q_@" \'@*s*@\' {@_b_@}'),
    ("[_a_]", "[@_a_@]"),
    ("*a *b*", "@*a *b*@"),
    ("*a*b", "*a*b"),
    ("*a*.", "@*a*@."),
    ("_a_b_", "@_a_b_@"),
    ("*_a_*", "@*@_a_@*@"),
    ("_a\u00a0_", "_a\u00a0_"),
    ("_a\u00a0_ \u3000_b_", "@_a\u00a0_ \u3000_b_@"),
    ("x\u00a0_b_", "x\u00a0@_b_@"),
    ("_`a_`", "@_`a_@`"),
    # code
    ("`a*b*`", '@@"a*b*"@@'),
    ("a`", "a`"),
    ("`a", "`a"),
    ("``x`y`", '@@""@@x@@"y"@@'),
    # links
    ("[x](a:b)", "x (@><a:b><@)"),
    ("[a:b](a:b)", "@><a:b><@"),
    ("[ a:b ]( a:b )", "@><a:b><@"),
    ("[](u)", "@><u><@"),
    ("[x]()", "x"),
    ("[*x*]( )", "@*x*@"),
    ("[x] (y)", "[x] (y)"),
    ("![x](y)", "![x](y)"),
    ("[^1]", "[^1]"),
    ("[^1](u)", "[^1](u)"),
    ("[x](y", "[x](y"),
    ("a [", "a ["),
    ("[[x](u)", "[x (@><u><@)"),
    ("[*e* `c`](u) z", '@*e*@ @@"c"@@ (@><u><@) z'),
    # autolinks
    ("<a:b>", "@><a:b><@"),
    ("<e> <a:> <a b:c> <1a:b>", "<e> <a:> <a b:c> <1a:b>"),
    ("<<a:b>", "<@><a:b><@"),
    # backslash escapes
    ("\\_a_", "_a_"),
    ("\\*a*", "*a*"),
    ("\\[x](u)", "[x](u)"),
    ("\\a \\", "\\a \\"),
    ("\\\\_b_", "\\_b_"),
    ("\\\\ _b_", "\\ @_b_@"),
]


@pytest.mark.parametrize("text, expected", INLINES)
def test_inlines(text, expected):
    assert body(text) == expected + "\n"


def test_the_pieces_together():
    text = (
        "# Notes on *Djot*\n"
        "\n"
        "See [the site](https://x.example) and <mailto:a@b.example>;\n"
        "  it has _two_ lines.\n"
        "> **Careful:** `x`\n"
        ">\n"
        "> - one\n"
        "> 1. deep\n"
        "```Python\n"
        "print(1)\n"
        "```\n"
        "tail\n"
    )
    assert endo("djot", text) == (
        "@@@!vl-djot\n"
        "\n"
        "@#Notes on @*Djot*@#@\n"
        "\n"
        "See the site (@><https://x.example><@) and @><mailto:a\\@b.example><@; it has @_two_@ lines.\n"
        "\n"
        "@>\n"
        '**Careful:** @@"x"@@\n'
        "\n"
        "@-\n"
        "one\n"
        "-@\n"
        "\n"
        "@.(1)\n"
        "deep\n"
        ".@\n"
        ">@\n"
        "\n"
        '@@@"\n'
        "print(1)\n"
        '"@@@.python\n'
        "\n"
        "tail\n"
    )


@pytest.mark.parametrize(
    "text",
    [
        "```",
        "```python\nx\n``",
        "a\n\n```\nx\n ```",
        "> ```\n> x\n```",
        "> > ```\n> > x\n> ```",
        "# ok\n\n> fine\n\n```\nnever closed",
    ],
)
def test_unterminated_fence_fails(text):
    with pytest.raises(velra.VelraError) as info:
        endo("djot", text)
    assert info.value.args == (FENCE_ERROR,)


@pytest.mark.parametrize(
    "text", ["> " * 1001 + "x", "> " * 100_000, ">\n" + "> " * 100_000 + "\n" * 3], ids=["1001", "100000", "run"]
)
def test_nesting_beyond_the_limit_is_a_clear_error(text):
    with pytest.raises(velra.VelraError) as info:
        endo("djot", text)
    assert info.value.args == (TOO_DEEP,)


def test_nesting_up_to_the_limit_imports():
    assert body("> " * 1000 + "x") == "@>\n" * 1000 + "x\n" + ">@\n" * 1000


@pytest.mark.parametrize(
    "text, start, end",
    [
        ("[" * 100_000, "[[[", "[[["),
        ("[" * 100_000 + "](u)", "[[[", "(@><u><@)"),
        ("[" * 100_000 + "]" * 100_000, "[[[", "]]]"),
        ("_a " * 100_000, "_a _a ", "_a"),
        ("(_a " * 100_000, "(_a (_a", "(_a"),
        ("(_" * 100_000, "(@_(_@|(@_", "|(@_(_@"),
        ("*a" * 100_000, "*a*a", "*a"),
        ("<" * 100_000 + "a:b>", "<<<", "@><a:b><@"),
        ("<a" * 100_000 + ">", "<a<a", "<a>"),
        ("a" + "`" * 100_001, 'a@@""@@', "`"),
        ("\\" * 100_000, "\\\\", "\\\\"),
        ("a\n" * 100_000, "a a a", "a a a"),
        (("> " * 500 + "x\n") * 200, "@>\n@>\n", ">@\n>@"),
    ],
    ids=lambda v: v[:12] if isinstance(v, str) else None,
)
def test_pathological_inputs_finish(text, start, end):
    out = body(text).rstrip("\n")
    assert (out[: len(start)], out[-len(end) :]) == (start, end)


def test_deepest_nesting_reads_alike_in_a_small_stack():
    """The deepest quotes, emphases and links the reader accepts, and the first
    it refuses, read in a thread of 64 KB of stack as on the main thread."""
    texts = [
        "> " * 1000 + "x",
        "> " * 1001 + "x",
        "> " * 998 + "_a *b* c_",
        "> " * 999 + "[*a*](u)",
    ]
    expected = endo_results("djot", texts)
    assert endo_in_small_stack("djot", texts, 64 * 1024) == expected
