"""Throughput of check and brachy on well-formed documents using every block
and inline form; prints MB/s and the 10 MB / 1 MB time ratio (linear: ~10)."""

import itertools
import os
import sys
import tempfile

import velra
from import_bench import best_time, require_call

PROSE = (
    "The morning came slowly over the hills, and the river below caught the first "
    "light as it wound between the fields. Nobody in the village was awake yet, "
    "except the baker, whose ovens had been warm for hours. He worked without "
    "hurry, shaping loaves by habit, thinking of nothing in particular, while the "
    "smell of bread drifted out into the lane and mingled with the mist that rose "
    "from the water. Later the children would run past on their way to school, "
    "and the market would fill with voices, carts and the bargaining of traders."
)

# Inline forms, spread over the paragraphs of a chapter.
INLINE = [
    "@/emphasis/@", "@*strong*@.em|s", "@*/both/*@(b{n})", "@,tagged,@.term",
    "@><a link><@", '@@"code @x|y"@@.py', "@@.grouped.@@(g{n})", "@(a{n})",
    '@("v:{n}.1")', "@>(a{n})", "@^(n{n})", "@@:quoted:@@(q{n})", "@@(:q{n}:)",
    "@@+(:q{n}:)", "a\\@b and a\\|b", "@{{strong}}braced{{strong}}@",
    "@@/ a line comment\n", "@@@/ a block comment /@@@", "Caf\u00e9 na\u00efve",
]

BLOCKS = """@--
@-
An item with @*strong*@ text.
-@
--@

@^
The note n{n}.
^@(n{n})

@"
Quoted @""words""@.
"@ Someone

@@@.
Inside a diaphane.
.@@@(d{n}).box

@@@"
  verbatim @x|y \\@
"@@@.code

@@@= Lines
one line
  two line

three
=@@@

@@@:
Quotable.
:@@@(p{n})

@@@(ch{n}.vld)
@@@+(code{n}.txt)
@@@(:p{n}:)
@@@@(img{n}.png)
@@@/ a block comment /@@@

@@@!(vl-poesia)
@~ Verse
a line
~@ 1901
!@@@(e{n}).lang
"""


def chapter(n):
    paras = []
    for i in range(30):
        words = PROSE.split(" ")
        k = len(INLINE)
        for j in range(3):
            form = INLINE[(i * 3 + j) % k].format(n=f"{n}-{i}-{j}")
            words.insert(8 + j * 25, form)
        paras.append(" ".join(words))
    return (
        f"@#({n}) Chapter {n} with @/emphasis/@ in its lemma\n"
        + "\n\n".join(paras)
        + "\n\n"
        + BLOCKS.format(n=n)
        + f"\n#@(s{n}).lead\n\n"
    )


def build(size):
    parts = ["@@@!koine\n\n"]
    total = len(parts[0])
    n = 0
    while total < size:
        chunk = chapter(n)
        parts.append(chunk)
        total += len(chunk.encode())
        n += 1
    return "".join(parts)


def require_document(text, what, path="doc.vld"):
    """The input parses as a document, checked once before anything is timed."""
    kind = require_call("documents", what, lambda: velra.check(text, path=path))
    if kind != "document":
        sys.exit("documents bench: %s is a %s, not a document" % (what, kind))


def main():
    small = build(1_000_000)
    large = build(10_000_000)
    require_document(small, "the 1 MB document")
    require_document(large, "the 10 MB document")
    out = velra.brachy(small)
    assert velra.brachy(out) == out
    for name, fn in (("check", velra.check), ("brachy", velra.brachy)):
        t1 = best_time(fn, small, 5)
        t10 = best_time(fn, large, 3)
        mb1 = len(small.encode()) / 1e6
        mb10 = len(large.encode()) / 1e6
        print(
            f"{name:6}  1 MB: {mb1 / t1:7.1f} MB/s   10 MB: {mb10 / t10:7.1f} MB/s   "
            f"time ratio 10 MB / 1 MB: {t10 / t1:5.2f}"
        )


def many_sims(directory, count):
    """A dialektos of `count` sims and a document naming each in braces."""
    symbols = ("".join(t) for n in (1, 2, 3, 4) for t in itertools.product("!#$%&*+,-./:;<=>?^_~", repeat=n))
    defs = ["@@@!velra\n"]
    for i, symbol in zip(range(count), symbols):
        defs.append(f"@=== n{i}\n@{symbol} grammata {symbol[::-1]}@\n===@\n")
    with open(os.path.join(directory, f"many{count}.lektos"), "w", encoding="utf-8") as f:
        f.write("\n".join(defs))
    body = " ".join(f"@{{n{i}}}x{{n{i}}}@" for i in range(count))
    return f"@@@!many{count}\n\n{body}\n"


def braced_names():
    """Braced names against a dialektos of many sims: time grows with the
    number of names, not with names times sims (linear: ~2, quadratic: ~4)."""
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "doc.vld")
        small, large = many_sims(directory, 5000), many_sims(directory, 10000)
        require_document(small, "the document of 5000 braced names", path)
        require_document(large, "the document of 10000 braced names", path)
        for name, fn in (("check", velra.check), ("plero", velra.plero)):
            t1 = best_time(lambda t: fn(t, path=path), small, 3)
            t2 = best_time(lambda t: fn(t, path=path), large, 3)
            print(f"{name:6}  braced names, 10000 / 5000 sims and names: time ratio {t2 / t1:5.2f}")


if __name__ == "__main__":
    main()
    braced_names()
