"""Throughput of endo("html", ...) on generated HTML.

Prints MB/s for a 1 MB and a 10 MB input, the ratio of their times (close
to 10 means linear), and the same for deeply nested and tag-heavy inputs.

    PYTHONPATH=build python bench/bench_html.py
"""

import random

import import_bench
from import_bench import WORDS

MARKS = [
    (0.06, lambda w, rng: "<em>%s</em>" % w),
    (0.10, lambda w, rng: "<strong>%s</strong>" % w),
    (0.13, lambda w, rng: "<code>%s()</code>" % w),
    (0.15, lambda w, rng: "<a href='https://example.org/%s'>%s</a>" % (w, w)),
    (0.17, lambda w, rng: "<span class='term x'>%s &amp; co</span>" % w),
]


def sentence(rng):
    return import_bench.sentence(rng, MARKS)


def item(rng):
    # An item that begins with a link holds blocks, where a link is refused.
    text = sentence(rng)
    return rng.choice(WORDS) + " " + text if text.startswith("<a ") else text


def chunk(rng):
    kind = rng.random()
    if kind < 0.10:
        n = rng.randint(1, 3)
        return "<h%d>%s</h%d>\n" % (n, sentence(rng), n)
    if kind < 0.55:
        return "<p>%s</p>\n" % "\n".join(sentence(rng) for _ in range(rng.randint(1, 4)))
    if kind < 0.70:
        items = "".join("  <li>%s</li>\n" % item(rng) for _ in range(rng.randint(2, 5)))
        return "<ul>\n%s</ul>\n" % items
    if kind < 0.78:
        items = "".join("  <li><p>%s</p></li>\n" % sentence(rng) for _ in range(rng.randint(2, 5)))
        return "<ol>\n%s</ol>\n" % items
    if kind < 0.85:
        return "<blockquote><div class='note'><p>%s</p></div></blockquote>\n" % sentence(rng)
    if kind < 0.92:
        lines = "<br/>\n".join(sentence(rng) for _ in range(rng.randint(2, 6)))
        return "<div class='verse'><p class='verse-title'>T</p><p class='strophe'>%s</p></div>\n" % lines
    if kind < 0.97:
        body = "\n".join("    x = %d  # %s &lt; y" % (i, rng.choice(WORDS)) for i in range(rng.randint(2, 8)))
        return "<pre><code>%s\n</code></pre>\n" % body
    return "<img src='images/%s.png'>\n" % rng.choice(WORDS)


def document(size, seed=1):
    body = import_bench.chunks(random.Random(seed), chunk, size)
    head = "<!DOCTYPE html>\n<html><head><title>t</title></head><body>\n"
    return head + body + "</body></html>\n"


CASES = [
    ("divs 1000 deep x n", lambda n: ("<div>" * 1000 + "</div>" * 1000) * n),
    ("em 1000 deep x n", lambda n: ("<p>" + "<em>" * 999 + "x" + "</em>" * 999 + "</p>") * n),
    ("unclosed divs", lambda n: "<div>" * (1000 * n), "html import: nesting deeper than 1000 levels"),
    ("one tag, many attributes", lambda n: "<p " + "a='b' " * (200 * n) + ">x</p>"),
    (
        "strophe, nested breaks",
        lambda n: "<div class='verse'><p class='strophe'><em><strong>" + "x<br>" * (200 * n) + "</strong></em></p></div>",
    ),
    ("open angles", lambda n: "<" * (1000 * n), "html import: unterminated tag"),
]


def main():
    import_bench.run("html", document, CASES)


if __name__ == "__main__":
    main()
