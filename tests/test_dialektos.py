"""Dialektos definitions, imports, resolution, glossai and serialization."""

import os

import pytest

import velra
from helpers import run_in_small_stack

HEAD = "@@@!velra\n"


def resolve(text, id="t", **extra):
    """Serialization of `text` resolved as the local definition of `id`."""
    sources = {id + ".lektos": text}
    sources.update(extra)
    return velra.dialektos(id, sources=sources)


def failure(call):
    with pytest.raises(velra.VelraError) as info:
        call()
    return str(info.value)


def resolve_error(text, id="t", **extra):
    return failure(lambda: resolve(text, id, **extra))


def one_sim(block, name="s"):
    """A definition holding one sim block whose ostensive part is `block`."""
    return f"{HEAD}@=== {name}\n{block}\n===@\n"


def sim_block(out):
    """The one sim block of a serialization, between its opener and closer."""
    assert out.startswith(HEAD + "\n@=== ")
    body = out[len(HEAD) + 1 :].split("\n", 1)[1]
    assert body.endswith("===@\n")
    return body[: -len("===@\n")]


# ---- declaration and top-level lines ---------------------------------------


@pytest.mark.parametrize(
    "text",
    [
        "@@@!velra",
        "@@@!velra\n",
        "@@@!velra@2\n",
        "  @@@!velra \t\n\n",
        "#!/usr/bin/env velra\n@@@!velra\n",
        "\\\\\\!velra\n",
        "@@@!velra\r\n@@/ a comment\r\n",
        "@@@!velra\n@@@/ one-line comment /@@@\n",
        "@@@!velra\n@@@/\n@=== not a sim\nnot a line\ntext before /@@@  \n@@/ after\n",
    ],
)
def test_files_without_sims(text):
    assert resolve(text) == HEAD


@pytest.mark.parametrize(
    "text, message",
    [
        ("", "t.lektos:1:1: missing dialektos declaration on the first content line"),
        ("#!x", "t.lektos:2:1: missing dialektos declaration on the first content line"),
        ("#!x\n\n@@@!velra", "t.lektos:2:1: missing dialektos declaration on the first content line"),
        ("\n@@@!velra", "t.lektos:1:1: missing dialektos declaration on the first content line"),
        ("@@@", "t.lektos:1:1: missing dialektos declaration on the first content line"),
        ("@@@velra", "t.lektos:1:1: missing dialektos declaration on the first content line"),
        (
            "@@@! velra",
            "t.lektos:1:1: invalid dialektos definition: definition files must declare the "
            "`velra` meta-dialektos, found ` velra`",
        ),
        (
            "#!\n@@@!koine@1",
            "t.lektos:2:1: invalid dialektos definition: definition files must declare the "
            "`velra` meta-dialektos, found `koine`",
        ),
        ("@@@!velra\n\n  stray  \n", "t.lektos:3:1: invalid dialektos definition: unexpected line: `stray`"),
        ("@@@!velra\n@==%\n", "t.lektos:2:1: invalid dialektos definition: unexpected line: `@==%`"),
        ("\\\\\\!velra\n@@/ x\n", "t.lektos:2:1: invalid dialektos definition: unexpected line: `@@/ x`"),
        ("@@@!velra\n\n@@@/ open\n/@@@ x\n", "t.lektos:3:1: unmatched sim `@@@/` (episim not found)"),
        ("\\\\\\!velra\n\\\\\\/\n", "t.lektos:2:1: unmatched sim `\\\\\\/` (episim not found)"),
    ],
)
def test_file_level_errors(text, message):
    assert resolve_error(text) == message


def test_backslash_sigil_in_every_marker():
    text = (
        "\\\\\\!velra\n"
        "\\\\/ comment\n"
        "\\\\\\/ block /\\\\\\\n"
        "\\=== em\n"
        "\\* grammata *\\\n"
        '\\"short"\\\n'
        "===\\\n"
        "\\==% v\n"
        "a: B\n"
        "%==\\\n"
    )
    assert resolve(text) == HEAD + '\n@=== em\n@* grammata *@\n@"short"@\n===@\n\n@==% v\na: b\n%==@\n'
    assert resolve_error("\\\\\\!velra\n@=== em\n").endswith("unexpected line: `@=== em`")


# ---- vocabularies ------------------------------------------------------------


def test_vocabularies_merge_and_fold_aliases():
    text = (
        HEAD
        + "@==% kind\n"
        + "Noun: N NOUN n\n"
        + "\n"
        + "İ: İx\n"
        + "empty:\n"
        + " : bare\n"
        + "%==@\n"
        + "@==% a\n"
        + "t:\n"
        + "%==@\n"
        + "@==% kind\n"
        + "Noun: noun n\n"
        + "Verb: v\n"
        + "%==@\n"
    )
    assert resolve(text) == (
        HEAD
        + "\n@==% a\nt:\n%==@\n"
        + "\n@==% kind\n: bare\nNoun: n noun\nVerb: v\nempty:\n\u0130: i\u0307x\n%==@\n"
    )


