"""Inputs whose run time once grew with the square of their size stay linear.

Each case grows n from a size at which a quadratic reader already needs
minutes for 10 n, until the run at n takes 50 ms, and then requires the run
at 10 n to take at most BOUND times as long (linear is about 10, quadratic
about 100), or, measured again alone, that n -> 10 n -> 100 n does not grow
by more than that at both steps. Skipped when VELRA_SKIP_SCALING is set (the
sanitizer run).
"""

import os
import time

import pytest

from adversarial import FAMILIES, grows_too_fast, runner
from helpers import endo

pytestmark = [
    pytest.mark.scaling,
    pytest.mark.skipif(bool(os.environ.get("VELRA_SKIP_SCALING")), reason="VELRA_SKIP_SCALING is set"),
]

MIN_SECONDS = 0.05


@pytest.mark.parametrize("name, word, make, n", FAMILIES, ids=[f[0] for f in FAMILIES])
def test_ten_times_the_input_takes_about_ten_times_as_long(name, word, make, n):
    if word not in ("dialektos", "check", "outline"):
        endo(word, make(100))  # a small one reads back
    too_fast, figures = grows_too_fast(runner(word), make, n, MIN_SECONDS)
    assert not too_fast, figures


# The check itself, on costs made to measure: a sleep of the given length
# for a text of the given size, growing past the 1 ms floor at n = 1024.
def sleeper(cost):
    return lambda text: time.sleep(cost(len(text)))


def stalled_once(cost, stall):
    """The cost, but the first run at 10 n stalls, as on a busy machine."""
    stalled = []

    def run(text):
        extra = 0 if stalled or len(text) < 10_000 else stall
        if extra:
            stalled.append(len(text))
        time.sleep(cost(len(text)) + extra)

    return run


def linear(size):
    return size * 1e-6


def quadratic(size):
    return size * size * 1e-9


@pytest.mark.parametrize(
    "run, expected",
    [
        (sleeper(linear), False),
        (stalled_once(linear, 1.0), False),
        (sleeper(quadratic), True),
        # quadratic from n to 10 n only, then flat
        (sleeper(lambda size: quadratic(min(size, 10_240))), False),
    ],
    ids=["linear", "linear with one stalled run", "quadratic", "quadratic then flat"],
)
def test_the_check_fails_only_on_growth_that_reproduces(run, expected):
    too_fast, figures = grows_too_fast(run, lambda n: "x" * n, 1, 0.001)
    assert too_fast == expected, figures
