"""The measuring part every importer benchmark shares.

`run(word, document, cases)` prints endo(word, ...)'s MB/s on a 1 MB and a
10 MB text made by document(size), the ratio of their times (close to 10
means linear), and for each (name, make) case the MB/s at make(1000) and
the time ratio of make(1000) to make(100). A case that ends in a
VelraError (the depth limit, an unterminated construct) is timed to that
error.

`sentence` and `chunks` are the pieces the generated documents are made of.
"""

import sys
import time

import velra

WORDS = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi".split()


def sentence(rng, marks):
    """6 to 16 words and a full stop. Each word draws a number and takes the
    first mark whose limit the draw is under: `marks` is a list of
    (limit, mark), mark(word, rng) giving the marked-up word."""
    parts = []
    for _ in range(rng.randint(6, 16)):
        w = rng.choice(WORDS)
        r = rng.random()
        for limit, mark in marks:
            if r < limit:
                w = mark(w, rng)
                break
        parts.append(w)
    return " ".join(parts) + "."


def chunks(rng, chunk, size, after=""):
    """chunk(rng) + after, again and again until the text holds at least
    `size` characters."""
    pieces, total = [], 0
    while total < size:
        c = chunk(rng) + after
        pieces.append(c)
        total += len(c)
    return "".join(pieces)


def best_time(fn, text, repeat):
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn(text)
        best = min(best, time.perf_counter() - t0)
    return best


def run(word, document, cases):
    def ours(text):
        try:
            return velra.endo(word, text)
        except velra.VelraError:
            return None

    small = document(1_000_000)
    large = document(10_000_000)
    print("Python %s, input %d and %d bytes" % (sys.version.split()[0], len(small), len(large)))
    t_small = best_time(ours, small, 5)
    t_large = best_time(ours, large, 3)
    print(
        "velra  %7.1f MB/s (1 MB)  %7.1f MB/s (10 MB)  time ratio 10 MB / 1 MB: %5.2f"
        % (len(small) / 1e6 / t_small, len(large) / 1e6 / t_large, t_large / t_small)
    )

    print("\nnested and pathological inputs:")
    width = max([22] + [len(name) for name, _ in cases])
    for name, make in cases:
        a, b = make(100), make(1000)
        ta, tb = best_time(ours, a, 3), best_time(ours, b, 3)
        print(
            "  %-*s %7.1f MB/s at %5.1f MB  time ratio x10 input: %5.2f"
            % (width, name, len(b) / 1e6 / tb, len(b) / 1e6, tb / ta)
        )
