import pytest

import velra
from helpers import after_header, body_of, endo, endo_error, endo_in_small_stack

HEADER = "@@@!vl-html\n"


def html(text):
    return after_header("html", text, HEADER)


def body(text):
    return body_of("html", text, HEADER)


def fails(text):
    return endo_error("html", text)


@pytest.mark.parametrize(
    "text", ["", " \n\t ", "<!-- only a comment -->\n", "<!DOCTYPE html>", "<html><body></body></html>"]
)
def test_no_blocks(text):
    assert html(text) == ""


BLOCKS = [
    # document frame: html, body and the whole head are dropped
    ("<!DOCTYPE html><html><head><title>T</title></head><body><p>Hi</p></body></html>", "Hi\n"),
    ("<head><p>gone</p><p>Hi</p>", ""),
    ("<HTML><BODY><P>Hi</P></BODY></HTML>", "Hi\n"),
    ("< p >x</ p >", "x\n"),
    ("<p/>x</p>", "x\n"),
    ("<p></p>", ""),
    ("<!-- a --> <p>x</p>\n\n<p>y</p>", "x\n\ny\n"),
    # headings: the level is read as a number
    ("<h1>T <em>e</em></h1>", "@#T @/e/@#@\n"),
    ("<h02>x</h02>", "@##x##@\n"),
    ("<H6>x</h6>", "@######x######@\n"),
    # lists: taxis from value when valid, else the position
    ("<ol><li>a</li><li value='7'>b</li><li>c</li></ol>", "@..\n@.(1)\na\n.@\n\n@.(7)\nb\n.@\n\n@.(3)\nc\n.@\n..@\n"),
    (
        "<ol><li value='+5'>a</li><li value=''>b</li><li value='x'>c</li><li value='18446744073709551616'>d</li></ol>",
        "@..\n@.(5)\na\n.@\n\n@.(2)\nb\n.@\n\n@.(3)\nc\n.@\n\n@.(4)\nd\n.@\n..@\n",
    ),
    ("<ol><li value='18446744073709551615'>a</li></ol>", "@..\n@.(18446744073709551615)\na\n.@\n..@\n"),
    ("<ul>\n  <li>a</li>\n  <li> </li>\n</ul>", "@--\n@-\na\n-@\n\n@-\n-@\n--@\n"),
    ("<ul></ul>", "@--\n--@\n"),
    ("<ul><li><p>a</p><p>b</p></li></ul>", "@--\n@-\na\n\nb\n-@\n--@\n"),
    ("<ul><li>a <em>b</em> <a href='u'>u</a></li></ul>", "@--\n@-\na @/b/@ @><u><@\n-@\n--@\n"),
    ("<ul><li><code>c</code> d</li></ul>", '@--\n@-\n@@"c"@@ d\n-@\n--@\n'),
    ("<ul><li><ol><li>x</li></ol></li></ul>", "@--\n@-\n@..\n@.(1)\nx\n.@\n..@\n-@\n--@\n"),
    # containers
    ("<blockquote><p>q</p><blockquote><p>r</p></blockquote></blockquote>", "@>\nq\n\n@>\nr\n>@\n>@\n"),
    ("<div class='note  wide'><p>x</p></div>", "@_\nx\n_@.note.wide\n"),
    ("<div><p>x</p></div>", "@_\nx\n_@\n"),
    ("<div class=''></div>", "@_\n_@\n"),
    ("<div class='versed'><p>x</p></div>", "@_\nx\n_@.versed\n"),
    # code blocks: decoded, untrimmed, a final newline added
    ("<pre><code>a &lt; b</code></pre>", '@@@"\na < b\n"@@@\n'),
    ("<pre>  x\n\n  y\n</pre>", '@@@"\n  x\n\n  y\n"@@@\n'),
    ("<pre></pre>", '@@@"\n\n"@@@\n'),
    ("<pre>a<!-- c -->b</pre>", '@@@"\nab\n"@@@\n'),
    # images
    ("<img src='p.png'>", "@@@@(p.png)\n"),
    ("<img src='p.png'/><img src='q.png'></img>", "@@@@(p.png)\n@@@@(q.png)\n"),
    ("<img src=''>", "@@@@()\n"),
]


