"""A standard dialektos is parsed once per process and shared: these check that
whatever the caller can change is still read every call, so that sharing never
shows."""

import subprocess
import sys
import threading

import pytest

import velra

HEAD = "@@@!velra\n"
# A sim no standard dialektos defines, so that its presence tells which text was read.
MINE = HEAD + "@=== mine\n@+=+ grammata +=+@\n===@\n"
USES_MINE = "@@@!orvesta\n\n@+=+x+=+@\n"
# orvesta and everything it imports, transitively (all as whole imports).
ORVESTA_CLOSURE = ["orvesta", "koine", "vl-prosa", "vl-poesia", "vl-drama"]


def failure(call):
    with pytest.raises(velra.VelraError) as info:
        call()
    return str(info.value)


@pytest.mark.parametrize("ext", [".lektos", ".dia"])
@pytest.mark.parametrize("replaced", ORVESTA_CLOSURE)
def test_a_local_file_replaces_a_standard_id_at_every_level(tmp_path, replaced, ext):
    standard = velra.dialektos("orvesta")
    doc = str(tmp_path / "doc.vld")
    sources = {replaced + ext: MINE}
    # Calls with and without the local file, in turn: neither leaks into the other.
    for _ in range(2):
        local = velra.dialektos("orvesta", sources=sources)
        assert "@=== mine\n" in local and local != standard
        assert velra.dialektos("orvesta") == standard
        (tmp_path / (replaced + ext)).write_text(MINE)
        assert velra.dialektos("orvesta", dir=str(tmp_path)) == local
        assert velra.check(USES_MINE, path=doc) == "document"
        (tmp_path / (replaced + ext)).unlink()
        assert velra.dialektos("orvesta", dir=str(tmp_path)) == standard
        assert failure(lambda: velra.check(USES_MINE, path=doc)).startswith(doc + ":3:")


def test_a_local_koine_beside_the_document_still_wins(tmp_path):
    (tmp_path / "koine.lektos").write_text(MINE)
    doc = str(tmp_path / "doc.vld")
    text = "@@@!orvesta\n\n@*x*@\n"
    assert failure(lambda: velra.check(text, path=doc)) == doc + ":3:1: undefined sim `@*`"
    assert velra.check(text) == "document"
    assert failure(lambda: velra.check(text, path=doc)) == doc + ":3:1: undefined sim `@*`"


@pytest.mark.parametrize(
    "root, sources, message",
    [
        (
            "orvesta",
            {"koine.lektos": HEAD + "@@::orvesta\n"},
            "std:/orvesta.dia:7:1: transclusion cycle through dialektos inheritance cycle through `orvesta`",
        ),
        # cycles closing through a local file under a standard import
        (
            "orvesta",
            {"a.lektos": HEAD + "@@::orvesta\n", "vl-drama.dia": HEAD + "@@::a\n"},
            "std:/orvesta.dia:13:1: transclusion cycle through dialektos inheritance cycle through `orvesta`",
        ),
        (
            "a",
            {"a.lektos": HEAD + "@@::orvesta\n", "vl-drama.dia": HEAD + "@@::a\n"},
            "a.lektos:2:1: transclusion cycle through dialektos inheritance cycle through `a`",
        ),
        # a broken local file under a standard import is read, not skipped
        (
            "orvesta",
            {"vl-poesia.dia": HEAD + "?\n"},
            "std:/orvesta.dia:11:1: invalid dialektos definition: unexpected line: `?`",
        ),
    ],
)
def test_cycles_and_errors_through_standard_imports(root, sources, message):
    assert failure(lambda: velra.dialektos(root, sources=sources)) == message
    assert velra.dialektos("orvesta").startswith(HEAD)


def test_a_standard_import_inside_a_local_definition_sees_local_files():
    sources = {"t.lektos": HEAD + "@@::vl-markdown\n", "vl-html.lektos": HEAD}
    assert failure(lambda: velra.dialektos("t", sources=sources)) == "t.lektos:2:1: undefined sim `/`"
    plain = velra.dialektos("t", sources={"t.lektos": HEAD + "@@::vl-markdown\n"})
    assert plain.replace("@@@!velra", "") == velra.dialektos("vl-markdown").replace("@@@!velra", "")


@pytest.mark.parametrize("n, last, ok", [(998, "orvesta", True), (999, "orvesta", False), (999, "koine", True)])
def test_a_standard_import_at_the_end_of_a_long_chain_counts_its_own_imports(n, last, ok):
    files = {f"d{i}.lektos": HEAD + f"@@::d{i + 1}\n" for i in range(n - 1)}
    files[f"d{n - 1}.lektos"] = HEAD + f"@@::{last}\n"
    if ok:
        assert velra.dialektos("d0", sources=files).replace(HEAD, "") == velra.dialektos(last).replace(HEAD, "")
    else:
        assert failure(lambda: velra.dialektos("d0", sources=files)) == (
            "d0.lektos:2:1: dialektos imports: nesting deeper than 1000 levels"
        )


def test_a_directory_entry_that_is_no_file_replaces_nothing(tmp_path):
    (tmp_path / "koine.lektos").mkdir()
    assert velra.dialektos("orvesta", dir=str(tmp_path)) == velra.dialektos("orvesta")


FIRST_USE = r"""
import sys, threading, velra
ids = velra.std_dialektoi()
out = {}
def run(i):
    d = ids[i % len(ids)]
    out[i] = (velra.dialektos(d), velra.check("@@@!%s\n\nx\n" % d), velra.dialektos(d, sources={"koine.dia": "@@@!velra\n"}))
threads = [threading.Thread(target=run, args=(i,)) for i in range(2 * len(ids))]
for t in threads: t.start()
for t in threads: t.join()
for i in range(len(ids)):
    assert out[i] == out[i + len(ids)]
    assert out[i][0] == velra.dialektos(ids[i]) and out[i][1] == "document"
print("ok")
"""


def test_first_use_from_many_threads_at_once():
    # In a fresh process, so that the threads race to parse each text first.
    done = subprocess.run([sys.executable, "-c", FIRST_USE], capture_output=True, text=True, timeout=120)
    assert done.stdout == "ok\n", done.stderr


def test_calls_from_many_threads_agree():
    ids = velra.std_dialektoi()
    expected = {d: (velra.dialektos(d), velra.dialektos(d, sources={"koine.dia": MINE})) for d in ids}
    seen = []

    def run(d):
        for _ in range(20):
            seen.append((d, (velra.dialektos(d), velra.dialektos(d, sources={"koine.dia": MINE}))))

    threads = [threading.Thread(target=run, args=(d,)) for d in ids]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(seen) == 20 * len(ids) and all(out == expected[d] for d, out in seen)


def test_in_a_legacy_sub_interpreter():
    testcapi = pytest.importorskip("_testcapi")
    code = (
        "import velra\n"
        "assert velra.check('@@@!orvesta\\n\\n@*x*@\\n') == 'document'\n"
        "assert velra.outline('@@@!koine\\n\\n@/x/@\\n')['dialektos'] == 'koine'\n"
        "assert 'mine' in velra.dialektos('orvesta', sources={'koine.dia': %r})\n" % MINE
    )
    assert testcapi.run_in_subinterp(code) == 0
    assert testcapi.run_in_subinterp(code) == 0
    assert velra.check("@@@!orvesta\n\n@*x*@\n") == "document"
