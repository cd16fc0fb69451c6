import pytest

import velra
from helpers import endo, endo_in_small_stack

HEADER = "@@@!vl-usfm\n\n"
UNREADABLE = "missing or unreadable resource: osis import: "


def osis(body):
    return '<osis><osisText osisIDWork="KJV"><header><work osisWork="KJV"/></header>%s</osisText></osis>' % body


def book(content, osis_id="Gen"):
    """The canonical body of one book div holding `content`."""
    out = endo("osis", osis('<div type="book" osisID="%s">%s</div>' % (osis_id, content)))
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
    # a paragraph that is only white space is none, and ends no verse block
    ("<lg><l>A</l></lg><p> </p><lg><l>B</l></lg>", "@~\n@,A,@.q1\n\n@,B,@.q1\n~@\n"),
    ('<lg><l>A</l><verse osisID="Gen.1.2"/></lg><title> T </title>', "@~\n@,A,@.q1\n@,@|(2),@.q1\n~@\n\n@_T_@.s1\n"),
    # trimmed at the paragraph's and a phrase's edges, through elements whose markup goes
    ('<p> <w> a </w> <hi type="bold"> b </hi> </p>', "a  @,b,@.bd\n"),
    ("<p><note> <reference> r </reference> n </note></p>", "@^@,r,@.fr n^@.f\n"),
    ('<p>a<chapter osisID="Gen.2"/> <verse osisID="Gen.2.1"/>b </p>', "a\n\n@##(2)\n\n@|(1) b\n"),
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


def canonical_book(content):
    return endo("osis", '<div type="book" osisID="Gen">%s</div>' % content)[len(HEADER + "@# gen\n") : -len("#@\n")]


VERSE_TEXT = [
    # verses straight in the chapter read as one paragraph, up to the next block-level element
    (
        '<chapter osisID="Gen.1"><verse osisID="Gen.1.1">In the beginning</verse>\n'
        '<verse osisID="Gen.1.2">And the earth</verse></chapter>',
        "@##(1)\n\n@|(1) In the beginning @|(2) And the earth\n",
    ),
    (
        '<chapter osisID="Gen.1" sID="Gen.1"/><verse osisID="Gen.1.1" sID="Gen.1.1"/>In the <w lemma="H">beginning</w>'
        '<note>Or, first</note>.<verse eID="Gen.1.1"/>\n<verse osisID="Gen.1.2" sID="Gen.1.2"/>And<verse eID="Gen.1.2"/>'
        '<chapter eID="Gen.1"/>',
        "@##(1)\n\n@|(1) In the beginning@^Or, first^@.f. @|(2) And\n",
    ),
    (
        '<verse osisID="Mat.1.1"/>He said, <q who="Jesus">Follow me</q> <milestone type="x-p"/><lb/>now',
        "@|(1) He said, @,Follow me,@.wj now\n",
    ),
    # a block-level element ends the paragraph; the open verse's text goes on after it
    (
        '<verse sID="Ps.3.1"/><title type="psalm">A Psalm</title>LORD, how<verse eID="Ps.3.1"/>'
        '<lg><l>Many</l></lg><verse osisID="Ps.3.2">rise</verse><p>x</p>',
        "@|(1)\n\n@_A Psalm_@.d\n\nLORD, how\n\n@~\n@,Many,@.q1\n~@\n\n@|(2) rise\n\nx\n",
    ),
    (
        '<verse osisID="Gen.1.31"/>a<chapter osisID="Gen.2"/><verse osisID="Gen.2.1"/>b<div type="paragraph">c</div>',
        "@|(31) a\n\n@##(2)\n\n@|(1) b\n\nc\n",
    ),
    ('<p>x</p><verse eID="Gen.1.1"/> <p>y</p>', "x\n\ny\n"),
    ('<p><verse sID="Gen.1.1"/>a</p> b<verse eID="Gen.1.1"/>', "@|(1) a\n\nb\n"),
    # a chapter start inside a paragraph breaks it, and the paragraph goes on after it
    ('<p>a<chapter osisID="Gen.2"/>b</p>', "a\n\n@##(2)\n\nb\n"),
    (
        '<p><verse osisID="Gen.1.31"/>a <chapter eID="Gen.1"/><chapter sID="Gen.2" osisID="Gen.2"/>'
        '<verse osisID="Gen.2.1"/>b</p>',
        "@|(31) a\n\n@##(2)\n\n@|(1) b\n",
    ),
    ('<p><chapter n="2"/></p><p>a<chapter/>b<chapter osisID="Gen.3">c</chapter></p>', "@##(2)\n\nab\n\n@##(3)\n\nc\n"),
    # verses between the lines of a line group begin the next line
    (
        '<lg><verse sID="Ps.3.2"/><l>Many</l><l>there be<verse eID="Ps.3.2"/></l><verse sID="Ps.3.3"/>'
        '<verse eID="Ps.3.3"/></lg><lg><verse osisID="Ps.3.4"><l>I cried</l></verse></lg>',
        "@~\n@,@|(2) Many,@.q1\n@,there be,@.q1\n@,@|(3),@.q1\n\n@,@|(4) I cried,@.q1\n~@\n",
    ),
]


