// Speeches, said passages, block quotations, note bodies, lists, figures,
// citations and cast lists.
#include <memory>
#include <optional>
#include <string>

#include "endo/common/identifiers.h"
#include "endo/tei/tei_readers.h"
#include "lib/white_space.h"

namespace velra::tei {

namespace {

// A speech: its speaker, then verse lines or blocks.
class SpeechFrame : public TeiFrame {
 public:
  // When `top` is non-null the speech writes its blocks onto it as they are read, through a
  // VerseOnWay or blocks_frame_to, instead of returning them in one result; `level` goes only to
  // the block frames it opens for prose.
  SpeechFrame(std::uint64_t level, TopBlocks* top) : level_(level), top_(top) {}

  // The first step looks for a speaker start tag at the first significant token; if there is one,
  // an inline frame reads it and take calls choose afterwards. Otherwise choose runs at once. Once
  // started_ is set and no child is open, each step reads the next token of a verse speech.
  void step(TeiReader& r) override {
    if (child_ == Child::None && !started_) {
      started_ = true;
      std::size_t k = first_significant(r.w, r.at);
      if (is_open_named(r.w, k, "speaker")) {
        child_ = Child::Speaker;
        r.open(inline_frame("speaker"), k + 1);
        return;
      }
      return choose(r, k);
    }
    step_verse(r);
  }

  void take(TeiReader& r, TeiResult&& child) override {
    // child_ is reset before dispatch so that, after a verse child, the next step finds None with
    // started_ set and goes on to step_verse.
    Child was = child_;
    child_ = Child::None;
    switch (was) {
      case Child::Speaker:
        speaker_ = std::move(child.inlines);
        speaker_blocks_ = std::move(child.blocks);
        return choose(r, r.at);
      case Child::Prose: {
        Blocks blocks = std::move(child.blocks);
        // With a speaker, the child's blocks are wrapped inside the ":" speaker paragraph, so the
        // result reports no leading heads; without one, the child's own count passes through.
        std::size_t heads = speaker_.empty() ? child.leading_heads : 0;
        if (!speaker_.empty()) {
          Blocks children = std::move(blocks);
          blocks.clear();
          blocks.push_back(make_para_block(":", true, std::move(speaker_), std::move(children)));
        }
        // Blocks hoisted out of the speaker always follow the speech block.
        append_blocks(blocks, std::move(speaker_blocks_));
        TeiResult out;
        out.blocks = std::move(blocks);
        out.leading_heads = heads;
        return r.finish(std::move(out));
      }
      case Child::Line:
        // Each line is only held here: add_line sends the one held before it, so a note that
        // follows can still add its callout to this line.
        trim_inline_run(child.inlines);
        add_line(std::move(child.inlines));
        append_blocks(hoisted_, std::move(child.blocks));
        return;
      case Child::Note: {
        // The callout names onym_, which step_verse set from the reader's note counter when the
        // note opened.
        Inline callout{Deixis{"^", onym_, {}}};
        // The last line is held: none yet, when there is none.
        if (lines_.empty())
          lines_.push_back(Inlines{std::move(callout)});
        else
          lines_.back().push_back(std::move(callout));
        // The footnote goes to hoisted_, so it is placed after the verse, not inside it.
        hoisted_.push_back(make_footnote_block(std::move(onym_), std::move(child.blocks)));
        return;
      }
      case Child::Stage: {
        trim_inline_run(child.inlines);
        Inlines line;
        // A stage direction becomes a line of its own, wrapped as a ":(" inline.
        line.push_back(make_endo_simmere(":(", std::move(child.inlines)));
        add_line(std::move(line));
        return;
      }
      case Child::None: return;
    }
  }

 private:
  // Which child frame is open, so take knows where its result goes.
  enum class Child { None, Speaker, Prose, Line, Note, Stage };
  std::uint64_t level_;
  TopBlocks* top_;
  bool started_ = false;
  Child child_ = Child::None;
  Inlines speaker_;
  Blocks speaker_blocks_;  // hoisted by the speaker, placed after the speech
  Stanza lines_;  // going on as read: the last one only
  // Set only when top_ is non-null and the speech is verse; lines are then written to top as they
  // are read.
  std::optional<VerseOnWay> verse_;
  // Footnotes and blocks hoisted out of lines, placed after the verse.
  Blocks hoisted_;
  // Label of the note now being read; moved into its footnote block when the note ends.
  std::string onym_;

