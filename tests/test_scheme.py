import pytest

import velra
from helpers import endo, run_in_small_stack

HEADER = "@@@!vl-usfm\n\n"


def usfm(text, scheme):
    return endo("usfm", text, scheme=scheme)


def test_chapter_and_verse_become_milestones():
    out = usfm("\\id GEN\n\\c 1\n\\p\n\\v 1 Text", "kjv")
    assert out == HEADER + '@# gen\n@("kjv:gen.1")\n\n@("kjv:gen.1.1") Text\n#@\n'


def test_chapter_does_not_leak_into_the_next_book():
    out = usfm("\\id GEN\n\\c 1\n\\p\n\\v 1 a\n\\c 2\n\\p\n\\v 1 b\n\\id EXO\n\\p\n\\v 1 c\n\\c 1\n\\p\n\\v 2 d", "s")
    assert out == HEADER + (
        '@# gen\n@("s:gen.1")\n\n@("s:gen.1.1") a\n\n@("s:gen.2")\n\n@("s:gen.2.1") b\n#@\n\n'
        '@# exo\n@|(1) c\n\n@("s:exo.1")\n\n@("s:exo.1.2") d\n#@\n'
    )


@pytest.mark.parametrize(
    "text, expected",
    [
        # a chapter without its number names no position: both keep their numbers
        ("\\c\n\\p\n\\v 3 x", '@##()\n\n@|(3) x\n'),
        ("\\c 3\n\\p\n\\v 1-2 x", '@("s:gen.3")\n\n@("s:gen.3.1-2") x\n'),
        # verses inside poetry, typed blocks, phrases and notes
        ("\\c 1\n\\q\n\\v 1 a", '@("s:gen.1")\n\n@~\n@,@("s:gen.1.1") a,@.q1\n~@\n'),
        ("\\c 1\n\\s head \\v 2 x", '@("s:gen.1")\n\n@_head @("s:gen.1.2") x_@.s1\n'),
        (
            "\\c 1\n\\p \\wj a \\v 3 b\\wj* \\f + \\ft c\\f*",
            '@("s:gen.1")\n\n@,a @("s:gen.1.3") b,@.wj @^c^@.f\n',
        ),
        # nothing to rewrite
        ("\\p plain \\bd text\\bd*", "plain @,text,@.bd\n"),
    ],
)
def test_rewrites_in_place(text, expected):
    assert usfm("\\id GEN\n" + text, "s") == HEADER + "@# gen\n" + expected + "#@\n"


@pytest.mark.parametrize("scheme", ["kjv", "vrs\u00e9", "a-2"])
def test_scheme_is_used_as_given(scheme):
    out = usfm("\\id GEN\n\\c 1", scheme)
    assert out == HEADER + '@# gen\n@("%s:gen.1")\n#@\n' % scheme


@pytest.mark.parametrize("scheme", ["", " kjv ", "KJV", "a b:c", "x:y", "x:", "2a", "a--b", "a-"])
@pytest.mark.parametrize(
    "fmt, text",
    [
        ("usfm", "\\id GEN\n\\c 1"),
        ("usx", '<usx><book code="GEN"/><chapter number="1"/></usx>'),
        ("osis", '<div type="book" osisID="Gen"><chapter n="1"/></div>'),
    ],
)
def test_a_scheme_that_is_no_genos_is_refused(fmt, text, scheme):
    # "x:y" would read back as the scheme x; with "x:" no milestone would be made
    with pytest.raises(velra.VelraError) as info:
        velra.endo(fmt, text, scheme)
    assert info.value.args == ("invalid milestone scheme `%s`" % scheme,)


def test_verse_in_a_note():
    osis = '<div type="book" osisID="Gen"><chapter n="1"/><p>a<note>b <hi><verse n="4"/>c</hi></note></p></div>'
    assert endo("osis", osis, "s") == HEADER + '@# gen\n@("s:gen.1")\n\na@^b @("s:gen.1.4") c^@.f\n#@\n'


def test_usx_and_osis_take_a_scheme():
    usx = '<usx><book code="PSA"/><chapter number="23"/><para style="q1"><verse number="1"/>The Lord</para></usx>'
    assert endo("usx", usx, "lxx") == HEADER + '@# psa\n@("lxx:psa.23")\n\n@~\n@,@("lxx:psa.23.1") The Lord,@.q1\n~@\n#@\n'
    osis = '<div type="book" osisID="Ps"><chapter n="23"/><lg><l><verse n="1"/>The Lord</l></lg></div>'
    assert endo("osis", osis, "lxx") == HEADER + '@# ps\n@("lxx:ps.23")\n\n@~\n@,@("lxx:ps.23.1") The Lord,@.q1\n~@\n#@\n'


@pytest.mark.parametrize(
    "fmt, text",
    [
        ("usfm", "\\id GEN\n\\c 1\n\\p\n\\v 1 a"),
        ("usx", '<book code="GEN"/><chapter number="1"/><para style="p"><verse number="1"/>a</para>'),
        ("osis", '<div type="book" osisID="Gen"><chapter n="1"/><p><verse n="1"/>a</p></div>'),
    ],
)
def test_no_scheme_leaves_the_numbers(fmt, text):
    out = endo(fmt, text)
    assert out == endo(fmt, text, None) == endo(format=fmt, text=text, scheme=None)
    assert out == HEADER + "@# gen\n@##(1)\n\n@|(1) a\n#@\n"


@pytest.mark.parametrize(
    "fmt, text, message",
    [
        ("usfm", "\\p x", "missing or unreadable resource: usfm import: missing \\id"),
        ("usx", "", "missing or unreadable resource: usx import: missing <book code>"),
        ("osis", "<osis/>", "missing or unreadable resource: osis import: no book div found"),
    ],
)
def test_import_error_with_a_scheme(fmt, text, message):
    with pytest.raises(velra.VelraError) as info:
        endo(fmt, text, scheme="kjv")
    assert info.value.args == (message,)


def test_verses_at_the_deepest_level_in_a_small_stack():
    text = "\\id GEN\n\\c 1\n\\p " + "\\bd " * 999 + "\\v 2 x"
    out = run_in_small_stack(lambda: velra.endo("usfm", text, scheme="s"), 64 * 1024)
    assert out == usfm(text, "s")
    assert '@("s:gen.1.2") x' in out
