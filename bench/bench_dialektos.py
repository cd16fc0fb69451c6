"""Time to resolve and serialize generated definitions.

Prints, for each shape of input, the time for n and for 10 n units and
their ratio (close to 10 means linear): many sims, one long vocabulary,
long descriptions, long symbol runs, and a chain of imports.

    PYTHONPATH=build python bench/bench_dialektos.py
"""

import time

import velra
from import_bench import require_call

HEAD = "@@@!velra\n"


def sims(n):
    body = []
    for i in range(n):
        sym = "".join("=-+*~^"[i // 6**k % 6] for k in range(8))
        body.append(f"@=== s{i}\n@{sym} grammata {sym[::-1]}@\n@\"sim {i}\"@\n===@\n")
    return {"t.lektos": HEAD + "".join(body)}


def vocabulary(n):
    return {"t.lektos": HEAD + "@==% v\n" + "".join(f"t{i}: A{i} b{i} C{i}\n" for i in range(n)) + "%==@\n"}


def descriptions(n):
    text = "".join(f"line {i} of the description\n" for i in range(n))
    return {"t.lektos": HEAD + f"@=== s\n@= grammata =@\n@\"\"\n{text}\"\"@\n===@\n"}


def symbol_run(n):
    sym = "=-" * n
    return {"t.lektos": HEAD + f"@=== s\n@{sym} grammata {sym[::-1]}@\n===@\n"}


def chain(n):
    files = {f"d{i}.lektos": HEAD + f"@@::d{i + 1}\n" for i in range(n - 1)}
    files[f"d{n - 1}.lektos"] = HEAD
    files["t.lektos"] = HEAD + "@@::d0\n"
    return files


def timed(sources):
    best = None
    for _ in range(3):
        start = time.perf_counter()
        velra.dialektos("t", sources=sources)
        took = time.perf_counter() - start
        best = took if best is None else min(best, took)
    return best


def main():
    shapes = []
    for name, make, n in [
        ("sims", sims, 2000),
        ("vocabulary terms", vocabulary, 20000),
        ("description lines", descriptions, 20000),
        ("symbol characters", symbol_run, 20000),
        ("import links", chain, 90),
    ]:
        inputs = make(n), make(10 * n)
        for size, sources in zip(("n", "10n"), inputs):
            require_call("dialektos", "%s at %s" % (name, size), lambda: velra.dialektos("t", sources=sources))
        shapes.append((name, n, inputs))
    for name, n, (small_sources, large_sources) in shapes:
        small, large = timed(small_sources), timed(large_sources)
        print(f"{name:20s} n={n:6d}: {small * 1e3:8.2f} ms, 10n: {large * 1e3:8.2f} ms, ratio {large / small:5.1f}")


if __name__ == "__main__":
    main()
