"""Throughput of endo("bibtex", ...) on generated BibTeX.

Prints MB/s for a 1 MB and a 10 MB input and the ratio of their times
(close to 10 means linear), and the same for deeply braced values and
long runs of white space.

    PYTHONPATH=build python bench/bench_bibtex.py
"""

import random

import import_bench

WORDS = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi".split()
TYPES = ["article", "book", "inproceedings", "misc", "techreport"]


def words(rng, lo, hi):
    return " ".join(rng.choice(WORDS) for _ in range(rng.randint(lo, hi)))


def entry(rng, n):
    fields = [
        "  title = {%s {%s}}" % (words(rng, 3, 9).capitalize(), rng.choice(WORDS).upper()),
        '  author = "%s and %s"' % (words(rng, 2, 2).title(), words(rng, 2, 2).title()),
        "  year = %d" % rng.randint(1950, 2030),
        "  journal = {%s}" % words(rng, 2, 5).title(),
        "  abstract = {%s}" % "\n    ".join(words(rng, 8, 14) for _ in range(rng.randint(1, 4))),
    ]
    rng.shuffle(fields)
    head = "@%s{key%d,\n" % (rng.choice(TYPES), n)
    if rng.random() < 0.05:
        head = "@comment{%s}\n" % words(rng, 3, 6) + head
    return head + ",\n".join(fields) + "\n}\n\n"


def document(size, seed=1):
    rng = random.Random(seed)
    pieces, total, n = [], 0, 0
    while total < size:
        e = entry(rng, n)
        pieces.append(e)
        total += len(e)
        n += 1
    return "".join(pieces)


CASES = [
    ("nested braces", lambda n: "@misc{k, t = " + "{" * (500 * n) + "}" * (500 * n) + "}"),
    (
        "unbalanced braces",
        lambda n: "@misc{k, t = " + "{" * (1000 * n),
        "missing or unreadable resource: bibtex import: unterminated braced value of `t`",
    ),
    ("white space runs", lambda n: "@misc{k, t = {" + "a \t\n " * (250 * n) + "}}"),
    ("many fields", lambda n: "@misc{k" + ", t=1" * (200 * n) + "}"),
]


def main():
    import_bench.run("bibtex", document, CASES)


if __name__ == "__main__":
    main()
