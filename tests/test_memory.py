"""Inputs dense in lines, fields or headings cost a few times their size, not
a record per line or per node.

Each case runs one call in a fresh process on an input of a few MB and
requires the growth of the peak resident memory during the call, less the
size of what it returns, to stay within a loose multiple of the input.
"""

import os
import subprocess
import sys
import textwrap

import pytest

# A sanitizer's shadow memory and quarantine would be measured as the call's.
pytestmark = pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""), reason="memory is not measured under ASan")

SIZE = 3_000_000

CHILD = textwrap.dedent(
    """
    import gc, pickle, resource, sys
    import velra

    def resident():
        with open("/proc/self/statm") as f:
            return int(f.read().split()[1]) * resource.getpagesize()

    # The high-water mark of this process's own memory: ru_maxrss would
    # also hold the parent's size, which a child starts with.
    def peak():
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) * 1024

    def own_size(result):
        if isinstance(result, str):
            return sys.getsizeof(result)
        data = pickle.dumps(result)
        before = resident()
        copy = pickle.loads(data)
        return resident() - before

    call, word, text = eval(sys.stdin.read())
    fn = getattr(velra, call)
    args = (word, text) if word else (text,)
    gc.collect()
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    before = peak()
    try:
        result = fn(*args)
    except velra.VelraError:
        result = ""
    after = peak()
    print((after - before - own_size(result)) / len(text.encode()))
    """
)

HEAD = "@@@!koine\n\n"


