import pytest

import velra
from helpers import endo, endo_in_small_stack

LITERARY = "@@@!orvesta\n"
DICTIONARY = "@@@!merivesta\n"


def tei(text):
    return endo("tei", text)


def body(xml):
    """The canonical blocks of a literary document whose body holds `xml`."""
    out = tei("<TEI><text><body>" + xml + "</body></text></TEI>")
    if out == LITERARY:
        return ""
    assert out.startswith(LITERARY + "\n"), out
    return out[len(LITERARY) + 1 :]


def entries(xml):
    out = tei("<TEI><text><body>" + xml + "</body></text></TEI>")
    assert out.startswith(DICTIONARY + "\n"), out
    return out[len(DICTIONARY) + 1 :]


def error(text):
    with pytest.raises(velra.VelraError) as info:
        tei(text)
    return str(info.value)


PREFIX = "missing or unreadable resource: tei import: "


def body_error(xml):
    message = error("<body>" + xml + "</body>")
    assert message.startswith(PREFIX), message
    return message[len(PREFIX) :]


# ---- driver ----------------------------------------------------------------


@pytest.mark.parametrize("text", ["", " \n\t", "<?xml version='1.0'?><!-- c --><TEI></TEI>", "<TEI.2/>"])
def test_documents_without_blocks(text):
    assert tei(text) == LITERARY


DOCUMENT_LEVEL = [
    ("<body><div2><head>A</head><p>x</p></div2></body>", "@=== A\nx\n===@\n"),
    ("<pb/><pb></pb><gap/><body><p>x</p></body>", "x\n"),
    ("<TEI><back><p>gone</p></back><standOff>x</standOff><interpGrp/><body><p>y</p></body></TEI>", "y\n"),
    ("<TEI><front/><p>skipped</p></front><body><p>y</p></body></TEI>", "y\n"),
    # front matter: titles and authors, an argument, an epigraph; other front elements are skipped
    (
        "<front><docTitle><titlePart>A<note>n</note></titlePart></docTitle><docAuthor>B</docAuthor>"
        "<byline>C</byline><argument><p>arg</p></argument><epigraph><p>e</p></epigraph>"
        "<div><p>skipped</p></div><pb/></front><body><p>x<note>m</note></p></body>",
        '@=A@^(n1)=@\n\n@=:B:=@\n\n@=:C:=@\n\n@="\narg\n"=@\n\n@"/\ne\n/"@\n\nx@^(n2)\n\n@^\nm\n^@(n2)\n',
    ),
    # a head that no division takes ends as an annotation
    ("<body><head>Loose</head><div><p>a</p><head>H</head></div></body>", "@,Loose,@.head\n\na\n\n@,H,@.head\n"),
    ("<body><quote><p>x</p><head>H</head></quote></body>", '@"\nx\n\n@,H,@.head\n"@\n'),
]


@pytest.mark.parametrize("text, expected", DOCUMENT_LEVEL)
def test_document_level(text, expected):
    out = tei(text)
    assert out == LITERARY + "\n" + expected


DRIVER_ERRORS = [
    ("hello", 'unexpected Text("hello") at document level'),
    ("<TEI><foo/></TEI>", 'unexpected Open { name: "foo", attrs: [], self_closing: true } at document level'),
    ("<TEI></body>", 'unexpected Close("body") at document level'),
    ("<pb>x</pb>", 'unexpected Text("x") at document level'),
    ("<TEI><back/></TEI>", "unterminated <back>"),
    ("<TEI><front/></TEI>", "unterminated <front>"),
    ("<front><front></front>", "unterminated <front>"),
    ("<body><div10><p>x</p></div10></body>", 'unsupported Open { name: "div10", attrs: [], self_closing: false } at block level'),
    ("<body>", "unterminated <body>"),
    ("<!-- x", "unterminated comment"),
    ("<a", "unterminated tag"),
]


@pytest.mark.parametrize("text, message", DRIVER_ERRORS)
def test_driver_errors(text, message):
    assert error(text) == PREFIX + message


def test_attribute_errors_keep_their_own_prefix():
    assert error("<body><p x=y>a</p></body>") == "html import: unquoted attribute value after `x`"


def test_an_entry_anywhere_takes_the_dictionary_road():
    assert tei("<teiHeader><title>T</title><entry></entry></teiHeader>") == DICTIONARY + "\n@=T=@\n"
    # the dictionary road enters unknown elements instead of refusing them
    assert tei("<foo><entry></entry></foo>") == DICTIONARY + "\n@!\n!@\n"
    # however far into the text the entry stands, and however its tag is spaced
    many = "<p>x</p>" * 300
    assert tei(many + "<\u3000entry>a</entry>").startswith(DICTIONARY)
    # not a start tag: a word, an escaped one, one in a comment
    assert body(many + "<p>an entry &lt;entry</p><!-- <entry> -->").endswith("an entry <entry\n")


# ---- header ----------------------------------------------------------------

HEADERS = [
    ("", ""),
    ("<titleStmt><title>A</title><title>B</title></titleStmt>", "@=A=@\n\n@=B=@\n"),
    (
        '<fileDesc><titleStmt><title type="main">A</title><title type="sub">B</title><title>C</title>'
        "<author>Me</author><editor>Ed</editor></titleStmt></fileDesc>",
        "@=A=@\n\n@=_B_=@\n\n@=:Me:=@\n\n@=;Ed;=@\n",
    ),
    # a main title skipped with its element still sets the flag
    ('<titleStmt><title>A</title></titleStmt><sourceDesc><title type="main">M</title></sourceDesc>', ""),
    ('<title type="Sub">S</title><title type="">E</title>', "@=S=@\n\n@=E=@\n"),
    ('<title type="main">M</title><title type="x">X</title><title type="sub">S</title>', "@=M=@\n\n@=_S_=@\n"),
    # each element numbers its notes afresh and drops their bodies
    ("<title>A<note>x</note></title><title>B<note>y</note></title>", "@=A@^(n1)=@\n\n@=B@^(n1)=@\n"),
    ("<author/>X</author>", "@=:X:=@\n"),
    ("<publicationStmt><author>gone</author></publicationStmt><revisionDesc/>", ""),
]


@pytest.mark.parametrize("header, expected", HEADERS)
def test_header(header, expected):
    out = tei("<TEI><teiHeader>" + header + "</teiHeader><text><body><p>x</p></body></text></TEI>")
    assert out == LITERARY + "\n" + expected + ("\n" if expected else "") + "x\n"


