"""Genoses and onyms that importers take from foreign markup must read back."""

import random

import pytest

import velra
from helpers import endo


def body(fmt, text):
    out = endo(fmt, text)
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


USX_P = '<usx version="3.0"><book code="GEN"/><chapter number="1"/><para style="p">%s</para></usx>'
OSIS_V = (
    '<osis><osisText><div type="book" osisID="Gen"><chapter osisID="Gen.1">%s</chapter></div></osisText></osis>'
)


# A style or marker name that is no genos names no phrase: the text stays.
STYLE_NAMES = [
    ("usx", USX_P % 'a <char style="wj">b</char> c', "a @,b,@.wj c"),
    ("usx", USX_P % 'a <char style="x@.">b</char> c', "a b c"),
    ("usx", USX_P % 'a <char style="f|"> b</char> c', "a  b c"),
    ("usx", USX_P % 'a <char style="WJ">b</char>.y', "a b.y"),
    ("usx", USX_P % 'a<note style="f"><char style="fr">1.1</char><char style="x y">t</char></note>', "a@^@,1.1,@.fr|t^@.f"),
    ("usfm", "\\id GEN\n\\c 1\n\\p a \\WJ b\\WJ* c\n", "a b c"),
    ("usfm", "\\id GEN\n\\c 1\n\\p a \\1x b \\1x*c\n", "a b c"),
    ("osis", OSIS_V % '<p>a <seg type="x@.">b</seg> c</p>', "a b c"),
    ("osis", OSIS_V % '<p>a <seg type="x-v">b</seg> c</p>', "a @,b,@.x-v c"),
    ("osis", OSIS_V % '<lg><l level="2">a</l><l level="x y">b</l></lg>', "@,b,@.q1"),
]


@pytest.mark.parametrize("fmt, text, line", STYLE_NAMES)
def test_scripture_style_names_that_are_no_genos_name_no_phrase(fmt, text, line):
    assert line in endo(fmt, text).splitlines()


FOOTNOTES = [
    # (format, text, the onym of reference and target)
    ("markdown", "a [^my note] b\n\n[^my note]: text", "xmy_20xnote"),
    ("markdown", "a [^] b", "x_x"),
    # a valid onym keeps its spelling, unless another label's respelling could have it
    ("markdown", "a [^my_note] b\n\n[^my_note]: text", "my_note"),
    ("markdown", "a [^x_20x_y] b\n\n[^x_20x_y]: text", "x_20x_y"),
    ("markdown", "a [^x_5fx] b\n\n[^x_5fx]: text", "xx_5fx5fx"),
    ("markdown", "a [^x_x] b\n\n[^x_x]: text", "xx_5fxx"),
    ("markdown", "a [^xa_3ax] b\n\n[^xa_3ax]: text", "xxa_5fx3ax"),
    # no respelling escapes a letter, a leading zero or a code point beyond Unicode
    ("markdown", "a [^x_41x] b\n\n[^x_41x]: text", "x_41x"),
    ("markdown", "a [^x_020x] b\n\n[^x_020x]: text", "x_020x"),
    ("markdown", "a [^x_110000x] b\n\n[^x_110000x]: text", "x_110000x"),
    ("markdown", "a [^\u00e9t\u00e9] b\n\n[^\u00e9t\u00e9]: text", "\u00e9t\u00e9"),
    ("markdown", "a [^1.2] b\n\n[^1.2]: text", "1.2"),
    ("markdown", "a [^a.] b\n\n[^a.]: text", "xa_2ex"),
    ("markdown", "a [^(x)] b\n\n[^(x)]: text", "x_28xx_29x"),
    ("rst", "a [#]_ b\n\n.. [#] text", "x_x"),
    ("rst", "a [#my note]_ b\n\n.. [#my note] text", "xmy_20xnote"),
    ("rst", "a [#f1]_ b\n\n.. [#f1] text", "f1"),
    ("rst", "a [#f_1]_ b\n\n.. [#f_1] text", "f_1"),
    ("org", "a [fn:1] b\n\n[fn:1] text", "1"),
]


@pytest.mark.parametrize("fmt, text, onym", FOOTNOTES)
def test_footnote_reference_and_target_share_a_valid_onym(fmt, text, onym):
    out = endo(fmt, text)
    outline = velra.outline(out)
    assert [d["key"] for d in outline["deixes"]] == ["^(" + onym + ")"]
    # Every text but the empty label's defines its footnote.
    targets = [onym] if "\n" in text else []
    assert [o["key"] for o in outline["onyms"]] == targets


def footnote_onyms(labels):
    """The onym of each label's callout, after checking that its footnote has the same."""
    text = " ".join("[^%s]" % label for label in labels) + "\n"
    text += "".join("\n[^%s]: n%d\n" % (label, i) for i, label in enumerate(labels) if label)
    outline = velra.outline(endo("markdown", text))
    refs = [d["key"][2:-1] for d in outline["deixes"]]
    assert [o["key"] for o in outline["onyms"]] == [r for r, label in zip(refs, labels) if label]
    return refs


def test_different_labels_keep_different_onyms():
    labels = ["a b", "a-b", "a_b", "xa_20xb", "xa_5fxb", "", "a"]
    refs = footnote_onyms(labels)
    assert len(set(refs)) == len(labels)
    assert refs[labels.index("a-b")] == "a-b"
    assert refs[labels.index("a_b")] == "a_b"
    assert refs[labels.index("a")] == "a"


# Labels rich in what respellings are made of; no "]", which ends a callout.
LABEL_CHARS = "x_5f0a2b-.: )\u00e9\u0301\u00a0Z"


def label_sets(seed, count):
    rng = random.Random(seed)
    for _ in range(count):
        labels = ["".join(rng.choice(LABEL_CHARS) for _ in range(rng.randrange(9))) for _ in range(rng.randrange(11))]
        yield list(dict.fromkeys(labels))


@pytest.mark.parametrize("seed", range(4))
def test_the_onym_rule_is_injective(seed):
    for labels in label_sets(seed, 100):
        # The respellings are then labels of their own, beside the labels respelled.
        onyms = footnote_onyms(labels)
        labels = list(dict.fromkeys(labels + onyms))
        assert len(set(footnote_onyms(labels))) == len(labels), labels


@pytest.mark.parametrize("text", ["@Misc{k, title={x}}", "@inProceedings{k}"])
def test_bibtex_entry_type_reads_back(text):
    assert body("bibtex", text).endswith("&@." + text[1 : text.index("{")].lower() + "\n")
