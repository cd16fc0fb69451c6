#!/usr/bin/env python3
"""Measure the importers on a corpus of real files and group what goes wrong.

    python tools/corpus_report.py CORPUS [--jobs 4] [--raw results.jsonl]

CORPUS holds one directory per import format (as made by fetch_corpus.py).
For each file: out = velra.endo(format, text); an accepted output must pass
velra.check(out) and be a fixed point of velra.brachy.  Files run in worker
processes, so a crash or a hang costs one file, not the run; both are
reported.  The report gives per-format counts, then the refusals grouped by
the construct each names (element, directive, block, style or marker), with
the messages and the number of source packages behind each, then the causes
of check failures and brachy changes with one small example each.
"""

import argparse
import difflib
import json
import os
import re
import selectors
import subprocess
import sys
import tempfile
import time
import unicodedata
from collections import defaultdict
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

FORMATS = ["markdown", "html", "rst", "org", "djot", "docbook", "bibtex",
           "jats", "tei", "usfm", "usx", "osis"]


# --- worker ------------------------------------------------------------------

def first_difference(a, b):
    la, lb = a.split("\n"), b.split("\n")
    for i in range(max(len(la), len(lb))):
        x = la[i] if i < len(la) else None
        y = lb[i] if i < len(lb) else None
        if x != y:
            return [i + 1, x, y]
    return [0, None, None]


def measure(velra, fmt, path):
    text = Path(path).read_text(encoding="utf-8")
    r = {"fmt": fmt, "file": Path(path).name, "bytes": len(text.encode())}
    t0 = time.perf_counter()
    try:
        out = velra.endo(fmt, text)
    except Exception as e:  # noqa: BLE001 - every refusal is data here
        r["endo"] = f"{type(e).__name__}: {e}"
        out = None
    r["seconds"] = time.perf_counter() - t0
    if out is None:
        return r
    try:
        velra.check(out)
    except Exception as e:  # noqa: BLE001
        r["check"] = f"{type(e).__name__}: {e}"
    try:
        again = velra.brachy(out)
        if again != out:
            r["brachy"] = first_difference(out, again)
    except Exception as e:  # noqa: BLE001
        r["brachy_error"] = f"{type(e).__name__}: {e}"
    return r


def worker(listing):
    import velra
    items = json.loads(Path(listing).read_text())
    for idx, (fmt, path) in enumerate(items):
        print(f"S\t{idx}", flush=True)
        print("R\t" + json.dumps(measure(velra, fmt, path)), flush=True)


# --- driver ------------------------------------------------------------------

def run_chunk(items, timeout):
    """Run items in a worker; restart it after a crash or a hang."""
    results = []
    start = 0
    while start < len(items):
        rest = items[start:]
        with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
            json.dump(rest, f)
        proc = subprocess.Popen([sys.executable, __file__, "--worker", f.name],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                text=True)
        sel = selectors.DefaultSelector()
        sel.register(proc.stdout, selectors.EVENT_READ)
        current, done, deadline, buf = None, 0, None, ""
        hung = False
        while True:
            wait = None if deadline is None else max(0.0, deadline - time.monotonic())
            if not sel.select(wait):
                hung = True
                proc.kill()
                break
            chunk = os.read(proc.stdout.fileno(), 1 << 16).decode()
            if not chunk:
                break
            buf += chunk
            while "\n" in buf:
                line, buf = buf.split("\n", 1)
                tag, _, body = line.partition("\t")
                if tag == "S":
                    current, deadline = int(body), time.monotonic() + timeout
                elif tag == "R":
                    results.append(json.loads(body))
                    done, current, deadline = done + 1, None, None
        proc.wait()
        os.unlink(f.name)
        if current is None:
            break
        fmt, path = rest[current]
        what = (f"timeout: no result within {timeout:g} s" if hung
                else f"crash: worker ended with status {proc.returncode}")
        results.append({"fmt": fmt, "file": Path(path).name, "endo": what,
                        "abnormal": True})
        start += current + 1
    return results


# --- grouping ----------------------------------------------------------------

