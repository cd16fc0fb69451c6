"""Throughput of endo("docbook", ...) and endo("jats", ...) on generated XML.

Prints MB/s for a 1 MB and a 10 MB input, the ratio of their times (close
to 10 means linear), and the same for deeply nested and long flat inputs.
Nothing is installed for this.

    PYTHONPATH=build python bench/bench_docbook.py
"""

import random
import sys
import time

import velra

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


def jats_chunk(rng):
    kind = rng.random()
    para = lambda: "<p>%s</p>\n" % sentence(rng, "jats")
    if kind < 0.65:
        return para()
    if kind < 0.80:
        return "<disp-quote>%s</disp-quote>\n" % para()
    return "<sec><title>%s</title>%s<sec><title>%s</title>%s</sec></sec>\n" % (
        rng.choice(WORDS),
        para(),
        rng.choice(WORDS),
        para(),
    )


def jats_reference(rng, n):
    return (
        "<ref id='r%d'><element-citation publication-type='journal'><person-group>"
        "<name><surname>%s</surname><given-names>%s</given-names></name></person-group>"
        "<article-title>%s</article-title><source>%s</source><year>%d</year><fpage>%d</fpage>"
        "</element-citation></ref>\n"
        % (n, rng.choice(WORDS), rng.choice(WORDS), sentence(rng, "jats")[:40].replace("<", "&lt;"),
           rng.choice(WORDS), 1900 + n % 120, n)
    )


def document(fmt, size, seed=1):
    rng = random.Random(seed)
    if fmt == "docbook":
        head, tail, chunk = "<article><title>Bench</title>\n", "</article>\n", docbook_chunk
    else:
        head = "<article><front><article-meta><article-title>Bench</article-title></article-meta></front><body>\n"
        tail, chunk = "</body></article>\n", jats_chunk
    pieces, total = [head], len(head)
    while total < size:
        c = chunk(rng)
        pieces.append(c)
        total += len(c)
    pieces.append(tail)
    if fmt == "jats":
        pieces.append("<back><ref-list>" + "".join(jats_reference(rng, n) for n in range(size // 20_000)) + "</ref-list></back>")
    return "".join(pieces)


def best_time(fn, text, repeat):
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn(text)
        best = min(best, time.perf_counter() - t0)
    return best


def importer(fmt):
    def run(text):
        try:
            return velra.endo(fmt, text)
        except velra.VelraError as e:
            return str(e)

    return run


def report(fmt):
    small, large = document(fmt, 1_000_000), document(fmt, 10_000_000)
    fn = importer(fmt)
    velra.endo(fmt, small)  # a generated input must import cleanly
    t_small, t_large = best_time(fn, small, 5), best_time(fn, large, 3)
    print(
        "%-8s %7.1f MB/s (1 MB)  %7.1f MB/s (10 MB)  time ratio 10 MB / 1 MB: %5.2f"
        % (fmt, len(small.encode()) / 1e6 / t_small, len(large.encode()) / 1e6 / t_large, t_large / t_small)
    )


def main():
    print("Python %s" % sys.version.split()[0])
    report("docbook")
    report("jats")

    print("\nnested and long flat inputs:")
    cases = [
        ("docbook", "sections 1000 deep x n", lambda n: "<article>" + ("<section>" * 1000 + "</section>" * 1000) * n),
        ("docbook", "emphasis 900 deep x n", lambda n: "<article><para>" + ("<emphasis>" * 900 + "x" + "</emphasis>" * 900) * n + "</para></article>"),
        ("docbook", "skipped info", lambda n: "<article><info>" + "<x>" * (1000 * n) + "</x>" * (1000 * n) + "</info></article>"),
        ("docbook", "footnotes", lambda n: "<article>" + "<para>a<footnote><para>b</para></footnote></para>" * (100 * n) + "</article>"),
        ("jats", "disp-quotes 900 deep x n", lambda n: "<body>" + ("<disp-quote>" * 900 + "</disp-quote>" * 900) * n + "</body>"),
        ("jats", "nested front", lambda n: "<front>" + "<front>" * (1000 * n) + "</front>" * (1000 * n + 1)),
        ("jats", "authors of one ref", lambda n: "<back><ref id='a'>" + "<name><surname>S</surname></name>" * (100 * n) + "</ref></back>"),
    ]
    for fmt, name, make in cases:
        fn = importer(fmt)
        a, b = make(10), make(100)
        ta, tb = best_time(fn, a, 3), best_time(fn, b, 3)
        print(
            "  %-8s %-26s %7.1f MB/s at %5.1f MB  time ratio x10 input: %5.2f"
            % (fmt, name, len(b) / 1e6 / tb, len(b) / 1e6, tb / ta)
        )


if __name__ == "__main__":
    main()
