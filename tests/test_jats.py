import pytest

import velra
from helpers import after_header, body_of, endo, endo_error, endo_in_small_stack, endo_results

HEADER = "@@@!orvesta\n"
UNREADABLE = "missing or unreadable resource: "


def jats(text):
    return after_header("jats", text, HEADER)


def body(text):
    return body_of("jats", text, HEADER)


def in_body(inner):
    return body("<article><body>" + inner + "</body></article>")


def error_of(text):
    return endo_error("jats", text)


def entry(key, genos, *fields):
    out = "@& %s\n" % key
    out += "\n".join("@: %s\n%s\n:@\n" % f for f in fields)
    return out + "&@.%s\n" % genos


def bibliography(*entries):
    return "@@@!(quivesta)\n" + "\n".join(entries) + "!@@@\n"


@pytest.mark.parametrize(
    "text",
    [
        "",
        "<?xml version='1.0'?>\n<!DOCTYPE article>\n<article>\n</article>\n",
        "<article/><article></article>",
        "<article><front><journal-meta><issn>1</issn></journal-meta></front><body></body></article>",
        "<back><ack><p>thanks</p></ack><ref-list><title>R</title></ref-list></back>",
    ],
)
def test_no_blocks(text):
    assert jats(text) == ""


FRONT = [
    (
        "<front><article-meta><title-group><article-title>T</article-title></title-group></article-meta></front>",
        "@=T=@\n",
    ),
    ("<front><article-title>A <italic>b</italic> </article-title></front>", "@=A @/b/@=@\n"),
    # footnotes of the title lose their bodies, not their callouts
    ("<front><article-title>T<fn><p>dropped</p></fn></article-title></front>", "@=T@^(n1)=@\n"),
    (
        "<front><contrib><name><surname>Doe</surname><given-names>Jane</given-names></name></contrib></front>",
        "@=:Jane Doe:=@\n",
    ),
    (
        "<front><contrib contrib-type='editor'><string-name>J. Doe</string-name>"
        "<name><surname>Doe</surname><given-names>J</given-names></name></contrib></front>",
        "@=:J. Doe:=@\n",
    ),
    ("<front><contrib><surname>Roe</surname></contrib><contrib><xref/></contrib></front>", "@=:Roe:=@\n"),
    (
        "<front><contrib><given-names>A</given-names><given-names>B</given-names><surname>C</surname></contrib></front>",
        "@=:B C:=@\n",
    ),
    ("<front><front></front><article-title>T</article-title></front>", "@=T=@\n"),
    (
        "<front><abstract><title>Abstract</title><p>x</p></abstract></front>",
        '@="\nAbstract\n\nx\n"=@\n',
    ),
]


@pytest.mark.parametrize("text, expected", FRONT)
def test_front_matter(text, expected):
    assert body(text) == expected


def test_a_self_closing_name_part_reads_on_to_its_end_tag():
    text = "<front><contrib><surname> Roe </surname><given-names/></contrib></front>"
    assert error_of(text) == UNREADABLE + 'docbook import: unsupported Close("contrib") in <given-names>'


