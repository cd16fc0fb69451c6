"""Inputs whose run time once grew with the square of their size, and the
one bound on how fast a cost may grow: shared by tests/test_scaling.py and
bench/stress.py; the bound is the fuzz harness's own (fuzz/harness.h)."""

import math
import os
import pathlib
import re
import select
import signal
import tempfile
import time

import velra


def _harness_bound():
    header = pathlib.Path(__file__).resolve().parent.parent / "fuzz" / "harness.h"
    return float(re.search(r"kGrowthBound = ([0-9.]+);", header.read_text()).group(1))


# The most a run may grow when its input grows tenfold: linear is about 10,
# quadratic about 100.
BOUND = _harness_bound()


def runner(word):
    """The call a family's inputs go to: velra.endo(word, text); for
    "dialektos", velra.dialektos("t", sources=text); for "check", a document
    naming "t" checked beside the files of text; for "outline",
    velra.outline(text)."""
    if word == "outline":
        return velra.outline
    if word == "dialektos":
        return lambda sources: velra.dialektos("t", sources=sources)
    if word == "check":
        return check_beside
    return lambda text: velra.endo(word, text)


def check_beside(files):
    with tempfile.TemporaryDirectory() as folder:
        for name, content in files.items():
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(content)
        velra.check("@@@!t\n\nx", path=os.path.join(folder, "doc.vld"))


def imported_many_times(n):
    """A definition imported n times, itself importing another n times."""
    return {"t.lektos": "@@@!velra\n" + "@@::b::[]\n" * n, "b.lektos": "@@@!velra\n" + "@@::c::[]\n" * n,
            "c.lektos": "@@@!velra\n"}


STROPHE = "<div class='verse'><p class='strophe'><em><strong>"

# (name, format word, "dialektos", "check" or "outline" (see runner), make(n) -> input, n at which
# a quadratic reader already needs minutes for 10 n)
FAMILIES = [
    ("markdown links back to back", "markdown", lambda n: "[x]()" * n, 40_000),
    ("markdown links, two-letter texts", "markdown", lambda n: "[xy]()" * n, 40_000),
    ("markdown links around emphasis", "markdown", lambda n: "[*x*]()" * n, 40_000),
    ("djot links back to back", "djot", lambda n: "[x]()" * n, 40_000),
    ("djot links around emphasis", "djot", lambda n: "[*x*]()" * n, 40_000),
    ("html anchors to #", "html", lambda n: "<p>" + "<a href='#'>x</a>" * n + "</p>", 20_000),
    ("html anchors to u", "html", lambda n: "<p>" + "<a href='u'>x</a>" * n + "</p>", 20_000),
    ("html anchors without href", "html", lambda n: "<p>" + "<a>x</a>" * n + "</p>", 20_000),
    ("html named anchors", "html", lambda n: "<p>" + "<a name='q'>x</a>" * n + "</p>", 20_000),
    ("html anchors and blanks", "html", lambda n: "<p>" + "<a>x</a> " * n + "</p>", 20_000),
    ("html strophe, nested breaks", "html", lambda n: STROPHE + "x<br>" * n + "</strong></em></p></div>", 20_000),
    ("html many nodes after a stichos line's white space", "html",
     lambda n: "<div class='verse'><p class='strophe'>" + "&#160;" * n + "<em>x</em>" * n + "</p></div>", 20_000),
    ("rst short underlines", "rst", lambda n: "abcd\n===\n" * n, 20_000),
    ("bibtex many fields", "bibtex", lambda n: "@misc{k" + ", t=1" * n + "}", 20_000),
    ("docbook many root elements", "docbook", lambda n: "<article><para>x</para></article>" * n, 20_000),
    # the writer looks at a run of carriage returns once
    ("markdown, a run of carriage returns in a text", "markdown", lambda n: "a" + "\r" * n + "b", 20_000),
    # a definition imported again is not read again
    ("dialektos, one definition imported many times", "dialektos",
     lambda n: {"base.lektos": "@@@!velra" * n, "t.lektos": "@@@!velra\n" + "@@::base\n" * n}, 2_000),
    # nor copied once per import line
    ("dialektos, imports each imported many times", "dialektos", imported_many_times, 2_000),
    # the same files, read through a document's header
    ("check, imports each imported many times", "check", imported_many_times, 2_000),
    # items whose needles stand on a long line before the cursor's last match
    # do not each rescan that line
    ("outline, items found again and again on one long line", "outline",
     lambda n: "@@@!koine\n\n(b) (a) " + "(x " * n + "\n\n" + "@(a) @(b) " * n + "\n", 10_000),
    ("outline, distinct items standing in reverse on one long line", "outline",
     lambda n: "@@@!koine\n\n" + "".join("(a%d) " % i for i in reversed(range(n))) + "(x " * n + "\n\n"
     + "".join("@(a%d) " % i for i in range(n)) + "\n", 10_000),
    ("outline, deixes behind plain brackets on one long line", "outline",
     lambda n: "@@@!koine\n\n" + "(n) " * n + "@^(n) (b)\n\n" + "@^(n) @(b) " * n + "\n", 10_000),
]


