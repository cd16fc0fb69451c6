"""Microseconds per call on small inputs, every road, beside a peer.

Many callers read one small text at a time (a comment, a cell, one entry),
millions of times: there the fixed cost of a call is what counts. For each
road it prints the best of 3 runs of N calls (microseconds per call), the
peer's figure on the same kind of input and the ratio (below 1: we are
faster):

- the document roads (check, brachy, plero, outline) on the ~100-byte
  velra text that endo("markdown") makes of the small Markdown, and check of
  a one-word document in each standard dialektos, beside md4c on the small
  Markdown;
- endo of each format's small text, beside md4c (Markdown and the other
  plain-text formats) or lxml.etree.fromstring of the same bytes (the XML
  formats and HTML).

Each row's runs alternate with its peer's, so that the machine's load
reaches both alike. The peers (pymd4c, lxml; pyromark and cmarkgfm are
shown for Markdown too)
are not dependencies of the module: a missing one is reported as "-".

    PYTHONPATH=build-dev python bench/small_calls.py [N] [names...]

Names select the rows whose label contains one of them.
"""

import sys
import time

import velra

MARKDOWN = "# Title\n\nSome *emphasis* and a [link](http://a.b/).\n\n- one\n- two\n"

SMALL = {
    "markdown": MARKDOWN,
    "djot": "# Title\n\nSome _emphasis_ and a [link](http://a.b/).\n\n- one\n- two\n",
    "org": "* Title\n\nSome /emphasis/ and a [[http://a.b/][link]].\n\n- one\n- two\n",
    "rst": "Title\n=====\n\nSome *emphasis* and a `link <http://a.b/>`_.\n\n- one\n- two\n",
    "bibtex": "@book{b, title = {T}, year = 2001}\n",
    "usfm": "\\id GEN\n\\c 1\n\\p\n\\v 1 In the beginning.\n",
    "html": "<p>Some <em>emphasis</em> and <strong>more</strong>.</p>",
    "docbook": "<article><title>Title</title><para>Some <emphasis>emphasis</emphasis>.</para></article>",
    "jats": "<article><body><p>Some <italic>emphasis</italic>.</p></body></article>",
    "tei": "<TEI><text><body><p>Some <hi>emphasis</hi>.</p></body></text></TEI>",
    "usx": '<usx><book code="GEN"/><chapter number="1"/><para style="p">'
    '<verse number="1"/>In the beginning.</para></usx>',
    "osis": '<osis><osisText><div type="book" osisID="Gen"><p>In the beginning.</p></div>'
    "</osisText></osis>",
}
XML_FORMATS = {"html", "docbook", "jats", "tei", "usx", "osis"}


def time_us(call, n):
    t0 = time.perf_counter()
    for _ in range(n):
        call()
    return (time.perf_counter() - t0) / n * 1e6


def best_pair(call, peer_call, n):
    """Best of 3 runs of n calls each, in microseconds per call, for the call
    and its peer (None when there is none), the runs taken in turn so that a
    change in the machine's load reaches both alike."""
    ours, theirs = [], []
    for _ in range(3):
        ours.append(time_us(call, n))
        if peer_call is not None:
            theirs.append(time_us(peer_call, n))
    return min(ours), (min(theirs) if theirs else None)


def peers():
    """name -> call(text) for each installed peer."""
    found = {}
    try:
        import md4c

        renderer = md4c.HTMLRenderer()
        found["md4c"] = renderer.parse
    except ImportError:
        pass
    try:
        import pyromark

        found["pyromark"] = pyromark.html
    except ImportError:
        pass
    try:
        import cmarkgfm

        found["cmarkgfm"] = cmarkgfm.markdown_to_html
    except ImportError:
        pass
    try:
        from lxml import etree

        found["lxml"] = lambda text: etree.fromstring(text.encode("utf-8"))
    except ImportError:
        pass
    return found


def rows():
    """(label, call, peer name, peer input) for every row."""
    doc = velra.endo("markdown", MARKDOWN)
    out = [
        ("check (%d B)" % len(doc), lambda: velra.check(doc), "md4c", MARKDOWN),
        ("brachy (%d B)" % len(doc), lambda: velra.brachy(doc), "md4c", MARKDOWN),
        ("plero (%d B)" % len(doc), lambda: velra.plero(doc), "md4c", MARKDOWN),
        ("outline (%d B)" % len(doc), lambda: velra.outline(doc), "md4c", MARKDOWN),
    ]
    for d in velra.std_dialektoi():
        text = "@@@!%s\n\nx\n" % d
        out.append(("check one word, %s" % d, lambda t=text: velra.check(t), "md4c", MARKDOWN))
    out.append(("dialektos('koine')", lambda: velra.dialektos("koine"), "md4c", MARKDOWN))
    for fmt, text in SMALL.items():
        peer = "lxml" if fmt in XML_FORMATS else "md4c"
        out.append(
            ("endo %s (%d B)" % (fmt, len(text.encode("utf-8"))), lambda f=fmt, t=text: velra.endo(f, t), peer, text)
        )
    return out


def main(argv):
    n = 20000
    if argv and argv[0].isdigit():
        n = int(argv.pop(0))
    names = argv
    found = peers()
    for label, call, _, _ in rows():
        call()  # fails loudly on a bad input before anything is timed
    print("%-30s %9s  %-9s %9s %7s" % ("call", "us/call", "peer", "peer us", "ratio"))
    for label, call, peer, text in rows():
        if names and not any(n_ in label for n_ in names):
            continue
        peer_call = (lambda f=found[peer], t=text: f(t)) if peer in found else None
        us, p = best_pair(call, peer_call, n)
        if p is not None:
            print("%-30s %9.2f  %-9s %9.2f %7.2f" % (label, us, peer, p, us / p))
        else:
            print("%-30s %9.2f  %-9s %9s %7s" % (label, us, peer, "-", "-"))
    if "md4c" in found and not names:
        for other in ("pyromark", "cmarkgfm"):
            if other in found:
                _, p = best_pair(lambda: None, lambda f=found[other]: f(MARKDOWN), n)
                print("%-30s %9s  %-9s %9.2f" % ("(small Markdown)", "", other, p))


if __name__ == "__main__":
    main(sys.argv[1:])