@pytest.mark.parametrize(
    "text, message",
    [
        ("<teiHeader><title>A</title>", "unterminated <teiHeader>"),
        ("<TEI><teiHeader/><text/></TEI>", "unterminated <teiHeader>"),
        ("<teiHeader><sourceDesc></teiHeader>", "unterminated <sourceDesc>"),
        ("<teiHeader><title type='x'>a<emph>b</title></teiHeader>", 'unsupported Close("title") inline (near: "...b")'),
        ("<teiHeader><title type='x'>a<emph>b", "unterminated <emph>"),
    ],
)
def test_header_errors(text, message):
    assert error(text) == PREFIX + message


# ---- block layer -----------------------------------------------------------

BLOCKS = [
    ("", ""),
    ("<div><head>One</head><p>a</p></div>", "@=== One\na\n===@\n"),
    ("<div><p>a</p></div><div><head></head><p>b</p></div>", "a\n\nb\n"),
    ('<div type="book"><div><head>X</head><p>p</p></div></div>', "@=== X\np\n===@\n"),
    ('<div type="canto"><head>C</head><div><head>S</head></div></div>', "@=== C\n@# S\n#@\n===@\n"),
    ('<div type="part"><head>P</head><div type="Part"><head>Q</head></div></div>', "@== P\n@=== Q\n===@\n==@\n"),
    (
        "<div><head>1</head><div><head>2</head><div><head>3</head><div><head>4</head>"
        "<div><head>5</head><div><head>6</head><p>x</p></div></div></div></div></div></div>",
        "@=== 1\n@# 2\n@## 3\n@### 4\n@#### 5\n@#### 6\nx\n####@\n####@\n###@\n##@\n#@\n===@\n",
    ),
    (". .", ""),
    ("</p><p>ok</p>", "ok\n"),
    ("<p/><p></p>", ""),
    ('<p> <said who="#A">Hi</said> </p><p>after</p>', "@: A\nHi\n:@\n\nafter\n"),
    ("<p><said>Hi</said> he said.</p>", '@""Hi""@.said he said.\n'),
    ("<l>a</l> <l>b</l><l/><p>c</p>", "@~\na\nb\n~@\n\nc\n"),
    ('<ab type="Verse"><l>x</l></ab><ab>x</ab>', "@~\nx\n~@.verse\n\nx\n"),
    ('<milestone unit="page" n="12"/><milestone n="1234567890123456789012345"/><milestone/>', '@("page:12")\n'),
    ("<p>a</p><note>text</note><p>b<note>foot</note></p>", "a\n\n@^!\ntext\n!^@\n\nb@^(n1)\n\n@^\nfoot\n^@(n1)\n"),
    ('<lb/><pb n="3"/><anchor xml:id="a"/><gap></gap><app>x</app><space/>', ""),
    ("<label>lab</label><speaker>spk</speaker>", "@,lab,@.label\n\n@,spk,@.speaker\n"),
    ("<stage>st</stage><trailer>t</trailer><dateline>d</dateline>", "@:[\nst\n]:@\n\n@-/t/-@\n\n@-/d/-@\n"),
    ("<closer><salute>s</salute><signed>n</signed></closer>", "s\n\nn\n"),
    ("<label/>x</label>", "@,x,@.label\n"),
]


@pytest.mark.parametrize("xml, expected", BLOCKS)
def test_blocks(xml, expected):
    assert body(xml) == expected


BLOCK_ERRORS = [
    ("—", "bare text at block level: `—`"),
    ("abc", "bare text at block level: `abc`"),
    (" .... ", "bare text at block level: `....`"),
    ("</hi>", 'unsupported Close("hi") at block level'),
    ("<emph>x</emph>", 'unsupported Open { name: "emph", attrs: [], self_closing: false } at block level'),
    ("<div><p>x</p>", 'unsupported Close("body") at block level'),
]


@pytest.mark.parametrize("xml, message", BLOCK_ERRORS)
def test_block_errors(xml, message):
    assert body_error(xml) == message


@pytest.mark.parametrize(
    "text, message",
    [
        ("<body><p>x</p>", "unterminated <body>"),
        ("<body><div><p>x</p>", "unterminated <div>"),
        ("<body><sp><l>a</l>", "unterminated <sp>"),
        ("<body><sp><p>a</p>", "unterminated <sp>"),
        ("<body><note><p>a</p>", "unterminated <note>"),
        ("<body><list><item>a</item>", "unterminated <list>"),
        ("<body><p><choice><sic>a</sic>", "unterminated <choice>"),
        ("<body><p><list>", "unterminated <list>"),
        ("<body><p><quote><l>x</l>", "unterminated verse <quote>"),
        ("<body><p>x", "unterminated <p>"),
    ],
)
def test_readers_running_out(text, message):
    assert error(text) == PREFIX + message


# ---- speech, said, quotation and note blocks --------------------------------