@pytest.mark.parametrize("text, expected", BLOCKS)
def test_blocks(text, expected):
    assert (body(text) if expected else html(text)) == expected


INLINES = [
    ("<p>a &amp; b &lt;&gt; &amp;lt; &quot;</p>", "a & b <> &lt; &quot;\n"),
    ("<p>a\n  b</p>", "a\nb\n"),
    ("<p><em>a</em> <strong>b</strong></p>", "@/a/@ @!b!@\n"),
    ("<p><span class='x y'>a</span><span>b</span></p>", "@,a,@.x.y@,b,@\n"),
    ("<p><em><strong>a</strong></em></p>", "@/@!a!@/@\n"),
    ("<p><code>a &lt; b</code></p>", '@@"a < b"@@\n'),
    ("<p><code></code></p>", '@@""@@\n'),
    # links: shown by their URL, other text kept beside it
    ("<p><a href='u'>u</a></p>", "@><u><@\n"),
    ("<p><a href=' u '></a></p>", "@><u><@\n"),
    ("<p><a href='u'> u </a></p>", "@><u><@\n"),
    ("<p><a href='u'>text</a></p>", "text (@><u><@)\n"),
    ("<p><a href='u'><em>u</em></a></p>", "@/u/@ (@><u><@)\n"),
    ("<p><a>text</a> <a href=' '>more</a></p>", "text more\n"),
    ("<p>a@b|c</p>", "a\\@b|c\n"),
]


@pytest.mark.parametrize("text, expected", INLINES)
def test_inlines(text, expected):
    assert body(text) == expected


# The line breaks and white space after a paragraph's last line with text
# are not read back, so the import drops them rather than keep them with a
# line comment; blanks at the end of that last line stay.
PARAGRAPH_ENDS = [
    ("<p>text\n</p>", "text\n"),
    ("<p>text \n</p>", "text \n"),
    ("<p>a\t\n\t</p>", "a\t\n"),
    ("<p>text\n \n</p>", "text\n"),
    ("<p>a\r\n</p>", "a\n"),
    # white space as the reader takes it: U+00A0, U+3000 and U+2028 are, U+200B is not
    ("<p>a\n\u00a0</p>", "a\n"),
    ("<p>a\n\u3000\n\u2028</p>", "a\n"),
    ("<p>a\n\u200b</p>", "a\n\u200b\n"),
    ("<p>a\nb\n</p>", "a\nb\n"),
    ("<p>a\n<!-- c -->\n</p>", "a\n"),
    # after a node, which is text on its line
    ("<p>a<em>b</em>\n</p>", "a@/b/@\n"),
    ("<p>a<code>b</code> \n \n</p>", 'a@@"b"@@ \n'),
    ("<p>a<span>b</span>\n<span> </span></p>", "a@,b,@\n@, ,@\n"),
    # only the paragraph's own texts: a span's content is read as written
    ("<p>a<span>b\n</span></p>", "a@,b\n,@\n"),
    # in containers
    ("<blockquote>\n<p>\nx\n</p>\n</blockquote>", "@>\nx\n>@\n"),
    ("<ul><li>a\n</li></ul>", "@--\n@-\na\n-@\n--@\n"),
    ("<ol><li><p>a\n</p>\n</li></ol>", "@..\n@.(1)\na\n.@\n..@\n"),
    ("<div><p>a\n</p></div>", "@_\na\n_@\n"),
    # a paragraph of white space is not written
    ("<p>a</p>\n<p>\n \n</p>\n<p>b\n</p>", "a\n\nb\n"),
    ("<ul><li><p>\n</p></li></ul>", "@--\n@-\n-@\n--@\n"),
]


@pytest.mark.parametrize("text, expected", PARAGRAPH_ENDS)
def test_paragraph_ends(text, expected):
    assert body(text) == expected


