import pytest

import velra

STD_IDS = [
    "vl-djot",
    "koine",
    "vl-prosa",
    "vl-poesia",
    "vl-drama",
    "vl-docbook",
    "vl-html",
    "vl-markdown",
    "vl-org",
    "vl-rst",
    "vl-tei",
    "vl-usfm",
    "orvesta",
    "quivesta",
]


def test_std_dialektoi_lists_the_catalogue_in_order():
    assert velra.std_dialektoi() == STD_IDS


def test_std_dialektoi_returns_a_new_list_each_call():
    # Lists held at the same time are independent, and a changed one reaches no later call.
    first, second = velra.std_dialektoi(), velra.std_dialektoi()
    first.clear()
    first.append("x")
    assert second == STD_IDS
    second[0] = "y"
    assert velra.std_dialektoi() == STD_IDS


def reparse(text, name="again"):
    """The serialization read back as a definition file of its own."""
    return velra.dialektos(name, sources={name + ".dia": text})


def sim_blocks(text):
    """The sim blocks of a serialization, keyed by sim name."""
    blocks = {}
    for chunk in text.split("\n\n")[1:]:
        if chunk.startswith("@=== "):
            name = chunk.split("\n", 1)[0][5:]
            blocks[name] = chunk.rstrip("\n") + "\n"
    return blocks


def vocabulary(text, name):
    """term -> aliases of one serialized vocabulary."""
    chunk = text.split("\n@==% " + name + "\n", 1)[1].split("%==@\n", 1)[0]
    terms = {}
    for line in chunk.splitlines():
        term, _, aliases = line.partition(":")
        terms[term] = aliases.split()
    return terms


@pytest.mark.parametrize("id", STD_IDS)
def test_every_standard_dialektos_resolves_and_reserializes_stably(id):
    text = velra.dialektos(id)
    assert text.startswith("@@@!velra\n")
    assert text.endswith("===@\n") or text.endswith("%==@\n")
    assert reparse(text) == text


@pytest.mark.parametrize(
    "id, sims",
    [
        ("vl-djot", 13),
        ("koine", 25),
        ("vl-prosa", 12),
        ("vl-poesia", 2),
        ("vl-drama", 11),
        ("vl-docbook", 13),
        ("vl-html", 17),
        ("vl-markdown", 13),
        ("vl-org", 17),
        ("vl-rst", 17),
        ("vl-tei", 15),
        ("vl-usfm", 7),
        ("orvesta", 65),
        ("quivesta", 2),
    ],
)
def test_sim_counts(id, sims):
    assert len(sim_blocks(velra.dialektos(id))) == sims


VL_POESIA = (
    "@@@!velra\n"
    "\n"
    "@=== composition-date\n"
    "@-/ grammata /-@\n"
    '@"composition date at the end of stories or letters"@\n'
    '@""\n'
    "Own paragraph. Poems use the verse hypograph instead.\n"
    '""@\n'
    "===@\n"
    "\n"
    "@=== verse\n"
    "@~ [lemma]\n"
    "stichos\n"
    "~@ [hypograph]\n"
    '@"verse block"@\n'
    '@""\n'
    "Stichoi grammata: line breaks are significant, blank lines\n"
    "separate strophes, leading spaces are authorial content. The\n"
    "lemma is the poem title (omit for untitled poems); the\n"
    "hypograph is the composition date or attribution.\n"
    '""@\n'
    "===@\n"
)

VL_MARKDOWN = (
    "@@@!velra\n"
    "\n"
    "@=== blockquote\n"
    "@>\n"
    "grammata\n"
    ">@\n"
    '@"block quotation (blockquote element)"@\n'
    "===@\n"
    "\n"
    "@=== emphasis\n"
    "@* grammata *@\n"
    '@"emphasis (em element)"@\n'
    "===@\n"
    "\n"
    "@=== footnote\n"
    "@^\n"
    "grammata\n"
    "^@\n"
    '@"footnote body ([^name]: text); attached by deixis callouts"@\n'
    "===@\n"
    "\n"
    "@=== heading-1\n"
    "@# grammata #@\n"
    '@"level-1 heading (h1 element); flat, does not nest content"@\n'
    "===@\n"
    "\n"
    "@=== heading-2\n"
    "@## grammata ##@\n"
    '@"level-2 heading (h2 element)"@\n'
    "===@\n"
    "\n"
    "@=== heading-3\n"
    "@### grammata ###@\n"
    '@"level-3 heading (h3 element)"@\n'
    "===@\n"
    "\n"
    "@=== heading-4\n"
    "@#### grammata ####@\n"
    '@"level-4 heading (h4 element)"@\n'
    "===@\n"
    "\n"
    "@=== heading-5\n"
    "@##### grammata #####@\n"
    '@"level-5 heading (h5 element)"@\n'
    "===@\n"
    "\n"
    "@=== heading-6\n"
    "@###### grammata ######@\n"
    '@"level-6 heading (h6 element)"@\n'
    "===@\n"
    "\n"
    "@=== link\n"
    "@>< grammata ><@\n"
    '@"hyperlink; the grammata is the displayed URL"@\n'
    '@""\n'
    "The visible-URL link (an anchor whose text is its target, or\n"
    "none). Hidden-href links (display text distinct from the URL)\n"
    "are deferred pending F9; the endomorphosis meanwhile projects\n"
    "them as prose text with the visible URL beside it.\n"
    '""@\n'
    "===@\n"
    "\n"
    "@=== ordered-item\n"
    "@.(taxis)\n"
    "grammata\n"
    ".@\n"
    '@"ordered list item (li element with a value)"@\n'
    "===@\n"
    "\n"
    "@=== strong\n"
    "@** grammata **@\n"
    '@"strong emphasis (strong element)"@\n'
    "===@\n"
    "\n"
    "@=== unordered-item\n"
    "@-\n"
    "grammata\n"
    "-@\n"
    '@"unordered list item (li element)"@\n'
    "===@\n"
)