BODY = [
    ("<p>a &amp; b  &lt;\n c&gt;</p>", "a & b < c>\n"),
    (
        "<sec><title>A</title><p>x</p><sec><title>B</title><p>y</p></sec></sec>",
        "@# A\nx\n\n@## B\ny\n##@\n#@\n",
    ),
    (
        "<sec id='s'><title>1</title><sec><title>2</title><sec><title>3</title><sec><title>4</title>"
        "<sec><title>5</title></sec></sec></sec></sec></sec>",
        "@# 1\n@## 2\n@### 3\n@#### 4\n@#### 5\n####@\n####@\n###@\n##@\n#@\n",
    ),
    # a block quotation keeps the section level of its place
    (
        "<sec><title>A</title><disp-quote><sec><title>B</title></sec></disp-quote></sec>",
        '@# A\n@"\n@## B\n##@\n"@\n#@\n',
    ),
    ("<disp-quote><p>q</p><title>T</title></disp-quote>", '@"\nq\n\nT\n"@\n'),
    ("<title>loose</title>", "loose\n"),
    ("<title>T</title><p>x</p><title>U</title>", "T\n\nx\n\nU\n"),
    ("<p><italic>i</italic> <bold>b <italic>bi</italic></bold></p>", "@/i/@ @*b @/bi/@*@\n"),
    ("<p><monospace>\n a &lt; b\n</monospace></p>", '@@" a < b"@@\n'),
    ("<p>See <xref ref-type='bibr' rid='r1'>[1]</xref>.</p>", "See @>[(r1).\n"),
    ("<p><xref ref-type='bibr' rid='r2'/><xref ref-type='bibr' rid='r3'><xref>x</xref></xref>!</p>",
     "@>[(r2)@>[(r3)!\n"),
    ("<p><ext-link xlink:href='target'>text</ext-link></p>", "@><target><@\n"),
    ("<p><ext-link ext-link-type='uri'>a<italic>b</italic>c</ext-link></p>", "@><ac><@\n"),
    ("<p><ext-link xlink:href=' t '>x</ext-link></p>", "@>< t ><@\n"),
    ("<p><ext-link> a <italic>i</italic> b </ext-link></p>", "@><a  b><@\n"),
    # the footnote of a section's title is the section's first block
    ("<sec><title>T<fn><p>n</p></fn></title><p>x</p></sec>", "@# T@^(n1)\n@^\nn\n^@(n1)\n\nx\n#@\n"),
]


@pytest.mark.parametrize("inner, expected", BODY)
def test_body(inner, expected):
    assert in_body(inner) == expected


def test_footnotes_of_the_body_share_one_counter_the_abstract_has_its_own():
    text = (
        "<article><body><p>a<fn><p>one<fn><p>inner</p></fn></p></fn></p></body>"
        "<front><abstract><p>x<fn><p>f</p></fn></p></abstract></front>"
        "<body><p><italic>b<fn><p>two</p></fn></italic>"
        "<ext-link xlink:href='u'>c<fn><p>three</p></fn></ext-link></p></body></article>"
    )
    assert body(text) == (
        "a@^(n1)\n\n@^\none@^(n2)\n\n@^\ninner\n^@(n2)\n^@(n1)\n\n"
        '@="\nx@^(n1)\n\n@^\nf\n^@(n1)\n"=@\n\n'
        "@/b@^(n3)/@@><u><@\n\n@^\ntwo\n^@(n3)\n\n@^\nthree\n^@(n4)\n"
    )


REFERENCE = (
    "<ref id='r1'><element-citation publication-type='journal'><person-group person-group-type='author'>"
    "<name><surname>Doe</surname><given-names>J</given-names></name><name><surname>Roe</surname></name>"
    "</person-group><article-title>On X</article-title><source>Jnl</source><year>2001</year>"
    "<fpage>1</fpage><lpage>9</lpage></element-citation></ref>"
)


def test_references_become_one_bibliography_after_everything_else():
    text = "<article><back><ref-list><title>References</title>%s</ref-list></back><body><p>x</p></body></article>"
    assert body(text % REFERENCE) == "x\n\n" + bibliography(
        entry(
            "r1",
            "article",
            ("author", "Doe, J and Roe"),
            ("title", "On X"),
            ("journal", "Jnl"),
            ("year", "2001"),
            ("pages", "1"),
            ("lpages", "9"),
        )
    )


REFERENCES = [
    ("<ref id='b'><element-citation publication-type='book'><publisher-name>P &amp; Q</publisher-name>"
     "<volume>\n3\n</volume><source></source></element-citation></ref>",
     entry("b", "book", ("publisher", "P & Q"), ("volume", "3"))),
    ("<ref id='m'><label>1</label></ref>", entry("m", "misc")),
    (
        "<ref id='m'><mixed-citation publication-type='journal'>  Doe J.\n  On \u00a0 X. </mixed-citation></ref>",
        entry("m", "article", ("note", "Doe J. On X.")),
    ),
    (
        "<ref id='e'><element-citation><person-group person-group-type='editor'><string-name> A &amp; </string-name>"
        "<string-name><given-names>G</given-names> <surname>S</surname></string-name><name><given-names>N</given-names>"
        "</name></person-group><collab>C</collab><etal/></element-citation></ref>",
        entry("e", "misc", ("author", "A &amp; and S, G and , N")),
    ),
    (
        "<ref id='x'><element-citation publication-type='journal'/><mixed-citation publication-type='web'>w"
        "</mixed-citation></ref>",
        entry("x", "web", ("note", "w")),
    ),
]