  // Verse when the speech begins with a line, and has lines and no prose.
  // The beginning is asked first: it settles most speeches without the
  // indexes of the look-aheads.
  void choose(TeiReader& r, std::size_t k) {
    TeiWalk& w = r.w;
    const xml::Open* first = open_at(w, first_significant(w, k));
    bool verse = first != nullptr && (first->name == "l" || first->name == "lg");
    // The survey is tried only with a top; when it cannot tell, or there is no top, the walk's
    // indexes are asked about the span up to the closing sp. Example: speaker, then l, then p:
    // first is l, but a p lies before the close, so verse becomes false and the speech is read as
    // prose.
    if (verse && !(top_ != nullptr && survey_verse(w, first_significant(w, k), verse))) {
      std::size_t stop = w.next_close("sp", k);
      verse = w.has_open_between("l", k, stop) && !w.has_open_between("p", k, stop) &&
              !w.has_open_between("ab", k, stop) && !w.has_open_between("quote", k, stop);
    }
    if (verse) {
      // No child is opened here: r.at stays at the first token after the speaker, and the next
      // step reads it through step_verse.
      r.at = k;
      if (top_ != nullptr) {
        // Its lemma is the speaker: the verse block goes on as read.
        verse_.emplace(*top_, w);
        // ":~" when a speaker gives the verse its lemma, "~" when there is none.
        std::string symbol = speaker_.empty() ? "~" : ":~";
        verse_->open(std::move(symbol), std::move(speaker_));
        speaker_.clear();
      }
      return;
    }
    child_ = Child::Prose;
    // Without a top, the blocks come back whole and take's Prose case wraps them in the speaker
    // paragraph.
    if (top_ == nullptr) return r.open(blocks_frame("sp", level_), k);
    // Nothing after the speaker changes the speech: its blocks go on as read,
    // in a container it opens when it names one.
    bool container = !speaker_.empty();
    if (container) {
      Blocks opening;
      opening.push_back(make_para_block(":", true, std::move(speaker_), {}));
      // The opening paragraph's milestones are normalized against top's count before it goes out.
      normalize_tei_milestones(opening, top_->milestones);
      top_->open(opening.front());
      // Cleared so that take's Prose case does not wrap the blocks in the speaker paragraph a
      // second time.
      speaker_.clear();
    }
    r.open(blocks_frame_to("sp", level_, *top_, container), k);
  }

  // The same look-ahead on a scan of its own, which holds no tokens (that
  // of the walk holds all it looks through): false when it cannot tell.
  struct VerseAhead {
    bool line = false, prose = false;
    // Sees each token from the first: any l sets line, any p, ab or quote sets prose, and the scan
    // stops at the first closing sp it meets.
    bool operator()(const xml::Token& token) {
      if (const auto* open = std::get_if<xml::Open>(&token)) {
        std::string_view n = open->name;
        if (n == "l") line = true;
        else if (n == "p" || n == "ab" || n == "quote") prose = true;
      } else if (const auto* close = std::get_if<xml::Close>(&token); close != nullptr && close->name == "sp") {
        return false;
      }
      return true;
    }
  };
  // Leaves `verse` as it was when survey returns false; otherwise sets it to lines with no prose.
  // Example: l, l, closing sp gives true; l, p, closing sp gives false.
  static bool survey_verse(const TeiWalk& w, std::size_t first, bool& verse) {
    VerseAhead ahead;
    if (!w.survey(first, ahead)) return false;
    verse = ahead.line && !ahead.prose;
    return true;
  }

  // A line before the next one: a note after it may still add its callout.
  void add_line(Inlines line) {
    // With verse_, the held line goes out before the new one is held, so at most one line waits;
    // without it, lines_ grows into the speech's single stanza.
    if (verse_ && !lines_.empty()) {
      verse_->line(lines_.front());
      lines_.clear();
    }
    lines_.push_back(std::move(line));
  }

