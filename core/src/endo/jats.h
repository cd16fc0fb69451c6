// JATS journal-article XML (a subset) into an orvesta document: front matter,
// body, and the reference list as one nested quivesta bibliography.
#pragma once

#include <string>
#include <string_view>

#include "dendron/document.h"

namespace velra {

Document jats_import(std::string_view text);

}  // namespace velra
