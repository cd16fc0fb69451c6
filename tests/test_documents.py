import pytest

import velra
from helpers import run_in_small_stack

H = "@@@!koine\n\n"
P = "@@@!vl-poesia\n\n"


def brachy_fixed(text, path="doc.vld"):
    """The canonical text, checked to be a fixed point of brachy."""
    out = velra.brachy(text, path)
    assert velra.brachy(out, path) == out
    return out


def error_of(text, path="doc.vld"):
    with pytest.raises(velra.VelraError) as info:
        velra.brachy(text, path)
    return str(info.value)


# (source, canonical text)
WELL_FORMED = [
    # header
    ("@@@!koine", "@@@!koine\n"),
    ("@@@!koine@1.2\n", "@@@!koine@1.2\n"),
    ("@@@!koine@01.002\n\nx", "@@@!koine@01.002\n\nx\n"),
    ("@@@!koine  \n\nText", "@@@!koine\n\nText\n"),
    ("#!/usr/bin/env tool\n@@@!koine\n\nText", "@@@!koine\n\nText\n"),
    ("@@@!koine\r\n\r\na\r\r\nb\rc\r\n", "@@@!koine\n\na\nb\rc\n"),
    # paragraphs
    (H + "a\nb\n\n\n\nc", H + "a\nb\n\nc\n"),
    (H + "   a\n\t b  \n \n", H + "a\nb  \n"),
    (H + "a\n@# T\nx\n#@", H + "a\n\n@# T\nx\n#@\n"),
    (H + "a\n@^(n1) b", H + "a\n\n@^(n1) b\n"),
    # para-simmeres
    (H + "@#(3) Intro\nText\n#@(intro)", H + "@#(3) Intro\nText\n#@(intro)\n"),
    (H + "@#() Intro\nx\n#@", H + "@#() Intro\nx\n#@\n"),
    (H + "@#(007) Intro\nx\n#@", H + "@#(7) Intro\nx\n#@\n"),
    (H + "@#(18446744073709551615) I\nx\n#@", H + "@#(18446744073709551615) I\nx\n#@\n"),
    (H + "@# (3) Intro\nx\n#@", H + "@# (3) Intro\nx\n#@\n"),
    (H + "@#( Intro\nx\n#@", H + "@# ( Intro\nx\n#@\n"),
    (H + "@#Intro\n  @## Sub\n  x\n\n  y\n  ##@.lead\n#@", H + "@# Intro\n@## Sub\nx\n\ny\n##@.lead\n#@\n"),
    (H + '@"\nq\n"@(c).src Someone', H + '@"\nq\n"@(c).src Someone\n'),
    (H + "@{section} Intro\nx\n{section}@(s)", H + "@# Intro\nx\n#@(s)\n"),
    (H + "@--\n@-\nx\n-@\n--@", H + "@--\n@-\nx\n-@\n--@\n"),
    # stichoi
    (P + "@~ Title\na\n  b\n\n\n\nc\n~@ 1901", P + "@~ Title\na\n  b\n\nc\n~@ 1901\n"),
    (P + "@~\n~@", P + "@~\n~@\n"),
    (H + "@@@= T\na\n\n  b\n=@@@(v).x Hyp", H + "@@@= T\na\n\n  b\n=@@@(v).x Hyp\n"),
    # three- and four-sigil blocks
    (H + "@@@.\nx\n.@@@(a).b", H + "@@@.\nx\n.@@@(a).b\n"),
    (H + "   @@@. ignored words\nx\n.@@@", H + "@@@.\nx\n.@@@\n"),
    (H + '@@@"\n  @x|y\\@\n\n"@@@.code', H + '@@@"\n  @x|y\\@\n\n"@@@.code\n'),
    (H + '@@@"\n"@@@', H + '@@@"\n\n"@@@\n'),
    (H + "@@@!(vl-poesia)\n@~\nl\n~@\n!@@@(e).lang", H + "@@@!(vl-poesia)\n@~\nl\n~@\n!@@@(e).lang\n"),
    (H + "@@@:\nx\n:@@@(q1)", H + "@@@:\nx\n:@@@(q1)\n"),
    (H + "a\n\n@@@(ch1.vld)\n@@@+(code.txt)\n\nb", H + "a\n@@@(ch1.vld)\n@@@+(code.txt)\nb\n"),
    (H + "@@@(:ref:)\n@@@(::)\n@@@(:)\n@@@+(:r:)", H + "@@@(:ref:)\n@@@(::)\n@@@(:)\n@@@+(:r:)\n"),
    (H + "@@@@(img.png)\n@@@@()", H + "@@@@(img.png)\n@@@@()\n"),
    (H + "@@@/ note /@@@\nx", H + "x\n"),
    (H + "@@@/\nhidden\n  /@@@  \nx", H + "x\n"),
    (H + "@@@/ a /@@@ b", H + "b\n"),
    (H + "@@@/ a\nend /@@@ tail", H + "tail\n"),
    # inline forms
    (H + "See @*this*@.em|s and (that).", H + "See @*this*@.em|s and (that).\n"),
    (H + "@*bold*@(b1).em|.x", H + "@*bold*@(b1).em|.x\n"),
    (H + "@*bold*@ (b1)", H + "@*bold*@ (b1)\n"),
    (H + "@*a*@.x.", H + "@*a*@.x.\n"),
    (H + "@*a*@.X @*b*@.5", H + "@*a*@.X @*b*@.5\n"),
    (H + "@*a*@.\u00fcbersetzung2", H + "@*a*@.\u00fcbersetzung2\n"),
    (H + "@*a*@.x|.y and @*b*@|(note)", H + "@*a*@.x|.y and @*b*@|(note)\n"),
    (H + "x|@*y*@ x|y", H + "x@*y*@ x|y\n"),
    (H + "@*a *@", H + "@*a *@\n"),
    (H + '@*a @@"*@"@@ b*@', H + '@*a @@"*@"@@ b*@\n'),
    (H + "@{strong}x{strong}@ @><@*l*@><@", H + "@*x*@ @><@*l*@><@\n"),
    (H + '@("v:1.2") @("v:a:b").x', H + '@("v:1.2") @("v:a:b").x\n'),
    (H + "@(intro) see @>(fig1).", H + "@(intro) see @>(fig1).\n"),
    (H + "note@^(n1).x here", H + "note@^(n1).x here\n"),
    (H + '@@"code @x"@@.lang @@.g.@@(g) @@:q:@@(q1)', H + '@@"code @x"@@.lang @@.g.@@(g) @@:q:@@(q1)\n'),
    (H + "@@(:x:) @@+(:y:)", H + "@@(:x:) @@+(:y:)\n"),
    (H + "first @@/ note\n  second", H + "first second\n"),
    (H + "a @@@/ hidden /@@@ b", H + "a  b\n"),
    # escapes
    (H + "a\\@b", H + "a\\@b\n"),
    (H + "a\\|b \\|c", H + "a|b |c\n"),
    (H + "a\\b a\\\\b", H + "a\\b a\\\\b\n"),
    (H + "@>(p)\\|a a\\|@>(q)", H + "@>(p)\\|a a\\|@>(q)\n"),
    (H + "@*x*|@>(p)*@", H + "@*x*|@>(p)*@\n"),
    (H + "@*x**@", H + "@*x**@\n"),
]


