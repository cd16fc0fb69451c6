// DocBook XML (a useful subset) into a vl-docbook document, built directly
// from the XML layer's token list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dendron/document.h"

namespace velra {

Document docbook_import(std::string_view text);

// Title markers, shared with the JATS importer. `take_title_marker` removes
// a title marker standing first in `blocks` and returns its inlines;
// `unwrap_title_markers` turns every title marker left unclaimed (also
// inside para-simmeres) into a plain paragraph of its inlines.
std::optional<Inlines> take_title_marker(Blocks& blocks);
void unwrap_title_markers(Blocks& blocks);

// The callout onym of the footnote numbered `number`: "n1", "n2", ...
std::string footnote_onym(std::uint64_t number);
// A paragraph (or a title marker) of `inlines`, then the footnote bodies it
// hoisted, appended to `out`.
void push_inline_block(bool title, Inlines inlines, Blocks& hoisted, Blocks& out);
// A footnote read into `note`: its callout goes to `out`, its body, named
// `onym`, to `hoisted`.
void hoist_footnote(std::string onym, ParaSimmere& note, Inlines& out, Blocks& hoisted);

}  // namespace velra
