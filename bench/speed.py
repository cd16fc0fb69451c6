"""Speed and memory of every road, for one or several builds, in one table.

    PYTHONPATH=build-dev python bench/speed.py [ROAD...]
    python bench/speed.py --build /work/baselines/14c0d83 --build build-dev [--repeat 7] [--cpu auto]

Each build (`--build DIR`, repeatable, a directory holding velra.abi3.so; by
default the velra that PYTHONPATH finds) is measured in a process of its
own, started with DIR first on PYTHONPATH, so that no process ever loads two
builds. Each process makes all its inputs once; then the driver asks them
for one call at a time, build after build, in N passes over all the roads.
Names given on the command line select the roads whose name contains one of
them.

For each road and build the table gives:

- MB/s (of the input's UTF-8) on a 1 MB and on a 10 MB input, best of N
  calls (--repeat, 7 by default), one call a pass;
- "vs first": these MB/s over the first build's (above 1: faster than it);
- 10/1: the best time on 10 MB over the best time on 1 MB (close to 10 means
  linear);
- peak: the growth of the peak resident memory (ru_maxrss) during one call on
  the 10 MB input as a multiple of its UTF-8 size. Each such call runs in a
  fresh process, started before its parent builds anything (a child starts
  with its parent's peak), which resets the kernel's high-water mark after
  building its input (/proc/self/clear_refs). All of them run before any
  timing starts. --no-memory leaves the column out;
- for each peer, the build's time over the peer's time on the same 1 MB
  input, both best of N (below 1: velra faster; a peer slower than 1 s a call
  is called twice only). The peers run in the same passes, in a process of
  their own (the first build loaded, not called), so that their allocations
  leave every build's allocator as the build's own calls left it. A peer of
  check, brachy, plero and outline reads the Markdown source the velra text
  was imported from, so it reads the same document in its own format.

How to read the figures. Other work on the machine only ever adds time, so
the least of N times is the one closest to the cost of the call. On a shared
machine (a VM whose CPUs other work also takes) a call can cost twice its
quiet time for minutes on end, and the quiet moments come rarely; hence:
- all the processes are pinned to one CPU while timing (--cpu auto, the
  default, takes the one least busy over two seconds; --cpu N names one;
  --cpu none leaves them to the kernel, which may give two builds CPUs of
  different speeds);
- the N calls of a figure are spread over the whole run, the builds taking
  turns at going first, so that a slow spell falls on every build and peer
  alike;
- compare builds and peers within one run only: "vs first" and the peer
  ratios are the figures to trust, the MB/s themselves move with the load
  (the header gives the load average at the start and at the end; above
  about half the CPU count, expect the MB/s to be low);
- a "vs first" within about 0.05 of 1, or 0.1 for the 10 MB column under
  load, is noise. To see the spread of the day, give the same build twice
  (--build A --build A); to narrow it, raise --repeat or run when the
  machine is quiet.

The roads: check and brachy on medium markup (endo("markdown") of the
Markdown bench document, made by each build's own endo: a build whose
import differs reads another text, and the table says so) and on dense
markup (a sim every ~8 bytes); plero and outline on medium markup; endo of
each of the twelve formats on its bench document.

The peers: cmarkgfm, comrak, pyromark and md4c (pymd4c's HTMLRenderer) for
Markdown, each rendering HTML; lxml.html for HTML; lxml.etree.fromstring for
the XML formats, a bare parse into a tree, given the UTF-8 bytes of the
text the importer reads (the bench documents are ASCII, so these are the
very bytes the importer reads in place); docutils (publish_doctree) for rst,
bibtexparser 2 (parse_string) for BibTeX, orgparse for Org. The DocBook and
JATS documents link with xlink:href; lxml refuses a prefix that is not
declared, so their root declares xmlns:xlink, and the importer reads that
same text (the declaration does not change its output). None of the peers
is a dependency of the module; they go into a benchmark venv of their own:

    python3 -m venv .venv-bench
    .venv-bench/bin/pip install -r bench/requirements.txt
    .venv-bench/bin/python bench/speed.py --build build-dev

A peer that is not there is reported as "not installed".
"""