@pytest.mark.parametrize("source, canonical", WELL_FORMED)
def test_well_formed(source, canonical):
    assert velra.check(source) == "document"
    assert brachy_fixed(source) == canonical


# (source, message)
MALFORMED = [
    ("", "missing dialektos declaration on the first content line"),
    ("\n", "doc.vld:1:1: missing dialektos declaration on the first content line"),
    ("#!/bin/tool", "missing dialektos declaration on the first content line"),
    (" @@@!koine", "doc.vld:1:1: missing dialektos declaration on the first content line"),
    ("\n@@@!koine", "doc.vld:1:1: missing dialektos declaration on the first content line"),
    ("#!x\nText", "doc.vld:2:1: missing dialektos declaration on the first content line"),
    ("@@@! koine", "doc.vld:1:1: invalid dialektos declaration:  koine"),
    ("@@@!koine@", "doc.vld:1:1: invalid dialektos declaration: koine@"),
    ("@@@!koine@1.2.3", "doc.vld:1:1: invalid dialektos declaration: koine@1.2.3"),
    ("@@@!koine@1@2", "doc.vld:1:1: invalid dialektos declaration: koine@1@2"),
    ("@@@!koine@1.", "doc.vld:1:1: invalid dialektos declaration: koine@1."),
    ("@@@!koine@\u0661", "doc.vld:1:1: invalid dialektos declaration: koine@\u0661"),
    ("@@@!-koine", "doc.vld:1:1: invalid dialektos declaration: -koine"),
    ("@@@!nosuch", "cannot resolve dialektos `nosuch`: no local .lektos/.dia file"),
    # block level
    (H + "@@@@(img.png) ", "doc.vld:3:1: malformed enmedia monosim"),
    (H + "@@@@(a b)", "doc.vld:3:1: monosim parameter contains whitespace: `a b`"),
    (H + "@@@(a\u00a0b)", "doc.vld:3:1: monosim parameter contains whitespace: `a\u00a0b`"),
    (H + "@@@!koine", "doc.vld:3:1: dialektos declaration is only valid on the first content line"),
    (H + "@@@!(koine", "doc.vld:3:1: malformed monad-englossis header"),
    (H + "@@@!(nosuch)\n!@@@", "cannot resolve dialektos `nosuch`: no local .lektos/.dia file"),
    (H + '@@@" x', "doc.vld:3:1: content after monad-enlexis opener"),
    (H + '@@@"\nabc', 'doc.vld:3:1: unmatched sim `@@@"` (episim not found)'),
    (H + '@@@"\nabc\n"@@@ x', 'doc.vld:5:1: unexpected content after `"@@@`: `x`'),
    (H + "@@@(x", "doc.vld:3:1: malformed trigraph monosim"),
    (H + "@@@+x", "doc.vld:3:1: malformed anaphor-enlexis monosim"),
    (H + "@@@/ x\ny", "doc.vld:3:1: unmatched sim `@@@/` (episim not found)"),
    (H + "@@@:\nx\n:@@@ (q)", "doc.vld:5:1: para-axioma requires `(onym)` on its episim"),
    (H + "@@@:\nx\n:@@@(q) ", "doc.vld:5:1: para-axioma requires `(onym)` on its episim"),
    (H + "@@@:\nx\n:@@@(a b)", "doc.vld:5:1: invalid onym identifier `a b`"),
    (H + "@@@=\na", "doc.vld:3:1: unmatched sim `@@@=` (episim not found)"),
    (H + "@@@", "doc.vld:3:1: undefined sim `@@@`"),
    (H + "@@@xyz", "doc.vld:3:1: undefined sim `@@@x`"),
    (H + "@@@@@@x", "doc.vld:3:1: sigil run of 6 characters (maximum is four)"),
    (H + "@# Title\nx", "doc.vld:3:1: unmatched sim `block closed by `#@` (opened near here)` (episim not found)"),
    (H + "@@@.\n@@@.\n.@@@", "doc.vld:3:1: unmatched sim `block closed by `.@@@` (opened near here)` (episim not found)"),
    (H + "@@@.\nx\n.@@@ extra", "doc.vld:5:1: unexpected content after `.@@@`: `extra`"),
    (H + "@abc", "doc.vld:3:1: undefined sim `@`"),
    (H + "@%x", "doc.vld:3:1: undefined sim `@%`"),
    (H + "@{nosuch} x", "doc.vld:3:1: undefined sim `{nosuch}`"),
    (H + "@{section x", "doc.vld:3:1: unterminated plerographic name reference"),
    (H + "@.-\nx\n-.@", "doc.vld:3:1: sim `ordered-item` requires a taxis"),
    (H + "@#\nx\n#@", "doc.vld:3:1: sim `section` requires a lemma"),
    (H + "@{section}\nx\n{section}@", "doc.vld:3:1: sim `section` requires a lemma"),
    (H + "@^ words\nx\n^@", "doc.vld:3:1: sim `footnote` does not support a lemma"),
    (H + "@#(99999999999999999999) T\nx\n#@", "doc.vld:3:1: invalid taxis `99999999999999999999`"),
    (H + "@# T\nx\n#@ hyp", "doc.vld:5:1: sim `section` does not support a hypograph"),
    (P + "@~\na", "doc.vld:3:1: unmatched sim `@~` (episim not found)"),
    (P + "@~\n@@@.\n~@", "doc.vld:4:1: trigraph block form in endo-context"),
    (H + "a\n@@ b", "doc.vld:4:1: undefined sim `@@ `"),
    # inline level: columns count characters from the start of the text
    (H + "@*open", "doc.vld:3:7: unmatched sim `@*` (episim not found)"),
    (H + "b*@ c", "doc.vld:3:3: undefined sim `@`"),
    (H + "\u00e9\u00e9 @ b", "doc.vld:3:4: undefined sim `@`"),
    (H + "a\\\\@b", "doc.vld:3:4: undefined sim `@`"),
    (H + '@("v:1', "doc.vld:3:7: unterminated milestone"),
    (H + '@("1")', "doc.vld:3:7: milestone `1` has no scheme separator `:`"),
    (H + '@("V:1")', "doc.vld:3:9: invalid milestone scheme `V`"),
    (H + '@("v:a||b")', "doc.vld:3:12: invalid milestone value `a||b`"),
    (H + '@("v:1")(o)', "doc.vld:3:12: a milestone cannot carry an onym suffix"),
    (H + "@(x", "doc.vld:3:4: unterminated onym anchor"),
    (H + "@(two words)", "doc.vld:3:13: invalid onym identifier `two words`"),
    (H + "@@(x)", "doc.vld:3:6: expected `(:ref:)` axioma reference, found `(x)`"),
    (H + "@@(:x", "doc.vld:3:6: unterminated axioma reference"),
    (H + "@@+x", "doc.vld:3:4: malformed axioma-enlexis reference"),
    (H + "@@:q:@@ x", "doc.vld:3:8: endo-axioma requires `(onym)` after its episim"),
    (H + "@@:q:@@(x", "doc.vld:3:10: unterminated axioma onym"),
    (H + "@@:q:@@(x y)", "doc.vld:3:13: invalid onym identifier `x y`"),
    (H + '@@"x', 'doc.vld:3:5: unmatched sim `@@"` (episim not found)'),
    (H + "@@.x", "doc.vld:3:5: unmatched sim `@@.` (episim not found)"),
    (H + "@@:x", "doc.vld:3:5: unmatched sim `@@:` (episim not found)"),
    (H + "x @@", "doc.vld:3:3: undefined sim `@@`"),
    (H + "@@x", "doc.vld:3:1: undefined sim `@@x`"),
    (H + "x @@@(file)", "doc.vld:3:3: anaphor (file transclusion) form in endo-context"),
    (H + "x @@@+(file)", "doc.vld:3:3: anaphor (file transclusion) form in endo-context"),
    (H + "x @@@.", "doc.vld:3:3: trigraph block form in endo-context"),
    (H + "x @@@/ open", "doc.vld:3:12: unmatched sim `@@@/` (episim not found)"),
    (H + "x @@@@(x)", "doc.vld:3:3: enmedia is only valid in para-context"),
    (H + "x @@@@@y", "doc.vld:3:3: sigil run of 5 characters (maximum is four)"),
    (H + "x @#y", "doc.vld:3:5: endo-simmere formatted to mimic a para-simmere"),
    (H + "x @^(n", "doc.vld:3:7: unterminated deixis reference"),
    (H + "x @^(a b)", "doc.vld:3:10: invalid onym identifier `a b`"),
    (H + "x @>", "doc.vld:3:5: monosim `@>` requires `(param)`"),
    (H + "x @>(a", "doc.vld:3:7: unterminated monosim parameter"),
    (H + "x @>(a b)", "doc.vld:3:10: monosim parameter contains whitespace: `a b`"),
    (H + "x @{emph", "doc.vld:3:3: unterminated plerographic name reference"),
    (H + "x @{}", "doc.vld:3:3: undefined sim `{}`"),
    (H + "@*x*@(", "doc.vld:3:7: unterminated onym suffix"),
    (H + "@*x*@(a b)", "doc.vld:3:11: invalid onym identifier `a b`"),
    (H + "@*x*@.x-", "doc.vld:3:9: invalid genos identifier `x-`"),
    (H + "@*x*@.x--y", "doc.vld:3:11: invalid genos identifier `x--y`"),
    # lines and columns of texts that do not start a line
    (H + "a\n   b\n      c @*x", "doc.vld:5:6: unmatched sim `@*` (episim not found)"),
    (H + "@#   Title @*x\n#@", "doc.vld:3:10: unmatched sim `@*` (episim not found)"),
    (H + '@"\nq\n"@  a @*x', "doc.vld:5:6: unmatched sim `@*` (episim not found)"),
    (H + "@@@.\nq\n  .@@@(a b)", "doc.vld:5:6: invalid onym identifier `a b`"),
    (H + "@# T\nq\n#@.Bad-", "doc.vld:5:1: sim `section` does not support a hypograph"),
    (P + "@~\n  x @-/y\n~@", "doc.vld:4:9: unmatched sim `@-/` (episim not found)"),
    (H + "@@@= @*x\n=@@@", "doc.vld:3:4: unmatched sim `@*` (episim not found)"),
]


