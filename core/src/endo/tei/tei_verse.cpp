/*
 * Reads TEI verse (line groups, verse inside ab, verse quotations), tables and epigraphs, and
 * defines VerseOnWay, which writes a stichoi block to a TopBlocks output line by line. Each
 * frame's step either consumes the token at r.at or opens a child frame, whose result comes back
 * through take. Given a top, LgFrame and TableFrame first run a look-ahead survey from their first
 * line or row. If no head can still change the lemma, they open a VerseOnWay and send lines as
 * read; otherwise they gather stanzas and build one block at their close. A VerseOnWay is driven
 * in order: open, then lines and stanza ends, then close.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "endo/tei/tei_readers.h"
#include "lib/white_space.h"

namespace velra::tei {

namespace {

void close_stanza(std::vector<Stanza>& stanzas, Stanza& current) {
  // An empty current stanza adds nothing, so ends that follow each other do not make empty
  // stanzas.
  if (current.empty()) return;
  stanzas.push_back(std::move(current));
  current.clear();
}

Block stichoi_block(std::string symbol, Inlines lemma, std::vector<Stanza> stanzas) {
  Stichoi s = make_stichoi(std::move(symbol));
  s.lemma = std::move(lemma);
  s.stanzas = std::move(stanzas);
  return make_block(std::move(s));
}

// The texts of a cell's top-level plain texts, trimmed.
std::string cell_text(const Inlines& inlines) {
  // Only top-level PlainText nodes count; other inline nodes add no text. Example: "  a " gives
  // "a".
  std::string text;
  for (const Inline& in : inlines)
    if (const auto* t = std::get_if<PlainText>(&in.node)) text += t->text;
  return std::string(uni::trim(text));
}

// Whether the line group whose first line or group starts at `k` holds no
// head from there to its end (a head anywhere in it counts): its lemma is
// then known. False too when that cannot be told without holding its tokens.
struct HeadAhead {
  // depth starts at 1 because the scan starts inside the group; each nested lg that is not
  // self-closing adds one. Example: l, lg, l, closing lg, closing lg takes depth 1, 2, 1, 0 and
  // sets ended.
  std::size_t depth = 1;
  bool found = false, ended = false;
  bool operator()(const xml::Token& token) {
    if (const auto* open = std::get_if<xml::Open>(&token)) {
      if (open->name == "head") {
        found = true;
        return false;
      }
      if (open->name == "lg" && !open->self_closing()) ++depth;
    } else if (const auto* close = std::get_if<xml::Close>(&token); close != nullptr && close->name == "lg") {
      if (--depth == 0) {
        ended = true;
        return false;
      }
    }
    return true;
  }
};

bool no_head_ahead(const TeiWalk& w, std::size_t k) {
  HeadAhead ahead;
  bool scanned = w.survey(k, ahead);
  // True only when the survey ran, reached the group's own close and saw no head.
  return scanned && ahead.ended && !ahead.found;
}

class LgFrame : public TeiFrame {
 public:
  // `top`: the group may go there as read; `verse`: the group is nested in
  // one that does, its lines going to the same verse block.
  LgFrame(TopBlocks* top, VerseOnWay* verse) : TeiFrame(true), top_(top), verse_(verse) {}

  void step(TeiReader& r) override {
    TeiWalk& w = r.w;
    const xml::Token& token = next_significant_token(w, r.at, "lg");
    std::size_t k = r.at;
    if (const auto* open = std::get_if<xml::Open>(&token)) {
      if (open->name == "l") {
        if (open->self_closing()) {
          ++r.at;
          return;
        }
        // settle runs at the first line or nested group, the only point where the verse block may
        // open on top.
        settle(r, k);
        child_ = Child::Line;
        // A line of a verse block on its way goes on as read.
        if (verse_ != nullptr) {
          // With a verse on its way, the line's paragraph goes straight to that verse's top.
          line_.emplace(verse_->top, true);
          return r.open(paragraph_frame("l", *line_), k + 1);
        }
        return r.open(inline_frame("l"), k + 1);
      }
      if (open->name == "lg") {
        settle(r, k);
        // A nested group always starts a new stanza before its lines.
        end_stanza();
        child_ = Child::Nested;
        // Sharing verse_ with no top, a nested group sends its lines to the same verse block and
        // builds none of its own.
        if (verse_ != nullptr) return r.open(std::make_unique<LgFrame>(nullptr, verse_), k + 1);
        return r.open(lg_frame(), k + 1);
      }
      if (open->name == "head") {
        child_ = Child::Head;
        return r.open(inline_frame("head"), k + 1);
      }
    } else if (is_close_named(w, k, "lg")) {
      end_stanza();
      TeiResult out;
      // own_ is set only in the frame that opened the verse, so only that frame closes it; a
      // nested frame sharing verse_ returns no block.
      if (own_) {
        own_->close();
        out.handed = true;
      } else if (verse_ == nullptr) {
        out.block = stichoi_block("~", std::move(lemma_), std::move(stanzas_));
      }
      out.hoisted = std::move(hoisted_);
      r.at = k + 1;
      return r.finish(std::move(out));
    }
    raise_unsupported(token, "in <lg>");
  }

  void take(TeiReader&, TeiResult&& child) override {
    switch (child_) {
      case Child::Line:
        // A line still open on top is closed there; a line that never opened goes through verse_
        // whole; without a verse it joins the current stanza.
        if (line_ && line_->open) {
          line_->close(child.inlines);
          verse_->lines = true;
        } else if (verse_ != nullptr) {
          verse_->line(child.inlines);
        } else {
          current_.push_back(std::move(child.inlines));
        }
        line_.reset();
        append_blocks(hoisted_, std::move(child.blocks));
        return;
      case Child::Nested:
        // Without a verse on its way, only the nested group's stanzas are taken into this group's;
        // its block is not kept.
        if (verse_ == nullptr)
          for (Stanza& stanza : std::get<Stichoi>(child.block.node).stanzas) stanzas_.push_back(std::move(stanza));
        append_blocks(hoisted_, std::move(child.hoisted));
        return;
      case Child::Head:
        // When settle has opened the verse, the survey found no head ahead, so a head never
        // arrives after lemma_ was moved out.
        lemma_ = std::move(child.inlines);
        append_blocks(hoisted_, std::move(child.blocks));
        return;
    }
  }

 private:
  enum class Child { Line, Nested, Head };
  TopBlocks* top_;
  VerseOnWay* verse_;
  std::optional<VerseOnWay> own_;
  std::optional<ParagraphOnWay> line_;  // the line now read, when it goes on as read
  Child child_ = Child::Line;
  std::vector<Stanza> stanzas_;
  Stanza current_;
  Inlines lemma_;
  Blocks hoisted_;

  // At the first line or group: the verse block opens on top_ when no head
  // can come to change its lemma.
  void settle(TeiReader& r, std::size_t k) {
    if (top_ == nullptr) return;
    TopBlocks& top = *top_;
    // top_ is cleared first, so the survey runs at most once; if a head may follow, the group is
    // built at its close instead.
    top_ = nullptr;
    if (!no_head_ahead(r.w, k)) return;
    own_.emplace(top, r.w);
    own_->open("~", std::move(lemma_));
    verse_ = &*own_;
  }

  void end_stanza() {
    // A stanza end goes to the verse when one is on its way, otherwise into stanzas_.
    if (verse_ != nullptr)
      verse_->stanza_end();
    else
      close_stanza(stanzas_, current_);
  }
};

class AbVerseFrame : public TeiFrame {
 public:
  // Reads lines inside an ab. lg start tags are passed over and lg end tags end a stanza; the
  // closing ab ends the last one and finishes with stanzas and hoisted footnotes.
  void step(TeiReader& r) override {
    TeiWalk& w = r.w;
    const xml::Token& token = next_significant_token(w, r.at, "ab");
    std::size_t k = r.at;
    if (const auto* open = std::get_if<xml::Open>(&token)) {
      if (open->name == "l") {
        if (open->self_closing()) {
          ++r.at;
          return;
        }
        note_child_ = false;
        return r.open(inline_frame("l"), k + 1);
      }
      if (open->name == "lg") {
        ++r.at;
        return;
      }
      if (open->name == "note") {
        // A self-closing note is passed over without taking a note number.
        if (open->self_closing()) {
          ++r.at;
          return;
        }
        ++r.notes;
        onym_ = note_onym(r.notes);
        note_child_ = true;
        return r.open(note_body_frame(), k + 1);
      }
    } else if (is_close_named(w, k, "lg")) {
      close_stanza(out_.stanzas, current_);
      ++r.at;
      return;
    } else if (is_close_named(w, k, "ab")) {
      close_stanza(out_.stanzas, current_);
      r.at = k + 1;
      return r.finish(std::move(out_));
    }
    raise_unsupported(token, "in an <ab> verse");
  }

  void take(TeiReader&, TeiResult&& child) override {
    if (!note_child_) {
      trim_inline_run(child.inlines);
      current_.push_back(std::move(child.inlines));
      append_blocks(out_.hoisted, std::move(child.blocks));
      return;
    }
    Inline callout{Deixis{"^", onym_, {}}};
    // The callout goes on the last line of the current stanza; failing that, on the last line of
    // the last closed stanza; failing both, on a new line of its own. Example: a note right after
    // a closing lg marks that stanza's last line.
    if (!current_.empty())
      current_.back().push_back(std::move(callout));
    else if (!out_.stanzas.empty())
      out_.stanzas.back().back().push_back(std::move(callout));
    else
      current_.push_back(Inlines{std::move(callout)});
    out_.hoisted.push_back(make_footnote_block(std::move(onym_), std::move(child.blocks)));
  }

 private:
  bool note_child_ = false;
  std::string onym_;
  Stanza current_;
  TeiResult out_;  // stanzas and hoisted blocks
};

}  // namespace

namespace {

[[noreturn]] void raise_unterminated_verse_quote() {
  raise(make_tei_import_error("unterminated verse <quote>"));
}

void verse_separator(TeiInlineRun& run) {
  // " / " goes only between things: nothing is added before the first. Example: "a", then line
  // "b", gives "a / b".
  if (!run.inlines.empty()) run.inlines.push_back(make_plain_text(" / "));
}

void verse_quote_text(TeiInlineRun& run, std::string_view raw) {
  // Blank text is dropped; other text is trimmed, its entities decoded, and a single space put
  // before it when something precedes.
  std::string_view trimmed = uni::trim(raw);
  if (trimmed.empty()) return;
  if (!run.inlines.empty()) run.inlines.push_back(make_plain_text(" "));
  run.inlines.push_back(make_plain_text(decode_xml_entities(trimmed)));
}

void place_verse_quote_content(TeiInlineRun& run, std::string_view n, TeiInlineRun& inner) {
  // The child's blocks always go first. l gets a " / " before it, bibl gets a space on each side,
  // q is wrapped as a "\"\"" inline, speaker gets a " / " before it, and any other child is
  // appended as is.
  append_blocks(run.blocks, std::move(inner.blocks));
  if (n == "l") {
    trim_inline_run(inner.inlines);
    verse_separator(run);
    append_inlines(run.inlines, std::move(inner.inlines));
  } else if (n == "bibl") {
    if (!run.inlines.empty()) run.inlines.push_back(make_plain_text(" "));
    append_inlines(run.inlines, std::move(inner.inlines));
    run.inlines.push_back(make_plain_text(" "));
  } else if (n == "q") {
    trim_inline_run(inner.inlines);
    run.inlines.push_back(make_endo_simmere("\"\"", std::move(inner.inlines)));
  } else {
    if (n == "speaker") verse_separator(run);
    append_inlines(run.inlines, std::move(inner.inlines));
  }
}

class VerseQuoteFrame : public TeiFrame {
 public:
  VerseQuoteFrame() : TeiFrame(true) {}

  // Reads raw tokens, text included, so runs of text are trimmed and joined here. A nested quote
  // opens another verse quote frame. lg and sp tags, opening or closing, are passed over, which
  // flattens their structure into one run.
  void step(TeiReader& r) override {
    TeiWalk& w = r.w;
    std::size_t k = r.at;
    if (!w.has(k)) raise_unterminated_verse_quote();
    const xml::Token& token = w.tokens[k];
    if (const auto* t = std::get_if<xml::Text>(&token)) {
      verse_quote_text(run_, t->text);
      ++r.at;
      return;
    }
    if (const auto* open = std::get_if<xml::Open>(&token)) {
      std::string_view n = open->name;
      if (n == "l" || n == "bibl" || n == "quote") {
        if (open->self_closing()) {
          ++r.at;
          return;
        }
        child_ = n;
        return r.open(n == "quote" ? verse_quote_frame() : inline_frame(n), k + 1);
      }
      if (n == "q" || n == "speaker" || n == "placeName") {
        child_ = n;
        return r.open(inline_frame(n), k + 1);
      }
      if (n == "milestone" || n == "gap") {
        if (n == "gap") {
          // A gap gives an ellipsis; a milestone gives itself, or a space when milestone_of yields
          // none.
          run_.inlines.push_back(make_plain_text("\u2026"));
        } else if (std::optional<Milestone> m = milestone_of(w, *open)) {
          run_.inlines.push_back(Inline{std::move(*m)});
        } else {
          run_.inlines.push_back(make_plain_text(" "));
        }
        r.at = pass_start_tag(w, k);
        return;
      }
      if (n == "note") {
        // A note inside a verse quotation is skipped whole, leaving no callout.
        r.at = skip_whole(w, k);
        return;
      }
      if (n == "lg" || n == "sp") {
        ++r.at;
        return;
      }
      if (n == "pb") {
        r.at = pass_start_tag(w, k);
        return;
      }
    } else if (const auto* close = std::get_if<xml::Close>(&token)) {
      if (close->name == "quote") {
        TeiResult out;
        out.inlines = std::move(run_.inlines);
        out.blocks = std::move(run_.blocks);
        r.at = k + 1;
        return r.finish(std::move(out));
      }
      if (close->name == "lg" || close->name == "sp") {
        ++r.at;
        return;
      }
    }
    raise_unsupported(token, "in a verse quote");
  }

  void take(TeiReader&, TeiResult&& child) override {
    TeiInlineRun inner{std::move(child.inlines), std::move(child.blocks), 0};
    // A nested quote is set off by " / " and wrapped as a "\"\"" inline.
    if (child_ != "quote") return place_verse_quote_content(run_, child_, inner);
    append_blocks(run_.blocks, std::move(inner.blocks));
    trim_inline_run(inner.inlines);
    verse_separator(run_);
    run_.inlines.push_back(make_endo_simmere("\"\"", std::move(inner.inlines)));
  }

 private:
  TeiInlineRun run_;
  // A view of the open tag's name, compared in take to choose where the child's result goes.
  std::string_view child_;  // the name of the element now open
};

// Whether the table holds no head from the row at `k` to its end (a head
// anywhere, in a cell too, counts): its lemma, the last head's, is then
// known. False too when that cannot be told without holding its tokens.
struct TableHeadAhead {
  // Any head or closing table stops the scan; nested tables are not tracked.
  bool found = false, ended = false;
  bool operator()(const xml::Token& token) {
    if (const auto* open = std::get_if<xml::Open>(&token); open != nullptr && open->name == "head") {
      found = true;
      return false;
    }
    if (const auto* close = std::get_if<xml::Close>(&token); close != nullptr && close->name == "table") {
      ended = true;
      return false;
    }
    return true;
  }
};

class TableFrame : public TeiFrame {
 public:
  explicit TableFrame(TopBlocks* top) : top_(top) {}

  // While in_row_ is set, each step goes to step_row until the row closes.
  void step(TeiReader& r) override {
    TeiWalk& w = r.w;
    if (in_row_) return step_row(r);
    const xml::Token& token = next_significant_token(w, r.at, "table");
    std::size_t k = r.at;
    // A head before the rows gives the lemma; take stores it because no row is open then.
    if (is_open_named(w, k, "head")) return r.open(inline_frame("head"), k + 1);
    if (is_open_named(w, k, "row")) {
      settle(w, k);
      in_row_ = true;
      line_ = "| ";
      first_ = true;
      r.at = k + 1;
      return;
    }
    if (is_close_named(w, k, "table")) {
      TeiResult out;
      // A table sent as read ends with one stanza break and closes; otherwise all rows form the
      // single stanza of a "+" block.
      if (verse_) {
        verse_->stanza_end(true);
        verse_->close();
        out.handed = true;
      } else {
        std::vector<Stanza> stanzas;
        stanzas.push_back(std::move(rows_));
        out.block = stichoi_block("+", std::move(lemma_), std::move(stanzas));
      }
      r.at = k + 1;
      return r.finish(std::move(out));
    }
    raise_unsupported(token, "in <table>");
  }

  void take(TeiReader&, TeiResult&& child) override {
    if (!in_row_) {
      lemma_ = std::move(child.inlines);
      return;
    }
    // Each row becomes one plain text line. Example: cells "x" and "y" give "| x | y |".
    if (!first_) line_ += " | ";
    first_ = false;
    line_ += cell_text(child.inlines);
  }

 private:
  TopBlocks* top_;
  std::optional<VerseOnWay> verse_;
  bool in_row_ = false;
  bool first_ = true;
  std::string line_;
  Inlines lemma_;
  Stanza rows_;

  // At the first row: the table opens on top_ when no head can come to
  // change its lemma.
  void settle(const TeiWalk& w, std::size_t k) {
    if (top_ == nullptr) return;
    TopBlocks& top = *top_;
    top_ = nullptr;
    TableHeadAhead ahead;
    // A head may still come, or the scan could not reach the closing table: the rows are then
    // collected and the block built at the close.
    if (!w.survey(k, ahead) || !ahead.ended || ahead.found) return;
    verse_.emplace(top, w);
    verse_->open("+", std::move(lemma_));
  }

  // Reads cells until the row closes, then sends the line to the verse on its way or keeps it in
  // rows_.
  void step_row(TeiReader& r) {
    TeiWalk& w = r.w;
    const xml::Token& token = next_significant_token(w, r.at, "row");
    std::size_t k = r.at;
    if (is_open_named(w, k, "cell")) return r.open(inline_frame("cell"), k + 1);
    if (is_close_named(w, k, "row")) {
      line_ += " |";
      Inlines row;
      row.push_back(make_plain_text(std::move(line_)));
      if (verse_)
        verse_->line(row);
      else
        rows_.push_back(std::move(row));
      in_row_ = false;
      r.at = k + 1;
      return;
    }
    raise_unsupported(token, "in <row>");
  }
};

}  // namespace

namespace {

enum class EpigraphPart { Other, Paragraph, Verse, Quote, Source, Wrapper, Mark, End };

// A self-closing bibl is a Wrapper and passed over. cit start and end tags are both Wrappers, so a
// cit's content is read as epigraph parts. Blank text is passed over; pb and gap are Marks, whose
// start tag is passed.
EpigraphPart epigraph_part(const xml::Token& token) {
  if (const auto* open = std::get_if<xml::Open>(&token)) {
    std::string_view n = open->name;
    if (n == "p") return EpigraphPart::Paragraph;
    if (n == "lg") return EpigraphPart::Verse;
    if (n == "q" || n == "quote") return EpigraphPart::Quote;
    if (n == "bibl") return open->self_closing() ? EpigraphPart::Wrapper : EpigraphPart::Source;
    if (n == "cit") return EpigraphPart::Wrapper;
    if (n == "pb" || n == "gap") return EpigraphPart::Mark;
  } else if (const auto* close = std::get_if<xml::Close>(&token)) {
    if (close->name == "cit") return EpigraphPart::Wrapper;
    if (close->name == "epigraph") return EpigraphPart::End;
  } else if (is_blank_text(token)) {
    return EpigraphPart::Wrapper;
  }
  return EpigraphPart::Other;
}

// With `top`, the epigraph opens there at once, each block going on once
// read: its source, read wherever it stands, closes it.
class EpigraphFrame : public TeiFrame {
 public:
  explicit EpigraphFrame(TopBlocks* top) : top_(top) {}

  void step(TeiReader& r) override {
    TeiWalk& w = r.w;
    // With a top, the epigraph opens on it at the first step, before its parts are read.
    if (top_ != nullptr && !opened_) {
      opened_ = true;
      Block epigraph = make_para_block("\"/", true, {}, {});
      top_->open(epigraph);
    }
    std::size_t k = r.at;
    if (!w.has(k)) raise_unterminated("epigraph");
    part_ = epigraph_part(w.tokens[k]);
    switch (part_) {
      case EpigraphPart::Paragraph: return r.open(inline_frame("p"), k + 1);
      // The verse frame gets the same top, so it can send its lines as read and come back handed.
      case EpigraphPart::Verse: return r.open(lg_frame(top_), k + 1);
      case EpigraphPart::Quote: return r.open(quote_body_frame(std::get<xml::Open>(w.tokens[k]).name, top_), k + 1);
      case EpigraphPart::Source: return r.open(inline_frame("bibl"), k + 1);
      case EpigraphPart::Wrapper: ++r.at; return;
      case EpigraphPart::Mark: r.at = pass_start_tag(w, k); return;
      case EpigraphPart::End:
        r.at = k + 1;
        // The source, read wherever it stands, is added here as the hypograph when the epigraph is
        // closed or built.
        return r.finish(TopBlocks::close_or_build(top_, "\"/", children_, hypograph_));
      case EpigraphPart::Other: raise_unsupported(w.tokens[k], "in <epigraph>");
    }
  }

  void take(TeiReader& r, TeiResult&& child) override {
    switch (part_) {
      case EpigraphPart::Paragraph:
        children_.push_back(make_paragraph(std::move(child.inlines)));
        append_blocks(children_, std::move(child.blocks));
        break;
      case EpigraphPart::Verse:
        // A verse already handed to top has no block to keep; its hoisted blocks still follow.
        if (!child.handed) children_.push_back(std::move(child.block));
        append_blocks(children_, std::move(child.hoisted));
        break;
      case EpigraphPart::Quote: append_blocks(children_, std::move(child.blocks)); break;
      // The source is only stored for the close; it is not handed on as a block.
      case EpigraphPart::Source: hypograph_ = std::move(child.inlines); return;
      default: return;
    }
    if (top_ != nullptr) top_->take(children_, r.w, milestones_);
  }

 private:
  TopBlocks* top_;
  bool opened_ = false;
  std::size_t milestones_ = SIZE_MAX;  // the walk's count when blocks last went
  EpigraphPart part_ = EpigraphPart::Other;
  Blocks children_;
  Inlines hypograph_;
};

}  // namespace

// A group with no shared verse; given a top, it may open its own verse block at its first line.
std::unique_ptr<TeiFrame> lg_frame(TopBlocks* top) { return std::make_unique<LgFrame>(top, nullptr); }

// Opens an empty stichoi with the symbol and lemma on top's output. Its milestones are normalized
// against top's count, and the walk's current count is recorded as the baseline for line.
void VerseOnWay::open(std::string verse_symbol, Inlines lemma) {
  symbol = std::move(verse_symbol);
  Blocks opening;
  opening.push_back(stichoi_block(symbol, std::move(lemma), {}));
  normalize_tei_milestones(opening, top.milestones);
  milestones = w.milestones;
  top.out.open_stichoi(opening.front());
}

void VerseOnWay::line(Inlines& inlines) {
  // A line read without a milestone has none to normalize.
  if (w.milestones != milestones) {
    // Inlines are normalized only when the walk's count has moved since the last normalization.
    normalize_milestone_inlines(inlines, top.milestones);
    milestones = w.milestones;
  }
  top.out.open_line();
  emit_inlines(inlines, top.out);
  top.out.close_line();
  // The caller's inlines are cleared once written, and lines records that this stanza has output.
  inlines.clear();
  lines = true;
}

void VerseOnWay::stanza_end(bool always) {
  // A break is written only after lines since the last one, unless `always` forces it. Example:
  // two closing lg tags in a row give one break.
  if (lines || always) top.out.stanza_break();
  lines = false;
}

void VerseOnWay::close() {
  // Closing uses the symbol saved at open.
  Block closing = make_block(make_stichoi(symbol));
  top.out.close_stichoi(closing);
}
std::unique_ptr<TeiFrame> ab_verse_frame() { return std::make_unique<AbVerseFrame>(); }
std::unique_ptr<TeiFrame> verse_quote_frame() { return std::make_unique<VerseQuoteFrame>(); }
std::unique_ptr<TeiFrame> table_frame(TopBlocks* top) { return std::make_unique<TableFrame>(top); }
std::unique_ptr<TeiFrame> epigraph_frame(TopBlocks* top) { return std::make_unique<EpigraphFrame>(top); }

// Reads an epigraph from `start`, with no top, into one block, and returns the position after its
// closing tag.
BlockRead parse_tei_epigraph(TeiWalk& w, std::size_t start, NoteCounter& notes) {
  TeiReader reader(w, notes);
  TeiResult read = reader.run(epigraph_frame(), start);
  return {std::move(read.block), reader.at};
}

}  // namespace velra::tei
