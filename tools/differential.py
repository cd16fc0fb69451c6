"""Runs two builds of the module over one large deterministic set of calls and
shows where their results differ.

    python tools/differential.py diff BUILD_A BUILD_B [options]
    python tools/differential.py record BUILD OUT.gz [options]
    python tools/differential.py compare BUILD RECORD.gz [options]

A BUILD is a directory holding velra.abi3.so (e.g. /work/baselines/96b019e or
build/). `record` stores, per call, the call and a digest of each result
(the return value, or the exception's type and message); `compare` runs
another build over the recorded calls; `diff` does both. The set is made from
--seed: the test suite's calls (gathered once per test files and build A and
cached under --cache), the benchmark documents, the files of --corpus cut to
pieces, mutations of all of these, and generated dense and long inputs for
every std dialektos and import format. Every import that succeeds is read
back (check, brachy, plero, outline of its output), each a result of its own
("endo>check" ...). A call that passes --timeout or kills its worker is a
result of its own ("Timeout", "Crash").

Options: --size small|large (about 20k calls in a minute or two, or some
hundreds of thousands), --only FUNC/FORMAT (repeatable; either part may be
empty: "endo/html", "brachy", "/usfm", "endo>check/tei"), --show N (the first
N differences in full), --dump FILE (every difference as a JSON line: call,
old, new, third), --third BUILD_C (that build's result beside each
difference), --jobs N, --corpus DIR.
"""

import argparse
import ast
import collections
import gzip
import hashlib
import json
import os
import pickle
import random
import re
import resource
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DIR = "%DIR%"  # stands for the tool's own directory of dialektos files in stored calls and results
DOCS = ("check", "brachy", "plero", "outline")
FORMATS = ["markdown", "html", "rst", "org", "djot", "docbook", "bibtex", "jats", "tei", "usfm", "usx", "osis"]
SCHEMED = ("usfm", "usx", "osis")
XML = ("html", "docbook", "jats", "tei", "usx", "osis")
COMBINING = "\u0301\u0316\u0338\u0345\u0315"
SLOTS = ["endo", "endo>check", "endo>brachy", "endo>plero", "endo>outline"]

SIZES = {
    # suite: share of the suite's calls kept; mutants: of each kept call (a
    # fraction is a chance of one); nodes/lines: the sizes of the generated
    # paragraphs and verse blocks; units: unit kinds per format; corpus:
    # files taken, pieces of each, mutants of each piece.
    "small": dict(suite=0.6, mutants=0.4, nodes=[200, 255, 256, 257, 300, 500, 511, 512, 513, 530],
                  lines=[511, 512, 513], around=[-1, 0, 1], units=2, corpus=40, pieces=3, piece_mutants=1),
    "large": dict(suite=1.0, mutants=8, nodes=list(range(200, 301)) + list(range(500, 531)),
                  lines=list(range(500, 525)), around=[-300, -3, -1, 0, 1, 3, 300], units=9,
                  corpus=None, pieces=None, piece_mutants=3),
}


# ---------------------------------------------------------------- the calls
# A call is [func, args, kwargs, fmt, src]: fmt is the import format, "doc:<id>"
# or "doc" for a document, else the function's name; src says where it came from.

def call_format(func, args):
    if func == "endo":
        return str(args[0]) if args else "?"
    if func in DOCS:
        m = re.match(r"@@@!([\w.-]+)", args[0]) if args and isinstance(args[0], str) else None
        return "doc:" + m.group(1) if m and m.group(1) in KNOWN_IDS else "doc"
    return func


KNOWN_IDS = set()  # std ids and the tool's own dialektos ids, filled by make_calls


def text_index(func):
    return 1 if func == "endo" else 0 if func in DOCS else None


# The tool's own directories of dialektos files: the test samples (a demo
# dialektos and its glossai), the documents tests' custom sims, and verse sims
# whose closer must or must not take a hypograph.
VERSES = ("@@@!velra\n\n@=== table\n@+ lemma\nstichos\n+@ hypograph\n===@\n\n@=== plain\n@%\nstichos\n%@\n===@\n\n"
          "@=== pair\n@< grammata >@\n===@\n")


def test_constant(module, name):
    """A constant of a test module, read without importing it (it imports velra)."""
    with open(os.path.join(ROOT, "tests", module + ".py"), encoding="utf-8") as f:
        tree = ast.parse(f.read())
    return next(ast.literal_eval(n.value) for n in tree.body
                if isinstance(n, ast.Assign) and any(getattr(t, "id", None) == name for t in n.targets))


def fixture_files():
    sys.path.insert(0, os.path.join(ROOT, "tests"))
    import dialektos_samples
    return {"demo": dialektos_samples.FILES, "custom": {"mine.lektos": test_constant("test_documents", "CUSTOM")},
            "verses": {"x.lektos": VERSES}}


def write_fixtures(root):
    for name, files in fixture_files().items():
        os.makedirs(os.path.join(root, name), exist_ok=True)
        for fn, text in files.items():
            with open(os.path.join(root, name, fn), "w", encoding="utf-8") as f:
                f.write(text)


def file_hash(paths):
    h = hashlib.sha256()
    for p in paths:
        with open(p, "rb") as f:
            h.update(p.encode() + b"\0" + f.read())
    return h.hexdigest()[:16]


TMP_PATH = re.compile(r"/tmp/pytest-of-[^/\"\\]+/pytest-\d+/[^/\"\\]+")