@pytest.mark.parametrize(
    "body, message",
    [
        (
            "@==% v\nx: a\n%==@\n@==% v\ny: A\n%==@\n",
            "t.lektos:7:1: invalid dialektos definition: vocabulary `v`: alias `a` is claimed by both `x` and `y`",
        ),
        ("@==% v\nno colon\n%==@\n", "t.lektos:3:1: invalid dialektos definition: vocabulary `v`: malformed line `no colon`"),
        ("@==% v\nx: a\n\n", "t.lektos:4:1: invalid dialektos definition: unterminated vocabulary `v`"),
        ("@==%  v w \n", "t.lektos:2:1: invalid dialektos definition: unterminated vocabulary `v w`"),
    ],
)
def test_vocabulary_errors(body, message):
    assert resolve_error(HEAD + body) == message


# ---- sim definitions and the lexical rules they reach ----------------------


@pytest.mark.parametrize(
    "ostensive, written",
    [
        # symbol characters: punctuation, symbols, controls, non-bracket marks
        ("@= grammata =@", "@= grammata =@"),
        ("@= any words grammata here =@", "@= grammata =@"),
        ("@\u00a7 grammata \u00a7@", "@\u00a7 grammata \u00a7@"),
        ("@\u00ab\u2014 grammata \u2014\u00ab@", "@\u00ab\u2014 grammata \u2014\u00ab@"),
        ("@\u0001 grammata \u0001@", "@\u0001 grammata \u0001@"),
        ('@"" grammata ""@', '@"" grammata ""@'),
        # closing symbols: bracket-swapped mirror first, plain reversal second
        ("@>< grammata ><@", "@>< grammata ><@"),
        ("@<- grammata ->@", "@<- grammata ->@"),
        ("@<- grammata -<@", "@<- grammata -<@"),
        ("@=- grammata -=@", "@=- grammata -=@"),
        # one-parameter sims
        ("@>(onym)", "@>(onym)"),
        ("@((x-1)  ", "@((x-1)"),
        ("@&(A9)", "@&(A9)"),
    ],
)
def test_inline_and_parameter_sims(ostensive, written):
    assert sim_block(resolve(one_sim(ostensive))) == written + "\n"


@pytest.mark.parametrize(
    "block, written",
    [
        ("@#[(taxis)] lemma\ngrammata\n#@", "@#[(taxis)] lemma\ngrammata\n#@"),
        ("@~ [lemma]\n\nstichos\n\n~@ [hypograph]", "@~ [lemma]\nstichos\n~@ [hypograph]"),
        (
            "@~[(taxis)] lemma= voc \nautonym\nstichos\n~@ [hypograph]",
            "@~[(taxis)] lemma=voc\nautonym\nstichos\n~@ [hypograph]",
        ),
        ("@=(taxis)   [lemma= v w ]\ngrammata\n=@ hypograph", "@=(taxis) [lemma=v w]\ngrammata\n=@ hypograph"),
        ("@= [lemma=]\ngrammata\n=@", "@= [lemma=]\ngrammata\n=@"),
        ('@"\ngrammata\n"@ [hypograph]', '@"\ngrammata\n"@ [hypograph]'),
        ("@[[\ngrammata\n]]@", "@[[\ngrammata\n]]@"),
        ("@[[\ngrammata\n[[@", "@[[\ngrammata\n[[@"),
        ("@((taxis)\ngrammata\n)@", "@((taxis)\ngrammata\n)@"),
    ],
)
def test_block_sims(block, written):
    assert sim_block(resolve(one_sim(block))) == written + "\n"


def test_bracket_matching_decides_the_closing_of_block_sims():
    # The flag is shown by how the serializer closes the sim.
    with_flag = sim_block(resolve(one_sim("@<(\ngrammata\n)>@")))
    assert with_flag.endswith("\n)>@\n")
    without = sim_block(resolve(one_sim("@<(\ngrammata\n(<@")))
    assert without.endswith("\n(<@\n")


@pytest.mark.parametrize(
    "name, valid",
    [("Heading", True), ("\u03c0-2", True), ("a--b", True), ("9", True), ("a_b", False), ("a-", False),
     ("-a", False), ("a b", False), ("\u00e9t\u00e9", True), ("x\u0663", True), ("a.b", False)],
)
def test_sim_names(name, valid):
    text = one_sim("@= grammata =@", name=name)
    if valid:
        assert resolve(text).startswith(HEAD + f"\n@=== {name}\n")
    else:
        assert resolve_error(text) == (
            f"t.lektos:2:1: invalid dialektos definition: sim name `{name}`: letters, digits, and hyphens "
            "only, beginning and ending alphanumeric"
        )