def tiled(prefix, unit, suffix=""):
    return "%r + %r * %d + %r" % (prefix, unit, (SIZE - len(prefix) - len(suffix)) // len(unit), suffix)


# (road, endo format or None, expression of the input, bound): a reader that
# keeps a record per line is held to 8 times, as a line of its own costs 8
# bytes and a blank line 2 of them; so is an outline of a heading every 9
# bytes, whose blocks cost 32 bytes each.
CASES = [
    ("check", None, tiled(HEAD, "\n"), 6),
    ("brachy", None, tiled(HEAD, "\n"), 6),
    ("plero", None, tiled(HEAD, "\n"), 6),
    ("outline", None, tiled(HEAD, "\n"), 6),
    ("outline", None, tiled(HEAD, "a\n\n"), 6),
    ("outline", None, tiled(HEAD, "@# a\n#@\n\n"), 8),
    ("outline", None, tiled(HEAD, "@*a*@ "), 6),
    ("check", None, tiled(HEAD + "@@@= t\n", "a\n", "=@@@\n"), 6),
    ("brachy", None, tiled(HEAD + "@@@= t\n", "a\n", "=@@@\n"), 6),
    ("plero", None, tiled(HEAD + "@@@= t\n", "a\n", "=@@@\n"), 6),
    ("brachy", None, tiled("@@@!vl-poesia\n\n@@@.\n@~ t\n", "a\n\n", "~@ h\n.@@@\n"), 6),
    ("plero", None, tiled("@@@!vl-poesia\n\n@~ t\n", "a b\n", "~@ h\n"), 6),
    ("brachy", None, tiled(HEAD, "@*a*@ "), 6),
    ("plero", None, tiled(HEAD, "@*a*@ "), 6),
    ("brachy", None, tiled(HEAD + "@# T\n@@@.\n", "@*a*@ ", "\n.@@@\n#@"), 6),
    ("plero", None, tiled(HEAD + "@# T\n", "a\n\n", "#@"), 6),
    ("endo", "bibtex", tiled("@misc{k", ", t=1", "}"), 6),
    ("endo", "markdown", tiled("", "a\n\n"), 8),
    ("endo", "djot", tiled("", "a\n\n"), 8),
    ("endo", "djot", tiled("", "a\n"), 8),
    ("endo", "org", tiled("", "x\n\n"), 8),
    ("endo", "org", tiled("", "x\n"), 8),
    ("endo", "rst", tiled("", "x\n\n"), 8),
    ("endo", "usfm", tiled("\\id GEN\n\\c 1\n\\p\n", "a\n"), 6),
    ("endo", "usfm", tiled("\\id GEN\n\\c 1\n", "\\q1 a\n"), 6),
    ("endo", "usfm", tiled("\\id GEN\n\\c 1\n\\p x ", "\\w a\\w* "), 6),
    ("endo", "html", tiled("", "<p>x</p>"), 6),
    ("endo", "html", tiled("", "<P>x</P>"), 6),
    ("endo", "docbook", tiled("<article>", "<para>x</para>", "</article>"), 6),
    ("endo", "jats", tiled("<article><body>", "<p>x</p>", "</body></article>"), 6),
    ("endo", "docbook", tiled("<article><para>", "<emphasis>x</emphasis>", "</para></article>"), 6),
    ("endo", "docbook", tiled("<article><itemizedlist>", "<listitem><para>x</para></listitem>", "</itemizedlist></article>"), 6),
    ("endo", "docbook", tiled("<article><section><title>T</title>", "<para>x</para>", "</section></article>"), 6),
    ("endo", "jats", tiled("<article><body><p>", "<italic>x</italic>", "</p></body></article>"), 6),
    ("endo", "jats", tiled("<article><body><sec><title>T</title>", "<p>x</p>", "</sec></body></article>"), 6),
    ("endo", "jats", tiled("<article><body><disp-quote>", "<p>x</p>", "</disp-quote></body></article>"), 6),
    ("endo", "tei", tiled("<TEI><text><body>", "<div1><p>x</p></div1>", "</body></text></TEI>"), 6),
    ("endo", "tei", tiled("<TEI><text><body><p>", "<hi>x</hi>", "</p></body></text></TEI>"), 6),
    ("endo", "tei", tiled("<TEI><text><body><p>", "<lb/>", "</p></body></text></TEI>"), 6),
    ("endo", "tei", tiled("<TEI><text><body><div><head>H</head>", "<p>x</p>", "</div></body></text></TEI>"), 6),
    ("endo", "tei", tiled("<TEI><text><body><div>", "<p>x</p>", "</div></body></text></TEI>"), 6),
    ("endo", "tei", tiled("<TEI><text><body><quote>", "<p>x</p>", "</quote></body></text></TEI>"), 6),
    ("endo", "usx", tiled('<usx version="3.0"><book code="GEN" style="id"/>', '<para style="p">x</para>', "</usx>"), 6),
    ("endo", "osis", tiled('<osis><osisText><div type="book" osisID="Gen">', "<p>x</p>", "</div></osisText></osis>"), 6),
    # One paragraph of many verses.
    (
        "endo",
        "usx",
        tiled(
            '<usx version="3.0"><book code="GEN" style="id"/><chapter number="1" style="c"/><para style="p">',
            '<verse number="1" style="v"/>x',
            "</para></usx>",
        ),
        6,
    ),
    (
        "endo",
        "osis",
        tiled(
            '<osis><osisText osisIDWork="x"><div type="book" osisID="Gen"><chapter osisID="Gen.1"><p>',
            '<verse sID="Gen.1.1" osisID="Gen.1.1"/>x<verse eID="Gen.1.1"/>',
            "</p></chapter></div></osisText></osis>",
        ),
        6,
    ),
    # One paragraph of many phrases and notes.
    (
        "endo",
        "usx",
        tiled(
            '<usx version="3.0"><book code="GEN" style="id"/><chapter number="1" style="c"/><para style="p">',
            '<char style="nd">x</char><note style="f" caller="+"><char style="ft">n</char></note>',
            "</para></usx>",
        ),
        6,
    ),
    (
        "endo",
        "osis",
        tiled(
            '<osis><osisText osisIDWork="x"><div type="book" osisID="Gen"><chapter osisID="Gen.1"><p>',
            '<hi type="bold">x</hi><note>n</note>',
            "</p></chapter></div></osisText></osis>",
        ),
        6,
    ),
]


# glibc's own threshold for mapping large blocks moves with what was freed
# before; a fixed one measures a call alike in every process.
CHILD_ENV = dict(os.environ, MALLOC_MMAP_THRESHOLD_="131072")


def peak_multiple(call, word, expression):
    child = subprocess.run(
        [sys.executable, "-c", CHILD],
        input="(%r, %r, %s)" % (call, word, expression),
        capture_output=True,
        text=True,
        timeout=120,
        env=CHILD_ENV,
    )
    assert child.returncode == 0, child.stderr
    return float(child.stdout)


@pytest.mark.parametrize(
    "call, word, expression, bound", CASES, ids=["%s-%d" % (c[1] or c[0], i) for i, c in enumerate(CASES)]
)
def test_peak_memory_is_a_few_times_the_input(call, word, expression, bound):
    assert peak_multiple(call, word, expression) <= bound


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
