import pytest

import velra
from helpers import after_header, body_of, endo, endo_error, endo_in_small_stack, endo_results

HEADER = "@@@!vl-docbook\n"
UNREADABLE = "missing or unreadable resource: "


def db(text):
    return after_header("docbook", text, HEADER)


def body(text):
    return body_of("docbook", text, HEADER)


def article(inner):
    return body("<article>" + inner + "</article>")


def error_of(text):
    return endo_error("docbook", text)


@pytest.mark.parametrize(
    "text",
    [
        "",
        " \n\t",
        "<?xml version='1.0' encoding='utf-8'?>\n<!-- nothing here -->\n",
        '<!DOCTYPE article [<!ENTITY e "v">]>',
        "<article></article>",
        "<article>\n  <info><author>A</author></info>\n</article>",
    ],
)
def test_no_blocks(text):
    assert db(text) == ""


DOCUMENTS = [
    # the root's title stands first; its content follows
    ("<article><title>T</title><para>x</para></article>", "@=T=@\n\nx\n"),
    ("<article><info><title>T</title><author>A</author><date>d</date></info><para>x</para></article>", "@=T=@\n\nx\n"),
    ("<book><title>B</title></book>\n<chapter><title>C</title><para>c</para></chapter>", "@=B=@\n\n@=C=@\n\nc\n"),
    (
        "<?xml version='1.0'?><!DOCTYPE article><article><para>x</para></article><!-- end -->",
        "x\n",
    ),
    # titles no section claims stay as paragraphs
    ("<article><title>A</title><title>B</title></article>", "@=A=@\n\nB\n"),
    ("<article><para>x</para><title>late</title></article>", "x\n\nlate\n"),
    ("<article><para>x</para><info><title>late</title></info></article>", "x\n\nlate\n"),
    # the title's footnote follows it; a title after the first block is none
    (
        "<article><title>A<footnote><para>f</para></footnote></title><para>x</para><title>B</title></article>",
        "@=A@^(n1)=@\n\n@^\nf\n^@(n1)\n\nx\n\nB\n",
    ),
    # each root claims its own title
    ("<article><para>x</para></article><article><title>T</title><para>y</para></article>", "x\n\n@=T=@\n\ny\n"),
    (
        "<article><note><title>N</title><para>n</para></note></article>",
        "@!\nN\n\nn\n!@\n",
    ),
    (
        "<article><section><title>S</title><title>again</title></section></article>",
        "@# S\nagain\n#@\n",
    ),
]


@pytest.mark.parametrize("text, expected", DOCUMENTS)
def test_documents(text, expected):
    assert body(text) == expected


BLOCKS = [
    ("<section xml:id='s1'><title>Intro</title><para>x</para></section>", "@# Intro\nx\n#@(s1)\n"),
    (
        "<sect1><title>A</title><section><title>B <emphasis>b</emphasis></title><para>y</para></section></sect1>",
        "@# A\n@# B @/b/@\ny\n#@\n#@\n",
    ),
    (
        "<section><info><title>I</title><subtitle>dropped</subtitle></info><para>x</para></section>",
        "@# I\nx\n#@\n",
    ),
    ("<note><para>n</para></note>", "@!\nn\n!@\n"),
    ("<warning><para>w</para></warning>", "@!!\nw\n!!@\n"),
    ("<blockquote><para>q</para></blockquote>", "@>\nq\n>@\n"),
    (
        "<orderedlist><listitem><para>a</para></listitem></orderedlist>",
        "@..\n@-\na\n-@\n..@\n",
    ),
    (
        "<itemizedlist>\n  <listitem><para>a</para></listitem>\n  <listitem><para>b</para></listitem>\n</itemizedlist>",
        "@--\n@-\na\n-@\n\n@-\nb\n-@\n--@\n",
    ),
    # a footnote standing as a block keeps its own id and takes no number
    ("<footnote xml:id='f1'><para>x</para></footnote><para>a<footnote><para>b</para></footnote></para>",
     "@^\nx\n^@(f1)\n\na@^(n1)\n\n@^\nb\n^@(n1)\n"),
    ("<footnote><para>x</para></footnote>", "@^\nx\n^@\n"),
    # the footnote of a section's title is the section's first block
    ("<section><title>T<footnote><para>n</para></footnote></title><para>x</para></section>",
     "@# T@^(n1)\n@^\nn\n^@(n1)\n\nx\n#@\n"),
    ("<section><info><title>I</title></info><title>J</title></section>", "@# I\nJ\n#@\n"),
    (
        "<programlisting language='Python'>\nprint(1)\n</programlisting>",
        '@@@"\nprint(1)\n"@@@.python\n',
    ),
    (
        "<programlisting language='\u00c0X'>\n\n  a &lt;&amp;lt; b\r\n\n</programlisting>",
        '@@@"\n  a <&lt; b\n"@@@.\u00e0x\n',
    ),
    ("<programlisting>x</programlisting>", '@@@"\nx\n"@@@\n'),
]