  // With verse_, the last held line goes out, the stanza ends and the verse closes on top, and the
  // result carries only the speaker's and hoisted blocks; without it, one Stichoi block holding
  // every line as one stanza is built here.
  void finish_verse(TeiReader& r) {
    if (verse_) {
      if (!lines_.empty()) verse_->line(lines_.front());
      // One stanza, empty or not.
      verse_->stanza_end(true);
      verse_->close();
      TeiResult out;
      out.blocks = std::move(speaker_blocks_);
      append_blocks(out.blocks, std::move(hoisted_));
      return r.finish(std::move(out));
    }
    Stichoi verse = make_stichoi(speaker_.empty() ? "~" : ":~");
    verse.lemma = std::move(speaker_);
    verse.stanzas.push_back(std::move(lines_));
    TeiResult out;
    out.blocks.push_back(make_block(std::move(verse)));
    append_blocks(out.blocks, std::move(speaker_blocks_));
    append_blocks(out.blocks, std::move(hoisted_));
    r.finish(std::move(out));
  }

  // Reads one token of a verse speech. lg start and end tags are passed over, so line groups do
  // not split the speech into stanzas; lb and pb are skipped whole; any token not handled below
  // raises.
  void step_verse(TeiReader& r) {
    TeiWalk& w = r.w;
    const xml::Token& token = next_significant_token(w, r.at, "sp");
    std::size_t k = r.at;
    if (const auto* open = std::get_if<xml::Open>(&token)) {
      std::string_view n = open->name;
      if (n == "l") {
        if (open->self_closing()) {
          ++r.at;
          return;
        }
        child_ = Child::Line;
        return r.open(inline_frame("l"), k + 1);
      }
      if (n == "lg") {
        ++r.at;
        return;
      }
      if (n == "lb" || n == "pb") {
        r.at = skip_whole(w, k);
        return;
      }
      if (n == "gap") {
        Inlines line;
        // A gap becomes a line of its own holding an ellipsis in brackets.
        line.push_back(make_plain_text("[\u2026]"));
        add_line(std::move(line));
        r.at = skip_whole(w, k);
        return;
      }
      if (n == "note") {
        // A self-closing note is passed over without taking a note number.
        if (open->self_closing()) {
          ++r.at;
          return;
        }
        ++r.notes;
        onym_ = note_onym(r.notes);
        child_ = Child::Note;
        return r.open(note_body_frame(), k + 1);
      }
      if (n == "stage") {
        child_ = Child::Stage;
        return r.open(inline_frame("stage"), k + 1);
      }
      if (n == "milestone") {
        // A milestone becomes a line of its own only when milestone_of yields one; it is skipped
        // whole either way.
        if (std::optional<Milestone> m = milestone_of(w, *open)) {
          Inlines line;
          line.push_back(Inline{std::move(*m)});
          add_line(std::move(line));
        }
        r.at = skip_whole(w, k);
        return;
      }
    } else if (const auto* close = std::get_if<xml::Close>(&token)) {
      if (close->name == "sp") {
        // r.at moves past the closing sp before the result is built.
        r.at = k + 1;
        return finish_verse(r);
      }
      if (close->name == "lg") {
        ++r.at;
        return;
      }
    }
    raise_unsupported(token, "in a verse speech");
  }
};

// A said passage, read from its start tag: a block.
class SaidFrame : public TeiFrame {
 public:
  // Reads the said start tag at r.at. The who value loses its leading '#' characters; if it has
  // nothing else, it becomes an empty string. Self-closing milestones right after the start tag
  // are collected into held_ before any label is looked for.
  void step(TeiReader& r) override {
    TeiWalk& w = r.w;
    std::size_t said = r.at;
    const xml::Open& tag = std::get<xml::Open>(w.tokens[said]);
    std::optional<std::string> who;
    if (auto v = find_attribute_value(tag, "who")) {
      std::size_t hashes = v->find_first_not_of('#');
      // Example: who="#a" gives "a" as the lemma text.
      who = std::string(hashes == std::string_view::npos ? std::string_view() : v->substr(hashes));
    }
    std::size_t k = said + 1;
    for (;;) {
      std::size_t j = first_significant(w, k);
      const xml::Open* open = open_at(w, j);
      if (open == nullptr || open->name != "milestone") break;
      if (std::optional<Milestone> m = milestone_of(w, *open)) held_.push_back(Inline{std::move(*m)});
      k = skip_whole(w, j);
    }
    std::size_t j = first_significant(w, k);
    // A label takes the place of who as the lemma: who is then never pushed, and take opens the
    // content after the label.
    if (is_open_named(w, j, "label")) {
      child_ = Child::Label;
      return r.open(inline_frame("label"), j + 1);
    }
    if (who) lemma_.push_back(make_plain_text(std::move(*who)));
    child_ = Child::Content;
    // The content frame starts at k, after the collected milestones, and reads to the end of said.
    r.open(inline_frame("said"), k);
  }

