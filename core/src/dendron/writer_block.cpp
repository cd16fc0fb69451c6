// The writer's block level: blocks and their separation, containers and
// the respelling of their openers, verse blocks.
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "dendron/writer_internal.h"
#include "lib/white_space.h"

namespace velra {

using namespace writing;

namespace {

// Whether a line of `text` begins, past its white space, with `closer`.
bool a_line_begins_with(std::string_view text, std::string_view closer) {
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t lf = text.find('\n', from);
    std::string_view line = uni::trim_start(text.substr(from, lf == std::string_view::npos ? text.size() - from : lf - from));
    if (line.starts_with(closer)) return true;
    if (lf == std::string_view::npos) return false;
    from = lf + 1;
  }
  return false;
}

void write_taxis(const Taxis& t, Output& out) {
  switch (t.state) {
    case Taxis::State::Absent:
      break;
    case Taxis::State::Empty:
      out += "()";
      break;
    case Taxis::State::Number:
      out += '(';
      out += std::to_string(t.number);
      out += ')';
      break;
  }
}

// The lines of a verbatim block, each ended by a line break. The line
// splitter drops a carriage return at a line's end, so none is written there.
void write_verbatim(std::string_view text, Output& out) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::size_t cut = end;
    while (cut > start && text[cut - 1] == '\r') --cut;
    out.room(cut - start + 1);
    out.append_unchecked(text.substr(start, cut - start));
    out.put_unchecked('\n');
    if (lf == std::string_view::npos) return;
    start = lf + 1;
  }
  if (text.empty()) out += '\n';
}

// A verbatim line that begins, past its white space, with the closer would
// end the block: such a line is written between two blocks, as paragraph
// text. The suffix goes with the last block.
void write_verbatim_block(const MonadEnlexis& b, Output& out) {
  std::string_view text = b.text;
  std::size_t start = 0;  // of the lines not yet written
  std::size_t at = 0;
  bool wrote = false;
  auto verbatim = [&](std::string_view lines) {
    if (wrote) out += '\n';
    out += "@@@\"\n";
    write_verbatim(lines, out);
    out += "\"@@@";
    wrote = true;
  };
  while (at < text.size()) {
    std::size_t lf = text.find('\n', at);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = uni::trim_start(text.substr(at, end - at));
    if (line.starts_with("\"@@@")) {
      if (at > start) {
        verbatim(text.substr(start, at - start));
        out += '\n';
      }
      if (wrote) out += '\n';
      write_text_paragraph(line, out);
      out += '\n';
      wrote = true;
      start = lf == std::string_view::npos ? text.size() : lf + 1;
    }
    if (lf == std::string_view::npos) break;
    at = lf + 1;
  }
  // Nothing is left for a last block unless it carries the suffix.
  if (wrote && start >= text.size() && b.suffix.empty()) return;
  verbatim(text.substr(start));
  write_suffix(b.suffix, out);
  out += '\n';
}

// A block sim's token: its symbol, or its name in braces where the reader
// would not take the symbol as itself (one beginning with "(", or one that
// runs on into the taxis). Empty: the symbol as stored.
std::string block_token(const std::string& symbol, bool bracket_matching, const Taxis& taxis, SimSpelling* sims) {
  if (sims == nullptr || !sims->guards_run_ons() || SimSpelling::is_braced(symbol)) return {};
  bool mend = !SimSpelling::plainly_reads_back(symbol) &&
              (SimSpelling::never_reads_back(symbol) || SimSpelling::closer_changes_in_nfc(symbol, bracket_matching));
  if (!mend && taxis.state == Taxis::State::Number) mend = sims->runs_on_paren(symbol, "0");
  if (!mend && taxis.state == Taxis::State::Empty) mend = sims->runs_on_paren(symbol, ")");
  if (!mend) return {};
  std::string braced = sims->braced(symbol, "block `@" + symbol + "`");
  return braced == symbol ? std::string() : braced;
}

}  // namespace

