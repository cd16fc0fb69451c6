"""A paragraph of many nodes is read and written in pieces, as it comes: it
must come out as it would whole, wherever the pieces are cut. The sizes
straddle the length of a piece, and the texts that NFC joins across two
nodes, or that the writer must keep apart, stand just before and after a cut.
"""

import pytest

from helpers import endo

SIZES = [255, 256, 257, 511, 512, 513, 1030]


def tile(unit, n, at, piece):
    units = [unit] * n
    units[at] = piece
    return "".join(units)


@pytest.mark.parametrize("n", SIZES)
@pytest.mark.parametrize("where", [0, 1, 2, 3])
def test_html_paragraph_of_many_nodes(n, where):
    at = [n - 1, n - 2, min(n - 1, 255), min(n - 1, 256)][where]
    # A text cut by a comment into two nodes: a base and its combining mark.
    text = "<p>" + tile("<em>x</em>", n, at, "e<!---->\u0301") + "</p>"
    assert endo("html", text) == "@@@!vl-html\n\n" + tile("@/x/@", n, at, "\u00e9") + "\n"


@pytest.mark.parametrize("n", SIZES)
def test_html_list_of_many_items(n):
    text = "<ol>" + "<li>a</li>" * (n - 1) + '<li value="9"><p>b</p></li></ol>'
    items = "".join("@.(%d)\na\n.@\n\n" % k for k in range(1, n))
    assert endo("html", text) == "@@@!vl-html\n\n@..\n" + items + "@.(9)\nb\n.@\n..@\n"
