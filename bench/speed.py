"""Speed and memory of every road, in one table.

For each road (a function of the module on one kind of input) it prints:

- MB/s on a 1 MB and on a 10 MB input, best of 3 (MB of the input's UTF-8);
- the time ratio 10 MB / 1 MB (close to 10 means linear);
- the peak memory of one call on the 10 MB input as a multiple of the
  input's UTF-8 size: the growth of the process's peak resident memory
  (ru_maxrss) during the call over what it held just before, the input str
  already built. Each call is measured in a fresh subprocess, which resets
  the kernel's high-water mark after building its input (/proc/self/clear_refs)
  so that the building's own peak does not hide the call's. The children are
  started before this process builds anything, since a child starts with its
  parent's peak;
- for each peer, our time over the peer's time on the same 1 MB input in this
  process, best of 3 each (below 1: we are faster). A peer of check, brachy,
  plero and outline reads the Markdown source the velra text was imported
  from, so it reads the same document in its own format.

The roads: check and brachy on medium markup (endo("markdown") of the Markdown
bench document) and on dense markup (a sim every ~8 bytes); plero and outline
on medium markup; endo of each of the twelve formats on its bench document.
The peers: cmarkgfm, comrak and pyromark for Markdown, lxml.html for HTML,
lxml.etree (a bare parse into a tree) for the XML formats, docutils
(publish_doctree) for rst, bibtexparser 2 (parse_string) for BibTeX, orgparse
for Org. None of them is a dependency of the module; put them into a
benchmark venv of their own:

    python3 -m venv .venv-bench
    .venv-bench/bin/pip install -r bench/requirements.txt
    PYTHONPATH=build-dev .venv-bench/bin/python bench/speed.py

A peer that is not there is reported as "not installed". Names given on the
command line select the roads whose name contains one of them:

    PYTHONPATH=build-dev python bench/speed.py markdown check
"""

import gc
import random
import resource
import subprocess
import sys

import bench_bibtex
import bench_djot
import bench_docbook
import bench_html
import bench_jats
import bench_markdown
import bench_org
import bench_rst
import bench_scripture
import bench_tei
import velra
from import_bench import WORDS, best_time, require, require_call

SMALL, LARGE = 1_000_000, 10_000_000

# endo("markdown") of the Markdown bench document is about this much longer
# than its source: the source is cut to it so the velra text is of the size asked.
MARKDOWN_GROWTH = 1.088


def medium(size):
    """(velra text of about `size` bytes, the Markdown it was imported from)."""
    source = bench_markdown.document(int(size / MARKDOWN_GROWTH))
    text = require_call("speed", "endo of the Markdown document", lambda: velra.endo("markdown", source))
    return text, source


DENSE_FORMS = ["@/%s/@", "@*%s*@", "@,%s,@", "@/@*%s*@/@"]


def dense(size, seed=1):
    """A koine document of short words, three in four inside a sim: one sim
    every ~8 bytes, lines of some words, paragraphs of some lines."""
    rng = random.Random(seed)
    pieces = ["@@@!koine\n\n"]
    total = len(pieces[0])
    while total < size:
        word = rng.choice(WORDS)[: rng.randint(1, 4)]
        if rng.random() < 0.75:
            word = rng.choice(DENSE_FORMS) % word
        r = rng.random()
        word += "\n\n" if r < 0.01 else "\n" if r < 0.08 else " "
        pieces.append(word)
        total += len(word)
    return "".join(pieces), None


def endo_input(document):
    return lambda size: (document(size), None)


XLINK = ' xmlns:xlink="http://www.w3.org/1999/xlink"'


def with_xlink(document, root):
    """The bench document with the xlink prefix its links use declared on the
    root, so that an XML parser that checks namespaces reads it too."""

    def make(size):
        text = document(size)
        at = text.index("<%s" % root) + len(root) + 1
        return text[:at] + XLINK + text[at:]

    return make


def lxml_html():
    import lxml.html

    return lxml.html.fromstring


def lxml_etree():
    import lxml.etree

    return lxml.etree.fromstring


def cmarkgfm():
    import cmarkgfm

    return cmarkgfm.markdown_to_html


def comrak():
    import comrak

    return comrak.render_markdown


def pyromark():
    import pyromark

    return pyromark.html


def docutils():
    import docutils.core

    overrides = {"report_level": 5, "halt_level": 5, "warning_stream": False}
    return lambda text: docutils.core.publish_doctree(text, settings_overrides=overrides)


def bibtexparser():
    import bibtexparser

    return bibtexparser.parse_string  # version 2 only; an older one counts as not installed


def orgparse():
    import orgparse

    return orgparse.loads


PEERS = {
    "cmarkgfm": cmarkgfm,
    "comrak": comrak,
    "pyromark": pyromark,
    "lxml.html": lxml_html,
    "lxml.etree": lxml_etree,
    "docutils": docutils,
    "bibtexparser": bibtexparser,
    "orgparse": orgparse,
}


def endo(word):
    return lambda text: velra.endo(word, text)


def scripture(fmt):
    return lambda size: bench_scripture.document(fmt, size)


