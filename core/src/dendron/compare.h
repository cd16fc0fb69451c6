// Whether two document trees are the same as a reader sees them: the
// promise of the writer is that what it writes reads back as the tree it
// was given.
#pragma once

#include <string>

#include "dendron/document.h"

namespace velra {

// Empty when the trees are the same; otherwise where they first differ.
// What no spelling can keep apart counts as the same: neighbouring texts
// are one text, a paragraph, lemma or hypograph that writes nothing is none,
// and a stichos line that writes nothing is a stanza break.
std::string tree_difference(const Document& a, const Document& b);

}  // namespace velra
