"""Peak memory of one call as a multiple of its input, on every construct that can grow without bound.

For each family it prints, at two input sizes, the growth of the process's
peak resident memory (VmHWM) during one call, less the size of the object
the call returns, over the input's UTF-8 size; and beside it the returned
object's own size over the input's. Each call runs in a fresh subprocess that
reads its input (made by another process, so that no call of the module
that made it leaves the allocator in a state of its own), gives what that
freed back to the system (malloc_trim), drops the kernel's high-water mark to
what is resident then (/proc/self/clear_refs), and makes the one call, so
that nothing else's peak hides the call's.

The families cover every reader (check, brachy, plero and outline of a
document; endo of each format) with each construct of it that can grow without
bound: a paragraph of many nodes, an inline group holding many, a container
holding many blocks, containers of containers (wide, and deep), verse blocks
of many lines, lists, quotations, definition lists, footnotes, speeches,
tables, dictionary entries, milestone schemes; and the realistic documents
of bench/speed.py. Every input is one the reader accepts: a call that raises
is shown as such, a fault of the family.

    python bench/memory.py [FILTER...] [--sizes 4,16] [--jobs 4] [--build DIR]...

With filters, only the families whose name contains one of them run; sizes
are in MB of UTF-8. `--build DIR` measures the module built in DIR (put first
on the children's PYTHONPATH); given more than once, the builds are measured
side by side in one table, with the result's size from the first; without
it, the module that this environment imports. `--jobs N` runs N children
at a time (each call still alone in its process).
"""

import concurrent.futures
import ctypes
import gc
import os
import pickle
import resource
import subprocess
import sys
import tempfile
from collections import namedtuple

HERE = os.path.dirname(os.path.abspath(__file__))

# (name, road, endo format or None, scheme or None, make(size) -> text); a
# realistic family's make is None: its input is its speed.py road's.
Family = namedtuple("Family", "name road fmt scheme make")


# ---- the makers of inputs ---------------------------------------------------