def test_text_from_sources_is_normalized():
    out = resolve(one_sim("@= grammata =@", name="cafe\u0301"))
    assert "@=== caf\u00e9\n" in out


def test_definition_lines():
    block = (
        "@= grammata =@\n"
        "@% first\n"
        "@%  genos \n"
        '@"  short  "@\n'
        '@"" one line ""@\n'
        '@""  dropped\n'
        "  line one\n"
        "\n"
        "    line two  \n"
        '  ""@  \n'
        "@^( a )\n"
    )
    assert sim_block(resolve(one_sim(block))) == (
        '@= grammata =@\n@% genos\n@"short"@\n@""\nline one\n\n    line two\n""@\n@^( a )\n'
    )
    assert sim_block(resolve(one_sim('@= grammata =@\n@"" kept ""@\n@^()'))) == (
        '@= grammata =@\n@""\nkept\n""@\n@^()\n'
    )


@pytest.mark.parametrize(
    "lines, stored",
    [
        ("g\r\r\ni\n", "g\ni"),
        ("g\r\r\r\n\r\r\ni\r\r\n", "g\n\ni"),
        # only the carriage returns that end a line
        ("a \r\nb\r \r\nc\n", "a \nb\r \nc"),
    ],
)
def test_long_description_lines_lose_their_carriage_returns(lines, stored):
    out = resolve(one_sim('@= grammata =@\n@""\n' + lines + '""@'))
    assert sim_block(out) == '@= grammata =@\n@""\n' + stored + '\n""@\n'
    # the serialization reads back as itself
    assert resolve(out) == out


KEYWORDS = (
    "sim `s`: expected optional property keywords (`autonym`) followed by a `grammata` or `stichos` line "
    "in the ostensive definition"
)


@pytest.mark.parametrize(
    "block, line, message",
    [
        ("=", 3, "sim `s`: ostensive definition must start with the sigil"),
        ("@(taxis)\ngrammata\n@", 3, "sim `s`: empty symbol"),
        ("@\u00e9 grammata \u00e9@", 3, "sim `s`: empty symbol"),
        ("@\u0663 grammata @", 3, "sim `s`: empty symbol"),
        ("@\u216b grammata @", 3, "sim `s`: empty symbol"),
        ("@\u2003= grammata =@", 3, "sim `s`: empty symbol"),
        ("@{x} grammata }x{@", 3, "sim `s`: `{` and `}` are reserved and cannot appear in a symbol"),
        ("@~ (taxis)\ngrammata\n~@", 3, "sim `s`: unexpected header content `(taxis)`"),
        ("@>(a b)", 3, "sim `s`: unexpected header content `a b)`"),
        ("@>(taxis)  x", 3, "sim `s`: unexpected header content `x`"),
        ("@~\ngrammata", 3, "sim `s`: episim line not found"),
        ("@~\n~@", 3, KEYWORDS),
        ("@~\nautonym\nstichos\nx\n~@", 3, KEYWORDS),
        ("@~\ngrammata stichos\n~@", 3, KEYWORDS),
        ("@~\nstichos\nautonym\n~@", 3, KEYWORDS),
        ("@~\nprose\n~@", 3, KEYWORDS),
        ("@%\ngrammata\n===@\n%@", 3, KEYWORDS),
        ("@~\ngrammata\n~@ hypograph x", 5, "sim `s`: unexpected episim-line content `hypograph x`"),
        ('@= grammata =@\n@"x', 4, "sim `s`: malformed short description"),
        ('@= grammata =@\n@"x"', 4, "sim `s`: malformed short description"),
        ("@= grammata =@\n@^(", 4, "sim `s`: malformed parent reference"),
        ("@= grammata =@\n@^(x", 4, "sim `s`: malformed parent reference"),
        ("@= grammata =@\n@%", 4, "sim `s`: unexpected definition content `@%`"),
        ("@= grammata =@\n@@/ not a comment here", 4, "sim `s`: unexpected definition content `@@/ not a comment here`"),
    ],
)
def test_sim_errors(block, line, message):
    assert resolve_error(one_sim(block)) == f"t.lektos:{line}:1: invalid dialektos definition: {message}"