SPEECH = [
    ("<sp><speaker>HAMLET</speaker><p>To be</p></sp>", "@: HAMLET\nTo be\n:@\n"),
    ("<sp><p>To be</p></sp>", "To be\n"),
    ("<sp><speaker>A</speaker><l>one</l><l>two</l></sp>", "@:~ A\none\ntwo\n~:@\n"),
    ("<sp><l>one</l></sp>", "@~\none\n~@\n"),
    ("<sp><lg><l>x</l></lg><lg><l>y</l></lg></sp>", "@~\nx\ny\n~@\n"),
    ("<sp><l>a</l><p>b</p></sp>", "@~\na\n~@\n\nb\n"),
    ("<sp><speaker>A</speaker><l>go</l><stage>exit</stage></sp>", "@:~ A\ngo\n@:(exit):@\n~:@\n"),
    ("<sp><speaker>A</speaker><l>go</l><note>fn</note></sp>", "@:~ A\ngo@^(n1)\n~:@\n\n@^\nfn\n^@(n1)\n"),
    ("<sp><lg><note></note><l>go</l><gap/></lg></sp>", "@~\n@^(n1)\ngo\n[…]\n~@\n\n@^\n^@(n1)\n"),
    ('<sp><l>a</l><milestone unit="line" n="2"/><lb/><pb></pb></sp>', '@~\na\n@("line:2")\n~@\n'),
    ("<sp><speaker>A<note>s</note></speaker><p>x</p></sp>", "@: A@^(n1)\nx\n:@\n\n@^\ns\n^@(n1)\n"),
    ("<said who='#Ann'>Hi</said>", "@: Ann\nHi\n:@\n"),
    ("<said><label>Ann.</label> Hi</said>", "@: Ann\nHi\n:@\n"),
    ("<said who='A'><label></label>Hi</said>", "@@@.\nHi\n.@@@\n"),
    ("<said>Hi</said>", "@@@.\nHi\n.@@@\n"),
    ("<p><said who='#B'><milestone unit='line' n='5'/> Hello </said></p>", '@: B\n@("line:5")Hello\n:@\n'),
    ("<quote><l>x</l></quote>", '@"\n@~\nx\n~@\n"@\n'),
    ("<quote>x</quote>", '@"\nx\n"@\n'),
    ("<q><milestone n='1'/><p>x</p></q>", '@"\n@("milestone:1")\n\nx\n"@\n'),
    ("<note></note>", "@^!\n!^@\n"),
    ("<note>a <hi>b</hi></note>", "@^!\na @/b/@\n!^@\n"),
    ("<note><p>x</p><p>y</p></note>", "@^!\nx\n\ny\n!^@\n"),
    ("<note><p>x</p>tail</note>", "@^!\nx\n\ntail\n!^@\n"),
    ("<note><lg><l>v</l></lg></note>", "@^!\n@~\nv\n~@\n!^@\n"),
    ("<note/>", ""),
]


@pytest.mark.parametrize("xml, expected", SPEECH)
def test_speech_said_quote_note(xml, expected):
    assert body(xml) == expected


@pytest.mark.parametrize(
    "xml, message",
    [
        ("<sp><l>a</l><emph>b</emph></sp>", 'unsupported Open { name: "emph", attrs: [], self_closing: false } in a verse speech'),
        ("<sp><l>a</l>text</sp>", 'unsupported Text("text") in a verse speech'),
    ],
)
def test_speech_errors(xml, message):
    assert body_error(xml) == message


# ---- lists, figures, citations and cast lists -------------------------------

STRUCTURES = [
    ('<list type="ordered"><item>a</item><item>b</item></list>', "@..\n@.-(1)\na\n-.@\n\n@.-(2)\nb\n-.@\n..@\n"),
    ('<list type="Ordered"><item>a</item></list>', "@--\n@-\na\n-@\n--@\n"),
    ("<list><head>H</head><item></item></list>", "@--\n@#_H_#@\n\n@-\n-@\n--@\n"),
    ("<list><item>a<note>n</note></item></list>", "@--\n@-\na@^(n1)\n-@\n\n@^\nn\n^@(n1)\n--@\n"),
    ("<list><head>H<note>n</note></head></list>", "@--\n@#_H@^(n1)_#@\n--@\n"),
    ("<figure xml:id='f1'><graphic url='a.png'/><head>Cap</head></figure>", "@< Cap\n@@@@(a.png)\n<@(f1)\n"),
    ("<figure><graphic/><graphic url='b'></graphic><figDesc>d</figDesc></figure>", "@<\n@@@@(b)\n<@\n"),
    ("<cit><quote>q</quote><bibl>src</bibl></cit>", '@"\nq\n"@ src\n'),
    ("<cit><quote>q1</quote><q>q2</q><bibl/></cit>", '@"\nq1\n\nq2\n"@\n'),
    ("<castList><head>Persons</head><castItem>A</castItem></castList>", "@#_Persons_#@\n\n@:!A!:@\n"),
]


@pytest.mark.parametrize("xml, expected", STRUCTURES)
def test_lists_figures_citations_cast_lists(xml, expected):
    assert body(xml) == expected


# Ids become onyms the reader takes back; reference params change only where
# the reader would refuse them; a type or language that gives no genos is dropped.
READ_BACK = [
    ('<p><ref target="#a b)">see</ref> <ref target="#_x"/></p>', "see@>(xa_20xb_29x) @>(_x)\n"),
    (
        '<figure xml:id="_f 1"><graphic url="a.png"/></figure><figure xml:id=""></figure>',
        "@<\n@@@@(a.png)\n<@(x_5fxf_20x1)\n\n@<\n<@(x_x)\n",
    ),
    ('<p><foreign xml:lang="EN GB">a</foreign><foreign xml:lang="zh_Hant">b</foreign></p>', "@/a/@.foreign.en@/b/@.foreign\n"),
    ('<ab type="My Verse"><l>x</l></ab><ab type="1st"><l>y</l></ab>', "@~\nx\n~@.my\n\n@~\ny\n~@\n"),
    ('<p><milestone resp="#Ed" unit="Page" n="3"/><milestone ed="AB" unit="line group" n="4"/></p>', '@("page:3")@("ab:4").line\n'),
]


@pytest.mark.parametrize("xml, expected", READ_BACK)
def test_ids_params_and_genoses_read_back(xml, expected):
    out = tei("<TEI><text><body>" + xml + "</body></text></TEI>")
    assert out == LITERARY + "\n" + expected
    assert velra.check(out) == "document"
    assert velra.brachy(out) == out


def test_dictionary_references_and_languages_are_mended_alike():
    xml = (
        "<entry xml:id='e 7'><form><orth>bank</orth></form></entry><entry><sense><cit type='translation'>"
        "<quote xml:lang='FR'>rive</quote></cit><xr><ref>see also</ref><ref target='#e 7'></ref>"
        "<ref target='#a)'></ref></xr></sense></entry><p><ref target='#e 7'>x</ref></p>"
    )
    assert entries(xml) == (
        "@! bank\n!@\n\n@!\n@:(1)\n@{rive}@ @>(xsee_20xalso)@>(bank)@>(xa_29x)\n:@\n!@\n\nx@>(bank)\n"
    )


