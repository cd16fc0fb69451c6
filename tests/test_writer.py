"""What the writer writes reads back as the tree it was given: spellings
where a symbol, a suffix or a line could be read as something else."""

import random

import pytest

import velra


def canonical(text, path="doc.vld"):
    """brachy's text, checked to be accepted and a fixed point."""
    out = velra.brachy(text, path)
    assert velra.check(out, path) == "document"
    assert velra.brachy(out, path) == out
    return out


@pytest.mark.parametrize(
    "source, written",
    [
        # what follows a closer that ends a line of its group's content stays
        ("@@@!koine\n\n@*a\n*@ b\n", "@@@!koine\n\n@*a\n*@ b\n"),
        ("@@@!koine\n\n@*a\n*@.x b\n", "@@@!koine\n\n@*a\n*@.x b\n"),
        ("@@@!vl-docbook\n@*\n*@\n>", "@@@!vl-docbook\n\n@*\n*@\n>\n"),
        ("@@@!koine\n\n@*@**a\n**@\nb*@", "@@@!koine\n\n@*@**a\n**@\nb*@\n"),
        # an opening symbol that would run on into a longer one
        ("@@@!koine\n\n@{strong}{strong}@", "@@@!koine\n\n@*@@@//@@@*@\n"),
        ("@@@!vl-prosa\n\n@%@@@/ /@@@%@", "@@@!vl-prosa\n\n@%@@@//@@@%@\n"),
        ("@@@!koine\n\n@{strong}*x{strong}@", "@@@!koine\n\n@*@@@//@@@*x*@\n"),
        ("@@@!koine\n\n@{strong}*|@{strong}x{strong}@{strong}@",
         "@@@!koine\n\n@*@@@//@@@*|@*x*@*@\n"),
        # a deixis whose symbol and "(" spell another sim: only braces keep it
        ("@@@!vl-drama\n\n@{dialogue}(b)", "@@@!vl-drama\n\n@{dialogue}(b)\n"),
        ("@@@!orvesta\n\n@{dialogue}(b)", "@@@!orvesta\n\n@{dialogue}(b)\n"),
        ("@@@!vl-tei\n\na @{speech}(b)", "@@@!vl-tei\n\na @{speech}(b)\n"),
        # a genos that would run on into the closer
        ("@@@!vl-drama\n\n@{dialogue-line}@:[(b).s{dialogue-line}@", "@@@!vl-drama\n\n@:-@:[(b).s|-:@\n"),
        # a verbatim span is kept whole where its lines would not end the paragraph
        ('@@@!koine\n\n@^\na@@"(b)|@@/ c\n@@"d"@@.g\n^@', '@@@!koine\n\n@^\na@@"(b)|@@/ c\n@@"d"@@.g\n^@\n'),
        ('@@@!koine\n\n@# T\nx @@"a\n#b\n@@c"@@ y\n#@', '@@@!koine\n\n@# T\nx @@"a\n#b\n@@c"@@ y\n#@\n'),
        # symbols that read back as they stand are left as they are
        ("@@@!vl-drama\n\n@:-x-:@ @:[(b) @:((x)):@", "@@@!vl-drama\n\n@:-x-:@ @:[(b) @:((x)):@\n"),
        ("@@@!koine\n\n@**x**@ @*x*@ @*@*x*@*@", "@@@!koine\n\n@**x**@ @*x*@ @*@*x*@*@\n"),
    ],
)
def test_spellings_that_read_back(source, written):
    assert canonical(source) == written


