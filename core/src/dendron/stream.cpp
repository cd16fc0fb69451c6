/*
 * Turns a tree into a flat sequence of calls on a DocumentStream, and builds a tree back from such
 * calls. Walker keeps its place on its own frame stack, sending leaves whole and each paragraph,
 * container, verse block and group as an open call, its contents, then a matching close, so depth
 * costs no native stack. TreeBuilder takes those calls after header(), keeps pointers to the lists
 * still open and moves the parts of what it receives into its own Document. Blocks of asides are
 * placed by the owner open when they arrive, most often after it once it closes.
 */
#include "dendron/stream.h"

#include <array>
#include <type_traits>
#include <utility>

namespace velra {

// True for each block kind without a list of its own: MonadEnlexis, Enmedia, EnmediaHash, Anaphor,
// AnaphorEnlexis and BlockAxiomaRef.
bool is_leaf_block(const Block& b) {
  return !std::holds_alternative<Paragraph>(b.node) && !std::holds_alternative<ParaSimmere>(b.node) &&
         !std::holds_alternative<Stichoi>(b.node) && !std::holds_alternative<Diaphane>(b.node) &&
         !std::holds_alternative<Englossis>(b.node) && !std::holds_alternative<ParaAxioma>(b.node);
}

// PlainText holds no children yet counts as no leaf here, so every caller tests for PlainText
// first; the leaves are EndoEnlexis, Monosim, OnymAnchor, Milestone, Deixis and InlineAxiomaRef.
bool is_leaf_inline(const Inline& in) {
  return !std::holds_alternative<PlainText>(in.node) && !std::holds_alternative<EndoSimmere>(in.node) &&
         !std::holds_alternative<EndoDiaphane>(in.node) && !std::holds_alternative<EndoAxioma>(in.node);
}

// The opening keeps what the opener line writes; the closing what the
// closer line writes, and the kind.
Block opening_of(Block& container) {
  return std::visit(
      [](auto& b) -> Block {
        using T = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<T, ParaSimmere>) {
          ParaSimmere o;
          o.symbol = b.symbol;
          o.bracket_matching = b.bracket_matching;
          o.taxis = b.taxis;
          // The lemma is moved, not copied: the container keeps a moved-from lemma, while its
          // children, suffix and hypograph stay where they are.
          o.lemma = std::move(b.lemma);
          return Block{std::move(o)};
        } else if constexpr (std::is_same_v<T, Stichoi>) {
          Stichoi o;
          o.symbol = b.symbol;
          o.bracket_matching = b.bracket_matching;
          o.taxis = b.taxis;
          o.lemma = std::move(b.lemma);
          return Block{std::move(o)};
        } else if constexpr (std::is_same_v<T, Englossis>) {
          return Block{Englossis{b.dialektos_id, {}, {}}};
        } else if constexpr (std::is_same_v<T, Diaphane>) {
          return Block{Diaphane{}};
        } else if constexpr (std::is_same_v<T, ParaAxioma>) {
          return Block{ParaAxioma{b.onym, {}}};
        } else {
          return Block{Paragraph{}};
        }
      },
      container.node);
}

Block closing_of(Block& container) {
  return std::visit(
      [](auto& b) -> Block {
        using T = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<T, ParaSimmere>) {
          ParaSimmere c;
          c.symbol = b.symbol;
          c.bracket_matching = b.bracket_matching;
          // Suffix and hypograph are moved out; symbol and bracket_matching are copied so the
          // closing names the same kind of block as the opening did.
          c.suffix = std::move(b.suffix);
          c.hypograph = std::move(b.hypograph);
          return Block{std::move(c)};
        } else if constexpr (std::is_same_v<T, Stichoi>) {
          Stichoi c;
          c.symbol = b.symbol;
          c.bracket_matching = b.bracket_matching;
          c.suffix = std::move(b.suffix);
          c.hypograph = std::move(b.hypograph);
          return Block{std::move(c)};
        } else if constexpr (std::is_same_v<T, Englossis>) {
          Englossis c;
          c.dialektos_id = b.dialektos_id;
          c.suffix = std::move(b.suffix);
          return Block{std::move(c)};
        } else if constexpr (std::is_same_v<T, Diaphane>) {
          Diaphane c;
          c.suffix = std::move(b.suffix);
          return Block{std::move(c)};
        } else if constexpr (std::is_same_v<T, ParaAxioma>) {
          return Block{ParaAxioma{b.onym, {}}};
        } else {
          return Block{Paragraph{}};
        }
      },
      container.node);
}