@pytest.mark.parametrize("content, expected", VERSE_TEXT)
def test_verse_text_outside_paragraphs_and_chapters_inside_them(content, expected):
    assert canonical_book(content) == expected


@pytest.mark.parametrize(
    "content, message",
    [
        # no verse open: before the first verse, after a verse end or a chapter
        ('<chapter osisID="Gen.1"/>In', "bare text at block level: `In`"),
        ('<verse osisID="Gen.1.1"/>a<verse eID="Gen.1.1"/><title>t</title>b', "bare text at block level: `b`"),
        ('<verse osisID="Gen.1.1"/>a<chapter eID="Gen.1"/>b', "bare text at block level: `b`"),
        ('<verse osisID="Gen.1.1"/>a</chapter><w>b</w>', 'unexpected Open { name: "w", attrs: [], self_closing: false } at block level'),
        # a chapter cannot break the paragraph from inside a phrase
        ('<p>a <hi>b<chapter osisID="Gen.2"/></hi></p>', "unexpected <chapter/> in inline content"),
        ('<verse osisID="Gen.1.1"/>a<br/>', "unexpected <br/> in inline content"),
        ('<verse osisID="Gen.1.1"/>a', "unterminated <div>"),
    ],
)
def test_verse_text_errors(content, message):
    with pytest.raises(velra.VelraError) as info:
        endo("osis", '<div type="book" osisID="Gen">%s' % content + ("</div>" if "unterminated" not in message else ""))
    assert info.value.args == (UNREADABLE + message,)


PASSAGE = "@@@!vl-usfm\n\n@# gen\n@##(1)\n\n@|(1) In the beginning.\n\n@|(2) And the earth@^@,1.2,@.fr Or, waste^@.f was void.\n#@\n"
USFM_PASSAGE = "\\id GEN\n\\c 1\n\\p\n\\v 1 In the beginning.\n\\p\n\\v 2 And the earth\\f + \\fr 1.2 \\ft Or, waste\\f* was void.\n"
USX_PASSAGE = (
    '<usx version="3.0"><book code="GEN" style="id"/><chapter number="1" style="c"/>'
    '<para style="p"><verse number="1" style="v"/>In the beginning.</para>'
    '<para style="p"><verse number="2" style="v"/>And the earth<note caller="+" style="f"><char style="fr">1.2</char> '
    '<char style="ft">Or, waste</char></note> was void.</para></usx>'
)
OSIS_NOTE = "<note><reference>1.2</reference> Or, waste</note>"
OSIS_PASSAGES = [
    # milestones inside paragraphs
    '<chapter osisID="Gen.1"/><p><verse osisID="Gen.1.1"/>In the beginning.</p>'
    '<p><verse osisID="Gen.1.2"/>And the earth%s was void.</p>' % OSIS_NOTE,
    # start and end milestones, the chapter start inside the first paragraph
    '<p><chapter sID="Gen.1" osisID="Gen.1"/><verse sID="Gen.1.1" osisID="Gen.1.1"/>In the beginning.<verse eID="Gen.1.1"/></p>'
    '<p><verse sID="Gen.1.2" osisID="Gen.1.2"/>And the earth%s was void.<verse eID="Gen.1.2"/></p><chapter eID="Gen.1"/>'
    % OSIS_NOTE,
    # verse containers straight in the chapter, paragraphs as divs
    '<chapter osisID="Gen.1"><div type="paragraph"><verse osisID="Gen.1.1">In the beginning.</verse></div>'
    '<div type="paragraph"><verse osisID="Gen.1.2">And the earth%s was void.</verse></div></chapter>' % OSIS_NOTE,
]


@pytest.mark.parametrize("passage", OSIS_PASSAGES)
def test_one_passage_in_usfm_usx_and_osis(passage):
    assert endo("usfm", USFM_PASSAGE) == PASSAGE
    assert endo("usx", USX_PASSAGE) == PASSAGE
    assert endo("osis", osis('<div type="book" osisID="Gen">%s</div>' % passage)) == PASSAGE


