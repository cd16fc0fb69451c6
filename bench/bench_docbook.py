"""Throughput of endo("docbook", ...) on generated DocBook.

Prints MB/s for a 1 MB and a 10 MB input and the ratio of their times
(close to 10 means linear), and the same for deeply nested elements, long
skipped metadata and many footnotes.

    PYTHONPATH=build python bench/bench_docbook.py
"""

import random

import import_bench

WORDS = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi".split()


def sentence(rng, fmt):
    em, strong, code = {
        "docbook": ("<emphasis>%s</emphasis>", "<emphasis role='bold'>%s</emphasis>", "<code>%s()</code>"),
        "jats": ("<italic>%s</italic>", "<bold>%s</bold>", "<monospace>%s()</monospace>"),
    }[fmt]
    parts = []
    for _ in range(rng.randint(6, 16)):
        w = rng.choice(WORDS)
        r = rng.random()
        if r < 0.06:
            w = em % w
        elif r < 0.10:
            w = strong % w
        elif r < 0.13:
            w = code % w
        elif r < 0.15:
            if fmt == "docbook":
                w = "<link xlink:href='https://example.org/%s'>%s</link>" % (w, w)
            else:
                w = "<ext-link xlink:href='https://example.org/%s'>%s</ext-link>" % (w, w)
        elif r < 0.16:
            w += "&amp; &lt;x&gt;"
        elif r < 0.17:
            tag = "footnote" if fmt == "docbook" else "fn"
            para = "para" if fmt == "docbook" else "p"
            w += "<%s><%s>%s</%s></%s>" % (tag, para, w, para, tag)
        elif r < 0.18 and fmt == "jats":
            w += "<xref ref-type='bibr' rid='r%d'>[%d]</xref>" % (rng.randint(1, 9), rng.randint(1, 9))
        parts.append(w)
    return " ".join(parts) + "."


def docbook_chunk(rng):
    kind = rng.random()
    para = lambda: "<para>%s</para>\n" % sentence(rng, "docbook")
    if kind < 0.55:
        return para()
    if kind < 0.70:
        items = "".join("<listitem>%s</listitem>" % para() for _ in range(rng.randint(2, 5)))
        return "<itemizedlist>%s</itemizedlist>\n" % items
    if kind < 0.80:
        return "<note>%s</note>\n<blockquote>%s</blockquote>\n" % (para(), para())
    if kind < 0.90:
        lines = "\n".join("x = %d &lt; %d" % (i, i + 1) for i in range(rng.randint(2, 8)))
        return "<programlisting language='Python'>\n%s\n</programlisting>\n" % lines
    return "<section xml:id='s%d'><title>%s</title>%s%s</section>\n" % (
        rng.randint(1, 1 << 30),
        rng.choice(WORDS),
        para(),
        para(),
    )



def document(size, seed=1):
    rng = random.Random(seed)
    pieces, total = ["<article><title>Bench</title>\n"], 0
    while total < size:
        c = docbook_chunk(rng)
        pieces.append(c)
        total += len(c)
    pieces.append("</article>\n")
    return "".join(pieces)


CASES = [
    ("sections 1000 deep x n", lambda n: "<article>" + ("<section>" * 1000 + "</section>" * 1000) * (n // 10)),
    ("emphasis 900 deep x n", lambda n: "<article><para>" + ("<emphasis>" * 900 + "x" + "</emphasis>" * 900) * (n // 10) + "</para></article>"),
    ("sections past the limit", lambda n: "<article>" + "<section>" * (100 * n)),
    ("skipped info", lambda n: "<article><info>" + "<x>" * (100 * n) + "</x>" * (100 * n) + "</info></article>"),
    ("footnotes", lambda n: "<article>" + "<para>a<footnote><para>b</para></footnote></para>" * (10 * n) + "</article>"),
]


def main():
    import_bench.run("docbook", document, CASES)


if __name__ == "__main__":
    main()
