import pytest

import velra
from dialektos_samples import DEMO, write_files
from helpers import run_in_small_stack


@pytest.fixture
def path(tmp_path):
    return str(write_files(tmp_path) / "doc.vld")


def doc(*lines, header="@@@!demo"):
    return "\n".join((header, "") + lines) + "\n"


MIXED = doc(
    "@#(2) Intro",
    "Some @*bold*@(b1).em text, see @^(n1) and @>(x).",
    "",
    "@~ Poem",
    "one",
    "two",
    "",
    "three",
    "~@ Caption",
    "#@(intro)",
    "",
    "@^",
    "A note.",
    "^@",
)


def mixed_plero(section, emphasis, note):
    return doc(
        "@{%s}(2) Intro" % section,
        "Some @{%s}bold{%s}@(b1).em text, see @{%s}(n1) and @{ref}(x)." % (emphasis, emphasis, note),
        "",
        "@{verse} Poem",
        "one",
        "two",
        "",
        "three",
        "{verse}@ Caption",
        "{%s}@(intro)" % section,
        "",
        "@{%s}" % note,
        "A note.",
        "{%s}@" % note,
    )


PLAIN = doc("Just text.", "", "More text.")

AXIOMAS = doc("@@@:", "Quoted @*x*@.", ":@@@(q1)", "", "Inline @@:kept @*y*@:@@(q2) and @*z*@.")

CONTAINERS = doc(
    "@@@.", "@# Inside", "text", "#@", ".@@@(d1)", "", '@@@"', "@*raw*@", '"@@@', "@@@@(fig.png)"
)

# The englossis contents are in `other`, whose `#`, `*` and `^` are not
# demo's sims of those symbols, and whose `+` demo does not have.
ENGLOSSIS = doc(
    "@# Outer", "@@@!(other)", "@# Inner", "@+", "Aside @*x*@ @^(p1).", "+@", "#@", "!@@@", "#@"
)


def englossis_plero(outer, strong):
    return doc(
        "@{%s} Outer" % outer,
        "@@@!(other)",
        "@{chapter} Inner",
        "@{aside}",
        "Aside @{%s}x{%s}@ @{pointer}(p1)." % (strong, strong),
        "{aside}@",
        "{chapter}@",
        "!@@@",
        "{%s}@" % outer,
    )


BACKSLASH = "\\\\\\!demo\n\n\\# T\nx \\*y*\\\n#\\\n"
LOCALIZED_INPUT = doc("@{abschnitt} T", "x @{betonung}y{betonung}@", "{abschnitt}@")
SECTION_T = doc("@{section} T", "x @{emphasis}y{emphasis}@", "{section}@")

WELL_FORMED = [PLAIN, MIXED, AXIOMAS, CONTAINERS, ENGLOSSIS, BACKSLASH, LOCALIZED_INPUT]


@pytest.mark.parametrize(
    "text, lang, expected",
    [
        (PLAIN, None, PLAIN),
        (PLAIN, "de", PLAIN),
        (MIXED, None, mixed_plero("section", "emphasis", "note")),
        (MIXED, "de", mixed_plero("abschnitt", "betonung", "fussnote")),
        # The fr glossa names the section only; the others keep their names.
        (MIXED, "fr", mixed_plero("partie", "emphasis", "note")),
        (AXIOMAS, None, doc("@@@:", "Quoted @*x*@.", ":@@@(q1)", "", "Inline @@:kept @*y*@:@@(q2) and @{emphasis}z{emphasis}@.")),
        (CONTAINERS, None, doc("@@@.", "@{section} Inside", "text", "{section}@", ".@@@(d1)", "", '@@@"', "@*raw*@", '"@@@', "@@@@(fig.png)")),
        (ENGLOSSIS, None, englossis_plero("section", "strong")),
        (ENGLOSSIS, "de", englossis_plero("abschnitt", "stark")),
        # other has no fr glossa: its primary names stand inside.
        (ENGLOSSIS, "fr", englossis_plero("partie", "strong")),
        (BACKSLASH, None, SECTION_T),
        (LOCALIZED_INPUT, None, SECTION_T),
        (SECTION_T, "de", LOCALIZED_INPUT),
    ],
)
def test_plero_text(path, text, lang, expected):
    assert velra.plero(text, lang, path) == expected
    assert velra.plero(text, lang=lang, path=path) == expected


def test_lang_none_is_lang_omitted(path):
    assert velra.plero(MIXED, None, path=path) == velra.plero(MIXED, path=path)


@pytest.mark.parametrize("text", WELL_FORMED)
@pytest.mark.parametrize("lang", [None, "de", "fr"])
def test_plero_reads_back_as_the_same_document(path, text, lang):
    pleroed = velra.plero(text, lang, path)
    assert velra.check(pleroed, path) == "document"
    assert velra.brachy(pleroed, path) == velra.brachy(text, path)
    assert velra.plero(pleroed, lang, path) == pleroed


@pytest.mark.parametrize(
    "text, lang, message",
    [
        (PLAIN, "es", "cannot resolve dialektos `demo.es.glossa`: no local .lektos/.dia file"),
        (MIXED, "es", "cannot resolve dialektos `demo.es.glossa`: no local .lektos/.dia file"),
        (PLAIN, "", "cannot resolve dialektos `demo..glossa`: no local .lektos/.dia file"),
        ("@@@!velra\n", None, "definition source: this operation applies to documents"),
        ("@@@!velra\n", "es", "definition source: this operation applies to documents"),
    ],
)
def test_plero_errors(path, text, lang, message):
    with pytest.raises(velra.VelraError) as err:
        velra.plero(text, lang, path)
    assert str(err.value) == message