  void take(TeiReader& r, TeiResult&& child) override {
    if (child_ == Child::Label) {
      trim_inline_run(child.inlines);
      if (!child.inlines.empty()) {
        if (auto* t = std::get_if<PlainText>(&child.inlines.back().node)) {
          // Trailing dots are cut from the label's last plain text. Example: "Chorus..." keeps 6
          // characters and becomes "Chorus"; "..." becomes empty.
          std::size_t keep = t->text.view().find_last_not_of('.');
          t->text.resize(keep == std::string::npos ? 0 : keep + 1);
        }
      }
      lemma_ = std::move(child.inlines);
      child_ = Child::Content;
      return r.open(inline_frame("said"), r.at);
    }
    trim_inline_run(child.inlines);
    // Milestones read before a label or the content go in front of the content's inlines.
    if (!held_.empty()) {
      for (Inline& in : child.inlines) held_.push_back(std::move(in));
      child.inlines = std::move(held_);
    }
    std::size_t next = first_significant(r.w, r.at);
    // A closing p right after the said is consumed along with it.
    if (is_close_named(r.w, next, "p")) ++next;
    Blocks children;
    children.push_back(make_paragraph(std::move(child.inlines)));
    append_blocks(children, std::move(child.blocks));
    TeiResult out;
    // With a lemma, a ":" paragraph block wraps the content; without one, it sits in a Diaphane.
    if (!lemma_.empty())
      out.block = make_para_block(":", true, std::move(lemma_), std::move(children));
    else
      out.block = Block{Diaphane{std::move(children), {}}};
    r.at = next;
    r.finish(std::move(out));
  }

 private:
  // Label while the label is read, Content while the body is read.
  enum class Child { Label, Content };
  Child child_ = Child::Content;
  // Milestones read before the label or body, placed first in the body.
  Inlines held_;
  Inlines lemma_;
};

}  // namespace

// Self-closing milestones at the start are skipped. The result is true when the next significant
// token opens lg, l or p. Example: milestone then p gives true; a milestone that is not
// self-closing stops the skip, so the result is false.
bool quote_holds_blocks(const TeiWalk& w, std::size_t start) {
  std::size_t k = start;
  for (;;) {
    k = first_significant(w, k);
    const xml::Open* open = open_at(w, k);
    if (open == nullptr || open->name != "milestone" || !open->self_closing()) break;
    ++k;
  }
  const xml::Open* first = open_at(w, k);
  return first != nullptr && (first->name == "lg" || first->name == "l" || first->name == "p");
}

namespace {

// A quotation's body: blocks when it begins with one, else one paragraph.
class QuoteBodyFrame : public TeiFrame {
 public:
  // end_ is a view: the caller's string must outlive the frame.
  QuoteBodyFrame(std::string_view end, TopBlocks* top) : end_(end), top_(top) {}

  // Runs once. It decides between blocks and one paragraph, then opens the child at the same
  // start; the body frame never consumes a token itself.
  void step(TeiReader& r) override {
    std::size_t start = r.at;
    blocks_ = quote_holds_blocks(r.w, start);
    if (blocks_)
      r.open(top_ != nullptr ? blocks_frame_to(end_, 0, *top_, false) : blocks_frame(end_, 0), start);
    else
      r.open(inline_frame(end_), start);
  }

  void take(TeiReader& r, TeiResult&& child) override {
    // Blocks come back unchanged; running text becomes one paragraph followed by its hoisted
    // blocks.
    if (blocks_) return r.finish(std::move(child));
    TeiResult out;
    out.blocks.push_back(make_paragraph(std::move(child.inlines)));
    append_blocks(out.blocks, std::move(child.blocks));
    r.finish(std::move(out));
  }

