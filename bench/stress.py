"""Growth of run time on inputs that once cost quadratic time.

For each family (tests/adversarial.py, the list tests/test_scaling.py
guards), n doubles until the run on make(n) takes at least 50 ms; the script
then prints that time, the time on make(10 * n) and their ratio: about 10 is
linear, about 100 quadratic; the tests allow up to the bound printed. A run
that ends in a VelraError is timed to that error.

    PYTHONPATH=build python bench/stress.py [FILTER...]

With filters, only the families whose name contains one of them run.
"""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests"))

import velra  # noqa: E402
from adversarial import BOUND, FAMILIES, runner, seconds  # noqa: E402

MIN_SECONDS = 0.05


def tolerant(run):
    def call(text):
        try:
            run(text)
        except velra.VelraError:
            pass

    return call


def measure(run, make):
    """(n, time at n, time at 10 n), n the first size whose run takes MIN_SECONDS."""
    n = 1
    while True:
        small = seconds(run, make(n), 3)
        if small >= MIN_SECONDS:
            return n, small, seconds(run, make(10 * n), 1)
        n *= 2


def main(filters):
    print("bound: %.0fx" % BOUND)
    print("%-50s %9s %9s %9s %6s" % ("family", "n", "t(n)", "t(10n)", "ratio"))
    for name, word, make, _ in FAMILIES:
        if filters and not any(f in name for f in filters):
            continue
        n, small, large = measure(tolerant(runner(word)), make)
        print("%-50s %9d %8.3fs %8.3fs %6.1f" % (name, n, small, large, large / small), flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