def suite_calls(build, cache):
    """The test suite's distinct calls, made with `build`; a test's temporary
    directory becomes one of the tool's own (chosen by the dialektos the
    document names)."""
    tests = sorted(os.path.join(ROOT, "tests", f) for f in os.listdir(os.path.join(ROOT, "tests")) if f.endswith(".py"))
    skip = ["tests/test_scaling.py", "tests/test_memory.py"]
    key = file_hash(tests + [os.path.join(HERE, "snapshot.py"), os.path.join(build, "velra.abi3.so")])
    path = os.path.join(cache, "suite-%s.json.gz" % key)
    if not os.path.exists(path):
        import snapshot
        print("gathering the test suite's calls (once for these tests and this build)...", file=sys.stderr)
        os.makedirs(cache, exist_ok=True)
        # The time and memory tests' inputs are measured, not read: too slow
        # for an older build, and too large to keep (adversarial_calls has
        # the time tests' families).
        calls = snapshot.suite_calls(path + ".calls", build, skip)
        with gzip.open(path + ".tmp", "wt", encoding="utf-8", errors="surrogatepass", compresslevel=3) as f:
            json.dump(calls, f, ensure_ascii=True)
        os.replace(path + ".tmp", path)
    with gzip.open(path, "rt", encoding="utf-8", errors="surrogatepass") as f:
        calls = json.load(f)
    out = []
    for func, args, kwargs in calls:
        if func not in ("check", "brachy", "plero", "outline", "endo", "dialektos", "std_dialektoi", "version"):
            continue
        line = json.dumps([args, kwargs])
        if "pytest-of-" in line:
            head = args[0] if args and isinstance(args[0], str) else ""
            fixture = "custom" if head.startswith("@@@!mine") else "verses" if head.startswith("@@@!x\n") else "demo"
            args, kwargs = json.loads(TMP_PATH.sub(DIR + "/" + fixture, line))
        out.append([func, args, kwargs, call_format(func, args), "suite"])
    return out


def bench_calls():
    import snapshot
    out = []
    for fmt, text in snapshot.bench_inputs():
        if fmt:
            out.append(["endo", [fmt, text], {}, fmt, "bench"])
        else:
            out += [[f, [text], {}, call_format(f, [text]), "bench"] for f in DOCS]
    return out


def corpus_calls(root, rng, size):
    """Whole files of the corpus, and pieces of a few KB cut from them (of an
    XML file, a part between two tags with the file's head and tail around
    it, so that its root element stays)."""
    import snapshot
    files = sorted(snapshot.corpus_inputs(root))
    if size["corpus"] is not None and len(files) > size["corpus"]:
        files = sorted(rng.sample(files, size["corpus"]))
    whole, pieces = [], []
    for rel, fmt, text in files:
        whole.append(["endo", [fmt, text], {}, fmt, "corpus:" + rel])
        cuts = []
        at = 0
        while at < len(text):
            n = rng.randint(1500, 6000)
            if fmt in XML:
                start, tail = text.find("<", at + n), text.find("<", len(text) - 300)
                end = text.find("<", start + n)
                if start < 0 or end < 0 or end > tail:
                    break
                cuts.append(text[:text.find("<", rng.randint(200, 1500))] + text[start:end] + text[tail:])
                at = end
            else:
                end = text.find("\n", at + n)
                end = len(text) if end < 0 else end + 1
                cuts.append(text[at:end])
                at = end
        if size["pieces"] is not None and len(cuts) > size["pieces"]:
            cuts = rng.sample(cuts, size["pieces"])
        for i, piece in enumerate(cuts):
            pieces.append(["endo", [fmt, piece], {}, fmt, "corpus-piece:%s#%d" % (rel, i)])
    return whole, pieces


# ------------------------------------------------------------ the mutations

MARKUP = {
    "doc": "@*/#\\|().,:\"=~^-{}<>_+![]%$&;",
    "markdown": "*_`[]()<>#\\|-!~",
    "rst": "*`_|:.\\=-~^\"'[]<>()",
    "org": "*/_+=~[]#:|-()",
    "djot": "*_{}[]()`\\|>^~=+-:#",
    "bibtex": "@{}\",=#\\%()",
    "usfm": "\\*+|~/",
    "xml": "<>&\"'/=()",
}
TOKENS = {
    "doc": ["@@", "@@@", "@*", "*@", "@@//@@", "@(a)", "(o)", ".g", "\\@", "@@@.\n", "\n.@@@", "@{x}", "@@@!koine",
            "@@@=\n", "\n=@@@", "@# h\n", "\n#@", "@@\"v\"@@", "|"],
    "markdown": ["**", "```\n", "\n> ", "\n- ", "\n1. ", "\n# ", "\n    ", "<br>", "[x]", "](u)", "  \n", "<!---->"],
    "rst": ["**", "``", "`_", "\n.. ", "::", "\n\n   ", "|x|", "\n=====\n", "\n- ", "\n#. ", "\n| "],
    "org": ["\n* ", "\n#+BEGIN_QUOTE\n", "\n#+END_QUOTE\n", "[[", "]]", "\n- ", "\n: ", "\n#+TITLE: ", "\n#+BEGIN_VERSE\n"],
    "djot": ["**", "{.c}", "```\n", "\n> ", "\n- ", "[^n]", "$`x`", "{=", "=}", "\\\n"],
    "bibtex": ["@misc{", "}", "{", ",t=", "@comment", " # ", "\\'", "@string{s=\"x\"}"],
    "usfm": ["\\v 2 ", "\n\\c 2\n", "\n\\p\n", "\n\\q1 ", "\\f + \\ft ", "\\f*", "\\nd ", "\\nd*", "\n\\b\n", "\n\\s1 "],
    "xml": ["<!---->", "<![CDATA[x]]>", "&amp;", "&#x301;", "<?pi?>", "<br/>", "<lb/>", "</p>", "<p>", "<hi>", "</hi>"],
}
MARKUP_RE = {kind: re.compile("[%s]" % re.escape(chars)) for kind, chars in MARKUP.items()}
TAG = re.compile(r"</?[A-Za-z][^<>]{0,80}>")


def markup_kind(fmt):
    if fmt == "doc" or fmt.startswith("doc:"):
        return "doc"
    return "xml" if fmt in XML else fmt if fmt in MARKUP else "doc"