# (name, function, make(size) -> (text, the peers' text or None for the same), peer names)
ROADS = [
    ("check medium", velra.check, medium, ["cmarkgfm"]),
    ("brachy medium", velra.brachy, medium, ["cmarkgfm"]),
    ("check dense", velra.check, dense, []),
    ("brachy dense", velra.brachy, dense, []),
    ("plero medium", velra.plero, medium, ["cmarkgfm"]),
    ("outline medium", velra.outline, medium, ["cmarkgfm"]),
    ("endo markdown", endo("markdown"), endo_input(bench_markdown.document), ["cmarkgfm", "comrak", "pyromark"]),
    ("endo html", endo("html"), endo_input(bench_html.document), ["lxml.html"]),
    ("endo docbook", endo("docbook"), endo_input(with_xlink(bench_docbook.document, "article")), ["lxml.etree"]),
    ("endo jats", endo("jats"), endo_input(with_xlink(bench_jats.document, "article")), ["lxml.etree"]),
    ("endo tei", endo("tei"), endo_input(lambda size: bench_tei.document(bench_tei.literary_chunk, size)), ["lxml.etree"]),
    ("endo usx", endo("usx"), endo_input(scripture("usx")), ["lxml.etree"]),
    ("endo osis", endo("osis"), endo_input(scripture("osis")), ["lxml.etree"]),
    ("endo rst", endo("rst"), endo_input(bench_rst.document), ["docutils"]),
    ("endo bibtex", endo("bibtex"), endo_input(bench_bibtex.document), ["bibtexparser"]),
    ("endo org", endo("org"), endo_input(lambda size: bench_djot.document(size, bench_org.chunk)), ["orgparse"]),
    ("endo djot", endo("djot"), endo_input(bench_djot.document), []),
    ("endo usfm", endo("usfm"), endo_input(scripture("usfm")), []),
]


def require_road(name, fn, text, what):
    """The road's call succeeds on the input, once before anything is timed."""
    if name.startswith("endo "):
        require(name[5:], text, what=what)
    else:
        require_call(name, what, lambda: fn(text))


def utf8_size(text):
    return len(text) if text.isascii() else len(text.encode())


def max_rss_bytes():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024  # KB on Linux


def measure_memory(index):
    """In a child: the growth of the peak resident memory during one call on
    the 10 MB input, printed as a multiple of the input's UTF-8 size."""
    _, fn, make, _ = ROADS[index]
    text, _ = make(LARGE)
    size = utf8_size(text)
    gc.collect()
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # the high-water mark down to what is resident now
    before = max_rss_bytes()
    fn(text)
    after = max_rss_bytes()
    print("%.3f" % ((after - before) / size))


def start_memory_children(indices, parallel=2):
    """The memory figure of each road, measured `parallel` children at a time."""
    results, running, waiting = {}, [], list(indices)
    while waiting or running:
        while waiting and len(running) < parallel:
            i = waiting.pop(0)
            child = subprocess.Popen(
                [sys.executable, __file__, "--memory", str(i)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True
            )
            running.append((i, child))
        i, child = running.pop(0)
        out, err = child.communicate()
        if child.returncode == 0:
            results[i] = "%.2f" % float(out.strip())
        else:
            lines = err.strip().splitlines()
            results[i] = "failed"
            print("memory of %s: %s" % (ROADS[i][0], lines[-1] if lines else child.returncode), file=sys.stderr)
    return results


def load_peer(name):
    try:
        return PEERS[name]()
    except (ImportError, AttributeError):
        return None


def peer_ratio(name, ours, peer_text):
    peer = load_peer(name)
    if peer is None:
        return "%s not installed" % name
    try:
        peer(peer_text)
    except Exception as e:  # a peer that cannot read the input is reported, not fatal
        return "%s failed (%s)" % (name, type(e).__name__)
    return "%s %.2f" % (name, ours / best_time(peer, peer_text, 3))


def main(selection):
    indices = [i for i, road in enumerate(ROADS) if not selection or any(s in road[0] for s in selection)]
    if not indices:
        sys.exit("speed: no road named like %s" % " ".join(selection))
    memory = start_memory_children(indices)

    print("Python %s; MB/s best of 3; peak = growth of max RSS in one 10 MB call / input size;" % sys.version.split()[0])
    print("peers: our time / peer's time on the same 1 MB input (below 1: velra faster)\n")
    header = "%-15s %9s %9s %7s %6s  %s" % ("road", "1 MB", "10 MB", "10/1", "peak", "peers")
    print(header)
    print("-" * len(header))
    for i in indices:
        name, fn, make, peers = ROADS[i]
        small, small_peer = make(SMALL)
        large, _ = make(LARGE)
        require_road(name, fn, small, "the 1 MB input")
        require_road(name, fn, large, "the 10 MB input")
        t_small = best_time(fn, small, 3)
        t_large = best_time(fn, large, 3)
        mbs_large = utf8_size(large) / 1e6 / t_large
        del large
        ratios = [peer_ratio(p, t_small, small if small_peer is None else small_peer) for p in peers]
        print(
            "%-15s %9.1f %9.1f %7.2f %6s  %s"
            % (
                name,
                utf8_size(small) / 1e6 / t_small,
                mbs_large,
                t_large / t_small,
                memory[i],
                "  ".join(ratios) or "-",
            )
        )
        sys.stdout.flush()


if __name__ == "__main__":
    if sys.argv[1:2] == ["--memory"]:
        measure_memory(int(sys.argv[2]))
    else:
        main(sys.argv[1:])
