"""Genoses and onyms that importers take from foreign markup must read back."""

import pytest

import velra


def imported(fmt, text):
    """The import, after checking that it reads back and is canonical."""
    out = velra.endo(fmt, text)
    velra.check(out)
    assert velra.brachy(out) == out
    return out


def body(fmt, text):
    out = imported(fmt, text)
    return out[out.index("\n\n") + 2 :]


CODE_INFO = [
    # Markdown: the info text's first word, as written
    ("markdown", "```python\nx\n```", "python"),
    ("markdown", "```c++\nx\n```", None),
    ("markdown", "```Python 3\nx\n```", None),
    ("markdown", "```{note}\nx\n```", None),
    ("markdown", '```js { title="C" }\nx\n```', "js"),
    ("markdown", "```py\u00a0x\nx\n```", "py"),
    ("markdown", "```scene-2 extra\nx\n```", "scene-2"),
    ("markdown", "```x--y\nx\n```", None),
    ("markdown", "```2nd\nx\n```", None),
    # Djot and Org lowercase first
    ("djot", "``` Shell \nx\n```", "shell"),
    ("djot", "```=html\nx\n```", None),
    ("djot", "```Python 3\nx\n```", "python"),
    ("djot", "```c#\nx\n```", None),
    ("org", "#+begin_src Python -n\nx\n#+end_src", "python"),
    ("org", "#+begin_src c++\nx\n#+end_src", None),
    ("org", "#+BEGIN_SRC Emacs-Lisp\nx\n#+END_SRC", "emacs-lisp"),
    ("org", "#+begin_src objective_c\nx\n#+end_src", None),
]


@pytest.mark.parametrize("fmt, text, genos", CODE_INFO)
def test_code_block_genos_is_the_info_word_when_valid(fmt, text, genos):
    suffix = "" if genos is None else "." + genos
    assert body(fmt, text) == '@@@"\nx\n"@@@' + suffix + "\n"


CLASS_WORDS = [
    ("<div class='note wide'><p>a</p></div>", "@_\na\n_@.note.wide\n"),
    ("<div class='note Wide x_y x--y 2nd ok'><p>a</p></div>", "@_\na\n_@.note.ok\n"),
    ("<div class='Wide'><p>a</p></div>", "@_\na\n_@\n"),
    ("<p><span class='A b c-'>x</span> y</p>", "@,x,@.b y\n"),
    ("<p><span class='A'>x</span>.y</p>", "@,x,@|.y\n"),
    ("<div class='verse B c'><p class='strophe'>x</p></div>", "@~\nx\n~@.c\n"),
    ("<div class='table Grid'><p class='strophe'>x</p></div>", "@~\nx\n~@.table\n"),
]


@pytest.mark.parametrize("text, expected", CLASS_WORDS)
def test_html_class_words_that_are_no_genos_are_left_out(text, expected):
    assert body("html", text) == expected


@pytest.mark.parametrize("text", ["@Misc{k, title={x}}", "@inProceedings{k}"])
def test_bibtex_entry_type_reads_back(text):
    assert body("bibtex", text).endswith("&@." + text[1 : text.index("{")].lower() + "\n")