@pytest.mark.parametrize(
    "xml, message",
    [
        ("<list><label>x</label><item>y</item></list>", 'unsupported Open { name: "label", attrs: [], self_closing: false } in <list>'),
        ("<list>x</list>", 'unsupported Text("x") in <list>'),
        # a self-closing item is read up to a later end tag of its name
        ("<list><head>H</head><item/></list>", 'unsupported Close("list") inline (near: "...H")'),
        ("<figure><p>x</p></figure>", 'unsupported Open { name: "p", attrs: [], self_closing: false } in <figure>'),
        ("<figure/>", 'unsupported Close("body") in <figure>'),
        ("<cit><p>x</p></cit>", 'unsupported Open { name: "p", attrs: [], self_closing: false } in <cit>'),
        (
            "<castList><head>Persons</head><castItem>A</castItem><castGroup/></castList>",
            'unsupported Open { name: "castGroup", attrs: [], self_closing: true } in <castList>',
        ),
    ],
)
def test_structure_errors(xml, message):
    assert body_error(xml) == message


# ---- inline layer ----------------------------------------------------------

INLINES = [
    ("a  <emph> b </emph>\n c", "a @/b/@ c"),
    ('<hi rend="bold italic">x</hi><hi rend="b">y</hi><hi rend="bold">z</hi><hi>w</hi>', "@/x/@@*y*@@*z*@@/w/@"),
    ('<title>t</title><foreign xml:lang="GRC">g</foreign><foreign>h</foreign>', "@/t/@.title@/g/@.foreign.grc@/h/@.foreign"),
    ("<term>t</term><gloss>g</gloss><sic>s</sic><del>d</del>", "@/t/@.term@,g,@.gloss@,s,@.sic@,d,@.del"),
    ('<q who="A">q</q><q>r</q><said>s</said><soCalled>so</soCalled><quote> qq </quote>', '@""q""@.said@""r""@@""s""@.said@""so""@@""qq""@'),
    ("<stage/>x</stage><term/>y</term>", "@:(x):@@/y/@.term"),
    ("x<note></note> y<note><p></p></note><note>real</note>", "x y@^(n1)\n\n@^\nreal\n^@(n1)"),
    ('<ref target="#x">see</ref> <note xml:id="x">b</note>', "@^(n1)\n\n@^\nb\n^@(n1)"),
    ('<ref target="#x">see</ref> t <note xml:id="x">b</note>', "see@>(x) t @^(n1)\n\n@^\nb\n^@(n1)"),
    ('<ref target="#y">see</ref><note xml:id="x">b</note>', "see@>(y)@^(n1)\n\n@^\nb\n^@(n1)"),
    # a note's running text comes after what it hoisted; the inner note numbers later
    ("a<note>x<note>y</note></note>", "a@^(n1)\n\n@^\n@^\ny\n^@(n2)\n\nx@^(n2)\n^@(n1)"),
    ('<ref target="x.html">site</ref> <ptr target="x.html"/> <ref>plain</ref> <ptr target="#"/>', "site (@><x.html><@) @><x.html><@ plain @>()"),
    ("<choice><sic>teh</sic><corr>the</corr></choice> <choice><abbr>Dr</abbr><expan></expan></choice>", "the Dr"),
    ("<choice> <orig>o</orig> <reg>r</reg> </choice>", "r"),
    ("<l>a</l><l> b </l>", "a / b"),
    ("<hi>x</p>y</cit>z</persName></hi>", "@/xyz/@"),
    ("a<lb/>b<pb></pb>c<gap/>d<gap>x</gap>", "a b c[…]d[…]"),
    ("x<bibl>b</bibl>y <bibl>c</bibl>", "x b y c"),
    ("<reg>r</reg><corr>c</corr><expan>e</expan>", "@,c,@.corr|e"),
    ("Items:<list><item>a</item><lb/><item>b</item><item/></list>", "Items: a; b"),
    ("a<seg>b<w>c</w></seg><persName>d</persName>", "abcd"),
    ("a<div>b</div><head>c</head>", "a b c"),
    ("a<figure><p>x</p></figure><idno>1</idno><anchor/>b<anchor></anchor>", "ab"),
    ("<milestone n='1234567890123456789012345'/>|<milestone n='§'/>|<milestone unit='card' n='15'/>", '| \\|@("perseus:card:15").card'),
    ("<quote><l>a</l><l>b</l></quote>", '@""a / b""@'),
    ('<quote type="verse"><speaker>A</speaker><l>a</l><l>b</l><bibl>src</bibl></quote>', '@""A / a / b src ""@'),
    ('<quote type="verse">x <q> y </q><gap/><note>n</note><pb/><placeName>P</placeName></quote>', '@""x@""y""@…P""@'),
    ("<quote>\n<lg><l>a</l><quote><l>b</l></quote></lg></quote>", '@""a / @""b""@""@'),
]


@pytest.mark.parametrize("xml, expected", INLINES)
def test_inlines(xml, expected):
    assert body("<p>" + xml + "</p>") == expected + "\n"


def test_element_text_drops_markup():
    assert entries("<entry><gramGrp>a<hi>b</hi>\n c</gramGrp></entry>") == "@!\n@=<ab c>=@\n!@\n"


INLINE_ERRORS = [
    ("<p>x</emph></p>", 'unsupported Close("emph") inline (near: "...x")'),
    ("<p>  </emph></p>", 'unsupported Close("emph") inline (near: "...")'),
    ("<p>" + "é" * 70 + " <b/></p>", 'unsupported Open { name: "b", attrs: [], self_closing: true } inline (near: "...' + "é" * 60 + '")'),
    ("<p><orig>o</orig></p>", 'unsupported Open { name: "orig", attrs: [], self_closing: false } inline (near: "...")'),
    ("<p><choice>bad</choice></p>", 'unsupported Text("bad") in <choice>'),
    ("<p><list><p>x</p></list></p>", 'unsupported Open { name: "p", attrs: [], self_closing: false } in an inline list'),
    ("<p><quote type='verse'><lb/></quote></p>", 'unsupported Open { name: "lb", attrs: [], self_closing: true } in a verse quote'),
    ("<p><idno/></p>", "unterminated <idno>"),
]


@pytest.mark.parametrize("xml, message", INLINE_ERRORS)
def test_inline_errors(xml, message):
    assert body_error(xml) == message


# ---- verse, tables and epigraphs --------------------------------------------