@pytest.mark.parametrize(
    "text, message",
    [
        (HEAD + "@=== s\n\n\n", "t.lektos:3:1: invalid dialektos definition: sim `s`: missing ostensive definition"),
        (HEAD + "@=== s", "t.lektos:3:1: invalid dialektos definition: sim `s`: missing ostensive definition"),
        (HEAD + "@=== s\n@= grammata =@\n", "t.lektos:3:1: unmatched sim `@=== s` (episim not found)"),
        (
            HEAD + "@=== s\n@~\ngrammata\n\n~@\n\n",
            "t.lektos:3:1: unmatched sim `@=== s` (episim not found)",
        ),
        (HEAD + '@=== s\n@= grammata =@\n\n@""\ntext\n""@ x\n===@\n', 't.lektos:5:1: unmatched sim `@""` (episim not found)'),
        (
            HEAD + "@=== a\n@= grammata =@\n===@\n@=== b\n@= grammata =@\n===@\n",
            "t.lektos:5:1: conflicting definitions for sim symbol `=`",
        ),
    ],
)
def test_unclosed_and_conflicting_blocks(text, message):
    assert resolve_error(text) == message


# ---- imports -----------------------------------------------------------------

BASE = (
    HEAD
    + "@=== emph\n@* grammata *@\n===@\n"
    + "@=== italic\n@/ grammata /@\n===@\n"
    + "@=== section\n@#(taxis)\ngrammata\n#@\n===@\n"
    + "@=== ref\n@>(onym)\n===@\n"
    + "@==% kinds\na: b\n%==@\n"
)


def imported(*lines, base=BASE, **extra):
    text = HEAD + "".join(line + "\n" for line in lines)
    return resolve(text, **{"base.lektos": base}, **extra)


def import_error(*lines, base=BASE, **extra):
    return failure(lambda: imported(*lines, base=base, **extra))


def names(out):
    return [line[len("@=== ") :] for line in out.splitlines() if line.startswith("@=== ")]


@pytest.mark.parametrize(
    "line, expected",
    [
        ("@@::base", ["emph", "italic", "ref", "section"]),
        ("@@:: base@3 ", ["emph", "italic", "ref", "section"]),
        ("@@::base:-:[/ # ?]", ["emph", "ref"]),
        ("@@::base:-:[]", ["emph", "italic", "ref", "section"]),
        ("@@::base::[# *]", ["emph", "section"]),
        ("@@::base:: []", []),
        ("@@::base:: >", ["ref"]),
    ],
)
def test_import_forms(line, expected):
    out = imported(line)
    assert names(out) == expected
    assert "@==% kinds" not in out  # vocabularies of an import are not kept


def test_import_under_a_new_symbol_keeps_everything_else():
    assert imported("@@::base::/ ~", "@@::base::* [[") == (
        HEAD + "\n@=== emph\n@[[ grammata ]]@\n===@\n" + "\n@=== italic\n@~ grammata ~@\n===@\n"
    )


@pytest.mark.parametrize(
    "lines, message",
    [
        (["@@::base:-:"], "t.lektos:2:1: invalid dialektos definition: expected `[sym ...]`, found ``"),
        (["@@::base:-: *"], "t.lektos:2:1: invalid dialektos definition: expected `[sym ...]`, found `*`"),
        (["@@::base::[* ?]"], "t.lektos:2:1: undefined sim `?`"),
        (["@@::base:: / ~ x "], "t.lektos:2:1: invalid dialektos definition: malformed import: `/ ~ x`"),
        (["@@::base::"], "t.lektos:2:1: undefined sim ``"),
        (["@@::base::?"], "t.lektos:2:1: undefined sim `?`"),
        (["", "@@::base", "@@::base"], "t.lektos:4:1: conflicting definitions for sim symbol `#`"),
        (["@@::base::[* *]"], "t.lektos:2:1: conflicting definitions for sim symbol `*`"),
        (["@=== x", "@* grammata *@", "===@", "@@::base::[*]"], "t.lektos:5:1: conflicting definitions for sim symbol `*`"),
        (["@@::base::[*]", "@=== x", "@* grammata *@", "===@"], "t.lektos:3:1: conflicting definitions for sim symbol `*`"),
        (["@@::nope:: x y z"], "t.lektos:2:1: cannot resolve dialektos `nope`: no local .lektos/.dia file"),
        (["@@::"], "t.lektos:2:1: cannot resolve dialektos ``: no local .lektos/.dia file"),
    ],
)
def test_import_errors(lines, message):
    assert import_error(*lines) == message


def test_errors_of_an_import_are_located_at_the_import_line():
    broken = HEAD + "\n@=== x\n@x\n===@\n"
    assert import_error("@@/ c", "@@::base", base=broken) == (
        "t.lektos:3:1: invalid dialektos definition: sim `x`: empty symbol"
    )
    # ... at every level, so the outermost import line is what the caller sees
    assert import_error("@@::base", base=HEAD + "@@::deep\n", **{"deep.dia": broken}) == (
        "t.lektos:2:1: invalid dialektos definition: sim `x`: empty symbol"
    )