def norm_span(s):
    if s.startswith(".. _"):
        return ".. _target: …"
    m = re.match(r"\.\. ([\w:+-]+?)::", s)
    if m:
        return f".. {m.group(1)}::"
    if s.startswith(".. ["):
        return ".. [footnote]"
    if s.startswith(".. |"):
        return ".. |substitution|"
    if s.startswith(".. "):
        return ".. (comment)"
    m = re.match(r"#\+\w+", s)
    if m:
        return m.group(0).lower()
    m = re.match(r"\.\{[^}]*\}", s)
    if m:
        return m.group(0)
    return s if len(s) <= 24 else s[:24] + "…"


def cause_of_message(msg):
    msg = msg.removeprefix("VelraError: ")
    msg = re.sub(r"^\S+?\.vld:\d+:\d+: ", "doc.vld:L:C: ", msg)
    msg = re.sub(r'Open \{ name: "([^"]*)".*?\}', r"Open <\1>", msg)
    msg = re.sub(r'Text\("((?:[^"\\]|\\.){4,})"\)', "Text(…)", msg)
    msg = re.sub(r"`([^`]*)`", lambda m: "`" + norm_span(m.group(1)) + "`", msg)
    msg = re.sub(r"(stray text outside a paragraph): .*", r"\1: …", msg, flags=re.S)
    msg = msg.replace("\n", "\\n")
    return msg if len(msg) <= 110 else msg[:110] + "…"


# An import's refusal names what it refused: an element (as a backquoted tag
# or, from the XML readers, as the token they stopped at), a directive, a
# block, a style, a marker.  Refusals are grouped by that construct, so that
# a cause counts every file it refuses whatever the message around it says.
XML_TOKEN = re.compile(
    r'Open \{ name: "([^"]*)", attrs: \[.*?\], self_closing: (true|false) \}'
    r'|Close\("([^"]*)"\)'
    r'|Text\("(?:[^"\\]|\\.)*"\)', re.S)
USFM_MARKER = re.compile(r"\\[A-Za-z][\w-]*\*?(?:\\\*)?")


def spans(msg):
    """The backquoted spans of msg as (start, end, text).  A span opens after
    a blank, a bracket or a colon and closes at a backquote before a blank,
    punctuation or the end that leaves an even number of backquotes after
    it: a quoted rst line may hold backquotes of its own."""
    found, i = [], 0
    while True:
        i = msg.find("`", i)
        if i < 0:
            return found
        if i and msg[i - 1] not in " \t\n(:":
            i += 1
            continue
        j = i + 1
        while True:
            j = msg.find("`", j)
            if j < 0:
                return found
            after = msg[j + 1:j + 2]
            if (not after or after in " \t\n,.;:)") and msg.count("`", j + 1) % 2 == 0:
                break
            j += 1
        found.append((i, j + 1, msg[i + 1:j]))
        i = j + 1


def xml_token(m):
    if m.group(1) is not None:
        return f"`<{m.group(1)}{'/' if m.group(2) == 'true' else ''}>`"
    if m.group(3) is not None:
        return f"`</{m.group(3)}>`"
    return "text"


def construct_of(msg):
    """(construct, template, hint): what a refusal names, the message with
    that construct in place, and the value of a location hint (`after …`)."""
    msg = msg.removeprefix("VelraError: ").removeprefix("missing or unreadable resource: ")
    msg = re.sub(r"^\S+?:\d+:\d+: ", "", msg)
    msg = re.sub(r"^\w+ import: ", "", msg)
    msg = XML_TOKEN.sub(xml_token, msg)
    if "`" not in msg:
        msg = USFM_MARKER.sub(lambda m: f"`{m.group(0)}`", msg)
    if "`" not in msg:
        msg = re.sub(r"</?[\w:.-]+/?>", lambda m: f"`{m.group(0)}`", msg, count=1)
    construct, hint, parts, last = None, None, [], 0
    for start, end, span in spans(msg):
        before = msg[last:start]
        parts.append(before)
        last = end
        if re.search(r"\btext\b[^`]*: $", msg[:start]):
            parts.append("…")                      # quoted content, not a name
        elif before.endswith("after "):
            hint = span
            parts.append("`…`")
        elif construct is None and not re.search(r"\b(expected|without) $", before):
            construct = norm_span(span)
            parts.append(f"`{construct}`")
        else:
            parts.append(msg[start:end])
    parts.append(msg[last:])
    template = "".join(parts)
    template = re.sub(r"(\btext\b[^:`]*): (?!…).*", r"\1: …", template, flags=re.S)
    template = template.replace("\n", "\\n")
    if len(template) > 110:
        template = template[:110] + "…"
    if construct is None:
        return template, template, hint
    # `<xref/>` and `<xref>` are one element; the template keeps the shape.
    return "`" + re.sub(r"^<([^<>/]+)/>$", r"<\1>", construct) + "`", template, hint


