import unicodedata

import pytest

import velra
from dialektos_samples import write_files
from helpers import run_in_small_stack


@pytest.fixture
def path(tmp_path):
    return str(write_files(tmp_path) / "doc.vld")


def block(kind, symbol, name, depth, start, end, lemma="", onym=None, genoses=()):
    return {
        "kind": kind,
        "symbol": symbol,
        "name": name,
        "depth": depth,
        "start": start,
        "end": end,
        "lemma": lemma,
        "onym": onym,
        "genoses": list(genoses),
    }


def located(*pairs):
    return [{"key": key, "line": line} for key, line in pairs]


NESTED = """@@@!demo

@# Intro
Text @(a1) more @*b*@(b1).

@#(2) Nested  words
@~
x @("v:1") y @("v:2")
~@(poem).lyric
#@
#@(intro).lead Caption @(a2)

Plain @(a1) again @^(n1) @{note}(n2) @{fussnote}(n3).
"""

NESTED_OUTLINE = {
    "dialektos": "demo",
    "blocks": [
        block("para", "#", "section", 0, 3, 11, "Intro", "intro", ["lead"]),
        block("para", "#", "section", 1, 6, 10, "Nested words"),
        block("stichoi", "~", "verse", 2, 7, 9, "", "poem", ["lyric"]),
    ],
    "milestones": located(("v:1", 8), ("v:2", 8)),
    # Block onyms first, at their closing lines, then the walk in document order.
    "onyms": located(("intro", 11), ("poem", 9), ("a1", 4), ("b1", 4), ("a2", 11), ("a1", 13)),
    # Deixes are found whether written with the symbol or with any of its names.
    "deixes": located(("^(n1)", 13), ("^(n2)", 13), ("^(n3)", 13)),
}


def test_outline_of_nested_blocks(path):
    result = velra.outline(NESTED, path)
    assert result == NESTED_OUTLINE
    assert list(result) == ["dialektos", "blocks", "milestones", "onyms", "deixes"]
    for b in result["blocks"]:
        assert list(b) == ["kind", "symbol", "name", "depth", "start", "end", "lemma", "onym", "genoses"]
    for item in result["onyms"]:
        assert list(item) == ["key", "line"]
    assert velra.outline(NESTED, path=path) == result


def test_outline_containers_are_new_each_call(path):
    first = velra.outline(NESTED, path)
    first["blocks"][0]["genoses"].append("x")
    first["onyms"].clear()
    assert velra.outline(NESTED, path) == NESTED_OUTLINE


@pytest.mark.parametrize(
    "text, expected",
    [
        # No structural block: the located lists still fill from paragraphs.
        ("@@@!demo\n\nJust text.\n", {"blocks": [], "milestones": [], "onyms": [], "deixes": []}),
        ('@@@!demo\n\nx @(a) @("s:1")\n', {"blocks": [], "milestones": located(("s:1", 3)), "onyms": located(("a", 3)), "deixes": []}),
        # The cursor stays on the line of the last item found, so a later
        # item whose needle also occurs there gets that line again.
        ("@@@!demo\n\n@(x) @(y)\n\n@(x)\n", {"onyms": located(("x", 3), ("y", 3), ("x", 3))}),
        ("@@@!demo\n\n@(x)\n\n@(y)\n\n@(x)\n", {"onyms": located(("x", 3), ("y", 5), ("x", 7))}),
        # The same on a line long enough to be looked up rather than scanned:
        # a needle standing anywhere in the cursor's line, even as plain text
        # before the last match, keeps the cursor there.
        ("@@@!demo\n\n(b) (a) " + "(x " * 50 + "^(n) @^(n)\n\n@(a) @(b) @^(n) @(a) @(c) @^(n)\n",
         {"onyms": located(("a", 3), ("b", 3), ("a", 3), ("c", 5)), "deixes": located(("^(n)", 3), ("^(n)", 3), ("^(n)", 5))}),
        # Blocks without a symbol.
        ("@@@!demo\n\n@@@.\n@@@= Song\nla\n=@@@(s)\n.@@@(d).g\n", {"blocks": [
            block("diaphane", None, None, 0, 3, 7, "", "d", ["g"]),
            block("stichoi", None, None, 1, 4, 6, "Song", "s"),
        ], "onyms": located(("d", 7), ("s", 6))}),
        # A backslash document: its milestones are found all the same.
        ('\\\\\\!demo\n\nx \\("v:3") \\(o)\n', {"milestones": located(("v:3", 3)), "onyms": located(("o", 3))}),
        # Line ends: CRLF and LF give the same lines; a lone CR stays in its line.
        ("@@@!demo\r\n\r\n@# A\r\nx @(o)\r\n#@\r\n", {"blocks": [block("para", "#", "section", 0, 3, 5, "A")], "onyms": located(("o", 4))}),
        ("@@@!demo\n\nx\ry @(o)\n", {"onyms": located(("o", 3))}),
        # Not walked: verbatim blocks and axioma contents, whose blocks are
        # still listed.
        ('@@@!demo\n\n@@@"\n@(v)\n"@@@\n\n@@@:\n@# Q\n@(w)\n#@\n:@@@(q)\n\nx @@:@(z):@@(k) @(a)\n',
         {"blocks": [block("para", "#", "section", 1, 8, 10, "Q")], "onyms": located(("a", 13))}),
    ],
)
def test_outline_cases(path, text, expected):
    result = velra.outline(text, path)
    for key, value in expected.items():
        assert result[key] == value, key


