"""Throughput of endo("tei", ...) on generated TEI documents.

Prints MB/s for a 1 MB and a 10 MB input of each road (literary and
dictionary), the ratio of their times (close to 10 means linear), and the
same for nested and look-ahead-heavy inputs.

    PYTHONPATH=build python bench/bench_tei.py
"""

import random
import sys
import time

import velra
from import_bench import case_inputs, require

WORDS = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi".split()


def sentence(rng):
    parts = []
    for _ in range(rng.randint(6, 16)):
        w = rng.choice(WORDS)
        r = rng.random()
        if r < 0.06:
            w = "<emph>%s</emph>" % w
        elif r < 0.10:
            w = '<hi rend="bold">%s</hi>' % w
        elif r < 0.12:
            w = '<ref target="https://example.org/%s">%s</ref>' % (w, w)
        elif r < 0.13:
            w = "%s<note>%s</note>" % (w, w)
        elif r < 0.14:
            w = '<milestone unit="line" n="%d"/>%s' % (rng.randint(1, 10**6), w)
        parts.append(w)
    return " ".join(parts) + "."


def literary_chunk(rng):
    kind = rng.random()
    if kind < 0.15:
        return "<div><head>%s</head><p>%s</p></div>\n" % (sentence(rng), sentence(rng))
    if kind < 0.55:
        return "<p>%s</p>\n" % sentence(rng)
    if kind < 0.70:
        return "<lg>%s</lg>\n" % "".join("<l>%s</l>" % sentence(rng) for _ in range(rng.randint(2, 6)))
    if kind < 0.85:
        return "<sp><speaker>%s</speaker><p>%s</p></sp>\n" % (rng.choice(WORDS), sentence(rng))
    if kind < 0.95:
        return "<list>%s</list>\n" % "".join("<item>%s</item>" % sentence(rng) for _ in range(3))
    return "<quote><p>%s</p></quote>\n" % sentence(rng)


def dictionary_chunk(rng):
    w = rng.choice(WORDS)
    return (
        '<entry xml:id="e%d"><form type="lemma"><orth>%s</orth><pron>%s</pron></form>'
        "<gramGrp><pos>n.</pos></gramGrp><sense><def>%s</def><cit type='example'><quote>%s</quote></cit>"
        '<xr type="syn"><ref target="#e%d">%s</ref></xr></sense></entry>\n'
        % (rng.randint(1, 10**6), w, w, sentence(rng), sentence(rng), rng.randint(1, 10**6), w)
    )


def document(chunk, size, seed=1):
    rng = random.Random(seed)
    pieces, total = [], 0
    while total < size:
        c = chunk(rng)
        pieces.append(c)
        total += len(c)
    return "<TEI><text><body>" + "".join(pieces) + "</body></text></TEI>"


def best_time(text, repeat):
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        try:
            velra.endo("tei", text)
        except velra.VelraError:
            pass
        best = min(best, time.perf_counter() - t0)
    return best


CASES = [
    ("divisions 1000 deep x n", lambda n: "<body>" + ("<div>" * 999 + "</div>" * 999) * (n // 100) + "</body>"),
    ("nested speeches", lambda n: "<body>" + "<sp><p>x</p>" * (900) + "</sp>" * 900 + "<p>x</p>" * n + "</body>"),
    ("nested refs", lambda n: "<body><p>" + '<ref target="#a">' * 900 + "</ref>" * 900 + "x " * n + "</p></body>"),
    # no end tag anywhere ahead for a reader that looks for one
    ("self-closing said", lambda n: "<body>" + "<p><said/>x</p>" * n + "</body>"),
    (
        "100,000 deep",
        lambda n: "<body><p>" + "<hi>" * (100 * n) + "</p></body>",
        "tei import: nesting deeper than 1000 levels",
    ),
]


def main():
    roads = []
    for name, chunk in (("literary", literary_chunk), ("dictionary", dictionary_chunk)):
        small, large = document(chunk, 1_000_000), document(chunk, 10_000_000)
        require("tei", small, what="the 1 MB %s document" % name)
        require("tei", large, what="the 10 MB %s document" % name)
        roads.append((name, small, large))
    cases = case_inputs("tei", CASES, 1000, 10000)

    print("Python %s" % sys.version.split()[0])
    for name, small, large in roads:
        t_small, t_large = best_time(small, 5), best_time(large, 3)
        print(
            "%-11s %7.1f MB/s (1 MB)  %7.1f MB/s (10 MB)  time ratio 10 MB / 1 MB: %5.2f"
            % (name, len(small) / 1e6 / t_small, len(large) / 1e6 / t_large, t_large / t_small)
        )

    print("\nnested and look-ahead-heavy inputs:")
    for name, a, b in cases:
        ta, tb = best_time(a, 3), best_time(b, 3)
        print("  %-24s %7.1f MB/s at %5.2f MB  time ratio x10 input: %5.2f" % (name, len(b) / 1e6 / tb, len(b) / 1e6, tb / ta))


if __name__ == "__main__":
    main()
