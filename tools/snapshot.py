"""Records what every function of the module gives over a large set of inputs,
and compares a later build against that record.

    python tools/snapshot.py record OUT.jsonl.gz [--corpus DIR]
    python tools/snapshot.py compare OUT.jsonl.gz [--show N]

The inputs are every call the test suite makes (gathered by running pytest
with this file as a plugin), documents made by the benchmark generators at a
small size, and, with --corpus, every file below DIR whose suffix names an
import format (each imported, and its output read back by the document road).
A call's result is its return value or its exception's type and message.
"""

import gzip
import json
import os
import subprocess
import sys
import threading

import velra

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
FUNCS = ["check", "brachy", "plero", "outline", "endo", "dialektos", "std_dialektoi", "version"]
SUFFIXES = {
    ".md": "markdown", ".markdown": "markdown", ".html": "html", ".htm": "html", ".rst": "rst",
    ".org": "org", ".dj": "djot", ".djot": "djot", ".bib": "bibtex", ".usfm": "usfm", ".sfm": "usfm",
    ".usx": "usx", ".osis": "osis",
}
XML_ROOTS = [(b"<TEI", "tei"), (b"<teiCorpus", "tei"), (b"<article", None), (b"<book", "docbook"),
             (b"<osis", "osis"), (b"<usx", "usx")]

_calls_path = os.environ.get("VELRA_SNAPSHOT_CALLS")
_lock = threading.Lock()


def _chars(value):
    if isinstance(value, str):
        return len(value)
    if isinstance(value, dict):
        return sum(_chars(k) + _chars(v) for k, v in value.items())
    if isinstance(value, (list, tuple)):
        return sum(_chars(v) for v in value)
    return 0


def _wrap(name, fn):
    def call(*args, **kwargs):
        if _chars(args) + _chars(kwargs) > 2_000_000:
            return fn(*args, **kwargs)  # the size tests' inputs: too large to keep
        with _lock:
            with open(_calls_path, "a", encoding="utf-8", errors="surrogatepass") as f:
                try:
                    f.write(json.dumps([name, list(args), kwargs], ensure_ascii=True) + "\n")
                except TypeError:
                    pass  # wrong-type arguments: the TypeError tests cover them
        return fn(*args, **kwargs)
    return call


if _calls_path:  # loaded as a pytest plugin
    for _n in FUNCS:
        setattr(velra, _n, _wrap(_n, getattr(velra, _n)))


def run_call(name, args, kwargs):
    try:
        return ["ok", getattr(velra, name)(*args, **kwargs)]
    except Exception as e:  # noqa: BLE001 - the exception is the result
        return [type(e).__name__, str(e)]


def xml_format(data):
    head = data[:4096]
    for tag, fmt in XML_ROOTS:
        if tag in head:
            if fmt:
                return fmt
            return "jats" if b"<front" in data or b"dtd-version" in head or b"JATS" in head else "docbook"
    return None


def corpus_inputs(root):
    for dirpath, _, files in os.walk(root):
        for fn in sorted(files):
            path = os.path.join(dirpath, fn)
            ext = os.path.splitext(fn)[1].lower()
            try:
                data = open(path, "rb").read()
            except OSError:
                continue
            fmt = SUFFIXES.get(ext)
            if ext == ".xml":
                fmt = xml_format(data)
            if not fmt:
                continue
            text = data.decode("utf-8", errors="replace")
            yield os.path.relpath(path, root), fmt, text


def bench_inputs():
    """(format or None, text): documents made by the benchmark generators."""
    sys.path.insert(0, os.path.join(ROOT, "bench"))
    out = []

    def add(fmt, make):
        for size in (3000, 30000):
            try:
                out.append((fmt, make(size)))
            except Exception as e:  # noqa: BLE001 - a generator that moved on is skipped
                print("bench input skipped:", fmt, e, file=sys.stderr)

    for fmt in ["markdown", "html", "rst", "djot", "docbook", "bibtex", "jats", "org"]:
        mod = __import__("bench_" + fmt)
        if hasattr(mod, "document"):
            add(fmt, mod.document)
    tei = __import__("bench_tei")
    add("tei", lambda n: tei.document(tei.literary_chunk, n))
    add("tei", lambda n: tei.document(tei.dictionary_chunk, n))
    scripture = __import__("bench_scripture")
    for fmt in ["usfm", "usx", "osis"]:
        add(fmt, lambda n, fmt=fmt: scripture.document(fmt, n))
    documents = __import__("bench_documents")
    add(None, documents.build)
    return out