def cause_of_change(a, b):
    if a is None:
        return "lines added at the end"
    if b is None:
        return "lines dropped at the end"
    if a.strip() == b.strip():
        if b == a.lstrip():
            return "leading whitespace removed"
        if b == a.rstrip():
            return "trailing whitespace removed"
        return "whitespace changed"
    if unicodedata.normalize("NFC", a) == b:
        return "NFC normalisation"
    for tag, i1, i2, j1, j2 in difflib.SequenceMatcher(None, a, b, autojunk=False).get_opcodes():
        if tag != "equal":
            x, y = a[i1:i2], b[j1:j2]
            return f"{tag} {x[:16]!r} -> {y[:16]!r}"
    return "?"


def clip_pair(a, b, width=100):
    """Cut both lines to a window around their first difference."""
    if a is None or b is None:
        return [(s or "<none>")[:width] for s in (a, b)]
    i = next((k for k in range(min(len(a), len(b))) if a[k] != b[k]), min(len(a), len(b)))
    lo = max(0, i - width // 3)
    return [("…" if lo else "") + s[lo:lo + width] for s in (a, b)]


# --- report ------------------------------------------------------------------

def report(results, top):
    by_fmt = defaultdict(list)
    for r in results:
        by_fmt[r["fmt"]].append(r)
    lines = []
    head = ("format", "files", "accepted", "refused", "check refused",
            "brachy changed", "brachy raised", "crash/hang", "MB", "MB/s")
    lines.append("{:9} {:>6} {:>8} {:>7} {:>13} {:>14} {:>13} {:>10} {:>6} {:>6}".format(*head))
    total = defaultdict(float)
    for fmt in FORMATS + sorted(set(by_fmt) - set(FORMATS)):
        rs = by_fmt.get(fmt, [])
        row = {
            "files": len(rs),
            "accepted": sum("endo" not in r for r in rs),
            "refused": sum("endo" in r and not r.get("abnormal") for r in rs),
            "check": sum("check" in r for r in rs),
            "brachy": sum("brachy" in r for r in rs),
            "brachy_error": sum("brachy_error" in r for r in rs),
            "abnormal": sum(bool(r.get("abnormal")) for r in rs),
            "mb": sum(r.get("bytes", 0) for r in rs) / 1e6,
            "sec": sum(r.get("seconds", 0) for r in rs),
        }
        for k, v in row.items():
            total[k] += v
        rate = f"{row['mb'] / row['sec']:.0f}" if row["sec"] else "-"
        lines.append("{:9} {files:6} {accepted:8} {refused:7} {check:13} {brachy:14} "
                     "{brachy_error:13} {abnormal:10} {mb:6.1f} {rate:>6}".format(fmt, rate=rate, **row))
    lines.append("{:9} {files:6.0f} {accepted:8.0f} {refused:7.0f} {check:13.0f} {brachy:14.0f} "
                 "{brachy_error:13.0f} {abnormal:10.0f} {mb:6.1f}".format("total", **total))
    lines.append("(seconds and MB/s: time inside endo only)")

    def section(title, items, key, example):
        groups = defaultdict(list)
        for r in items:
            groups[key(r)].append(r)
        ranked = sorted(groups.items(), key=lambda kv: (-len(kv[1]), kv[0]))
        lines.append(f"  {title}: {len(items)} files, {len(groups)} causes")
        for cause, rs in ranked[:top]:
            lines.append(f"    [{len(rs):3}] {cause}")
            lines.extend("          " + s for s in example(rs[0]))
        if len(ranked) > top:
            rest = sum(len(rs) for _, rs in ranked[top:])
            lines.append(f"    ... {len(ranked) - top} more causes, {rest} files")

    def constructs(refused):
        groups = defaultdict(list)
        for r in refused:
            groups[construct_of(r["endo"])[0]].append(r)
        ranked = sorted(groups.items(), key=lambda kv: (-len(kv[1]), kv[0]))
        lines.append(f"  endo raised: {len(refused)} files, {len(groups)} constructs")
        for construct, rs in ranked[:top]:
            # fetch_corpus.py names each file after its source package.
            sources = len({r["file"].split("__", 1)[0] for r in rs})
            lines.append(f"    [{len(rs):3}] {construct}  ({sources} source{'s' * (sources != 1)})")
            templates = defaultdict(list)
            for r in rs:
                templates[construct_of(r["endo"])[1]].append(r)
            for template, ts in sorted(templates.items(), key=lambda kv: (-len(kv[1]), kv[0]))[:4]:
                hints = defaultdict(int)
                for r in ts:
                    hint = construct_of(r["endo"])[2]
                    if hint is not None:
                        hints[hint] += 1
                said = ", ".join(f"`{h[:30]}` {n}" for h, n in
                                 sorted(hints.items(), key=lambda kv: (-kv[1], kv[0]))[:3])
                lines.append(f"          {len(ts):3}  {template}" + (f"  (after: {said})" if said else ""))
            lines.append(f"          e.g. {rs[0]['file'][:70]}")
        if len(ranked) > top:
            rest = sum(len(rs) for _, rs in ranked[top:])
            lines.append(f"    ... {len(ranked) - top} more constructs, {rest} files")

    def msg_example(field):
        def ex(r):
            m = r[field].removeprefix("VelraError: ").replace("\n", "\\n")
            return [f"e.g. {r['file'][:70]}", f"     {m[:150]}"]
        return ex

    def change_example(r):
        line, a, b = r["brachy"]
        x, y = clip_pair(a, b)
        return [f"e.g. {r['file'][:70]} line {line}", f"     - {x!r}", f"     + {y!r}"]

    for fmt in FORMATS + sorted(set(by_fmt) - set(FORMATS)):
        rs = by_fmt.get(fmt, [])
        lines.append("")
        lines.append(f"== {fmt}: {len(rs)} files")
        if not rs:
            lines.append("  (no files)")
            continue
        refused = [r for r in rs if "endo" in r]
        if refused:
            constructs(refused)
        checked = [r for r in rs if "check" in r]
        if checked:
            section("check refused the output", checked,
                    lambda r: cause_of_message(r["check"]), msg_example("check"))
        raised = [r for r in rs if "brachy_error" in r and "check" not in r]
        if raised:
            section("brachy raised (check passed)", raised,
                    lambda r: cause_of_message(r["brachy_error"]), msg_example("brachy_error"))
        changed = [r for r in rs if "brachy" in r]
        if changed:
            section("brachy changed the output", changed,
                    lambda r: cause_of_change(r["brachy"][1], r["brachy"][2]), change_example)
    return "\n".join(lines)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--worker":
        worker(sys.argv[2])
        return
    ap = argparse.ArgumentParser()
    ap.add_argument("corpus", type=Path)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--timeout", type=float, default=120.0,
                    help="seconds one file may take before it is reported as a hang")
    ap.add_argument("--top", type=int, default=6, help="causes shown per section")
    ap.add_argument("--raw", type=Path, help="also write one JSON line per file here")
    args = ap.parse_args()
    items = [(d.name, str(p)) for d in sorted(args.corpus.iterdir()) if d.is_dir()
             for p in sorted(d.iterdir()) if p.is_file()]
    chunks = [items[i::args.jobs] for i in range(args.jobs)]
    with ThreadPoolExecutor(args.jobs) as pool:
        results = [r for part in pool.map(lambda c: run_chunk(c, args.timeout), chunks)
                   for r in part]
    results.sort(key=lambda r: (r["fmt"], r["file"]))
    if args.raw:
        with open(args.raw, "w", encoding="utf-8") as f:
            for r in results:
                f.write(json.dumps(r, ensure_ascii=False) + "\n")
    import velra
    version = getattr(velra, "version", "?")
    print(f"velra {version() if callable(version) else version} on {args.corpus}")
    print(report(results, args.top))


if __name__ == "__main__":
    main()