bool writing::is_line_reference(const Block& b) {
  return std::holds_alternative<Enmedia>(b.node) || std::holds_alternative<EnmediaHash>(b.node) ||
         std::holds_alternative<Anaphor>(b.node) || std::holds_alternative<AnaphorEnlexis>(b.node) ||
         std::holds_alternative<BlockAxiomaRef>(b.node);
}

void ContainerClosing::child_opens(std::string_view out, SimSpelling& sims) {
  if (!has_other(out, sims)) return;
  if (a_line_begins_with(out.substr(scanned), other->second)) respellable = false;
  scanned = out.size();
}

bool ContainerClosing::respell(std::string_view out, std::string_view more, SimSpelling& sims) {
  if (!has_other(out, sims)) return false;
  respellable = false;
  std::string own(out.substr(scanned));
  own += more;
  if (a_line_begins_with(own, other->second)) return false;
  sims.respelled.push_back({token_at, token_size, std::move(other->first)});
  closer = std::move(other->second);
  return true;
}

bool ContainerClosing::has_other(std::string_view out, SimSpelling& sims) {
  if (!respellable || other) return respellable;
  auto found = other_spelling(bracket_matching, taxis, out.substr(token_at, token_size), sims);
  if (!found) respellable = false;
  else other = std::make_unique<std::pair<std::string, std::string>>(std::move(*found));
  return respellable;
}

std::optional<std::pair<std::string, std::string>> other_spelling(bool bracket_matching, const Taxis& taxis,
                                                                   std::string_view written, SimSpelling& sims) {
  if (!SimSpelling::is_braced(written)) {
    std::optional<std::string> braced = sims.braced_if_named(std::string(written));
    if (!braced) return std::nullopt;
    std::string closer = *braced + '@';
    return std::pair{std::move(*braced), std::move(closer)};
  }
  const Sim* sim = sims.sim_of(written);
  if (sim == nullptr || !std::holds_alternative<ParaForm>(sim->form) || SimSpelling::is_braced(sim->symbol) ||
      !block_token(sim->symbol, bracket_matching, taxis, &sims).empty())
    return std::nullopt;
  return std::pair{sim->symbol, make_episymbol(sim->symbol, bracket_matching) + '@'};
}

std::pair<std::string, std::string> para_simmere_closers(const ParaSimmere& b, WriterDialektoi& dialektoi,
                                                         const std::string& id) {
  SimSpelling sims(dialektoi);
  sims.enter(&id);
  const std::string token = block_token(b.symbol, b.bracket_matching, b.taxis, &sims);
  const std::string& written = token.empty() ? b.symbol : token;
  std::string closer = token.empty() && !SimSpelling::is_braced(b.symbol) ? make_episymbol(b.symbol, b.bracket_matching) : written;
  closer += '@';
  auto other = other_spelling(b.bracket_matching, b.taxis, written, sims);
  return {std::move(closer), other ? std::move(other->second) : std::string()};
}

// ---- the stream writer's block level

void StreamWriter::State::separate(bool line_reference) {
  Container& c = container();
  if (!asides.empty() && !asides.back().first_written) {
    Aside& a = asides.back();
    a.first_written = true;
    a.first_line_reference = line_reference;
  }
  if (c.document && header_written && !c.blocks.any) out += '\n';
  c.blocks.before(line_reference, out);
}

void StreamWriter::State::block_begins(bool line_reference) {
  separate(line_reference);
  enter();
  if (ContainerClosing* parent = closing(); parent && sims) parent->child_opens(out, *sims);
}

void StreamWriter::State::leaf_block(const Block& b) {
  end_line();
  block_begins(is_line_reference(b));
  std::visit(
      [&](const auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, MonadEnlexis>) {
          write_verbatim_block(n, out);
        } else if constexpr (std::is_same_v<T, Enmedia>) {
          out += "@@@@(";
          out += n.path;
          out += ")\n";
        } else if constexpr (std::is_same_v<T, EnmediaHash>) {
          out += "@@@@[SHA256:";
          out += n.hash;
          out += "]\n";
        } else if constexpr (std::is_same_v<T, Anaphor>) {
          out += "@@@(";
          out += n.path;
          out += ")\n";
        } else if constexpr (std::is_same_v<T, AnaphorEnlexis>) {
          out += "@@@+(";
          out += n.path;
          out += ")\n";
        } else if constexpr (std::is_same_v<T, BlockAxiomaRef>) {
          out += n.enlexis ? "@@@+(:" : "@@@(:";
          out += n.reference;
          out += ":)\n";
        }
      },
      b.node);
}