def test_a_whole_bible_file():
    text = """<?xml version="1.0" encoding="UTF-8"?>
<osis xmlns="http://www.bibletechnologies.net/2003/OSIS/namespace"
      xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:schemaLocation="http://www.bibletechnologies.net/2003/OSIS/namespace osisCore.xsd">
<osisText osisIDWork="KJV" osisRefWork="defaultReferenceScheme" xml:lang="en">
<header>
  <work osisWork="KJV"><title>King James Version</title><refSystem>Bible.KJV</refSystem></work>
</header>
<div type="x-testament">
<div type="book" osisID="Ps" canonical="true">
<title type="main" short="Psalms">The Book of Psalms</title>
<chapter osisID="Ps.1" sID="Ps.1" n="1"/>
<title type="chapter">Psalm 1</title>
<verse osisID="Ps.1.1" sID="Ps.1.1"/>Blessed <transChange type="added">is</transChange> the man<verse eID="Ps.1.1"/>
<verse osisID="Ps.1.2" sID="Ps.1.2"/>But his delight<lb/> <hi type="italic">is</hi> in the law.<verse eID="Ps.1.2"/>
<lg>
  <l level="1"><verse osisID="Ps.1.3" sID="Ps.1.3"/>And he shall be</l>
  <l level="2">like a tree<verse eID="Ps.1.3"/></l>
</lg>
<chapter eID="Ps.1"/>
</div>
</div>
</osisText>
</osis>
"""
    assert endo("osis", text) == (
        HEADER + "@# ps\n@_Psalms_@.h\n\n@_The Book of Psalms_@.mt1\n\n@##(1)\n\n@_Psalm 1_@.s1\n\n"
        "@|(1) Blessed @,is,@.add the man @|(2) But his delight @,is,@.it in the law.\n\n"
        "@~\n@,@|(3) And he shall be,@.q1\n@,like a tree,@.q2\n~@\n#@\n"
    )


def test_document_level():
    text = (
        "<?xml version='1.0'?>\n<osis><osisText><header><title>Gone</title></header><title>Also gone</title>"
        '<div type="bookGroup"><div type="book" osisID="Matt"><p>a</p></div>'
        '<div type="book" osisID="Gen"><p>b</p></div></div><header/></osisText></osis>\n'
    )
    assert endo("osis", text) == HEADER + "@# matt\na\n#@\n\n@# gen\nb\n#@\n"


@pytest.mark.parametrize(
    "text, message",
    [
        ("", UNREADABLE + "no book div found"),
        (osis("<div><p>x</p></div>"), UNREADABLE + 'unexpected Open { name: "p", attrs: [], self_closing: false } at document level'),
        ("<osis>stray</osis>", UNREADABLE + 'unexpected Text("stray") at document level'),
        ("<osis></p>", UNREADABLE + 'unexpected Close("p") at document level'),
        ('<div type="book"></div>', UNREADABLE + "book div without an osisID"),
        ('<div type="book" osisID=""><p>x</p></div>', UNREADABLE + "book div without an osisID"),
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
        endo("osis", text)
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
        endo("osis", '<div type="book" osisID="Gen">%s</div>' % content)
    assert str(info.value) == TOO_DEEP


def test_deep_wrappers_are_counted_not_recursed():
    assert book("<div>" * 100_000 + "<p>x</p>" + "</div>" * 100_000) == "x\n"


@pytest.mark.parametrize(
    "levels",
    [
        # a paragraph's content and a line are a level each, as is every group
        lambda n: "<p>" + "<hi>" * (n - 1) + "x" + "</hi>" * (n - 1) + "</p>",
        lambda n: "<p>" + "<note>" * (n - 1) + "x" + "</note>" * (n - 1) + "</p>",
        lambda n: "<lg>" * (n - 1) + "<l>x</l>" + "</lg>" * (n - 1),
        lambda n: "<lg>" * (n - 2) + "<l><hi>x</hi></l>" + "</lg>" * (n - 2),
    ],
)
def test_deepest_nesting_reads_alike_in_a_small_stack(levels):
    texts = ['<div type="book" osisID="G">%s</div>' % levels(n) for n in (1000, 1001)]
    main = [endo("osis", texts[0]), TOO_DEEP]
    with pytest.raises(velra.VelraError, match=TOO_DEEP):
        endo("osis", texts[1])
    assert endo_in_small_stack("osis", texts, 64 * 1024) == main