@pytest.mark.parametrize("id, expected", [("vl-poesia", VL_POESIA), ("vl-markdown", VL_MARKDOWN)])
def test_exact_serialization(id, expected):
    assert velra.dialektos(id) == expected


def test_markdown_renames_and_drops_html_sims():
    blocks = sim_blocks(velra.dialektos("vl-markdown"))
    assert blocks["emphasis"].split("\n")[1] == "@* grammata *@"
    assert blocks["strong"].split("\n")[1] == "@** grammata **@"
    for name in ["unordered-list", "ordered-list", "span", "division", "verse"]:
        assert name not in blocks


@pytest.mark.parametrize(
    "id, name, block",
    [
        # The episim line of chapter reads like the block closer.
        (
            "vl-prosa",
            "chapter",
            '@=== chapter\n@===[(taxis)] lemma\ngrammata\n===@\n'
            '@"chapter; may appear without a parent part"@\n===@\n',
        ),
        (
            "orvesta",
            "chapter",
            '@=== chapter\n@===[(taxis)] lemma\ngrammata\n===@\n'
            '@"chapter; may appear without a parent part"@\n===@\n',
        ),
        # Bracket matching on: the closing swaps the bracket.
        (
            "vl-drama",
            "stage-direction",
            '@=== stage-direction\n@:( grammata ):@\n'
            '@"inline stage direction; also the action beat in prose"@\n===@\n',
        ),
        (
            "vl-drama",
            "stage-direction-block",
            '@=== stage-direction-block\n@:[\ngrammata\n]:@\n@"block stage direction"@\n===@\n',
        ),
        # Bracket matching off: the closing is the plain reversal.
        (
            "orvesta",
            "standards-ref",
            '@=== standards-ref\n@>: grammata :>@\n'
            '@"standards reference, rendered as-is (ISO, GOST, case law)"@\n'
            '@""\nA citation-like reference so universally recognized in context\n'
            'that it needs no bibliography entry.\n""@\n===@\n',
        ),
        (
            "vl-html",
            "blockquote",
            '@=== blockquote\n@>\ngrammata\n>@\n@"block quotation (blockquote element)"@\n===@\n',
        ),
        # The symbol is one double quote.
        (
            "koine",
            "blockquote",
            '@=== blockquote\n@"\ngrammata\n"@ [hypograph]\n'
            '@"block quotation; the hypograph is the attribution"@\n===@\n',
        ),
        # Written long description first; serialized short description first.
        (
            "koine",
            "editor",
            '@=== editor\n@=; grammata ;=@\n@"editor name"@\n@""\n'
            "Editor name; one sim per editor. For works that have an editor\n"
            "rather than an author (dictionaries, anthologies), or in\n"
            "addition to authors when the editorial role is significant\n"
            '(critical editions).\n""@\n===@\n',
        ),
        (
            "koine",
            "ordered-item",
            '@=== ordered-item\n@.-(taxis)\ngrammata\n-.@\n@"ordered list item"@\n@""\n'
            "TENTATIVE symbol (the plain period belongs to the ordinal\n"
            'sim).\n""@\n@^(..)\n===@\n',
        ),
        (
            "vl-tei",
            "division",
            '@=== division\n@#[(taxis)] [lemma]\ngrammata\n#@\n@% divisions\n'
            '@"nested division (div/front/back families); head is the lemma"@\n===@\n',
        ),
        (
            "vl-tei",
            "field",
            '@=== field\n@= lemma=fields\ngrammata\n=@\n'
            '@"header field inside the teiheader block; the lemma names it"@\n===@\n',
        ),
        (
            "vl-tei",
            "milestone",
            '@=== milestone\n@|(n)\n@% milestones\n'
            '@"empty milestone element (lb, pb, cb); the genos names it"@\n===@\n',
        ),
        (
            "orvesta",
            "cite",
            '@=== cite\n@>[(key)\n@"bibliographic citation (TENTATIVE symbol; F7 for keys)"@\n@""\n'
            "The parameter is a citation key resolved against quivesta\n"
            "entries (the velra-based, BibTeX-isomorphic reference\n"
            "extension defined beside this dialektos): an entry whose lemma\n"
            "equals the key, embedded in the document as a quivesta\n"
            "englossis block or carried alongside it. Exports pair through\n"
            "associated exos - the LaTeX exo routes embedded quivesta\n"
            'content into the companion .bib.\n""@\n===@\n',
        ),
        (
            "orvesta",
            "table",
            '@=== table\n@+[(taxis)] [lemma]\nstichos\n+@ [hypograph]\n'
            '@"table (PROVISIONAL: F1; row/cell model TENTATIVE)"@\n@""\n'
            "Stichoi grammata: one row per stichos, cells separated by\n"
            "pipes, a dash-run stichos separating a header row. The\n"
            "hypograph is the caption. Multi-paragraph cells are not\n"
            'supported.\n""@\n===@\n',
        ),
    ],
)
def test_sim_blocks(id, name, block):
    blocks = sim_blocks(velra.dialektos(id))
    assert blocks[name] == block