@pytest.mark.parametrize(
    "files, message",
    [
        ({"a.lektos": HEAD + "@@::a\n"}, "a.lektos:2:1: transclusion cycle through dialektos inheritance cycle through `a`"),
        (
            {"a.lektos": HEAD + "\n@@::b::[]\n", "b.dia": HEAD + "@@::c\n", "c.lektos": HEAD + "@@::b\n"},
            "a.lektos:3:1: transclusion cycle through dialektos inheritance cycle through `b`",
        ),
    ],
)
def test_import_cycles(files, message):
    assert failure(lambda: velra.dialektos("a", sources=files)) == message


def test_long_import_chains_end_cleanly():
    def chain(n):
        files = {f"d{i}.lektos": HEAD + f"@@::d{i + 1}\n" for i in range(n - 1)}
        files[f"d{n - 1}.lektos"] = one_sim("@= grammata =@", name="leaf")
        return files

    assert names(velra.dialektos("d0", sources=chain(1000))) == ["leaf"]
    assert failure(lambda: velra.dialektos("d0", sources=chain(1001))) == (
        "d0.lektos:2:1: dialektos imports: nesting deeper than 1000 levels"
    )


def test_long_import_chains_in_a_thread_with_a_small_stack():
    # A chain costs heap, not stack: such a thread resolves the longest chain
    # and refuses the first one too long, as the main thread does.
    def chain(n):
        files = {f"d{i}.lektos": HEAD + f"@@::d{i + 1}\n" for i in range(n - 1)}
        files[f"d{n - 1}.lektos"] = one_sim("@= grammata =@", name="leaf")
        return files

    def run():
        return [names(velra.dialektos("d0", sources=chain(1000))), failure(lambda: velra.dialektos("d0", sources=chain(1001)))]

    assert run_in_small_stack(run, 64 * 1024) == [["leaf"], "d0.lektos:2:1: dialektos imports: nesting deeper than 1000 levels"]


def test_imports_are_not_shared_between_lines():
    # Every import reads afresh; two selections from one dialektos are fine.
    assert names(imported("@@::base::[*]", "@@::base::[/]")) == ["emph", "italic"]


# ---- resolution --------------------------------------------------------------


def test_lektos_before_dia_and_dia_errors_located_in_it():
    sources = {"x.lektos": one_sim("@= grammata =@", name="lektos"), "x.dia": "not read"}
    assert names(velra.dialektos("x", sources=sources)) == ["lektos"]
    assert names(velra.dialektos("x", sources={"x.dia": one_sim("@= grammata =@", name="dia")})) == ["dia"]
    assert failure(lambda: velra.dialektos("x", sources={"x.dia": "@@@!velra\n?"})) == (
        "x.dia:2:1: invalid dialektos definition: unexpected line: `?`"
    )


def test_unresolved_id():
    for sources in (None, {"other.lektos": HEAD}, {"x": HEAD, "x.lektos.dia": HEAD}):
        assert failure(lambda: velra.dialektos("x", sources=sources)) == (
            "cannot resolve dialektos `x`: no local .lektos/.dia file"
        )


@pytest.mark.parametrize("name", ["koine.lektos", "koine.dia"])
def test_local_file_replaces_a_standard_id(name):
    local = one_sim("@= grammata =@", name="mine")
    assert names(velra.dialektos("koine", sources={name: local})) == ["mine"]


def test_standard_fallback():
    koine = velra.dialektos("koine")
    assert koine.startswith(HEAD + "\n@=== ") and koine == velra.dialektos("koine", sources={})
    # no glossai are looked for beside a standard dialektos
    assert velra.dialektos("koine", sources={"koine.de.glossa": "not a glossa"}) == koine
    assert names(resolve(HEAD + "@@::koine\n")) == names(koine)


def test_local_files_replace_standard_ones_inside_standard_imports():
    html = HEAD + "".join(f"@=== {n}\n@{s} grammata {s}@\n===@\n" for n, s in [("i", "/"), ("b", "!"), ("x", "=")])
    out = velra.dialektos("vl-markdown", sources={"vl-html.lektos": html})
    assert names(out) == ["b", "footnote", "i", "x"]
    assert "@=== b\n@** grammata **@\n" in out and "@=== i\n@* grammata *@\n" in out
    # errors of a standard text are located at its standard path
    assert failure(lambda: velra.dialektos("vl-markdown", sources={"vl-html.dia": HEAD})) == (
        "std:/vl-markdown.dia:8:1: undefined sim `/`"
    )