Inline opening_of(Inline& group) {
  if (auto* e = std::get_if<EndoSimmere>(&group.node)) {
    EndoSimmere o;
    o.symbol = e->symbol;
    o.bracket_matching = e->bracket_matching;
    return Inline{std::move(o)};
  }
  if (std::holds_alternative<EndoDiaphane>(group.node)) return Inline{EndoDiaphane{}};
  if (auto* x = std::get_if<EndoAxioma>(&group.node)) return Inline{EndoAxioma{x->onym, {}}};
  // An inline that is no group yields a default Inline, whose variant holds an empty PlainText.
  return Inline{};
}

Inline closing_of(Inline& group) {
  if (auto* e = std::get_if<EndoSimmere>(&group.node)) {
    EndoSimmere c;
    c.symbol = e->symbol;
    c.bracket_matching = e->bracket_matching;
    c.suffix = std::move(e->suffix);
    return Inline{std::move(c)};
  }
  if (auto* d = std::get_if<EndoDiaphane>(&group.node)) {
    EndoDiaphane c;
    c.suffix = std::move(d->suffix);
    return Inline{std::move(c)};
  }
  if (auto* x = std::get_if<EndoAxioma>(&group.node)) return Inline{EndoAxioma{x->onym, {}}};
  return Inline{};
}

namespace {

// Hands a tree to a stream with its place kept on a heap stack. It never
// hands a nested part back whole (block(), node()): a consumer whose
// default walks would recurse.
class Walker {
 public:
  explicit Walker(DocumentStream& stream) : s_(stream) {}

  void blocks(Blocks& list) {
    // This frame has neither block nor group, so when its list ends end() closes nothing.
    frames_.push_back(Frame{Frame::Kind::Blocks, &list, nullptr, nullptr, nullptr, nullptr});
    run();
  }
  // A leaf block is sent at once and pushes no frame, so run() then returns at once.
  void one_block(Block& b) {
    start_block(b);
    run();
  }
  void inlines(Inlines& list) {
    frames_.push_back(Frame{Frame::Kind::Inlines, nullptr, &list, nullptr, nullptr, nullptr});
    run();
  }
  void one_inline(Inline& in) {
    start_inline(in);
    run();
  }

 private:
  struct Frame {
    enum class Kind { Blocks, Inlines, Stanzas } kind = Kind::Blocks;
    Blocks* blocks = nullptr;
    Inlines* inlines = nullptr;
    std::vector<Stanza>* stanzas = nullptr;
    Block* block = nullptr;    // what ends when the list does: a container, paragraph or verse block
    Inline* group = nullptr;   // ... or a group
    std::size_t i = 0, j = 0;  // the next item (for stanzas: the stanza and its line)
    bool line = false;         // a stanza's line is open
  };

  void start_block(Block& b) {
    if (auto* p = std::get_if<Paragraph>(&b.node)) {
      s_.open_paragraph();
      // The paragraph's inlines are walked as a frame whose block is the paragraph, so
      // close_paragraph comes when they run out.
      frames_.push_back(Frame{Frame::Kind::Inlines, nullptr, &p->inlines, nullptr, &b, nullptr});
    } else if (auto* v = std::get_if<Stichoi>(&b.node)) {
      s_.open_stichoi(b);
      // Only the stanzas are walked; lemma and hypograph travel inside the block that open_stichoi
      // and close_stichoi receive, as a container's do with open() and close().
      frames_.push_back(Frame{Frame::Kind::Stanzas, nullptr, nullptr, &v->stanzas, &b, nullptr});
    } else if (is_leaf_block(b)) {
      s_.leaf_block(b);
    } else {
      s_.open(b);
      frames_.push_back(Frame{Frame::Kind::Blocks, children(b), nullptr, nullptr, &b, nullptr});
    }
  }

  void start_inline(Inline& in) {
    // Tested before is_leaf_inline, which is false for PlainText and would send text down the
    // group branch.
    if (auto* t = std::get_if<PlainText>(&in.node)) {
      s_.text(t->text);
    } else if (is_leaf_inline(in)) {
      s_.leaf(in);
    } else {
      s_.open_group(in);
      frames_.push_back(Frame{Frame::Kind::Inlines, nullptr, group_children(in), nullptr, nullptr, &in});
    }
  }

