"""Time of plero and outline on generated koine documents, with brachy (the
parse and write alone) as the baseline.

Prints, for each shape of input, the time for n and for 10 n units and
their ratio (close to 10 means linear): many sections with emphasis and
anchors, one long line full of anchors and deixes, and many englossis
blocks.

    PYTHONPATH=build python bench/bench_plero_outline.py
"""

import time

import velra
from import_bench import require_call

HEAD = "@@@!koine\n\n"


def sections(n):
    return HEAD + "".join(f"@# Part {i}\nSee @*this*@(e{i}) and @(a{i}).\n#@(s{i})\n\n" for i in range(n))


def long_line(n):
    return HEAD + " ".join(f"w @(a{i}) @^(a{i})" for i in range(n)) + "\n"


def englossis(n):
    return HEAD + "".join(f"@@@!(koine)\n@# T{i}\nx @*y*@ @(o{i})\n#@\n!@@@\n\n" for i in range(n))


def timed(fn, text):
    best = None
    for _ in range(3):
        start = time.perf_counter()
        fn(text)
        took = time.perf_counter() - start
        best = took if best is None else min(best, took)
    return best


FUNCTIONS = (velra.brachy, velra.plero, velra.outline)


def main():
    shapes = []
    for name, make, n in [
        ("sections", sections, 2000),
        ("anchors on one line", long_line, 2000),
        ("englossis blocks", englossis, 1000),
    ]:
        small_text, large_text = make(n), make(10 * n)
        for fn in FUNCTIONS:
            for size, text in (("n", small_text), ("10n", large_text)):
                require_call("plero/outline", "%s of %s at %s" % (fn.__name__, name, size), lambda: fn(text))
        shapes.append((name, n, small_text, large_text))
    for name, n, small_text, large_text in shapes:
        for fn in FUNCTIONS:
            small, large = timed(fn, small_text), timed(fn, large_text)
            print(
                f"{fn.__name__:8s} {name:20s} n={n:5d}: {small * 1e3:8.2f} ms, "
                f"10n: {large * 1e3:8.2f} ms, ratio {large / small:5.1f}"
            )


if __name__ == "__main__":
    main()