void StreamWriter::State::open_para_simmere(ParaSimmere& n, Container& child) {
  std::string token = block_token(n.symbol, n.bracket_matching, n.taxis, sims.get());
  out += '@';
  const std::size_t token_at = out.size();
  const std::string& written = token.empty() ? n.symbol : token;
  out += written;
  write_taxis(n.taxis, out);
  opener_lemma(n.lemma);
  if (sims && sims->guards_run_ons() && asides.empty()) {
    child.closing.respellable = true;
    child.closing.bracket_matching = n.bracket_matching;
    child.closing.taxis = n.taxis;
    child.closing.token_at = token_at;
    child.closing.token_size = written.size();
    child.closing.scanned = out.size();
  }
  // A document uses a few block sims over and over: their episymbols are
  // mirrored once, into the buffer the closer keeps.
  if (token.empty()) child.closing.closer = episymbols().get(n.symbol, n.bracket_matching);
  else child.closing.closer = std::move(token);
  child.closing.closer += '@';
}

std::unique_ptr<StreamWriter::State::Container> StreamWriter::State::take_container() {
  if (spare_containers.empty()) return std::make_unique<Container>();
  std::unique_ptr<Container> c = std::move(spare_containers.back());
  spare_containers.pop_back();
  ContainerClosing& k = c->closing;
  k.closer.clear();
  k.respellable = false;
  k.token_at = k.token_size = k.scanned = 0;
  k.other.reset();
  c->document = false;
  c->blocks = BlockSeparation{};
  c->own_id.reset();
  return c;
}

void StreamWriter::State::open(Block& b) {
  end_line();
  block_begins(false);
  std::unique_ptr<Container> made = take_container();
  Container& child = *made;
  child.dialektos_id = container().dialektos_id;
  if (auto* p = std::get_if<ParaSimmere>(&b.node)) {
    open_para_simmere(*p, child);
    line_end = LineEnd::Opener;
  } else if (std::holds_alternative<Diaphane>(b.node)) {
    out += "@@@.\n";
    child.closing.closer = ".@@@";
  } else if (const auto* e = std::get_if<Englossis>(&b.node)) {
    out += "@@@!(";
    out += e->dialektos_id;
    out += ")\n";
    child.closing.closer = "!@@@";
    child.own_id = std::make_unique<std::string>(e->dialektos_id);
    child.dialektos_id = child.own_id.get();
  } else if (std::holds_alternative<ParaAxioma>(b.node)) {
    out += "@@@:\n";
    child.closing.closer = ":@@@";
  }
  containers.push_back(std::move(made));
}

void StreamWriter::State::close(Block& b) {
  end_line();
  std::unique_ptr<Container> closed = std::move(containers.back());
  containers.pop_back();
  Container& done = *closed;
  enter();
  if (auto* p = std::get_if<ParaSimmere>(&b.node)) {
    out += done.closing.closer;
    closer_tail(p->suffix, p->hypograph);
    line_end = LineEnd::Closer;
    spare_containers.push_back(std::move(closed));
    return;
  } else if (const auto* d = std::get_if<Diaphane>(&b.node)) {
    out += ".@@@";
    write_suffix(d->suffix, out);
    out += '\n';
  } else if (const auto* e = std::get_if<Englossis>(&b.node)) {
    out += "!@@@";
    write_suffix(e->suffix, out);
    out += '\n';
  } else if (const auto* a = std::get_if<ParaAxioma>(&b.node)) {
    out += ":@@@(";
    out += a->onym;
    out += ")\n";
  }
  if (ContainerClosing* c = closing()) c->child_closed(out);
  spare_containers.push_back(std::move(closed));
}