@pytest.mark.parametrize(
    "source, written",
    [
        # "(digits)" after a block sim reads as a taxis only where the sim takes one
        ("@@@!koine\n\n@^(12) x\n", "@@@!koine\n\n@^(12) x\n"),
        ("@@@!koine\n\n@-(1) x\n", "@@@!koine\n\n@-(1) x\n"),
        ("@@@!koine\n\n|@#(1) x\n", "@@@!koine\n\n|@#(1) x\n"),
        ("@@@!koine\n\n@@@!(vl-drama)\n|@:=(2) x\n!@@@", "@@@!koine\n\n@@@!(vl-drama)\n|@:=(2) x\n!@@@\n"),
        ("@@@!vl-drama\n\n@@@!(koine)\n|@^(2) x\n!@@@", "@@@!vl-drama\n\n@@@!(koine)\n@^(2) x\n!@@@\n"),
        # past the first line a deixis would end the paragraph in any case
        ("@@@!koine\n\na\n|@^(12) x\n", "@@@!koine\n\na\n|@^(12) x\n"),
    ],
)
def test_joiner_before_a_deixis_at_a_line_start(source, written):
    assert canonical(source) == written


def test_imported_callout_needs_no_joiner():
    assert velra.endo("markdown", "[^1](x)") == "@@@!vl-markdown\n\n@^(1)|(x)\n"


@pytest.fixture
def paren_sims(tmp_path):
    """A dialektos whose symbols begin with "(", one of them with a
    glossa name only: such a symbol is written as the sim's name."""
    (tmp_path / "x.lektos").write_text(
        "@@@!velra\n\n@=== p\n@( grammata )@\n===@\n\n"
        "@=== q\n@(< grammata >)@\n===@\n\n@=== q\n@(<< grammata >>)@\n===@\n\n"
        "@=== b\n@(#[(taxis)] [lemma]\ngrammata\n#)@\n===@\n"
    )
    (tmp_path / "x.de.glossa").write_text("@@@!velra-glossa\n@=x=>de\n@(< spitz\n")
    return str(tmp_path / "doc.vld")


@pytest.mark.parametrize(
    "body, written",
    [
        ("@{p}a{p}@", "@{p}a{p}@\n"),
        ("@{spitz}a{spitz}@", "@{spitz}a{spitz}@\n"),
        ("@{b}(2) T\nx\n{b}@", "@{b}(2) T\nx\n{b}@\n"),
    ],
)
def test_symbol_beginning_with_a_parenthesis(paren_sims, body, written):
    assert canonical("@@@!x\n\n" + body, paren_sims) == "@@@!x\n\n" + written


@pytest.fixture
def closers(tmp_path):
    """Closers that other markup at a line start, or a backslash before
    them, could spell or spoil."""
    (tmp_path / "y.lektos").write_text(
        "@@@!velra\n\n@=== box\n@[\ngrammata\n]@\n===@\n\n@=== close\n@] grammata ]@\n===@\n\n"
        "@=== bar\n@+| grammata |+@\n===@\n\n@=== wall\n@| grammata |@\n===@\n"
    )
    (tmp_path / "z.lektos").write_text(
        "@@@!velra\n\n@=== aside\n@|[(taxis)]\ngrammata\n|@\n===@\n\n@=== part\n@#[(taxis)]\ngrammata\n#@\n===@\n"
    )
    return str(tmp_path / "doc.vld")


@pytest.mark.parametrize(
    "source",
    [
        # an endo-simmere closer that a line begins with, where it would
        # begin the enclosing block's closer
        "@@@!y\n\n@[\n@]a\n@@@//@@@]@ b\n]@\n",
        # a group's closer, then a node, where they would spell ".@@@"
        "@@@!y\n\n@@@.\n@@.\n.@@|@@\"c\"@@\n.@@@\n",
        # backslashes that end the content before a closer beginning with "|"
        "@@@!y\n\n@+|x\\\\|+@\n",
        # a "|" that ends a text before a node is escaped: no joiner after it
        "@@@!y\n\n@|a\\|@(o)|@\n",
        # where the joiner before a numbered deixis would begin the closer
        "@@@!z\n\n@|\n@@@//@@@@#(1) x\n|@\n",
        # or, with the deixis's sigil, end the endo-simmere it stands in
        "@@@!y\n\n@|a\n@@@//@@@@[(n) c|@\n",
    ],
)
def test_closers_kept_apart(closers, source):
    assert canonical(source, closers) == source


