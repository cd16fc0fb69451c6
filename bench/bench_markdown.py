"""Throughput of endo("markdown", ...) on generated Markdown.

Prints MB/s for a 1 MB and a 10 MB input, the ratio of their times (close
to 10 means linear), and the same for deeply nested and bracket-heavy
inputs. A peer's figure is printed beside ours when one is installed
(the cmark program, or the cmarkgfm or markdown-it-py module); nothing is
installed for this.

    PYTHONPATH=build python bench/bench_markdown.py
"""

import random
import shutil
import subprocess
import sys

import import_bench
import velra
from import_bench import WORDS, best_time, case_inputs, require

MARKS = [
    (0.06, lambda w, rng: "*%s*" % w),
    (0.10, lambda w, rng: "**%s**" % w),
    (0.13, lambda w, rng: "`%s()`" % w),
    (0.15, lambda w, rng: "[%s](https://example.org/%s)" % (w, w)),
    (0.16, lambda w, rng: "<https://example.org/%s>" % w),
    (0.17, lambda w, rng: "%s[^%d]" % (w, rng.randint(1, 9))),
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
        return "".join("- %s\n  %s\n" % (sentence(rng), sentence(rng)) for _ in range(rng.randint(2, 5)))
    if kind < 0.78:
        return "".join("%d. %s\n" % (i + 1, sentence(rng)) for i in range(rng.randint(2, 5)))
    if kind < 0.88:
        return "".join("> %s\n" % sentence(rng) for _ in range(rng.randint(1, 3))) + ">> " + sentence(rng) + "\n"
    if kind < 0.95:
        body = "\n".join("    x = %d  # %s" % (i, rng.choice(WORDS)) for i in range(rng.randint(2, 8)))
        return "```python\n%s\n```\n" % body
    if kind < 0.98:
        return "[^%d]: %s\n    %s\n" % (rng.randint(1, 9), sentence(rng), sentence(rng))
    return "![](images/%s.png)\n" % rng.choice(WORDS)


def document(size, seed=1):
    return import_bench.chunks(random.Random(seed), chunk, size, "\n")[:size]


def peers():
    found = []
    exe = shutil.which("cmark")
    if exe:
        found.append(("cmark (program)", lambda t: subprocess.run([exe], input=t.encode(), capture_output=True)))
    try:
        import cmarkgfm

        found.append(("cmarkgfm", cmarkgfm.markdown_to_html))
    except ImportError:
        pass
    try:
        from markdown_it import MarkdownIt

        found.append(("markdown-it-py", MarkdownIt().render))
    except ImportError:
        pass
    return found


def ours(text):
    return velra.endo("markdown", text)


def report(name, fn, small, large):
    mb_small = len(small.encode()) / 1e6
    mb_large = len(large.encode()) / 1e6
    t_small = best_time(fn, small, 5)
    t_large = best_time(fn, large, 3)
    print(
        "%-18s %7.1f MB/s (1 MB)  %7.1f MB/s (10 MB)  time ratio 10 MB / 1 MB: %5.2f"
        % (name, mb_small / t_small, mb_large / t_large, t_large / t_small)
    )


CASES = [
    ("quotes 1000 deep x n", lambda n: (">" * 1000 + " x\n\n") * n),
    ("list items 1000 deep", lambda n: ("- " * 1000 + "x\n\n") * n),
    ("open brackets", lambda n: "[" * (1000 * n)),
    ("open stars + text", lambda n: "*" * (500 * n) + "a" * (500 * n)),
    ("nested brackets", lambda n: "[" * (500 * n) + "]" * (500 * n)),
]


def main():
    small = document(1_000_000)
    large = document(10_000_000)
    require("markdown", small, what="the 1 MB document")
    require("markdown", large, what="the 10 MB document")
    cases = case_inputs("markdown", CASES, 100, 1000)
    print("Python %s, input %d and %d bytes" % (sys.version.split()[0], len(small), len(large)))
    report("velra", ours, small, large)
    for name, fn in peers():
        report(name, fn, small, large)
    if not peers():
        print("(no peer installed: cmark, cmarkgfm or markdown-it-py)")

    print("\nnested and pathological inputs (velra):")
    for name, a, b in cases:
        ta, tb = best_time(ours, a, 3), best_time(ours, b, 3)
        print(
            "  %-22s %7.1f MB/s at %5.1f MB  time ratio x10 input: %5.2f"
            % (name, len(b) / 1e6 / tb, len(b) / 1e6, tb / ta)
        )


if __name__ == "__main__":
    main()