VERSE = [
    ("<lg><head>x</head><head>Sonnet</head><l>a</l><l>b</l></lg>", "@~ Sonnet\na\nb\n~@\n"),
    ("<lg><lg><head>a</head><l>1</l><l>2</l></lg><lg><head>b</head><l>3</l></lg></lg>", "@~\n1\n2\n\n3\n~@\n"),
    ("<lg><l>1</l><lg><l>2</l></lg><l>3</l><l/></lg>", "@~\n1\n\n2\n\n3\n~@\n"),
    ("<lg><l>a<note>n</note></l></lg>", "@~\na@^(n1)\n~@\n\n@^\nn\n^@(n1)\n"),
    (
        "<ab><l>a</l><note>n1</note><lg><l>b</l></lg><note>n2</note><note></note></ab>",
        "@~\na@^(n1)\nb@^(n2)@^(n3)\n~@\n\n@^\nn1\n^@(n1)\n\n@^\nn2\n^@(n2)\n\n@^\n^@(n3)\n",
    ),
    ("<ab><lg><l>a</l></lg><lg><l>b</l><l>c</l></lg></ab>", "@~\na\n\nb\nc\n~@\n"),
    ("<ab><lg/><note>n0</note><l>x</l></ab>", "@~\n@^(n1)\nx\n~@\n\n@^\nn0\n^@(n1)\n"),
    ("<table><head>T</head><row><cell>x</cell><cell>y</cell></row><row><cell>1</cell><cell>2</cell></row></table>", "@+ T\n| x | y |\n| 1 | 2 |\n+@\n"),
    ("<table><row><cell><hi>bold</hi> rest</cell></row><row></row></table>", "@+\n| rest |\n|  |\n+@\n"),
    ("<table></table>", "@+\n+@\n"),
    ("<epigraph><p>e</p><bibl>who</bibl></epigraph>", '@"/\ne\n/"@ who\n'),
    ("<epigraph><cit><quote>q</quote><bibl>b</bibl></cit><pb/></epigraph>", '@"/\nq\n/"@ b\n'),
    ("<epigraph><lg><l>v</l></lg><p>p<note>n</note></p></epigraph>", '@"/\n@~\nv\n~@\n\np@^(n1)\n\n@^\nn\n^@(n1)\n/"@\n'),
]


@pytest.mark.parametrize("xml, expected", VERSE)
def test_verse_tables_epigraphs(xml, expected):
    assert body(xml) == expected


VERSE_ERRORS = [
    ("<lg><l>a</l>text</lg>", 'unsupported Text("text") in <lg>'),
    ("<lg><note>n</note></lg>", 'unsupported Open { name: "note", attrs: [], self_closing: false } in <lg>'),
    ("<lg><pb/></lg>", 'unsupported Open { name: "pb", attrs: [], self_closing: true } in <lg>'),
    ("<lg><l>a</l>", 'unsupported Close("body") in <lg>'),
    ("<ab><l>a</l><p>x</p></ab>", 'unsupported Open { name: "p", attrs: [], self_closing: false } in an <ab> verse'),
    ("<table><p>x</p></table>", 'unsupported Open { name: "p", attrs: [], self_closing: false } in <table>'),
    ("<table><row><p>x</p></row></table>", 'unsupported Open { name: "p", attrs: [], self_closing: false } in <row>'),
    ("<epigraph><head>h</head></epigraph>", 'unsupported Open { name: "head", attrs: [], self_closing: false } in <epigraph>'),
]


@pytest.mark.parametrize("xml, message", VERSE_ERRORS)
def test_verse_errors(xml, message):
    assert body_error(xml) == message


@pytest.mark.parametrize(
    "text, message",
    [
        ("<body><lg><l>a</l>", "unterminated <lg>"),
        ("<body><ab><l>a</l>", "unterminated <ab>"),
        ("<body><table>", "unterminated <table>"),
        ("<body><table><row>", "unterminated <row>"),
        ("<body><epigraph>", "unterminated <epigraph>"),
    ],
)
def test_verse_readers_running_out(text, message):
    assert error(text) == PREFIX + message


# ---- milestones ------------------------------------------------------------

MILESTONES = [
    ('n="12"', '@("milestone:12")'),
    ('unit="Line" n="12"', '@("line:12")'),
    ('ed="P" unit="section" n="1.2"', '@("section:1.2")'),
    ('ed="Bekker" unit="page" n="1094a"', '@("bekker:1094a").page'),
    ('resp="Ed1" unit="line_group" n=" 3 - 4 "', '@("ed1:3-4").line-group'),
    ('unit="card" n="15"', '@("perseus:card:15").card'),
    ('resp="x" unit="card" n="15"', '@("x:15").card'),
    ('unit="page" n="p. 5"', '@("page:p-5")'),
    # an edition or unit that is no genos counts as absent
    ('resp="" n="3"', '@("milestone:3")'),
    ('resp="#Ed" unit="Page" n="3"', '@("page:3")'),
    ('ed="AB" unit="line group" n="3"', '@("ab:3").line'),
    ('unit="x__y" n="3"', '@("milestone:3")'),
    ('ed="AB" n="2"', '@("ab:2")'),
    ('n="IV"', '@("milestone:IV")'),
    ('n="-3."', '@("milestone:3")'),
    ('n="a. - .b"', '@("milestone:a-b")'),
    ('n="a..b"', ""),
    ('n="§"', ""),
    ('n="a_"', ""),
]


@pytest.mark.parametrize("attrs, expected", MILESTONES)
def test_milestone_values(attrs, expected):
    assert body("<milestone %s/>" % attrs) == (expected + "\n" if expected else "")


MILESTONE_PASS = [
    # Bekker lines take the current page; a repeat turns into a space
    (
        '<milestone ed="Bekker" unit="page" n="1094a"/><milestone ed="Bekker" unit="line" n="5"/>'
        '<milestone ed="Bekker" unit="line" n="10"/><milestone unit="section" n="1094a5"/>x',
        '@("bekker:1094a").page@("bekker:1094a5").line@("bekker:1094a10").line x',
    ),
    ('<milestone ed="Bekker" n="5"/><milestone unit="section" n="7"/>', '@("bekker:5")@("section:7")'),
    ('<milestone unit="x" n="1"/>a<milestone unit="x" n="1"/>b<milestone unit="y" n="1"/>', '@("x:1")a b@("y:1")'),
    ('<milestone unit="page" n="3"/><milestone unit="section" n="3b"/>', '@("page:3")@("section:3b")'),
    ('<milestone ed="Ed" unit="page" n="3"/><milestone unit="section" n="3b"/>', '@("ed:3").page@("ed:3b")'),
]


