"""The measuring part every importer benchmark shares.

`run(word, document, cases)` prints endo(word, ...)'s MB/s on a 1 MB and a
10 MB text made by document(size), the ratio of their times (close to 10
means linear), and for each (name, make) case the MB/s at make(1000) and
the time ratio of make(1000) to make(100). A case (name, make, error) is
meant to end in that VelraError message (the depth limit, an unterminated
construct) and is timed to it.

Before anything is timed, every input is imported once by `require`: a
generator fault that made the bench time an early error instead of the
import stops the bench with the message. `require_call` does the same for
the benches of the other functions.

`sentence` and `chunks` are the pieces the generated documents are made of.
"""

import pathlib
import sys

import velra

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests"))
# The benches time as the scaling tests do.
from adversarial import seconds as best_time  # noqa: E402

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


def require_call(bench, what, call):
    """call() once before anything is timed: its result, or an exit naming
    `what` with the VelraError it raised."""
    try:
        return call()
    except velra.VelraError as e:
        sys.exit("%s bench: %s fails: %s" % (bench, what, e))


def require(word, text, error=None, what="input", scheme=None):
    """endo(word, text, scheme) once: it must import, or with `error` given,
    fail with exactly that message. Exits naming `what` when it does not."""
    try:
        velra.endo(word, text, scheme)
        got = None
    except velra.VelraError as e:
        got = str(e)
    if got == error:
        return
    if error is None:
        sys.exit("%s bench: %s does not import: %s" % (word, what, got))
    sys.exit("%s bench: %s should fail with %r, got %r" % (word, what, error, got))


def case_inputs(word, cases, small, large):
    """(name, make(small), make(large)) for each (name, make) or (name, make,
    error) case, both inputs checked by `require`."""
    inputs = []
    for case in cases:
        name, make, error = case if len(case) > 2 else (*case, None)
        a, b = make(small), make(large)
        require(word, a, error, "case %r at %d" % (name, small))
        require(word, b, error, "case %r at %d" % (name, large))
        inputs.append((name, a, b))
    return inputs


def run(word, document, cases):
    def ours(text):
        try:
            return velra.endo(word, text)
        except velra.VelraError:
            return None

    small = document(1_000_000)
    large = document(10_000_000)
    require(word, small, what="the 1 MB document")
    require(word, large, what="the 10 MB document")
    inputs = case_inputs(word, cases, 100, 1000)

    print("Python %s, input %d and %d bytes" % (sys.version.split()[0], len(small), len(large)))
    t_small = best_time(ours, small, 5)
    t_large = best_time(ours, large, 3)
    print(
        "velra  %7.1f MB/s (1 MB)  %7.1f MB/s (10 MB)  time ratio 10 MB / 1 MB: %5.2f"
        % (len(small) / 1e6 / t_small, len(large) / 1e6 / t_large, t_large / t_small)
    )

    print("\nnested and pathological inputs:")
    width = max([22] + [len(name) for name, _, _ in inputs])
    for name, a, b in inputs:
        ta, tb = best_time(ours, a, 3), best_time(ours, b, 3)
        print(
            "  %-*s %7.1f MB/s at %5.1f MB  time ratio x10 input: %5.2f"
            % (width, name, len(b) / 1e6 / tb, len(b) / 1e6, tb / ta)
        )
