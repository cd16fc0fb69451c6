"""One call costs a few times its input, not a record per line or per node.

Every family of bench/memory.py (each reader with each construct of its
format that can grow without bound) is measured as that script measures it:
one call in a fresh process on an input of a few MB, the growth of the peak
resident memory during the call, less the size of what it returns, over the
input. A call that raises fails its family: the figure is of no import.
"""

import os
import subprocess
import sys
import textwrap

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "bench"))
import memory  # noqa: E402  (bench/memory.py)

# A sanitizer's shadow memory and quarantine would be measured as the call's.
pytestmark = pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""), reason="memory is not measured under ASan")

SIZE = 3_000_000

# The loose bound: the aim is 6 times the input for every family.
BOUND = 8

# Families held to 6 already: a reader that keeps nothing per line or per
# node, or that hands each part of the document on as it reads it.
TIGHT = [
    "check blank lines", "brachy blank lines", "plero blank lines", "outline blank lines",
    "check one-letter paragraphs", "brachy one-letter paragraphs", "plero one-letter paragraphs",
    "outline one-letter paragraphs",
    "check one-letter lines", "brachy one-letter lines", "plero one-letter lines", "outline one-letter lines",
    "check a paragraph of sims", "brachy a paragraph of sims", "plero a paragraph of sims",
    "outline a paragraph of sims",
    "check headings", "brachy headings", "plero headings", "outline headings",
    "check verse lines", "brachy verse lines", "plero verse lines", "outline verse lines",
    "check a section of sims", "brachy a section of sims", "plero a section of sims", "outline a section of sims",
    "check diaphanes", "brachy diaphanes", "plero diaphanes", "outline diaphanes",
    "check suffixes", "brachy suffixes", "plero suffixes", "outline suffixes",
    "check a span holding many", "brachy a span holding many", "plero a span holding many",
    "outline a span holding many",
    "check spans of spans holding many", "brachy spans of spans holding many", "plero spans of spans holding many",
    "outline spans of spans holding many",
    "check deep spans", "brachy deep spans", "outline deep spans",
    "check a section of one-letter paragraphs", "brachy a section of one-letter paragraphs",
    "plero a section of one-letter paragraphs", "outline a section of one-letter paragraphs",
    "check a quotation of paragraphs", "brachy a quotation of paragraphs", "plero a quotation of paragraphs",
    "outline a quotation of paragraphs",
    "check a paragraph of sims in a diaphane in a section", "brachy a paragraph of sims in a diaphane in a section",
    "plero a paragraph of sims in a diaphane in a section", "outline a paragraph of sims in a diaphane in a section",
    "check sections in a section", "brachy sections in a section", "plero sections in a section",
    "outline sections in a section",
    "check deep quotations", "brachy deep quotations", "plero deep quotations",
    "check deep diaphanes", "brachy deep diaphanes", "plero deep diaphanes", "outline deep diaphanes",
    "check a poem of many lines", "brachy a poem of many lines", "plero a poem of many lines",
    "outline a poem of many lines",
    "check a poem of stanzas in a diaphane", "brachy a poem of stanzas in a diaphane",
    "plero a poem of stanzas in a diaphane", "outline a poem of stanzas in a diaphane",
    "check poems", "brachy poems", "plero poems", "outline poems",
    "check a table of many rows", "brachy a table of many rows", "plero a table of many rows",
    "outline a table of many rows",
    "check a list of many items", "brachy a list of many items", "plero a list of many items",
    "outline a list of many items",
    "check an ordered list of many items", "brachy an ordered list of many items",
    "plero an ordered list of many items", "outline an ordered list of many items",
    "check a long item", "brachy a long item", "plero a long item", "outline a long item",
    "check lists in items", "brachy lists in items", "plero lists in items", "outline lists in items",
    "check a definition list", "brachy a definition list", "plero a definition list", "outline a definition list",
    "check a definition of many paragraphs", "brachy a definition of many paragraphs",
    "plero a definition of many paragraphs", "outline a definition of many paragraphs",
    "check footnotes", "brachy footnotes", "plero footnotes",
    "check a paragraph of footnote references", "brachy a paragraph of footnote references",
    "plero a paragraph of footnote references", "outline a paragraph of footnote references",
    "check a footnote of many paragraphs", "brachy a footnote of many paragraphs",
    "plero a footnote of many paragraphs", "outline a footnote of many paragraphs",
    "check speeches", "brachy speeches", "plero speeches", "outline speeches",
    "check a speech of many paragraphs", "brachy a speech of many paragraphs", "plero a speech of many paragraphs",
    "outline a speech of many paragraphs",
    "check a verse speech of many lines", "brachy a verse speech of many lines", "plero a verse speech of many lines",
    "outline a verse speech of many lines",
    "check a scene of speeches", "brachy a scene of speeches", "plero a scene of speeches",
    "outline a scene of speeches",
    "endo bibtex many fields",
    "endo usfm plain lines", "endo usfm poetry lines", "endo usfm words", "endo html paragraphs",
    "endo html upper-case paragraphs", "endo html emphasis", "endo html links", "endo html spans",
    "endo html an em holding many", "endo html a link holding many",
    "endo html spans of strongs holding many", "endo html deep emphasis", "endo html headings",
    "endo html a blockquote of paragraphs", "endo html a div of paragraphs", "endo html divs in a div",
    "endo html deep divs", "endo html verse lines", "endo html verse lines in emphasis",
    "endo html verse stanzas", "endo html table rows", "endo html list items",
    "endo html ordered list items", "endo html a long list item", "endo html lists in list items",
    "endo html code lines",
    "endo docbook paragraphs", "endo docbook emphasis", "endo docbook list items", "endo docbook a section of paragraphs",
    "endo docbook links", "endo docbook an emphasis holding many", "endo docbook a quote holding many",
    "endo docbook deep emphasis", "endo docbook sections in a section", "endo docbook deep sections",
    "endo docbook a note of paragraphs", "endo docbook a blockquote of paragraphs", "endo docbook ordered list items",
    "endo docbook a long list item", "endo docbook lists in list items", "endo docbook code lines",
    "endo jats paragraphs", "endo jats italics", "endo jats a section of paragraphs", "endo jats a quotation of paragraphs",
    "endo jats citations", "endo jats a bold holding many", "endo jats deep italics", "endo jats sections in a section",
    "endo jats deep sections", "endo jats an abstract of paragraphs", "endo jats authors", "endo jats references",
    "endo docbook footnotes", "endo docbook a footnote of many paragraphs",
    "endo jats footnotes", "endo jats a footnote of many paragraphs",
    "endo tei divisions", "endo tei hi", "endo tei line breaks", "endo tei a headed division of paragraphs",
    "endo tei a division of paragraphs", "endo tei a quotation of paragraphs",
    "endo tei a hi holding many", "endo tei verse lines", "endo tei verse stanzas", "endo tei a verse speech of many lines",
    "endo tei a speech of many paragraphs", "endo tei list items", "endo tei ordered list items", "endo tei cast items",
    "endo tei page milestones", "endo tei distinct page milestones", "endo tei his of emphs holding many",
    "endo tei deep hi", "endo tei divisions in a division", "endo tei deep divisions", "endo tei line groups",
    "endo tei speeches", "endo tei a verse line of many nodes", "endo tei verse lines outside a line group",
    "endo tei a list item of many nodes", "endo tei table rows", "endo tei a row of many cells",
    "endo tei a table with its head after many rows", "endo tei a citation of many paragraphs",
    "endo tei an epigraph of many paragraphs",
    "endo tei dictionary entries of one lemma", "endo tei dictionary entries with ids and references",
    "endo tei dictionary entries of distinct lemmas", "endo tei a dictionary entry of many senses",
    "endo tei a dictionary definition of many nodes", "endo tei a paragraph of many nodes in a dictionary",
    "endo tei a dictionary sense of many senses", "endo tei deep dictionary senses",
    "endo tei a dictionary entry of many forms", "endo tei a dictionary usage holding many",
    "endo tei a dictionary cross-reference of many references", "endo tei a dictionary citation of many quotations",
    "endo usx paragraphs", "endo osis paragraphs", "endo usx verses", "endo osis verses",
    "endo usx phrases and notes", "endo osis his and notes", "endo usfm text lines, scheme kjv",
    "endo usfm verses, scheme kjv", "endo usfm poetry lines of verses, scheme kjv",
    "endo usfm chapters, scheme kjv", "endo usx verses, scheme kjv", "endo osis verses, scheme kjv",
    "endo markdown a strong holding many", "endo markdown a link holding many",
    "endo djot a strong holding many", "endo djot a link holding many", "endo org a bold holding many",
    "endo rst a strong holding many", "endo rst a link holding many", "endo org verse lines",
    "endo org verse stanzas", "endo org table rows", "endo usfm verses", "endo usfm text lines",
    "endo usfm paragraphs", "endo usfm notes",
    "endo usfm a phrase holding many", "endo usfm a note holding many", "endo usfm deep phrases",
    "endo usfm poetry lines of verses", "endo usfm poetry stanzas",
    "endo usfm chapters", "endo usfm books", "endo usfm headings", "endo usfm list items",
    "endo usfm table rows", "endo usx a phrase holding many", "endo usx deep phrases",
    "endo usx poetry lines", "endo usx poetry lines of verses", "endo usx poetry stanzas",
    "endo usx chapters", "endo usx headings", "endo osis verse elements", "endo osis a hi holding many",
    "endo osis words of Jesus holding many", "endo osis deep his", "endo osis verse lines",
    "endo osis verse lines of verses", "endo osis line groups", "endo osis chapters", "endo osis sections",
    "endo osis sections in a section", "endo osis deep sections", "endo osis speakers",
    "endo usx poetry lines, scheme kjv", "endo usx poetry lines of verses, scheme kjv",
    "endo osis verse lines, scheme kjv", "endo osis verse lines of verses, scheme kjv",
]

