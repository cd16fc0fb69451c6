"""Growth of run time on inputs that once cost quadratic time.

For each family, n doubles until the run on make(n) takes at least 50 ms;
the script then prints that time, the time on make(10 * n) and their ratio:
about 10 is linear, about 100 quadratic. A run that ends in a VelraError
is timed to that error.

    PYTHONPATH=build python bench/stress.py [FILTER...]

With filters, only the families whose name contains one of them run.
"""

import sys
import time

import velra

MIN_SECONDS = 0.05


def endo(word):
    def run(text):
        return velra.endo(word, text)

    return run


STROPHE = "<div class='verse'><p class='strophe'><em><strong>"

# (name, function, make(n) -> input text)
FAMILIES = [
    ("markdown links back to back", endo("markdown"), lambda n: "[x]()" * n),
    ("markdown links, two-letter texts", endo("markdown"), lambda n: "[xy]()" * n),
    ("markdown links around emphasis", endo("markdown"), lambda n: "[*x*]()" * n),
    ("djot links back to back", endo("djot"), lambda n: "[x]()" * n),
    ("djot links around emphasis", endo("djot"), lambda n: "[*x*]()" * n),
    ("html anchors to #", endo("html"), lambda n: "<p>" + "<a href='#'>x</a>" * n + "</p>"),
    ("html anchors to u", endo("html"), lambda n: "<p>" + "<a href='u'>x</a>" * n + "</p>"),
    ("html anchors without href", endo("html"), lambda n: "<p>" + "<a>x</a>" * n + "</p>"),
    ("html named anchors", endo("html"), lambda n: "<p>" + "<a name='q'>x</a>" * n + "</p>"),
    ("html anchors and blanks", endo("html"), lambda n: "<p>" + "<a>x</a> " * n + "</p>"),
    ("html strophe, nested breaks", endo("html"), lambda n: STROPHE + "x<br>" * n + "</strong></em></p></div>"),
    ("rst short underlines", endo("rst"), lambda n: "abcd\n===\n" * n),
    ("bibtex many fields", endo("bibtex"), lambda n: "@misc{k" + ", t=1" * n + "}"),
    ("docbook many root elements", endo("docbook"), lambda n: "<article><para>x</para></article>" * n),
    ("a run of carriage returns in a text", endo("markdown"), lambda n: "a" + "\r" * n + "b"),
    ("many nodes after a stichos line's white space", endo("html"),
     lambda n: "<div class='verse'><p class='strophe'>" + "&#160;" * n + "<em>x</em>" * n + "</p></div>"),
]


def seconds(fn, text, repeat):
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        try:
            fn(text)
        except velra.VelraError:
            pass
        best = min(best, time.perf_counter() - t0)
    return best


def measure(fn, make):
    """(n, time at n, time at 10 n), n the first size whose run takes MIN_SECONDS."""
    n = 1
    while True:
        small = seconds(fn, make(n), 3)
        if small >= MIN_SECONDS:
            return n, small, seconds(fn, make(10 * n), 1)
        n *= 2


def main(filters):
    print("%-34s %9s %9s %9s %6s" % ("family", "n", "t(n)", "t(10n)", "ratio"))
    for name, fn, make in FAMILIES:
        if filters and not any(f in name for f in filters):
            continue
        n, small, large = measure(fn, make)
        print("%-34s %9d %8.3fs %8.3fs %6.1f" % (name, n, small, large, large / small), flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