@pytest.mark.parametrize("inner, expected", BLOCKS)
def test_blocks(inner, expected):
    assert article(inner) == expected


INLINES = [
    ("a &amp; b &lt;c&gt; &quot;d&quot; &#65;", "a & b <c> &quot;d&quot; &#65;\n"),
    ("  a \n\t b\u00a0\u00a0c  ", "a b c\n"),
    # each text is collapsed on its own
    ("a <!-- c --> b", "a  b\n"),
    # white space among a text's last few bytes, after a whole word of them
    ("x<emphasis>abcdefg  </emphasis>abcdef \ty", "x@/abcdefg/@abcdef y\n"),
    ("abcdefgh\n<emphasis>ab  cdefghij</emphasis>abcdefg\u00a0y", "abcdefgh @/ab cdefghij/@abcdefg y\n"),
    ("<emphasis>e</emphasis> <emphasis role='bold'>b</emphasis> <emphasis role='strong'>s</emphasis>",
     "@/e/@ @*b*@ @*s*@\n"),
    ("<emphasis role='Bold'>b</emphasis><emphasis role='x' role='bold'>c</emphasis>", "@/b/@@/c/@\n"),
    ("<quote>q <emphasis>e</emphasis></quote>", '@""q @/e/@""@\n'),
    ("<code>a@b</code> <literal>\n  l\n</literal>", '@@"a@b"@@ @@"  l"@@\n'),
    # links: visible URL, URL beside other text, internal link as prose
    ("<link xlink:href='u'>u</link>", "@><u><@\n"),
    ("<link xlink:href=' u '> u </link>", "@><u><@\n"),
    ("<link xlink:href='u'>text</link>", "text (@><u><@)\n"),
    ("<link xlink:href='u'><emphasis>u</emphasis></link>", "@/u/@ (@><u><@)\n"),
    ("<link linkend='x'>text</link>", "text\n"),
    ("<link xlink:href='' url='u'>text</link>", "text\n"),
    ("<ulink url='u'/>", "@><u><@\n"),
    ("<ulink url='u'>text</ulink>", "text (@><u><@)\n"),
    ("<link xlink:href='a' url='b'></link>", "@><a><@\n"),
    ("<footnoteref linkend='f1'/>x", "@^(f1)x\n"),
    # a list trims its first and last node only, each text its own node
    ("<emphasis> <!--c--> a </emphasis>b<!--c--> ", "@/ a/@b\n"),
    ("<link xlink:href='u'> <!--c--> u</link>", "@><u><@\n"),
    # a link's content is prose in the list around it, however deep
    ("x <link xlink:href='a'><link xlink:href='b'>t</link></link> y", "x t (@><b><@) (@><a><@) y\n"),
    ("<link xlink:href='a'> <!--c--><link xlink:href='b'> <!--c--> t </link></link>", "t (@><b><@) (@><a><@)\n"),
]


@pytest.mark.parametrize("inner, expected", INLINES)
def test_inlines(inner, expected):
    assert article("<para>" + inner + "</para>") == expected


def test_footnotes_are_numbered_and_follow_their_paragraph():
    para = "<para>See<footnote><para>Note.</para></footnote> here.</para>"
    assert article(para + para) == (
        "See@^(n1) here.\n\n@^\nNote.\n^@(n1)\n\nSee@^(n2) here.\n\n@^\nNote.\n^@(n2)\n"
    )