@pytest.mark.parametrize("ref, expected", REFERENCES)
def test_reference_entries(ref, expected):
    assert body("<back>" + ref + "</back>") == bibliography(expected)


# A citation and the key it names stay one; only what the reader would not
# take back is respelled. A publication type that is no genos counts as none.
@pytest.mark.parametrize(
    "rid, key, pub_type, genos",
    [
        ("r1", "r1", "book-chapter", "book-chapter"),
        ("_r1", "_r1", "Book", "misc"),
        ("r 1)", "xr_20x1_29x", "web page", "misc"),
        ("", "x_x", "", "misc"),
    ],
)
def test_citation_keys_and_types_read_back(rid, key, pub_type, genos):
    text = (
        "<article><body><p>See <xref ref-type='bibr' rid='%s'>1</xref>.</p></body><back><ref id='%s'>"
        "<element-citation publication-type='%s'/></ref></back></article>" % (rid, rid, pub_type)
    )
    out = endo("jats", text)
    assert out == HEADER + "\nSee @>[(%s).\n\n" % key + bibliography(entry(key, genos))
    assert velra.check(out) == "document"
    assert velra.brachy(out) == out


def test_output_reads_back_as_a_document():
    text = (
        "<article><front><article-title>T</article-title><contrib><string-name>A</string-name></contrib>"
        "<abstract><p>a</p></abstract></front><body><sec><title>S</title><p>x <bold>b</bold>"
        "<xref ref-type='bibr' rid='r1'/><fn><p>f</p></fn></p><disp-quote><p>q</p></disp-quote></sec></body>"
        "<back>" + REFERENCE + "</back></article>"
    )
    out = endo("jats", text)
    assert velra.check(out) == "document"
    assert velra.brachy(out) == out


ERRORS = [
    ("<p>x</p>", 'unexpected Open { name: "p", attrs: [], self_closing: false } at document level'),
    ("<article>x</article>", 'unexpected Text("x") at document level'),
    ("<body></back>", 'unsupported Close("back") at block level'),
    ("<body>text</body>", "bare text at block level: `text`"),
    ("<body><sec><p>x</p></sec></body>", "sec without a title"),
    ("<body><sec><p>x</p><title>T</title></sec></body>", "sec without a title"),
    ("<body><fn><p>x</p></fn></body>", 'unsupported Open { name: "fn", attrs: [], self_closing: false } at block level'),
    ("<body><list/></body>", 'unsupported Open { name: "list", attrs: [], self_closing: true } at block level'),
    ("<body><p><sup>2</sup></p></body>", 'unsupported Open { name: "sup", attrs: [], self_closing: false } inline'),
    ("<body><p></bold></p></body>", 'unsupported Close("bold") inline'),
    ("<body><p><xref rid='f1'/></p></body>", "only xref[ref-type=bibr] is supported"),
    ("<body><p><xref ref-type='fig' rid='f1'/></p></body>", "only xref[ref-type=bibr] is supported"),
    ("<body><p><xref ref-type='bibr'/></p></body>", "xref without rid"),
    ("<back><ref><x/></ref></back>", "ref without id"),
    ("<body><p>x", "unterminated <p>"),
    ("<body>", "unterminated <body>"),
    ("<front><article-title>T</article-title>", "unterminated <front>"),
    ("<front><contrib>", "unterminated <contrib>"),
    ("<back>", "unterminated <back>"),
    ("<back><ref id='x'>", "unterminated <ref>"),
    ("<back><ref id='x'><string-name>A", "unterminated <string-name>"),
]


@pytest.mark.parametrize("text, message", ERRORS)
def test_errors(text, message):
    assert error_of(text) == UNREADABLE + "jats import: " + message


