import pytest

import velra
from small_stack import assert_deep_imports_end_cleanly

HEADER = "@@@!vl-usfm\n\n"
UNREADABLE = "missing or unreadable resource: osis import: "


def osis(body):
    return '<osis><osisText osisIDWork="KJV"><header><work osisWork="KJV"/></header>%s</osisText></osis>' % body


def book(content, osis_id="Gen"):
    """The canonical body of one book div holding `content`."""
    out = velra.endo("osis", osis('<div type="book" osisID="%s">%s</div>' % (osis_id, content)))
    start = "%s@# %s\n" % (HEADER, osis_id.lower())
    assert out.startswith(start) and out.endswith("#@\n"), out
    return out[len(start) : -len("#@\n")]


MILESTONES = '<chapter osisID="Gen.1"/><p><verse osisID="Gen.1.1"/>In the beginning</p>'
CONTAINERS = '<chapter osisID="Gen.1"><p><verse osisID="Gen.1.1">In the beginning</verse></p></chapter>'


@pytest.mark.parametrize("content", [MILESTONES, CONTAINERS, MILESTONES + '<chapter eID="Gen.1"/>'])
def test_milestone_and_container_forms_agree(content):
    assert book(content) == "@##(1)\n\n@|(1) In the beginning\n"


BOOK = [
    # chapter and verse numbers: n, then the last part of osisID, then of sID
    ('<chapter n="7" osisID="Gen.1"/><chapter sID="Gen.2"/><chapter/>', "@##(7)\n\n@##(2)\n"),
    ('<p>a<verse sID="Gen.1.2"/>b<verse eID="Gen.1.2"/>c<verse osisID="v"/> d</p>', "a @|(2) bc @|(v) d\n"),
    # sections and wrappers are transparent; the book ends at its own end tag
    ('<div type="section"><title>Sec</title><p>x</p></div><p>y</p>', "@_Sec_@.s1\n\nx\n\ny\n"),
    ("<div/><div><div></div></div><p>z</p>", "z\n"),
    # titles
    (
        '<title type="main" short="Genesis">The First Book of Moses</title>',
        "@_Genesis_@.h\n\n@_The First Book of Moses_@.mt1\n",
    ),
    (
        '<title type="psalm">A</title><title type="scope">B</title><title type="parallel">C</title>'
        '<title type="acrostic">D</title><title type="runningHead">E</title><title type="chapterLabel">F</title>'
        '<title type="x-other" short="s">G</title>',
        "@_A_@.d\n\n@_B_@.mr\n\n@_C_@.r\n\n@_D_@.qa\n\n@_E_@.h\n\n@_F_@.cl\n\n@_G_@.s1\n",
    ),
    ("<p> </p><title> </title><speaker> Moses </speaker>", "@__@.s1\n\n@_Moses_@.sp\n"),
    ("<p/><title/><p>x</p>", "@__@.s1\n\nx\n"),
    # poetry: line groups merge into the poetry block before them
    (
        '<lg><l level="1">A</l><l level="2">B</l></lg><lg><l>C</l></lg>',
        "@~\n@,A,@.q1\n@,B,@.q2\n\n@,C,@.q1\n~@\n",
    ),
    ("<lg><l>A</l><lg><l>B</l></lg><l>C</l></lg>", "@~\n@,A,@.q1\n\n@,B,@.q1\n\n@,C,@.q1\n~@\n"),
    ('<lg/><lg> </lg><lg><l sID="x"/></lg><p>x</p><lg><l> <verse osisID="Gen.1.3"/>v </l></lg>', "x\n\n@~\n@,@|(3) v,@.q1\n~@\n"),
    ('<lb/><lb>gone</lb><milestone type="x"/><q sID="q1"/><p>x</p>', "x\n"),
    # inline elements
    (
        '<p><q who="Jesus">Follow me</q> <q who="Peter">Lord</q> <catchWord>x</catchWord> <seg type="keyword">y</seg></p>',
        "@,Follow me,@.wj Lord x @,y,@.k\n",
    ),
    (
        '<p><hi type="bold">a</hi><hi type="italic">b</hi><hi type="small-caps">c</hi><hi type="normal">d</hi>'
        '<hi type="underline">e</hi><hi>f</hi></p>',
        "@,a,@.bd@,b,@.it@,c,@.sc@,d,@.no@,e,@.em@,f,@.em\n",
    ),
    (
        '<p><seg type="selah">a</seg><seg type="otPassage">b</seg><seg type="x-custom">c</seg><seg type="">d</seg>'
        "<seg>e</seg></p>",
        "@,a,@.qs@,b,@.qt@,c,@.x-custom|de\n",
    ),
    (
        '<p><name type="x-workTitle">Book</name> <name>Adam</name> <signed>P</signed> <foreign>T</foreign>'
        ' <divineName>L</divineName> <transChange type="added"> was </transChange></p>',
        "@,Book,@.bk Adam @,P,@.sig @,T,@.tl @,L,@.nd @,was,@.add\n",
    ),
    ('<p><a href="u">A</a><w lemma="s">B</w><reference>C</reference><rdg>D</rdg></p>', "ABCD\n"),
    ('<p><verse osisID="Gen.1.1"/><w>In</w> the<lb/><q/> <milestone/>end</p>', "@|(1) In the end\n"),
    ("<p>a &amp; b &lt; &apos;\n\t c</p>", "a & b < &apos; c\n"),
    # notes
    (
        '<p>a<note type="crossReference"><reference>Gen 1:1</reference></note></p>',
        "a@^@,Gen 1:1,@.xo^@.x\n",
    ),
    (
        '<p>a<note n="a"> <reference type="source">1.1</reference> Or, <hi type="italic">light</hi> <catchWord>w</catchWord> </note></p>',
        "a@^@,1.1,@.fr Or, light w^@.f\n",
    ),
    ('<p>a<note/><note><reference/>x<lb/></note></p>', "a@^x^@.f\n"),
    ('<p><note>a<q who="Jesus">b<hi>c</hi></q></note></p>', "@^ab@,c,@.em^@.f\n"),
]


