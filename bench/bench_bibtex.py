"""Throughput of endo("bibtex", ...) on generated BibTeX.

Prints MB/s for a 1 MB and a 10 MB input and the ratio of their times
(close to 10 means linear), and the same for deeply braced values and
long runs of white space.

    PYTHONPATH=build python bench/bench_bibtex.py
"""

import random
import sys
import time

import velra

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


def best_time(fn, text, repeat):
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn(text)
        best = min(best, time.perf_counter() - t0)
    return best


def ours(text):
    try:
        return velra.endo("bibtex", text)
    except velra.VelraError:
        return None  # the unterminated cases end in an error: its cost is measured too


def main():
    small = document(1_000_000)
    large = document(10_000_000)
    print("Python %s, input %d and %d bytes" % (sys.version.split()[0], len(small), len(large)))
    t_small = best_time(ours, small, 5)
    t_large = best_time(ours, large, 3)
    print(
        "velra  %7.1f MB/s (1 MB)  %7.1f MB/s (10 MB)  time ratio 10 MB / 1 MB: %5.2f"
        % (len(small) / 1e6 / t_small, len(large) / 1e6 / t_large, t_large / t_small)
    )

    print("\npathological inputs:")
    cases = [
        ("nested braces", lambda n: "@misc{k, t = " + "{" * (500 * n) + "}" * (500 * n) + "}"),
        ("unbalanced braces", lambda n: "@misc{k, t = " + "{" * (1000 * n)),
        ("white space runs", lambda n: "@misc{k, t = {" + "a \t\n " * (250 * n) + "}}"),
        ("many fields", lambda n: "@misc{k" + ", t=1" * (200 * n) + "}"),
    ]
    for name, make in cases:
        a, b = make(100), make(1000)
        ta, tb = best_time(ours, a, 3), best_time(ours, b, 3)
        print(
            "  %-22s %7.1f MB/s at %5.1f MB  time ratio x10 input: %5.2f"
            % (name, len(b) / 1e6 / tb, len(b) / 1e6, tb / ta)
        )


if __name__ == "__main__":
    main()