def test_orvesta_inherits_its_four_imports_whole():
    orvesta = sim_blocks(velra.dialektos("orvesta"))
    inherited = {}
    for id in ["koine", "vl-prosa", "vl-poesia", "vl-drama"]:
        inherited.update(sim_blocks(velra.dialektos(id)))
    assert len(inherited) == 50
    for name, block in inherited.items():
        assert orvesta[name] == block


def test_usfm_vocabularies():
    text = velra.dialektos("vl-usfm")
    books = vocabulary(text, "books")
    assert len(books) == 87
    assert sum(len(a) for a in books.values()) == 162
    # Listed twice in the source, kept once.
    assert books["tit"] == ["titus"]
    assert books["job"] == []
    assert books["psa"] == ["ps", "psalm", "psalms", "psalter"]
    assert vocabulary(text, "notes") == {
        "f": ["footnote"],
        "fe": ["endnote"],
        "x": ["cross-reference", "crossreference"],
    }
    markers = vocabulary(text, "markers")
    assert (len(markers), sum(len(a) for a in markers.values())) == (30, 7)


def test_tei_vocabularies_have_terms_only():
    text = velra.dialektos("vl-tei")
    sizes = {
        "blocks": 18,
        "divisions": 20,
        "fields": 17,
        "lists": 5,
        "milestones": 4,
        "notes": 6,
        "phrases": 33,
    }
    for name, terms in sizes.items():
        vocab = vocabulary(text, name)
        assert len(vocab) == terms
        assert all(aliases == [] for aliases in vocab.values())
    assert vocabulary(text, "milestones") == {"cb": [], "lb": [], "milestone": [], "pb": []}


@pytest.mark.parametrize(
    "name, terms, aliases, rows",
    [
        (
            "genera",
            44,
            799,
            {
                "commentarius": (33, ["article"]),
                "dissertatio": (33, ["mastersthesis", "phdthesis", "thesis"]),
                "interretialis": (26, ["electronic", "online", "www"]),
                "thesaurus": (36, ["reference"]),
                "audio": (19, []),
                "membrum": (2, ["in-collection", "incollection"]),
                "xdata": (0, []),
            },
        ),
        (
            "campi",
            77,
            1017,
            {
                "ephemeris": (26, ["journal", "journaltitle"]),
                "locus": (31, ["address", "location"]),
                "editor": (25, []),
                "titulus-originis": (6, ["original-title", "оригинальное-название"]),
                "annotator": (7, ["kommentator-anm", "주석자"]),
                "doi": (0, []),
            },
        ),
    ],
)
def test_quivesta_vocabularies(name, terms, aliases, rows):
    vocab = vocabulary(velra.dialektos("quivesta"), name)
    assert len(vocab) == terms
    assert sum(len(a) for a in vocab.values()) == aliases
    for term, (count, some) in rows.items():
        assert len(vocab[term]) == count
        assert set(some) <= set(vocab[term])
    every = [alias for term_aliases in vocab.values() for alias in term_aliases]
    assert len(every) == len(set(every))
    assert all(alias == alias.lower() for alias in every)


def test_quivesta_term_collects_aliases_over_its_lines():
    text = velra.dialektos("quivesta")
    # One serialized line holds all of a term's aliases, sorted.
    line = next(l for l in text.splitlines() if l.startswith("commentarius:"))
    aliases = line.split()[1:]
    assert len(aliases) == 33
    assert aliases == sorted(aliases, key=lambda a: a.encode())


@pytest.mark.parametrize("id", ["Koine", "koine ", " koine", "vl-Tei", "merivesta"])
def test_ids_match_the_catalogue_exactly(id):
    with pytest.raises(velra.VelraError) as e:
        velra.dialektos(id)
    assert str(e.value) == "cannot resolve dialektos `%s`: no local .lektos/.dia file" % id


def test_local_file_replaces_an_import_of_a_standard_text():
    koine = "@@@!velra\n\n@=== only\n@=+ grammata +=@\n===@\n"
    orvesta = sim_blocks(velra.dialektos("orvesta", sources={"koine.dia": koine}))
    assert len(orvesta) == 65 - 25 + 1
    assert orvesta["only"] == "@=== only\n@=+ grammata +=@\n===@\n"
    assert "title" not in orvesta
