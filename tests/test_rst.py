import pytest

import velra
from helpers import after_header, body_of, endo, endo_in_small_stack

HEADER = "@@@!vl-rst\n"


def rst(text):
    return after_header("rst", text, HEADER)


def body(text):
    return body_of("rst", text, HEADER)


@pytest.mark.parametrize("text", ["", "\n", "  \n\t\n\u3000\n", "\r\n\r\n"])
def test_no_blocks(text):
    assert rst(text) == ""


BLOCKS = [
    # paragraphs: lines joined by one blank, trailing white space removed
    ("hello", "hello\n"),
    ("a\nb\r\nc\r", "a b c\n"),
    ("a  \nb  ", "a   b\n"),
    ("a\n\nb", "a\n\nb\n"),
    ("a@b|c", "a\\@b|c\n"),
    ("  a\n  b", "a\n\nb\n"),
    ("a\n .. x", "a\n\n.. x\n"),
    # headings: the underline at least as long as the title
    ("Title\n=====", "@#Title#@\n"),
    ("Title  \n=====", "@#Title#@\n"),
    ("Title\n===", "Title\n\n===\n"),
    ("Sub\n---", "@##Sub##@\n"),
    ("T\n~~~", "@###T###@\n"),
    ("T\n^^^", "@####T####@\n"),
    ('T\n"""', "@#####T#####@\n"),
    ("T\n'''", "@######T######@\n"),
    ("Sub\n***", "Sub ***\n"),
    ("Sub\n--", "Sub --\n"),
    ("Sub\n--- ", "Sub ---\n"),
    ("Sub\n-=-", "Sub -=-\n"),
    (" Sub\n---", "Sub\n\n---\n"),
    ("a\nTitle\n=====\nb", "a\n\n@#Title#@\n\nb\n"),
    ("=====\n=====", "@#=====#@\n"),
    # directives
    (".. note::\n\n   Body.", "@!\nBody.\n!@\n"),
    (".. note::\n   a\n\n   b\nc", "@!\na\n\nb\n!@\n\nc\n"),
    (".. warning::\n   Careful.", "@!!\nCareful.\n!!@\n"),
    (".. note::\n\nafter", "@!\n!@\n\nafter\n"),
    (".. image:: pic.png  ", "@@@@(pic.png)\n"),
    (".. image:: ", "@@@@()\n"),
    (".. image:: x\n   :alt: y", "@@@@(x)\n@>\n@: alt\ny\n:@\n>@\n"),
    (".. [#f1] Text.", "@^\nText.\n^@(f1)\n"),
    (".. [#f1] Text\n   more.\n\n   Two.", "@^\nText more.\n\nTwo.\n^@(f1)\n"),
    (".. [#] x", "@^\nx\n^@(x_x)\n"),
    # fields: one line each
    (":Author: Jane", "@: Author\nJane\n:@\n"),
    (":Author: *Jane*  \n:Year: 1", "@: Author\n@*Jane*@\n:@\n\n@: Year\n1\n:@\n"),
    (":Bad name: x", ":Bad name: x\n"),
    (":: x", ":: x\n"),
    (":a:b", ":a:b\n"),
    # items: flat runs, no list container
    ("- a\n- b", "@-\na\n-@\n\n@-\nb\n-@\n"),
    ("- a\n  b\n\n  c", "@-\na b\n\nc\n-@\n"),
    ("- a\n\n\n  b", "@-\na\n-@\n\nb\n"),
    ("- a\n  - b", "@-\na\n\n@-\nb\n-@\n-@\n"),
    ("-a", "-a\n"),
    ("3. c", "@.(3)\nc\n.@\n"),
    ("10. a\n   b", "@.(10)\na b\n.@\n"),
    ("3.c", "3.c\n"),
    ("1) x", "1) x\n"),
    ("#. x", "#. x\n"),
    ("a. x", "a. x\n"),
    ("18446744073709551615. x", "@.(18446744073709551615)\nx\n.@\n"),
    ("18446744073709551616. x", "18446744073709551616. x\n"),
    ("a\n- b\n2. c", "a\n\n@-\nb\n-@\n\n@.(2)\nc\n.@\n"),
    # literal blocks
    ("::\n\n   code\n   more", '@@@"\ncode\nmore\n"@@@\n'),
    (":: \n   *a*\n\n     b\nc", '@@@"\n*a*\n\n  b\n"@@@\n\nc\n'),
    ("Para::\n\n   x", "Para::\n\n@>\nx\n>@\n"),
    # block quotes and definitions
    ("   q\n\n   r", "@>\nq\n\nr\n>@\n"),
    ("      deep", "@>\n@>\ndeep\n>@\n>@\n"),
    ("\tx", "x\n"),
    ("term\n   definition", "@:: term\ndefinition\n::@\n"),
    ("a\nterm *x*\n   def\nb", "a\n\n@:: term @*x*@\ndef\n::@\n\nb\n"),
]