  static Blocks* children(Block& b) {
    if (auto* p = std::get_if<ParaSimmere>(&b.node)) return &p->children;
    if (auto* d = std::get_if<Diaphane>(&b.node)) return &d->children;
    if (auto* e = std::get_if<Englossis>(&b.node)) return &e->children;
    // Reached only for the four container kinds, as start_block has already taken paragraphs,
    // verse blocks and leaves.
    return &std::get<ParaAxioma>(b.node).children;
  }
  static Inlines* group_children(Inline& in) {
    if (auto* e = std::get_if<EndoSimmere>(&in.node)) return &e->children;
    if (auto* d = std::get_if<EndoDiaphane>(&in.node)) return &d->children;
    return &std::get<EndoAxioma>(in.node).children;
  }

  // The end of a frame's list: what it belongs to closes.
  void end(const Frame& f) {
    // A frame sets at most one of group and block; top-level lists and stanza lines set neither
    // and end without a close.
    if (f.group != nullptr) {
      s_.close_group(*f.group);
    } else if (f.block != nullptr) {
      if (std::holds_alternative<Paragraph>(f.block->node)) s_.close_paragraph();
      else if (std::holds_alternative<Stichoi>(f.block->node)) s_.close_stichoi(*f.block);
      else s_.close(*f.block);
    }
  }

  void run() {
    while (!frames_.empty()) {
      // A reference into the stack: every branch that pushes a frame continues at once, before f
      // is used again, since the push may move frames held in the vector.
      Frame& f = frames_.back();
      switch (f.kind) {
        case Frame::Kind::Blocks:
          if (f.i == f.blocks->size()) break;
          start_block((*f.blocks)[f.i++]);
          continue;
        case Frame::Kind::Inlines:
          if (f.i == f.inlines->size()) break;
          start_inline((*f.inlines)[f.i++]);
          continue;
        case Frame::Kind::Stanzas: {
          if (f.i == f.stanzas->size()) break;
          Stanza& stanza = (*f.stanzas)[f.i];
          // Each line goes open_line, its inlines, close_line; when a stanza's lines run out
          // stanza_break follows, after the last stanza too. Stanzas of two lines and one line
          // give open, close, open, close, break, open, close, break; a stanza with no lines sends
          // only stanza_break.
          if (f.line) {
            f.line = false;
            s_.close_line();
            continue;
          }
          if (f.j == stanza.size()) {
            s_.stanza_break();
            ++f.i;
            f.j = 0;
            continue;
          }
          Inlines& line = stanza[f.j++];
          f.line = true;
          s_.open_line();
          // The line's inlines, then back here to close it.
          frames_.push_back(Frame{Frame::Kind::Inlines, nullptr, &line, nullptr, nullptr, nullptr});
          continue;
        }
      }
      // Copied before the pop, which destroys the frame when it lives in the vector.
      const Frame done = frames_.back();
      frames_.pop_back();
      end(done);
    }
  }

  // The stack: the first few frames in place, for most walks are of a
  // group or a small block, the rest from the call's pool.
  class Frames {
   public:
    bool empty() const { return size_ == 0; }
    // The first eight frames sit in here_, the rest in more_: with size_ 10, back() is more_[1].
    // Both back() and pop_back() need a non-empty stack.
    Frame& back() { return size_ <= kHere ? here_[size_ - 1] : more_.back(); }
    void push_back(const Frame& f) {
      if (size_ < kHere) here_[size_] = f;
      else more_.push_back(f);
      ++size_;
    }
    void pop_back() {
      if (size_ > kHere) more_.pop_back();
      --size_;
    }

   private:
    static constexpr std::size_t kHere = 8;
    std::array<Frame, kHere> here_;
    std::vector<Frame, NodeAllocator<Frame>> more_;
    std::size_t size_ = 0;
  };

  DocumentStream& s_;
  Frames frames_;
};


}  // namespace

void emit_blocks(Blocks& blocks, DocumentStream& stream) { Walker(stream).blocks(blocks); }
void emit_block(Block& block, DocumentStream& stream) { Walker(stream).one_block(block); }
void emit_inlines(Inlines& inlines, DocumentStream& stream) { Walker(stream).inlines(inlines); }
void emit_inline(Inline& in, DocumentStream& stream) {
  // Most nodes hold no inlines: handed on at once.
  if (auto* t = std::get_if<PlainText>(&in.node)) return stream.text(t->text);
  // Groups go through a Walker, which sends the opening, contents and close.
  if (is_leaf_inline(in)) return stream.leaf(in);
  Walker(stream).one_inline(in);
}

void emit_document(Document& doc, DocumentStream& stream) {
  // header() comes first, so a TreeBuilder has reset its state before any block arrives.
  stream.header(doc);
  emit_blocks(doc.blocks, stream);
}