@pytest.mark.parametrize("content, expected", BOOK)
def test_book_content(content, expected):
    assert book(content) == expected


def test_document_level():
    text = (
        "<?xml version='1.0'?>\n<osis><osisText><header><title>Gone</title></header><title>Also gone</title>"
        '<div type="bookGroup"><div type="book" osisID="Matt"><p>a</p></div>'
        '<div type="book" osisID="Gen"><p>b</p></div></div><header/></osisText></osis>\n'
    )
    assert velra.endo("osis", text) == HEADER + "@# matt\na\n#@\n\n@# gen\nb\n#@\n"


@pytest.mark.parametrize(
    "text, message",
    [
        ("", UNREADABLE + "no book div found"),
        (osis("<div><p>x</p></div>"), UNREADABLE + 'unexpected Open { name: "p", attrs: [], self_closing: false } at document level'),
        ("<osis>stray</osis>", UNREADABLE + 'unexpected Text("stray") at document level'),
        ("<osis></p>", UNREADABLE + 'unexpected Close("p") at document level'),
        ('<div type="book"></div>', UNREADABLE + "book div without an osisID"),
        ('<div type="book" osisID="Gen"> hello <p/></div>', UNREADABLE + "bare text at block level: `hello`"),
        ('<div type="book" osisID="Gen"><table/></div>', UNREADABLE + 'unexpected Open { name: "table", attrs: [], self_closing: true } at block level'),
        ('<div type="book" osisID="Gen"><q>x</q></div>', UNREADABLE + 'unexpected Open { name: "q", attrs: [], self_closing: false } at block level'),
        ('<div type="book" osisID="Gen"></p></div>', UNREADABLE + 'unexpected Close("p") at block level'),
        ('<div type="book" osisID="Gen"><p>x</p>', UNREADABLE + "unterminated <div>"),
        ('<div type="book" osisID="Gen"><p>x</div>', UNREADABLE + "unmatched </div>"),
        ('<div type="book" osisID="Gen"><title>x', UNREADABLE + "unterminated <title>"),
        ('<div type="book" osisID="Gen"><p><hi>x</p>', UNREADABLE + "unmatched </p>"),
        ('<div type="book" osisID="Gen"><p><hi>x', UNREADABLE + "unterminated <hi>"),
        ('<div type="book" osisID="Gen"><p><table>x</table></p></div>', UNREADABLE + "unsupported inline element <table>"),
        ('<div type="book" osisID="Gen"><p>x<br/></p></div>', UNREADABLE + "unexpected <br/> in inline content"),
        ('<div type="book" osisID="Gen"><lg>x</lg></div>', UNREADABLE + 'unexpected Text("x") in an lg'),
        ('<div type="book" osisID="Gen"><lg><p>x</p></lg></div>', UNREADABLE + 'unexpected Open { name: "p", attrs: [], self_closing: false } in an lg'),
        ('<div type="book" osisID="Gen"><lg></l></lg></div>', UNREADABLE + 'unexpected Close("l") in an lg'),
        ('<div type="book" osisID="Gen"><lg><l>x</l>', UNREADABLE + "unterminated <lg>"),
        ('<div type="book" osisID="Gen"><p><note>x</p></note></p></div>', UNREADABLE + "unmatched </p> in a note"),
        ('<div type="book" osisID="Gen"><p><note>x', UNREADABLE + "unterminated <note>"),
        # the XML layer keeps its own wording
        ("<osis><header>", "missing or unreadable resource: tei import: unterminated <header>"),
        ('<div type="book" osisID="Gen"><lb>', "missing or unreadable resource: tei import: unterminated <lb>"),
        ("<osis><", "missing or unreadable resource: tei import: unterminated tag"),
    ],
)
def test_errors(text, message):
    with pytest.raises(velra.VelraError) as info:
        velra.endo("osis", text)
    assert info.value.args == (message,)


TOO_DEEP = "osis import: nesting deeper than 1000 levels"


@pytest.mark.parametrize(
    "content",
    [
        "<p>" + "<hi>" * 100_000 + "x" + "</hi>" * 100_000 + "</p>",
        "<lg>" * 100_000 + "<l>x</l>" + "</lg>" * 100_000,
        "<p>" + "<note>" * 100_000,
    ],
)
def test_deep_nesting_is_refused(content):
    with pytest.raises(velra.VelraError) as info:
        velra.endo("osis", '<div type="book" osisID="Gen">%s</div>' % content)
    assert str(info.value) == TOO_DEEP


def test_deep_wrappers_are_counted_not_recursed():
    assert book("<div>" * 100_000 + "<p>x</p>" + "</div>" * 100_000) == "x\n"


def test_deep_nesting_in_a_thread_with_a_small_stack():
    book = '<div type="book" osisID="G">%s</div>'
    deep = [
        book % ("<p>" + "<hi>" * 900 + "x" + "</hi>" * 900 + "</p>"),
        book % ("<lg>" * 900 + "<l>x</l>" + "</lg>" * 900),
        book % ("<p>" + "<note>" * 900 + "x" + "</note>" * 900 + "</p>"),
    ]
    assert_deep_imports_end_cleanly("osis", deep, book % "<p>x</p>", HEADER + "@# g\nx\n#@\n")