@pytest.mark.parametrize("text, expected", BLOCKS)
def test_blocks(text, expected):
    assert body(text) == expected


INLINES = [
    ("``a*b``", '@@"a*b"@@'),
    ("````", '@@""@@'),
    ("``x", "``x"),
    ("**s**", "@**s**@"),
    ("** *e* **", "@** @*e*@ **@"),
    ("*e*", "@*e*@"),
    ("**a*", "*@*a*@"),
    ("2 * 3", "2 * 3"),
    ("2 * 3 * 4", "2 @* 3 *@ 4"),
    ("See [#f1]_.", "See @^(f1)."),
    ("[#f1]", "[#f1]"),
    ("`Site <u:x>`_", "Site (@><u:x><@)"),
    ("`<u>`_", "@><u><@"),
    ("` u  <u>`__!", "@><u><@!"),
    ("`*S* <u>`_", "@*S*@ (@><u><@)"),
    ("`text <a b>`_", "`text <a b>`_"),
    ("`text<u>`_", "`text<u>`_"),
    ("`text <>`_", "`text <>`_"),
    ("`text <u_>`_", "`text <u_>`_"),
    ("`text <u>`", "`text <u>`"),
    ("`a`b <u>`_", "`ab (@><u><@)"),
    ("`text`_ and name_", "`text`_ and name_"),
    ("\\*x\\*", "*x*"),
    ("\\a\\", "\\a\\"),
    ("\\`\\`x``", '``x``'),
    ("<http://x.example>", "<http://x.example>"),
]


@pytest.mark.parametrize("text, expected", INLINES)
def test_inlines(text, expected):
    assert body(text) == expected + "\n"


def test_the_pieces_together():
    text = (
        "Notes\n"
        "=====\n"
        "\n"
        "Some *emphasis* and ``code`` with a `site <https://x.example>`_ [#n1]_.\n"
        "\n"
        ":Author: Jane\n"
        "\n"
        ".. note::\n"
        "\n"
        "   - nested *item*\n"
        "\n"
        "     more\n"
        "\n"
        "term\n"
        "   definition\n"
        "\n"
        ".. [#n1] The note.\n"
    )
    assert body(text) == (
        "@#Notes#@\n"
        "\n"
        "Some @*emphasis*@ and @@\"code\"@@ with a site (@><https://x.example><@) @^(n1).\n"
        "\n"
        "@: Author\n"
        "Jane\n"
        ":@\n"
        "\n"
        "@!\n"
        "@-\n"
        "nested @*item*@\n"
        "\n"
        "more\n"
        "-@\n"
        "!@\n"
        "\n"
        "@:: term\n"
        "definition\n"
        "::@\n"
        "\n"
        "@^\n"
        "The note.\n"
        "^@(n1)\n"
    )
    assert velra.check(endo("rst", text)) == "document"


@pytest.mark.parametrize(
    "text, message",
    [
        (".. note:: Body.", "unsupported directive `.. note:: Body.`"),
        (".. note:: ", "unsupported directive `.. note:: `"),
        (".. code:: python", "unsupported directive `.. code:: python`"),
        (".. a comment", "unsupported directive `.. a comment`"),
        (".. _target: http://x", "unsupported directive `.. _target: http://x`"),
        (".. [1] x", "unsupported directive `.. [1] x`"),
        (".. image::", "unsupported directive `.. image::`"),
        (".. [#f1]", "malformed footnote `.. [#f1]`"),
        (".. [#f1]x", "malformed footnote `.. [#f1]x`"),
        ("ok\n\n- item\n\n  .. note:: x", "unsupported directive `.. note:: x`"),
        (".. note::\n\n   .. [#x", "malformed footnote `.. [#x`"),
    ],
)
def test_errors(text, message):
    with pytest.raises(velra.VelraError) as info:
        endo("rst", text)
    assert info.value.args == ("rst import: " + message,)


