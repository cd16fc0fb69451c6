import inspect
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

import velra

FUNCTIONS = ["version", "check", "brachy", "plero", "outline", "endo", "dialektos", "std_dialektoi"]


def test_all_lists_members_in_order():
    assert velra.__all__ == FUNCTIONS + ["VelraError"]
    for name in velra.__all__:
        assert hasattr(velra, name)


def test_version_is_the_package_version():
    pyproject = (pathlib.Path(__file__).resolve().parent.parent / "pyproject.toml").read_text()
    assert velra.version() == re.search(r'^version = "([^"]+)"$', pyproject, re.M).group(1)


@pytest.mark.parametrize(
    "name, signature",
    [
        ("version", "()"),
        ("check", "(text, path='doc.vld')"),
        ("brachy", "(text, path='doc.vld')"),
        ("plero", "(text, lang=None, path='doc.vld')"),
        ("outline", "(text, path='doc.vld')"),
        ("endo", "(format, text, scheme=None)"),
        ("dialektos", "(id, dir=None, sources=None)"),
        ("std_dialektoi", "()"),
    ],
)
def test_signatures_come_from_doc_strings(name, signature):
    fn = getattr(velra, name)
    assert str(inspect.signature(fn)) == signature
    assert fn.__module__ == "velra"
    # The visible doc has the signature line stripped off.
    assert not fn.__doc__.startswith(name + "(")


def test_doc_strings_exact():
    assert velra.brachy.__doc__ == (
        "Rewrite a document in the brachygraphic spelling (sim symbols;\nthe canonical spelling)."
    )
    assert velra.endo.__doc__.splitlines() == [
        "Foreign format -> canonical velra (brachygraphic spelling).",
        "Formats: markdown | html | rst | org | djot | docbook | bibtex",
        "| jats | tei | usfm | usx | osis. `scheme` applies a",
        "versification milestone scheme (usfm/usx/osis only).",
    ]


def test_exception_class():
    E = velra.VelraError
    assert issubclass(E, Exception)
    assert E.__module__ == "velra" and E.__name__ == "VelraError"
    assert E.__doc__ == "An velra error."


def test_reimport_shares_the_exception_class():
    first = velra
    del sys.modules["velra"]
    try:
        import velra as second

        assert second is not first
        assert second.VelraError is first.VelraError
    finally:
        sys.modules["velra"] = first


def test_raised_error_carries_one_message():
    with pytest.raises(velra.VelraError) as info:
        velra.dialektos("koine", dir=".", sources={})
    assert info.value.args == ("dir and sources are mutually exclusive",)
    assert str(info.value) == "dir and sources are mutually exclusive"


@pytest.mark.parametrize(
    "call, param",
    [
        (lambda: velra.check(1), "text"),
        (lambda: velra.check("x", None), "path"),
        (lambda: velra.check("x", path=b"doc.vld"), "path"),
        (lambda: velra.brachy(None), "text"),
        (lambda: velra.plero("x", 3), "lang"),
        (lambda: velra.plero("x", None, None), "path"),
        (lambda: velra.outline("x", path=1.5), "path"),
        (lambda: velra.endo(None, "x"), "format"),
        (lambda: velra.endo("markdown", 1), "text"),
        (lambda: velra.endo("usfm", "x", scheme=1), "scheme"),
        (lambda: velra.dialektos(1), "id"),
        (lambda: velra.dialektos("x", dir=1), "dir"),
        (lambda: velra.dialektos("x", sources=[]), "sources"),
        (lambda: velra.dialektos("x", sources={1: "a"}), "sources"),
        (lambda: velra.dialektos("x", sources={"a": 1}), "sources"),
    ],
)
def test_conversion_errors_name_the_parameter(call, param):
    with pytest.raises(TypeError, match=r"\b%s\b" % param):
        call()


@pytest.mark.parametrize("sources, entry", [({1: "a"}, "int key"), ({"a": 1.5}, "float value")])
def test_sources_entries_of_another_type(sources, entry):
    with pytest.raises(TypeError) as info:
        velra.dialektos("x", sources=sources)
    assert str(info.value) == f"dialektos() argument 'sources' must be dict of str to str, not dict with {entry}"


def test_first_failing_parameter_wins():
    with pytest.raises(TypeError, match="'format'"):
        velra.endo(1, 2, 3)


@pytest.mark.parametrize(
    "call",
    [
        lambda: velra.check(),
        lambda: velra.check("x", nope=1),
        lambda: velra.check("x", "p", "extra"),
        lambda: velra.check("x", text="y"),
        lambda: velra.version(1),
        lambda: velra.std_dialektoi(x=1),
    ],
)
def test_argument_errors(call):
    with pytest.raises(TypeError):
        call()


@pytest.mark.parametrize(
    "call",
    [
        lambda: velra.check("\ud800"),
        lambda: velra.check("x", path="a\udfff"),
        lambda: velra.endo("markdown", "a\ud800b"),
        lambda: velra.dialektos("x", sources={"a.lektos": "\udc00"}),
        lambda: velra.dialektos("x", sources={"\udc00": "a"}),
    ],
)
def test_lone_surrogates_are_refused(call):
    with pytest.raises(UnicodeEncodeError):
        call()


def test_same_extension_loads_in_a_fresh_interpreter():
    out = subprocess.run(
        [sys.executable, "-c", "import velra; print(velra.version())"],
        capture_output=True,
        text=True,
        check=True,
    )
    assert out.stdout.strip() == "0.3.1"


TWO_COPIES = """
import importlib.util, sys
copies = []
for path in sys.argv[1:]:
    spec = importlib.util.spec_from_file_location("velra", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    copies.append(module)
for module in copies + copies[:1]:
    print(module.check("@@@!koine\\n\\n@# T\\nx @*y*@\\n#@\\n"), module.brachy("@@@!koine\\n\\n@{title}x{title}@\\n"))
"""


def test_two_copies_of_the_extension_in_one_process(tmp_path):
    # Each copy keeps its core to itself: a symbol one of them exported would
    # bind the other's calls to its own state.
    name = pathlib.Path(velra.__file__).name
    copies = []
    for folder in ("one", "two"):
        (tmp_path / folder).mkdir()
        copies.append(str(shutil.copy(velra.__file__, tmp_path / folder / name)))
    out = subprocess.run([sys.executable, "-c", TWO_COPIES, *copies], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout == "document @@@!koine\n\n@=x=@\n\n" * 3


def available_memory():
    try:
        with open("/proc/meminfo") as f:
            for line in f:
                if line.startswith("MemAvailable:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


# Each case builds a str of up to 1 GiB, and the last one encodes it too.
@pytest.mark.skipif(available_memory() < 6 * 2**30, reason="needs 6 GiB of free memory")
@pytest.mark.parametrize(
    "char, count, message",
    [
        # More code points than the limit has bytes: refused before any copy.
        ("x", 2**30 + 1, "input text of 1073741825 bytes is too large (the limit is 1 GiB)"),
        ("\xe9", 2**30 + 1, "input text of more than 1073741825 bytes is too large (the limit is 1 GiB)"),
        # Under the limit in code points, over it in UTF-8.
        ("\xe9", 2**29 + 1, "input text of 1073741826 bytes is too large (the limit is 1 GiB)"),
    ],
)
def test_text_over_the_size_limit(char, count, message):
    text = char * count
    with pytest.raises(velra.VelraError) as info:
        velra.check(text)
    del text
    assert str(info.value) == message