@pytest.mark.parametrize("source, message", MALFORMED)
def test_malformed(source, message):
    assert error_of(source) == message
    with pytest.raises(velra.VelraError):
        velra.check(source)


def test_errors_carry_the_given_path():
    assert error_of(H + "@abc", path="notes/ch1.vld") == "notes/ch1.vld:3:1: undefined sim `@`"


def test_routing():
    assert velra.check("@@@!velra\n") == "dialektos"
    assert velra.check("#!/bin/tool\n  @@@!velra@2  \n") == "dialektos"
    with pytest.raises(velra.VelraError) as info:
        velra.brachy("@@@!velra\n")
    assert str(info.value) == "definition source: this operation applies to documents"
    # Only the exact keyword routes to the definition parser.
    for text in ("@@@!velra extra\n", "@@@!Velra\n", "\n@@@!velra\n"):
        with pytest.raises(velra.VelraError) as info:
            velra.check(text)
        assert "definition source" not in str(info.value)


def test_backslash_sigil():
    src = (
        "\\\\\\!koine\n\n"
        "\\# Intro\n"
        "See \\*this*\\.em|s, a@b, a@\\b and \\(anchor).\n"
        "#\\(intro)\n\n"
        "@@@.\n\n"
        "\\\\\\.\nx\n.\\\\\\\n"
    )
    assert brachy_fixed(src) == (
        H + "@# Intro\nSee @*this*@.em|s, a\\@b, a\\b and @(anchor).\n#@(intro)\n\n"
        "\\@\\@\\@.\n\n@@@.\nx\n.@@@\n"
    )
    assert error_of("\\\\\\!koine\n\n\\# T\nx\n#@") == (
        "doc.vld:3:1: unmatched sim `block closed by `#\\` (opened near here)` (episim not found)"
    )


