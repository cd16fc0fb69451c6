// What the DocBook and JATS readers share: block lists that carry the title
// standing at their head, hoisted footnotes, and the heads of their block
// and inline loops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "dendron/document.h"
#include "endo/common/import_sink.h"
#include "endo/xml/xml.h"
#include "lib/white_space.h"

namespace velra {

// The blocks read from one element's content. A title read while the list
// is still empty is kept beside it rather than in it, for a section to
// claim as its lemma; a later title is a plain paragraph at once.
struct TitledBlocks {
  std::optional<Inlines> title;
  Blocks blocks;
};

// Removes the title standing first in `blocks` and returns its inlines.
std::optional<Inlines> take_title_marker(TitledBlocks& blocks);
// The blocks with a title that nobody claimed turned into a plain paragraph
// of its inlines, standing first.
Blocks unwrap_title_markers(TitledBlocks blocks);

// The callout onym of the footnote numbered `number`: "n1", "n2", ...
std::string footnote_onym(std::uint64_t number);
// A paragraph (or a title) of `inlines`, then the footnote bodies it
// hoisted, appended to `out`.
void push_inline_block(bool title, Inlines inlines, Blocks& hoisted, TitledBlocks& out);
// A footnote read as `body`: its callout goes to `out`, its note, named
// `onym`, to `hoisted`.
void hoist_footnote(std::string onym, TitledBlocks body, Inlines& out, Blocks& hoisted);

// The loops below hold no token of their own: a caller that keeps none
// either releases the tokens before `i` as each step begins.
//
// The next element of a block loop reading up to the Close named `end`:
// blank text is passed over, other text, any other Close and the end of the
// tokens fail through `Fail`. Returns nullptr with `i` after `end`'s Close,
// or the Open with `i` at it.
template <class Fail>
const xml::Open* next_block_element(const xml::Tokens& tokens, std::size_t& i, std::string_view end) {
  for (;;) {
    if (!tokens.has(i)) Fail::unterminated(end);
    const xml::Token& token = tokens[i];
    if (const auto* close = std::get_if<xml::Close>(&token)) {
      if (close->name == end) {
        ++i;
        return nullptr;
      }
      Fail::token("unsupported ", token, " at block level");
    }
    if (const auto* text = std::get_if<xml::Text>(&token)) {
      if (!uni::is_blank(text->text)) Fail::bare_text(text->text);
      ++i;
      continue;
    }
    return &std::get<xml::Open>(token);
  }
}

// The front text of a run trimmed, and dropped if nothing is left; then the
// back text the same way. Together they are trim_outer_texts.
void trim_front_text(Inlines& run);
void trim_back_text(Inlines& run);

// The same for an inline loop: text is collapsed into `out`; at `end`'s
// Close the outer texts of `out` are trimmed (only the back one without
// `front`: the front was trimmed when the run's head went on).
template <class Fail>
const xml::Open* next_inline_element(const xml::Tokens& tokens, std::size_t& i, std::string_view end, Inlines& out,
                                     bool front = true) {
  for (;;) {
    if (!tokens.has(i)) Fail::unterminated(end);
    const xml::Token& token = tokens[i];
    if (const auto* text = std::get_if<xml::Text>(&token)) {
      push_collapsed_text(out, *text);
      ++i;
      continue;
    }
    if (const auto* close = std::get_if<xml::Close>(&token)) {
      if (close->name != end) Fail::token("unsupported ", token, " inline");
      if (front)
        trim_outer_texts(out);
      else
        trim_back_text(out);
      ++i;
      return nullptr;
    }
    return &std::get<xml::Open>(token);
  }
}

// A long paragraph of a reader that keeps its open elements on a stack of
// frames (DocBook, JATS), handed to the sink in pieces. The paragraph's
// frame has `inlines` (every node complete when `grow` is asked) and
// `hoisted` (the footnote bodies that follow it).
struct FramePieces {
  std::optional<ParagraphPieces> pieces;
  std::size_t frame = 0;  // the paragraph's frame, 0 for none
  bool front_trimmed = false;

  // `open_around()` opens the containers around the paragraph on the sink,
  // what stands before it handed on: false where one cannot be, and the
  // paragraph is held whole, as its container is.
  template <class Frame, class OpenAround>
  void grow(Frame& paragraph, ImportSink& sink, OpenAround&& open_around) {
    Inlines& inlines = paragraph.inlines;
    if (inlines.size() < ParagraphPieces::kPiece) return;
    if (!pieces) {
      if (!open_around()) {
        frame = 0;
        return;
      }
      pieces.emplace(sink);
      front_trimmed = false;
    }
    if (!front_trimmed) {
      // What the paragraph's end would trim at its front, before it goes.
      trim_front_text(inlines);
      front_trimmed = true;
    }
    pieces->grown(inlines);
  }
  // The paragraph's Close was read and its back trimmed: the rest of it
  // goes, then the footnote bodies it hoisted. False where none of it went
  // yet: the caller adds it whole, as any block.
  template <class Frame>
  bool end(Frame& paragraph, ImportSink& sink) {
    frame = 0;
    if (!pieces || !pieces->started()) {
      pieces.reset();
      return false;
    }
    pieces->end(paragraph.inlines);
    pieces.reset();
    hand_on(paragraph.hoisted, sink);
    return true;
  }
};

}  // namespace velra