def mutate(rng, text, fmt, pool):
    """1 to 3 edits of text: markup characters and tokens inserted, deleted or
    doubled; line breaks, blank lines and indentation; combining marks; tags
    (XML); a splice with another input of the format; a region repeated."""
    kind = markup_kind(fmt)
    chars, markup, names = MARKUP[kind], MARKUP_RE[kind], []
    for _ in range(rng.choice((1, 1, 1, 2, 3))):
        low = text.find("\n") + 1 if kind == "doc" and rng.random() < 0.85 else 0  # the header kept mostly
        at = rng.randint(low, max(low, len(text)))
        op = rng.choice(["char", "token", "delete", "double", "line", "indent", "mark", "mark", "tag", "splice",
                         "repeat"])
        if op == "tag" and kind != "xml":
            op = "token"
        names.append(op)
        if op == "char":
            text = text[:at] + rng.choice(chars) + text[at:]
        elif op == "token":
            text = text[:at] + rng.choice(TOKENS[kind]) + text[at:]
        elif op in ("delete", "double"):
            m = markup.search(text, at) or markup.search(text)
            if m:
                i = m.start()
                text = text[:i] + text[i + 1:] if op == "delete" else text[:i] + text[i] + text[i:]
        elif op == "line":
            i = text.find("\n", at)
            if i >= 0 and rng.random() < 0.3:
                text = text[:i] + text[i + 1:]
            else:
                text = text[:at] + rng.choice(["\n", "\n\n", "\n\n\n", "\r\n"]) + text[at:]
        elif op == "indent":
            i = text.rfind("\n", 0, at) + 1
            text = text[:i] + rng.choice([" ", "  ", "   ", "    ", "\t", "\u3000"]) + text[i:]
        elif op == "mark":
            m = markup.search(text, at) if rng.random() < 0.5 else None
            i = m.end() if m else at
            text = text[:i] + "".join(rng.choice(COMBINING) for _ in range(rng.choice((1, 1, 2)))) + text[i:]
        elif op == "tag":
            tags = list(TAG.finditer(text, at, min(len(text), at + 4000))) or list(TAG.finditer(text))[:50]
            if tags:
                m = rng.choice(tags)
                r = rng.random()
                if r < 0.4:
                    text = text[:m.start()] + text[m.end():]
                elif r < 0.7:
                    text = text[:m.start()] + m.group() + text[m.start():]
                else:
                    j = rng.randint(0, len(text))
                    text = text[:j] + m.group() + text[j:]
        elif op == "splice":
            other = rng.choice(pool.get(fmt) or [text])
            text = text[:at] + other[rng.randint(0, len(other)):]
        elif op == "repeat":
            n = rng.randint(1, 40)
            times = rng.choice((2, 3, 10, 100, 300, 1000))
            times = max(2, min(times, 100_000 // n))
            text = text[:at] + text[at:at + n] * times + text[at + n:]
    return text, "+".join(names)


def mutants(rng, calls, count, pool, longest=100_000):
    out = []
    for func, args, kwargs, fmt, src in calls:
        i = text_index(func)
        if i is None or len(args) <= i or not isinstance(args[i], str) or len(args[i]) > longest:
            continue
        n = int(count) + (1 if rng.random() < count - int(count) else 0)
        for _ in range(n):
            text, how = mutate(rng, args[i], fmt, pool)
            new = list(args)
            new[i] = text
            out.append([func, new, kwargs, fmt, "mutant(%s) of %s" % (how, src)])
    return out


# -------------------------------------------------- the generated documents

def dia_sims(text):
    """(kind, opening, closing) of each sim a definition declares: kind
    "endo", "mono", "block" or "verse"; a block's opening and closing carry
    the taxis, lemma and hypograph it requires."""
    out = []
    lines = text.split("\n")
    for k, line in enumerate(lines):
        if not line.startswith("@=== ") or k + 2 >= len(lines):
            continue
        form, body, end = lines[k + 1], lines[k + 2].strip(), lines[k + 3] if k + 3 < len(lines) else ""
        m = re.match(r"^@(\S+) grammata (\S+)@$", form)
        if m:
            out.append(("endo", "@" + m.group(1), m.group(2) + "@"))
            continue
        m = re.match(r"^@([^\s(\[]+)\((\w+)\)$", form)
        if m:
            out.append(("mono", "@%s(%s)" % (m.group(1), "1" if m.group(2) in ("n", "depth") else "a"), ""))
            continue
        if body in ("grammata", "stichos") and end:
            sym = re.match(r"^@([^\s(\[]+)", form)
            if not sym:
                continue
            opening = "@" + sym.group(1)
            if re.search(r"(^|[^\[])\(taxis\)", form):
                opening += "(1)"
            if re.search(r" lemma=books", form):
                opening += " gen"
            elif re.search(r" lemma", form) and "[lemma]" not in form:
                opening += " L"
            closing = end.split()[0]
            if "hypograph" in end and "[hypograph]" not in end:
                closing += " H"
            out.append(("block" if body == "grammata" else "verse", opening, closing))
    return out


def dialektos_sims(ids):
    """Each std dialektos's sims (its own and those of the std ones it imports
    whole), the tool's own, and the builtin forms every dialektos has."""
    files = {}
    for id in ids:
        p = os.path.join(ROOT, "core", "std", id + ".dia")
        if os.path.exists(p):
            with open(p, encoding="utf-8") as f:
                files[id] = f.read()
    own = fixture_files()
    files.update({"demo": own["demo"]["demo.lektos"], "mine": own["custom"]["mine.lektos"], "x": VERSES})
    builtin = [("block", "@@@.", ".@@@"), ("block", "@@@:", ":@@@"), ("verse", "@@@=", "=@@@")]
    out = {}
    for id, text in files.items():
        sims = dia_sims(text)
        for imp in re.findall(r"^@@::([\w-]+)$", text, re.M):
            sims += dia_sims(files.get(imp, ""))
        out[id] = sims + builtin
    return out


def tile(unit, n, at=None, piece="", glue=""):
    """n nodes: `unit` (a string, or a list to go round) with `piece` at `at`."""
    units = [unit[k % len(unit)] for k in range(n)] if isinstance(unit, list) else [unit] * n
    if at is not None:
        units[at] = piece
    return glue.join(units)


PIECES = ["\u0301", "e\u0301", "\u0338", "|", "\\", "(o)", ".g", "a\u0345", "\u0316x"]


def cut_piece(rng, n):
    """Where a piece stands in a run of n units, and what it is: at a cut of
    256 or 512, or just before the end."""
    at = rng.choice([n - 1, n - 2, min(n - 1, 255), min(n - 1, 256), min(n - 1, 511), min(n - 1, 512), None])
    return at, rng.choice(PIECES)


def long_text(length):
    """A text of `length` UTF-8 bytes whose last characters are two and three
    bytes long, so that one of them straddles a boundary near it."""
    return "a" * (length - 5) + "\u00e9\u65e5"


def doc_calls(rng, sims, size, path_of):
    out = []
    for id in sorted(sims):
        head = "@@@!%s\n\n" % id
        endo = [o + "x" + c for k, o, c in sims[id] if k == "endo"] or ["x"]
        mono = [o for k, o, _ in sims[id] if k == "mono"]
        blocks = [(o, c) for k, o, c in sims[id] if k == "block"]
        verses = [(o, c) for k, o, c in sims[id] if k == "verse"]
        units = [(endo + mono, "|", "joined"), ([u + " " for u in endo + mono], "", "spaced"),
                 (endo + mono, "", "adjacent"), (["w ", endo[0], " w "], "", "words")]
        texts = []
        for n in size["nodes"]:
            for unit, glue, name in units[:max(2, size["units"])]:
                at, piece = cut_piece(rng, n)
                body = tile(unit, n, at, piece, glue)
                texts.append((head + body + "\n", "paragraph %s n=%d" % (name, n)))
                o, c = rng.choice(blocks) if blocks else ("@@@.", ".@@@")
                texts.append((head + "%s\n%s\n%s(o)\n" % (o, body, c), "paragraph %s n=%d in %s" % (name, n, o)))
        for d in size["around"]:
            texts.append((head + long_text(65536 + d) + " " + endo[0] + "\n", "text 64K%+d" % d))
            for o, c in blocks[:2]:
                para = "x" * 99 + "\n\n"
                n = (65536 + d) // len(para)
                fill = "y" * ((65536 + d) % len(para))
                texts.append((head + "%s\n%s%s\n%s(o)\n\nz\n" % (o, para * n, fill, c), "container %s 64K%+d" % (o, d)))
                inner = blocks[-1] if len(blocks) > 1 else ("@@@:", ":@@@")
                texts.append((head + "%s\n%s\n%s%s\n%s(q)\n%s(o)\n" % (o, inner[0], para * n, fill, inner[1], c),
                              "nested container %s 64K%+d" % (o, d)))
        for n in size["lines"]:
            for o, c in verses:
                at, piece = cut_piece(rng, n)
                lines = tile("a %s\n" % endo[0], n, at, piece + "\n")
                texts.append((head + "%s\n%s%s\n" % (o, lines, c), "verse %s %d lines" % (o, n)))
                texts.append((head + "%s\n%s\n%s%s\n" % (o, tile("a\n", n // 2), tile("b\n", n - n // 2), c),
                              "verse %s %d lines, two stanzas" % (o, n)))
        for o, c in verses:
            line = "v" * 199 + "\n"
            for d in size["around"]:
                texts.append((head + "%s\n%s%s\n%s\n" % (o, line * (65536 // 200), "w" * (65536 % 200 + d), c),
                              "verse %s 64K%+d" % (o, d)))
        path = path_of(id)
        for text, what in texts:
            for f in DOCS:
                out.append([f, [text], {"path": path} if path else {}, "doc:" + id, "generated: " + what])
            if id == "demo":
                out += [["plero", [text], {"lang": lang, "path": path}, "doc:demo", "generated: " + what]
                        for lang in ("de", "fr")]
    return out


def shape(wrap, para, units, container, items, verse):
    return dict(wrap=wrap, para=para, units=units, container=container, items=items, verse=verse)


def same(x):
    return x


def enclose(before, after):
    return lambda x: before + x + after


def joined(before, after, glue=""):
    return lambda xs: glue.join(before + x + after for x in xs)


TEI_WRAP = enclose("<TEI><text><body>", "</body></text></TEI>")
# How each format writes a paragraph around its inline units, a container of
# paragraphs, a list of n items and a block of verse lines.
SHAPES = {
    "markdown": shape(same, enclose("", "\n"), ["*x*", "*x* ", "`a` ", "[l](u) ", "**b**", "x\\*", "<em>x</em>", "~~s~~ ", "![i](p) "],
                      joined("> ", "\n>\n"), lambda n: "- a\n" * n, joined("", "  \n")),
    "html": shape(same, enclose("<p>", "</p>"), ["<em>x</em>", "<strong>x</strong> ", "x<br>", "<a href='u'>x</a>", "<code>c</code>",
                                                  "e<!---->\u0301", "<span>x</span> ", "<i>x</i>", "<sup>1</sup>"],
                  lambda ps: "<blockquote>" + "".join("<p>%s</p>" % p for p in ps) + "</blockquote>",
                  lambda n: "<ul>" + "<li>a</li>" * n + "</ul>",
                  lambda ls: '<div class="verse"><p class="strophe">' + "<br>".join(ls) + "</p></div>"),
    "rst": shape(same, enclose("", "\n"), ["*a* ", "**b** ", "``c`` ", "`l <u>`_ ", "a\\ ", ":sup:`1` ", "|s| ", "x_ ", "[#]_ "],
                 lambda ps: ".. note::\n\n" + "".join("   %s\n\n" % p for p in ps), lambda n: "- a\n" * n,
                 joined("| ", "\n")),
    "org": shape(same, enclose("", "\n"), ["*a* ", "/b/ ", "=c= ", "[[u][l]] ", "_u_ ", "+s+ ", "~v~ ", "[fn:1] ", "x "],
                 lambda ps: "#+BEGIN_QUOTE\n" + "\n\n".join(ps) + "\n#+END_QUOTE\n", lambda n: "- a\n" * n,
                 lambda ls: "#+BEGIN_VERSE\n" + "\n".join(ls) + "\n#+END_VERSE\n"),
    "djot": shape(same, enclose("", "\n"), ["*a* ", "_b_ ", "`c` ", "[l](u) ", "{=m=} ", "^s^ ", "[^n] ", "x", "{+i+} "],
                  joined("> ", "\n>\n"), lambda n: "- a\n" * n, lambda ls: "\\\n".join(ls) + "\n"),
    "docbook": shape(enclose("<article><title>T</title>", "</article>"), enclose("<para>", "</para>"),
                     ["<emphasis>x</emphasis>", "<emphasis role='strong'>x</emphasis> ", "<literal>c</literal>",
                      "x<footnote><para>n</para></footnote>", " e<!---->\u0301", "<link xlink:href='u'>l</link>",
                      "<quote>q</quote>", "<code>c</code> ", "<phrase>p</phrase>"],
                     lambda ps: "<note><title>t</title>" + "".join("<para>%s</para>" % p for p in ps) + "</note>",
                     lambda n: "<itemizedlist>" + "<listitem><para>a</para></listitem>" * n + "</itemizedlist>",
                     lambda ls: "<programlisting>" + "\n".join(ls) + "</programlisting>"),
    "jats": shape(enclose("<article><body>", "</body></article>"), enclose("<p>", "</p>"),
                  ["<italic>x</italic>", "<bold>x</bold> ", "<monospace>c</monospace>", "x<fn><p>n</p></fn>",
                   " e<!---->\u0301", "<sup>1</sup>", "<ext-link xlink:href='u'>l</ext-link>", "<sc>s</sc>", "x "],
                  lambda ps: "<sec><title>S</title>" + "".join("<p>%s</p>" % p for p in ps) + "</sec>",
                  lambda n: "<sec><title>s</title><p>a</p></sec>" * n, None),
    "tei": shape(TEI_WRAP, enclose("<p>", "</p>"),
                 ["<hi>x</hi>", "a<lb/>b", "<emph>x</emph> ", "<note>n</note>", "<foreign xml:lang='fr'>x</foreign>",
                  "e<!---->\u0301", '<milestone n="2" unit="page"/>', "<q>q</q> ", "<ref target='#a'>r</ref>"],
                 lambda ps: "<div><head>A</head>" + "".join("<p>%s</p>" % p for p in ps) + "</div>",
                 lambda n: "<list>" + "<item>a</item>" * n + "</list>",
                 lambda ls: "<lg>" + "".join("<l>%s</l>" % x for x in ls) + "</lg>"),
    "bibtex": shape(same, enclose("@misc{k, title={", "}}\n"), ["{x} ", "\\emph{x} ", "a ", "{\\'e} ", "{\\\"o}", "x",
                                                                  "$m$ ", "--", "{{b}} "],
                    lambda ps: "@misc{k" + "".join(", f%d={%s}" % (i, p) for i, p in enumerate(ps)) + "}\n",
                    lambda n: "".join("@misc{k%d,t=1}\n" % i for i in range(n)), None),
    "usfm": shape(enclose("\\id GEN\n\\c 1\n", ""), enclose("\\p ", "\n"),
                  ["\\v 1 x ", "\\nd x\\nd* ", "\\f + \\ft n\\f* ", "x ", "\\wj w\\wj* ", "\\v 2 ", "\\x - \\xt r\\x* ",
                   "a\u0301 ", "\\add a\\add* "],
                  joined("\\p ", "\n"), lambda n: "\\li a\n" * n, joined("\\q1 ", "\n")),
    "usx": shape(enclose('<usx version="3.0"><book code="GEN" style="id"/><chapter number="1" style="c"/>', "</usx>"),
                 enclose('<para style="p">', "</para>"),
                 ['<verse number="1" style="v"/>x', '<char style="nd">x</char>',
                  '<note style="f" caller="+"><char style="ft">n</char></note>', "x ", "e<!---->\u0301",
                  '<verse number="2" style="v"/>', '<char style="wj">w</char> ', "a\u0301", '<char style="add">a</char>'],
                 joined('<para style="p">', "</para>"), lambda n: '<para style="li">a</para>' * n,
                 joined('<para style="q1">', "</para>")),
    "osis": shape(enclose('<osis><osisText osisIDWork="x"><div type="book" osisID="Gen"><chapter osisID="Gen.1">',
                          "</chapter></div></osisText></osis>"), enclose("<p>", "</p>"),
                  ['<verse osisID="Gen.1.1"/>x', 'x<verse eID="Gen.1.1"/>', "<divineName>x</divineName>", "<note>n</note>",
                   "e<!---->\u0301", "<hi type='italic'>i</hi>", "<transChange>t</transChange> ", "x ", "<q>q</q>"],
                  lambda ps: "<div type='section'><title>S</title>" + "".join("<p>%s</p>" % p for p in ps) + "</div>",
                  lambda n: "<p>a</p>" * n, lambda ls: "<lg>" + "".join("<l>%s</l>" % x for x in ls) + "</lg>"),
}


def import_calls(rng, size):
    out = []
    for fmt in FORMATS:
        s = SHAPES[fmt]
        wrap, para = s["wrap"], s["para"]
        texts = []
        for n in size["nodes"]:
            for unit in s["units"][:size["units"]]:
                at, piece = cut_piece(rng, n)
                body = tile(unit, n, at, piece)
                texts.append((wrap(para(body)), "paragraph %r n=%d" % (unit, n)))
                texts.append((wrap(s["container"]([body, "z"])), "paragraph %r n=%d in a container" % (unit, n)))
            texts.append((wrap(s["items"](n)), "%d items" % n))
            texts.append((wrap(s["container"](["x"] * n)), "container of %d paragraphs" % n))
        for d in size["around"]:
            texts.append((wrap(para(long_text(65536 + d))), "text 64K%+d" % d))
            texts.append((wrap(para(long_text(65536 + d) + s["units"][0])), "text 64K%+d then a unit" % d))
            p = "x" * 99
            texts.append((wrap(s["container"]([p] * ((65536 + d) // 100) + ["y" * ((65536 + d) % 100)])),
                          "container 64K%+d" % d))
            texts.append((wrap(s["container"]([p] * ((65536 + d) // 100)) + para("z")), "container 64K%+d then a paragraph" % d))
        if s["verse"]:
            for n in size["lines"]:
                at, piece = cut_piece(rng, n)
                lines = ["a"] * n
                if at is not None:
                    lines[at] = "a" + piece
                texts.append((wrap(s["verse"](lines)), "verse %d lines" % n))
                texts.append((wrap(s["verse"](["a\u0301 " + s["units"][0]] * n)), "verse %d lines of units" % n))
            for d in size["around"]:
                texts.append((wrap(s["verse"](["v" * 199] * (65536 // 200) + ["w" * (65536 % 200 + d)])), "verse 64K%+d" % d))
        for text, what in texts:
            out.append(["endo", [fmt, text], {}, fmt, "generated: " + what])
            if fmt in SCHEMED:
                out.append(["endo", [fmt, text], {"scheme": "kjv"}, fmt, "generated: " + what])
    return out


def adversarial_calls(size):
    """The families of inputs that once cost quadratic time, at a few sizes."""
    import adversarial
    out = []
    for name, word, make, _ in adversarial.FAMILIES:
        for n in (size["nodes"][0], 10 * size["nodes"][0]):
            if word == "dialektos":
                out.append(["dialektos", ["t"], {"sources": make(n)}, "dialektos", "adversarial: %s n=%d" % (name, n)])
            elif word != "check":
                out.append(["endo", [word, make(n)], {}, word, "adversarial: %s n=%d" % (name, n)])
    return out


def make_calls(build, seed, size_name, corpus):
    """The whole set, in a fixed order, without repeats."""
    size = SIZES[size_name]
    sys.path.insert(0, build)  # the bench generators import velra; only this build is ever loaded here
    sys.path.insert(0, HERE)
    import velra
    std = velra.std_dialektoi()
    KNOWN_IDS.update(std + ["demo", "mine", "x"])
    rng = lambda part: random.Random("%s/%s" % (seed, part))  # noqa: E731 - each part its own stream
    suite = suite_calls(build, CACHE)
    if size["suite"] < 1:
        r = rng("suite")
        suite = [c for c in suite if r.random() < size["suite"]]
    bench = bench_calls()
    whole, pieces = corpus_calls(corpus, rng("corpus"), size) if corpus else ([], [])
    fixture_of = {"demo": DIR + "/demo/doc.vld", "mine": DIR + "/custom/doc.vld", "x": DIR + "/verses/doc.vld"}
    generated = (doc_calls(rng("documents"), dialektos_sims(std), size, fixture_of.get) + import_calls(rng("imports"), size)
                 + adversarial_calls(size))
    pool = collections.defaultdict(list)
    for c in suite + bench + pieces:
        i = text_index(c[0])
        if i is not None and len(c[1]) > i and isinstance(c[1][i], str) and len(c[1][i]) < 20000:
            pool[c[3]].append(c[1][i])
    r = rng("mutants")
    muts = (mutants(r, suite + bench, size["mutants"], pool) + mutants(r, pieces, size["piece_mutants"], pool)
            + mutants(r, generated, min(1, size["mutants"]) / 4, pool, 20_000))
    calls, seen = [], set()
    for c in suite + bench + whole + pieces + generated + muts:
        key = hashlib.blake2b(json.dumps(c[:3], ensure_ascii=True).encode(), digest_size=16).digest()
        if key not in seen:
            seen.add(key)
            calls.append(c)
    return calls


# ---------------------------------------------------------------- the runs

def substitute(value, old, new):
    if isinstance(value, str):
        return value.replace(old, new)
    if isinstance(value, list):
        return [substitute(v, old, new) for v in value]
    if isinstance(value, dict):
        return {substitute(k, old, new): substitute(v, old, new) for k, v in value.items()}
    return value


def digest(kind, text):
    data = text.encode("utf-8", "surrogatepass")
    return "%s:%d:%s" % (kind, len(data), hashlib.blake2b(data, digest_size=8).hexdigest())


def worker(fixdir, memory_mb):
    """A worker's loop: batches of calls in on stdin, one frame per call out
    on stdout as soon as it is done, so that the parent knows which call a
    crash or a hang belongs to."""
    if memory_mb:
        resource.setrlimit(resource.RLIMIT_AS, (memory_mb << 20, memory_mb << 20))
    import velra
    out_fd, inp = sys.stdout.fileno(), sys.stdin.buffer
    sys.stdout = sys.stderr

    def send(obj):
        data = pickle.dumps(obj, protocol=pickle.HIGHEST_PROTOCOL)
        data = struct.pack(">I", len(data)) + data
        while data:
            data = data[os.write(out_fd, data):]

    def run(func, args, kwargs):
        try:
            value = getattr(velra, func)(*args, **kwargs)
            kind = "ok"
        except Exception as e:  # noqa: BLE001 - the exception is the result
            kind, value = type(e).__name__, str(e)
        text = value if isinstance(value, str) else repr(value)
        return kind, text.replace(fixdir, DIR), value

    send(velra.__file__)
    while True:
        head = inp.read(4)
        if len(head) < 4:
            return
        for key, func, args, kwargs, full in pickle.loads(inp.read(struct.unpack(">I", head)[0])):
            args, kwargs = substitute(args, DIR, fixdir), substitute(kwargs, DIR, fixdir)
            kind, text, value = run(func, args, kwargs)
            results = [(kind, text)]
            if func == "endo" and kind == "ok":
                results += [run(f, [value], {})[:2] for f in DOCS]
            send((key, [(digest(k, t), (k, t) if full else None) for k, t in results]))


class Pool:
    """Worker processes of one build: each a fresh interpreter with the build
    first on its path (two builds never share a process)."""

    def __init__(self, build, opts):
        self.build, self.opts = os.path.abspath(build), opts
        so = os.path.join(self.build, "velra.abi3.so")
        if not os.path.exists(so):
            sys.exit("differential: no velra.abi3.so in %s" % build)

    def spawn(self):
        env = dict(os.environ, PYTHONPATH=self.build + os.pathsep + os.environ.get("PYTHONPATH", ""))
        p = subprocess.Popen([sys.executable, os.path.abspath(__file__), "_worker", FIXDIR, str(self.opts.memory)],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, cwd=os.path.join(FIXDIR, "demo"))
        return {"proc": p, "buf": b"", "batch": [], "done": 0, "since": time.monotonic()}

    def ready(self, w):
        """A worker once it has said which velra it loaded."""
        head = w["proc"].stdout.read(4)
        loaded = pickle.loads(w["proc"].stdout.read(struct.unpack(">I", head)[0])) if len(head) == 4 else None
        if not loaded or not os.path.abspath(loaded).startswith(self.build + os.sep):
            sys.exit("differential: a worker loaded %s, not velra from %s" % (loaded, self.build))
        return w

    def run(self, jobs, full=False, label=""):
        """{key: [(digest, full result or None) per slot]} for jobs [(key, func, args, kwargs)]."""
        queue = collections.deque()
        batch, chars = [], 0
        for key, func, args, kwargs in jobs:
            batch.append((key, func, args, kwargs, full))
            chars += sum(len(a) for a in args if isinstance(a, str))
            if len(batch) >= 64 or chars > 500_000:
                queue.append(batch)
                batch, chars = [], 0
        if batch:
            queue.append(batch)
        workers = [self.ready(w) for w in [self.spawn() for _ in range(min(self.opts.jobs, max(1, len(queue))))]]
        results, started, shown = {}, time.monotonic(), 0
        while queue or any(w["batch"] for w in workers):
            for w in workers:
                if not w["batch"] and queue:
                    w["batch"], w["done"], w["since"] = queue.popleft(), 0, time.monotonic()
                    data = pickle.dumps(w["batch"], protocol=pickle.HIGHEST_PROTOCOL)
                    w["proc"].stdin.write(struct.pack(">I", len(data)) + data)
                    w["proc"].stdin.flush()
            busy = {w["proc"].stdout.fileno(): w for w in workers if w["batch"]}
            ready, _, _ = select.select(list(busy), [], [], 0.5)
            for fd in ready:
                w = busy[fd]
                data = os.read(fd, 1 << 20)
                if not data:
                    code = w["proc"].wait()
                    why = "worker died: %s" % (signal.Signals(-code).name if code < 0 else "exit %d" % code)
                    self.lost(w, results, queue, "Crash", why)
                    workers[workers.index(w)] = self.ready(self.spawn())
                    continue
                w["buf"] += data
                while len(w["buf"]) >= 4 and len(w["buf"]) >= 4 + struct.unpack(">I", w["buf"][:4])[0]:
                    n = struct.unpack(">I", w["buf"][:4])[0]
                    frame, w["buf"] = pickle.loads(w["buf"][4:4 + n]), w["buf"][4 + n:]
                    results[frame[0]] = frame[1]
                    w["done"] += 1
                    w["since"] = time.monotonic()
                    if w["done"] == len(w["batch"]):
                        w["batch"] = []
            now = time.monotonic()
            for i, w in enumerate(workers):
                if w["batch"] and now - w["since"] > self.opts.timeout:
                    w["proc"].kill()
                    w["proc"].wait()
                    self.lost(w, results, queue, "Timeout", "no result after %g s" % self.opts.timeout)
                    workers[i] = self.ready(self.spawn())
            if label and now - started > 10 * (shown + 1):
                shown += 1
                print("  %s: %d of %d calls, %.0f s" % (label, len(results), len(jobs), now - started), file=sys.stderr)
        for w in workers:
            w["proc"].stdin.close()
            w["proc"].wait()
        return results

    @staticmethod
    def lost(w, results, queue, kind, why):
        """The call a worker was on when it died or hung gets that as its
        result; the rest of its batch goes back to the queue."""
        key = w["batch"][w["done"]][0]
        results[key] = [(digest(kind, why), (kind, why))]
        if w["done"] + 1 < len(w["batch"]):
            queue.appendleft(w["batch"][w["done"] + 1:])
        w["batch"] = []


# ------------------------------------------------------ records and reports

def matches(only, call, name=None):
    """Whether --only keeps a call (name None) or its result `name`: FUNC is
    the call's function (all its results) or one result ("endo>check")."""
    for spec in only:
        func, _, fmt = spec.partition("/")
        if fmt and fmt != call[3]:
            continue
        if not func or func == call[0] or (func.split(">")[0] == call[0] and (name is None or func == name)):
            return True
    return not only


def selected(calls, only):
    return [i for i in sorted(calls) if matches(only, calls[i])]


def slot_name(call, slot):
    return SLOTS[slot] if call[0] == "endo" else call[0]


def write_record(path, header, calls, keep, digests):
    with gzip.open(path, "wt", encoding="utf-8", errors="surrogatepass", compresslevel=3) as f:
        f.write(json.dumps(header) + "\n")
        for i in keep:
            f.write(json.dumps([i] + calls[i] + [[d for d, _ in digests[i]]], ensure_ascii=True) + "\n")


def read_record(path):
    with gzip.open(path, "rt", encoding="utf-8", errors="surrogatepass") as f:
        header = json.loads(f.readline())
        calls, digests = {}, {}
        for line in f:
            row = json.loads(line)
            calls[row[0]] = row[1:6]
            digests[row[0]] = [(d, None) for d in row[6]]
    return header, calls, digests


def shorten(value, n=160):
    if isinstance(value, str):
        r = repr(value)
        return r if len(r) <= n else "%s...<%d chars>...%s" % (r[:n * 2 // 3], len(value), r[-n // 3:])
    if isinstance(value, list):
        return "[" + ", ".join(shorten(v, n) for v in value) + "]"
    if isinstance(value, dict):
        return "{" + ", ".join("%s: %s" % (shorten(k, n), shorten(v, n)) for k, v in value.items()) + "}"
    return repr(value)


def around(a, b):
    """Both results shown from a little before their first difference."""
    (ka, ta), (kb, tb) = a, b
    at = next((i for i, (x, y) in enumerate(zip(ta, tb)) if x != y), min(len(ta), len(tb)))
    start = max(0, at - 120)
    lead = "...(%d chars) " % start if start else ""

    def cut(kind, text):
        rest = text[start:start + 400]
        more = " ...(%d more)" % (len(text) - start - 400) if len(text) > start + 400 else ""
        return "%s %s%r%s" % (kind, lead, rest, more)
    return cut(ka, ta), cut(kb, tb), at


def label(fmt):
    return fmt if re.fullmatch(r"[\w:.>-]+", fmt) else repr(fmt)


def report(calls, keep, old, new, opts, builds):
    """Counts per function and format, the first differences in full, --dump."""
    total, differ, diffs = collections.Counter(), collections.Counter(), []
    for i in keep:
        a, b = old.get(i, []), new.get(i, [])
        for s in range(max(len(a), len(b))):
            name = slot_name(calls[i], s)
            if not matches(opts.only, calls[i], name):
                continue
            keys = ("function", name), ("format", label(calls[i][3]))
            total.update(keys)
            if (a[s][0] if s < len(a) else "absent") != (b[s][0] if s < len(b) else "absent"):
                differ.update(keys)
                diffs.append((i, s))
    ids = sorted({i for i, _ in diffs})
    print("%d calls, %d results; %d results of %d calls differ" % (len(keep), sum(v for (t, _), v in total.items()
                                                                                   if t == "function"),
                                                                  len(diffs), len(ids)))
    for title in ("function", "format"):
        print("\n%-24s %9s %9s" % (title, "results", "differ"))
        for k in sorted((k for t, k in total if t == title), key=lambda k: (-differ[title, k], k)):
            print("%-24s %9d %9d" % (k[:24], total[title, k], differ[title, k]))
    if not diffs:
        return 0
    shown = ids if opts.dump or opts.third else ids[:opts.show]
    jobs = [(i,) + tuple(calls[i][:3]) for i in shown]
    full = {}
    for name, build in builds:
        if build and os.path.exists(os.path.join(build, "velra.abi3.so")):
            print("re-running %d calls on %s for their full results..." % (len(jobs), build), file=sys.stderr)
            full[name] = Pool(build, opts).run(jobs, full=True)

    def result(name, digests, i, s):
        """The full result, checked against the digest the comparison saw."""
        got = full.get(name, {}).get(i)
        known = digests[i][s][0] if digests is not None and s < len(digests.get(i, [])) else None
        if got and s < len(got):
            if digests is not None and got[s][0] != known:
                return ["?", "(run again it gave another result: %s %r)" % tuple(got[s][1])]
            return list(got[s][1])
        if known:
            return ["?", "(digest %s only)" % known]
        return ["absent", ""]

    wanted = [(i, s) for i, s in diffs if i in full.get("old", {}) or i in full.get("new", {})]
    if opts.third:
        print("\nthe third build %s against the differing results:" % opts.third)
        print("%-24s %9s %9s %9s" % ("function", "differ", "3rd=old", "3rd=new"))
        counts = collections.defaultdict(lambda: [0, 0, 0])
        for i, s in wanted:
            t, row = result("third", None, i, s), counts[slot_name(calls[i], s)]
            row[0] += 1
            row[1] += t == result("old", old, i, s)
            row[2] += t == result("new", new, i, s)
        for name in sorted(counts):
            print("%-24s %9d %9d %9d" % ((name,) + tuple(counts[name])))
    by_call = collections.defaultdict(list)
    for i, s in diffs:
        by_call[i].append(s)
    for i in ids[:opts.show]:
        func, args, kwargs, fmt, src = calls[i]
        print("\n--- call #%d %s(%s%s) [%s] from %s" % (i, func, shorten(args)[1:-1], ", " + shorten(kwargs)[1:-1]
                                                      if kwargs else "", label(fmt), src[:200]))
        for s in by_call[i]:
            a, b = result("old", old, i, s), result("new", new, i, s)
            ta, tb, at = around(a, b)
            print("  %s differs at char %d" % (slot_name(calls[i], s), at))
            print("    old: " + ta)
            print("    new: " + tb)
            if opts.third:
                print("    3rd: " + around(result("third", None, i, s), b)[0])
    if opts.dump:
        with open(opts.dump, "w", encoding="utf-8", errors="surrogatepass") as f:
            for i, s in diffs:
                func, args, kwargs, fmt, src = calls[i]
                row = {"id": i, "result": slot_name(calls[i], s), "format": fmt, "src": src,
                       "call": [func, args, kwargs], "old": result("old", old, i, s), "new": result("new", new, i, s)}
                if opts.third:
                    row["third"] = result("third", None, i, s)
                f.write(json.dumps(row, ensure_ascii=True) + "\n")
        print("\n%d differences written to %s" % (len(diffs), opts.dump))
    return len(diffs)


def main():
    global CACHE, FIXDIR
    if sys.argv[1:2] == ["_worker"]:
        return worker(sys.argv[2], int(sys.argv[3]))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("command", choices=["record", "compare", "diff"])
    ap.add_argument("build")
    ap.add_argument("other", help="OUT (record), RECORD (compare) or BUILD_B (diff)")
    ap.add_argument("--size", choices=sorted(SIZES), default="small")
    ap.add_argument("--seed", default="1")
    ap.add_argument("--corpus")
    ap.add_argument("--only", action="append", default=[])
    ap.add_argument("--show", type=int, default=10)
    ap.add_argument("--dump")
    ap.add_argument("--third")
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--timeout", type=float, default=30)
    ap.add_argument("--memory", type=int, default=4096, help="MB of address space per worker")
    ap.add_argument("--cache", default=os.path.join(os.path.expanduser("~"), ".cache", "velra-differential"))
    opts = ap.parse_args()
    CACHE = opts.cache
    FIXDIR = tempfile.mkdtemp(prefix="velra-differential-")
    try:
        write_fixtures(FIXDIR)
        t0 = time.monotonic()
        if opts.command == "compare":
            header, calls, old = read_record(opts.other)
            new_build, old_build = opts.build, header["build"]
        else:
            calls = dict(enumerate(make_calls(os.path.abspath(opts.build), opts.seed, opts.size, opts.corpus)))
            old_build = opts.build
        keep = selected(calls, opts.only)
        print("%d calls in %.0f s" % (len(keep), time.monotonic() - t0), file=sys.stderr)
        if opts.command != "compare":
            t1 = time.monotonic()
            old = Pool(opts.build, opts).run([(i,) + tuple(calls[i][:3]) for i in keep], label="old")
            print("%s: %.0f s" % (opts.build, time.monotonic() - t1), file=sys.stderr)
            if opts.command == "record":
                header = {"build": os.path.abspath(opts.build), "seed": opts.seed, "size": opts.size,
                          "corpus": opts.corpus, "only": opts.only}
                write_record(opts.other, header, calls, keep, old)
                print("recorded %d calls in %s" % (len(keep), opts.other))
                return 0
            new_build = opts.other
        t1 = time.monotonic()
        new = Pool(new_build, opts).run([(i,) + tuple(calls[i][:3]) for i in keep], label="new")
        print("%s: %.0f s" % (new_build, time.monotonic() - t1), file=sys.stderr)
        print("old: %s\nnew: %s" % (old_build, new_build))
        differ = report(calls, keep, old, new, opts, [("old", old_build), ("new", new_build), ("third", opts.third)])
        print("\ntotal time %.0f s" % (time.monotonic() - t0), file=sys.stderr)
        return 1 if differ else 0
    finally:
        shutil.rmtree(FIXDIR, ignore_errors=True)


CACHE = FIXDIR = None

if __name__ == "__main__":
    sys.exit(main())
