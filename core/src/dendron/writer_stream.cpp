// The stream writer: its state, the flows of inlines it writes (a
// paragraph, a verse line, a lemma or hypograph), and the events of the
// document stream, which it hands to its block and inline levels.
#include <algorithm>
#include <string>

#include "dendron/writer_internal.h"

namespace velra {

using namespace writing;

void Output::grow(std::size_t more) {
  const std::size_t need = n_ + more;
  if (need > buf_.capacity()) {
    // At least twice what it had: a text that outgrows its estimate is
    // copied a few times, not once per append. Only what is written is
    // copied.
    constexpr std::size_t kLeast = 256;
    buf_.resize(n_);
    buf_.reserve(std::max({need, 2 * buf_.capacity(), kLeast}));
  }
  // The room is made a kilobyte at a time: the capacity reserved past it
  // stays memory never touched, and each step is a short fill.
  constexpr std::size_t kStep = 1024;
  buf_.resize(std::min(buf_.capacity(), std::max(need, buf_.size() + kStep)));
}

void Output::replace(std::size_t at, std::size_t count, std::string_view s) {
  if (s.size() > count) room(s.size() - count);
  char* d = buf_.data();
  memmove(d + at + s.size(), d + at + count, n_ - at - count);
  if (!s.empty()) memcpy(d + at, s.data(), s.size());
  n_ = n_ - count + s.size();
}

StreamWriter::State::State(std::string& o, WriterDialektoi* d)
    : out(std::move(o)), result(o), sims(d ? std::make_unique<SimSpelling>(*d) : nullptr) {
  auto& top = *containers.emplace_back(std::make_unique<Container>());
  top.document = true;
  top.dialektos_id = &dialektos_id;
  groups.reserve(8);
}

StreamWriter::State::~State() {
  if (!handed_out) hand_out();
}

void StreamWriter::State::hand_out() {
  result = out.take();
  handed_out = true;
}

// The flow's parts are set in place: a paragraph opens every few lines,
// a lemma with every container, and their buffers are kept.
void StreamWriter::State::open_text(Flow flow, bool bar_escape, bool after_suffix, bool started) {
  // A lemma or hypograph goes on its line; a paragraph or verse line begins
  // after it.
  if (flow == Flow::Paragraph || flow == Flow::StichosLine) end_line();
  Text& t = text_storage;
  t.flow = flow;
  t.has_lines = true;
  t.started = started;
  t.start = 0;
  t.outer.reset(InlineList::Owner::None);
  t.outer.flags = InlineFlags{bar_escape, after_suffix, false, false, false};
  t.leading.clear();
  t.after.any = false;
  t.after.text.clear();
  text = &t;
  if (started) start_lines();
}

void StreamWriter::State::start_lines() {
  Text& t = *text;
  t.start = out.size();
  if (t.flow == Flow::Paragraph) {
    ContainerClosing* c = closing();
    t.lines.begin(Flow::Paragraph, c ? std::string_view(c->closer) : std::string_view(), c, out.size(), sims.get());
  } else if (t.flow == Flow::StichosLine) {
    t.lines.begin(Flow::StichosLine, verse->closer, nullptr, out.size(), sims.get());
  } else {
    t.lines.begin(t.flow, {}, nullptr, out.size(), sims.get());
  }
}

void StreamWriter::State::start() {
  Text& t = *text;
  t.started = true;
  if (t.flow == Flow::Paragraph) {
    separate(false);
    enter();
  } else if (t.flow == Flow::StichosLine) {
    enter();
    if (verse->pending_break && verse->written) out += '\n';
    verse->pending_break = false;
    verse->written = true;
  }
  start_lines();
  if (!t.leading.empty()) {
    std::vector<NodeText> leading = std::move(t.leading);
    for (NodeText& w : leading) {
      if (has_pending) flush(nullptr);
      pending_owned = std::move(w);
      pending = pending_owned.view();
      has_pending = true;
    }
  }
}

void StreamWriter::State::close_paragraph() {
  Text& t = *text;
  if (t.started) {
    end_list();
    end_paragraph(out, t.start, t.lines);
    out += '\n';
  }
  text = nullptr;
  follow(t.after, t.started);
}

void StreamWriter::State::close_line() {
  if (text->started) {
    end_list();
    drop_trailing_white_space(out, text->start);
    out += '\n';
  } else {
    verse->pending_break = true;
  }
  text = nullptr;
}

bool StreamWriter::State::close_text() {
  if (text->started) end_list();
  const bool started = text->started;
  text = nullptr;
  return started;
}

void StreamWriter::State::finish() {
  end_line();
  if (!sims || sims->respelled.empty()) return hand_out();
  auto& respelled = sims->respelled;
  std::sort(respelled.begin(), respelled.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
  const std::string_view written = out;
  std::string done;
  std::size_t size = written.size();
  for (const auto& r : respelled) size += r.token.size() - r.size;
  done.reserve(size);
  std::size_t from = 0;
  for (const auto& r : respelled) {
    done.append(written, from, r.at - from);
    done += r.token;
    from = r.at + r.size;
  }
  done.append(written, from, std::string::npos);
  respelled.clear();
  out.clear();
  result = std::move(done);
  handed_out = true;
}

// ---- the walk of a tree

namespace {

Blocks* children_of(Block& b) {
  if (auto* p = std::get_if<ParaSimmere>(&b.node)) return &p->children;
  if (auto* d = std::get_if<Diaphane>(&b.node)) return &d->children;
  if (auto* e = std::get_if<Englossis>(&b.node)) return &e->children;
  return &std::get<ParaAxioma>(b.node).children;
}

// A group's inlines; none for a leaf (is_leaf_inline's kinds).
[[gnu::always_inline]] inline Inlines* group_children(Inline& in) {
  if (auto* e = std::get_if<EndoSimmere>(&in.node)) return &e->children;
  if (auto* d = std::get_if<EndoDiaphane>(&in.node)) return &d->children;
  if (auto* x = std::get_if<EndoAxioma>(&in.node)) return &x->children;
  return nullptr;
}

}  // namespace

void StreamWriter::State::walk_start(Block& b) {
  using Kind = WalkFrame::Kind;
  if (auto* p = std::get_if<Paragraph>(&b.node)) {
    open_text(Flow::Paragraph, false, false, false);
    walk.push_back(WalkFrame{Kind::InlineList, nullptr, &p->inlines, nullptr, &b, nullptr});
  } else if (auto* v = std::get_if<Stichoi>(&b.node)) {
    open_stichoi(b);
    walk.push_back(WalkFrame{Kind::Stanzas, nullptr, nullptr, &v->stanzas, &b, nullptr});
  } else if (is_leaf_block(b)) {
    leaf_block(b);
  } else {
    open(b);
    walk.push_back(WalkFrame{Kind::BlockList, children_of(b), nullptr, nullptr, &b, nullptr});
  }
}

[[gnu::always_inline]] inline void StreamWriter::State::walk_start(Inline& in) {
  if (auto* t = std::get_if<PlainText>(&in.node)) {
    // The tree outlives the walk: its text is viewed, not moved.
    on_text_view(t->text.view());
  } else if (Inlines* children = group_children(in)) {
    on_open_group(in);
    walk.push_back(WalkFrame{WalkFrame::Kind::InlineList, nullptr, children, nullptr, nullptr, &in});
  } else {
    on_leaf(in);
  }
}

void StreamWriter::State::walk_end(const WalkFrame& f) {
  if (f.group != nullptr) {
    on_close_group(*f.group);
  } else if (f.block != nullptr) {
    if (std::holds_alternative<Paragraph>(f.block->node)) close_paragraph();
    else if (std::holds_alternative<Stichoi>(f.block->node)) close_stichoi(*f.block);
    else close(*f.block);
  }
}

// Runs the frames above `base` to their ends. Frames are named by place,
// not held: a walk inside (a lemma's) may move them.
void StreamWriter::State::walk_from(std::size_t base) {
  using Kind = WalkFrame::Kind;
  try {
    while (walk.size() > base) {
      WalkFrame& f = walk.back();
      switch (f.kind) {
        case Kind::BlockList:
          if (f.i == f.blocks->size()) break;
          walk_start((*f.blocks)[f.i++]);
          continue;
        case Kind::InlineList:
          if (f.i == f.inlines->size()) break;
          walk_start((*f.inlines)[f.i++]);
          continue;
        case Kind::Stanzas: {
          if (f.i == f.stanzas->size()) break;
          Stanza& stanza = (*f.stanzas)[f.i];
          if (f.line) {
            f.line = false;
            close_line();
            continue;
          }
          if (f.j == stanza.size()) {
            verse->pending_break = true;
            ++f.i;
            f.j = 0;
            continue;
          }
          Inlines& line = stanza[f.j++];
          f.line = true;
          open_text(Flow::StichosLine, false, false, false);
          walk.push_back(WalkFrame{Kind::InlineList, nullptr, &line, nullptr, nullptr, nullptr});
          continue;
        }
      }
      const WalkFrame done = walk.back();
      walk.pop_back();
      walk_end(done);
    }
  } catch (...) {
    walk.resize(base);
    forget_views();
    throw;
  }
}

// The output is unfinished; no view of the tree is kept past it.
void StreamWriter::State::forget_views() {
  if (has_pending && pending.data() != pending_owned.data()) has_pending = false;
}

void StreamWriter::State::walk_block(Block& b) {
  const std::size_t base = walk.size();
  walk_start(b);
  walk_from(base);
}

void StreamWriter::State::walk_inline(Inline& in) {
  // A text handed on alone may be dropped once the call returns: taken.
  if (auto* t = std::get_if<PlainText>(&in.node)) return on_text(t->text);
  if (is_leaf_inline(in)) return on_leaf(in);
  const std::size_t base = walk.size();
  walk_start(in);
  walk_from(base);
}

void StreamWriter::State::walk_inlines(Inlines& list) {
  const std::size_t base = walk.size();
  walk.push_back(WalkFrame{WalkFrame::Kind::InlineList, nullptr, &list, nullptr, nullptr, nullptr});
  walk_from(base);
}


// The line is walked into the writer itself, so that a lemma is written as
// the same events are anywhere.
void StreamWriter::State::line(Inlines& inlines, bool bar_escape) {
  open_text(Flow::SingleLine, bar_escape, false, true);
  // Most are texts alone (a title, a field's name): no walk for them.
  if (std::all_of(inlines.begin(), inlines.end(),
                  [](const Inline& in) { return std::holds_alternative<PlainText>(in.node); })) {
    try {
      for (Inline& in : inlines) on_text_view(std::get<PlainText>(in.node).text.view());
    } catch (...) {
      forget_views();
      throw;
    }
  } else {
    walk_inlines(inlines);
  }
  const std::size_t start = text->start;
  close_text();
  drop_trailing_white_space(out, start);
}

StreamWriter::StreamWriter(std::string& out, WriterDialektoi* dialektoi, Failures failures)
    : s_(std::make_unique<State>(out, dialektoi)), keeps_failures_(failures == Failures::KeptToBlockEnd) {}
StreamWriter::~StreamWriter() = default;

void StreamWriter::header(const Document& doc) {
  s_->dialektos_id = doc.dialektos_id;
  s_->header_written = true;
  Output& out = s_->out;
  out += "@@@!";
  out += doc.dialektos_id;
  if (doc.version) {
    out += '@';
    out += *doc.version;
  }
  out += '\n';
}

// A block's end settles what was kept in it, whether or not it was written.
void StreamWriter::leaf_block(Block& b) {
  guarded([&] { s_->leaf_block(b); });
  settle();
}
void StreamWriter::open(Block& opening) {
  guarded([&] { s_->open(opening); });
  ++open_;
}
void StreamWriter::close(Block& closing) {
  guarded([&] { s_->close(closing); });
  --open_;
  settle();
}
void StreamWriter::open_paragraph() {
  guarded([&] { s_->open_text(Flow::Paragraph, false, false, false); });
  ++open_;
}
void StreamWriter::close_paragraph() {
  guarded([&] { s_->close_paragraph(); });
  --open_;
  settle();
}
void StreamWriter::open_stichoi(Block& opening) {
  guarded([&] { s_->open_stichoi(opening); });
  ++open_;
}
void StreamWriter::open_line() {
  guarded([&] { s_->open_text(Flow::StichosLine, false, false, false); });
}
void StreamWriter::close_line() {
  guarded([&] { s_->close_line(); });
}
void StreamWriter::stanza_break() {
  guarded([&] { s_->verse->pending_break = true; });
}
void StreamWriter::close_stichoi(Block& closing) {
  guarded([&] { s_->close_stichoi(closing); });
  --open_;
  settle();
}
void StreamWriter::open_lemma() {
  guarded([&] { s_->open_tail(false); });
}
void StreamWriter::close_lemma() {
  guarded([&] { s_->close_tail(); });
}
// A hypograph comes after its block's close: the block ends with it.
void StreamWriter::open_hypograph() {
  guarded([&] { s_->open_tail(true); });
  ++open_;
}
void StreamWriter::close_hypograph() {
  guarded([&] { s_->close_tail(); });
  --open_;
  settle();
}
void StreamWriter::open_aside() {
  guarded([&] { s_->open_aside(); });
}
void StreamWriter::close_aside() {
  guarded([&] { s_->close_aside(); });
}
// A whole block ends in it.
void StreamWriter::block(Block& block) {
  guarded([&] { s_->walk_block(block); });
  settle();
}
void StreamWriter::node(Inline& node) {
  guarded([&] { s_->walk_inline(node); });
}
// A failure kept is never left behind a text that looks done.
void StreamWriter::finish() {
  if (failure_) std::rethrow_exception(failure_);
  s_->finish();
}

std::string write_document_text(const Document& doc, std::size_t expected_size, WriterDialektoi* dialektoi) {
  std::string out;
  out.reserve(expected_size);
  StreamWriter writer(out, dialektoi);
  Document copy = doc;
  writer.header(copy);
  for (Block& b : copy.blocks) writer.block(b);
  writer.finish();
  return out;
}

void write_blocks(const Blocks& blocks, std::string& out) {
  StreamWriter writer(out, nullptr);
  Blocks copy = blocks;
  for (Block& b : copy) writer.block(b);
  writer.finish();
}

void write_inlines(const Inlines& inlines, std::string& out, bool after_node,
                   std::optional<std::string_view> closing) {
  StreamWriter::State s(out, nullptr);
  s.open_text(Flow::Free, after_node, after_node, true);
  s.text->has_lines = false;
  if (closing) s.text->outer.guard = CloserGuard{*closing, false};
  Inlines copy = inlines;
  s.walk_inlines(copy);
  s.close_text();
  s.hand_out();
}

}  // namespace velra