def test_input_is_normalized_to_nfc():
    assert brachy_fixed(H + "Cafe\u0301 \u212b") == H + "Caf\u00e9 \u00c5\n"
    # Columns count the composed characters.
    assert error_of(H + "e\u0301 @ x") == "doc.vld:3:3: undefined sim `@`"


# Canonical text must read back as the same tree, so brachy is a fixed
# point from its first output on.
ROUND_TRIPS = [
    # a hypograph is separated from the closer by a blank: no joiner
    (H + '@"\nq\n"@ (see) .x', H + '@"\nq\n"@ (see) .x\n'),
    (H + '@"\nq\n"@(c) .x', H + '@"\nq\n"@(c) .x\n'),
    # nodes that take no suffix need no joiner after them
    (H + "@(a)(x) @@:q:@@(o).x @@(:r:)(y)", H + "@(a)(x) @@:q:@@(o).x @@(:r:)(y)\n"),
    # a group's closer must not form from its last text and a following node
    (H + '@@.a.|@@"c"@@.@@ @@:b:|@@(:r:):@@(q)', H + '@@.a.|@@"c"@@.@@ @@:b:|@@(:r:):@@(q)\n'),
    # backslashes before a sigil or "|": pairs stand for one backslash
    ("\\\\\\!koine\n\na@\\\\*x*\\ b@\\|c", H + "a\\\\@*x*@ b\\\\|c\n"),
    (H + "a\\\\\\@b \\\\|@*x*@", H + "a\\\\\\@b \\\\@*x*@\n"),
    # many escapes in one text, each written where it stands
    (H + "x\\@|\\@||\\\\\\@ y|z\\ \\\\|q@*a|\\@b*@|", H + "x\\@|\\@||\\\\\\@ y|z\\ \\\\|q@*a|\\@b*@\n"),
    # comments take the white space they would leave where the reader trims
    # ... but a line break that ends the paragraph's text is kept by one
    (H + "a\n@@/ c", H + "a\n@@/\n"),
    (H + "a @@/ c\n\nb @@@/ c /@@@", H + "a \n\nb \n"),
    (H + "@# a @@/ c\nx\n#@", H + "@# a\nx\n#@\n"),
    # after a node that reads no suffix, a "|" first in a text keeps its escape
    (H + "@(a)\\|b", H + "@(a)\\|b\n"),
    (H + "@@/ only a comment\n\nb", H + "b\n"),
    (H + "@@/ only a comment", "@@@!koine\n"),
    (H + "@@@/ a /@@@ b\nc\n@@@/ d /@@@  e", H + "b\nc\ne\n"),
    (H + "@# Title @@/ c\nx\n#@", H + "@# Title\nx\n#@\n"),
    (H + "@*@@@/c/@@@ x*@ @@.@@@/c/@@@ y.@@", H + "@* x*@ @@. y.@@\n"),
    (P + "@~\nx @@/ c\n@@/ c\n  @@@/ c /@@@ y\n~@", P + "@~\nx\n   y\n~@\n"),
    # a paragraph line must not start with the enclosing closer, nor, past
    # the first line, with a deixis: either would end the paragraph
    (H + "@# T\na\n  #|@*x*@\n#@", H + "@# T\na\n#|@*x*@\n#@\n"),
    (H + "@# T\n#|@*b @@\"y\nz\"@@ c\n#|@>(p)*@\n#@", H + "@# T\n#|@*b @@\"y\nz\"@@ c\n#|@>(p)*@\n#@\n"),
    (H + "a\n|@^(n1) b\n@*c\n|@^(n2)*@", H + "a\n|@^(n1) b\n@*c\n|@^(n2)*@\n"),
]