VERSES = [
    ("<div class='verse'><p class='strophe'>one<br/>\ntwo<br/>\n</p></div>", "@~\none\ntwo\n~@\n"),
    (
        "<div class='verse'><p class='strophe'>a<br>b</p>\n<p class='strophe'>c</p>"
        "<p class='verse-title'>T</p><p class='verse-attribution'>A <em>x</em></p></div>",
        "@~ T\na\nb\n\nc\n~@ A @/x/@\n",
    ),
    ("<div class='verse'><p class='verse-title'>T1</p><p class='verse-title'>T2</p></div>", "@~ T2\n~@\n"),
    (
        "<div class='table grid' data-taxis='3'><p class='table-caption'>C</p><p class='strophe'>x</p></div>",
        "@~(3) C\nx\n~@.table.grid\n",
    ),
    ("<div class='verse wide' data-taxis='x'><p class='strophe'>x</p></div>", "@~\nx\n~@.wide\n"),
    ("<div class='verse' data-taxis='+7'><p class='strophe'>x</p></div>", "@~(7)\nx\n~@\n"),
    # only the first inline of a line loses its newlines, only the last line may go
    ("<div class='verse'><p class='strophe'>a<br>\n\n<em>b</em><br><br>c<br> \n </p></div>", "@~\na\n@/b/@\n\nc\n~@\n"),
    ("<div class='verse'><p class='strophe'>a<br>\n <em>b</em></p></div>", "@~\na\n @/b/@\n~@\n"),
    # a break inside an element cuts the element into one copy per line
    (
        "<div class='verse'><p class='strophe'>a <em>b<br>\nc <strong>d<br>e</strong></em> f</p></div>",
        "@~\na @/b/@\n@/c @!d!@/@\n@/@!e!@/@ f\n~@\n",
    ),
    ("<div class='verse'><p class='strophe'><span class='k'>a<br></span>b</p></div>", "@~\n@,a,@.k\nb\n~@\n"),
    ("<div class='verse'><p class='strophe'><a href='u'>a<br>b</a></p></div>", "@~\na\nb (@><u><@)\n~@\n"),
    # a link shown by its URL alone drops the breaks inside it
    ("<div class='verse'><p class='strophe'>x <a href='u'>u<br></a> y</p></div>", "@~\nx @><u><@ y\n~@\n"),
    ("<div class='verse'><p class='strophe'><a href='u'><br>v<br></a></p></div>", "@~\nv\n (@><u><@)\n~@\n"),
    ("<div class='verse'><p class='strophe'><a href='u'><a href='v'>v</a><br>w</a></p></div>", "@~\n@><v><@\nw (@><u><@)\n~@\n"),
    ("<div class='verse'><p class='strophe'><em><a href='u'>\n\nx<br>\n\ny</a></em></p></div>", "@~\n@/  x/@\n@/y (@><u><@)/@\n~@\n"),
    # a copy of an element with nothing on its line is left out; an element without breaks is kept, empty
    ("<div class='verse'><p class='strophe'><em><br></em>x<br><em></em></p></div>", "@~\nx\n@//@\n~@\n"),
    ("<div class='verse'><p class='strophe'>a<br><em> </em><br> </p></div>", "@~\na\n@/ /@\n~@\n"),
    # a title may stand anywhere: read before the lines, or skimmed for after them
    (
        "<div class='verse'><p class='verse-title'>T</p><p class='strophe'>a<br>b</p><p class='strophe'>c</p>"
        "<p class='verse-attribution'>A</p></div>",
        "@~ T\na\nb\n\nc\n~@ A\n",
    ),
    ("<div class='verse'><p class='strophe'>a</p><!-- x --><p class='verse-title'>T</p></div>", "@~ T\na\n~@\n"),
    ("<div class='verse'><P CLASS='strophe'>a</P><p class='verse-title'>T</p></div>", "@~ T\na\n~@\n"),
]


@pytest.mark.parametrize("text, expected", VERSES)
def test_line_divisions(text, expected):
    assert body(text) == expected


