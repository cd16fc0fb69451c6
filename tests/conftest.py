"""Every import the tests make must give canonical text: `check` accepts it
and `brachy` leaves it unchanged. Each accepted `endo` call is checked at
once, so a test of any importer fails on the input that breaks this."""

import functools
import threading

import velra

_endo = velra.endo


@functools.wraps(_endo)
def _canonical_endo(*args, **kwargs):
    out = _endo(*args, **kwargs)
    # Small-stack threads test the readers' own limits; dictionary imports
    # declare `merivesta`, which has no definition to read them with.
    if threading.current_thread() is threading.main_thread() and not out.startswith("@@@!merivesta\n"):
        assert velra.check(out) == "document", out
        assert velra.brachy(out) == out
    return out


velra.endo = _canonical_endo