@pytest.mark.parametrize("source, canonical", ROUND_TRIPS)
def test_canonical_text_reads_back(source, canonical):
    assert brachy_fixed(source) == canonical


@pytest.mark.parametrize(
    "body",
    [
        "@@@.\n" * 1500,
        "@@@:\n" * 1500,
        "@# T\n" * 1500,
        "@@@!(koine)\n" * 1500,
        "@*" * 5000,
        "@@." * 5000,
        "@@@.\n" * 600 + "@*" * 600,
    ],
)
def test_deep_nesting_is_refused(body):
    assert error_of(H + body) == "document: nesting deeper than 1000 levels"


# The deepest nesting of each kind that is read, and the shallowest that is
# refused or fails deep down.
DEEPEST = [
    "@@@.\n" * 1000 + "x\n" + ".@@@\n" * 1000,
    "@*" * 1000 + "x" + "*@" * 1000,
    # an englossis resolves its dialektos at the deepest level
    "@@@!(koine)\n" * 1000 + "x\n" + "!@@@\n" * 1000,
    # blocks and inlines share one count: a lemma's groups count below its block
    "@# t\n" * 500 + "@# @@." + "@/" * 499 + "x" + "/@" * 499 + ".@@\n#@\n" + "#@\n" * 500,
    "@@@.\n" * 1001 + "x\n" + ".@@@\n" * 1001,
    "@@@.\n" * 900 + "@*" * 100 + "x" + "*@" * 100 + "\n" + ".@@@\n" * 900,
    "@@@.\n" * 999 + "@*x\n" + ".@@@\n" * 999,
    "@^\n" * 999 + "x\n",
]