 private:
  std::string_view end_;
  TopBlocks* top_;
  bool blocks_ = false;
};

// A note's body: paragraphs and line groups, then running text to its end.
class NoteBodyFrame : public TeiFrame {
 public:
  // Looks at the raw token at r.at, not the next significant one. Any token other than p, span, lg
  // or the closing note, text and whitespace included, starts the running text, which is read to
  // the note's end; after it, take finishes the body.
  void step(TeiReader& r) override {
    TeiWalk& w = r.w;
    std::size_t k = r.at;
    // Running out of tokens before the closing note raises.
    if (!w.has(k)) raise_unterminated("note");
    if (is_close_named(w, k, "note")) {
      r.at = k + 1;
      return done(r);
    }
    if (is_open_named(w, k, "p") || is_open_named(w, k, "span")) {
      child_ = Child::Paragraph;
      // p and span both become paragraphs; the child reads to the close named after the start tag.
      return r.open(inline_frame(std::get<xml::Open>(w.tokens[k]).name), k + 1);
    }
    if (is_open_named(w, k, "lg")) {
      child_ = Child::LineGroup;
      return r.open(lg_frame(), k + 1);
    }
    child_ = Child::Rest;
    r.open(inline_frame("note"), k);
  }

  void take(TeiReader& r, TeiResult&& child) override {
    switch (child_) {
      case Child::Paragraph:
        trim_inline_run(child.inlines);
        out_.blocks.push_back(make_paragraph(std::move(child.inlines)));
        append_blocks(out_.blocks, std::move(child.blocks));
        return;
      case Child::LineGroup:
        out_.blocks.push_back(std::move(child.block));
        append_blocks(out_.blocks, std::move(child.hoisted));
        return;
      case Child::Rest:
        append_blocks(out_.blocks, std::move(child.blocks));
        trim_inline_run(child.inlines);
        // Running text that trims to nothing adds no paragraph, so whitespace after the last
        // paragraph leaves no trace.
        if (!child.inlines.empty()) out_.blocks.push_back(make_paragraph(std::move(child.inlines)));
        return done(r);
    }
  }

 private:
  enum class Child { Paragraph, LineGroup, Rest };
  Child child_ = Child::Rest;
  TeiResult out_;

  void done(TeiReader& r) {
    // A note with nothing in it still gives one empty paragraph.
    if (out_.blocks.empty()) out_.blocks.push_back(make_paragraph({}));
    r.finish(std::move(out_));
  }
};

// ---- lists, figures, citations, cast lists --------------------------------

class ListFrame : public TeiFrame {
 public:
  ListFrame(const xml::Open& tag, TopBlocks* top) : top_(top) {
    auto type = find_attribute_value(tag, "type");
    // Only type="ordered" gives a numbered list; any other type, or none, gives a "--" list.
    ordered_ = type && *type == "ordered";
  }

  void step(TeiReader& r) override {
    TeiWalk& w = r.w;
    // With a top, the list block opens on it at the first step, before any of its tokens is read.
    if (top_ != nullptr && !opened_) {
      // Nothing in a list is known only at its end.
      opened_ = true;
      Block list = make_para_block(ordered_ ? ".." : "--", true, {}, {});
      top_->open(list);
    }
    const xml::Token& token = next_significant_token(w, r.at, "list");
    std::size_t k = r.at;
    if (is_open_named(w, k, "head")) {
      head_ = true;
      return r.open(inline_frame("head"), k + 1);
    }
    if (is_open_named(w, k, "item")) {
      // items_ counts items from 1, so item_block numbers each ordered item by its position.
      ++items_;
      head_ = false;
      if (top_ == nullptr) return r.open(inline_frame("item"), k + 1);
      // The item opens at once, its paragraph going on as read.
      Block opening = item_block({});
      // The item block is opened on top, then paragraph_ carries its text as it is read.
      top_->open(opening);
      paragraph_.emplace(*top_);
      return r.open(paragraph_frame("item", *paragraph_), k + 1);
    }
    if (is_close_named(w, k, "list")) {
      TeiResult out;
      // With a top, everything has already gone out, so the list only closes there and the result
      // is marked handed; otherwise the whole list block is built from children_.
      if (top_ != nullptr) {
        top_->close();
        out.handed = true;
      } else {
        out.block = make_para_block(ordered_ ? ".." : "--", true, {}, std::move(children_));
      }
      r.at = k + 1;
      return r.finish(std::move(out));
    }
    raise_unsupported(token, "in <list>");
  }