# Held to 6 as well: what waits for its place is kept as a compact record of
# its calls (before a scripture's first book, the strophes ahead of an HTML
# verse block's title) or streamed; line and inline constructs of each format.
TIGHT += [
    "endo usfm paragraphs before the book", "endo usfm verses before the book",
    "endo usfm poetry lines before the book", "endo usfm headings before the book",
    "endo usx verses before the book", "endo usx poetry lines before the book",
    "endo usfm a note of many lines", "endo usfm cross references", "endo usx a note holding many",
    "endo osis a note holding many", "endo osis a title holding many", "endo osis books",
    "endo html verse lines before a title", "endo html verse stanzas before a title",
    "endo html code", "endo html images", "endo html deep blockquotes", "endo html deep lists",
    "endo docbook footnote references", "endo docbook warnings", "endo docbook deep blockquotes",
    "endo docbook deep lists", "endo jats mixed citations", "endo jats links", "endo jats monospace",
    "endo jats deep quotations", "endo jats an article title holding many",
    "endo markdown images", "endo markdown a heading holding many", "endo djot code", "endo djot deep items",
    "endo org code", "endo org deep sections", "endo org deep items", "endo rst images", "endo rst deep items",
    "endo rst inline literals", "endo bibtex comments", "endo markdown indented code lines",
    "endo markdown block images", "endo markdown autolinks", "endo markdown quotes of items",
    "endo markdown items of quotes", "endo djot autolinks", "endo djot a long item", "endo djot items in items",
    "endo djot quotes of items", "endo org sections in sections", "endo org a long item", "endo org items in items",
    "endo rst a warning of paragraphs", "outline deep englossis", "outline milestones",
    "check a lemma holding many", "check a hypograph holding many",
    "check enlexis lines", "brachy enlexis lines", "plero enlexis lines", "outline enlexis lines",
    "check inline enlexis", "brachy inline enlexis", "plero inline enlexis", "outline inline enlexis",
    "check an englossis of paragraphs", "brachy an englossis of paragraphs", "plero an englossis of paragraphs",
    "outline an englossis of paragraphs",
    "check deep englossis", "brachy deep englossis", "plero deep englossis",
    "check an axioma of paragraphs", "brachy an axioma of paragraphs", "plero an axioma of paragraphs",
    "outline an axioma of paragraphs",
    "check milestones", "brachy milestones", "plero milestones",
    "check a row of many cells", "brachy a row of many cells", "plero a row of many cells",
    "outline a row of many cells",
]

