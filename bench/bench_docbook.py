"""Throughput of endo("docbook", ...) on generated DocBook.

Prints MB/s for a 1 MB and a 10 MB input and the ratio of their times
(close to 10 means linear), and the same for deeply nested elements, long
skipped metadata and many footnotes.

    PYTHONPATH=build python bench/bench_docbook.py
"""

import random

import import_bench
from import_bench import WORDS

MARKS = {
    "docbook": [
        (0.06, lambda w, rng: "<emphasis>%s</emphasis>" % w),
        (0.10, lambda w, rng: "<emphasis role='bold'>%s</emphasis>" % w),
        (0.13, lambda w, rng: "<code>%s()</code>" % w),
        (0.15, lambda w, rng: "<link xlink:href='https://example.org/%s'>%s</link>" % (w, w)),
        (0.16, lambda w, rng: w + "&amp; &lt;x&gt;"),
        (0.17, lambda w, rng: w + "<footnote><para>%s</para></footnote>" % w),
    ],
    "jats": [
        (0.06, lambda w, rng: "<italic>%s</italic>" % w),
        (0.10, lambda w, rng: "<bold>%s</bold>" % w),
        (0.13, lambda w, rng: "<monospace>%s()</monospace>" % w),
        (0.15, lambda w, rng: "<ext-link xlink:href='https://example.org/%s'>%s</ext-link>" % (w, w)),
        (0.16, lambda w, rng: w + "&amp; &lt;x&gt;"),
        (0.17, lambda w, rng: w + "<fn><p>%s</p></fn>" % w),
        (
            0.18,
            lambda w, rng: w + "<xref ref-type='bibr' rid='r%d'>[%d]</xref>" % (rng.randint(1, 9), rng.randint(1, 9)),
        ),
    ],
}


def sentence(rng, fmt):
    return import_bench.sentence(rng, MARKS[fmt])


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
    body = import_bench.chunks(random.Random(seed), docbook_chunk, size)
    return "<article><title>Bench</title>\n" + body + "</article>\n"


CASES = [
    (
        "sections 998 deep x n",
        lambda n: "<article>" + ("<section><title>t</title>" * 998 + "</section>" * 998) * (n // 10) + "</article>",
    ),
    ("emphasis 900 deep x n", lambda n: "<article><para>" + ("<emphasis>" * 900 + "x" + "</emphasis>" * 900) * (n // 10) + "</para></article>"),
    (
        "sections past the limit",
        lambda n: "<article>" + "<section>" * (100 * n),
        "docbook import: nesting deeper than 1000 levels",
    ),
    ("skipped info", lambda n: "<article><info>" + "<x>" * (100 * n) + "</x>" * (100 * n) + "</info></article>"),
    ("footnotes", lambda n: "<article>" + "<para>a<footnote><para>b</para></footnote></para>" * (10 * n) + "</article>"),
]


def main():
    import_bench.run("docbook", document, CASES)


if __name__ == "__main__":
    main()