  void take(TeiReader& r, TeiResult&& child) override {
    // head_ stays true until the next item, so take knows a head result from an item's.
    if (head_) {
      // A head becomes a "#_" paragraph among the list's children; with a top it is handed on at
      // once.
      children_.push_back(make_sim_paragraph("#_", std::move(child.inlines)));
      if (top_ != nullptr) hand_on(r);
      return;
    }
    if (paragraph_) {
      // If the paragraph is open on top, its rest is closed there; otherwise its text goes out
      // whole as one paragraph.
      if (paragraph_->open) {
        paragraph_->close(child.inlines);
      } else {
        // Normalized whatever the count: the blocks it hoisted, which
        // follow, are looked at by the count since the last blocks went.
        children_.push_back(make_paragraph(std::move(child.inlines)));
        top_->take(children_);
      }
      paragraph_.reset();
      // Closes the item block opened in step; the item's hoisted blocks then follow it.
      top_->close();
      append_blocks(children_, std::move(child.blocks));
      return hand_on(r);
    }
    // Without a top, the item is built whole, with its hoisted blocks after it among the children.
    Blocks body;
    body.push_back(make_paragraph(std::move(child.inlines)));
    children_.push_back(item_block(std::move(body)));
    append_blocks(children_, std::move(child.blocks));
  }

 private:
  TopBlocks* top_;
  std::size_t milestones_ = SIZE_MAX;  // the walk's count when blocks last went
  bool opened_ = false;

  // Hands the pending children to top together with this frame's milestone count.
  void hand_on(TeiReader& r) { top_->take(children_, r.w, milestones_); }

  Block item_block(Blocks body) const {
    // Ordered items are ".-" blocks with a number; others are "-". Example: the third item read
    // gets taxis number 3.
    Block b = make_para_block(ordered_ ? ".-" : "-", true, {}, std::move(body));
    if (ordered_) {
      Taxis& taxis = std::get<ParaSimmere>(b.node).taxis;
      taxis.state = Taxis::State::Number;
      taxis.number = items_;
    }
    return b;
  }
  std::optional<ParagraphOnWay> paragraph_;  // the item's, when it goes on as read
  bool ordered_ = false;
  bool head_ = false;
  std::uint64_t items_ = 0;
  Blocks children_;
};

class FigureFrame : public TeiFrame {
 public:
  explicit FigureFrame(const xml::Open& tag) {
    // An xml:id gives the figure's onym through onym_for_label; without one, the suffix onym stays
    // empty.
    if (auto id = find_attribute_value(tag, "xml:id")) onym_ = onym_for_label(*id);
  }

  void step(TeiReader& r) override {
    TeiWalk& w = r.w;
    const xml::Token& token = next_significant_token(w, r.at, "figure");
    std::size_t k = r.at;
    if (const auto* open = std::get_if<xml::Open>(&token)) {
      if (open->name == "head") return r.open(inline_frame("head"), k + 1);
      if (open->name == "graphic") {
        // A graphic with a url becomes an Enmedia block; one without a url adds nothing.
        if (auto url = find_attribute_value(*open, "url")) children_.push_back(Block{Enmedia{media_path(*url)}});
        r.at = pass_start_tag(w, k);
        return;
      }
      if (open->name == "figDesc") {
        // figDesc content is not read: r.at jumps ahead by find_closing_tag.
        r.at = find_closing_tag(w.tokens, k + 1, "figDesc");
        return;
      }
    } else if (is_close_named(w, k, "figure")) {
      // The figure becomes a "<" block, with the caption as lemma and the graphics as children.
      Block b = make_para_block("<", false, std::move(caption_), std::move(children_));
      std::get<ParaSimmere>(b.node).suffix.onym = std::move(onym_);
      TeiResult out;
      out.block = std::move(b);
      r.at = k + 1;
      return r.finish(std::move(out));
    }
    raise_unsupported(token, "in <figure>");
  }

  // Only head opens a child here, so every result is a caption; a later head replaces an earlier
  // one.
  void take(TeiReader&, TeiResult&& head) override { caption_ = std::move(head.inlines); }

 private:
  std::optional<std::string> onym_;
  Inlines caption_;
  Blocks children_;
};

class CitFrame : public TeiFrame {
 public:
  explicit CitFrame(TopBlocks* top) : top_(top) {}

