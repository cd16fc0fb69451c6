"""Inputs whose run time once grew with the square of their size stay linear.

Each case grows n from a size at which a quadratic reader already needs
minutes for 10 n, until the run at n takes 50 ms, and then requires the run
at 10 n to take at most 30 times as long (linear is about 10, quadratic
about 100). Skipped when VELRA_SKIP_SCALING is set (the sanitizer run).
"""

import os
import tempfile
import time

import pytest

import velra

pytestmark = [
    pytest.mark.scaling,
    pytest.mark.skipif(bool(os.environ.get("VELRA_SKIP_SCALING")), reason="VELRA_SKIP_SCALING is set"),
]

MIN_SECONDS = 0.05
BOUND = 30

STROPHE = "<div class='verse'><p class='strophe'><em><strong>"


def imported_many_times(n):
    """A definition imported n times, itself importing another n times."""
    return {"t.lektos": "@@@!velra\n" + "@@::b::[]\n" * n, "b.lektos": "@@@!velra\n" + "@@::c::[]\n" * n,
            "c.lektos": "@@@!velra\n"}


# (format, make(n), starting n)
FAMILIES = [
    ("markdown", lambda n: "[x]()" * n, 40_000),
    ("markdown", lambda n: "[xy]()" * n, 40_000),
    ("markdown", lambda n: "[*x*]()" * n, 40_000),
    ("djot", lambda n: "[x]()" * n, 40_000),
    ("djot", lambda n: "[*x*]()" * n, 40_000),
    ("html", lambda n: "<p>" + "<a href='#'>x</a>" * n + "</p>", 20_000),
    ("html", lambda n: "<p>" + "<a href='u'>x</a>" * n + "</p>", 20_000),
    ("html", lambda n: "<p>" + "<a>x</a>" * n + "</p>", 20_000),
    ("html", lambda n: "<p>" + "<a name='q'>x</a>" * n + "</p>", 20_000),
    ("html", lambda n: "<p>" + "<a>x</a> " * n + "</p>", 20_000),
    ("html", lambda n: STROPHE + "x<br>" * n + "</strong></em></p></div>", 20_000),
    ("rst", lambda n: "abcd\n===\n" * n, 20_000),
    ("bibtex", lambda n: "@misc{k" + ", t=1" * n + "}", 20_000),
    ("docbook", lambda n: "<article><para>x</para></article>" * n, 20_000),
    # the writer looks at a run of carriage returns once
    ("markdown", lambda n: "a" + "\r" * n + "b", 20_000),
    # a definition imported again is not read again
    ("dialektos", lambda n: {"base.lektos": "@@@!velra" * n, "t.lektos": "@@@!velra\n" + "@@::base\n" * n}, 2_000),
    # nor copied once per import line
    ("dialektos", imported_many_times, 2_000),
    # the same files, read through a document's header
    ("check", imported_many_times, 2_000),
]


def seconds(word, text, repeat):
    best = float("inf")
    with tempfile.TemporaryDirectory() as folder:
        if word == "check":  # the files beside the document
            for name, content in text.items():
                with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                    f.write(content)
        for _ in range(repeat):
            t0 = time.perf_counter()
            if word == "dialektos":
                velra.dialektos("t", sources=text)
            elif word == "check":
                velra.check("@@@!t\n\nx", path=os.path.join(folder, "doc.vld"))
            else:
                velra.endo(word, text)
            best = min(best, time.perf_counter() - t0)
    return best


def growth(word, make, n):
    while seconds(word, make(n), 1) < MIN_SECONDS:
        n *= 2
    return seconds(word, make(10 * n), 1) / seconds(word, make(n), 3)


@pytest.mark.parametrize("word, make, n", FAMILIES, ids=[f"{w}-{make(1)!r}" for w, make, _ in FAMILIES])
def test_ten_times_the_input_takes_about_ten_times_as_long(word, make, n):
    ratio = growth(word, make, n)
    if ratio > BOUND:  # a busy machine can slow one run: measure once more
        ratio = min(ratio, growth(word, make, n))
    assert ratio <= BOUND