// The defaults expand a whole part into this stream's own open, content and close calls, through a
// Walker that never calls back into these two.
void DocumentStream::block(Block& block) { emit_block(block, *this); }
void DocumentStream::node(Inline& node) { emit_inline(node, *this); }

// ---- TreeBuilder

void TreeBuilder::header(const Document& doc) {
  doc_.dialektos_id = doc.dialektos_id;
  doc_.version = doc.version;
  // The block stack restarts at the document's top-level list and every other stack and pointer is
  // emptied, so a second header() starts afresh.
  blocks_ = {&doc_.blocks};
  inlines_.clear();
  owners_.clear();
  asides_.clear();
  lemmas_.clear();
  line_ = nullptr;
  children_ = nullptr;
  verse_ = nullptr;
}

// Nothing is added to a list while a node in it is open, so the pointers to
// the open nodes' lists stay good.
void TreeBuilder::block_(Block& block) { blocks_.back()->push_back(std::move(block)); }
void TreeBuilder::block(Block& block) { block_(block); }

// opening must be a ParaSimmere, Diaphane, Englossis or ParaAxioma; its children list becomes the
// current block list.
void TreeBuilder::open(Block& opening) {
  Blocks& list = *blocks_.back();
  list.push_back(opening_of(opening));
  Block& b = list.back();
  line_ = nullptr;
  children_ = nullptr;
  if (auto* p = std::get_if<ParaSimmere>(&b.node)) {
    // A simmere's lemma and children are kept for open_lemma; every other kind leaves both null.
    line_ = &p->lemma;
    children_ = &p->children;
    blocks_.push_back(&p->children);
  } else if (auto* d = std::get_if<Diaphane>(&b.node)) {
    blocks_.push_back(&d->children);
  } else if (auto* e = std::get_if<Englossis>(&b.node)) {
    blocks_.push_back(&e->children);
  } else {
    blocks_.push_back(&std::get<ParaAxioma>(b.node).children);
  }
}

void TreeBuilder::close(Block& closing) {
  blocks_.pop_back();
  // The node just closed is the last of the list below, since nothing was added to that list while
  // it was open; a simmere's hypograph becomes line_ for open_hypograph.
  Block& b = blocks_.back()->back();
  line_ = nullptr;
  if (auto* p = std::get_if<ParaSimmere>(&b.node)) {
    auto& c = std::get<ParaSimmere>(closing.node);
    p->suffix = std::move(c.suffix);
    p->hypograph = std::move(c.hypograph);
    line_ = &p->hypograph;
  } else if (auto* d = std::get_if<Diaphane>(&b.node)) {
    d->suffix = std::move(std::get<Diaphane>(closing.node).suffix);
  } else if (auto* e = std::get_if<Englossis>(&b.node)) {
    e->suffix = std::move(std::get<Englossis>(closing.node).suffix);
  } else if (auto* a = std::get_if<ParaAxioma>(&b.node)) {
    a->onym = std::move(std::get<ParaAxioma>(closing.node).onym);
  }
}

void TreeBuilder::open_paragraph() {
  Blocks& list = *blocks_.back();
  list.push_back(Block{Paragraph{}});
  inlines_.push_back(&std::get<Paragraph>(list.back().node).inlines);
  // The list holding the paragraph becomes the owner: blocks of an aside inside the paragraph wait
  // in its follow list.
  owners_.push_back(Owner{&list, nullptr});
}

void TreeBuilder::close_paragraph() {
  inlines_.pop_back();
  close_owner();
}

// The blocks of its asides follow it; nothing of the list is open now.
void TreeBuilder::close_owner() {
  Owner done = std::move(owners_.back());
  owners_.pop_back();
  if (!done.follow) return;
  // A list [A, P] with an aside block X met inside P becomes [A, P, X] when P closes. These
  // push_backs may reallocate the list.
  for (Block& b : *done.follow) done.list->push_back(std::move(b));
}

void TreeBuilder::open_stichoi(Block& opening) {
  Blocks& list = *blocks_.back();
  list.push_back(opening_of(opening));
  verse_ = &std::get<Stichoi>(list.back().node);
  line_ = &verse_->lemma;
  children_ = nullptr;
  // So the first open_line starts a stanza.
  stanza_ends_ = true;
  owners_.push_back(Owner{&list, nullptr});
}

void TreeBuilder::open_line() {
  // open_line, close_line, open_line, close_line, stanza_break, open_line gives stanzas [[l1, l2],
  // [l3]]; a stanza_break with no line after it adds nothing.
  if (stanza_ends_) verse_->stanzas.emplace_back();
  stanza_ends_ = false;
  inlines_.push_back(&verse_->stanzas.back().emplace_back());
}