# Errors of the shared XML layer keep their own prefixes.
LAYER_ERRORS = [
    ("<body><p><xref ref-type='bibr' rid='r'>x", UNREADABLE + "tei import: unterminated <xref>"),
    ("<body><p><monospace><b/></monospace></p></body>",
     UNREADABLE + 'docbook import: unsupported Open { name: "b", attrs: [], self_closing: true } in <monospace>'),
    ("<back><ref id='m'><mixed-citation>Doe <italic>J</italic></mixed-citation></ref></back>",
     UNREADABLE + 'docbook import: unsupported Open { name: "italic", attrs: [], self_closing: false } '
     "in <mixed-citation>"),
    ("<front><contrib><surname>x", UNREADABLE + "docbook import: unterminated <surname>"),
    ("<body><!--", UNREADABLE + "tei import: unterminated comment"),
    ("<body><p a=b>", "html import: unquoted attribute value after `a`"),
]


@pytest.mark.parametrize("text, message", LAYER_ERRORS)
def test_errors_of_the_xml_layer(text, message):
    assert error_of(text) == message


TOO_DEEP = "jats import: nesting deeper than 1000 levels"


@pytest.mark.parametrize(
    "text",
    [
        "<body>" + "<sec>" * 100_000,
        "<body>" + "<disp-quote>" * 100_000,
        "<body><p>" + "<italic>" * 100_000,
        "<front><abstract>" + "<p><fn>" * 100_000,
    ],
    ids=["secs", "disp-quotes", "italic", "footnotes"],
)
def test_nesting_beyond_the_limit_is_a_clear_error(text):
    assert error_of(text) == TOO_DEEP


def test_nesting_up_to_the_limit_imports():
    # The body's content and the paragraph's inlines take a level each.
    out = in_body("<disp-quote>" * 998 + "<p>x</p>" + "</disp-quote>" * 998)
    assert out == '@"\n' * 998 + "x\n" + '"@\n' * 998


def nest(n, opener, closer, inner):
    return opener * n + inner + closer * n


# (deepest accepted text, the same one level deeper): the body's content,
# every container and every paragraph's inlines take a level each; each
# title and abstract of the front matter counts from the first again.
DEEPEST = [
    "<body>" + nest(n, "<sec><title>t</title>", "</sec>", "<p>x</p>") + "</body>"
    for n in (998, 999)
] + [
    "<body>" + nest(n, "<disp-quote>", "</disp-quote>", "<p>x</p>") + "</body>"
    for n in (998, 999)
] + [
    "<body><p>" + nest(n, "<italic><ext-link xlink:href='u'>", "</ext-link></italic>", "x") + "</p></body>"
    for n in (499, 500)
] + [
    "<body><p>" + nest(n, "<bold>", "</bold>", "x") + "</p></body>"
    for n in (998, 999)
] + [
    "<front><abstract><p>" + nest(n, "a<fn><p>", "</p></fn>", "x") + "</p></abstract></front>"
    for n in (499, 500)
] + [
    "<front><article-title>" + nest(n, "<italic>", "</italic>", "x") + "</article-title></front>"
    for n in (999, 1000)
]


def test_deepest_imports_in_a_thread_with_a_small_stack():
    # Nesting costs heap, not stack: such a thread imports what the main
    # thread does, and fails where it fails.
    texts = ["<article>" + text + "</article>" for text in DEEPEST]
    main = endo_results("jats", texts)
    assert [out.startswith(HEADER) for out in main] == [True, False] * (len(texts) // 2)
    assert set(main[1::2]) == {TOO_DEEP}
    assert endo_in_small_stack("jats", texts, 64 * 1024) == main


@pytest.mark.parametrize(
    "text",
    [
        "<front>" + "<front>" * 100_000 + "</front>" * 100_001,
        "<back>" + REFERENCE * 20_000 + "</back>",
        "<back><ref id='a'>" + "<name><surname>S</surname></name>" * 100_000 + "</ref></back>",
        "<body><p>" + "<xref ref-type='bibr' rid='r'>" * 50_000 + "</xref>" * 50_000 + "</p></body>",
    ],
    ids=["fronts", "references", "authors", "xrefs"],
)
def test_long_inputs_finish(text):
    assert endo("jats", text).startswith(HEADER)