def outcome(call, text):
    try:
        return call(text)
    except velra.VelraError as e:
        return str(e)


def test_deepest_documents_in_a_thread_with_a_small_stack():
    # Nesting costs heap, not stack: such a thread reads and writes what the
    # main thread does, and fails where it fails.
    texts = [H + body for body in DEEPEST]

    def run():
        return [outcome(f, text) for text in texts for f in (velra.check, velra.brachy)]

    assert run_in_small_stack(run, 64 * 1024) == run()


@pytest.mark.parametrize(
    "body, message",
    [
        # the first failure in reading order wins, however deep it stands
        ("@@@.\n" + "x @?\n", "doc.vld:4:3: undefined sim `@?`"),
        ("@@@.\n" * 500 + "@?\n" + "@@@.\n" * 600, "doc.vld:503:1: undefined sim `@?`"),
        ("@@@.\n" * 999 + "@# @?\n", "doc.vld:1002:1: undefined sim `@?`"),
        ("@@@.\n" * 999 + "@# @*t\n", "doc.vld:1002:4: unmatched sim `@*` (episim not found)"),
        ("@*" * 999 + "@?" + "*@" * 999, "doc.vld:3:1999: undefined sim `@?*`"),
        ("@*" * 1000 + "x\n\n@@@@@\n", "doc.vld:3:2002: unmatched sim `@*` (episim not found)"),
        ("@# t\n" + "@@@.\nx\n#@\n", "doc.vld:6:2: undefined sim `@`"),
        # the depth counts a container once its opener is read, a text once
        # it is read as inlines
        ("@@@.\n" * 1001 + "x\n", "document: nesting deeper than 1000 levels"),
        ("@@@.\n" * 1001 + "@?\n", "doc.vld:1004:1: undefined sim `@?`"),
        ("@@@.\n" * 1000 + "@*x\n", "document: nesting deeper than 1000 levels"),
        ("@@@.\n" * 1000 + "@# @*t*@\nx\n#@\n", "document: nesting deeper than 1000 levels"),
        ("@*" * 1001 + "x", "document: nesting deeper than 1000 levels"),
        ("@@@.\n" * 1000 + "@@@!(nosuch)\nx\n!@@@\n", "cannot resolve dialektos `nosuch`: no local .lektos/.dia file"),
        ("@@@.\n" * 1000 + "x\n" + ".@@@ junk\n" + ".@@@\n" * 999, "doc.vld:1004:1: unexpected content after `.@@@`: `junk`"),
    ],
)
def test_which_failure_wins(body, message):
    assert error_of(H + body) == message