def test_footnote_numbers_run_through_bodies_titles_and_roots():
    text = (
        "<article><title>T<footnote><para>t</para></footnote></title>"
        "<para><emphasis>a<footnote><para>b<footnote><para>c</para></footnote></para></footnote></emphasis>"
        "<quote>d<footnote><para>e</para></footnote></quote></para></article>"
        "<chapter><para>f<footnote><para>g</para></footnote></para></chapter>"
    )
    assert body(text) == (
        "@=T@^(n1)=@\n\n@^\nt\n^@(n1)\n\n"
        "@/a@^(n2)/@@\"\"d@^(n4)\"\"@\n\n"
        "@^\nb@^(n3)\n\n@^\nc\n^@(n3)\n^@(n2)\n\n"
        "@^\ne\n^@(n4)\n\n"
        "f@^(n5)\n\n@^\ng\n^@(n5)\n"
    )


def test_output_reads_back_as_a_document():
    text = (
        "<article><info><title>Doc</title></info><para>p <emphasis>e</emphasis><footnote><para>f</para></footnote>"
        "</para><section xml:id='s'><title>S</title><note><para>n</para></note>"
        "<programlisting language='c'>x\n@\"@@</programlisting></section></article>"
    )
    out = endo("docbook", text)
    assert velra.check(out) == "document"
    assert velra.brachy(out) == out


ERRORS = [
    ("<article><section><para>x</para></section></article>", "section without a title"),
    ("<article><section><para>x</para><title>T</title></section></article>", "section without a title"),
    ("<article><section><title> <!--c--> </title><para>x</para></section></article>", "section without a title"),
    # what fails inside a section without a title fails first
    (
        "<article><section><para>x</para><para><b/></para></section></article>",
        'unsupported Open { name: "b", attrs: [], self_closing: true } inline',
    ),
    ("<article>text</article>", "bare text at block level: `text`"),
    ("<article> a &amp; b </article>", "bare text at block level: `a &amp; b`"),
    (
        "<article><sect2><title>x</title></sect2></article>",
        'unsupported Open { name: "sect2", attrs: [], self_closing: false } at block level',
    ),
    ("<article></para></article>", 'unsupported Close("para") at block level'),
    (
        "<article><para>a <b>x</b></para></article>",
        'unsupported Open { name: "b", attrs: [], self_closing: false } inline',
    ),
    ("<article><para>a</emphasis></para></article>", 'unsupported Close("emphasis") inline'),
    ("<article><para><footnoteref/></para></article>", "footnoteref without linkend"),
    (
        "<article><programlisting>a<b/>c</programlisting></article>",
        'unsupported Open { name: "b", attrs: [], self_closing: true } in <programlisting>',
    ),
    (
        "<article><para><code><x a='&quot;\"'>y</x></code></para></article>",
        'unsupported Open { name: "x", attrs: [("a", "&quot;\\"")], self_closing: false } in <code>',
    ),
    ("<article><para><literal>a</code></literal></para></article>", 'unsupported Close("code") in <literal>'),
    ("<article><para>x", "unterminated <para>"),
    ("<article>", "unterminated <article>"),
    ("<book/>", "unterminated <book>"),
    ("<article><para><code>x", "unterminated <code>"),
    ("<article><info><title>x</title>", "unterminated <info>"),
    ("<Article/>", 'unexpected Open { name: "Article", attrs: [], self_closing: true } at document level'),
    ("<article></article>x", 'unexpected Text("x") at document level'),
    ("\u00e9\t<article/>", 'unexpected Text("\u00e9\\t") at document level'),
    ("</article>", 'unexpected Close("article") at document level'),
]


@pytest.mark.parametrize("text, message", ERRORS)
def test_errors(text, message):
    assert error_of(text) == UNREADABLE + "docbook import: " + message


