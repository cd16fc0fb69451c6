"""Texts of the line-based importers that are gathered from several pieces:
plain runs, escaped characters, the text a nested link label ends or begins
with, and the literal texts around a labelled link all join into the runs
the writer writes, in order, whatever frame they were read in."""

import pytest

from helpers import endo

CASES = [
    ("djot", "[a *b* c](u) d\\*e", "a @*b*@ c (@><u><@) d*e\n"),
    ("djot", "x\\_[*[y](v)*](u)z", "x_*[y (@><v><@)*](u)z\n"),
    ("djot", "a\nb _c_\n[d](u)", "a b @_c_@ d (@><u><@)\n"),
    ("rst", "`lab *x* <http://u>`_ tail \\* end", "lab @*x*@ (@><http://u><@) tail * end\n"),
    ("rst", "p\nq `l <u>`_\nr [#n]_ s", "p q l (@><u><@) r @^(n) s\n"),
    ("org", "a [[t][d]] b [fn:1] c *[[u]]* d", "a d (@><t><@) b @^(1) c @*@><u><@*@ d\n"),
    ("org", "- item *x*\n  more [[v][w]] e", "@-\nitem @*x*@ more w (@><v><@) e\n-@\n"),
    ("markdown", "[a `c` b](u) tail \\* [x](v)", 'a @@"c"@@ b (@><u><@) tail * x (@><v><@)\n'),
]


@pytest.mark.parametrize("fmt, text, expected", CASES)
def test_pieces_join_into_runs(fmt, text, expected):
    assert endo(fmt, text).split("\n", 2)[2] == expected


# A paragraph of thousands of nodes, some of them spread from a nested label
# or emphasis, keeps every node in order; and a paragraph of many lines,
# joined, leaves nothing behind for the next one.
LONG_CASES = [
    ("markdown", " ".join("*w%d*" % i for i in range(5000)), " ".join("@*w%d*@" % i for i in range(5000))),
    (
        "markdown",
        "[" + "`c` " * 3000 + "x](u) " + "**y** " * 3000 + "z",
        '@@"c"@@ ' * 3000 + "x (@><u><@) " + "@**y**@ " * 3000 + "z",
    ),
    ("djot", "_" + "`c` " * 3000 + "x_ " + "{=a=}" * 3000, "@_" + '@@"c"@@ ' * 3000 + "x_@ " + "{=a=}" * 3000),
    ("org", "*a* [fn:1] " * 2500 + "e", "@*a*@ @^(1) " * 2500 + "e"),
    ("rst", "``a`` `l <u>`_ " * 2500 + "e", '@@"a"@@ l (@><u><@) ' * 2500 + "e"),
    ("djot", "a\n" * 40000 + "\nb\nc", "a " * 39999 + "a\n\nb c"),
    ("org", "a\n" * 40000 + "\nb\nc", "a " * 39999 + "a\n\nb c"),
]


@pytest.mark.parametrize("fmt, text, expected", LONG_CASES, ids=["%s-%d" % (c[0], i) for i, c in enumerate(LONG_CASES)])
def test_long_runs_keep_every_node_in_order(fmt, text, expected):
    assert endo(fmt, text).split("\n", 2)[2] == expected + "\n"
