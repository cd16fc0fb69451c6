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
    first = velra.std_dialektoi()
    first.clear()
    first.append("x")
    second = velra.std_dialektoi()
    assert second == STD_IDS
    assert second is not velra.std_dialektoi()
