"""Checks the include graph of the core against the layout of the house.

Floors, each including only itself and the floors below it:
  lib < dialektos < dendron < parser and endo (side by side) < roads, and
  the module on top, which speaks to the roads alone.
Inside endo, the shared layers (common, then xml) serve the importers, and
no importer includes another's header; only the dispatch (endo/endo.*) sees
them all. Prints every breach and exits 1 when there is one.
"""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SRC = ROOT / "core" / "src"
LEVEL = {"lib": 0, "dialektos": 1, "dendron": 2, "parser": 3, "endo": 3, "roads": 4}
SHARED = {"endo/common": 0, "endo/xml": 1}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def unit(path):
    """The room a file of the core belongs to: (floor, importer or shared layer)."""
    rel = path.relative_to(SRC).as_posix()
    parts = rel.split("/")
    floor = parts[0]
    if floor != "endo":
        return floor, None
    if len(parts) > 2:
        room = "endo/" + parts[1]
        return floor, room
    stem = parts[1].split(".")[0]
    if stem == "endo":
        return floor, "endo/dispatch"
    return floor, "endo/" + stem.split("_")[0]


def main():
    breaches = []
    edges = {}
    for path in sorted(SRC.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        floor, room = unit(path)
        for inc in INCLUDE.findall(path.read_text(encoding="utf-8")):
            target = SRC / inc
            if not target.exists():
                continue
            tfloor, troom = unit(target)
            edges.setdefault(floor, set()).add(tfloor)
            where = f"{path.relative_to(ROOT)} includes {inc}"
            if LEVEL[tfloor] > LEVEL[floor] or (LEVEL[tfloor] == LEVEL[floor] and tfloor != floor):
                breaches.append(f"{where}: {floor} does not stand on {tfloor}")
            if floor == "endo" and tfloor == "endo" and room != troom:
                if troom in SHARED:
                    if room in SHARED and SHARED[troom] > SHARED[room]:
                        breaches.append(f"{where}: the {room} layer is below {troom}")
                elif room != "endo/dispatch":
                    breaches.append(f"{where}: an importer includes a sibling")
    for path in sorted((ROOT / "python" / "src").rglob("*.cpp")):
        for inc in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if inc.split("/")[0] not in ("roads", "lib"):
                breaches.append(f"{path.relative_to(ROOT)} includes {inc}: the module speaks to the roads only")
    # A cycle between floors would show above as an upward include; check the
    # folder graph too, in case the floors are ever reordered.
    seen, stack = set(), []

    def visit(node):
        if node in stack:
            breaches.append("include cycle: " + " -> ".join(stack[stack.index(node):] + [node]))
            return
        if node in seen:
            return
        seen.add(node)
        stack.append(node)
        for nxt in sorted(edges.get(node, ())):
            if nxt != node:
                visit(nxt)
        stack.pop()

    for node in sorted(edges):
        visit(node)
    for b in breaches:
        print(b)
    print(f"{len(breaches)} include breaches")
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main())