def seconds(run, text, repeat=1):
    """The least time of `repeat` runs: other work on the machine only ever
    adds time."""
    best = math.inf
    for _ in range(repeat):
        t0 = time.perf_counter()
        run(text)
        best = min(best, time.perf_counter() - t0)
    return best


def seconds_within(run, text, limit):
    """seconds(run, text) measured in a child process, or inf once it has run
    `limit` seconds: a quadratic run at 100 n would cost a hundred times the
    one at 10 n."""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:  # pragma: no cover - the child
        status = 1
        try:
            os.close(read_end)
            os.write(write_end, repr(seconds(run, text)).encode())
            status = 0
        finally:
            os._exit(status)
    os.close(write_end)
    try:
        ready, _, _ = select.select([read_end], [], [], limit)
        answer = os.read(read_end, 64) if ready else None
        if answer is None:
            os.kill(pid, signal.SIGKILL)
    finally:
        os.waitpid(pid, 0)
        os.close(read_end)
    if answer is None:
        return math.inf
    if not answer:
        raise RuntimeError("the measuring process failed")
    return float(answer)


def first_size(run, make, n, floor, repeat=1):
    """n doubled until the best of `repeat` runs at n takes `floor` seconds."""
    while seconds(run, make(n), repeat) < floor:
        n *= 2
    return n


def growth(run, make, n, floor):
    """(n, t(10 n) / t(n)) for the first n from `n` on whose run takes `floor`."""
    n = first_size(run, make, n, floor)
    # A run stretched by other work may have stopped the doubling early, at
    # a size whose times are all noise: go on until the best of three is
    # past the floor too.
    small = seconds(run, make(n), 3)
    while small < floor:
        n *= 2
        small = seconds(run, make(n), 3)
    return n, seconds(run, make(10 * n)) / small


def grows_too_fast(run, make, n, floor):
    """(verdict, figures). A run at 10 n that takes more than BOUND times the
    run at n is measured again, alone, at n, 10 n and 100 n: it is too fast
    only when both steps grow by more than BOUND. A busy machine may stretch
    one run, not two steps in a row."""
    n, ratio = growth(run, make, n, floor)
    figures = "10x the input took %.1fx the time" % ratio
    if ratio <= BOUND:
        return False, figures
    # From where the run at n takes `floor` at its best: on a busy machine
    # the first sizes may have been found with stretched runs.
    n = first_size(run, make, n, floor, repeat=3)
    small = seconds(run, make(n), 3)
    ten = seconds(run, make(10 * n), 3)
    figures += "; alone: n=%d %.4fs, 10n %.4fs (%.1fx)" % (n, small, ten, ten / small)
    if ten <= BOUND * small:
        return False, figures
    hundred = seconds_within(run, make(100 * n), BOUND * ten)
    if hundred == math.inf:
        figures += ", 100n stopped after %.4fs" % (BOUND * ten)
    else:
        figures += ", 100n %.4fs (%.1fx)" % (hundred, hundred / ten)
    return hundred > BOUND * ten, figures
