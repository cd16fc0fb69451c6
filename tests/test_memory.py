"""Inputs dense in lines, fields or headings cost a few times their size, not
a record per line or per node.

Each case runs one call in a fresh process on an input of a few MB and
requires the growth of the peak resident memory during the call, less the
size of what it returns, to stay within a loose multiple of the input.
"""

import subprocess
import sys
import textwrap

import pytest

SIZE = 3_000_000
BOUND = 6

CHILD = textwrap.dedent(
    """
    import gc, pickle, resource, sys
    import velra

    def resident():
        with open("/proc/self/statm") as f:
            return int(f.read().split()[1]) * resource.getpagesize()

    def own_size(result):
        if isinstance(result, str):
            return sys.getsizeof(result)
        data = pickle.dumps(result)
        before = resident()
        copy = pickle.loads(data)
        return resident() - before

    call, word, text = eval(sys.stdin.read())
    fn = getattr(velra, call)
    args = (word, text) if word else (text,)
    gc.collect()
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    try:
        result = fn(*args)
    except velra.VelraError:
        result = ""
    after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    print((after - before - own_size(result)) / len(text.encode()))
    """
)

HEAD = "@@@!koine\n\n"


def tiled(prefix, unit, suffix=""):
    return "%r + %r * %d + %r" % (prefix, unit, (SIZE - len(prefix) - len(suffix)) // len(unit), suffix)


# (road, endo format or None, expression of the input)
CASES = [
    ("check", None, tiled(HEAD, "\n")),
    ("brachy", None, tiled(HEAD, "\n")),
    ("plero", None, tiled(HEAD, "\n")),
    ("outline", None, tiled(HEAD, "\n")),
    ("outline", None, tiled(HEAD, "a\n\n")),
    ("outline", None, tiled(HEAD, "@# a\n#@\n\n")),
    ("endo", "bibtex", tiled("@misc{k", ", t=1", "}")),
]


def peak_multiple(call, word, expression):
    child = subprocess.run(
        [sys.executable, "-c", CHILD],
        input="(%r, %r, %s)" % (call, word, expression),
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert child.returncode == 0, child.stderr
    return float(child.stdout)


@pytest.mark.parametrize("call, word, expression", CASES, ids=["%s-%d" % (c[1] or c[0], i) for i, c in enumerate(CASES)])
def test_peak_memory_is_a_few_times_the_input(call, word, expression):
    assert peak_multiple(call, word, expression) <= BOUND


def test_a_str_over_the_limit_in_utf8_is_refused_without_encoding_it():
    code = textwrap.dedent(
        """
        import resource, velra
        text = "\\xe9" * (2**29 + 1)
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        try:
            velra.check(text)
        except velra.VelraError as e:
            print(e)
        print((resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) // 1024)
        """
    )
    child = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    message, grown_mb = child.stdout.splitlines()
    assert message == "input text of 1073741826 bytes is too large (the limit is 1 GiB)"
    assert int(grown_mb) < 64