def test_dict_order_does_not_matter():
    files = {"t.lektos": HEAD + "@@::base\n", "base.lektos": BASE, "t.de.glossa": "@@@!velra-glossa\n@=t=>de\n"}
    reordered = dict(reversed(list(files.items())))
    assert velra.dialektos("t", sources=files) == velra.dialektos("t", sources=reordered)


# ---- directories ---------------------------------------------------------------


def write(path, text):
    path.write_bytes(text.encode() if isinstance(text, str) else text)


def test_directory_resolution(tmp_path):
    write(tmp_path / "x.lektos", one_sim("@= grammata =@", name="lektos"))
    write(tmp_path / "x.dia", b"\xff never read")
    write(tmp_path / "y.dia", one_sim("@= grammata =@", name="cafe\u0301"))
    (tmp_path / "z.lektos").mkdir()
    write(tmp_path / "z.dia", one_sim("@= grammata =@", name="zdia"))
    assert names(velra.dialektos("x", dir=str(tmp_path))) == ["lektos"]
    assert names(velra.dialektos("y", dir=str(tmp_path), sources=None)) == ["caf\u00e9"]
    assert names(velra.dialektos("z", dir=str(tmp_path) + "/")) == ["zdia"]


def test_directory_imports_and_relative_dir(tmp_path, monkeypatch):
    write(tmp_path / "t.lektos", HEAD + "@@::base::[*]\n")
    write(tmp_path / "base.dia", BASE)
    monkeypatch.chdir(tmp_path)
    assert names(velra.dialektos("t", dir="")) == ["emph"]
    assert names(velra.dialektos("t", dir=".")) == ["emph"]


def test_invalid_utf8_file(tmp_path):
    write(tmp_path / "x.lektos", HEAD.encode() + b"\xc3\x28\n")
    assert failure(lambda: velra.dialektos("x", dir=str(tmp_path))) == "input is not valid UTF-8"
    write(tmp_path / "t.lektos", HEAD + "\n@@::x\n")
    assert failure(lambda: velra.dialektos("t", dir=str(tmp_path))) == "t.lektos:3:1: input is not valid UTF-8"


@pytest.mark.skipif(not os.path.exists("/proc/self/mem"), reason="needs /proc/self/mem")
def test_unreadable_file(tmp_path):
    # Readable by stat as a regular file, failing on read even for root.
    os.symlink("/proc/self/mem", tmp_path / "x.lektos")
    message = failure(lambda: velra.dialektos("x", dir=str(tmp_path)))
    assert message == f"missing or unreadable resource: {tmp_path}/x.lektos: Input/output error"


def test_ids_cannot_reach_outside_the_directory(tmp_path):
    inner = tmp_path / "inner"
    inner.mkdir()
    write(tmp_path / "outside.lektos", HEAD)
    write(inner / "nul.lektos", HEAD)
    for id in ("../outside", str(tmp_path / "outside"), "nul.lektos\0", "sub/../../outside"):
        assert failure(lambda: velra.dialektos(id, dir=str(inner))).startswith("cannot resolve dialektos `")
    write(inner / "t.lektos", HEAD + "@@::../outside\n")
    assert failure(lambda: velra.dialektos("t", dir=str(inner))) == (
        "t.lektos:2:1: cannot resolve dialektos `../outside`: no local .lektos/.dia file"
    )


def test_symbolic_links_count_as_their_targets(tmp_path):
    write(tmp_path / "real.txt", one_sim("@= grammata =@", name="linked"))
    os.symlink(tmp_path / "real.txt", tmp_path / "x.lektos")
    os.symlink(tmp_path / "missing", tmp_path / "y.lektos")
    assert names(velra.dialektos("x", dir=str(tmp_path))) == ["linked"]
    assert failure(lambda: velra.dialektos("y", dir=str(tmp_path))).startswith("cannot resolve")


def test_standard_fallback_from_a_directory(tmp_path):
    write(tmp_path / "koine.de.glossa", "not a glossa")
    assert velra.dialektos("koine", dir=str(tmp_path)) == velra.dialektos("koine")


def test_missing_directory():
    assert failure(lambda: velra.dialektos("x", dir="/nonexistent/velra")) == (
        "cannot resolve dialektos `x`: no local .lektos/.dia file"
    )


# ---- glossai -------------------------------------------------------------------

GLOSSA_BASE = HEAD + "@=== emph\n@* grammata *@\n===@\n@=== strong\n@** grammata **@\n===@\n"
BAD = "not a glossa"


