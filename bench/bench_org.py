"""Throughput of endo("org", ...) on generated Org text.

Prints MB/s for a 1 MB and a 10 MB input, the ratio of their times (close
to 10 means linear), and the same for delimiter- and bracket-heavy inputs.

    PYTHONPATH=build python bench/bench_org.py
"""

import import_bench
from bench_djot import document
from import_bench import WORDS

MARKS = [
    (0.05, lambda w, rng: "*%s*" % w),
    (0.09, lambda w, rng: "/%s/" % w),
    (0.11, lambda w, rng: "_%s_" % w),
    (0.14, lambda w, rng: "=%s()=" % w),
    (0.16, lambda w, rng: "[[https://example.org/%s][%s]]" % (w, w)),
    (0.17, lambda w, rng: "%s[fn:%d]" % (w, rng.randint(1, 9))),
]


def sentence(rng):
    return import_bench.sentence(rng, MARKS)


def chunk(rng):
    kind = rng.random()
    if kind < 0.10:
        return "%s %s\n" % ("*" * rng.randint(1, 3), sentence(rng))
    if kind < 0.50:
        return "\n".join(sentence(rng) for _ in range(rng.randint(1, 4))) + "\n"
    if kind < 0.65:
        return "".join("- %s\n  %s\n" % (sentence(rng), sentence(rng)) for _ in range(rng.randint(2, 5)))
    if kind < 0.72:
        return "".join("%d. %s\n" % (i + 1, sentence(rng)) for i in range(rng.randint(2, 5)))
    if kind < 0.78:
        return "".join("- %s :: %s\n" % (rng.choice(WORDS), sentence(rng)) for _ in range(rng.randint(2, 4)))
    if kind < 0.84:
        return "#+BEGIN_QUOTE\n%s\n#+END_QUOTE\n" % sentence(rng)
    if kind < 0.88:
        return "#+BEGIN_VERSE\n%s\n%s\n\n%s\n#+END_VERSE\n" % (sentence(rng), sentence(rng), sentence(rng))
    if kind < 0.92:
        return "".join("| %s | %s |\n" % (rng.choice(WORDS), rng.choice(WORDS)) for _ in range(rng.randint(2, 6)))
    if kind < 0.95:
        return "[fn:%d] %s\n  %s\n" % (rng.randint(1, 9), sentence(rng), sentence(rng))
    body = "\n".join("    x = %d  # %s" % (i, rng.choice(WORDS)) for i in range(rng.randint(2, 8)))
    return "#+BEGIN_SRC python\n%s\n#+END_SRC\n" % body


CASES = [
    ("open link brackets", lambda n: "[[" * (500 * n)),
    ("unclosed openers", lambda n: "*a " * (500 * n)),
    ("openers after (", lambda n: "(/a " * (500 * n)),
    ("footnote starts", lambda n: "[fn:" * (250 * n) + "1]"),
    ("items with lines", lambda n: "- a\n  b\n" * (125 * n)),
    (
        "quote starts",
        lambda n: "#+BEGIN_QUOTE\n" * (70 * n),
        "missing or unreadable resource: org import: unterminated #+BEGIN_QUOTE",
    ),
]


def main():
    import_bench.run("org", lambda size: document(size, chunk), CASES)


if __name__ == "__main__":
    main()
