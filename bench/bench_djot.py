"""Throughput of endo("djot", ...) on generated Djot.

Prints MB/s for a 1 MB and a 10 MB input, the ratio of their times (close
to 10 means linear), and the same for deeply nested and delimiter-heavy
inputs.

    PYTHONPATH=build python bench/bench_djot.py
"""

import random

import import_bench

WORDS = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi".split()


def sentence(rng):
    parts = []
    for _ in range(rng.randint(6, 16)):
        w = rng.choice(WORDS)
        r = rng.random()
        if r < 0.06:
            w = "_%s_" % w
        elif r < 0.10:
            w = "*%s*" % w
        elif r < 0.13:
            w = "`%s()`" % w
        elif r < 0.15:
            w = "[%s](https://example.org/%s)" % (w, w)
        elif r < 0.16:
            w = "<https://example.org/%s>" % w
        elif r < 0.17:
            w = "a_%s_b" % w
        parts.append(w)
    return " ".join(parts) + "."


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
    rng = random.Random(seed)
    pieces, total = [], 0
    while total < size:
        c = chunk(rng) + "\n"
        pieces.append(c)
        total += len(c)
    text = "".join(pieces)[:size]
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