def test_parse_errors_are_raised(path):
    with pytest.raises(velra.VelraError) as err:
        velra.plero(doc("@*open"), "es", path)
    assert str(err.value).startswith(path + ":3:")


DUP = """@@@!velra

@=== mark
@* grammata *@
===@

@=== mark
@** grammata **@
===@

@=== section
@# [lemma]
grammata
#@
===@
"""


@pytest.mark.parametrize(
    "files, text, lang, result",
    [
        # Two sims named alike: neither can be addressed by its name.
        ({"dup.lektos": DUP}, doc("@# T", "x @**y**@", "#@", header="@@@!dup"),
         None, "sim name `mark` is not unambiguously addressable in `dup`"),
        ({"dup.lektos": DUP}, doc("@# T", "x @*y*@", "#@", header="@@@!dup"),
         None, "sim name `mark` is not unambiguously addressable in `dup`"),
        ({"dup.lektos": DUP}, doc("@# T", "x", "#@", header="@@@!dup"),
         None, doc("@{section} T", "x", "{section}@", header="@@@!dup")),
        # A glossa name equal to another sim's name makes both ambiguous,
        # with or without that language.
        ({"demo.lektos": DEMO, "demo.xx.glossa": "@@@!velra-glossa\n@=demo=>xx\n@* section\n"},
         doc("x @*y*@"), "xx", "sim name `section` is not unambiguously addressable in `demo`"),
        ({"demo.lektos": DEMO, "demo.xx.glossa": "@@@!velra-glossa\n@=demo=>xx\n@* section\n"},
         doc("@# T", "x", "#@"), None, "sim name `section` is not unambiguously addressable in `demo`"),
        ({"demo.lektos": DEMO, "demo.xx.glossa": "@@@!velra-glossa\n@=demo=>xx\n@* section\n"},
         doc("x @*y*@"), None, doc("x @{emphasis}y{emphasis}@")),
    ],
)
def test_names_that_do_not_lead_back(tmp_path, files, text, lang, result):
    path = str(write_files(tmp_path, files) / "doc.vld")
    if result.startswith("@@@!"):
        assert velra.plero(text, lang, path) == result
    else:
        with pytest.raises(velra.VelraError) as err:
            velra.plero(text, lang, path)
        assert str(err.value) == result


def test_standard_dialektos_has_no_glossa(tmp_path):
    with pytest.raises(velra.VelraError) as err:
        velra.plero("@@@!koine\n\nText.\n", "de", str(tmp_path / "doc.vld"))
    assert str(err.value) == "cannot resolve dialektos `koine.de.glossa`: no local .lektos/.dia file"


def document_sources():
    import test_documents

    return [source for source, _ in test_documents.WELL_FORMED + test_documents.ROUND_TRIPS]


@pytest.mark.parametrize("source", document_sources())
def test_documents_read_back_after_respelling(source):
    pleroed = velra.plero(source)
    assert velra.brachy(pleroed) == velra.brachy(source)
    assert velra.plero(pleroed) == pleroed


@pytest.mark.parametrize(
    "body",
    [
        "@@@.\n" * 900 + "x\n" + ".@@@\n" * 900,
        "@# T\n" * 900 + "x @*y*@\n" + "#@\n" * 900,
        "@@@!(koine)\n" * 900 + "x\n" + "!@@@\n" * 900,
        "@@@.\n" * 500 + "@*" * 490 + "x" + "*@" * 490 + "\n" + ".@@@\n" * 500,
    ],
)
def test_deep_documents(body):
    source = "@@@!koine\n\n" + body
    pleroed = velra.plero(source)
    assert velra.brachy(pleroed) == velra.brachy(source)
    assert len(velra.outline(source)["blocks"]) in (500, 900)


def test_deepest_documents_in_a_thread_with_a_small_stack(path):
    # Nesting costs heap, not stack: such a thread respells what the main
    # thread does, also where an englossis's names are looked up deepest.
    sources = [
        # blocks and inlines share one count of levels
        doc("@# T\n" * 500 + "@*" * 500 + "x" + "*@" * 500 + "\n" + "#@\n" * 500),
        doc("@@@!(other)\n" * 997 + "@# T\n@+\nx @*y*@\n+@\n#@\n" + "!@@@\n" * 997),
        doc("@@@!(koine)\n" * 1000 + "x\n" + "!@@@\n" * 1000),
    ]

    def run():
        return [velra.plero(source, lang, path) for source in sources for lang in (None, "de")]

    results = run()
    assert run_in_small_stack(run, 64 * 1024) == results
    assert "{betonung}" in results[1] and "{stark}" in results[3] and "{aside}" in results[2]


# Respelling goes on while the document is read: a failure it meets early
# still yields to a reading error further on, and is told without one.
@pytest.mark.parametrize(
    "files, text, lang, message",
    [
        ({"dup.lektos": DUP}, doc("x @*y*@", "", "later @*open", header="@@@!dup"), None, ":5:"),
        ({"dup.lektos": DUP}, doc("x @*y*@", "", "fine", header="@@@!dup"), None,
         "sim name `mark` is not unambiguously addressable in `dup`"),
        (None, doc("@*open"), "es", ":3:"),
        (None, "@@@!demo\n", "es", "cannot resolve dialektos `demo.es.glossa`: no local .lektos/.dia file"),
    ],
)
def test_reading_errors_come_before_respelling_errors(tmp_path, files, text, lang, message):
    path = str((write_files(tmp_path) if files is None else write_files(tmp_path, files)) / "doc.vld")
    with pytest.raises(velra.VelraError) as err:
        velra.plero(text, lang, path)
    assert str(err.value) == message if not message.startswith(":") else str(err.value).startswith(path + message)