# Pieces that documents are made of: openers, closers and groups of the
# dialektos, both spellings, and the characters suffixes, joiners and
# escapes are made of, around and between them.
PIECES = {
    "koine": [
        "@*", "*@", "@**", "**@", "@{strong}", "{strong}@", "@{emphasis}", "{emphasis}@", "@^(1)", "@^(n)",
        "@#(2) T\n", "@# T\n", "\n#@", "\n#@(o) h", "@>(x)", "@(o)", '@("v:1")', '@@"c"@@', "@@.", ".@@",
        "@@..@@", "@@:", ":@@(o)", "@@(:r:)", "@@@/ c /@@@", "@@@//@@@", "@@/ c\n", "(o)", ".g", ".s-t",
        "|", "\\@", "\\|", "\\", "*", "-", "(", ".", "a", " ", "\n", "\n\n", "\r\n", "x y",
    ],
    "vl-drama": [
        "@:", ":@", "@:-", "-:@", "@:[", "]:@", "@:(", "):@", "@{dialogue}", "{dialogue}@",
        "@{dialogue-line}", "{dialogue-line}@", "@{dialogue}(b)", "@:[(b)", "@:=(1) A\n", "\n=:@",
        "@@..@@", "@@@//@@@", "(o)", ".s", "|", "\\@", "-", "(", ":", "a", " ", "\n", "\n\n",
    ],
}


@pytest.mark.parametrize("dialektos", sorted(PIECES))
def test_accepted_documents_stay_accepted_and_fixed(dialektos):
    rng = random.Random(dialektos)
    pieces = PIECES[dialektos]
    accepted = 0
    for _ in range(1500):
        body = "".join(rng.choice(pieces) for _ in range(rng.randint(1, 12)))
        source = "@@@!" + dialektos + "\n\n" + body
        try:
            velra.check(source)
        except velra.VelraError:
            continue
        accepted += 1
        canonical(source)
    assert accepted > 100


# A text is copied whole only when nothing in it needs escaping; texts of
# every length up to past 32 bytes, with the byte that needs it anywhere.
@pytest.mark.parametrize(
    "make",
    [
        lambda head, tail: head + "\\@" + tail,  # an escaped sigil
        lambda head, tail: head + tail + "\\\\@*x*@",  # backslashes before a node
        lambda head, tail: head + tail + "\\|@*x*@",  # a "|" before a node
    ],
)
def test_escapes_found_at_every_length_and_place(make):
    for size in range(40):
        for at in range(size + 1):
            text = "@@@!koine\n\n" + make("a" * at, "b" * (size - at)) + "\n"
            assert canonical(text) == text


# A long paragraph is handed to the writer in pieces as it is read (a piece
# is 256 top-level nodes, 128 of these units); around and across the piece
# boundaries it is written as it is whole.
UNIT = "@*a*@ "


@pytest.mark.parametrize("count", [127, 128, 129, 256])
@pytest.mark.parametrize(
    "twist",
    [
        "@*@@@//@@@*x*@ ",  # a symbol that would run on into a longer one
        "x@*a*@|(y) ",  # the joiner that keeps a text from reading as a suffix
        "a\\|@*b*@ ",  # a "|" ending a text before a node
        "a\\\\\\\\@*b*@ ",  # backslashes before a node
        "@^(1)|(o) ",  # a deixis, then an onym spelled as text
        "a\n|@^(2) b ",  # a deixis at a line start
        "\n",
    ],
)
def test_long_paragraph_written_as_whole(count, twist):
    source = "@@@!koine\n\n" + UNIT * count + twist + UNIT * 200 + "\n"
    assert canonical(source) == source
    # plero spells every sim by its name, which nothing runs on into
    plero = source.replace("@@@//@@@", "").replace("@*", "@{strong}").replace("*@", "{strong}@")
    assert velra.plero(source) == plero.replace("@^", "@{footnote}")


