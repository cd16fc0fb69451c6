"""Builds the fuzzers' seed corpus from the inputs the test suite uses.

    python fuzz/make_seeds.py BUILD [--fuzzers FUZZ_BUILD] [--out DIR]

BUILD holds velra.abi3.so. The test suite runs once with tools/snapshot.py as
a plugin, which records every call it makes; each text is filed under the
target that takes it (fuzz/corpus/<target>/ by default), named by its hash.
With --fuzzers (the build folder of the fuzz targets), each target's seeds
are then cut down with libFuzzer's merge to those that add coverage.
"""

import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
FORMATS = ["markdown", "html", "rst", "org", "djot", "docbook", "bibtex", "jats", "tei", "usfm", "usx", "osis"]
SCHEME_FORMATS = {"usfm", "usx", "osis"}
MAX_SEED = 4096  # the fuzzers' -max_len; larger test inputs are stress cases

# Documents the suite's calls do not hold, with what the writer must keep
# apart: combining marks beside openers, closers, deixes, monosims, genoses
# and onyms (composing with a symbol or a letter, or reordered), comments
# and line comments between a letter and a mark, and verbatim spans over
# lines that begin with a closer, the sigil or an opener, in every
# container and in both sigils.
DOCUMENT_SHAPES = [
    "@@@!koine\n\n@{title}\u0338x{title}@\n",
    "@@@!koine\n\n@{link}\u0338x{link}@\n",
    "@@@!koine\n\n@*\u0301x\u0316*@ =\u0338 <\u0338 @/m/@\u0301 @{strong}q\u0315{strong}@\n",
    "@@@!koine\n\n@\"\"@(\"v:1\").said\u0301\"\"@ @*x*@.g\u0301 @>(a)\u0338 @(o)\u0316\n",
    "@@@!koine\n\n@# \u0301T\u0316\nx\u0345\n#@(o)\n\n@{blockquote}\nq\n{blockquote}@ \u0300h\u0345\n",
    "@@@!koine\n\n@@@=\nline \u0301\n\u0316q\u0315\n=@@@ \u0338\n",
    "@@@!koine\n\nm@@@//@@@\u0301\n",
    "@@@!koine\n\nm@@/\n\u0301\n",
    "@@@!koine\n\nq\u0315@@@/ c /@@@\u0316 a|\u0301 e@@@//@@@\u0338\n",
    "@@@!koine\n\n@{blockquote}\n@@\"\n\"@@\n{blockquote}@\n",
    "@@@!koine\n\n@{section} T\na @@\"x\n#@ y\"@@\n{section}@\n",
    "@@@!koine\n\na @@\"x\n@ y\n@@@//@@@ z\"@@\n",
    "\\\\\\!koine\n\n\\{section} T\na \\\\\"x\n#@ y\n{section}@ z\n@# w\n\"\\\\\n{section}\\\n",
    "\\\\\\!koine\n\n\\\\\\.\na \\\\\"x\n.@@@\n@@@.\n\"\\\\\n.\\\\\\\n",
    "\\\\\\!koine\n\n\\\\\\!(vl-poesia)\na \\\\\"x\n!@@@\n\"\\\\\n!\\\\\\\n",
    "\\\\\\!koine\n\n\\\\\\:\na \\\\\"x\n:@@@(o)\n@@@\"\n\"\\\\\n:\\\\\\(o)\n",
    "\\\\\\!koine\n\na \\\\\"x\"@@y\n@*z*@\"\\\\\n",
    "\\\\\\!koine\n\n\\\\\"\n@@@.\"\\\\\n\na\n\\\\\"\n@# b\"\\\\ \\\\\"\n@\"\\\\\n",
    "\\\\\\!koine\n\na \\\\\"\n@@@//@@@\nz\"\\\\ \\\\\"\n@@@/\n/@@@z\"\\\\\n",
    "\\\\\\!koine\n\n\\{blockquote}\n\"\\\\\"\n@# x\"\\\\\n{blockquote}\\\n",
]


def argument(args, kwargs, index, name):
    if len(args) > index:
        return args[index]
    return kwargs.get(name)


def seeds_of_call(name, args, kwargs):
    """(target, bytes) pairs for one recorded call."""
    if name in ("check", "brachy", "plero", "outline"):
        text, path = argument(args, kwargs, 0, "text"), argument(args, kwargs, 1 if name != "plero" else 2, "path")
        if not isinstance(text, str):
            return
        yield "document", text
        first = text.lstrip().split("\n", 1)[0]
        if "!velra" in first and isinstance(path, str):
            # A definition: as the one source of a dialektos of its own id.
            base = os.path.basename(path)
            stem = os.path.splitext(base)[0]
            yield "dialektos", "\0".join([stem, base, text])
    elif name == "dialektos":
        ident, sources = argument(args, kwargs, 0, "id"), argument(args, kwargs, 2, "sources")
        if isinstance(ident, str) and isinstance(sources, dict):
            if all(isinstance(k, str) and isinstance(v, str) for k, v in sources.items()):
                yield "dialektos", "\0".join([ident] + [x for kv in sorted(sources.items()) for x in kv])
    elif name == "endo":
        fmt, text, scheme = (argument(args, kwargs, i, n) for i, n in enumerate(["format", "text", "scheme"]))
        if fmt in FORMATS and isinstance(text, str):
            if isinstance(scheme, str) and fmt in SCHEME_FORMATS:
                text = scheme + "\0" + text
            yield "endo_" + fmt, text


def record_calls(build):
    calls = tempfile.NamedTemporaryFile(suffix=".jsonl", delete=False)
    calls.close()
    os.unlink(calls.name)
    env = dict(os.environ, VELRA_SNAPSHOT_CALLS=calls.name,
               PYTHONPATH=os.pathsep.join([os.path.join(ROOT, "tools"), os.path.abspath(build)]))
    # The wrapped functions fail the tests that look at their signatures;
    # only the calls matter here.
    subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "snapshot", "-p", "no:cacheprovider", "tests"],
                   cwd=ROOT, env=env, stdout=subprocess.DEVNULL, check=False)
    with open(calls.name, encoding="utf-8", errors="surrogatepass") as f:
        lines = f.readlines()
    os.unlink(calls.name)
    return [json.loads(line) for line in lines]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--fuzzers")
    ap.add_argument("--out", default=os.path.join(HERE, "corpus"))
    opts = ap.parse_args()

    seeds = {"document": {text.encode("utf-8") for text in DOCUMENT_SHAPES}}
    for name, args, kwargs in record_calls(opts.build):
        for target, text in seeds_of_call(name, args, kwargs):
            try:
                data = text.encode("utf-8")
            except UnicodeEncodeError:
                continue  # a lone surrogate never reaches the core
            if len(data) <= MAX_SEED:
                seeds.setdefault(target, set()).add(data)

    for target, found in sorted(seeds.items()):
        dest = os.path.join(opts.out, target)
        shutil.rmtree(dest, ignore_errors=True)
        os.makedirs(dest)
        if opts.fuzzers:
            raw = tempfile.mkdtemp()
            write_seeds(raw, found)
            subprocess.run([os.path.join(opts.fuzzers, "fuzz_" + target), "-merge=1", dest, raw],
                           env=dict(os.environ, VELRA_FUZZ_CANONICAL="0", VELRA_FUZZ_SCALING="0"),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
            shutil.rmtree(raw)
        else:
            write_seeds(dest, found)
        print(f"{target}: {len(os.listdir(dest))} seeds")


def write_seeds(folder, found):
    for data in found:
        with open(os.path.join(folder, hashlib.sha1(data).hexdigest()), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