# Families above the bound, and why: each fails loudly once it comes under
# the bound, and its mark must go.
ABOVE = {
    "footnote bodies are held as nodes until their paragraph ends": [
        "endo tei notes", "endo tei a note of many paragraphs",
    ],
    "an element whose content joins the run around it changed (trimmed of its blanks, wrapped, or cut down to "
    "its texts) is read whole first": [
        "endo tei a seg holding many", "endo tei an inline quotation holding many", "endo tei an inline list of many items",
        "endo tei a cell of many nodes", "endo tei a cast item of many nodes",
    ],
    "a lemma is held whole, as part of its container's opener": [
        "endo tei a division heading of many nodes",
    ],
    "a note after a line of a verse speech or an ab adds its callout to that line, so the last line waits (and an "
    "ab's lines wait for their block)": [
        "endo tei a speech line of many nodes", "endo tei an ab of many lines",
    ],
    "a head after a line group's lines is its lemma: the group waits for it": [
        "endo tei a line group with its head after many lines",
    ],
}

ABOVE["a lemma or a hypograph travels as nodes in its container's opening or closing"] = [
    "endo org a definition term holding many", "endo rst a definition term holding many",
]

# A lemma or hypograph goes on as it is read.
TIGHT += [
    "brachy a lemma holding many", "plero a lemma holding many", "outline a lemma holding many",
    "brachy a hypograph holding many", "plero a hypograph holding many", "outline a hypograph holding many",
    "endo docbook a title holding many", "endo jats a title holding many",
    "endo html a verse title holding many", "endo html a verse attribution holding many",
]