TOO_DEEP = "rst import: nesting deeper than 1000 levels"


@pytest.mark.parametrize(
    "text",
    [
        "   " * 100_000 + "x",
        "- " * 100_000 + "x",
        "1. " * 5_000 + "x",
        ".. [#a] " * 5_000 + "x",
        "\n".join("   " * k + ".. note::" for k in range(1100)) + "\n" + "   " * 1100 + "x",
        "\n".join("   " * k + "term" for k in range(1100)),
        "- " * 1000 + "*x*",
    ],
    ids=lambda v: v[:12],
)
def test_nesting_beyond_the_limit_is_a_clear_error(text):
    with pytest.raises(velra.VelraError) as info:
        endo("rst", text)
    assert str(info.value) == TOO_DEEP


def test_nesting_up_to_the_limit_imports():
    assert body("   " * 1000 + "x") == "@>\n" * 1000 + "x\n" + ">@\n" * 1000


def lines_nested(n, line, last):
    """`line` at each indent up to n - 1 levels, then `last` n levels in."""
    return "\n".join("   " * k + line for k in range(n)) + "\n" + "   " * n + last


@pytest.mark.parametrize(
    "deepest, refused",
    [
        ("   " * 1000 + "x", "   " * 1001 + "x"),
        ("- " * 1000 + "x", "- " * 1001 + "x"),
        ("- " * 999 + "*x*", "- " * 1000 + "*x*"),
        ("1. " * 1000 + "x", "1. " * 1001 + "x"),
        (".. [#a] " * 1000 + "x", ".. [#a] " * 1001 + "x"),
        (lines_nested(1000, ".. note::", "x"), lines_nested(1001, ".. note::", "x")),
        (lines_nested(1000, "term", "x"), lines_nested(1001, "term", "x")),
        ("   " * 500 + "- " * 500 + "x", "   " * 500 + "- " * 501 + "x"),
    ],
    ids=lambda v: v[:12],
)
def test_the_deepest_nesting_imports_alike_in_a_thread_with_a_small_stack(deepest, refused):
    main = [endo("rst", deepest)]
    with pytest.raises(velra.VelraError) as info:
        endo("rst", refused)
    main.append(str(info.value))
    assert main[1] == TOO_DEEP
    assert endo_in_small_stack("rst", [deepest, refused], 64 * 1024) == main


@pytest.mark.parametrize(
    "text, start, end",
    [
        ("`" * 100_001, '@@""@@@@""@@', '@@""@@`'),
        ("*" * 100_001 + "a" * 100_000, "@****@", "a" * 10),
        ("[#" * 100_000, "[#[#", "[#[#"),
        ("`a <" * 100_000, "`a <`a", "`a <"),
        ("`" + "a <u>`_" * 50_000, "a (@><u><@)", "a <u>`_"),
        ("\\" * 100_000, "\\\\", "\\\\"),
        ("abcd\n===\n" * 50_000, "abcd\n\n===", "abcd\n\n==="),
        ("a\n" * 100_000, "a a a", "a a a"),
        (":a: b\n" * 50_000, "@: a\nb\n:@", "@: a\nb\n:@"),
        ("::\n\n" + "   x\n" * 100_000, '@@@"\nx\n', 'x\n"@@@'),
    ],
    ids=lambda v: v[:12] if isinstance(v, str) else None,
)
def test_pathological_inputs_finish(text, start, end):
    out = body(text).rstrip("\n")
    assert (out[: len(start)], out[-len(end) :]) == (start, end)


def test_text_is_normalized():
    assert body("e\u0301 \u00e9") == "\u00e9 \u00e9\n"


def test_import_error_wins_over_scheme_error():
    with pytest.raises(velra.VelraError) as info:
        endo("rst", ".. x", scheme="kjv")
    assert info.value.args == ("rst import: unsupported directive `.. x`",)
    with pytest.raises(velra.VelraError) as info:
        endo("rst", "x", scheme="kjv")
    assert info.value.args == ("scheme applies to usfm/usx/osis only",)