import argparse
import gc
import hashlib
import json
import os
import random
import resource
import subprocess
import sys

SMALL, LARGE = 1_000_000, 10_000_000

# endo("markdown") of the Markdown bench document is about this much longer
# than its source: the source is cut to it so the velra text is of the size asked.
MARKDOWN_GROWTH = 1.088

def medium(size):
    """(velra text of about `size` bytes, the Markdown it was imported from)."""
    import bench_markdown
    import velra
    from import_bench import require_call

    source = bench_markdown.document(int(size / MARKDOWN_GROWTH))
    text = require_call("speed", "endo of the Markdown document", lambda: velra.endo("markdown", source))
    return text, source


DENSE_FORMS = ["@/%s/@", "@*%s*@", "@,%s,@", "@/@*%s*@/@"]


def dense(size, seed=1):
    """A koine document of short words, three in four inside a sim: one sim
    every ~8 bytes, lines of some words, paragraphs of some lines."""
    from import_bench import WORDS

    rng = random.Random(seed)
    pieces = ["@@@!koine\n\n"]
    total = len(pieces[0])
    while total < size:
        word = rng.choice(WORDS)[: rng.randint(1, 4)]
        if rng.random() < 0.75:
            word = rng.choice(DENSE_FORMS) % word
        r = rng.random()
        word += "\n\n" if r < 0.01 else "\n" if r < 0.08 else " "
        pieces.append(word)
        total += len(word)
    return "".join(pieces), None


def endo_input(document):
    return lambda size: (document(size), None)


XLINK = ' xmlns:xlink="http://www.w3.org/1999/xlink"'


def with_xlink(document, root):
    """The bench document with the xlink prefix its links use declared on the
    root, so that an XML parser that checks namespaces reads it too."""

    def make(size):
        text = document(size)
        at = text.index("<%s" % root) + len(root) + 1
        return text[:at] + XLINK + text[at:]

    return make


def lxml_html():
    import lxml.html

    return lxml.html.fromstring


def lxml_etree():
    import lxml.etree

    return lxml.etree.fromstring


def cmarkgfm():
    import cmarkgfm

    return cmarkgfm.markdown_to_html


def comrak():
    import comrak

    return comrak.render_markdown


def pyromark():
    import pyromark

    return pyromark.html


def md4c():
    import md4c

    return md4c.HTMLRenderer().parse


def docutils():
    import docutils.core

    overrides = {"report_level": 5, "halt_level": 5, "warning_stream": False}
    return lambda text: docutils.core.publish_doctree(text, settings_overrides=overrides)


def bibtexparser():
    import bibtexparser

    return bibtexparser.parse_string  # version 2 only; an older one counts as not installed


def orgparse():
    import orgparse

    return orgparse.loads


PEERS = {
    "cmarkgfm": cmarkgfm,
    "comrak": comrak,
    "pyromark": pyromark,
    "md4c": md4c,
    "lxml.html": lxml_html,
    "lxml.etree": lxml_etree,
    "docutils": docutils,
    "bibtexparser": bibtexparser,
    "orgparse": orgparse,
}

# What a peer is given instead of the str, made before it is timed.
PEER_INPUT = {"lxml.etree": lambda text: text.encode()}

MARKDOWN_PEERS = ["cmarkgfm", "comrak", "pyromark", "md4c"]


