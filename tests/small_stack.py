"""Runs calls in a thread whose stack is far smaller than the main thread's."""

import threading

import velra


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


def endo_results(fmt, texts):
    """endo(fmt, text) for each text: the output, or the VelraError's message."""
    results = []
    for text in texts:
        try:
            results.append(velra.endo(fmt, text))
        except velra.VelraError as e:
            results.append(str(e))
    return results


def endo_in_small_stack(fmt, texts, stack=256 * 1024):
    """endo_results(fmt, texts), in a thread with a stack of `stack` bytes."""
    return run_in_small_stack(lambda: endo_results(fmt, texts), stack)