@pytest.mark.parametrize("xml, expected", MILESTONE_PASS)
def test_milestone_post_pass(xml, expected):
    assert body("<p>" + xml + "</p>") == expected + "\n"


def test_milestone_repeats_are_found_across_blocks():
    xml = '<p><milestone n="1"/>a</p><lg><head><milestone n="1"/>h</head><l>b</l></lg>'
    assert body(xml) == '@("milestone:1")a\n\n@~ h\nb\n~@\n'


@pytest.mark.parametrize(
    "xml, expected",
    [
        # a list item whose paragraph goes whole, with a note after it: the
        # note's milestone repeats the first item's
        (
            '<list><item><soCalled></soCalled><milestone n="2"/></item>'
            '<item><quote><note><milestone n="2"/>n</note></quote></item></list>',
            '@--\n@-\n@""""@@("milestone:2")\n-@\n\n@-\n@""@^(n1)""@\n-@\n\n@^\nn\n^@(n1)\n--@\n',
        ),
        # the same in a citation and an epigraph, their blocks going on as read
        (
            '<p><milestone n="2"/>a</p><cit><quote><p>b<note><milestone n="2"/>n</note></p></quote>'
            '<bibl><milestone n="2"/>s</bibl></cit>',
            '@("milestone:2")a\n\n@"\nb@^(n1)\n\n@^\nn\n^@(n1)\n"@ s\n',
        ),
    ],
)
def test_milestone_repeats_are_found_in_blocks_going_on_as_read(xml, expected):
    assert body(xml) == expected


def test_page_state_and_repeats_outlast_blocks_without_milestones():
    # Blocks between go on unnormalized; the page and the seen values wait
    # for the speech, the said and the paragraph after them.
    xml = (
        '<p><milestone resp="bekker" n="7a"/>a</p><p>b</p><lg><l>c</l></lg>'
        '<div><p>e<milestone n="x y z too long for a milestone value"/></p></div><p>f</p>'
        '<sp><speaker>S</speaker><l>g<milestone resp="bekker" n="3"/></l></sp><p>h</p>'
        '<p><said who="#a"><milestone resp="bekker" n="3"/>i</said></p><p>j<milestone resp="bekker" n="7a"/></p>'
    )
    assert body(xml) == (
        '@("bekker:7a")a\n\nb\n\n@~\nc\n~@\n\ne\n\nf\n\n@:~ S\ng@("bekker:7a3")\n~:@\n\nh\n\n'
        "@: a\ni\n:@\n\nj \n"
    )


def test_page_state_runs_through_front_body_and_divisions():
    xml = (
        '<TEI><teiHeader><title>T</title></teiHeader><text><front><titlePart><milestone resp="bekker" n="100a"/>t'
        '</titlePart></front><body><p><milestone resp="bekker" n="5"/>x</p><div><head>h</head><p>y'
        '<milestone resp="bekker" n="5"/><milestone ed="bekker" n="101b"/></p></div>'
        '<p><milestone resp="bekker" n="6"/>z<milestone resp="bekker" n="5"/></p></body></text></TEI>'
    )
    assert tei(xml) == LITERARY + (
        '\n@=T=@\n\n@=@("bekker:100a")t=@\n\n@("bekker:100a5")x\n\n@=== h\ny @("bekker:101b")\n===@\n\n'
        '@("bekker:101b6")z@("bekker:101b5")\n'
    )


# ---- dictionaries ----------------------------------------------------------

DICTIONARY_CASES = [
    (
        "<entry><form type='lemma'><orth>bank</orth><orth>banke</orth></form></entry>",
        "@! bank\n@=~banke~=@\n!@\n",
    ),
    (
        "<entry><form><orth>bank</orth></form><form type='inflected'><orth>banks</orth>"
        "<pron notation='respell'>bangk</pron><pron>b</pron><hyph>ba-nk</hyph><syll></syll>"
        "<form type=''><orth>x</orth></form></form></entry>",
        "@! bank\n@=*banks*=@\n\n@=%bangk%=@.respell\n\n@=%b%=@.ipa\n\n@=-ba-nk-=@\n\n@=~x~=@\n!@\n",
    ),
    ("<entry>stray<p>no</p></entry>", "@!\n!@\n"),
    (
        "<entry><sense><sense>a</sense><sense>b</sense></sense><sense>c</sense></entry>",
        "@!\n@:(1)\n@:(1)\na\n:@\n\n@:(2)\nb\n:@\n:@\n\n@:(2)\nc\n:@\n!@\n",
    ),
    (
        "<entry><sense>lit.<def>a shore</def><cit type='example'><quote>on the bank</quote></cit></sense></entry>",
        "@!\n@:(1)\nlit. a shore @~on the bank~@\n:@\n!@\n",
    ),
    (
        "<entry><sense><cit type='translation'><quote xml:lang='fr'>rive</quote></cit>"
        "<cit><quote lang='x'>ex</quote><bibl>Auth</bibl></cit></sense></entry>",
        "@!\n@:(1)\n@{rive}@.fr @~ex~@ @,Auth,@.author\n:@\n!@\n",
    ),
    (
        "<entry><sense><usg type='plev'>coll</usg><usg type='colloquial'>c</usg></sense></entry>",
        "@!\n@:(1)\n@[coll]@.reg @[c]@\n:@\n!@\n",
    ),
    (
        "<entry><sense><xr type='synonymy'><lbl>see</lbl><ref target='#rive'>x</ref><ref>txt</ref>"
        "<ref></ref><ref target='#'>t</ref><hi><ref target='##y'/>z</ref></hi></xr></sense></entry>",
        "@!\n@:(1)\nsee @>(rive).syn@>(txt).syn@>(y).syn\n:@\n!@\n",
    ),
    (
        "<entry><sense><def><pos>n.</pos> a <pos/></def></sense><gramGrp><pos>n.</pos> <gen>f.</gen></gramGrp></entry>",
        "@!\n@:(1)\n@&n.&@ a\n:@\n\n@=<n. f.>=@\n!@\n",
    ),
    (
        "<entry><form><orth>a</orth></form><re n='+3'><form><orth>b</orth></form></re>"
        "<etym>from <mentioned>x</mentioned></etym><note>nn</note><usg>u</usg></entry>",
        "@! a\n@!(3) b\n!@\n\n@=&from @~x~@&=@\n\nnn\n\n@[u]@\n!@\n",
    ),
    # the flat walk around entries
    (" a  b <entry></entry>", "a b \n\n@!\n!@\n"),
    ("<p>a<note>x</note></p><p>b<note>y</note></p><entry></entry>", "a@^(n1)\n\n@^\nx\n^@(n1)\n\nb@^(n1)\n\n@^\ny\n^@(n1)\n\n@!\n!@\n"),
    ("<p/>x</p><head/>h<note>q</note></head><p></p><entry></entry>", "x\n\n@# h@^(n1)\n#@\n\n@!\n!@\n"),
    ("<div><div1><p>x</p></div1></div><front><p>gone</p></front><back/>y</back><entry></entry>", "x\n\n@!\n!@\n"),
]


