"""Throughput of endo("djot", ...) on generated Djot.

Prints MB/s for a 1 MB and a 10 MB input, the ratio of their times (close
to 10 means linear), and the same for deeply nested and delimiter-heavy
inputs.

    PYTHONPATH=build python bench/bench_djot.py
"""

import random

import import_bench
from import_bench import WORDS

MARKS = [
    (0.06, lambda w, rng: "_%s_" % w),
    (0.10, lambda w, rng: "*%s*" % w),
    (0.13, lambda w, rng: "`%s()`" % w),
    (0.15, lambda w, rng: "[%s](https://example.org/%s)" % (w, w)),
    (0.16, lambda w, rng: "<https://example.org/%s>" % w),
    (0.17, lambda w, rng: "a_%s_b" % w),
]


def sentence(rng):
    return import_bench.sentence(rng, MARKS)


def chunk(rng):
    kind = rng.random()
    if kind < 0.10:
        return "%s %s\n" % ("#" * rng.randint(1, 3), sentence(rng))
    if kind < 0.55:
        return "\n".join(sentence(rng) for _ in range(rng.randint(1, 4))) + "\n"
    if kind < 0.70:
        return "".join("- %s\n" % sentence(rng) for _ in range(rng.randint(2, 5)))
    if kind < 0.80:
        return "".join("%d) %s\n" % (i + 1, sentence(rng)) for i in range(rng.randint(2, 5)))
    if kind < 0.90:
        return "".join("> %s\n" % sentence(rng) for _ in range(rng.randint(1, 3))) + "> > " + sentence(rng) + "\n"
    body = "\n".join("    x = %d  # %s" % (i, rng.choice(WORDS)) for i in range(rng.randint(2, 8)))
    return "```Python\n%s\n```\n" % body


def document(size, chunk=chunk, seed=1):
    text = import_bench.chunks(random.Random(seed), chunk, size, "\n")[:size]
    # Never end inside a block: an unclosed one is refused.
    return text[: text.rfind("\n\n")] + "\n"


CASES = [
    ("quotes 1000 deep x n", lambda n: ("> " * 1000 + "x\n\n") * n),
    ("open brackets", lambda n: "[" * (1000 * n)),
    ("unclosed openers", lambda n: "_a " * (500 * n)),
    ("openers after (", lambda n: "(_a " * (500 * n)),
    ("nested brackets", lambda n: "[" * (500 * n) + "](u)"),
    ("open angles", lambda n: "<" * (1000 * n) + "a:b>"),
]


def main():
    import_bench.run("djot", document, CASES)


if __name__ == "__main__":
    main()