def suite_calls(calls_path, pythonpath=None, skip=()):
    """Every distinct call the test suite makes, gathered by running pytest
    with this file as a plugin, velra taken from `pythonpath` if given,
    without the test files in `skip`."""
    if os.path.exists(calls_path):
        os.remove(calls_path)
    path = pythonpath if pythonpath is not None else os.environ.get("PYTHONPATH", "")
    env = dict(os.environ, VELRA_SNAPSHOT_CALLS=calls_path, PYTHONPATH=HERE + os.pathsep + path)
    subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "snapshot", "-p", "no:cacheprovider",
                    "-k", "not small_stack and not stack and not signature"] + ["--ignore=" + f for f in skip],
                   cwd=ROOT, env=env, check=False,
                   stdout=subprocess.DEVNULL)
    calls = []
    seen = set()
    with open(calls_path, encoding="utf-8", errors="surrogatepass") as f:
        for line in f:
            if line not in seen and len(line) < 2_000_000:
                seen.add(line)
                calls.append(json.loads(line))
    os.remove(calls_path)
    return calls


def record(out_path, corpus):
    calls = suite_calls(out_path + ".calls")
    for fmt, text in bench_inputs():
        if fmt:
            calls.append(["endo", [fmt, text], {}])
        else:
            for f in ("check", "brachy", "plero", "outline"):
                calls.append([f, [text], {}])
    if corpus:
        for rel, fmt, text in corpus_inputs(corpus):
            calls.append(["endo", [fmt, text], {"#": rel}])
    results = []
    for name, args, kwargs in calls:
        tag = kwargs.pop("#", None) if isinstance(kwargs, dict) else None
        res = run_call(name, args, kwargs)
        results.append([name, args, kwargs, res])
        if name == "endo" and res[0] == "ok":
            for f in ("check", "brachy", "outline"):
                results.append([f, [res[1]], {"#of": tag or ""}, run_call(f, [res[1]], {})])
    with gzip.open(out_path, "wt", encoding="utf-8", errors="surrogatepass") as f:
        for r in results:
            f.write(json.dumps(r, ensure_ascii=True) + "\n")
    print(f"recorded {len(results)} results")


def compare(path, show):
    total = differ = 0
    with gzip.open(path, "rt", encoding="utf-8", errors="surrogatepass") as f:
        for line in f:
            name, args, kwargs, res = json.loads(line)
            if "pytest-of-" in line:  # files of a test's temporary directory, gone since
                continue
            kw = {k: v for k, v in kwargs.items() if not k.startswith("#")}
            now = run_call(name, args, kw)
            total += 1
            if now != res:
                differ += 1
                if differ <= show:
                    print(f"--- {name}{tuple(a if len(repr(a)) < 300 else repr(a)[:300] + '...' for a in args)} {kwargs}")
                    a, b = repr(res), repr(now)
                    # Shown from a little before the first difference.
                    at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
                    start = max(0, at - 200)
                    print(f"    was: {'...' if start else ''}{a[start:start + 600]}")
                    print(f"    now: {'...' if start else ''}{b[start:start + 600]}")
    print(f"{differ} of {total} results differ")
    return differ


if __name__ == "__main__":
    cmd, path = sys.argv[1], sys.argv[2]
    if cmd == "record":
        corpus = sys.argv[sys.argv.index("--corpus") + 1] if "--corpus" in sys.argv else None
        record(path, corpus)
    else:
        show = int(sys.argv[sys.argv.index("--show") + 1]) if "--show" in sys.argv else 20
        sys.exit(1 if compare(path, show) else 0)
