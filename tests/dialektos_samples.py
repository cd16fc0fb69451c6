"""Small dialektoi and glossai written to a directory for the respelling and outline tests."""

DEMO = """@@@!velra

@=== section
@#[(taxis)] [lemma]
grammata
#@ [hypograph]
===@

@=== emphasis
@* grammata *@
===@

@=== verse
@~ [lemma]
stichos
~@ [hypograph]
===@

@=== note
@^
grammata
^@
===@

@=== ref
@>(onym)
===@
"""

# Renames three sims.
DEMO_DE = """@@@!velra-glossa
@=demo=>de
@# abschnitt
@* betonung
@^ fussnote
"""

# Silent on every sim but the section.
DEMO_FR = """@@@!velra-glossa
@=demo=>fr
@# partie
"""

# Shares the symbols # * ^ with demo under other names; + is its own.
OTHER = """@@@!velra

@=== chapter
@# [lemma]
grammata
#@
===@

@=== strong
@* grammata *@
===@

@=== aside
@+
grammata
+@
===@

@=== pointer
@^
grammata
^@
===@
"""

OTHER_DE = """@@@!velra-glossa
@=other=>de
@* stark
"""

FILES = {
    "demo.lektos": DEMO,
    "demo.de.glossa": DEMO_DE,
    "demo.fr.glossa": DEMO_FR,
    "other.lektos": OTHER,
    "other.de.glossa": OTHER_DE,
}


def write_files(directory, files=FILES):
    for name, text in files.items():
        (directory / name).write_text(text, encoding="utf-8")
    return directory