@pytest.mark.parametrize("xml, expected", DICTIONARY_CASES)
def test_dictionary(xml, expected):
    assert entries(xml) == expected


def bank(attrs=""):
    return "<entry%s><form><orth>bank</orth></form></entry>" % attrs


def test_homographs_are_numbered_in_document_order():
    xml = bank() + bank() + bank(" n='7'") + bank() + "<entry><form><orth>solo</orth></form></entry>"
    assert entries(xml) == "@!(1) bank\n!@\n\n@!(2) bank\n!@\n\n@!(7) bank\n!@\n\n@!(3) bank\n!@\n\n@! solo\n!@\n"


@pytest.mark.parametrize(
    "n, taxis",
    [("18446744073709551615", "(18446744073709551615)"), ("+05", "(5)"), ("18446744073709551616", ""), ("-1", ""), ("", ""), (" 1", ""), ("1a", "")],
)
def test_entry_numbers(n, taxis):
    assert entries("<entry n='%s'></entry>" % n) == "@!%s\n!@\n" % taxis


@pytest.mark.parametrize(
    "lemma, n, onym",
    [
        (" à la carte ", "", "à-la-carte"),
        (" à la carte ", " n='2'", "à-la-carte-2"),
        ("—", " n='1'", "-1"),
        ("—", "", "e7"),
        ("Straße, (die) 3", "", "Straße-die-3"),
    ],
)
def test_references_to_entries_take_their_onyms(lemma, n, onym):
    xml = "<entry xml:id='e7'%s><form><orth>%s</orth></form></entry><p><ref target='#e7'>x</ref></p>" % (n, lemma)
    assert entries(xml).endswith("\n\nx@>(%s)\n" % onym)


# The lemma a homograph count and a reference go by, wherever the entry's
# structure puts it; the last entry's is settled only after the first is read.
@pytest.mark.parametrize(
    "first, head, taxis, onym",
    [
        ("<form><orth></orth><orth>bank</orth></form>", "", "(1)", "bank-1"),
        (
            "<form type='inflected'><orth>banks</orth></form><form><form><orth>bank</orth></form></form>",
            "@=*banks*=@\n",
            "(1)",
            "bank-1",
        ),
        ("<re><form><orth>other</orth></form></re><form><orth>bank</orth></form>", "@! other\n!@\n", "(1)", "bank-1"),
        (
            "<form><x><orth>bank</orth></x></form><sense><def>a</def><form><orth>no</orth></form></sense>",
            "@:(1)\na no\n:@\n",
            "(1)",
            "bank-1",
        ),
        ("<sense><def>a</sense></def><form><orth>bank</orth></form></sense>", "@:(1)\na bank\n:@\n", "", "e1"),
    ],
)
def test_homographs_and_references_go_by_the_lemma_read(first, head, taxis, onym):
    xml = "<p><ref target='#e1'>x</ref></p><entry xml:id='e1'>%s</entry>" % first
    xml += "<entry><form><orth>bank</orth></form></entry>"
    lemma = " bank" if taxis else ""
    second = "@!(2) bank" if taxis else "@! bank"
    assert entries(xml) == "x@>(%s)\n\n@!%s%s\n%s!@\n\n%s\n!@\n" % (onym, taxis, lemma, head, second)


def test_cross_references_resolve_through_plain_ids_too():
    xml = "<entry xml:id='a'><form><orth>A b</orth></form><xr type='see'><ref target='#b'>B</ref></xr></entry>"
    xml += "<entry id='b'><form><orth>Bé</orth></form></entry>"
    assert entries(xml) == "@! A b\n@>(Bé).see\n!@\n\n@! Bé\n!@\n"


@pytest.mark.parametrize(
    "xml, message",
    [
        ("<entry><form><orth>a</orth></form>", "unterminated <entry>"),
        ("<entry><re>", "unterminated <entry>"),
        ("<entry><form>", "unterminated <form>"),
        ("<entry><sense>x", "unterminated <sense>"),
        ("<entry><xr>", "unterminated <xr>"),
        ("<entry><sense><cit>", "unterminated <cit>"),
        ("<entry><etym>a", "unterminated <etym>"),
        ("<entry><form><orth>a", "unterminated <orth>"),
        ("<entry></entry><p>x", "unterminated <p>"),
        # after entries that a later one numbers and references it settles
        (
            "<entry xml:id='a'><form><orth>a</orth></form></entry><p><ref target='#a'/></p>"
            + bank()
            + bank()
            + "<entry><sense>",
            "unterminated <sense>",
        ),
    ],
)
def test_dictionary_errors(xml, message):
    assert error(xml) == PREFIX + message


# ---- limits ----------------------------------------------------------------

