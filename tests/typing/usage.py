"""Typed use of velra, checked with `mypy --strict` against the installed stub
(never run). Each `type: ignore` marks a call the stub must refuse: strict
mode reports an ignore that is not needed, so a stub that lets one through
fails the check."""

from typing import Dict, List, Optional

from typing_extensions import Literal, assert_type

import velra

assert_type(velra.version(), str)
assert_type(velra.check("x"), Literal["document", "dialektos"])
assert_type(velra.check("x", path="a/doc.vld"), Literal["document", "dialektos"])
assert_type(velra.brachy("x", "doc.vld"), str)
assert_type(velra.plero("x", lang=None), str)
assert_type(velra.plero("x", "de", "doc.vld"), str)
assert_type(velra.endo("html", "<p>x</p>", scheme=None), str)
assert_type(velra.endo(format="usfm", text="", scheme="kjv"), str)
assert_type(velra.dialektos("koine", dir="."), str)
assert_type(velra.dialektos(id="demo", sources={"demo.lektos": ""}), str)
assert_type(velra.std_dialektoi(), List[str])

outline = velra.outline("x")
assert_type(outline["dialektos"], str)
for block in outline["blocks"]:
    assert_type(block["kind"], Literal["para", "stichoi", "diaphane", "englossis"])
    assert_type(block["symbol"], Optional[str])
    assert_type(block["name"], Optional[str])
    assert_type(block["onym"], Optional[str])
    assert_type(block["depth"] + block["start"] + block["end"], int)
    assert_type(block["lemma"], str)
    assert_type(block["genoses"], List[str])
for located in outline["milestones"] + outline["onyms"] + outline["deixes"]:
    assert_type(located["key"], str)
    assert_type(located["line"], int)

sources: Dict[str, str] = {}
velra.dialektos("demo", sources=sources)

try:
    velra.check("x")
except velra.VelraError as e:
    assert_type(str(e), str)

assert_type(velra.__all__, List[str])

# What the module refuses at run time.
velra.check("x", None)  # type: ignore[arg-type]
velra.brachy(b"x")  # type: ignore[arg-type]
velra.endo("html")  # type: ignore[call-arg]
velra.dialektos("demo", sources={"demo.lektos": 1})  # type: ignore[dict-item]
velra.version("x")  # type: ignore[call-arg]
outline["blocks"][0]["title"]  # type: ignore[typeddict-item]