REASONS = {name: reason for reason, names in ABOVE.items() for name in names}
assert len(REASONS) == sum(len(names) for names in ABOVE.values()), "a family named twice"
assert set(TIGHT + list(REASONS)) <= set(memory.BY_NAME), set(TIGHT + list(REASONS)) - set(memory.BY_NAME)


class AboveBound(Exception):
    """The figure, measured, is past its bound (the failure an xfail awaits:
    any other, such as a call that raises, fails the test)."""


def bound_of(name):
    return 6 if name in TIGHT else BOUND


def family_param(name):
    marks = []
    if name in REASONS:
        marks.append(pytest.mark.xfail(strict=True, raises=AboveBound, reason=REASONS[name]))
    return pytest.param(name, id=name, marks=marks)


@pytest.fixture(scope="module")
def measured(request):
    """The figures of the families selected in this run, measured side by
    side (each call still alone in its process)."""
    names = []
    for item in request.session.items:
        callspec = getattr(item, "callspec", None)
        if getattr(item, "function", None) is test_peak_memory_is_a_few_times_the_input and callspec is not None:
            names.append(callspec.params["name"])
    jobs = min(8, os.cpu_count() or 2)
    return memory.measure_all(names, [SIZE], [None], jobs)


@pytest.mark.parametrize("name", [family_param(f.name) for f in memory.FAMILIES])
def test_peak_memory_is_a_few_times_the_input(name, measured):
    m = measured[(name, SIZE)][0]
    assert m.error is None, m.error
    if m.peak > bound_of(name):
        raise AboveBound("%.2f times the input, over %d" % (m.peak, bound_of(name)))


def test_a_str_over_the_limit_in_utf8_is_refused_without_encoding_it():
    code = textwrap.dedent(
        """
        import velra

        def peak():
            with open("/proc/self/status") as f:
                return next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))

        text = "\\xe9" * (2**29 + 1)
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        before = peak()
        try:
            velra.check(text)
        except velra.VelraError as e:
            print(e)
        print((peak() - before) // 1024)
        """
    )
    child = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    message, grown_mb = child.stdout.splitlines()
    assert message == "input text of 1073741826 bytes is too large (the limit is 1 GiB)"
    assert int(grown_mb) < 64