@pytest.mark.parametrize(
    "source, written",
    [
        # a final line break is kept by a comment after it
        ("@@@!koine\n\n" + UNIT * 300 + "@*a*@\n@@/\n", None),
        # carriage returns go with the line breaks after them
        ("@@@!koine\r\n\r\n" + "@*a*@ b\r\n" * 300, "@@@!koine\n\n" + "@*a*@ b\n" * 300),
        ("@@@!koine\n\n" + UNIT * 300 + "x\r", "@@@!koine\n\n" + UNIT * 300 + "x\n"),
        # lines trimmed at their start
        ("@@@!koine\n\n" + "  @*a*@\n" * 300, "@@@!koine\n\n" + "@*a*@\n" * 300),
        # in containers, which are written as they open and close once
        # they pass 64 KiB
        ("@@@!koine\n\n@# T\n" + UNIT * 12000 + "\n#@\n", None),
        ("@@@!koine\n\n@@@.\n@@@:\n" + UNIT * 12000 + "\n:@@@(q)\n.@@@(o)\n", None),
        ("@@@!koine\n\n@# T\n" + "a\n\n" * 30000 + "@@@!(vl-drama)\n" + "@:-a-:@ " * 12000 + "\n!@@@\n#@\n", None),
        # blocks before and after (no blank line before a line reference)
        ("@@@!koine\n\n@# T\nx\n#@\n\n" + UNIT * 300 + "\n\n@@@(a)\n", "@@@!koine\n\n@# T\nx\n#@\n\n" + UNIT * 300 + "\n@@@(a)\n"),
    ],
)
def test_long_paragraph_edges(source, written):
    assert canonical(source) == (written or source)


@pytest.fixture
def unaddressable(tmp_path):
    """A dialektos whose two sims share a name: plero cannot spell one of
    them, which only a glossa name reads."""
    (tmp_path / "x.lektos").write_text("@@@!velra\n\n@=== q\n@(< grammata >)@\n===@\n\n@=== q\n@(<< grammata >>)@\n===@\n")
    (tmp_path / "x.de.glossa").write_text("@@@!velra-glossa\n@=x=>de\n@(< spitz\n")
    return str(tmp_path / "doc.vld")


@pytest.mark.parametrize(
    "tail, message",
    [
        # a reading error late in the paragraph or the document comes first
        ("@{nope}", ":3:5401: undefined sim `{nope}`"),
        ("\n\n@@@@@", ":5:1: sigil run of 5 characters (maximum is four)"),
        ("", "sim name `q` is not unambiguously addressable in `x`"),
    ],
)
def test_long_paragraph_plero_errors_in_text_order(unaddressable, tail, message):
    source = "@@@!x\n\n" + "@{spitz}a{spitz}@ " * 300 + tail
    with pytest.raises(velra.VelraError) as e:
        velra.plero(source, None, unaddressable)
    assert str(e.value) == (unaddressable + message if message.startswith(":") else message)
    assert velra.plero(source.replace(tail, ""), "de", unaddressable) == velra.brachy(
        source.replace(tail, ""), unaddressable
    )


@pytest.mark.parametrize("call", [velra.brachy, velra.plero])
@pytest.mark.parametrize(
    "source, message",
    [
        ("@@@!koine\n\n" + UNIT * 300 + "@*b", "doc.vld:3:1804: unmatched sim `@*` (episim not found)"),
        ("@@@!koine\n\n" + "@*a*@\n" * 300 + "x @(", "doc.vld:303:5: unterminated onym anchor"),
    ],
)
def test_long_paragraph_reading_error_near_its_end(call, source, message):
    with pytest.raises(velra.VelraError) as e:
        call(source)
    assert str(e.value) == message