def test_a_document_of_every_block_imports_and_checks():
    text = (
        "<!DOCTYPE html>\n<html>\n<head><title>T</title></head>\n<body>\n"
        "<h1>Title</h1>\n<p>Some <em>text</em> with <a href='https://e.org'>a link</a>.</p>\n"
        "<ul><li>one</li><li><p>two</p></li></ul>\n<ol><li value='3'>three</li></ol>\n"
        "<blockquote><p>quoted</p></blockquote>\n<div class='box'><p>in a box</p></div>\n"
        "<div class='verse'><p class='verse-title'>Poem</p><p class='strophe'>l1<br>\nl2</p></div>\n"
        "<pre><code>x = 1\n</code></pre>\n<img src='fig.png'>\n</body>\n</html>\n"
    )
    out = endo("html", text)
    assert out == (
        "@@@!vl-html\n\n@#Title#@\n\nSome @/text/@ with a link (@><https://e.org><@).\n\n"
        "@--\n@-\none\n-@\n\n@-\ntwo\n-@\n--@\n\n@..\n@.(3)\nthree\n.@\n..@\n\n"
        "@>\nquoted\n>@\n\n@_\nin a box\n_@.box\n\n@~ Poem\nl1\nl2\n~@\n\n"
        '@@@"\nx = 1\n"@@@\n@@@@(fig.png)\n'
    )
    assert velra.check(out) == "document"
    assert velra.brachy(out) == out


ERRORS = [
    # tokenizer
    ("<!-- a", "unterminated comment"),
    ("<p>x</p><!-- a -- >", "unterminated comment"),
    ("<!DOCTYPE html", "unterminated declaration"),
    ("<!-->x", "bare text at block level: `x`"),
    ("<p>a</p><", "unterminated tag"),
    ("<>", "empty tag"),
    ("< />", "empty tag"),
    ("<p x=y>a</p>", "unquoted attribute value after `x`"),
    ("<a href='x>y'>", "unterminated attribute `href`"),
    ("<p>x</p><?xml version='1.0'?>", "unsupported element at block level: `<?xml>`"),
    # tokenizer errors inside the dropped head still count
    ("<head><title x=y></head>", "unquoted attribute value after `x`"),
    # block layer
    ("<p>a</p>b", "bare text at block level: `b`"),
    ("  a &amp; b  <p>x</p>", "bare text at block level: `a &amp; b`"),
    ("<p>a", "unclosed `<p>`"),
    ("<div><p>a</p>", "unclosed `<div>`"),
    ("<blockquote>", "unclosed `<blockquote>`"),
    ("</p>", "unexpected `</p>`"),
    ("<div></p></div>", "unexpected `</p>`"),
    ("</>", "unexpected `</>`"),
    ("<p>x</p x>", "unexpected `</p x>`"),
    ("<hr>", "unsupported element at block level: `<hr>`"),
    ("<br>", "unsupported element at block level: `<br>`"),
    ("<table></table>", "unsupported element at block level: `<table>`"),
    ("<h7>x</h7>", "unsupported element at block level: `<h7>`"),
    ("<h0>x</h0>", "unsupported element at block level: `<h0>`"),
    ("<li>x</li>", "unsupported element at block level: `<li>`"),
    ("<span>x</span>", "unsupported element at block level: `<span>`"),
    ("<img alt='x'>", "img without src"),
    ("<pre><code>a</pre>", "unclosed `<code>` in `<pre>`"),
    ("<pre><code>a", "unclosed `<code>` in `<pre>`"),
    ("<pre>a<b>x</b></pre>", "unclosed `<pre>`"),
    ("<pre>a", "unclosed `<pre>`"),
    ("<pre><code>a</code>b</pre>", "unclosed `<pre>`"),
    # lists
    ("<ul> x <li>a</li></ul>", "expected `<li>` or `</ul>`"),
    ("<ol><p>a</p></ol>", "expected `<li>` or `</ol>`"),
    ("<ul><li>a</li></ol>", "expected `<li>` or `</ul>`"),
    ("<ul><li>a</li> ", "expected `<li>` or `</ul>`"),
    ("<ul>", "expected `<li>` or `</ul>`"),
    ("<ul><li><a href='u'>u</a></li></ul>", "unsupported element at block level: `<a>`"),
    ("<ul><li>", "unclosed `<li>`"),
    ("<ul><li>a</ul>", "unexpected `</ul>`"),
    # inline layer
    ("<p><code>x<em>y</em></code></p>", "unclosed `<code>`"),
    ("<p><code>a<b</code></p>", "unclosed `<code>`"),
    ("<p><code>a", "unclosed `<code>`"),
    ("<p>a<br>b</p>", "unsupported inline element: `<br>`"),
    ("<p>a<b>b</b></p>", "unsupported inline element: `<b>`"),
    ("<p><img src='x'></p>", "unsupported inline element: `<img>`"),
    ("<p>a<p>b</p></p>", "unsupported inline element: `<p>`"),
    ("<p>a</div>", "unexpected `</div>`"),
    ("<p><em>a</p>", "unexpected `</p>`"),
    ("<p><em>a", "unclosed `<em>`"),
    ("<h1>a<br>b</h1>", "unsupported inline element: `<br>`"),
    ("<div class='verse'><p class='verse-title'>a<br>b</p></div>", "unsupported inline element: `<br>`"),
    # line-structured divisions
    ("<div class='verse'><p>x</p></div>", "unsupported paragraph inside a verse"),
    ("<div class='verse'><p class=' '>x</p></div>", "unsupported paragraph inside a verse"),
    ("<div class='table'><p class='stanza'>x</p></div>", "unsupported paragraph inside a verse"),
    ("<div class='verse'>x</div>", "unsupported content inside a verse"),
    ("<div class='verse'><div></div></div>", "unsupported content inside a verse"),
    ("<div class='verse'></p></div>", "unsupported content inside a verse"),
    ("<div class='verse'><p class='strophe'>x</p>", "unterminated verse division"),
    ("<div class='verse'><p class='strophe'>x", "unclosed `<p>`"),
]