def test_glossa_files_attach_by_name(tmp_path):
    write(tmp_path / "x.lektos", GLOSSA_BASE)
    write(tmp_path / "x.de.glossa", "@@@!velra-glossa\n@=x=>de\n@* betont\n")
    # none of these is "<id>.<lang>.glossa"; reading any would fail
    for name in ("x..glossa", "x.de.y.glossa", "xy.de.glossa", "x.glossa", "x.de.glossa.bak", "y.de.glossa"):
        write(tmp_path / name, BAD)
    (tmp_path / "x.fr.glossa").mkdir()
    out = velra.dialektos("x", dir=str(tmp_path))
    assert out == resolve(GLOSSA_BASE, "x")  # glossai are not serialized
    doc = "@@@!x\n\nsome @*word*@ here\n"
    path = str(tmp_path / "doc.vld")
    assert velra.plero(doc, lang="de", path=path) == "@@@!x\n\nsome @{betont}word{betont}@ here\n"
    assert velra.plero(doc, path=path) == "@@@!x\n\nsome @{emph}word{emph}@ here\n"
    write(tmp_path / "x.en.glossa", BAD)
    assert failure(lambda: velra.dialektos("x", dir=str(tmp_path))) == (
        "invalid dialektos definition: glossa: missing `@@@!velra-glossa` declaration"
    )


def test_glossa_of_an_import_is_read_with_it():
    message = import_error("@@::base", **{"base.de.glossa": "@@@!velra-glossa\n"})
    assert message == "t.lektos:2:1: invalid dialektos definition: glossa: missing pair declaration"


@pytest.mark.parametrize(
    "text, emph, strong",
    [
        ("@@@!velra-glossa\n@=x=>de\n", "emph", "strong"),
        (
            "#!glossa\n  @@@!velra-glossa  \r\n\n@@/ c\n@= x => de\n@*\tbetont\n@@/ c\n@** sehr-stark\n",
            "betont",
            "sehr-stark",
        ),
        ("@@@!velra-glossa\n@=x=>de\n@*\u3000\u00e9\u00e9\n", "\u00e9\u00e9", "strong"),
    ],
)
def test_valid_glossai(tmp_path, text, emph, strong):
    # Where the glossa is silent the primary name stands.
    assert velra.dialektos("x", sources={"x.lektos": GLOSSA_BASE, "x.de.glossa": text}) == resolve(GLOSSA_BASE, "x")
    write(tmp_path / "x.lektos", GLOSSA_BASE)
    write(tmp_path / "x.de.glossa", text)
    doc = "@@@!x\n\n@*a*@ @**b**@\n"
    out = velra.plero(doc, lang="de", path=str(tmp_path / "doc.vld"))
    assert out == f"@@@!x\n\n@{{{emph}}}a{{{emph}}}@ @{{{strong}}}b{{{strong}}}@\n"


@pytest.mark.parametrize(
    "body, message",
    [
        ("", "missing `@@@!velra-glossa` declaration"),
        ("@@@!velra-glossa2\n@=x=>de\n", "missing `@@@!velra-glossa` declaration"),
        ("\n@@@!velra-glossa\n@=x=>de\n", "missing `@@@!velra-glossa` declaration"),
        ("#!x", "missing `@@@!velra-glossa` declaration"),
        ("@@@!velra-glossa\n\n@@/ only a comment\n", "missing pair declaration"),
        ("@@@!velra-glossa\n@* betont\n", "expected the `@=<dialektos>=><lang>` pair, found `@* betont`"),
        ("@@@!velra-glossa\n= x => de\n", "expected the `@=<dialektos>=><lang>` pair, found `= x => de`"),
        ("@@@!velra-glossa\n@=x=de\n", "malformed pair `@=x=de` (expected `=>`)"),
        ("@@@!velra-glossa\n@=>x=>de\n", "pair `@=>x=>de` does not match `x.de`"),
        ("@@@!velra-glossa\n@=x=>fr\n", "pair `@=x=>fr` does not match `x.de`"),
        ("@@@!velra-glossa\n@=X=>de\n", "pair `@=X=>de` does not match `x.de`"),
        ("@@@!velra-glossa\n@=x=>de\n* betont\n", "unexpected line: `* betont`"),
        ("@@@!velra-glossa\n@=x=>de\n@*\n", "malformed name line: `@*`"),
        ("@@@!velra-glossa\n@=x=>de\n@* zwei worte\n", "name `zwei worte` for `*`: letters, digits, and hyphens only, beginning and ending alphanumeric"),
        ("@@@!velra-glossa\n@=x=>de\n@* -x\n", "name `-x` for `*`: letters, digits, and hyphens only, beginning and ending alphanumeric"),
        ("@@@!velra-glossa\n@=x=>de\n@~ welle\n", "`~` is not defined in dialektos `x`"),
        ("@@@!velra-glossa\n@=x=>de\n@=x=>de\n", "malformed name line: `@=x=>de`"),
        ("@@@!velra-glossa\n@=x=>de\n@* a\n@* b\n", "duplicate entry for `*`"),
        ("@@@!velra-glossa\n@=x=>de\n@** a\n@* a\n", "name `a` is shared by `**` and `*`"),
    ],
)
def test_glossa_errors(body, message):
    got = failure(lambda: velra.dialektos("x", sources={"x.lektos": GLOSSA_BASE, "x.de.glossa": body}))
    assert got == "invalid dialektos definition: glossa: " + message