@pytest.mark.parametrize(
    "source, plero_end",
    [
        # an axioma keeps its symbols, an englossis is spelled in its own dialektos
        ("@@@!koine\n\n@@@:\n" + UNIT * 12000 + "\n:@@@(q)\n", UNIT * 3 + "\n:@@@(q)\n"),
        ("@@@!koine\n\n@# T\n@@@!(vl-drama)\n" + "@:-a-:@ " * 12000 + "\n!@@@\n#@ \n",
         "@{dialogue-line}a{dialogue-line}@ \n!@@@\n{section}@\n"),
    ],
)
def test_long_paragraph_in_containers_respelled(source, plero_end):
    assert velra.plero(source).endswith(plero_end)


@pytest.mark.parametrize("call", [velra.brachy, velra.plero])
@pytest.mark.parametrize(
    "source, message",
    [
        ("@@@!koine\n\n@# T\n" + UNIT * 12000, "doc.vld:3:1: unmatched sim `block closed by `#@` (opened near here)` (episim not found)"),
        ("@@@!koine\n\n@# T\n" + UNIT * 12000 + "@*\n#@\n", "doc.vld:4:72003: unmatched sim `@*` (episim not found)"),
        ("@@@!koine\n\n@# T\n" + "a\n\n" * 30000 + "@*\n#@\n", "doc.vld:60004:3: unmatched sim `@*` (episim not found)"),
    ],
)
def test_long_paragraph_in_a_container_reading_error(call, source, message):
    with pytest.raises(velra.VelraError) as e:
        call(source)
    assert str(e.value) == message


# A long verse block is handed to the writer line by line once it passes 512
# lines or 64 KiB; around and across that bound it is written as it is whole.
VERSE = "@@@!koine\n\n@@@= T @*t*@\n"


@pytest.mark.parametrize("count", [1, 511, 512, 513])
@pytest.mark.parametrize(
    "twist, written",
    [
        ("\n", None),  # a stanza break
        ("\n \n\t\n", "\n"),  # several in a row are one
        ("@@/ c /@@\n", ""),  # a line of comments alone is no line and no break
        ("x @@/ c /@@ \n", "x\n"),  # the end of a line is trimmed
        ("@*a*@ b @*c*@\n", None),
    ],
)
def test_long_verse_block_written_as_whole(count, twist, written):
    body = "a\n" * count + "%s" + "b @*c*@\n" * 200
    source = VERSE + body % twist + "=@@@(s) h @*d*@\n"
    expected = VERSE + body % (twist if written is None else written) + "=@@@(s) h @*d*@\n"
    assert canonical(source) == expected
    assert velra.plero(source) == expected.replace("@*", "@{strong}").replace("*@", "{strong}@")


@pytest.mark.parametrize(
    "source, written",
    [
        # blank lines at the edges are no breaks
        (VERSE + "\n" * 600 + "a\n" * 600 + "\n" * 600 + "=@@@\n", VERSE + "a\n" * 600 + "=@@@\n"),
        # long lines pass 64 KiB before 512 lines
        (VERSE + ("x" * 300 + "\n\n") * 400 + "=@@@\n", VERSE + ("x" * 300 + "\n\n") * 399 + "x" * 300 + "\n=@@@\n"),
        # carriage returns and the backslash sigil
        (VERSE.replace("\n", "\r\n") + "a\r\n" * 600 + "=@@@\r\n", VERSE + "a\n" * 600 + "=@@@\n"),
        (VERSE.replace("@", "\\") + "a\n" * 600 + "=\\\\\\\n", VERSE + "a\n" * 600 + "=@@@\n"),
        # a verse sim with its taxis, lemma, suffix and hypograph
        ("@@@!vl-poesia\n\n@~ T\n" + "a\n\nb\n" * 400 + "~@(s) h\n", None),
        # in containers: a short one opens once the block is long, a long one
        # already open; blocks before and after it in both
        ("@@@!koine\n\n@@@.\n@# H\nx\n\n@@@= T\n" + "a\n" * 600 + "=@@@ h\n\ny\n#@\n.@@@\n\nz\n", None),
        ("@@@!koine\n\n@# H\n" + "x\n\n" * 40000 + "@@@= T\n" + "a\n" * 600 + "=@@@ h\n#@(s)\n", None),
        ("@@@!koine\n\n@# H\n@@@!(vl-poesia)\n@~\n" + "a\n" * 600 + "~@\n!@@@\n#@\n", None),
        # two in a row
        (VERSE + "a\n" * 600 + "=@@@\n\n@@@=\n" + "b\n" * 600 + "=@@@\n", None),
    ],
)
def test_long_verse_block_edges(source, written):
    assert canonical(source) == (written or source)