@pytest.mark.parametrize("text, message", ERRORS)
def test_errors(text, message):
    assert fails(text) == "html import: " + message


def test_errors_carry_no_location_and_no_partial_result():
    with pytest.raises(velra.VelraError) as info:
        endo("html", "<p>ok</p>\n<p>also ok</p>\n<hr>")
    assert info.value.args == ("html import: unsupported element at block level: `<hr>`",)


TOO_DEEP = "html import: nesting deeper than 1000 levels"


@pytest.mark.parametrize(
    "text",
    [
        "<div>" * 1001 + "</div>" * 1001,
        "<div>" * 100_000,
        "<blockquote>" * 100_000,
        "<ul><li>" * 100_000,
        "<ol><li><p>x</p>" * 100_000,
        "<p>" + "<em>" * 100_000,
        "<p>" + "<span class='a'><a href='u'>" * 100_000,
        "<div class='verse'><p class='strophe'>" + "<strong>a<br>" * 100_000,
    ],
    ids=["div-1001", "div", "blockquote", "ul-li", "ol-li-p", "em", "span-a", "strophe-strong"],
)
def test_nesting_beyond_the_limit_is_a_clear_error(text):
    assert fails(text) == TOO_DEEP


def test_nesting_up_to_the_limit_imports():
    assert body("<div>" * 1000 + "</div>" * 1000) == "@_\n" * 1000 + "_@\n" * 1000
    assert body("<p>" + "<em>" * 1000 + "x" + "</em>" * 1000 + "</p>") == "@/" * 1000 + "x" + "/@" * 1000 + "\n"
    assert body("<ul><li>" * 500 + "x" + "</li></ul>" * 500).count("@-\n") == 500