// The line break waits: a lemma may still come as events (finish_line).
void StreamWriter::State::opener_lemma(Inlines& lemma) {
  if (!writes_nothing(lemma)) {
    out += ' ';
    line(lemma, false);
  }
}

// A hypograph is separated from the closer by a blank, which already ends
// any suffix, so it needs no suffix joiner; a "|" first in it is still
// escaped. The line break waits, as after a lemma.
void StreamWriter::State::closer_tail(const Suffix& suffix, Inlines& hypograph) {
  write_suffix(suffix, out);
  if (!writes_nothing(hypograph)) {
    out += ' ';
    line(hypograph, true);
  }
}

void StreamWriter::State::finish_line() {
  const LineEnd ended = std::exchange(line_end, LineEnd::None);
  out += '\n';
  switch (ended) {
    case LineEnd::Opener:
      // The container's own lines begin after its opener line.
      if (ContainerClosing* c = closing(); c != nullptr && c->respellable) c->scanned = out.size();
      follow(line_after, true);
      break;
    case LineEnd::Closer:
      if (ContainerClosing* c = closing()) c->child_closed(out);
      follow(line_after, true);
      break;
    case LineEnd::VerseOpener:
      break;
    case LineEnd::VerseCloser: {
      std::unique_ptr<Verse> done = std::move(closed_verse);
      follow(done->after, true);
      spare_verse = std::move(done);
      break;
    }
    case LineEnd::None:
      break;
  }
}

void StreamWriter::State::open_tail(bool hypograph) {
  out += ' ';
  tail_at = out.size();
  open_text(Flow::SingleLine, hypograph, false, true);
}

// A lemma or hypograph that writes nothing is none: its blank goes too.
void StreamWriter::State::close_tail() {
  close_text();
  drop_trailing_white_space(out, tail_at);
  if (out.size() == tail_at) out.pop_back();
}

void StreamWriter::State::open_stichoi(Block& b) {
  end_line();
  block_begins(false);
  auto& v = std::get<Stichoi>(b.node);
  std::string token = v.symbol ? block_token(*v.symbol, v.bracket_matching, v.taxis, sims.get()) : std::string();
  if (v.symbol) {
    out += '@';
    out += token.empty() ? *v.symbol : token;
    write_taxis(v.taxis, out);
  } else {
    out += "@@@=";
  }
  opener_lemma(v.lemma);
  verse = take_verse();
  Verse& opened = *verse;
  // A line block's closer "=@@@" cannot be spelled by text and nodes.
  if (!v.symbol) {
    opened.closer = "=@@@";
  } else {
    opened.closer = !token.empty() ? std::move(token) : make_episymbol(*v.symbol, v.bracket_matching);
    opened.closer += '@';
  }
  line_end = LineEnd::VerseOpener;
}

void StreamWriter::State::close_stichoi(Block& b) {
  end_line();
  closed_verse = std::move(verse);
  enter();
  auto& v = std::get<Stichoi>(b.node);
  out += closed_verse->closer;
  closer_tail(v.suffix, v.hypograph);
  line_end = LineEnd::VerseCloser;
}

std::unique_ptr<StreamWriter::State::Verse> StreamWriter::State::take_verse() {
  if (!spare_verse) return std::make_unique<Verse>();
  std::unique_ptr<Verse> v = std::move(spare_verse);
  v->written = v->pending_break = false;
  v->after.text.clear();
  v->after.end = BlockSeparation{};
  v->after.any = v->after.first_line_reference = false;
  return v;
}

StreamWriter::State::Followers& StreamWriter::State::followers(Aside::Owner owner) {
  switch (owner) {
    case Aside::Owner::Paragraph: return text->after;
    case Aside::Owner::Verse: return verse->after;
    case Aside::Owner::ClosedVerse: return closed_verse->after;
    default: return line_after;
  }
}

