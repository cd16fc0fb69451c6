// The stream writer: its state, the flows of inlines it writes (a
// paragraph, a verse line, a lemma or hypograph), and the events of the
// document stream, which it hands to its block and inline levels.
#include <algorithm>
#include <string>

#include "dendron/writer_internal.h"

namespace velra {

using namespace writing;

StreamWriter::State::State(std::string& o, WriterDialektoi* d)
    : out(o), sims(d ? std::make_unique<SimSpelling>(*d) : nullptr) {
  auto& top = *containers.emplace_back(std::make_unique<Container>());
  top.document = true;
  top.dialektos_id = &dialektos_id;
  groups.reserve(8);
}

void StreamWriter::State::open_text(Flow flow, bool bar_escape, bool after_suffix, bool started) {
  Text& t = text_storage;
  t.flow = flow;
  t.has_lines = true;
  t.started = started;
  t.start = 0;
  t.outer = InlineList();
  t.outer.flags = InlineFlags{bar_escape, after_suffix, false, false, false};
  t.leading.clear();
  text = &t;
  if (started) start_lines();
}

void StreamWriter::State::start_lines() {
  Text& t = *text;
  t.start = out.size();
  // The buffer a text is reshaped in is kept from flow to flow.
  std::string scratch = std::move(t.lines.scratch);
  struct Keep {
    Text& t;
    std::string& scratch;
    ~Keep() {
      scratch.clear();
      t.lines.scratch = std::move(scratch);
    }
  } keep{t, scratch};
  if (t.flow == Flow::Paragraph) {
    t.lines = paragraph_lines(closing(), out.size(), sims.get());
  } else if (t.flow == Flow::StichosLine) {
    t.lines = line_state(Flow::StichosLine, verse->closer, out.size(), sims.get());
  } else {
    t.lines = line_state(t.flow, {}, out.size(), sims.get());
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
      pending = std::move(w);
      has_pending = true;
    }
  }
}

void StreamWriter::State::close_paragraph() {
  if (text->started) {
    end_list();
    end_paragraph(out, text->start, text->lines);
    out += '\n';
  }
  text = nullptr;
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
  if (!sims || sims->respelled.empty()) return;
  auto& respelled = sims->respelled;
  std::sort(respelled.begin(), respelled.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
  std::string done;
  std::size_t size = out.size();
  for (const auto& r : respelled) size += r.token.size() - r.size;
  done.reserve(size);
  std::size_t from = 0;
  for (const auto& r : respelled) {
    done.append(out, from, r.at - from);
    done += r.token;
    from = r.at + r.size;
  }
  done.append(out, from, std::string::npos);
  out.swap(done);
  respelled.clear();
}

namespace {

// Hands the inlines of one flow to the writer's inline level.
struct InlinesInto final : DocumentStream {
  StreamWriter::State& w;
  explicit InlinesInto(StreamWriter::State& s) : w(s) {}
  void header(const Document&) override {}
  void leaf_block(Block&) override {}
  void open(Block&) override {}
  void close(Block&) override {}
  void open_paragraph() override {}
  void close_paragraph() override {}
  void open_stichoi(Block&) override {}
  void open_line() override {}
  void close_line() override {}
  void stanza_break() override {}
  void close_stichoi(Block&) override {}
  void text(NodeText& t) override;
  void leaf(Inline& in) override;
  void open_group(Inline& in) override;
  void close_group(Inline& in) override;
};

void InlinesInto::text(NodeText& t) { w.on_text(t); }
void InlinesInto::leaf(Inline& in) { w.on_leaf(in); }
void InlinesInto::open_group(Inline& in) { w.on_open_group(in); }
void InlinesInto::close_group(Inline& in) { w.on_close_group(in); }

}  // namespace

// The line is walked into the writer itself, so that a lemma is written as
// the same events are anywhere.
void StreamWriter::State::line(Inlines& inlines, bool bar_escape) {
  open_text(Flow::SingleLine, bar_escape, false, true);
  InlinesInto into(*this);
  emit_inlines(inlines, into);
  const std::size_t start = text->start;
  close_text();
  drop_trailing_white_space(out, start);
}

StreamWriter::StreamWriter(std::string& out, WriterDialektoi* dialektoi)
    : s_(std::make_unique<State>(out, dialektoi)) {}
StreamWriter::~StreamWriter() = default;

void StreamWriter::header(const Document& doc) {
  s_->dialektos_id = doc.dialektos_id;
  s_->header_written = true;
  std::string& out = s_->out;
  out += "@@@!";
  out += doc.dialektos_id;
  if (doc.version) {
    out += '@';
    out += *doc.version;
  }
  out += '\n';
}

void StreamWriter::leaf_block(Block& b) { s_->leaf_block(b); }
void StreamWriter::open(Block& opening) { s_->open(opening); }
void StreamWriter::close(Block& closing) { s_->close(closing); }
void StreamWriter::open_paragraph() { s_->open_text(Flow::Paragraph, false, false, false); }
void StreamWriter::close_paragraph() { s_->close_paragraph(); }
void StreamWriter::open_stichoi(Block& opening) { s_->open_stichoi(opening); }
void StreamWriter::open_line() { s_->open_text(Flow::StichosLine, false, false, false); }
void StreamWriter::close_line() { s_->close_line(); }
void StreamWriter::stanza_break() { s_->verse->pending_break = true; }
void StreamWriter::close_stichoi(Block& closing) { s_->close_stichoi(closing); }
void StreamWriter::text(NodeText& text) { s_->on_text(text); }
void StreamWriter::leaf(Inline& node) { s_->on_leaf(node); }
void StreamWriter::open_group(Inline& opening) { s_->on_open_group(opening); }
void StreamWriter::close_group(Inline& closing) { s_->on_close_group(closing); }
void StreamWriter::finish() { s_->finish(); }

std::string write_document_text(const Document& doc, std::size_t expected_size, WriterDialektoi* dialektoi) {
  std::string out;
  out.reserve(expected_size);
  StreamWriter writer(out, dialektoi);
  Document copy = doc;
  emit_document(copy, writer);
  writer.finish();
  return out;
}

void write_blocks(const Blocks& blocks, std::string& out) {
  StreamWriter writer(out, nullptr);
  Blocks copy = blocks;
  emit_blocks(copy, writer);
}

void write_inlines(const Inlines& inlines, std::string& out, bool after_node,
                   std::optional<std::string_view> closing) {
  StreamWriter::State s(out, nullptr);
  s.open_text(Flow::Free, after_node, after_node, true);
  s.text->has_lines = false;
  if (closing) s.text->outer.guard = CloserGuard{*closing, false};
  Inlines copy = inlines;
  InlinesInto into(s);
  emit_inlines(copy, into);
  s.close_text();
}

}  // namespace velra
