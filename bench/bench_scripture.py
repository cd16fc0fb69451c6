"""Throughput of endo("usfm" | "usx" | "osis", ...) on generated scripture.

Prints, for each format, MB/s for a 1 MB and a 10 MB input and the ratio of
their times (close to 10 means linear), the same for deeply nested and
marker-heavy inputs, and what a versification scheme adds.

    PYTHONPATH=build python bench/bench_scripture.py
"""

import random

import import_bench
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


TOO_DEEP = "nesting deeper than 1000 levels"
USX_PARA = '<book code="G"/><para style="p">'
OSIS_BOOK = '<div type="book" osisID="G">'

CASES = {
    "usfm": [
        ("open markers", lambda n: "\\id GEN\n\\p " + "\\bd " * (100 * n), "usfm import: " + TOO_DEEP),
        ("nested closings", lambda n: "\\id GEN\n\\p " + "\\+nd x\\nd* " * (100 * n)),
        ("distinct markers", lambda n: "\\id GEN\n\\p " + "".join("\\+k%d x\\k%d* " % (i, i) for i in range(100 * n))),
        (
            "open note lines",
            lambda n: "\\id GEN\n" + "\\p a \\f + x\n" * (100 * n),
            "missing or unreadable resource: usfm import: unterminated \\f",
        ),
    ],
    "usx": [
        ("nested chars", lambda n: USX_PARA + '<char style="bd">' * (100 * n), "usx import: " + TOO_DEEP),
        ("nested notes", lambda n: USX_PARA + "<note><ref>" * (100 * n), "usx import: " + TOO_DEEP),
    ],
    "osis": [
        ("nested wrappers", lambda n: OSIS_BOOK + "<div>" * (100 * n) + "</div>" * (100 * n + 1)),
        ("nested line groups", lambda n: OSIS_BOOK + "<lg>" * (100 * n), "osis import: " + TOO_DEEP),
    ],
}


def main():
    for fmt in FORMATS:
        print("\n== %s" % fmt)
        import_bench.run(fmt, lambda size, fmt=fmt: document(fmt, size), CASES[fmt])
        # The scheme step is one more walk over the tree.
        text = document(fmt, 10_000_000)
        import_bench.require(fmt, text, what="the 10 MB document with a scheme", scheme="kjv")
        plain = import_bench.best_time(lambda t: velra.endo(fmt, t), text, 3)
        with_scheme = import_bench.best_time(lambda t: velra.endo(fmt, t, "kjv"), text, 3)
        print("  with a scheme at 10 MB: time ratio to without: %5.2f" % (with_scheme / plain))


if __name__ == "__main__":
    main()