def test_nesting_below_the_limit():
    n = 900
    src = H + "@@@.\n" * n + "x\n" + ".@@@\n" * n
    out = brachy_fixed(src)
    assert out.count("@@@.\n") == n
    inline = H + "@*" * n + "x" + "*@" * n
    assert brachy_fixed(inline) == inline + "\n"


def test_long_lines():
    line = "word " * 200000
    assert velra.brachy(H + line) == H + line + "\n"
    many = "@*x*@ " * 100000
    assert velra.brachy(H + many) == H + many + "\n"
    with pytest.raises(velra.VelraError):
        velra.brachy(H + "@" + "*" * 1000000)


CUSTOM = """@@@!velra

@=== box
@<<[(taxis)] [lemma]
grammata
>>@ [hypograph]
===@

@=== fence
@[[
grammata
[[@
===@

@=== caption
@$ lemma
grammata
$@ hypograph
===@

@=== bare
@%
grammata
%@
===@

@=== numbered
@&(taxis)
stichos
&@
===@

@=== dup
@+ grammata +@
===@

@=== dup
@++ grammata ++@
===@

@=== control
@\x01 grammata \x01@
===@
"""


@pytest.fixture
def custom(tmp_path):
    (tmp_path / "mine.lektos").write_text(CUSTOM)
    path = str(tmp_path / "doc.vld")
    head = "@@@!mine\n\n"

    def run(body):
        try:
            return brachy_fixed(head + body, path)[len(head) :]
        except velra.VelraError as e:
            return "error: " + str(e).replace(path, "doc.vld")

    return run