DEEP = 100_000
# Each reader nested n times.
NESTING = {
    "hi": lambda n: "<body><p>" + "<hi>" * n + "x" + "</hi>" * n + "</p></body>",
    "div": lambda n: "<body>" + "<div>" * n + "</div>" * n + "</body>",
    "quote": lambda n: "<body>" + "<quote><p>" * n + "</p></quote>" * n + "</body>",
    "note": lambda n: "<body><p>" + "<note>" * n + "x" + "</note>" * n + "</p></body>",
    "note body": lambda n: "<body>" + "<note><lg><l>" * n + "</l></lg></note>" * n + "</body>",
    "lg": lambda n: "<body>" + "<lg>" * n + "</lg>" * n + "</body>",
    "verse quote": lambda n: "<body><p>" + "<quote><l>a</l>" * n + "</quote>" * n + "</p></body>",
    "speech": lambda n: "<body>" + "<sp><speaker>s</speaker><p>x</p>" * n + "</sp>" * n + "</body>",
    "cit": lambda n: "<body>" + "<cit><quote><p>" * n + "</p></quote></cit>" * n + "</body>",
    "epigraph": lambda n: "<body>" + "<epigraph><quote><p>x</p>" * n + "</quote></epigraph>" * n + "</body>",
    "closer": lambda n: "<body>" + "<closer>" * n + "</closer>" * n + "</body>",
    "inline list": lambda n: "<body><p>" + "<list><item>" * n + "</item></list>" * n + "</p></body>",
    "choice": lambda n: "<body><p>" + "<choice><corr>" * n + "</corr></choice>" * n + "</p></body>",
    "front argument": lambda n: "<front><argument>" + "<div>" * n + "</div>" * n + "</argument></front>",
    "header title": lambda n: "<teiHeader><title>" + "<emph>" * n + "</emph>" * n + "</title></teiHeader>",
    "sense": lambda n: "<entry>" + "<sense>" * n + "</sense>" * n + "</entry>",
    "form": lambda n: "<entry>" + "<form>" * n + "</form>" * n + "</entry>",
    "re": lambda n: "<entry>" + "<re>" * n + "</re>" * n + "</entry>",
    "dictionary inline": lambda n: "<entry><sense>" + "<usg><x>" * n + "</x></usg>" * n + "</sense></entry>",
    "dictionary cit": lambda n: "<entry><sense>" + "<cit><quote>" * n + "q</quote></cit>" * n + "</sense></entry>",
    "mixed": lambda n: "<body>" + "<div><head>h</head><quote><p><note><p><hi>" * n + "x" + "</hi></p></note></p></quote></div>" * n + "</body>",
}
TOO_DEEP = "tei import: nesting deeper than 1000 levels"


@pytest.mark.parametrize("name", list(NESTING))
def test_deep_nesting_is_refused(name):
    with pytest.raises(velra.VelraError) as info:
        tei(NESTING[name](DEEP))
    assert str(info.value) == TOO_DEEP


def deepest_accepted(make):
    """The largest n for which make(n) imports: make(1) does, make(1100) is too deep."""
    accepted, refused = 1, 1100
    while refused - accepted > 1:
        n = (accepted + refused) // 2
        try:
            tei(make(n))
            accepted = n
        except velra.VelraError as e:
            assert str(e) == TOO_DEEP
            refused = n
    return accepted


@pytest.mark.parametrize("name", list(NESTING))
def test_the_deepest_nesting_reads_alike_in_a_small_stack(name):
    n = deepest_accepted(NESTING[name])
    texts = [NESTING[name](n), NESTING[name](n + 1)]
    assert endo_in_small_stack("tei", texts, 64 * 1024) == [tei(texts[0]), TOO_DEEP]


def test_nesting_within_the_limit_is_imported():
    depth = 300
    out = body("<div><head>h</head>" * depth + "</div>" * depth)
    assert out.count("@") == 2 * depth
    out = body("<p>" + "<hi>" * depth + "x" + "</hi>" * depth + "</p>")
    assert out == "@/" * depth + "x" + "/@" * depth + "\n"


def test_many_siblings():
    n = 20_000
    out = body("<p>a<note>n</note></p>" * n)
    assert out.count("@^(n%d)" % n) == 1 and out.count("\n\n") == 2 * n - 1


# What goes on as read (a long list, speech, line group or inline group in
# the body) reads as what is held whole: the output of N units is that of
# one with the unit's text repeated. (prefix, unit, suffix) of the body.
LONG_FORMS = [
    ("<p><hi>", "<emph>x</emph>", "</hi></p>"),
    ("<p> a <hi rend='bold'> <title>t</title>", "<emph>x</emph> ", " </hi> b</p>"),
    ("<p><hi><note>n</note>", "<emph>x</emph>y", "</hi></p>"),
    ("<p><hi><hi rend='bold'>", " <emph>x</emph>", "</hi>z</hi></p>"),
    ("<p><hi>", "<emph>x</emph><milestone unit='page' n='3'/>", "</hi></p>"),
    ("<list>", "<item>a</item>", "</list>"),
    ("<div><head>H</head><list><head>L</head><item>a<note>n</note></item>", "<item>a</item>", "</list></div>"),
    ("<castList><head>P</head>", "<castItem>A</castItem>", "</castList>"),
    ("<sp><speaker>A<note>s</note></speaker>", "<p>x</p>", "</sp>"),
    ("<sp>", "<p>x</p>", "</sp>"),
    ("<lg><head>H</head>", "<l>a</l>", "</lg>"),
    ("<lg>", "<l>a</l>", "<head>late</head></lg>"),
    ("<lg>", "<lg><l>a</l><l>b</l></lg>", "</lg>"),
    ("<lg><l>a<note>n</note></l>", "<lg><l>b</l></lg>", "<lg><head>inner</head><l>c</l></lg></lg>"),
    ("<sp><speaker>A</speaker>", "<l>x</l>", "</sp>"),
    ("<sp><speaker>A</speaker><l>a</l><note>n</note>", "<l>x</l><stage>s</stage>", "<gap/></sp>"),
    ("<sp><speaker>A</speaker><l>a</l>", "<l>x</l>", "<p>prose</p></sp>"),
]


def repeated(prefix, unit, suffix, n):
    return body(prefix + unit * n + suffix)


@pytest.mark.parametrize("prefix, unit, suffix", LONG_FORMS)
def test_a_long_form_reads_as_a_short_one(prefix, unit, suffix):
    one, two = repeated(prefix, unit, suffix, 1), repeated(prefix, unit, suffix, 2)
    step = len(two) - len(one)
    assert step > 0
    k = 0
    while k < len(one) and one[k] == two[k]:
        k += 1
    written = two[k : k + step]
    assert two == one[:k] + written + one[k:]
    n = 700
    got, want = repeated(prefix, unit, suffix, n), one[:k] + written * (n - 1) + one[k:]
    # Where they part, rather than a diff of two long texts.
    at = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
    assert got == want, (at, got[at - 40 : at + 40], want[at - 40 : at + 40])


def test_a_trimmed_separator_and_a_whole_one_run_on_as_one_text():
    # Both separators are the same bytes, the first cut short by the line's trim.
    assert body("<p><choice><corr><hi>b</hi><l></l></corr></choice><l></l>c</p>") == "@/b/@ / / c\n"
