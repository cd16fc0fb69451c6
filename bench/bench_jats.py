"""Throughput of endo("jats", ...) on generated JATS.

Prints MB/s for a 1 MB and a 10 MB input and the ratio of their times
(close to 10 means linear), and the same for deeply nested elements,
nested front matter and long reference lists.

    PYTHONPATH=build python bench/bench_jats.py
"""

import random

import import_bench
from bench_docbook import WORDS, sentence


def title(rng):
    # Plain words: a sentence cut at a fixed width can end inside a tag or an entity.
    return " ".join(rng.choice(WORDS) for _ in range(rng.randint(2, 6))) + " &amp; " + rng.choice(WORDS)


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
        % (n, rng.choice(WORDS), rng.choice(WORDS), title(rng), rng.choice(WORDS), 1900 + n % 120, n)
    )


def document(size, seed=1):
    rng = random.Random(seed)
    head = "<article><front><article-meta><article-title>Bench</article-title></article-meta></front><body>\n"
    pieces = [head, import_bench.chunks(rng, jats_chunk, size), "</body><back><ref-list>"]
    pieces.extend(jats_reference(rng, n) for n in range(size // 20_000))
    pieces.append("</ref-list></back></article>\n")
    return "".join(pieces)


CASES = [
    ("disp-quotes 900 deep x n", lambda n: "<body>" + ("<disp-quote>" * 900 + "</disp-quote>" * 900) * (n // 10) + "</body>"),
    ("secs past the limit", lambda n: "<body>" + "<sec>" * (100 * n), "jats import: nesting deeper than 1000 levels"),
    ("nested front", lambda n: "<front>" + "<front>" * (100 * n) + "</front>" * (100 * n + 1)),
    ("authors of one ref", lambda n: "<back><ref id='a'>" + "<name><surname>S</surname></name>" * (10 * n) + "</ref></back>"),
    ("references", lambda n: "<back>" + jats_reference(random.Random(1), 1) * (10 * n) + "</back>"),
]


def main():
    import_bench.run("jats", document, CASES)


if __name__ == "__main__":
    main()
