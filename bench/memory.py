"""Peak memory of one call as a multiple of its input, on dense and on realistic inputs.

For each family it prints, at two input sizes, the growth of the process's
peak resident memory (VmHWM) during one call, less the size of the object
the call returns, over the input's UTF-8 size; and beside it the returned
object's own size over the input's. Each call runs in a fresh subprocess that
reads its input (made by another process, so that no call of the module
that made it leaves the allocator in a state of its own), gives what that
freed back to the system (malloc_trim), drops the kernel's high-water mark to
what is resident then (/proc/self/clear_refs), and makes the one call, so
that nothing else's peak hides the call's.

The families are inputs dense in what a reader keeps per line, per token or
per node (blank lines, one-letter paragraphs, a paragraph of millions of
sims, tags, verse markers), and the realistic documents of bench/speed.py.

    PYTHONPATH=build-dev python bench/memory.py [FILTER...] [--sizes 4,16]

With filters, only the families whose name contains one of them run; sizes
are in MB of UTF-8.
"""

import ctypes
import gc
import os
import pickle
import resource
import subprocess
import sys
import tempfile

import velra

HEAD = "@@@!koine\n\n"


def tile(prefix, unit, suffix=""):
    """make(size) -> prefix + unit * n + suffix of about `size` bytes."""

    def make(size):
        n = max(1, (size - len(prefix) - len(suffix)) // len(unit.encode()))
        return prefix + unit * n + suffix

    return make


def endo(word):
    return lambda text: velra.endo(word, text)


def speed_road(name):
    """A road of bench/speed.py: (function, make(size) -> text)."""
    import speed

    for road, fn, make, _ in speed.ROADS:
        if road == name:
            return fn, lambda size: make(size)[0]
    raise SystemExit("memory: speed.py has no road %r" % name)


# (name, function, make(size) -> text); a realistic family names its speed.py road.
FAMILIES = [
    ("check blank lines", velra.check, tile(HEAD, "\n")),
    ("brachy blank lines", velra.brachy, tile(HEAD, "\n")),
    ("plero blank lines", velra.plero, tile(HEAD, "\n")),
    ("outline blank lines", velra.outline, tile(HEAD, "\n")),
    ("check one-letter paragraphs", velra.check, tile(HEAD, "a\n\n")),
    ("brachy one-letter paragraphs", velra.brachy, tile(HEAD, "a\n\n")),
    ("outline one-letter paragraphs", velra.outline, tile(HEAD, "a\n\n")),
    ("check one-letter lines", velra.check, tile(HEAD, "a\n")),
    ("check a paragraph of sims", velra.check, tile(HEAD, "@*a*@ ")),
    ("brachy a paragraph of sims", velra.brachy, tile(HEAD, "@*a*@ ")),
    ("plero a paragraph of sims", velra.plero, tile(HEAD, "@*a*@ ")),
    ("outline a paragraph of sims", velra.outline, tile(HEAD, "@*a*@ ")),
    ("outline headings", velra.outline, tile(HEAD, "@# a\n#@\n\n")),
    ("brachy verse lines", velra.brachy, tile(HEAD + "@@@= t\n", "a\n", "=@@@\n")),
    ("plero verse lines", velra.plero, tile(HEAD + "@@@= t\n", "a\n", "=@@@\n")),
    ("check verse lines", velra.check, tile(HEAD + "@@@= t\n", "a\n", "=@@@\n")),
    ("brachy a section of sims", velra.brachy, tile(HEAD + "@# h\n", "@*a*@ ", "\n#@")),
    ("plero a section of sims", velra.plero, tile(HEAD + "@# h\n", "@*a*@ ", "\n#@")),
    ("brachy diaphanes", velra.brachy, tile(HEAD, "@@.b.@@ ")),
    ("brachy suffixes", velra.brachy, tile(HEAD, "@*a*@(x) ")),
    ("endo markdown stars", endo("markdown"), tile("", "*")),
    ("endo markdown one-letter paragraphs", endo("markdown"), tile("", "a\n\n")),
    ("endo markdown emphasis", endo("markdown"), tile("", "*a* ")),
    ("endo djot one-letter paragraphs", endo("djot"), tile("", "a\n\n")),
    ("endo rst one-letter paragraphs", endo("rst"), tile("", "x\n\n")),
    ("endo org one-letter paragraphs", endo("org"), tile("", "x\n\n")),
    ("endo bibtex many fields", endo("bibtex"), tile("@misc{k", ", t=1", "}")),
    ("endo html emphasis", endo("html"), tile("<p>", "<em>x</em>", "</p>")),
    ("endo html paragraphs", endo("html"), tile("", "<p>x</p>")),
    ("endo tei hi", endo("tei"), tile("<TEI><text><body><p>", "<hi>x</hi>", "</p></body></text></TEI>")),
    ("endo docbook emphasis", endo("docbook"), tile("<article><para>", "<emphasis>x</emphasis>", "</para></article>")),
    ("endo jats italics", endo("jats"), tile("<article><body><p>", "<italic>x</italic>", "</p></body></article>")),
    ("endo usfm verses", endo("usfm"), tile("\\id GEN\n\\c 1\n\\p\n", "\\v 1 \\v 2 ")),
    ("endo usx verses", endo("usx"),
     tile('<usx version="3.0"><book code="GEN" style="id"/><chapter number="1" style="c"/><para style="p">',
          '<verse number="1" style="v"/>x', "</para></usx>")),
    ("endo osis verses", endo("osis"),
     tile('<osis><osisText osisIDWork="x"><div type="book" osisID="Gen"><chapter osisID="Gen.1"><p>',
          '<verse sID="Gen.1.1" osisID="Gen.1.1"/>x<verse eID="Gen.1.1"/>', "</p></chapter></div></osisText></osis>")),
    ("endo markdown code", endo("markdown"), tile("", "`a` ")),
    ("endo markdown links", endo("markdown"), tile("", "[l](u) ")),
    ("endo rst emphasis", endo("rst"), tile("", "*a* ")),
    ("endo org emphasis", endo("org"), tile("", "*a* ")),
    ("endo djot emphasis", endo("djot"), tile("", "*a* ")),
    ("endo html list items", endo("html"), tile("<ul>", "<li>x</li>", "</ul>")),
    ("endo html links", endo("html"), tile("<p>", '<a href="x">y</a>', "</p>")),
    ("endo html verse lines", endo("html"), tile('<div class="verse"><p class="strophe">', "a<br>", "</p></div>")),
    ("endo tei line breaks", endo("tei"), tile("<TEI><text><body><p>", "<lb/>", "</p></body></text></TEI>")),
    ("endo tei verse lines", endo("tei"), tile("<TEI><text><body><lg>", "<l>a</l>", "</lg></body></text></TEI>")),
    ("endo usfm text lines", endo("usfm"), tile("\\id GEN\n\\c 1\n\\p\n", "\\v 1 x\n")),
    ("endo usfm poetry lines", endo("usfm"), tile("\\id GEN\n\\c 1\n", "\\q1 a\n")),
    ("endo usfm notes", endo("usfm"), tile("\\id GEN\n\\c 1\n\\p x ", "\\f + \\ft a\\f* ")),
    ("endo bibtex entries", endo("bibtex"), tile("", "@misc{k,t=1}\n")),
]

REALISTIC = [
    "check medium", "brachy medium", "check dense", "brachy dense", "plero medium", "outline medium",
    "endo markdown", "endo html", "endo docbook", "endo jats", "endo tei", "endo usx", "endo osis",
    "endo rst", "endo bibtex", "endo org", "endo djot", "endo usfm",
]

NAMES = [f[0] for f in FAMILIES] + ["realistic " + r for r in REALISTIC]


def family(name):
    if name.startswith("realistic "):
        return speed_road(name[len("realistic "):])
    for n, fn, make in FAMILIES:
        if n == name:
            return fn, make
    raise SystemExit("memory: no family %r" % name)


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
    _, make = family(name)
    with open(path, "w", encoding="utf-8", errors="surrogatepass") as f:
        f.write(make(size))


def measure(name, path):
    """In a child: 'peak result' as multiples of the input's UTF-8 size, or the error."""
    fn, _ = family(name)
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
        after = max_rss_bytes()
        print("%.3f 0 %s" % ((after - before) / n, str(e)[:60].replace("\n", " ")))
        return
    after = max_rss_bytes()
    own = result_size(result)
    print("%.3f %.3f" % ((after - before - own) / n, own / n))


# A fixed threshold for glibc to map large blocks of their own: the one it
# sets itself moves with the sizes freed before, so that the same call could
# measure differently after another.
CHILD_ENV = dict(os.environ, MALLOC_MMAP_THRESHOLD_="131072")


def run_child(name, size):
    """The measure of one call, its input made in another process: a call of
    the module that makes it (endo for the velra documents) would otherwise
    leave the allocator in a state of its own for the call measured."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "input")
        maker = subprocess.run([sys.executable, __file__, "--make", name, str(size), path], capture_output=True, text=True)
        if maker.returncode != 0:
            lines = maker.stderr.strip().splitlines()
            return "failed: %s" % (lines[-1] if lines else maker.returncode)
        child = subprocess.run(
            [sys.executable, __file__, "--child", name, path], capture_output=True, text=True, env=CHILD_ENV
        )
    if child.returncode != 0:
        lines = child.stderr.strip().splitlines()
        return "failed: %s" % (lines[-1] if lines else child.returncode)
    return child.stdout.strip()


def main(args):
    sizes = [4, 16]
    if "--sizes" in args:
        at = args.index("--sizes")
        sizes = [int(s) for s in args[at + 1].split(",")]
        del args[at : at + 2]
    names = [n for n in NAMES if not args or any(a in n for a in args)]
    if not names:
        sys.exit("memory: no family named like %s" % " ".join(args))
    print("peak = (growth of max RSS in one call - result's size) / input's UTF-8 size; result = its size / input's")
    header = "%-42s" % "family" + "".join("%20s" % ("%d MB peak / result" % s) for s in sizes)
    print(header)
    print("-" * len(header))
    for name in names:
        cells = []
        for size in sizes:
            out = run_child(name, size * 1_000_000).split(" ", 2)
            if len(out) >= 2 and not out[0].startswith("failed"):
                cell = "%6.2f / %5.2f" % (float(out[0]), float(out[1]))
                if len(out) == 3:
                    cell += " (error: %s)" % out[2]
            else:
                cell = " ".join(out)
            cells.append("%20s" % cell)
        print("%-42s" % name + "".join(cells))
        sys.stdout.flush()


if __name__ == "__main__":
    if sys.argv[1:2] == ["--make"]:
        make_input(sys.argv[2], int(sys.argv[3]), sys.argv[4])
    elif sys.argv[1:2] == ["--child"]:
        measure(sys.argv[2], sys.argv[3])
    else:
        main(sys.argv[1:])