# ---- serialization -------------------------------------------------------------


def test_serialization_orders_by_name_then_symbol():
    text = (
        HEAD
        + "@=== b\n@! grammata !@\n===@\n"
        + "@=== a\n@~~ grammata ~~@\n===@\n"
        + "@=== a\n@~ grammata ~@\n===@\n"
        + "@=== B\n@? grammata ?@\n===@\n"
        + "@==% z\nb: y x\nB:\n%==@\n@==% Z\n%==@\n"
    )
    assert resolve(text) == (
        HEAD
        + "\n@=== B\n@? grammata ?@\n===@\n"
        + "\n@=== a\n@~ grammata ~@\n===@\n"
        + "\n@=== a\n@~~ grammata ~~@\n===@\n"
        + "\n@=== b\n@! grammata !@\n===@\n"
        + "\n@==% Z\n%==@\n"
        + "\n@==% z\nB:\nb: x y\n%==@\n"
    )


def test_serialization_of_a_full_block_sim():
    block = (
        "@~[(taxis)] lemma=v\n\nautonym\n stichos \n~@ [hypograph]\n"
        '@^(verse)\n@"" dropped\na long\n  description\n""@\n@"short"@\n@% g\n'
    )
    assert resolve(one_sim(block, name="verse")) == (
        HEAD
        + "\n@=== verse\n@~[(taxis)] lemma=v\nautonym\nstichos\n~@ [hypograph]\n"
        + '@% g\n@"short"@\n@""\na long\n  description\n""@\n@^(verse)\n===@\n'
    )


@pytest.mark.parametrize(
    "line, written",
    [
        ('@" "@', '@" "@'),
        ('@" "quoted" "@', '@" "quoted""@'),
        ('@"plain "x""@', '@"plain "x""@'),
        # a long description that is exactly its own closer stays on one line
        ('@"" ""@ ""@', '@"" ""@ ""@'),
        ('@"" ""@x ""@', '@""\n""@x\n""@'),
    ],
)
def test_descriptions_read_back_as_written(line, written):
    out = resolve(one_sim("@= grammata =@\n" + line))
    assert sim_block(out) == "@= grammata =@\n" + written + "\n"
    assert resolve(out) == out


@pytest.mark.parametrize(
    "text",
    [
        BASE,
        GLOSSA_BASE,
        one_sim('@~[(taxis)] [lemma= v ]\nautonym\ngrammata\n~@ hypograph\n@% g\n@"" x ""@\n@^( p )'),
        one_sim("@<(\ngrammata\n(<@\n@\" \"@"),
        one_sim("@>< grammata ><@"),
        one_sim('@= grammata =@\n@"" ""@'),
        HEAD + "@==% v\nT: A b\n:\n%==@\n",
    ],
)
def test_serialization_is_stable(text):
    once = resolve(text)
    assert resolve(once) == once


# ---- definitions given directly ----------------------------------------------


def test_check_reads_a_definition_with_its_nominal_path(tmp_path, monkeypatch):
    write(tmp_path / "base.dia", BASE)
    path = str(tmp_path / "mine.lektos")
    assert velra.check(HEAD + "@@::base::[*]\n", path=path) == "dialektos"
    # the text's own id is the file stem, already being read
    assert failure(lambda: velra.check(HEAD + "\n@@::mine\n", path=path)) == (
        f"{path}:3:1: transclusion cycle through dialektos inheritance cycle through `mine`"
    )
    assert failure(lambda: velra.check("  @@@!velra  \n@=== a b\n", path=path)) == (
        f"{path}:2:1: invalid dialektos definition: sim name `a b`: letters, digits, and hyphens only, "
        "beginning and ending alphanumeric"
    )
    # a bare file name reads its imports from the current directory
    monkeypatch.chdir(tmp_path)
    assert velra.check(HEAD + "@@::base\n", path="other.dia") == "dialektos"
    assert velra.check(HEAD + "@@::base\n") == "dialektos"
    assert failure(lambda: velra.check(HEAD + "@@::nope\n", path="sub/x.lektos")) == (
        "sub/x.lektos:2:1: cannot resolve dialektos `nope`: no local .lektos/.dia file"
    )