def test_breaks_inside_deeply_nested_elements_cannot_blow_up_the_output():
    # Every line repeats the elements around it; past a budget in proportion
    # to the input, that is refused rather than building a huge document.
    text = "<div class='verse'><p class='strophe'>" + "<em>" * 900 + "a<br>" * 5000 + "</em>" * 900 + "</p></div>"
    assert fails(text) == "html import: line breaks nested too deeply inside a verse"
    # The copies are counted as each element closes: an error met before
    # enough of them close is the one told.
    text = "<div class='verse'><p class='strophe'>" + "<em>" * 900 + "a<br>" * 5000
    assert fails(text) == "html import: unclosed `<em>`"
    assert fails(text + "<b>") == "html import: unsupported inline element: `<b>`"
    # A poem set in a few nested elements is cut normally, however long.
    lines = 20_000
    out = body("<div class='verse'><p class='strophe'><em><strong>" + "x<br>" * lines + "</strong></em></p></div>")
    assert out.count("\n") == lines + 2


@pytest.mark.parametrize(
    "text, start, end",
    [
        ("<p>" + "a&amp;" * 100_000 + "</p>", "a&a&", "a&\n"),
        ("<p>x</p>" * 100_000, "x\n\nx", "x\n"),
        ("<p>" + "<em>a</em>" * 100_000 + "</p>", "@/a/@@/a/@", "/@\n"),
        ("<" * 100_000, None, "unterminated tag"),
        ("<a" * 100_000 + ">", None, "unsupported element at block level: `<a<a<a"),
        ("<!--" * 100_000, None, "unterminated comment"),
        ("<p " + "a='b' " * 100_000 + ">x</p>", "x", "x\n"),
    ],
    ids=["entities", "paragraphs", "flat-em", "open-angles", "one-long-tag", "open-comments", "attributes"],
)
def test_large_inputs_finish(text, start, end):
    if start is None:
        assert fails(text).startswith("html import: " + end)
    else:
        out = body(text)
        assert (out[: len(start)], out[-len(end) :]) == (start, end)


def test_dispatch():
    assert endo(format="html", text="<p>x</p>") == "@@@!vl-html\n\nx\n"
    assert endo("html", "<p>x</p>", None) == "@@@!vl-html\n\nx\n"
    with pytest.raises(velra.VelraError) as info:
        endo("html", "<p>x</p>", scheme="kjv")
    assert info.value.args == ("scheme applies to usfm/usx/osis only",)
    with pytest.raises(velra.VelraError, match="^unsupported endo format: HTML$"):
        endo("HTML", "<p>x</p>")


def nested(n, opener, inner, closer):
    return opener * n + inner + closer * n


def in_blocks(n, inlines):
    """`inlines` in a paragraph n divisions deep."""
    return nested(n, "<div>", "<p>" + inlines + "</p>", "</div>")


# The deepest nesting accepted, and the least refused. A list and its item
# are two levels.
DEEP = [
    (nested(1000, "<div>", "", "</div>"), nested(1001, "<div>", "", "</div>")),
    (nested(1000, "<blockquote>", "<p>x</p>", "</blockquote>"), nested(1001, "<blockquote>", "", "</blockquote>")),
    (nested(500, "<ul><li>", "x", "</li></ul>"), nested(500, "<ul><li>", "<ul></ul>", "</li></ul>")),
    (nested(500, "<ol><li><p>x</p>", "", "</li></ol>"), nested(500, "<ol><li>", "<ol></ol>", "</li></ol>")),
    (in_blocks(0, nested(1000, "<em>", "x", "</em>")), in_blocks(0, nested(1001, "<em>", "x", "</em>"))),
    (in_blocks(600, nested(400, "<span class='a'>", "x", "</span>")), in_blocks(600, nested(401, "<a href='u'>", "x", "</a>"))),
    (
        "<div class='verse'><p class='strophe'>" + nested(1000, "<em>", "a<br>b", "</em>") + "</p></div>",
        "<div class='verse'><p class='strophe'>" + nested(1001, "<strong>", "a<br>", "</strong>") + "</p></div>",
    ),
]


@pytest.mark.parametrize("deepest, refused", DEEP, ids=lambda v: v[:16])
def test_the_deepest_nesting_imports_alike_in_a_thread_with_a_small_stack(deepest, refused):
    main = [endo("html", deepest), fails(refused)]
    assert main[1] == TOO_DEEP
    assert endo_in_small_stack("html", [deepest, refused], 64 * 1024) == main