def road_table():
    """(name, function, make(size) -> (text, the peers' text or None for the
    same), peer names) of every road. The module is looked up at each call, so
    that a build without one of the functions fails that road alone."""
    import bench_bibtex
    import bench_djot
    import bench_docbook
    import bench_html
    import bench_jats
    import bench_markdown
    import bench_org
    import bench_rst
    import bench_scripture
    import bench_tei
    import velra

    def call(name):
        return lambda text: getattr(velra, name)(text)

    def endo(word):
        return lambda text: velra.endo(word, text)

    def scripture(fmt):
        return lambda size: bench_scripture.document(fmt, size)

    return [
        ("check medium", call("check"), medium, ["cmarkgfm"]),
        ("brachy medium", call("brachy"), medium, ["cmarkgfm"]),
        ("check dense", call("check"), dense, []),
        ("brachy dense", call("brachy"), dense, []),
        ("plero medium", call("plero"), medium, ["cmarkgfm"]),
        ("outline medium", call("outline"), medium, ["cmarkgfm"]),
        ("endo markdown", endo("markdown"), endo_input(bench_markdown.document), MARKDOWN_PEERS),
        ("endo html", endo("html"), endo_input(bench_html.document), ["lxml.html"]),
        ("endo docbook", endo("docbook"), endo_input(with_xlink(bench_docbook.document, "article")), ["lxml.etree"]),
        ("endo jats", endo("jats"), endo_input(with_xlink(bench_jats.document, "article")), ["lxml.etree"]),
        (
            "endo tei",
            endo("tei"),
            endo_input(lambda size: bench_tei.document(bench_tei.literary_chunk, size)),
            ["lxml.etree"],
        ),
        ("endo usx", endo("usx"), endo_input(scripture("usx")), ["lxml.etree"]),
        ("endo osis", endo("osis"), endo_input(scripture("osis")), ["lxml.etree"]),
        ("endo rst", endo("rst"), endo_input(bench_rst.document), ["docutils"]),
        ("endo bibtex", endo("bibtex"), endo_input(bench_bibtex.document), ["bibtexparser"]),
        ("endo org", endo("org"), endo_input(lambda size: bench_djot.document(size, bench_org.chunk)), ["orgparse"]),
        ("endo djot", endo("djot"), endo_input(bench_djot.document), []),
        ("endo usfm", endo("usfm"), endo_input(scripture("usfm")), []),
    ]


_roads = None


def __getattr__(name):
    """speed.ROADS, for bench/memory.py: made on first use, so that a process
    that only drives the builds never loads one."""
    global _roads
    if name != "ROADS":
        raise AttributeError(name)
    if _roads is None:
        _roads = road_table()
    return _roads


def select(roads, selection):
    return [i for i, road in enumerate(roads) if not selection or any(s in road[0] for s in selection)]


def require_road(name, fn, text, what):
    """The road's call succeeds on the input, once before anything is timed."""
    from import_bench import require, require_call

    if name.startswith("endo "):
        require(name[5:], text, what=what)
    else:
        require_call(name, what, lambda: fn(text))


def utf8_size(text):
    return len(text) if text.isascii() else len(text.encode())


def max_rss_bytes():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024  # KB on Linux


def measure_memory(index):
    """In a child: the growth of the peak resident memory during one call on
    the 10 MB input, printed as a multiple of the input's UTF-8 size."""
    _, fn, make, _ = road_table()[index]
    text, _ = make(LARGE)
    size = utf8_size(text)
    gc.collect()
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # the high-water mark down to what is resident now
    before = max_rss_bytes()
    fn(text)
    after = max_rss_bytes()
    print("%.3f" % ((after - before) / size))


