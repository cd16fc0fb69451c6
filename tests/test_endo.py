import pytest

import velra

FORMATS = ["rst", "org", "tei", "usx", "html", "djot", "jats", "usfm", "osis", "bibtex", "docbook", "markdown"]
SCHEME_FORMATS = {"usfm", "usx", "osis"}


@pytest.mark.parametrize(
    "word", ["Markdown", "md", "HTML", " tei", "tei ", "", "markdown\0", "mark", "markdownx", "USFM"]
)
def test_format_words_are_exact(word):
    with pytest.raises(velra.VelraError) as info:
        velra.endo(word, "x")
    assert info.value.args == ("unsupported endo format: " + word,)


def test_unsupported_format_is_refused_before_the_text_is_looked_at():
    with pytest.raises(velra.VelraError, match="^unsupported endo format: md$"):
        velra.endo("md", ">" * 5000, scheme="x")


@pytest.mark.parametrize("word", FORMATS)
def test_every_format_word_is_known(word):
    # Every importer is built; none of the words is "unsupported".
    try:
        out = velra.endo(word, "")
    except velra.VelraError as e:
        assert not str(e).startswith("unsupported endo format")
    else:
        assert out.startswith("@@@!")


@pytest.mark.parametrize("scheme", ["kjv", "", " "])
def test_scheme_only_for_scripture_formats(scheme):
    with pytest.raises(velra.VelraError) as info:
        velra.endo("markdown", "# x", scheme=scheme)
    assert info.value.args == ("scheme applies to usfm/usx/osis only",)


def test_scheme_none_is_no_scheme():
    text = "# Title\n\nbody *em*\n"
    assert velra.endo("markdown", text, scheme=None) == velra.endo("markdown", text)
    assert velra.endo("markdown", text, None) == velra.endo(format="markdown", text=text)


def test_import_error_wins_over_scheme_error():
    with pytest.raises(velra.VelraError) as info:
        velra.endo("markdown", ">" * 2000, scheme="kjv")
    assert str(info.value) == "markdown import: nesting deeper than 1000 levels"


def test_output_header_has_the_fixed_id_and_no_version():
    assert velra.endo("markdown", "") == "@@@!vl-markdown\n"
    assert velra.endo("markdown", "x").startswith("@@@!vl-markdown\n\n")


def test_text_is_normalized():
    # Texts are put in NFC, as the document reader reads them.
    assert velra.endo("markdown", "e\u0301 \u00e9") == "@@@!vl-markdown\n\n\u00e9 \u00e9\n"