void StreamWriter::State::open_aside() {
  using Owner = Aside::Owner;
  // A lemma or hypograph open: the line it is on goes on past the aside.
  const bool tail_open = text != nullptr && text->flow == Flow::SingleLine && line_end != LineEnd::None;
  if (!tail_open) end_line();
  Aside& a = asides.emplace_back();
  if (text != nullptr && text->flow == Flow::Paragraph) a.owner = Owner::Paragraph;
  else if (tail_open && line_end == LineEnd::Opener) a.owner = Owner::OpenerLine;
  else if (tail_open && line_end == LineEnd::Closer) a.owner = Owner::CloserLine;
  else if (verse) a.owner = Owner::Verse;  // in its lines or its lemma
  else if (tail_open && line_end == LineEnd::VerseCloser) a.owner = Owner::ClosedVerse;
  // With nothing to follow, its blocks are written where they stand.
  if (a.owner == Owner::None) return;
  Followers& after = followers(a.owner);
  Container& c = container();
  a.separation = c.blocks;
  a.containers = containers.size();
  // The container once its owner is written: the separation that one
  // leaves, or that of the asides before. Whether a paragraph writes
  // anything is not known yet: the blank line its first block assumes is
  // mended when it closes (follow). An opener line's asides are the first
  // blocks of its container.
  if (after.any) c.blocks = after.end;
  else if (a.owner != Owner::OpenerLine) c.blocks = BlockSeparation{true, false};
  if (ContainerClosing* parent = closing()) parent->respellable = false;
  a.had_text = text != nullptr;
  if (text) a.text = std::move(text_storage);
  text = nullptr;
  a.groups.swap(groups);
  a.depth = std::exchange(depth, 0);
  a.pending_owned = std::move(pending_owned);
  a.pending = pending;
  a.has_pending = std::exchange(has_pending, false);
  pending = {};
  a.verse = std::move(verse);
  a.line_end = std::exchange(line_end, LineEnd::None);
  a.tail_at = tail_at;
  a.closed_verse = std::move(closed_verse);
  a.line_after = std::move(line_after);
  line_after = Followers();
  // What its text follows ends with a line break, which the writer may
  // look back at: the text begins after one.
  a.out = std::move(out);
  out = std::move(spare);
  out.clear();
  out += '\n';
}

void StreamWriter::State::close_aside() {
  end_line();
  Aside a = std::move(asides.back());
  asides.pop_back();
  if (a.owner == Aside::Owner::None) return;
  Output side = std::move(out);
  out = std::move(a.out);
  verse = std::move(a.verse);
  line_end = a.line_end;
  tail_at = a.tail_at;
  closed_verse = std::move(a.closed_verse);
  line_after = std::move(a.line_after);
  if (a.had_text) {
    text_storage = std::move(a.text);
    text = &text_storage;
  }
  groups.swap(a.groups);
  depth = a.depth;
  pending_owned = std::move(a.pending_owned);
  pending = a.pending;
  has_pending = a.has_pending;
  Followers& after = followers(a.owner);
  Container& c = container();
  if (a.first_written) {
    if (!after.any) after.first_line_reference = a.first_line_reference;
    after.any = true;
    after.end = c.blocks;
  }
  after.text.append(side.view().substr(1));
  side.clear();
  spare = std::move(side);
  c.blocks = a.separation;
  enter();
}

void StreamWriter::State::follow(Followers& after, bool wrote) {
  if (!after.any) return;
  Container& c = container();
  std::string_view text_after = after.text;
  if (!wrote) {
    // Its first block was separated as if the paragraph had written: as
    // after a block that is no line reference. It follows what came before.
    if (!after.first_line_reference) text_after.remove_prefix(1);
    if (c.document && header_written && !c.blocks.any) out += '\n';
    if (c.blocks.any && !after.first_line_reference && !c.blocks.prev_line_reference) out += '\n';
  }
  out += text_after;
  c.blocks = after.end;
  after.text.clear();
  after.any = false;
}

}  // namespace velra
