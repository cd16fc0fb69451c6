#include "endo/endo.h"

#include <array>

#include "endo/bibtex.h"
#include "endo/djot.h"
#include "endo/docbook.h"
#include "endo/html.h"
#include "endo/jats.h"
#include "endo/markdown.h"
#include "endo/org.h"
#include "endo/rst.h"
#include "endo/scripture/scripture.h"
#include "endo/tei/tei.h"

namespace velra {

namespace {

constexpr std::array<EndoFormat, 12> kFormats = {{
    {"rst", rst_import, false},
    {"org", org_import, false},
    {"tei", tei_import, false},
    {"usx", usx_import, true},
    {"html", html_import, false},
    {"djot", djot_import, false},
    {"jats", jats_import, false},
    {"usfm", usfm_import, true},
    {"osis", osis_import, true},
    {"bibtex", bibtex_import, false},
    {"docbook", docbook_import, false},
    {"markdown", markdown_import, false},
}};

}  // namespace

const EndoFormat* find_endo_format(std::string_view word) {
  for (const EndoFormat& f : kFormats)
    if (f.word == word) return &f;
  return nullptr;
}

}  // namespace velra
