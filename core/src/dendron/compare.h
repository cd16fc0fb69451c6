// Whether two document trees are the same as a reader sees them: the
// promise of the writer is that what it writes reads back as the tree it
// was given.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "dendron/document.h"

namespace velra {

// Empty when the trees are the same; otherwise where they first differ.
// What no spelling can keep apart counts as the same: neighbouring texts
// are one text, a paragraph, lemma or hypograph that writes nothing is none,
// and a stichos line that writes nothing is a stanza break.
std::string tree_difference(const Document& a, const Document& b);

// Where no spelling keeps a verbatim span whole, the writer cuts it into
// spans: after a quote before two sigils, and, in a paragraph, at a line
// break before a line that would open a block or end its container (the
// break then stands between the spans as text). What the reader decides is
// asked of the caller.
struct SpanCutRules {
  // Whether a paragraph line that begins with `line` (and the sigil) opens
  // a block in the dialektos `id`, judged as the writer judges it
  // (`span_line_as_judged`); `last`: the line ends a span, whose closing
  // quote follows it.
  std::function<bool(const std::string& id, std::string_view line, bool last)> opens_block;
  // The closers the para-simmere may be written with in the dialektos
  // `id`: its spelling's and its other spelling's (empty: none).
  std::function<std::pair<std::string, std::string>(const std::string& id, const ParaSimmere& b)> closers;
};
struct SpanCuts {
  std::size_t made = 0;    // places where `b` cuts a span of `a`
  std::size_t needed = 0;  // places in `a`'s spans that no spelling keeps whole
  std::size_t both_closers = 0;  // of those, lines of containers whose lines begin with both closers
};
// The same, but the trees are also the same where `b` holds `a`'s spans cut
// at no more places than need it (a container whose lines begin with both
// its closers may be written in either spelling).
std::string tree_difference(const Document& a, const Document& b, const SpanCutRules& rules, SpanCuts& cuts);

}  // namespace velra