  void step(TeiReader& r) override {
    TeiWalk& w = r.w;
    // With a top, the citation opens on it at the first step; its source, kept in source_, goes in
    // when close_or_build runs at the closing cit.
    if (top_ != nullptr && !opened_) {
      // Its source, read wherever it stands, closes it.
      opened_ = true;
      Block cit = make_para_block("\"", true, {}, {});
      top_->open(cit);
    }
    const xml::Token& token = next_significant_token(w, r.at, "cit");
    std::size_t k = r.at;
    if (const auto* open = std::get_if<xml::Open>(&token)) {
      if (open->name == "q" || open->name == "quote") {
        source_child_ = false;
        // A q or quote body is read up to the close named after its own tag; the frame also gets
        // top_, so it can write blocks there as read.
        return r.open(quote_body_frame(open->name, top_), k + 1);
      }
      if (open->name == "bibl") {
        // A self-closing bibl is passed over and leaves no source.
        if (open->self_closing()) {
          ++r.at;
          return;
        }
        source_child_ = true;
        return r.open(inline_frame("bibl"), k + 1);
      }
    } else if (is_close_named(w, k, "cit")) {
      r.at = k + 1;
      return r.finish(TopBlocks::close_or_build(top_, "\"", children_, source_));
    }
    raise_unsupported(token, "in <cit>");
  }

  void take(TeiReader& r, TeiResult&& child) override {
    // source_child_ tells a bibl's inlines, kept as the source, from a quote's blocks, which go to
    // top at once or are collected.
    if (source_child_) {
      source_ = std::move(child.inlines);
    } else if (top_ != nullptr) {
      top_->take(child.blocks, r.w, milestones_);
    } else {
      append_blocks(children_, std::move(child.blocks));
    }
  }

 private:
  TopBlocks* top_;
  bool opened_ = false;
  std::size_t milestones_ = SIZE_MAX;  // the walk's count when blocks last went
  bool source_child_ = false;
  Blocks children_;
  Inlines source_;
};

class CastListFrame : public TeiFrame {
 public:
  explicit CastListFrame(TopBlocks* top) : top_(top) {}

  void step(TeiReader& r) override {
    TeiWalk& w = r.w;
    // Only head and castItem may appear; each becomes a paragraph of its own.
    const xml::Token& token = next_significant_token(w, r.at, "castList");
    std::size_t k = r.at;
    const xml::Open* open = open_at(w, k);
    if (open != nullptr && (open->name == "head" || open->name == "castItem")) {
      head_ = open->name == "head";
      return r.open(inline_frame(open->name), k + 1);
    }
    if (is_close_named(w, k, "castList")) {
      r.at = k + 1;
      return r.finish(std::move(out_));
    }
    raise_unsupported(token, "in <castList>");
  }

  void take(TeiReader& r, TeiResult&& child) override {
    // "#_" for a head, ":!" for a cast item; with a top, each goes on as soon as it is read.
    out_.blocks.push_back(make_sim_paragraph(head_ ? "#_" : ":!", std::move(child.inlines)));
    if (top_ == nullptr) return;
    top_->take(out_.blocks, r.w, milestones_);
  }

 private:
  TopBlocks* top_;
  std::size_t milestones_ = SIZE_MAX;  // the walk's count when blocks last went
  bool head_ = false;
  TeiResult out_;
};

}  // namespace

// Each factory returns a new frame holding its own state; the TopBlocks pointer is only stored,
// never owned.
std::unique_ptr<TeiFrame> speech_frame(std::uint64_t level, TopBlocks* top) {
  return std::make_unique<SpeechFrame>(level, top);
}
std::unique_ptr<TeiFrame> said_frame() { return std::make_unique<SaidFrame>(); }
std::unique_ptr<TeiFrame> quote_body_frame(std::string_view end, TopBlocks* top) {
  return std::make_unique<QuoteBodyFrame>(end, top);
}
std::unique_ptr<TeiFrame> note_body_frame() { return std::make_unique<NoteBodyFrame>(); }
std::unique_ptr<TeiFrame> list_frame(const xml::Open& tag, TopBlocks* top) {
  return std::make_unique<ListFrame>(tag, top);
}
std::unique_ptr<TeiFrame> figure_frame(const xml::Open& tag) { return std::make_unique<FigureFrame>(tag); }
std::unique_ptr<TeiFrame> cit_frame(TopBlocks* top) { return std::make_unique<CitFrame>(top); }
std::unique_ptr<TeiFrame> cast_list_frame(TopBlocks* top) { return std::make_unique<CastListFrame>(top); }

}  // namespace velra::tei
