"""What the test files share: the import call that also checks its result
reads back, the pieces of an import's output, and calls in a thread with a
small stack."""

import threading

import pytest

import velra


def endo(*args, **kwargs):
    """velra.endo, and the promise every accepted import keeps: `check` reads
    the written text as a document and `brachy` leaves it unchanged. A
    dictionary import declares `merivesta`, which has no definition to read
    it with."""
    out = velra.endo(*args, **kwargs)
    if not out.startswith("@@@!merivesta\n"):
        assert velra.check(out) == "document", out
        assert velra.brachy(out) == out
    return out


def endo_error(fmt, text, **kwargs):
    """The message of the VelraError the import raises."""
    with pytest.raises(velra.VelraError) as info:
        velra.endo(fmt, text, **kwargs)
    return str(info.value)


def after_header(fmt, text, header):
    """The import's output after its header line `header`."""
    out = endo(fmt, text)
    assert out.startswith(header), out
    return out[len(header) :]


def body_of(fmt, text, header):
    """The canonical text after the header and its blank line."""
    out = after_header(fmt, text, header)
    assert out.startswith("\n"), out
    return out[1:]


def run_in_small_stack(call, stack=256 * 1024):
    """call() in a new thread with a stack of `stack` bytes: its result, or
    whatever it raised, raised again here so a failed assertion shows."""
    outcome = {}

    def run():
        try:
            outcome["value"] = call()
        except BaseException as e:  # handed to the calling thread
            outcome["error"] = e

    old = threading.stack_size(stack)
    try:
        thread = threading.Thread(target=run)
        thread.start()
        thread.join()
    finally:
        threading.stack_size(old)
    if "error" in outcome:
        raise outcome["error"]
    return outcome["value"]


def endo_results(fmt, texts, call=endo):
    """call(fmt, text) for each text: the output, or the VelraError's message."""
    results = []
    for text in texts:
        try:
            results.append(call(fmt, text))
        except velra.VelraError as e:
            results.append(str(e))
    return results


def endo_in_small_stack(fmt, texts, stack=256 * 1024):
    """endo_results in a thread with a small stack; its outputs are compared
    with the main thread's, which are checked to read back there (the check
    itself is not what a small stack tests)."""
    return run_in_small_stack(lambda: endo_results(fmt, texts, velra.endo), stack)