def memory_figures(roads, indices, parallel=2):
    """The memory figure of each road, measured `parallel` children at a time."""
    results, running, waiting = {}, [], list(indices)
    while waiting or running:
        while waiting and len(running) < parallel:
            i = waiting.pop(0)
            child = subprocess.Popen(
                [sys.executable, __file__, "--memory", str(i)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True
            )
            running.append((i, child))
        i, child = running.pop(0)
        out, err = child.communicate()
        if child.returncode == 0:
            results[i] = "%.2f" % float(out.strip())
        else:
            lines = err.strip().splitlines()
            results[i] = "failed"
            print("memory of %s: %s" % (roads[i][0], lines[-1] if lines else child.returncode), file=sys.stderr)
    return results


def one_call(fn, arg):
    from import_bench import best_time

    return best_time(fn, arg, 1)


class Server:
    """The side of one build: makes every input once, then answers the
    driver's requests, one JSON line each, on the stdout it was started with."""

    def __init__(self, build, selection, memory, peers_only):
        # Only this process speaks on the real stdout; anything printed else goes to stderr.
        self.out = os.fdopen(os.dup(sys.stdout.fileno()), "w")
        sys.stdout = sys.stderr
        import velra

        where = os.path.dirname(os.path.abspath(velra.__file__))
        if build is not None and not os.path.samefile(where, build):
            sys.exit("speed: %s loads the velra of %s" % (build, where))
        self.roads = road_table()
        indices = select(self.roads, selection)
        figures = memory_figures(self.roads, indices) if memory and indices and not peers_only else {}
        self.inputs = {}  # road index: ([1 MB text, 10 MB text], the peers' 1 MB text)
        self.peer_calls = {}  # (road index, peer): (function, its input) or an error
        roads = []
        for i in indices:
            name, fn, make, peers = self.roads[i]
            road = {"index": i, "name": name, "peers": peers, "memory": figures.get(i, "-")}
            try:
                road.update(self.prepare_peers(i) if peers_only else self.prepare(i))
            except SystemExit as e:  # a require that failed: this road only
                road["error"] = str(e.code)
            except Exception as e:  # such as a function an old build does not have
                road["error"] = "%s: %s" % (type(e).__name__, e)
            roads.append(road)
        self.send(velra=os.path.abspath(velra.__file__), roads=roads)

    def send(self, **answer):
        self.out.write(json.dumps(answer) + "\n")
        self.out.flush()

    def prepare(self, i):
        name, fn, make, _ = self.roads[i]
        small, small_peer = make(SMALL)
        large, _ = make(LARGE)
        require_road(name, fn, small, "the 1 MB input")
        require_road(name, fn, large, "the 10 MB input")
        self.inputs[i] = ([small, large], small if small_peer is None else small_peer)
        digest = hashlib.md5(small.encode() + large.encode()).hexdigest()
        return {"bytes": [utf8_size(small), utf8_size(large)], "digest": digest}

    def prepare_peers(self, i):
        """Only the peers' 1 MB input of road i."""
        small, small_peer = self.roads[i][2](SMALL)
        self.inputs[i] = (None, small if small_peer is None else small_peer)
        return {}

    def peer(self, i, name):
        """(function, its input) of a peer on road i's 1 MB input, tried once;
        a str saying why not."""
        try:
            fn = PEERS[name]()
        except (ImportError, AttributeError):
            return "not installed"
        arg = PEER_INPUT.get(name, lambda t: t)(self.inputs[i][1])
        try:
            fn(arg)
        except Exception as e:  # a peer that cannot read the input is reported, not fatal
            return "failed (%s)" % type(e).__name__
        return fn, arg

    def run(self):
        for line in sys.stdin:
            request = json.loads(line)
            op, i = request["op"], request.get("road")
            if op == "pin":
                os.sched_setaffinity(0, {request["cpu"]})
                self.send(pinned=request["cpu"])
            elif op == "time":
                self.send(seconds=one_call(self.roads[i][1], self.inputs[i][0][request["size"]]))
            elif op == "peer":
                key = (i, request["peer"])
                if key not in self.peer_calls:
                    self.peer_calls[key] = self.peer(*key)
                call = self.peer_calls[key]
                self.send(**({"error": call} if isinstance(call, str) else {"seconds": one_call(*call)}))


class Build:
    """The driver's handle on one build's process."""

    def __init__(self, directory, label, selection, memory, peers_only=False):
        env = dict(os.environ)
        command = [sys.executable, os.path.abspath(__file__), "--serve"] + (["--peers-only"] if peers_only else [])
        if directory is not None:
            directory = os.path.abspath(directory)
            env["PYTHONPATH"] = os.pathsep.join([directory] + [p for p in [env.get("PYTHONPATH")] if p])
            command += ["--build", directory]
        if not memory:
            command.append("--no-memory")
        self.directory, self.label = directory, label
        self.process = subprocess.Popen(
            command + selection, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env
        )
        self.hello = None

    def answer(self):
        line = self.process.stdout.readline()
        if not line:
            sys.exit("speed: the process of %s ended (%s)" % (self.label, self.process.wait()))
        return json.loads(line)

    def ask(self, **request):
        self.process.stdin.write(json.dumps(request) + "\n")
        self.process.stdin.flush()
        return self.answer()

    def road(self, i):
        return next(r for r in self.hello["roads"] if r["index"] == i)

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def labels(directories):
    """A short name for each build: its directory's name, numbered if two are alike."""
    names = [os.path.basename(os.path.normpath(d)) if d else "velra" for d in directories]
    return [n if names.count(n) == 1 else "%s#%d" % (n, k + 1) for k, n in enumerate(names)]


def commit_of(directory):
    try:
        with open(os.path.join(directory, "COMMIT")) as f:
            return f.read().strip()
    except (OSError, TypeError):
        return None


def cpu_times():
    """{cpu: (busy, total)} from /proc/stat; stolen time counts as busy."""
    times = {}
    with open("/proc/stat") as f:
        for line in f:
            field = line.split()
            if field[0].startswith("cpu") and field[0] != "cpu":
                ticks = [int(t) for t in field[1:]]
                times[int(field[0][3:])] = (sum(ticks) - ticks[3] - ticks[4], sum(ticks))
    return times


def quietest_cpu(seconds=2.0):
    """The CPU of this process's set that was busy the least over `seconds`."""
    import time

    allowed = os.sched_getaffinity(0)
    before = cpu_times()
    time.sleep(seconds)
    after = cpu_times()

    def load(c):
        busy, total = (a - b for a, b in zip(after[c], before[c]))
        return busy / total if total else 1.0

    return min((c for c in allowed if c in before and c in after), key=load)


# A peer slower than this many seconds a call is called only so many times:
# at such times the noise is a small part, and docutils takes seconds.
SLOW_PEER, SLOW_PEER_CALLS = 1.0, 2


def ratio(ours, theirs):
    r = ours / theirs
    return "%.2f" % r if r >= 0.095 else "%.2g" % r


def measure(builds, peer_process, roads, repeat):
    """The least time of each (build, road, size) and (road, peer): `repeat`
    passes over all the roads, one call of each figure a pass, so that the
    calls of a figure are spread over the whole run and a slow spell of the
    machine spoils only some of them; the builds take turns at going first.
    The peers run in a process of their own, `peer_process`."""
    ours = {}
    peers = {}
    for n in range(repeat):
        print("speed: pass %d of %d" % (n + 1, repeat), file=sys.stderr, flush=True)
        for road in roads:
            i = road["index"]
            live = [b for b in builds if "error" not in b.road(i)]
            live = live[n % len(live) :] + live[: n % len(live)] if live else live  # no build always goes first
            for size in (0, 1):
                for b in live:
                    ours.setdefault((b.label, i, size), []).append(b.ask(op="time", road=i, size=size)["seconds"])
                if size == 0 and "error" not in peer_process.road(i):
                    for p in road["peers"]:
                        times = peers.setdefault((i, p), [])
                        if isinstance(times, str) or (len(times) >= SLOW_PEER_CALLS and min(times) > SLOW_PEER):
                            continue
                        a = peer_process.ask(op="peer", road=i, peer=p)
                        peers[(i, p)] = times + [a["seconds"]] if "seconds" in a else a["error"]
    best = lambda times: min(times) if isinstance(times, list) else times  # noqa: E731
    return {k: min(t) for k, t in ours.items()}, {k: best(t) for k, t in peers.items()}


def print_table(builds, roads, ours, peers, args):
    print(
        "Python %s; best of %d calls; MB/s of the input's UTF-8; vs first = MB/s over the first build's"
        % (sys.version.split()[0], args.repeat)
    )
    print("peak = growth of max RSS in one 10 MB call / input size; peers = our time / peer's time on the same")
    print("1 MB input (below 1: velra faster); %s; load average %s\n" % (args.pinned, args.load))
    for b in builds:
        commit = commit_of(b.directory)
        print("  %-10s %s%s" % (b.label, b.hello["velra"], " (commit %s)" % commit if commit else ""))
    print()
    width = max(10, max(len(b.label) for b in builds))
    head = "%-15s %-*s %8s %8s %7s %7s %6s %6s  %s" % (
        "road", width, "build", "1 MB", "10 MB", "1 MB", "10 MB", "10/1", "peak", "peers"
    )
    print("%-15s %-*s %17s %15s" % ("", width, "", "MB/s       ", "vs first    "))
    print(head)
    print("-" * len(head))
    notes = []
    first = builds[0]
    for road in roads:
        i, name = road["index"], road["name"]
        if len({b.road(i).get("digest") for b in builds} - {None}) > 1:
            notes.append("%s: the builds read different inputs (their endo of the Markdown differs)" % name)
        reference = None
        if "error" not in first.road(i):
            reference = [first.road(i)["bytes"][s] / 1e6 / ours[(first.label, i, s)] for s in (0, 1)]
        for k, b in enumerate(builds):
            info, cells = b.road(i), (name if k == 0 else "", b.label)
            if "error" in info:
                print("%-15s %-*s failed: %s" % (cells[0], width, cells[1], info["error"]))
                continue
            t = [ours[(b.label, i, s)] for s in (0, 1)]
            mbs = [info["bytes"][s] / 1e6 / t[s] for s in (0, 1)]
            versus = ["%.2f" % (m / r) for m, r in zip(mbs, reference)] if reference and k > 0 else ["-", "-"]
            figures = []
            for p in road["peers"]:
                theirs = peers.get((i, p), "not measured")
                figures.append("%s %s" % (p, ratio(t[0], theirs) if isinstance(theirs, float) else theirs))
            print(
                "%-15s %-*s %8.1f %8.1f %7s %7s %6.2f %6s  %s"
                % (*cells[:1], width, cells[1], *mbs, *versus, t[1] / t[0], info["memory"], "  ".join(figures) or "-")
            )
    for note in notes:
        print("note: " + note)


def drive(args):
    directories = args.build or [None]
    builds = [Build(d, n, args.roads, not args.no_memory) for d, n in zip(directories, labels(directories))]
    peer_process = Build(directories[0], "peers", args.roads, False, peers_only=True)
    for b in builds + [peer_process]:  # each has measured its memory figures and made its inputs by now
        b.hello = b.answer()
    roads = builds[0].hello["roads"]
    if not roads:
        sys.exit("speed: no road named like %s" % " ".join(args.roads))
    cpu = None
    if args.cpu == "auto":
        cpu = quietest_cpu()
    elif args.cpu != "none":
        cpu = int(args.cpu)
    for b in builds + [peer_process]:
        if cpu is not None:
            b.ask(op="pin", cpu=cpu)
    args.pinned = "every process on CPU %d" % cpu if cpu is not None else "not pinned"
    load = os.getloadavg()[0]
    ours, peers = measure(builds, peer_process, roads, args.repeat)
    args.load = "%.1f at the start, %.1f at the end" % (load, os.getloadavg()[0])
    for b in builds + [peer_process]:
        b.close()
    print_table(builds, roads, ours, peers, args)


def main():
    parser = argparse.ArgumentParser(description="Speed and memory of every road, for one or several builds.")
    parser.add_argument("roads", nargs="*", help="measure only the roads whose name contains one of these")
    parser.add_argument(
        "--build", action="append", metavar="DIR", help="a directory holding velra.abi3.so (repeatable)"
    )
    parser.add_argument("--repeat", type=int, default=7, metavar="N", help="calls per figure, the least taken (7)")
    parser.add_argument(
        "--cpu", default="auto", metavar="N", help="the CPU every process is pinned to while timing: N, auto, none"
    )
    parser.add_argument("--no-memory", action="store_true", help="leave the peak memory column out")
    parser.add_argument("--serve", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--peers-only", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.serve:
        Server(args.build[0] if args.build else None, args.roads, not args.no_memory, args.peers_only).run()
    else:
        drive(args)


if __name__ == "__main__":
    if sys.argv[1:2] == ["--memory"]:
        measure_memory(int(sys.argv[2]))
    else:
        main()