@pytest.fixture
def verses(tmp_path):
    """Verse sims whose closer must or must not carry a hypograph, and two
    sims sharing a name, which plero cannot spell."""
    (tmp_path / "x.lektos").write_text(
        "@@@!velra\n\n@=== table\n@+ lemma\nstichos\n+@ hypograph\n===@\n\n@=== plain\n@%\nstichos\n%@\n===@\n\n"
        "@=== q\n@< grammata >@\n===@\n\n@=== q\n@<< grammata >>@\n===@\n"
    )
    return str(tmp_path / "doc.vld")


@pytest.mark.parametrize("call", [velra.brachy, velra.plero])
@pytest.mark.parametrize(
    "body, message",
    [
        ("@@@=\n" + "a\n" * 600, ":3:1: unmatched sim `@@@=` (episim not found)"),
        ("@%\n" + "a\n" * 600, ":3:1: unmatched sim `@%` (episim not found)"),
        ("@@@=\n" + "a\n" * 600 + "@<b\n=@@@\n", ":604:4: unmatched sim `@<` (episim not found)"),
        ("@+ cap\n" + "a\n" * 600 + "+@\n", ":604:1: sim `table` requires a hypograph"),
        ("@@@.\n@%\n" + "a\n" * 600 + "%@ h\n.@@@\n", ":605:1: sim `plain` does not support a hypograph"),
        ("@%\n" + "a\n" * 600 + "%@\n@@@@@\n", ":605:1: sigil run of 5 characters (maximum is four)"),
    ],
)
def test_long_verse_block_errors(verses, call, body, message):
    with pytest.raises(velra.VelraError) as e:
        call("@@@!x\n\n" + body, path=verses)
    assert str(e.value) == verses + message


@pytest.mark.parametrize(
    "source, message",
    [
        # the respelling fails in a line, in the lemma or in the hypograph
        ("@%\n" + "a\n" * 600 + "@<b>@\n" + "a\n" * 600 + "%@\n", "not unambiguously"),
        ("@+ @<b>@\n" + "a\n" * 600 + "+@ c\n", "not unambiguously"),
        ("@+ c\n" + "a\n" * 600 + "+@ @<b>@\n", "not unambiguously"),
        # a reading error later in the block or the document still wins
        ("@%\n" + "@<b>@\n" * 600 + "@{nope}\n%@\n", ":604:1: undefined sim `{nope}`"),
        ("@%\n" + "@<b>@\n" * 600 + "%@\n\n@{nope}\n", ":606:1: undefined sim `{nope}`"),
    ],
)
def test_long_verse_block_plero_errors_in_text_order(verses, source, message):
    with pytest.raises(velra.VelraError) as e:
        velra.plero("@@@!x\n\n" + source, path=verses)
    assert (verses + message if message.startswith(":") else message) in str(e.value)


@pytest.fixture
def marked(tmp_path):
    """A sim whose symbol ends with a combining mark, so that its closer
    begins with one."""
    (tmp_path / "x.lektos").write_text("@@@!velra\n\n@=== s\n@;\u0301 grammata \u0301;@\n===@\n")
    return str(tmp_path / "doc.vld")


