"""Throughput of endo("usfm" | "usx" | "osis", ...) on generated scripture.

Prints MB/s for a 1 MB and a 10 MB input of each format, the ratio of their
times (close to 10 means linear), the same with a versification scheme, and
the ratio for deeply nested and marker-heavy inputs.

    PYTHONPATH=build python bench/bench_scripture.py
"""

import random
import sys
import time

import velra

WORDS = "and the of to in that he shall unto for his lord they be is him not them it with all".split()


def words(rng, lo=6, hi=16):
    return " ".join(rng.choice(WORDS) for _ in range(rng.randint(lo, hi)))


def usfm_chunk(rng, chapter):
    out = ["\\c %d\n\\s %s\n" % (chapter, words(rng, 2, 5))]
    for v in range(1, rng.randint(10, 30)):
        r = rng.random()
        if r < 0.6:
            text = words(rng)
            if rng.random() < 0.2:
                text += " \\wj %s\\wj*" % words(rng, 2, 4)
            if rng.random() < 0.15:
                text += "\\f + \\fr %d.%d: \\ft %s\\f*" % (chapter, v, words(rng, 3, 8))
            if rng.random() < 0.1:
                text += " \\w grace|strong=\"G5485\"\\w* " + words(rng, 2, 4)
            out.append("\\p\n\\v %d %s\n" % (v, text))
        else:
            out.append("\\q1\n\\v %d %s\n\\q2 %s\n" % (v, words(rng), words(rng)))
            if rng.random() < 0.3:
                out.append("\\b\n")
    return "".join(out)


def usx_chunk(rng, chapter):
    out = ['<chapter number="%d"/><para style="s">%s</para>' % (chapter, words(rng, 2, 5))]
    for v in range(1, rng.randint(10, 30)):
        text = words(rng)
        if rng.random() < 0.2:
            text += ' <char style="wj">%s</char>' % words(rng, 2, 4)
        if rng.random() < 0.15:
            text += '<note caller="+" style="f"><char style="fr">%d.%d </char><char style="ft">%s</char></note>' % (
                chapter,
                v,
                words(rng, 3, 8),
            )
        style = "p" if rng.random() < 0.6 else "q1"
        out.append('<para style="%s"><verse number="%d"/>%s</para>\n' % (style, v, text))
    return "".join(out)


def osis_chunk(rng, chapter):
    out = ['<chapter osisID="Gen.%d"/><title>%s</title>' % (chapter, words(rng, 2, 5))]
    for v in range(1, rng.randint(10, 30)):
        text = words(rng)
        if rng.random() < 0.2:
            text += ' <q who="Jesus">%s</q>' % words(rng, 2, 4)
        if rng.random() < 0.15:
            text += "<note><reference>%d.%d</reference> %s</note>" % (chapter, v, words(rng, 3, 8))
        if rng.random() < 0.6:
            out.append('<p><verse osisID="Gen.%d.%d"/>%s</p>\n' % (chapter, v, text))
        else:
            out.append('<lg><l level="1"><verse osisID="Gen.%d.%d"/>%s</l><l level="2">%s</l></lg>\n' % (chapter, v, text, words(rng)))
    return "".join(out)


FORMATS = {
    "usfm": ("\\id GEN\n", usfm_chunk, ""),
    "usx": ('<usx version="3.0"><book code="GEN"/>', usx_chunk, "</usx>"),
    "osis": ('<osis><osisText><div type="book" osisID="Gen">', osis_chunk, "</div></osisText></osis>"),
}


def document(fmt, size, seed=1):
    head, chunk, tail = FORMATS[fmt]
    rng = random.Random(seed)
    pieces, total, chapter = [head], len(head), 1
    while total < size:
        c = chunk(rng, chapter)
        pieces.append(c)
        total += len(c)
        chapter += 1
    pieces.append(tail)
    return "".join(pieces)


def best_time(fn, repeat):
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def report(name, fmt, small, large, scheme=None):
    t_small = best_time(lambda: velra.endo(fmt, small, scheme), 5)
    t_large = best_time(lambda: velra.endo(fmt, large, scheme), 3)
    print(
        "%-18s %7.1f MB/s (1 MB)  %7.1f MB/s (10 MB)  time ratio 10 MB / 1 MB: %5.2f"
        % (name, len(small.encode()) / 1e6 / t_small, len(large.encode()) / 1e6 / t_large, t_large / t_small)
    )


def attempt(fmt, text):
    try:
        velra.endo(fmt, text)
    except velra.VelraError:
        pass


def main():
    print("Python %s" % sys.version.split()[0])
    for fmt in FORMATS:
        small, large = document(fmt, 1_000_000), document(fmt, 10_000_000)
        report(fmt, fmt, small, large)
        report(fmt + " + scheme", fmt, small, large, "kjv")

    print("\nnested and pathological inputs:")
    cases = [
        ("usfm", "open markers", lambda n: "\\id GEN\n\\p " + "\\bd " * (100 * n)),
        ("usfm", "nested closings", lambda n: "\\id GEN\n\\p " + "\\+nd x\\nd* " * (100 * n)),
        ("usfm", "distinct markers", lambda n: "\\id GEN\n\\p " + "".join("\\+k%d x\\k%d* " % (i, i) for i in range(100 * n))),
        ("usfm", "open note lines", lambda n: "\\id GEN\n" + "\\p a \\f + x\n" * (100 * n)),
        ("usx", "nested chars", lambda n: '<book code="G"/><para style="p">' + '<char style="bd">' * (100 * n)),
        ("osis", "nested wrappers", lambda n: '<div type="book" osisID="G">' + "<div>" * (100 * n) + "</div>" * (100 * n + 1)),
        ("osis", "nested line groups", lambda n: '<div type="book" osisID="G">' + "<lg>" * (100 * n)),
    ]
    for fmt, name, make in cases:
        a, b = make(100), make(1000)
        ta = best_time(lambda: attempt(fmt, a), 3)
        tb = best_time(lambda: attempt(fmt, b), 3)
        print("  %-4s %-20s %7.1f MB/s at %5.1f MB  time ratio x10 input: %5.2f" % (fmt, name, len(b) / 1e6 / tb, len(b) / 1e6, tb / ta))


if __name__ == "__main__":
    main()