void TreeBuilder::close_line() { inlines_.pop_back(); }
void TreeBuilder::stanza_break() { stanza_ends_ = true; }

void TreeBuilder::close_stichoi(Block& closing) {
  auto& c = std::get<Stichoi>(closing.node);
  verse_->suffix = std::move(c.suffix);
  verse_->hypograph = std::move(c.hypograph);
  verse_ = nullptr;
  // Its asides' blocks follow it: its place is found again past them.
  Blocks& list = *owners_.back().list;
  // The verse block is the list's last item before close_owner appends its asides' blocks, which
  // may reallocate the list, so it is found again by this index.
  const std::size_t at = list.size() - 1;
  close_owner();
  line_ = &std::get<Stichoi>(list[at].node).hypograph;
}

// A verse block's lemma is its own: its asides follow it.
void TreeBuilder::open_lemma() {
  inlines_.push_back(line_);
  // lemmas_ records whether this lemma pushed an owner, so close_lemma pops just that. A simmere's
  // lemma owns its children list in place, so its asides' blocks go straight into the children; a
  // verse block's lemma pushes none, leaving the owner open_stichoi pushed.
  lemmas_.push_back(children_ != nullptr);
  if (children_ != nullptr) owners_.push_back(Owner{children_, nullptr, true});
}

void TreeBuilder::close_lemma() {
  inlines_.pop_back();
  if (lemmas_.back()) owners_.pop_back();
  lemmas_.pop_back();
}

void TreeBuilder::open_hypograph() {
  inlines_.push_back(line_);
  // line_ is the hypograph set by the last close or close_stichoi; the current list owns the
  // asides, whose blocks follow it.
  owners_.push_back(Owner{blocks_.back(), nullptr});
}

void TreeBuilder::close_hypograph() {
  inlines_.pop_back();
  close_owner();
}

// An aside's blocks go to a list of their own, kept apart from the list its
// owner stands in while that is open.
void TreeBuilder::open_aside() {
  // The verse block being built and its stanza state are saved and verse_ cleared, so a verse
  // block inside the aside leaves them alone; close_aside restores them.
  asides_.push_back(Interrupted{verse_, stanza_ends_});
  verse_ = nullptr;
  // With no owner open, the aside's blocks go straight into the current list; pushing the same
  // pointer again keeps close_aside's pop balanced.
  if (owners_.empty()) {
    blocks_.push_back(blocks_.back());
    return;
  }
  Owner& owner = owners_.back();
  if (owner.in_place) {
    blocks_.push_back(owner.list);
    return;
  }
  // Made on the first aside and shared by later ones under the same owner.
  if (!owner.follow) owner.follow = std::make_unique<Blocks>();
  blocks_.push_back(owner.follow.get());
}

void TreeBuilder::close_aside() {
  blocks_.pop_back();
  verse_ = asides_.back().verse;
  stanza_ends_ = asides_.back().stanza_ends;
  asides_.pop_back();
}

// The text is moved, so a view of the source stays a view.
void TreeBuilder::text(NodeText& text) { inlines_.back()->emplace_back(PlainText{std::move(text)}); }
void TreeBuilder::inline_(Inline& node) { inlines_.back()->push_back(std::move(node)); }
void TreeBuilder::node(Inline& node) { inline_(node); }

void TreeBuilder::open_group(Inline& opening) {
  Inlines& list = *inlines_.back();
  list.push_back(opening_of(opening));
  Inline& g = list.back();
  if (auto* e = std::get_if<EndoSimmere>(&g.node)) inlines_.push_back(&e->children);
  else if (auto* d = std::get_if<EndoDiaphane>(&g.node)) inlines_.push_back(&d->children);
  else inlines_.push_back(&std::get<EndoAxioma>(g.node).children);
}

void TreeBuilder::close_group(Inline& closing) {
  inlines_.pop_back();
  // The group just closed is the last of the list below; an EndoAxioma takes its onym from the
  // closing.
  Inline& g = inlines_.back()->back();
  if (auto* e = std::get_if<EndoSimmere>(&g.node)) e->suffix = std::move(std::get<EndoSimmere>(closing.node).suffix);
  else if (auto* d = std::get_if<EndoDiaphane>(&g.node)) d->suffix = std::move(std::get<EndoDiaphane>(closing.node).suffix);
  else std::get<EndoAxioma>(g.node).onym = std::move(std::get<EndoAxioma>(closing.node).onym);
}

}  // namespace velra