# The reader puts the text in NFC before it reads it: where NFC would join
# what is written side by side, an empty comment keeps it apart.
@pytest.mark.parametrize(
    "source, written",
    [
        # a mark after an opener that it would compose with
        ("@@@!koine\n\n@{title}\u0338x{title}@\n", "@@@!koine\n\n@=@@@//@@@\u0338x=@\n"),
        ("@@@!koine\n\n@{link}\u0338x{link}@\n", "@@@!koine\n\n@><@@@//@@@\u0338x><@\n"),
        # a text that the reader made by dropping a comment between a letter and its mark
        ("@@@!koine\n\nm@@@//@@@\u0301\n", "@@@!koine\n\nm@@@//@@@\u0301\n"),
        ("@@@!koine\n\nm@@/\n\u0301\n", "@@@!koine\n\nm@@@//@@@\u0301\n"),
        ("@@@!koine\n\n@# a@@@//@@@\u0301\nx\n#@\n", "@@@!koine\n\n@# a@@@//@@@\u0301\nx\n#@\n"),
        # one that would begin the closer after what its line holds: the joiner first
        ("@@@!vl-djot\n\n@>\n@@@//@@@>@@/\n\u0338\n>@\n", "@@@!vl-djot\n\n@>\n>|@@@//@@@\u0338\n>@\n"),
        # (nothing composes with "@")
        ("@@@!koine\n\n@@@=\na@@@//@@@\u0301 \\@@@@//@@@\u0338\n=@@@\n", "@@@!koine\n\n@@@=\na@@@//@@@\u0301 \\@\u0338\n=@@@\n"),
        # what NFC leaves alone gets nothing
        ("@@@!koine\n\n@*\u0316x*@ x\u0301\n", "@@@!koine\n\n@*\u0316x*@ x\u0301\n"),
    ],
)
def test_nfc_kept_apart(source, written):
    assert canonical(source) == written
    assert velra.check(velra.plero(source)) == "document"


@pytest.mark.parametrize(
    "body, written",
    [
        # the closer's mark would compose with the letter before it
        ("@{s}m{s}@", "@;\u0301m@@@//@@@\u0301;@"),
        # or reorder with the marks around the opener and closer
        ("@{s}\u0316q{s}@", "@;\u0301@@@//@@@\u0316q\u0301;@"),
        ("@{s}q\u0315{s}@", "@;\u0301q\u0315@@@//@@@\u0301;@"),
        # a genos before the closer gets the joiner only where NFC would change it
        ('@;\u0301@("v:1").said\u0301;@', '@;\u0301@("v:1").said\u0301;@'),
        ('@;\u0301@("v:1").a\u0345|\u0301;@', '@;\u0301@("v:1").a\u0345|\u0301;@'),
    ],
)
def test_marks_beside_symbols(marked, body, written):
    assert canonical("@@@!x\n\n" + body, marked) == "@@@!x\n\n" + written + "\n"


LONG = "a\n\n" * 40_000  # past what a container is held whole for


# A verbatim span whose line would begin with its container's closer: the
# container is written in its other spelling, also where it is written as
# it is read; only where both closers begin a line is the span cut.
@pytest.mark.parametrize("long", ["", LONG], ids=["short", "long"])
@pytest.mark.parametrize(
    "source, written",
    [
        ('@{blockquote}\n@@"\n"@@\n{blockquote}@', '@{blockquote}\n@@"\n"@@\n{blockquote}@'),
        ('@{section} T\na @@"x\n#@ y"@@\n{section}@', '@{section} T\na @@"x\n#@ y"@@\n{section}@'),
        ('@# T\na @@"x\n{section}@ y"@@\n#@', '@# T\na @@"x\n{section}@ y"@@\n#@'),
        ('@"\n@{blockquote}\n@@"\n"@@\n{blockquote}@\n\nb @@"\n{blockquote}@"@@\n"@',
         '@"\n@{blockquote}\n@@"\n"@@\n{blockquote}@\n\nb @@"\n{blockquote}@"@@\n"@'),
        # both would be met
        ('@{blockquote}\n{blockquote}|@*x*@\n\nb @@"\n"@ y"@@\n{blockquote}@', '@"\n{blockquote}@*x*@\n\nb \n@@""@ y"@@\n"@'),
    ],
)
def test_verbatim_lines_in_containers(source, written, long):
    def doc(body):
        # the long part goes first in the container, before the span
        first = body.index("\n") + 1
        return "@@@!koine\n\n" + body[:first] + long + body[first:] + "\n"

    assert canonical(doc(source)) == doc(written)