@pytest.mark.parametrize(
    "body, result",
    [
        # closers: bracket-matched, plain mirror, braced name
        ("@<<(2) T\nx\n>>@ cap", "@<<(2) T\nx\n>>@ cap\n"),
        ("@{box} T\nx\n{box}@.g", "@<< T\nx\n>>@.g\n"),
        ("@<< T\nx\n<<@", "error: doc.vld:5:3: undefined sim `@`"),
        ("@<< T\nx", "error: doc.vld:3:1: unmatched sim `block closed by `>>@` (opened near here)` (episim not found)"),
        ("@[[\nx\n[[@", "@[[\nx\n[[@\n"),
        # presence rules
        ("@$ T\nx\n$@ h", "@$ T\nx\n$@ h\n"),
        ("@$ T\nx\n$@(o)", "error: doc.vld:5:1: sim `caption` requires a hypograph"),
        ("@$\nx\n$@ h", "error: doc.vld:3:1: sim `caption` requires a lemma"),
        # comments alone would be written back as nothing
        ("@$ @@@/ c /@@@\nx\n$@ h", "error: doc.vld:3:1: sim `caption` requires a lemma"),
        ("@$ T\nx\n$@ @@/ c", "error: doc.vld:5:1: sim `caption` requires a hypograph"),
        ("@% words\nx\n%@", "error: doc.vld:3:1: sim `bare` does not support a lemma"),
        ("@%   \nx\n%@", "@%\nx\n%@\n"),
        ("@%() x", "error: doc.vld:3:5: invalid onym identifier ``"),
        # a line can open a block only where its sim takes a taxis
        ("@%(3) x", "@%(3) x\n"),
        ("|@&(3) x", "|@&(3) x\n"),
        ("@&\nl\n&@", "error: doc.vld:3:1: sim `numbered` requires a taxis"),
        ("@& (1)\nl\n&@", "error: doc.vld:3:1: sim `numbered` requires a taxis"),
        ("@&(1)\nl\n&@", "@&(1)\nl\n&@\n"),
        ("@&()\nl\n&@", "@&()\nl\n&@\n"),
        ("@&(x) is a deixis", "@&(x) is a deixis\n"),
        # a name two sims bear cannot be written in braces
        ("@{dup}x{dup}@", "error: doc.vld:3:1: sim name `dup` is duplicated in this dialektos and not plerographically addressable"),
        ("a @{dup}x", "error: doc.vld:3:3: sim name `dup` is duplicated in this dialektos and not plerographically addressable"),
        ("@+a@++b++@+@", "@+a@++b++@+@\n"),
        # a closer that begins with a control character ends its text run too
        ("a @\x01x y\x01@ b", "a @\x01x y\x01@ b\n"),
    ],
)
def test_custom_dialektos(custom, body, result):
    assert custom(body) == result