# The shared XML layer words its own messages whichever importer calls it.
LAYER_ERRORS = [
    ("<article><!-- x", UNREADABLE + "tei import: unterminated comment"),
    ("<!DOCTYPE article [<!ENTITY e 'v'>", UNREADABLE + "tei import: unterminated declaration"),
    ("<article", UNREADABLE + "tei import: unterminated tag"),
    # the "?>" that would end it is the "?" that begins it
    ("<article/><?>", UNREADABLE + "tei import: unterminated declaration"),
    ("<article>< /></article>", UNREADABLE + "tei import: empty tag"),
    ("<article><info><author>", UNREADABLE + "tei import: unterminated <author>"),
    ("<article><para><link xlink:href='x>y'>t</link></para></article>", "html import: unterminated attribute `xlink:href`"),
    ("<article><section XML:ID=s>", "html import: unquoted attribute value after `xml:id`"),
]


@pytest.mark.parametrize("text, message", LAYER_ERRORS)
def test_errors_of_the_xml_layer(text, message):
    assert error_of(text) == message


# An id and every reference to it give one onym that reads back.
@pytest.mark.parametrize(
    "label, onym",
    [
        ("s1", "s1"),
        ("a.b-c:d", "a.b-c:d"),
        ("s 1)", "xs_20x1_29x"),
        ("_intro", "x_5fxintro"),
        ("a--b", "xa_2dx_2dxb"),
        ("x-", "xx_2dx"),
        ("Fig_2", "Fig_2"),
        ("x_2dxa", "xx_5fx2dxa"),
        ("", "x_x"),
    ],
)
def test_ids_and_their_references_become_valid_onyms(label, onym):
    text = (
        "<article><section xml:id='%s'><title>T</title><para>x<footnoteref linkend='%s'/></para></section>"
        "<footnote xml:id='%s'><para>n</para></footnote></article>" % (label, label, label)
    )
    out = endo("docbook", text)
    assert out == HEADER + "\n@# T\nx@^(%s)\n#@(%s)\n\n@^\nn\n^@(%s)\n" % (onym, onym, onym)
    assert velra.check(out) == "document"
    assert velra.brachy(out) == out


# The genos is the lowercased language's first word when that is a genos.
@pytest.mark.parametrize(
    "language, suffix",
    [("Python", ".python"), ("python 3", ".python"), ("C++", ""), ("", ""), (" c", ""), ("\u0130X", ""), ("x-1", ".x-1")],
)
def test_program_listing_language_gives_a_valid_genos_or_none(language, suffix):
    out = endo("docbook", "<article><programlisting language='%s'>x</programlisting></article>" % language)
    assert out == HEADER + '\n@@@"\nx\n"@@@%s\n' % suffix
    assert velra.brachy(out) == out


def test_xml_layer_lowercases_attribute_names():
    text = "<section Xml:Id=\"b\" XML:ID='c'><title>U</title></section>"
    assert article(text) == "@# U\n#@(b)\n"


# A processing instruction ends at its "?>", a CDATA section at its "]]>";
# only a DOCTYPE has an internal subset that a "[" opens.
MARKUP_DECLARATIONS = [
    ("<para>a<?pi x=\"[1]\"?>b</para><para>lost</para><para>c<![CDATA[]]></para>", "ab\n\nlost\n\nc\n"),
    ("<?dblatex bgcolor=\"[gray]{0.8}\"?><para>x<?pi a>b?>y</para>", "xy\n"),
    ("<para>a<!-- [ -->b</para><para>x]>y</para>", "ab\n\nx]>y\n"),
    ("<para>a<![CDATA[b]]>c <![CDATA[<&amp;>]]> &amp;</para>", "abc <&amp;> &\n"),
    ("<para>a<!-- -->b<![CDATA[ c]]></para>", "ab c\n"),
    ("<programlisting><![CDATA[if (a < b) x();]]></programlisting>", '@@@"\nif (a < b) x();\n"@@@\n'),
    ("<programlisting>a &lt; <![CDATA[&lt; ]]]>b</programlisting>", '@@@"\na < &lt; ]b\n"@@@\n'),
    ("<para><code><![CDATA[<x/>]]></code></para>", '@@"<x/>"@@\n'),
]


@pytest.mark.parametrize("inner, expected", MARKUP_DECLARATIONS)
def test_processing_instructions_and_cdata(inner, expected):
    out = endo("docbook", "<article>" + inner + "</article>")
    assert out == HEADER + "\n" + expected
    assert velra.check(out) == "document"
    assert velra.brachy(out) == out