# In a document whose sigil is the backslash, a verbatim span can hold
# lines that begin with "@": written with "@", each such line is judged as
# the block reader will see it, alone and, the last, with the span's
# closing quote, and the span is cut before it.
@pytest.mark.parametrize(
    "source, written",
    [
        # the last line with the closing quote opens a block
        ('\\\\\\!koine\n\na \\\\"\n@"\\\\\n', 'a \n@@"@"@@'),
        ('\\\\\\!koine\n\na \\\\"\n@@@"\\\\\n', 'a \n@@"@@@"@@'),
        # a line that opens a block once its quote before two sigils is cut
        # ("@@@\"\"@@"): the span is cut there and before that line
        ('\\\\\\!koine\n\na \\\\"\n@@@"@@@/\nz"\\\\\n', 'a \n@@"@@@""@@@@"@@@/\nz"@@'),
        # a comment that closes only past such a quote: the line is judged up
        # to the quote, as it is where another span follows there
        ('\\\\\\!koine\n\n\\\\"\n@@@/"@@/@@@"\\\\\n', '@@"\n"@@@@"@@@/""@@@@"@@/@@@"@@'),
        # a comment line is judged without the lines after it
        ('\\\\\\!koine\n\na \\\\"\n@@@//@@@\nz"\\\\\n', 'a \n@@"@@@//@@@\nz"@@'),
        ('\\\\\\!koine\n\na \\\\"\n@@@/\n/@@@z"\\\\\n', 'a \n@@"@@@/\n/@@@z"@@'),
        # a break that would follow an empty line stays in the span
        ('\\\\\\!koine\n\n\\\\"\n@@@."\\\\\n', '@@"\n"@@@@"@@@."@@'),
        ('\\\\\\!koine\n\na\n\\\\"\n@# b"\\\\\n', 'a\n@@"\n"@@@@"@# b"@@'),
        # a joiner before the span is not left before the cut's line break
        ('\\\\\\!koine\n\n\\{blockquote}\n"\\\\"\n@# x"\\\\\n{blockquote}\\\n', '@"\n"\n@@"@# x"@@\n"@'),
        # nor where a mend of the symbol before the text moved the joiner
        ('\\\\\\!koine\n\n\\{strong}*\\\\"\n@# x"\\\\{strong}\\\n', '@*@@@//@@@*\n@@"@# x"@@*@'),
        # nor where the container is respelled and no longer needs it
        ('@@@!koine\n\n@{blockquote}\n"@@"\n"@"@@\n{blockquote}@\n', '@{blockquote}\n"@@"\n"@"@@\n{blockquote}@'),
    ],
)
def test_verbatim_lines_in_paragraphs(source, written):
    assert canonical(source) == "@@@!koine\n\n" + written + "\n"


def test_closer_not_in_nfc_is_braced(tmp_path):
    # imported under a symbol whose marks, reversed, are out of their order
    (tmp_path / "x.lektos").write_text('@@@!velra\n\n@@::koine::" ;\u0316\u0301\n@@::koine::= *\u0316\u0301\n')
    path = str(tmp_path / "doc.vld")
    for body in ["@{blockquote}\n{blockquote}@", "@{title}e{title}@(o)"]:
        assert canonical("@@@!x\n\n" + body, path) == "@@@!x\n\n" + body + "\n"
