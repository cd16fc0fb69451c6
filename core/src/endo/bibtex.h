// BibTeX (entries with braced, quoted or numeric values; @comment skipped)
// into a quivesta document: one entry block per entry, one field block per
// field, types and field names lowercased and carried over unchecked.
#pragma once

#include <string>
#include <string_view>

#include "lib/error.h"
#include "dendron/stream.h"

namespace velra {

// Each field is emitted as soon as it is read.
void bibtex_import(std::string_view text, DocumentStream& out);

// Trimmed of White_Space, each inner run of White_Space made one blank.
std::string normalize_bibtex_value(std::string_view text);

CoreError make_bibtex_import_error(std::string message);

}  // namespace velra
