"""Throughput of endo("rst", ...) on generated reStructuredText.

Prints MB/s for a 1 MB and a 10 MB input and the ratio of their times
(close to 10 means linear), and the same for deeply nested and
delimiter-heavy inputs.

    PYTHONPATH=build python bench/bench_rst.py
"""

import random

import import_bench
from import_bench import WORDS

MARKS = [
    (0.06, lambda w, rng: "*%s*" % w),
    (0.10, lambda w, rng: "**%s**" % w),
    (0.13, lambda w, rng: "``%s()``" % w),
    (0.15, lambda w, rng: "`%s <https://example.org/%s>`_" % (w, w)),
    (0.16, lambda w, rng: "%s [#n%d]_" % (w, rng.randint(1, 9))),
]


def sentence(rng):
    return import_bench.sentence(rng, MARKS)


def chunk(rng):
    kind = rng.random()
    if kind < 0.08:
        title = sentence(rng)
        return "%s\n%s\n" % (title, rng.choice("=-~") * len(title))
    if kind < 0.50:
        return "\n".join(sentence(rng) for _ in range(rng.randint(1, 4))) + "\n"
    if kind < 0.62:
        return "".join("- %s\n  %s\n" % (sentence(rng), sentence(rng)) for _ in range(rng.randint(2, 5)))
    if kind < 0.70:
        return "".join("%d. %s\n" % (i + 1, sentence(rng)) for i in range(rng.randint(2, 5)))
    if kind < 0.76:
        return ":%s: %s\n" % (rng.choice(WORDS).capitalize(), sentence(rng))
    if kind < 0.82:
        return ".. note::\n\n   %s\n\n   - %s\n" % (sentence(rng), sentence(rng))
    if kind < 0.88:
        body = "\n".join("   x = %d  # %s" % (i, rng.choice(WORDS)) for i in range(rng.randint(2, 8)))
        return "::\n\n%s\n" % body
    if kind < 0.93:
        return "%s\n   %s\n" % (rng.choice(WORDS), sentence(rng))
    if kind < 0.97:
        return ".. [#n%d] %s\n   %s\n" % (rng.randint(1, 9), sentence(rng), sentence(rng))
    return ".. image:: images/%s.png\n" % rng.choice(WORDS)


def document(size, seed=1):
    return import_bench.chunks(random.Random(seed), chunk, size, "\n")[:size]


CASES = [
    ("quotes 1000 deep x n", lambda n: ("   " * 1000 + "x\n\n") * n),
    ("items 1000 deep x n", lambda n: ("- " * 1000 + "x\n\n") * n),
    ("indent past the limit", lambda n: "   " * (1000 * n) + "x", "rst import: nesting deeper than 1000 levels"),
    ("open backquotes", lambda n: "`a <" * (250 * n)),
    ("open stars + text", lambda n: "*" * (500 * n) + "a" * (500 * n)),
    ("short underlines", lambda n: "abcd\n===\n" * (100 * n)),
]


def main():
    import_bench.run("rst", document, CASES)


if __name__ == "__main__":
    main()