def test_outline_lines_refer_to_the_normalized_text(path):
    composed = "@@@!demo\n\n@# Caf\u00e9\n\u00e9 @(a1)\n#@\n"
    decomposed = unicodedata.normalize("NFD", composed)
    assert decomposed != composed
    result = velra.outline(decomposed, path)
    assert result == velra.outline(composed, path)
    assert result["blocks"][0]["lemma"] == "Caf\u00e9"
    assert result["onyms"] == located(("a1", 4))


ENGLOSSIS = """@@@!demo

@@@!(other)
@# Inner
@+
See @{pointer}(p1) and @^(p2).
+@
#@
!@@@(eg).x
"""


def test_englossis_contents_are_named_after_their_own_dialektos(path):
    result = velra.outline(ENGLOSSIS, path)
    assert result["blocks"] == [
        block("englossis", "other", None, 0, 3, 9, "", "eg", ["x"]),
        block("para", "#", "chapter", 1, 4, 8, "Inner"),
        block("para", "+", "aside", 2, 5, 7),
    ]
    assert result["deixes"] == located(("^(p1)", 6), ("^(p2)", 6))


def test_englossis_id_is_not_read_as_a_sim_symbol(tmp_path):
    # odd has a sim whose symbol, by renaming on import, is the text "demo".
    write_files(tmp_path, {"odd.lektos": "@@@!velra\n\n@@::demo::# demo\n"})
    write_files(tmp_path)
    result = velra.outline("@@@!odd\n\n@@@!(demo)\ntext\n!@@@\n", str(tmp_path / "doc.vld"))
    assert result["blocks"] == [block("englossis", "demo", None, 0, 3, 5)]


@pytest.mark.parametrize(
    "text, message",
    [
        ("@@@!velra\n", "doc.vld:1:1: invalid dialektos declaration: `velra` declares a dialektos "
         "definition file, not a document; process it as a definition"),
        ("@@@!velra@2\n\n@=== x\n", "doc.vld:1:1: invalid dialektos declaration: `velra` declares a dialektos "
         "definition file, not a document; process it as a definition"),
        ("", "missing dialektos declaration on the first content line"),
        ("@@@!nowhere\n", "cannot resolve dialektos `nowhere`: no local .lektos/.dia file"),
    ],
)
def test_outline_errors(tmp_path, monkeypatch, text, message):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(velra.VelraError) as err:
        velra.outline(text)
    assert str(err.value) == message


def test_deepest_documents_in_a_thread_with_a_small_stack(path):
    # Nesting costs heap, not stack: such a thread outlines what the main
    # thread does, with the items found deepest down.
    sources = [
        # blocks and inlines share one count of levels
        "@@@!demo\n\n" + "@# T\n" * 500 + "@*" * 500 + "@(deep) @>(x)" + "*@(b1)" * 500 + "\n" + "#@(s)\n" * 500,
        "@@@!demo\n\n" + "@@@!(other)\n" * 1000 + "@^(n1) and @(a1)\n" + "!@@@\n" * 1000,
    ]

    def run():
        return [velra.outline(source, path) for source in sources]

    results = run()
    assert run_in_small_stack(run, 64 * 1024) == results
    assert [len(r["blocks"]) for r in results] == [500, 1000]
    assert results[0]["onyms"][500:502] == [{"key": "deep", "line": 503}, {"key": "b1", "line": 503}]