@pytest.mark.parametrize(
    "text",
    [
        "<!doctype article [<!ENTITY e '>'>]><article><para>x</para></article>",
        "<!DOCTYPE article [<!-- [ -->]><article><para>x</para></article>",
    ],
)
def test_doctype_subsets_are_skipped_in_any_case(text):
    assert db(text) == "\nx\n"


@pytest.mark.parametrize("text", ["<article><?pi x>", "<article><para><![CDATA[x]]</para></article>"])
def test_unterminated_instruction_or_cdata(text):
    assert error_of(text) == UNREADABLE + "tei import: unterminated declaration"


def test_cdata_is_text_at_block_level_too():
    assert error_of("<article><![CDATA[<para>x</para>]]></article>") == (
        UNREADABLE + "docbook import: bare text at block level: `<para>x</para>`"
    )


def test_element_names_keep_their_case():
    assert error_of("<article><Para>x</Para></article>").startswith(
        UNREADABLE + 'docbook import: unsupported Open { name: "Para"'
    )


TOO_DEEP = "docbook import: nesting deeper than 1000 levels"


@pytest.mark.parametrize(
    "text",
    [
        "<article>" + "<section>" * 100_000,
        "<article>" + "<blockquote>" * 1000 + "</blockquote>" * 1000 + "</article>",
        "<article><para>" + "<emphasis>" * 100_000,
        "<article><para>" + "<footnote><para>" * 100_000,
    ],
    ids=["sections", "blockquotes", "emphasis", "footnotes"],
)
def test_nesting_beyond_the_limit_is_a_clear_error(text):
    assert error_of(text) == TOO_DEEP


def test_nesting_up_to_the_limit_imports():
    # The root's content and the paragraph's inlines take a level each.
    out = article("<blockquote>" * 998 + "<para>x</para>" + "</blockquote>" * 998)
    assert out == "@>\n" * 998 + "x\n" + ">@\n" * 998


def nest(n, opener, closer, inner):
    return opener * n + inner + closer * n


# (deepest accepted body, the same one level deeper): the root's content,
# every container and every paragraph's inlines take a level each.
DEEPEST = [
    nest(n, "<blockquote>", "</blockquote>", "<para>x</para>")
    for n in (998, 999)
] + [
    nest(n, "<section><title>t</title>", "</section>", "<para>x</para>")
    for n in (998, 999)
] + [
    nest(n, "<itemizedlist><listitem>", "</listitem></itemizedlist>", "<para>x</para>")
    for n in (499, 500)
] + [
    "<para>" + nest(n, "<emphasis>", "</emphasis>", "x") + "</para>"
    for n in (998, 999)
] + [
    "<para>" + nest(n, "<link url='u'><quote>", "</quote></link>", "x") + "</para>"
    for n in (499, 500)
] + [
    "<para>" + nest(n, "a<footnote><para>", "</para></footnote>", "x") + "</para>"
    for n in (499, 500)
] + [
    nest(n, "<note>", "</note>", "<info><title><emphasis>x</emphasis></title></info>")
    for n in (997, 998)
]


def test_deepest_imports_in_a_thread_with_a_small_stack():
    # Nesting costs heap, not stack: such a thread imports what the main
    # thread does, and fails where it fails.
    texts = ["<article>" + text + "</article>" for text in DEEPEST]
    main = endo_results("docbook", texts)
    assert [out.startswith(HEADER) for out in main] == [True, False] * (len(texts) // 2)
    assert set(main[1::2]) == {TOO_DEEP}
    assert endo_in_small_stack("docbook", texts, 64 * 1024) == main


@pytest.mark.parametrize(
    "text",
    [
        "<article><info>" + "<x>" * 100_000 + "</x>" * 100_000 + "</info></article>",
        "<article>" + "<para>a<footnote><para>b</para></footnote></para>" * 50_000 + "</article>",
        "<article><para>" + "<emphasis>x</emphasis>" * 100_000 + "</para></article>",
    ],
    ids=["info", "footnotes", "emphasis"],
)
def test_long_inputs_finish(text):
    assert endo("docbook", text).startswith(HEADER)


def test_text_is_normalized():
    assert article("<para>e\u0301 \u00e9</para>") == "\u00e9 \u00e9\n"
