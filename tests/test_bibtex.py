import pytest

import velra
from helpers import after_header, endo

HEADER = "@@@!quivesta\n"
PREFIX = "missing or unreadable resource: bibtex import: "


def bib(text):
    return after_header("bibtex", text, HEADER)


def entry(key, type_, *fields):
    inner = "\n".join("@: %s\n%s:@\n" % (name, value + "\n" if value else "") for name, value in fields)
    return "@& %s\n%s&@.%s\n" % (key, inner, type_)


@pytest.mark.parametrize("text", ["", " \n\t\r\n", "\u00a0\u3000\u2028", "@comment{x}", "@Comment junk {a {b} c}\n"])
def test_no_entries(text):
    assert bib(text) == ""


ENTRIES = [
    (
        "@Article{knuth84, title = {Literate  Programming}, year = 1984}",
        [entry("knuth84", "article", ("title", "Literate Programming"), ("year", "1984"))],
    ),
    ("@misc{k}", [entry("k", "misc")]),
    ("@MISC {\n  k ,\n}", [entry("k", "misc")]),
    ("@misc{k, title = \"a {b\"}", [entry("k", "misc", ("title", "a {b"))]),
    ("@misc{k, title = {A {B} C}}", [entry("k", "misc", ("title", "A {B} C"))]),
    ("@misc{k, title = {x} year = 2}", [entry("k", "misc", ("title", "x"), ("year", "2"))]),
    ("@misc{k,,, Key-Word_2 = 0042,}", [entry("k", "misc", ("key-word_2", "0042"))]),
    ("@misc{k, a = 1, a = 2}", [entry("k", "misc", ("a", "1"), ("a", "2"))]),
    ("@misc{k, t = { \\emph{x}\n\t y\u00a0 }}", [entry("k", "misc", ("t", "\\emph{x} y"))]),
    ("@misc{k,t=\"\"}", [entry("k", "misc", ("t", ""))]),
    ("@misc{k,t={}}", [entry("k", "misc", ("t", ""))]),
    ("@misc{k, note = {a@b|c}}", [entry("k", "misc", ("note", "a\\@b|c"))]),
    ("@misc{k, t = {\u00e9 \u65e5}}", [entry("k", "misc", ("t", "\u00e9 \u65e5"))]),
    (
        "@COMMENT{anything {nested} here}\n@book{b1, year=1}\n\n@comment x }{ { } y}@misc{m}",
        [entry("b1", "book", ("year", "1")), entry("m", "misc")],
    ),
    ("@misc{k@x, t=1}", [entry("k\\@x", "misc", ("t", "1"))]),
    # a line break inside a key would cut the written opener line
    ("@misc{a\n  b, t=1}", [entry("a b", "misc", ("t", "1"))]),
]


@pytest.mark.parametrize("text, entries", ENTRIES)
def test_entries(text, entries):
    assert bib(text) == "".join("\n" + e for e in entries)


def test_output_is_a_quivesta_document():
    out = endo("bibtex", "@book{b, title = {T}, year = 2001}\n@article{a, author = \"X\"}")
    assert velra.check(out) == "document"
    assert velra.brachy(out) == out


@pytest.mark.parametrize(
    "text, message",
    [
        ("% comment\n@misc{k}", "expected `@` at an entry, found `%`"),
        ("@misc{k} prose", "expected `@` at an entry, found `p`"),
        ("\u00e9", "expected `@` at an entry, found `\u00e9`"),
        ("\U0001f600@misc{k}", "expected `@` at an entry, found `\U0001f600`"),
        ("@", "entry without a type"),
        ("@ misc{k}", "entry without a type"),
        ("@1{k}", "entry without a type"),
        ("@string{x = \"y\"}", "@string is not supported"),
        ("@PreAmble{x}", "@preamble is not supported"),
        ("@comment", "unterminated @comment"),
        ("@comment{a{b}", "unterminated @comment"),
        ("@misc", "expected `{` after @misc"),
        ("@Misc(k, t=1)", "expected `{` after @misc"),
        ("@misc{", "@misc entry without a citation key"),
        ("@misc{ , t=1}", "@misc entry without a citation key"),
        ("@misc{k", "unterminated @misc{k}"),
        ("@misc{k,", "unterminated @misc{k}"),
        ("@misc{k, a = 1", "unterminated @misc{k}"),
        ("@misc{k, a = {x}\n", "unterminated @misc{k}"),
        ("@misc{k, %}", "malformed field in @misc{k}"),
        ("@misc{k, a = 1 ; }", "malformed field in @misc{k}"),
        ("@misc{k, a}", "field `a` without `=`"),
        ("@misc{k, year = 19a}", "field `a` without `=`"),
        ("@misc{k, Title", "field `title` without `=`"),
        ("@misc{k, a = \"x}", "unterminated quoted value of `a`"),
        ("@misc{k, a = {x{y}", "unterminated braced value of `a`"),
        ("@misc{k, author = Knuth}", "unsupported value form for `author` (macros/concatenation are out of subset)"),
        ("@misc{k, a = \"x\" # \"y\"}", "malformed field in @misc{k}"),
        ("@misc{k, a =", "unsupported value form for `a` (macros/concatenation are out of subset)"),
        ("@misc{k}\n@misc{j, t = x}", "unsupported value form for `t` (macros/concatenation are out of subset)"),
        ("@misc{k, t = " + "{" * 100_000, "unterminated braced value of `t`"),
        ("@comment" + "{" * 100_000, "unterminated @comment"),
    ],
    ids=lambda v: v[:24],
)
def test_errors(text, message):
    with pytest.raises(velra.VelraError) as info:
        endo("bibtex", text)
    assert info.value.args == (PREFIX + message,)


def test_scheme_is_refused_after_the_import():
    with pytest.raises(velra.VelraError) as info:
        endo("bibtex", "@misc{k}", scheme="kjv")
    assert info.value.args == ("scheme applies to usfm/usx/osis only",)
    with pytest.raises(velra.VelraError) as info:
        endo("bibtex", "@misc{k", scheme="kjv")
    assert info.value.args == (PREFIX + "unterminated @misc{k}",)


@pytest.mark.parametrize(
    "text, start, end",
    [
        ("@misc{k, t = " + "{" * 100_000 + "}" * 100_000 + "}", "@& k\n@: t\n{{{", "}}}\n:@\n&@.misc"),
        ("@misc{k, t=1}" * 50_000, "@& k\n", "&@.misc"),
        ("@misc{k" + ", t=1" * 50_000 + "}", "@& k\n", "&@.misc"),
        (" " * 100_000 + "@misc{k," + " " * 100_000 + "}", "@& k\n", "&@.misc"),
    ],
    ids=lambda v: v[:16],
)
def test_large_inputs_finish(text, start, end):
    out = bib(text)[1:].rstrip("\n")
    assert (out[: len(start)], out[-len(end) :]) == (start, end)