def tile(prefix, unit, suffix=""):
    """make(size) -> prefix + unit * n + suffix of about `size` bytes."""

    def make(size):
        n = max(1, (size - len(prefix.encode()) - len(suffix.encode())) // len(unit.encode()))
        return prefix + unit * n + suffix

    return make


def numbered(prefix, unit, suffix=""):
    """make(size) -> prefix + unit % 1 + unit % 2 + ... + suffix of about
    `size` bytes (each %d of the unit the same number): for what must differ
    or count on (taxes, ids)."""

    def make(size):
        parts = [prefix]
        total = len(prefix.encode()) + len(suffix.encode())
        k = 1
        while True:
            part = unit % ((k,) * unit.count("%d"))
            if total + len(part) > size and k > 1:
                break
            parts.append(part)
            total += len(part)
            k += 1
        parts.append(suffix)
        return "".join(parts)

    return make


def nest(opener, inner, closer, depth):
    """One unit `depth` levels deep: opener * depth + inner + closer * depth."""
    return opener * depth + inner + closer * depth


def mirrored(prefix, opener, inner, closer, suffix=""):
    """make(size) -> prefix + opener * n + inner + closer * n + suffix: one
    nesting as deep as the size allows (for a reader with no depth limit)."""

    def make(size):
        n = max(1, (size - len(prefix) - len(inner) - len(suffix)) // (len(opener) + len(closer)))
        return prefix + opener * n + inner + closer * n + suffix

    return make


# How deep a "deep" family nests: far enough to count, well within the
# readers' limit of 1000 levels.
DEEP = 200

# ---- documents: check, brachy, plero and outline of each construct ----------

HEAD = "@@@!koine\n\n"
POESIA = "@@@!vl-poesia\n\n"
DRAMA = "@@@!vl-drama\n\n"
ORVESTA = "@@@!orvesta\n\n"

# (construct, make, the roads it is measured on)
ALL = ("check", "brachy", "plero", "outline")
DOCUMENT = [
    ("blank lines", tile(HEAD, "\n"), ALL),
    ("one-letter paragraphs", tile(HEAD, "a\n\n"), ALL),
    ("one-letter lines", tile(HEAD, "a\n"), ALL),
    ("a paragraph of sims", tile(HEAD, "@*a*@ "), ALL),
    ("headings", tile(HEAD, "@# a\n#@\n\n"), ALL),
    ("verse lines", tile(HEAD + "@@@= t\n", "a\n", "=@@@\n"), ALL),
    ("a section of sims", tile(HEAD + "@# h\n", "@*a*@ ", "\n#@"), ALL),
    ("diaphanes", tile(HEAD, "@@.b.@@ "), ALL),
    ("suffixes", tile(HEAD, "@*a*@(x) "), ALL),
    # one span holding many, and spans of spans
    ("a span holding many", tile(HEAD + "@*", "@/a/@ ", "*@\n"), ALL),
    ("spans of spans holding many", tile(HEAD + "@*", "@/" + "@,a,@ " * 50 + "/@ ", "*@\n"), ALL),
    ("deep spans", tile(HEAD, nest("@/", "a", "/@", DEEP) + " "), ALL),
    # containers
    ("a section of one-letter paragraphs", tile(HEAD + "@# T\n", "a\n\n", "#@\n"), ALL),
    ("a quotation of paragraphs", tile(HEAD + '@"\n', "a\n\n", '"@\n'), ALL),
    ("a paragraph of sims in a diaphane in a section", tile(HEAD + "@# T\n@@@.\n", "@*a*@ ", "\n.@@@\n#@"), ALL),
    ("sections in a section", tile(HEAD + "@# T\n", "@## S\na\n##@\n\n", "#@\n"), ALL),
    ("deep quotations", tile(HEAD, nest('@"\n', "a\n", '"@\n', DEEP) + "\n"), ALL),
    ("deep diaphanes", tile(HEAD, nest("@@@.\n", "a\n", ".@@@\n", DEEP) + "\n"), ALL),
    # verse blocks and tables
    ("a poem of many lines", tile(POESIA + "@~ t\n", "a b\n", "~@ h\n"), ALL),
    ("a poem of stanzas in a diaphane", tile(POESIA + "@@@.\n@~ t\n", "a\n\n", "~@ h\n.@@@\n"), ALL),
    ("poems", tile(POESIA, "@~\na\n~@\n\n"), ALL),
    ("a table of many rows", tile(ORVESTA + "@+ T\n", "| a | b |\n", "+@\n"), ALL),
    # lists
    ("a list of many items", tile(HEAD + "@--\n", "@-\na\n-@\n\n", "--@\n"), ALL),
    ("an ordered list of many items", numbered(HEAD + "@..\n", "@.-(%d)\na\n-.@\n\n", "..@\n"), ALL),
    ("a long item", tile(HEAD + "@--\n@-\n", "a\n\n", "-@\n--@\n"), ALL),
    ("lists in items", tile(HEAD + "@--\n", "@-\n@--\n@-\na\n-@\n--@\n-@\n\n", "--@\n"), ALL),
    ("a definition list", tile(HEAD + "@::;\n", "@:: t\n@;\nd\n;@\n::@\n\n", ";::@\n"), ALL),
    ("a definition of many paragraphs", tile(HEAD + "@::;\n@:: t\n@;\n", "d\n\n", ";@\n::@\n;::@\n"), ALL),
    # footnotes
    ("footnotes", numbered(HEAD, "@^\na\n^@(n%d)\n\n"), ALL),
    ("a paragraph of footnote references", numbered(HEAD, "a@^(n%d) "), ALL),
    ("a footnote of many paragraphs", tile(HEAD + "a@^(n1)\n\n@^\n", "b\n\n", "^@(n1)\n"), ALL),
    # speeches
    ("speeches", tile(DRAMA, "@: A\nx\n:@\n\n"), ALL),
    ("a speech of many paragraphs", tile(DRAMA + "@: A\n", "x\n\n", ":@\n"), ALL),
    ("a verse speech of many lines", tile(DRAMA + "@:~ A\n", "x\n", "~:@\n"), ALL),
    ("a scene of speeches", tile(DRAMA + "@:# S\n", "@: A\nx\n:@\n\n", "#:@\n"), ALL),
    # what an opener or a closer line holds, verbatim blocks and spans,
    # englossis, axioma, milestones, table cells
    ("a lemma holding many", tile(HEAD + "@# ", "@*a*@ ", "\na\n#@\n"), ALL),
    ("a hypograph holding many", tile(HEAD + '@"\nq\n"@ ', "@*a*@ ", "\n"), ALL),
    ("enlexis lines", tile(HEAD + '@@@"\n', "a\n", '"@@@\n'), ALL),
    ("inline enlexis", tile(HEAD, '@@"a"@@ '), ALL),
    ("an englossis of paragraphs", tile(HEAD + "@@@!(koine)\n", "a\n\n", "!@@@\n"), ALL),
    ("deep englossis", tile(HEAD, nest("@@@!(koine)\n", "x\n", "!@@@\n", DEEP) + "\n"), ALL),
    ("an axioma of paragraphs", tile(HEAD + "@@@:\n", "a\n\n", ":@@@(q)\n"), ALL),
    ("milestones", tile(HEAD, '@("v:a:b") '), ALL),
    ("a row of many cells", tile(ORVESTA + "@+ T\n| ", "a | ", "\n+@\n"), ALL),
]

# ---- imports ------------------------------------------------------------------

TEI = "<TEI><text><body>", "</body></text></TEI>"
USX_BOOK = '<usx version="3.0"><book code="GEN" style="id"/>'
USX_CHAPTER = USX_BOOK + '<chapter number="1" style="c"/>'
OSIS_BOOK = '<osis><osisText osisIDWork="x"><div type="book" osisID="Gen">'
OSIS_CHAPTER = OSIS_BOOK + '<chapter osisID="Gen.1">'
OSIS_END = "</div></osisText></osis>"
OSIS_CHAPTER_END = "</chapter>" + OSIS_END
USFM_CHAPTER = "\\id GEN\n\\c 1\n"


def tei(inner_prefix, unit, inner_suffix=""):
    return tile(TEI[0] + inner_prefix, unit, inner_suffix + TEI[1])


def tei_numbered(inner_prefix, unit, inner_suffix=""):
    return numbered(TEI[0] + inner_prefix, unit, inner_suffix + TEI[1])


# (format, construct, make, scheme)
IMPORTS = [
    # Markdown
    ("markdown", "stars", tile("", "*")),
    ("markdown", "one-letter paragraphs", tile("", "a\n\n")),
    ("markdown", "one-letter lines", tile("", "a\n")),
    ("markdown", "emphasis", tile("", "*a* ")),
    ("markdown", "code", tile("", "`a` ")),
    ("markdown", "links", tile("", "[l](u) ")),
    ("markdown", "footnote references", tile("", "a[^n] ")),
    ("markdown", "a strong holding many", tile("**", "*a* ", "b**")),
    ("markdown", "a link holding many", tile("[", "*a* ", "](u)")),
    ("markdown", "strongs of emphases holding many", tile("", "**" + "*a* " * 50 + "b** ")),
    ("markdown", "headings", tile("", "# a\n")),
    ("markdown", "a quote of paragraphs", tile("", "> a\n>\n")),
    ("markdown", "quotes in a quote", tile("", "> > a\n>\n")),
    ("markdown", "deep quotes", tile("", ">" * DEEP + " a\n\n")),
    ("markdown", "items", tile("", "- a\n")),
    ("markdown", "a long item", tile("- a\n", "\n  a\n")),
    ("markdown", "items in items", tile("", "- a\n  - b\n")),
    ("markdown", "deep items", tile("", "- " * DEEP + "a\n\n")),
    ("markdown", "ordered items", numbered("", "%d. a\n")),
    ("markdown", "footnotes", numbered("", "[^%d]: a\n")),
    ("markdown", "a footnote of many paragraphs", tile("[^n]: a\n", "\n    a\n")),
    ("markdown", "code lines", tile("```\n", "a\n", "```\n")),
    ("markdown", "indented code lines", tile("", "    a\n")),
    ("markdown", "images", tile("", "![a](u) ")),
    ("markdown", "block images", tile("", "![](u)\n\n")),
    ("markdown", "autolinks", tile("", "<u:x> ")),
    ("markdown", "a heading holding many", tile("# ", "*a* ", "\n")),
    ("markdown", "quotes of items", tile("", "> - a\n")),
    ("markdown", "items of quotes", tile("", "- > a\n")),
    # Djot
    ("djot", "one-letter paragraphs", tile("", "a\n\n")),
    ("djot", "one-letter lines", tile("", "a\n")),
    ("djot", "emphasis", tile("", "*a* ")),
    ("djot", "links", tile("", "[l](u) ")),
    ("djot", "a strong holding many", tile("*", "_a_ ", "b*")),
    ("djot", "a link holding many", tile("[", "_a_ ", "](u)")),
    ("djot", "strongs of emphases holding many", tile("", "*" + "_a_ " * 50 + "b* ")),
    ("djot", "headings", tile("", "# a\n")),
    ("djot", "a quote of paragraphs", tile("", "> a\n>\n")),
    ("djot", "quotes in a quote", tile("", "> > a\n>\n")),
    ("djot", "deep quotes", tile("", "> " * DEEP + "a\n\n")),
    ("djot", "items", tile("", "- a\n")),
    ("djot", "ordered items", numbered("", "%d. a\n")),
    ("djot", "code lines", tile("```\n", "a\n", "```\n")),
    ("djot", "code", tile("", "`a` ")),
    ("djot", "autolinks", tile("", "<u:x> ")),
    ("djot", "a long item", tile("- a\n", "\n  a\n")),
    ("djot", "items in items", tile("", "- a\n\n  - b\n\n")),
    ("djot", "deep items", tile("", "- " * DEEP + "a\n\n")),
    ("djot", "quotes of items", tile("", "> - a\n")),
    # Org
    ("org", "one-letter paragraphs", tile("", "x\n\n")),
    ("org", "one-letter lines", tile("", "x\n")),
    ("org", "emphasis", tile("", "*a* ")),
    ("org", "links", tile("", "[[a:b][c]] ")),
    ("org", "footnote references", tile("", "x [fn:1]")),
    ("org", "a bold holding many", tile("x *", "/a/ ", "a*")),
    ("org", "bolds of italics holding many", tile("x ", "*" + "/a/ " * 50 + "a* ")),
    ("org", "headings", tile("", "* a\n")),
    ("org", "a quote of paragraphs", tile("#+BEGIN_QUOTE\n", "a\n\n", "#+END_QUOTE\n")),
    # a quote ends at the first end line: quotes do not nest
    ("org", "verse blocks in a quote", tile("#+BEGIN_QUOTE\n", "#+BEGIN_VERSE\na\n#+END_VERSE\n", "#+END_QUOTE\n")),
    ("org", "verse lines", tile("#+BEGIN_VERSE\n", "a\n", "#+END_VERSE\n")),
    ("org", "verse stanzas", tile("#+BEGIN_VERSE\n", "a\n\n", "#+END_VERSE\n")),
    ("org", "table rows", tile("", "| a | b |\n")),
    ("org", "items", tile("", "- a\n")),
    ("org", "ordered items", numbered("", "%d. a\n")),
    ("org", "definition items", tile("", "- a :: b\n")),
    ("org", "footnotes", numbered("", "[fn:%d] a\n")),
    ("org", "code lines", tile("#+BEGIN_SRC\n", "a\n", "#+END_SRC\n")),
    ("org", "example lines", tile("#+BEGIN_EXAMPLE\n", "a\n", "#+END_EXAMPLE\n")),
    ("org", "code", tile("", "~a~ ")),
    ("org", "sections in sections", tile("", "* a\n** b\nx\n")),
    ("org", "deep sections", tile("", "".join("*" * k + " a\n" for k in range(1, DEEP)))),
    ("org", "a long item", tile("- a\n", "  a\n")),
    ("org", "items in items", tile("", "- a\n  - b\n")),
    ("org", "deep items", tile("", "".join("  " * k + "- a\n" for k in range(DEEP)))),
    ("org", "a definition term holding many", tile("- ", "*a* ", " :: b\n")),
    # reStructuredText
    ("rst", "one-letter paragraphs", tile("", "x\n\n")),
    ("rst", "one-letter lines", tile("", "x\n")),
    ("rst", "emphasis", tile("", "*a* ")),
    ("rst", "footnote references", tile("", "a [#f1]_ ")),
    ("rst", "a strong holding many", tile("** ", "*e* ", "**")),
    ("rst", "a link holding many", tile("`", "*S* ", "<u:x>`_")),
    ("rst", "strongs of emphases holding many", tile("", "** " + "*e* " * 50 + "** ")),
    ("rst", "headings", tile("", "Tit\n===\n\n")),
    ("rst", "a block quote of paragraphs", tile("", "   q\n\n")),
    ("rst", "block quotes in a block quote", tile("", "   q\n\n      r\n\n")),
    ("rst", "deep block quotes", tile("", " " * 3 * DEEP + "q\n\n")),
    ("rst", "a note of paragraphs", tile(".. note::\n\n", "   a\n\n")),
    ("rst", "items", tile("", "- a\n")),
    ("rst", "a long item", tile("- a\n", "\n  b\n")),
    ("rst", "items in items", tile("", "- a\n\n  - b\n\n")),
    ("rst", "ordered items", numbered("", "%d. a\n")),
    ("rst", "definitions", tile("", "term\n   def\n")),
    ("rst", "fields", tile("", ":A: x\n")),
    ("rst", "footnotes", numbered("", ".. [#f%d] a\n")),
    ("rst", "literal lines", tile("::\n\n", "   a\n")),
    ("rst", "inline literals", tile("", "``a`` ")),
    ("rst", "images", tile("", ".. image:: u\n\n")),
    ("rst", "a warning of paragraphs", tile(".. warning::\n\n", "   a\n\n")),
    ("rst", "deep items", tile("", "".join("  " * k + "- a\n\n" for k in range(DEEP)))),
    ("rst", "a definition term holding many", tile("", "*e* ", "\n   def\n")),
    # HTML
    ("html", "paragraphs", tile("", "<p>x</p>")),
    ("html", "upper-case paragraphs", tile("", "<P>x</P>")),
    ("html", "emphasis", tile("<p>", "<em>x</em>", "</p>")),
    ("html", "links", tile("<p>", '<a href="x">y</a>', "</p>")),
    ("html", "spans", tile("<p>", '<span class="k">x</span>', "</p>")),
    ("html", "an em holding many", tile("<p><em>", "<strong>x</strong>", "</em></p>")),
    ("html", "a link holding many", tile('<p><a href="u">', "<em>x</em>", "</a></p>")),
    ("html", "spans of strongs holding many", tile("<p>", "<span>" + "<strong>x</strong>" * 50 + "</span>", "</p>")),
    ("html", "deep emphasis", tile("<p>", nest("<em>", "x", "</em>", DEEP), "</p>")),
    ("html", "headings", tile("", "<h1>x</h1>")),
    ("html", "a blockquote of paragraphs", tile("<blockquote>", "<p>x</p>", "</blockquote>")),
    ("html", "a div of paragraphs", tile('<div class="box">', "<p>x</p>", "</div>")),
    ("html", "divs in a div", tile("<div>", "<div><p>x</p></div>", "</div>")),
    ("html", "deep divs", tile("", nest("<div>", "<p>x</p>", "</div>", DEEP))),
    ("html", "verse lines", tile('<div class="verse"><p class="strophe">', "a<br>", "</p></div>")),
    ("html", "verse lines in emphasis", tile('<div class="verse"><p class="strophe"><em>', "a<br>", "</em></p></div>")),
    ("html", "verse stanzas", tile('<div class="verse">', '<p class="strophe">a</p>', "</div>")),
    ("html", "table rows", tile('<div class="table"><p class="strophe">', "a | b<br>", "</p></div>")),
    ("html", "list items", tile("<ul>", "<li>x</li>", "</ul>")),
    ("html", "ordered list items", tile("<ol>", "<li>x</li>", "</ol>")),
    ("html", "a long list item", tile("<ul><li>", "<p>x</p>", "</li></ul>")),
    ("html", "lists in list items", tile("<ul>", "<li><ul><li>x</li></ul></li>", "</ul>")),
    ("html", "code lines", tile("<pre>", "a\n", "</pre>")),
    ("html", "code", tile("<p>", "<code>x</code>", "</p>")),
    ("html", "images", tile("", "<img src='u'>")),
    ("html", "deep blockquotes", tile("", nest("<blockquote>", "<p>x</p>", "</blockquote>", DEEP))),
    ("html", "deep lists", tile("", nest("<ul><li>", "x", "</li></ul>", DEEP))),
    # a title may follow the strophes: they wait for it
    ("html", "verse lines before a title", tile('<div class="verse"><p class="strophe">', "a<br>", '</p><p class="verse-title">T</p></div>')),
    ("html", "verse stanzas before a title", tile('<div class="verse">', '<p class="strophe">a</p>', '<p class="verse-title">T</p></div>')),
    ("html", "a verse title holding many", tile('<div class="verse"><p class="verse-title">', "<em>x</em>", '</p><p class="strophe">a</p></div>')),
    ("html", "a verse attribution holding many", tile('<div class="verse"><p class="strophe">a</p><p class="verse-attribution">', "<em>x</em>", "</p></div>")),
    # DocBook
    ("docbook", "paragraphs", tile("<article>", "<para>x</para>", "</article>")),
    ("docbook", "emphasis", tile("<article><para>", "<emphasis>x</emphasis>", "</para></article>")),
    ("docbook", "links", tile("<article><para>", "<link xlink:href='u'>t</link>", "</para></article>")),
    ("docbook", "footnotes", tile("<article><para>", "x<footnote><para>n</para></footnote>", "</para></article>")),
    ("docbook", "an emphasis holding many", tile("<article><para><emphasis>", "<literal>x</literal>", "</emphasis></para></article>")),
    ("docbook", "a quote holding many", tile("<article><para><quote>", "<emphasis>x</emphasis>", "</quote></para></article>")),
    ("docbook", "deep emphasis", tile("<article><para>", nest("<emphasis>", "x", "</emphasis>", DEEP), "</para></article>")),
    ("docbook", "a footnote of many paragraphs", tile("<article><para>x<footnote>", "<para>n</para>", "</footnote></para></article>")),
    ("docbook", "a section of paragraphs", tile("<article><section><title>T</title>", "<para>x</para>", "</section></article>")),
    ("docbook", "sections in a section", tile("<article><section><title>T</title>", "<section><title>S</title><para>x</para></section>", "</section></article>")),
    ("docbook", "deep sections", tile("<article>", nest("<section><title>S</title>", "<para>x</para>", "</section>", DEEP), "</article>")),
    ("docbook", "a note of paragraphs", tile("<article><note>", "<para>x</para>", "</note></article>")),
    ("docbook", "a blockquote of paragraphs", tile("<article><blockquote>", "<para>x</para>", "</blockquote></article>")),
    ("docbook", "list items", tile("<article><itemizedlist>", "<listitem><para>x</para></listitem>", "</itemizedlist></article>")),
    ("docbook", "ordered list items", tile("<article><orderedlist>", "<listitem><para>x</para></listitem>", "</orderedlist></article>")),
    ("docbook", "a long list item", tile("<article><itemizedlist><listitem>", "<para>x</para>", "</listitem></itemizedlist></article>")),
    ("docbook", "lists in list items", tile("<article><itemizedlist>", "<listitem><itemizedlist><listitem><para>x</para></listitem></itemizedlist></listitem>", "</itemizedlist></article>")),
    ("docbook", "code lines", tile("<article><programlisting>", "a\n", "</programlisting></article>")),
    ("docbook", "footnote references", tile("<article><para>x<footnote xml:id='f'><para>n</para></footnote>", "<footnoteref linkend='f'/>", "</para></article>")),
    ("docbook", "warnings", tile("<article>", "<warning><para>x</para></warning>", "</article>")),
    ("docbook", "deep blockquotes", tile("<article>", nest("<blockquote>", "<para>x</para>", "</blockquote>", DEEP), "</article>")),
    ("docbook", "deep lists", tile("<article>", nest("<itemizedlist><listitem>", "<para>x</para>", "</listitem></itemizedlist>", DEEP), "</article>")),
    ("docbook", "a title holding many", tile("<article><section><title>", "<emphasis>x</emphasis>", "</title><para>x</para></section></article>")),
    # JATS
    ("jats", "paragraphs", tile("<article><body>", "<p>x</p>", "</body></article>")),
    ("jats", "italics", tile("<article><body><p>", "<italic>x</italic>", "</p></body></article>")),
    ("jats", "citations", tile("<article><body><p>", "<xref ref-type='bibr' rid='r1'>1</xref>", "</p></body></article>")),
    ("jats", "footnotes", tile("<article><body><p>", "x<fn><p>n</p></fn>", "</p></body></article>")),
    ("jats", "a bold holding many", tile("<article><body><p><bold>", "<italic>x</italic>", "</bold></p></body></article>")),
    ("jats", "deep italics", tile("<article><body><p>", nest("<italic>", "x", "</italic>", DEEP), "</p></body></article>")),
    ("jats", "a footnote of many paragraphs", tile("<article><body><p>x<fn>", "<p>n</p>", "</fn></p></body></article>")),
    ("jats", "a section of paragraphs", tile("<article><body><sec><title>T</title>", "<p>x</p>", "</sec></body></article>")),
    ("jats", "sections in a section", tile("<article><body><sec><title>T</title>", "<sec><title>S</title><p>x</p></sec>", "</sec></body></article>")),
    ("jats", "deep sections", tile("<article><body>", nest("<sec><title>S</title>", "<p>x</p>", "</sec>", DEEP), "</body></article>")),
    ("jats", "a quotation of paragraphs", tile("<article><body><disp-quote>", "<p>x</p>", "</disp-quote></body></article>")),
    ("jats", "an abstract of paragraphs", tile("<article><front><abstract>", "<p>x</p>", "</abstract></front></article>")),
    ("jats", "authors", tile("<article><front>", "<contrib><string-name>A</string-name></contrib>", "</front></article>")),
    ("jats", "references", numbered("<article><back><ref-list>", "<ref id='r%d'><element-citation publication-type='journal'><source>J</source><year>2001</year></element-citation></ref>", "</ref-list></back></article>")),
    ("jats", "mixed citations", tile("<article><back><ref-list>", "<ref id='r'><mixed-citation>x</mixed-citation></ref>", "</ref-list></back></article>")),
    ("jats", "links", tile("<article><body><p>", "<ext-link xlink:href='u'>x</ext-link>", "</p></body></article>")),
    ("jats", "monospace", tile("<article><body><p>", "<monospace>x</monospace>", "</p></body></article>")),
    ("jats", "deep quotations", tile("<article><body>", nest("<disp-quote>", "<p>x</p>", "</disp-quote>", DEEP), "</body></article>")),
    ("jats", "an article title holding many", tile("<article><front><article-meta><title-group><article-title>", "<italic>x</italic>", "</article-title></title-group></article-meta></front></article>")),
    ("jats", "a title holding many", tile("<article><body><sec><title>", "<italic>x</italic>", "</title><p>x</p></sec></body></article>")),
    # TEI, literary
    ("tei", "hi", tei("<p>", "<hi>x</hi>", "</p>")),
    ("tei", "line breaks", tei("<p>", "<lb/>", "</p>")),
    ("tei", "page milestones", tei("<p>", '<milestone unit="page" n="2"/>x', "</p>")),
    ("tei", "notes", tei("<p>", "x<note>n</note>", "</p>")),
    ("tei", "a hi holding many", tei("<p><hi>", "<emph>x</emph>", "</hi></p>")),
    ("tei", "his of emphs holding many", tei("<p>", "<hi>" + "<emph>x</emph>" * 50 + "</hi>", "</p>")),
    ("tei", "deep hi", tei("<p>", nest("<hi>", "x", "</hi>", DEEP), "</p>")),
    ("tei", "a note of many paragraphs", tei("<p>x<note>", "<p>n</p>", "</note></p>")),
    ("tei", "divisions", tei("", "<div1><p>x</p></div1>")),
    ("tei", "a division of paragraphs", tei("<div>", "<p>x</p>", "</div>")),
    ("tei", "a headed division of paragraphs", tei("<div><head>H</head>", "<p>x</p>", "</div>")),
    ("tei", "divisions in a division", tei("<div><head>H</head>", "<div><head>S</head><p>x</p></div>", "</div>")),
    ("tei", "deep divisions", tei("", nest("<div><head>S</head>", "<p>x</p>", "</div>", DEEP))),
    ("tei", "a quotation of paragraphs", tei("<quote>", "<p>x</p>", "</quote>")),
    ("tei", "verse lines", tei("<lg>", "<l>a</l>", "</lg>")),
    ("tei", "verse stanzas", tei("<lg>", "<lg><l>a</l></lg>", "</lg>")),
    ("tei", "line groups", tei("", "<lg><l>a</l></lg>")),
    ("tei", "speeches", tei("", "<sp><speaker>A</speaker><p>x</p></sp>")),
    ("tei", "a speech of many paragraphs", tei("<sp><speaker>A</speaker>", "<p>x</p>", "</sp>")),
    ("tei", "a verse speech of many lines", tei("<sp><speaker>A</speaker>", "<l>x</l>", "</sp>")),
    ("tei", "list items", tei("<list>", "<item>a</item>", "</list>")),
    ("tei", "ordered list items", tei('<list type="ordered">', "<item>a</item>", "</list>")),
    ("tei", "table rows", tei("<table>", "<row><cell>x</cell><cell>y</cell></row>", "</table>")),
    ("tei", "a row of many cells", tei("<table><row>", "<cell>x</cell>", "</row></table>")),
    ("tei", "cast items", tei("<castList><head>P</head>", "<castItem>A</castItem>", "</castList>")),
    ("tei", "a seg holding many", tei("<p><seg>", "<hi>x</hi>", "</seg></p>")),
    ("tei", "an inline quotation holding many", tei("<p><quote>", "<hi>x</hi>", "</quote></p>")),
    ("tei", "an inline list of many items", tei("<p><list>", "<item>a</item>", "</list></p>")),
    ("tei", "distinct page milestones", tei_numbered("<p>", '<milestone unit="page" n="%d"/>x', "</p>")),
    ("tei", "a verse line of many nodes", tei("<lg><l>", "<hi>x</hi>", "</l></lg>")),
    ("tei", "verse lines outside a line group", tei("", "<l>a</l>")),
    ("tei", "a speech line of many nodes", tei("<sp><speaker>A</speaker><l>", "<hi>x</hi>", "</l></sp>")),
    ("tei", "an ab of many lines", tei("<ab>", "<l>a</l>", "</ab>")),
    ("tei", "a list item of many nodes", tei("<list><item>", "<hi>x</hi>", "</item></list>")),
    ("tei", "a cell of many nodes", tei("<table><row><cell>", "<hi>x</hi>", "</cell></row></table>")),
    ("tei", "a table with its head after many rows", tei("<table>", "<row><cell>x</cell><cell>y</cell></row>", "<head>H</head></table>")),
    ("tei", "a line group with its head after many lines", tei("<lg>", "<l>a</l>", "<head>H</head></lg>")),
    ("tei", "a cast item of many nodes", tei("<castList><castItem>", "<hi>x</hi>", "</castItem></castList>")),
    ("tei", "a division heading of many nodes", tei("<div><head>", "<hi>x</hi>", "</head><p>x</p></div>")),
    ("tei", "a citation of many paragraphs", tei("<cit><quote>", "<p>x</p>", "</quote></cit>")),
    ("tei", "an epigraph of many paragraphs", tei("<epigraph>", "<p>x</p>", "</epigraph>")),
    # TEI, dictionary (a text holding an entry)
    ("tei", "dictionary entries of one lemma", tei("", "<entry><form><orth>w</orth></form><sense><def>d</def></sense></entry>")),
    ("tei", "dictionary entries with ids and references", tei_numbered("", "<entry xml:id='e%d'><form><orth>w%d</orth></form><sense><xr><ref target='#e%d'>x</ref></xr></sense></entry>")),
    ("tei", "a dictionary entry of many senses", tei("<entry><form><orth>w</orth></form>", "<sense><def>d</def></sense>", "</entry>")),
    ("tei", "a dictionary definition of many nodes", tei("<entry><sense><def>", "<hi>x</hi>", "</def></sense></entry>")),
    ("tei", "a paragraph of many nodes in a dictionary", tei("<p>", "<hi>x</hi>", "</p><entry></entry>")),
    ("tei", "dictionary entries of distinct lemmas", tei_numbered("", "<entry><form><orth>w%d</orth></form><sense><def>d</def></sense></entry>")),
    ("tei", "a dictionary sense of many senses", tei("<entry><sense>", "<sense><def>d</def></sense>", "</sense></entry>")),
    ("tei", "deep dictionary senses", tei("<entry>", nest("<sense>", "<def>d</def>", "</sense>", DEEP), "</entry>")),
    ("tei", "a dictionary entry of many forms", tei("<entry>", "<form><orth>w</orth></form>", "</entry>")),
    ("tei", "a dictionary usage holding many", tei("<entry><sense><usg>", "<hi>x</hi>", "</usg></sense></entry>")),
    ("tei", "a dictionary cross-reference of many references", tei("<entry><sense><xr>", "<ref target='#e'>x</ref>", "</xr></sense></entry>")),
    ("tei", "a dictionary citation of many quotations", tei("<entry><sense><cit>", "<quote>q</quote>", "</cit></sense></entry>")),
    # USFM
    ("usfm", "verses", tile(USFM_CHAPTER + "\\p\n", "\\v 1 \\v 2 ")),
    ("usfm", "text lines", tile(USFM_CHAPTER + "\\p\n", "\\v 1 x\n")),
    ("usfm", "plain lines", tile(USFM_CHAPTER + "\\p\n", "a\n")),
    ("usfm", "paragraphs", tile(USFM_CHAPTER, "\\p x\n")),
    ("usfm", "words", tile(USFM_CHAPTER + "\\p x ", "\\w a\\w* ")),
    ("usfm", "notes", tile(USFM_CHAPTER + "\\p x ", "\\f + \\ft a\\f* ")),
    ("usfm", "a phrase holding many", tile(USFM_CHAPTER + "\\p \\wj ", "\\+nd x\\+nd* ", "\\wj*\n")),
    ("usfm", "a note holding many", tile(USFM_CHAPTER + "\\p a \\f + ", "\\+bd x\\bd* ", "\\f*\n")),
    ("usfm", "deep phrases", tile(USFM_CHAPTER, "\\p " + "\\bd " * DEEP + "x\n")),
    ("usfm", "poetry lines", tile(USFM_CHAPTER, "\\q1 a\n")),
    ("usfm", "poetry lines of verses", tile(USFM_CHAPTER, "\\q1 \\v 1 a\n")),
    ("usfm", "poetry stanzas", tile(USFM_CHAPTER, "\\q1 a\n\\b\n")),
    ("usfm", "chapters", numbered("\\id GEN\n", "\\c %d\n\\p x\n")),
    ("usfm", "books", tile("", "\\id GEN\n\\p x\n")),
    ("usfm", "headings", tile(USFM_CHAPTER, "\\s x\n")),
    ("usfm", "list items", tile(USFM_CHAPTER, "\\li x\n")),
    ("usfm", "table rows", tile(USFM_CHAPTER, "\\tr \\tc1 A \\tc2 B\n")),
    ("usfm", "cross references", tile(USFM_CHAPTER + "\\p x ", "\\x - \\xo 1:1 \\xt a\\x* ")),
    ("usfm", "a note of many lines", tile(USFM_CHAPTER + "\\p a \\f + ", "\\ft a\n", "\\f*\n")),
    # what stands before the first book goes into it
    ("usfm", "paragraphs before the book", tile("", "\\p x\n", "\\id GEN\n")),
    ("usfm", "verses before the book", tile("\\p\n", "\\v 1 x\n", "\\id GEN\n")),
    ("usfm", "poetry lines before the book", tile("", "\\q1 a\n", "\\id GEN\n")),
    ("usfm", "headings before the book", tile("", "\\s x\n", "\\id GEN\n")),
    # USX
    ("usx", "paragraphs", tile(USX_BOOK, '<para style="p">x</para>', "</usx>")),
    ("usx", "verses", tile(USX_CHAPTER + '<para style="p">', '<verse number="1" style="v"/>x', "</para></usx>")),
    ("usx", "phrases and notes", tile(USX_CHAPTER + '<para style="p">', '<char style="nd">x</char><note style="f" caller="+"><char style="ft">n</char></note>', "</para></usx>")),
    ("usx", "a phrase holding many", tile(USX_CHAPTER + '<para style="p"><char style="wj">', '<char style="nd">x</char>', "</char></para></usx>")),
    ("usx", "deep phrases", tile(USX_CHAPTER + '<para style="p">', nest('<char style="bd">', "x", "</char>", DEEP), "</para></usx>")),
    ("usx", "poetry lines", tile(USX_CHAPTER, '<para style="q1">x</para>', "</usx>")),
    ("usx", "poetry lines of verses", tile(USX_CHAPTER, '<para style="q1"><verse number="1" style="v"/>x</para>', "</usx>")),
    ("usx", "poetry stanzas", tile(USX_CHAPTER, '<para style="q1">x</para><para style="b"/>', "</usx>")),
    ("usx", "chapters", numbered(USX_BOOK, '<chapter number="%d" style="c"/><para style="p">x</para>', "</usx>")),
    ("usx", "headings", tile(USX_CHAPTER, '<para style="s">x</para>', "</usx>")),
    ("usx", "a note holding many", tile(USX_CHAPTER + '<para style="p">x<note style="f" caller="+">', '<char style="ft">n</char>', "</note></para></usx>")),
    ("usx", "verses before the book", tile('<usx version="3.0"><para style="p">', '<verse number="1" style="v"/>x', '</para><book code="GEN" style="id"/></usx>')),
    ("usx", "poetry lines before the book", tile('<usx version="3.0">', '<para style="q1">x</para>', '<book code="GEN" style="id"/></usx>')),
    # OSIS
    ("osis", "paragraphs", tile('<osis><osisText><div type="book" osisID="Gen">', "<p>x</p>", OSIS_END)),
    ("osis", "verses", tile(OSIS_CHAPTER + "<p>", '<verse sID="Gen.1.1" osisID="Gen.1.1"/>x<verse eID="Gen.1.1"/>', "</p>" + OSIS_CHAPTER_END)),
    ("osis", "verse elements", tile(OSIS_CHAPTER, '<verse osisID="Gen.1.1">x</verse>', OSIS_CHAPTER_END)),
    ("osis", "his and notes", tile(OSIS_CHAPTER + "<p>", '<hi type="bold">x</hi><note>n</note>', "</p>" + OSIS_CHAPTER_END)),
    ("osis", "a hi holding many", tile(OSIS_CHAPTER + '<p><hi type="bold">', '<hi type="italic">x</hi>', "</hi></p>" + OSIS_CHAPTER_END)),
    ("osis", "words of Jesus holding many", tile(OSIS_CHAPTER + '<p><q who="Jesus">', "<divineName>x</divineName> ", "</q></p>" + OSIS_CHAPTER_END)),
    ("osis", "deep his", tile(OSIS_CHAPTER + "<p>", nest('<hi type="bold">', "x", "</hi>", DEEP), "</p>" + OSIS_CHAPTER_END)),
    ("osis", "verse lines", tile(OSIS_CHAPTER + "<lg>", "<l>a</l>", "</lg>" + OSIS_CHAPTER_END)),
    ("osis", "verse lines of verses", tile(OSIS_CHAPTER + "<lg>", '<l><verse osisID="Gen.1.1"/>a</l>', "</lg>" + OSIS_CHAPTER_END)),
    ("osis", "line groups", tile(OSIS_CHAPTER, "<lg><l>a</l></lg>", OSIS_CHAPTER_END)),
    ("osis", "chapters", numbered(OSIS_BOOK, '<chapter osisID="Gen.%d"><p>x</p></chapter>', OSIS_END)),
    ("osis", "sections", tile(OSIS_BOOK, '<div type="section"><title>S</title><p>x</p></div>', OSIS_END)),
    ("osis", "sections in a section", tile(OSIS_BOOK + '<div type="section">', '<div type="subSection"><p>x</p></div>', "</div>" + OSIS_END)),
    ("osis", "deep sections", tile(OSIS_BOOK, nest('<div type="section">', "<p>x</p>", "</div>", DEEP), OSIS_END)),
    ("osis", "speakers", tile(OSIS_CHAPTER, "<speaker>A</speaker><p>x</p>", OSIS_CHAPTER_END)),
    ("osis", "a note holding many", tile(OSIS_CHAPTER + "<p>x<note>", '<hi type="bold">n</hi>', "</note></p>" + OSIS_CHAPTER_END)),
    ("osis", "a title holding many", tile(OSIS_BOOK + '<div type="section"><title>', '<hi type="bold">x</hi>', "</title><p>x</p></div>" + OSIS_END)),
    ("osis", "books", tile('<osis><osisText osisIDWork="x">', '<div type="book" osisID="Gen"><p>x</p></div>', "</osisText></osis>")),
    # BibTeX
    ("bibtex", "many fields", tile("@misc{k", ", t=1", "}")),
    ("bibtex", "entries", tile("", "@misc{k,t=1}\n")),
    ("bibtex", "a long value", tile("@misc{k, t = {", "a ", "}}")),
    ("bibtex", "a deep value", mirrored("@misc{k, t = ", "{", "x", "}", "}")),
    ("bibtex", "many authors", tile("@misc{k, author = {A", " and B", "}}")),
    ("bibtex", "comments", tile("", "@comment{x}\n")),
]

# The milestone schemes: one row per reader in the figures, and the
# other constructs whose verses or chapters a scheme rewrites.
SCHEMES = [
    ("usfm", "text lines", tile(USFM_CHAPTER + "\\p\n", "\\v 1 x\n")),
    ("usfm", "verses", tile(USFM_CHAPTER + "\\p\n", "\\v 1 \\v 2 ")),
    ("usfm", "poetry lines of verses", tile(USFM_CHAPTER, "\\q1 \\v 1 a\n")),
    ("usfm", "chapters", numbered("\\id GEN\n", "\\c %d\n\\p x\n")),
    ("usx", "verses", tile(USX_CHAPTER + '<para style="p">', '<verse number="1" style="v"/>x', "</para></usx>")),
    ("usx", "poetry lines", tile(USX_CHAPTER, '<para style="q1">x</para>', "</usx>")),
    ("usx", "poetry lines of verses", tile(USX_CHAPTER, '<para style="q1"><verse number="1" style="v"/>x</para>', "</usx>")),
    ("osis", "verses", tile(OSIS_CHAPTER + "<p>", '<verse sID="Gen.1.1" osisID="Gen.1.1"/>x<verse eID="Gen.1.1"/>', "</p>" + OSIS_CHAPTER_END)),
    ("osis", "verse lines", tile(OSIS_CHAPTER + "<lg>", "<l>a</l>", "</lg>" + OSIS_CHAPTER_END)),
    ("osis", "verse lines of verses", tile(OSIS_CHAPTER + "<lg>", '<l><verse osisID="Gen.1.1"/>a</l>', "</lg>" + OSIS_CHAPTER_END)),
]

REALISTIC = [
    "check medium", "brachy medium", "check dense", "brachy dense", "plero medium", "outline medium",
    "endo markdown", "endo html", "endo docbook", "endo jats", "endo tei", "endo usx", "endo osis",
    "endo rst", "endo bibtex", "endo org", "endo djot", "endo usfm",
]


def families():
    out = []
    for construct, make, roads in DOCUMENT:
        for road in roads:
            out.append(Family("%s %s" % (road, construct), road, None, None, make))
    for fmt, construct, make in IMPORTS:
        out.append(Family("endo %s %s" % (fmt, construct), "endo", fmt, None, make))
    for fmt, construct, make in SCHEMES:
        out.append(Family("endo %s %s, scheme kjv" % (fmt, construct), "endo", fmt, "kjv", make))
    for road in REALISTIC:
        word = road.split(" ", 1)
        out.append(Family("realistic " + road, word[0], word[1] if word[0] == "endo" else None, None, None))
    return out


FAMILIES = families()
BY_NAME = {f.name: f for f in FAMILIES}
assert len(BY_NAME) == len(FAMILIES), "two families of one name"


def family(name):
    if name not in BY_NAME:
        raise SystemExit("memory: no family %r" % name)
    return BY_NAME[name]


# ---- in the children --------------------------------------------------------


def make_text(fam, size):
    if fam.make is not None:
        return fam.make(size)
    import speed  # imports the module: only in a child

    road = fam.name[len("realistic ") :]
    for name, _, make, _ in speed.ROADS:
        if name == road:
            return make(size)[0]
    raise SystemExit("memory: speed.py has no road %r" % road)


def call_of(fam):
    import velra

    if fam.road != "endo":
        return getattr(velra, fam.road)
    if fam.scheme:
        return lambda text: velra.endo(fam.fmt, text, fam.scheme)
    return lambda text: velra.endo(fam.fmt, text)


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * resource.getpagesize()


def result_size(result):
    """The bytes a result holds: a str's own size; for an outline's dicts and
    lists, what a copy of it takes when built (the allocator's rounding
    included, which no object reports), made from its pickle."""
    if isinstance(result, str):
        return sys.getsizeof(result)
    data = pickle.dumps(result, protocol=pickle.HIGHEST_PROTOCOL)
    gc.collect()
    before = resident_bytes()
    copy = pickle.loads(data)
    after = resident_bytes()
    del copy
    return max(0, after - before)


def utf8_size(text):
    return len(text) if text.isascii() else len(text.encode())


def max_rss_bytes():
    """The high-water mark of this process's own memory (VmHWM): ru_maxrss
    would also hold what the parent had when it started the child."""
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024


def make_input(name, size, path):
    """In a child of its own: the family's input, written to `path`."""
    with open(path, "w", encoding="utf-8", errors="surrogatepass") as f:
        f.write(make_text(family(name), size))


def measure(name, path):
    """In a child: 'peak result' as multiples of the input's UTF-8 size, or
    'raises' and the error."""
    fn = call_of(family(name))
    import velra

    with open(path, encoding="utf-8", errors="surrogatepass") as f:
        text = f.read()
    n = utf8_size(text)
    gc.collect()
    # What reading the input freed goes back to the system, so that the call
    # does not find room already resident.
    ctypes.CDLL(None).malloc_trim(0)
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # the high-water mark down to what is resident now
    before = max_rss_bytes()
    try:
        result = fn(text)
    except velra.VelraError as e:
        print("raises %s" % str(e)[:80].replace("\n", " "))
        return
    after = max_rss_bytes()
    own = result_size(result)
    print("%.3f %.3f" % ((after - before - own) / n, own / n))


# ---- in the parent ------------------------------------------------------------

# A fixed threshold for glibc to map large blocks of their own: the one it
# sets itself moves with the sizes freed before, so that the same call could
# measure differently after another.
CHILD_ENV = dict(os.environ, MALLOC_MMAP_THRESHOLD_="131072")


def child_env(build):
    env = dict(CHILD_ENV)
    if build is not None:
        path = [os.path.abspath(build)] + [p for p in env.get("PYTHONPATH", "").split(os.pathsep) if p]
        env["PYTHONPATH"] = os.pathsep.join(path)
    return env


# Measured = (peak, result) as multiples of the input, or an error: "raises
# <message>" when the call raised, "failed: <why>" when a child did not finish.
Measured = namedtuple("Measured", "peak result error")


def last_line(child):
    lines = child.stderr.strip().splitlines()
    return lines[-1] if lines else "exit %s" % child.returncode


def run_family(name, size, builds, timeout=900):
    """The measures of one call of the family on an input of `size` bytes,
    one for each build (None: this environment's module). The input is made
    once, by the first build, in a process of its own: a call of the module
    that makes it (endo for the velra documents) would otherwise leave the
    allocator in a state of its own for the call measured."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "input")
        try:
            maker = subprocess.run(
                [sys.executable, __file__, "--make", name, str(size), path],
                capture_output=True, text=True, env=child_env(builds[0]), timeout=timeout,
            )
        except subprocess.TimeoutExpired:
            return [Measured(None, None, "failed: making the input timed out")] * len(builds)
        if maker.returncode != 0:
            return [Measured(None, None, "failed: " + last_line(maker))] * len(builds)
        out = []
        for build in builds:
            try:
                child = subprocess.run(
                    [sys.executable, __file__, "--child", name, path],
                    capture_output=True, text=True, env=child_env(build), timeout=timeout,
                )
            except subprocess.TimeoutExpired:
                out.append(Measured(None, None, "failed: timed out"))
                continue
            words = child.stdout.strip().split(" ", 1)
            if child.returncode != 0:
                out.append(Measured(None, None, "failed: " + last_line(child)))
            elif words[0] == "raises":
                out.append(Measured(None, None, "raises " + (words[1] if len(words) > 1 else "")))
            else:
                out.append(Measured(float(words[0]), float(words[1]), None))
        return out


def measure_all(names, sizes, builds, jobs, each=None):
    """{(name, size): [Measured per build]}, `jobs` families at a time;
    each(name) is called, in the order of `names`, once its row is done."""
    results = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        futures = {(n, s): pool.submit(run_family, n, s, builds) for n in names for s in sizes}
        for name in names:
            for size in sizes:
                results[(name, size)] = futures[(name, size)].result()
            if each is not None:
                each(name, results)
    return results


def cell(m, with_result):
    if m.error is not None:
        return m.error
    if with_result:
        return "%6.2f / %5.2f" % (m.peak, m.result)
    return "%6.2f" % m.peak


def main(args):
    sizes, builds, jobs = [4, 16], [], 4
    rest = []
    i = 0
    while i < len(args):
        if args[i] in ("--sizes", "--jobs", "--build") and i + 1 < len(args):
            if args[i] == "--sizes":
                sizes = [int(s) for s in args[i + 1].split(",")]
            elif args[i] == "--jobs":
                jobs = int(args[i + 1])
            else:
                if not os.path.isdir(args[i + 1]):
                    sys.exit("memory: no build directory %s" % args[i + 1])
                builds.append(args[i + 1])
            i += 2
        else:
            rest.append(args[i])
            i += 1
    names = [f.name for f in FAMILIES if not rest or any(a in f.name for a in rest)]
    if not names:
        sys.exit("memory: no family named like %s" % " ".join(rest))
    if not builds:
        builds = [None]
    # One import per build first: without the module every family would
    # only fail, one child at a time.
    for build in builds:
        probe = subprocess.run([sys.executable, "-c", "import velra"], env=child_env(build),
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if probe.returncode != 0:
            where = "from %s" % build if build else "here (give --build DIR, or put a build on PYTHONPATH)"
            sys.exit("memory: velra does not import %s: %s" % (where, last_line(probe)))
    labels = [os.path.basename(os.path.normpath(b)) if b else "this" for b in builds]
    one = len(builds) == 1
    print("peak = (growth of max RSS in one call - result's size) / input's UTF-8 size; result = its size / input's")
    if one:
        if builds[0]:
            print("build: %s" % builds[0])
        columns = ["%d MB peak / result" % s for s in sizes]
    else:
        print("builds: %s" % ", ".join("%s = %s" % (l, b) for l, b in zip(labels, builds)))
        columns = ["%s %d MB" % (l, s) for s in sizes for l in labels] + ["result %d MB" % sizes[-1]]
    width = 20 if one else max(12, max(len(c) for c in columns) + 2)
    header = "%-58s" % "family" + "".join(("%" + str(width) + "s") % c for c in columns)
    print(header)
    print("-" * len(header))
    sys.stdout.flush()

    def row(name, results):
        if one:
            cells = [cell(results[(name, s * 1_000_000)][0], True) for s in sizes]
        else:
            cells = [cell(results[(name, s * 1_000_000)][b], False) for s in sizes for b in range(len(builds))]
            first = results[(name, sizes[-1] * 1_000_000)][0]
            cells.append("%5.2f" % first.result if first.error is None else "")
        print("%-58s" % name + "".join(("%" + str(width) + "s") % c for c in cells))
        sys.stdout.flush()

    measure_all(names, [s * 1_000_000 for s in sizes], builds, jobs, row)


if __name__ == "__main__":
    sys.path.insert(0, HERE)
    if sys.argv[1:2] == ["--make"]:
        make_input(sys.argv[2], int(sys.argv[3]), sys.argv[4])
    elif sys.argv[1:2] == ["--child"]:
        measure(sys.argv[2], sys.argv[3])
    else:
        main(sys.argv[1:])
