// The dictionary road: entries, their forms and senses, and the small inline
// layer they read with, each handed on as it is read.
//
// A lemma met twice or more numbers the entries that give no number, and a
// reference names an entry by its id: an entry waits on the whole text. The
// text is read twice: the first reading, onto a stream that keeps nothing,
// notes of each entry its headword, number and id (EntryBook); the second
// hands every part on as it reads it, each entry opened with what the first
// found, its references resolved on the way (RefTargets).
#include <string>
#include <unordered_map>
#include <vector>

#include "endo/common/text_scan.h"
#include "endo/tei/tei_readers.h"
#include "lib/unicode.h"
#include "lib/white_space.h"

namespace velra::tei {

namespace {

using IdMap = std::unordered_map<std::string, std::string>;

Block make_dict_paragraph(std::string symbol, Inlines inlines, std::vector<std::string> genoses = {}) {
  Inlines p;
  p.push_back(make_endo_simmere(std::move(symbol), std::move(inlines), std::move(genoses)));
  return make_paragraph(std::move(p));
}

Inline make_dict_sim(std::string symbol, Inlines inlines, std::vector<std::string> genoses = {}) {
  return make_endo_simmere(std::move(symbol), std::move(inlines), std::move(genoses));
}

std::optional<std::string> usage_type_genos(std::string_view type) {
  for (std::string_view v : {"dom", "domain", "hint"})
    if (type == v) return "dom";
  for (std::string_view v : {"reg", "register", "style", "plev"})
    if (type == v) return "reg";
  for (std::string_view v : {"geo", "geographic"})
    if (type == v) return "geo";
  for (std::string_view v : {"time", "temporal"})
    if (type == v) return "time";
  for (std::string_view v : {"lang", "language"})
    if (type == v) return "lang";
  return std::nullopt;
}

std::optional<std::string> xref_type_genos(std::string_view type) {
  for (std::string_view v : {"cf", "comparison"})
    if (type == v) return "cf";
  for (std::string_view v : {"syn", "synonymy"})
    if (type == v) return "syn";
  for (std::string_view v : {"ant", "antonymy"})
    if (type == v) return "ant";
  for (std::string_view v : {"see", "seeAlso", "related"})
    if (type == v) return "see";
  return std::nullopt;
}

std::vector<std::string> genoses_of(std::optional<std::string> genos) {
  std::vector<std::string> out;
  if (genos) out.push_back(std::move(*genos));
  return out;
}

bool is_grammar_element(std::string_view n) {
  return n == "pos" || n == "gen" || n == "tns" || n == "gram" || n == "mood" || n == "number";
}

// Letters and digits of the lemma, other runs inside it becoming one "-",
// then the entry's number when it has one.
std::string entry_onym(std::string_view key, std::optional<std::uint64_t> number) {
  std::string_view text = uni::trim(key);
  std::string onym;
  bool gap = false;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    char32_t c = uni::next(text, i);
    if (uni::is_alphanumeric(c)) {
      if (gap && !onym.empty()) onym += '-';
      gap = false;
      onym.append(text, start, i - start);
    } else {
      gap = true;
    }
  }
  if (number) {
    onym += '-';
    onym += std::to_string(*number);
  }
  return onym;
}

// ---- what the first reading finds ----

// Of every entry, in the order they open (a related entry inside its entry
// in its turn), its headword; of each top-level entry, its number and id.
// The first reading writes it, the second reads it in the same order.
class EntryBook {
 public:
  // An entry opens: its place in the book.
  std::size_t open_entry() {
    if (settled_) return next_entry_++;
    headwords_.push_back({0, 0});
    return headwords_.size() - 1;
  }
  // It ends with its headword.
  void close_entry(std::size_t entry, std::string_view headword) {
    if (settled_) return;
    headwords_[entry] = {static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(headword.size())};
    texts_ += headword;
  }
  // A top-level entry with its own number and id; the number it is given.
  std::optional<std::uint64_t> top_entry(std::size_t entry, std::optional<std::uint64_t> own,
                                         std::optional<std::string_view> id) {
    if (settled_) {
      const Top& top = tops_[next_top_++];
      return top.numbered ? std::optional<std::uint64_t>(top.number) : std::nullopt;
    }
    Top& top = tops_.emplace_back();
    top.entry = static_cast<std::uint32_t>(entry);
    top.numbered = own.has_value();
    top.number = own.value_or(0);
    if (id) {
      top.has_id = true;
      top.id = {static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(id->size())};
      texts_ += *id;
    }
    return own;
  }

  std::string_view headword(std::size_t entry) const { return text(headwords_[entry]); }

  // Once the first reading is done: the numbers the second gives, in entry
  // order, and the onyms the ids stand for.
  void settle() {
    std::unordered_map<std::string_view, std::uint64_t> counts;
    for (const Top& top : tops_) ++counts[headword(top.entry)];
    std::unordered_map<std::string_view, std::uint64_t> numbered;
    for (Top& top : tops_) {
      std::string_view key = headword(top.entry);
      if (!top.numbered && counts[key] >= 2) {
        top.numbered = true;
        top.number = ++numbered[key];
      }
      if (!top.has_id) continue;
      std::string onym = entry_onym(key, top.numbered ? std::optional<std::uint64_t>(top.number) : std::nullopt);
      // Keyed as the references name the id.
      if (!onym.empty()) ids_[param_for_label(text(top.id))] = std::move(onym);
    }
    settled_ = true;
  }

  const IdMap& ids() const { return ids_; }

 private:
  struct Span {
    std::uint32_t at, size;
  };
  struct Top {
    std::uint64_t number = 0;
    std::uint32_t entry = 0;
    Span id{0, 0};
    bool numbered = false;  // a taxis: its own, then the one given
    bool has_id = false;
  };
  std::string_view text(Span s) const { return std::string_view(texts_).substr(s.at, s.size); }

  std::string texts_;  // the headwords and ids, one after another
  std::vector<Span> headwords_;
  std::vector<Top> tops_;
  IdMap ids_;
  bool settled_ = false;
  std::size_t next_entry_ = 0;
  std::size_t next_top_ = 0;
};

// ---- references ----

// Each target is looked up on its own, so the order of the walk is free.
// A reference is looked for in paragraphs, para-simmeres (their lemma and
// hypograph too), diaphanes and englossis, and in the endo-simmeres and
// diaphanes inside them: not in verse or axiomas.
struct ResolveStacks {
  std::vector<Blocks*> blocks;
  std::vector<Inlines*> inlines;
};

// Resolves what the stacks hold, and leaves them empty.
void resolve_in(ResolveStacks& left, const IdMap& ids) {
  std::vector<Blocks*>& blocks_left = left.blocks;
  std::vector<Inlines*>& inlines_left = left.inlines;
  while (!blocks_left.empty() || !inlines_left.empty()) {
    if (!inlines_left.empty()) {
      Inlines& inlines = *inlines_left.back();
      inlines_left.pop_back();
      for (Inline& in : inlines) {
        if (auto* sim = std::get_if<EndoSimmere>(&in.node)) {
          inlines_left.push_back(&sim->children);
        } else if (auto* dia = std::get_if<EndoDiaphane>(&in.node)) {
          inlines_left.push_back(&dia->children);
        } else if (auto* m = std::get_if<Monosim>(&in.node); m != nullptr && m->symbol == ">") {
          auto found = ids.find(m->param);
          if (found != ids.end()) m->param = found->second;
        }
      }
      continue;
    }
    Blocks& blocks = *blocks_left.back();
    blocks_left.pop_back();
    for (Block& b : blocks) {
      if (auto* p = std::get_if<Paragraph>(&b.node)) {
        inlines_left.push_back(&p->inlines);
      } else if (auto* ps = std::get_if<ParaSimmere>(&b.node)) {
        inlines_left.push_back(&ps->lemma);
        blocks_left.push_back(&ps->children);
        inlines_left.push_back(&ps->hypograph);
      } else if (auto* d = std::get_if<Diaphane>(&b.node)) {
        blocks_left.push_back(&d->children);
      } else if (auto* e = std::get_if<Englossis>(&b.node)) {
        blocks_left.push_back(&e->children);
      }
    }
  }
}

bool looks_inside(const Block& b) {
  return std::holds_alternative<ParaSimmere>(b.node) || std::holds_alternative<Diaphane>(b.node) ||
         std::holds_alternative<Englossis>(b.node);
}

bool looks_inside(const Inline& in) {
  return std::holds_alternative<EndoSimmere>(in.node) || std::holds_alternative<EndoDiaphane>(in.node);
}

// Hands the stream on with each reference to an entry's id naming the
// entry's onym instead, where resolve_in looks.
class RefTargets final : public DocumentStream {
 public:
  RefTargets(DocumentStream& down, const IdMap& ids) : down_(down), ids_(ids) {}

  void header(const Document& doc) override { down_.header(doc); }
  void block(Block& b) override {
    if (looks()) resolve_block(b);
    down_.block(b);
  }
  void leaf_block(Block& b) override { down_.leaf_block(b); }
  void open(Block& opening) override {
    bool inside = looks() && looks_inside(opening);
    if (inside) {
      if (auto* ps = std::get_if<ParaSimmere>(&opening.node)) resolve_inlines(ps->lemma);
    }
    looking_.push_back(inside);
    down_.open(opening);
  }
  void close(Block& closing) override {
    looking_.pop_back();
    closed_looks_ = looks() && std::holds_alternative<ParaSimmere>(closing.node);
    if (closed_looks_) resolve_inlines(std::get<ParaSimmere>(closing.node).hypograph);
    down_.close(closing);
  }
  void open_paragraph() override {
    lists_.push_back(looks());
    down_.open_paragraph();
  }
  void close_paragraph() override {
    lists_.pop_back();
    down_.close_paragraph();
  }
  void open_stichoi(Block& opening) override {
    lists_.push_back(looks());
    looking_.push_back(false);
    down_.open_stichoi(opening);
  }
  void open_line() override { down_.open_line(); }
  void close_line() override { down_.close_line(); }
  void stanza_break() override { down_.stanza_break(); }
  void close_stichoi(Block& closing) override {
    looking_.pop_back();
    lists_.pop_back();
    closed_looks_ = false;
    down_.close_stichoi(closing);
  }
  // A lemma as its container's opening would hold it, a hypograph as its
  // closing would, an aside's blocks as the list they follow into.
  void open_lemma() override {
    // Its asides go first among its container's blocks.
    lists_.push_back(looks());
    looking_.push_back(looks());
    down_.open_lemma();
  }
  void close_lemma() override {
    looking_.pop_back();
    lists_.pop_back();
    down_.close_lemma();
  }
  void open_hypograph() override {
    // Its asides go after its container, in the list around.
    lists_.push_back(looks());
    looking_.push_back(closed_looks_);
    down_.open_hypograph();
  }
  void close_hypograph() override {
    looking_.pop_back();
    lists_.pop_back();
    down_.close_hypograph();
  }
  void open_aside() override {
    looking_.push_back(lists_.empty() ? looks() : lists_.back());
    down_.open_aside();
  }
  void close_aside() override {
    looking_.pop_back();
    down_.close_aside();
  }
  void text(NodeText& t) override { down_.text(t); }
  void node(Inline& in) override {
    if (looks()) {
      if (auto* sim = std::get_if<EndoSimmere>(&in.node)) resolve_inlines(sim->children);
      else if (auto* dia = std::get_if<EndoDiaphane>(&in.node)) resolve_inlines(dia->children);
      else leaf_target(in);
    }
    down_.node(in);
  }
  void leaf(Inline& in) override {
    if (looks()) leaf_target(in);
    down_.leaf(in);
  }
  void open_group(Inline& opening) override {
    looking_.push_back(looks() && looks_inside(opening));
    down_.open_group(opening);
  }
  void close_group(Inline& closing) override {
    looking_.pop_back();
    down_.close_group(closing);
  }

 private:
  bool looks() const { return looking_.empty() || looking_.back(); }

  void leaf_target(Inline& in) {
    if (auto* m = std::get_if<Monosim>(&in.node); m != nullptr && m->symbol == ">") {
      auto found = ids_.find(m->param);
      if (found != ids_.end()) m->param = found->second;
    }
  }
  // The parts of one block resolve_in looks at, as the list holding it would.
  void resolve_block(Block& b) {
    if (auto* p = std::get_if<Paragraph>(&b.node)) {
      stacks_.inlines.push_back(&p->inlines);
    } else if (auto* ps = std::get_if<ParaSimmere>(&b.node)) {
      stacks_.inlines.push_back(&ps->lemma);
      stacks_.blocks.push_back(&ps->children);
      stacks_.inlines.push_back(&ps->hypograph);
    } else if (auto* d = std::get_if<Diaphane>(&b.node)) {
      stacks_.blocks.push_back(&d->children);
    } else if (auto* e = std::get_if<Englossis>(&b.node)) {
      stacks_.blocks.push_back(&e->children);
    }
    resolve_in(stacks_, ids_);
  }
  void resolve_inlines(Inlines& inlines) {
    stacks_.inlines.push_back(&inlines);
    resolve_in(stacks_, ids_);
  }

  DocumentStream& down_;
  const IdMap& ids_;
  ResolveStacks stacks_;       // for each walk, kept for the next
  std::vector<bool> looking_;  // of each container and group open
  std::vector<bool> lists_;    // of the list the asides of each paragraph, verse block, lemma or hypograph open go to
  bool closed_looks_ = false;  // of the container closed last
};

// ---- inline runs ----

// Where the nodes of an inline run go.
enum class Into : std::uint8_t {
  Paragraph,  // a paragraph of their own, opened by the first (an element at an entry's level)
  Sense,      // the sense's running paragraph, after a blank when it holds something
  Parent,     // the run around
  Down,       // straight on: what holds them is open on the stream, or opens with the first
};

// One open inline run. Its nodes go on as they come but for the last,
// which the run's end may still trim; only its first is trimmed at its start.
struct Level {
  // What opens before the first node of a run that goes straight on.
  enum class Opens : std::uint8_t { Nothing, Paragraph, Etymology };

  Into into = Into::Down;
  bool trims = false;  // its outer texts are trimmed
  Opens opens = Opens::Nothing;
  bool seen = false;        // a node came
  bool raw = false;         // anything came, blanks too
  bool passed = false;      // a node went on
  bool held = false;        // `last` holds the last node
  bool held_opens = false;  // ... which is the opening of a group
  Inline last;
};

enum class FrameType { Entry, Form, Sense, Inlines, Cit };

// What the caller of an inline run does with it.
enum class Role { Element, Definition, Etymology, CitQuote };

// One open element of the dictionary road. Entries, forms, senses and inline
// runs each count one level of nesting; a citation counts none, as it only
// walks its children.
struct DictionaryFrame {
  FrameType type = FrameType::Entry;
  std::string_view end;
  std::size_t levels = 0;  // the inline runs it opened, innermost last
  // an entry
  std::size_t entry = 0;  // its place in the book
  std::string headword;
  std::uint64_t senses = 0;
  // a form: its type, and the entry its texts go to
  std::string form_type;
  std::size_t entry_at = 0;
  // a sense: its senses
  std::uint64_t subsenses = 0;
  // an inline run, and what becomes of it
  Role role = Role::Element;
  bool wrapped = false;  // in a group of `symbol` with `genoses`
  std::string_view symbol;
  std::vector<std::string> genoses;
};

class DictReader {
 public:
  // `survey`: the first reading, which takes the same steps over the
  // tokens, and so meets the same failures, but builds nothing.
  DictReader(TeiWalk& w, DocumentStream& out, EntryBook& book, bool survey)
      : w_(w), out_(out), book_(book), survey_(survey), base_(w.depth) {
    // Enough for most entries: a frame is large, and growing moves each.
    frames_.reserve(8);
    levels_.reserve(8);
  }
  ~DictReader() { w_.depth = base_; }
  DictReader(const DictReader&) = delete;
  DictReader& operator=(const DictReader&) = delete;

  // The top-level entry whose content starts at `start`; the index after it.
  std::size_t read(std::size_t start, std::optional<std::uint64_t> number, std::optional<std::string_view> id) {
    std::size_t entry = book_.open_entry();
    push_entry(entry, book_.top_entry(entry, number, id), "entry");
    k_ = start;
    std::size_t release_at = k_;
    while (!frames_.empty()) {
      // The frames keep no token: those passed go every few dozen.
      if (k_ >= release_at) {
        w_.release_before(k_);
        release_at = k_ + 64;
      }
      switch (frames_.back().type) {
        case FrameType::Entry: step_entry(); break;
        case FrameType::Form: step_form(); break;
        case FrameType::Sense: step_sense(); break;
        case FrameType::Inlines: step_inlines(); break;
        case FrameType::Cit: step_cit(); break;
      }
    }
    return k_;
  }

 private:
  TeiWalk& w_;
  DocumentStream& out_;
  EntryBook& book_;
  bool survey_;
  std::size_t base_;
  std::vector<DictionaryFrame> frames_;
  std::vector<Level> levels_;
  std::size_t k_ = 0;

  // ---- the runs

  Level& open_level(Into into, bool trims, Level::Opens opens = Level::Opens::Nothing) {
    Level& l = levels_.emplace_back();
    l.into = into;
    l.trims = trims;
    l.opens = opens;
    return l;
  }

  // A node comes to run `i`.
  void add(std::size_t i, Inline&& node, bool opens = false) {
    if (survey_) return;
    Level& l = levels_[i];
    l.raw = true;
    if (!l.trims) return pass(i, node, opens);
    if (!l.seen) {
      l.seen = true;
      if (auto* t = std::get_if<PlainText>(&node.node)) {
        trim_text_start(t->text);
        if (t->text.empty()) return;
      }
    }
    if (l.held) {
      Inline prev = std::move(l.last);
      l.held = false;
      pass(i, prev, l.held_opens);
    }
    l.last = std::move(node);
    l.held = true;
    l.held_opens = opens;
  }

  // A node of run `i` goes on, the run's way.
  void pass(std::size_t i, Inline& node, bool opens) {
    Level& l = levels_[i];
    if (!l.passed) {
      l.passed = true;
      switch (l.into) {
        case Into::Paragraph: out_.open_paragraph(); break;
        case Into::Sense:
          if (levels_[i - 1].raw) add(i - 1, make_plain_text(" "));
          break;
        case Into::Parent: break;
        case Into::Down:
          if (l.opens != Level::Opens::Nothing) out_.open_paragraph();
          if (l.opens == Level::Opens::Etymology) {
            Inline opening = make_dict_sim("=&", {});
            out_.open_group(opening);
          }
          break;
      }
    }
    if (l.into == Into::Sense || l.into == Into::Parent) return add(i - 1, std::move(node), opens);
    if (opens)
      out_.open_group(node);
    else
      emit_inline(node, out_);
  }

  // Everything held from run `i` down goes on: a group opens after it.
  void drain(std::size_t i) {
    for (std::size_t j = i + 1; j-- > 0;) {
      Level& l = levels_[j];
      if (l.held) {
        Inline last = std::move(l.last);
        l.held = false;
        pass(j, last, l.held_opens);
      }
      if (l.into == Into::Paragraph || l.into == Into::Down) return;
    }
  }

  // The innermost run ends: its last node trimmed goes on, and what it
  // opened closes.
  void close_level() {
    std::size_t i = levels_.size() - 1;
    Level& l = levels_[i];
    if (l.held) {
      l.held = false;
      bool keep = true;
      if (auto* t = std::get_if<PlainText>(&l.last.node)) {
        trim_text_end(t->text);
        keep = !t->text.empty();
      }
      if (keep) {
        Inline last = std::move(l.last);
        pass(i, last, l.held_opens);
      }
    }
    Level& done = levels_[i];
    if (done.passed) {
      if (done.opens == Level::Opens::Etymology) {
        Inline closing = make_dict_sim("=&", {});
        out_.close_group(closing);
      }
      if (done.into == Into::Paragraph || done.opens != Level::Opens::Nothing) out_.close_paragraph();
    }
    levels_.pop_back();
  }

  // The innermost run's frame reads its element into a new run: where its
  // nodes go follows from what the frame is.
  Into into_frame() const {
    switch (frames_.back().type) {
      case FrameType::Entry: return Into::Paragraph;
      case FrameType::Sense: return Into::Sense;
      default: return Into::Parent;
    }
  }

  // One node read whole, as an element's run of it alone.
  void deliver(Inline node) {
    open_level(into_frame(), false);
    add(levels_.size() - 1, std::move(node));
    close_level();
  }

  // ---- frames

  DictionaryFrame& push(FrameType type) {
    if (type != FrameType::Cit && ++w_.depth > kMaxNestingDepth) raise_too_deep(kDepthWhat);
    DictionaryFrame& f = frames_.emplace_back();
    f.type = type;
    return f;
  }

  // A frame is done with where it stands, then dropped with its runs.
  void pop() {
    DictionaryFrame& f = frames_.back();
    for (std::size_t n = f.levels; n > 0; --n) close_level();
    if (f.type != FrameType::Cit) --w_.depth;
    frames_.pop_back();
  }

  // An entry opens on the stream with the headword the first reading found.
  void push_entry(std::size_t entry, std::optional<std::uint64_t> number, std::string_view end) {
    DictionaryFrame& f = push(FrameType::Entry);
    f.entry = entry;
    f.end = end;
    if (survey_) return;
    Block opening = make_para_block("!", false, make_plain_inlines(book_.headword(entry)), {});
    if (number) set_number(opening, *number);
    out_.open(opening);
  }

  static void set_number(Block& b, std::uint64_t number) {
    Taxis& taxis = std::get<ParaSimmere>(b.node).taxis;
    taxis.state = Taxis::State::Number;
    taxis.number = number;
  }

  void close_container(std::string symbol) {
    if (survey_) return;
    Block closing = make_para_block(std::move(symbol), false, {}, {});
    out_.close(closing);
  }

  // A sense opens on the stream, and its running paragraph with its first node.
  void push_sense(std::uint64_t number) {
    if (!survey_) {
      Block opening = make_para_block(":", false, {}, {});
      set_number(opening, number);
      out_.open(opening);
    }
    push(FrameType::Sense).levels = 1;
    open_level(Into::Down, true, Level::Opens::Paragraph);
  }

  // An inline run of the element now read: a new run the frame's way, or,
  // wrapped, a group there with a run inside it.
  DictionaryFrame& push_inlines(Role role, std::string_view end, std::string_view symbol = {},
                                std::vector<std::string> genoses = {}) {
    Into into = into_frame();
    DictionaryFrame& f = push(FrameType::Inlines);
    f.role = role;
    f.end = end;
    if (symbol.empty()) {
      f.levels = 1;
      if (role == Role::Etymology)
        open_level(Into::Down, true, Level::Opens::Etymology);
      else
        open_level(into, true);
      return f;
    }
    f.wrapped = true;
    f.symbol = symbol;
    f.genoses = std::move(genoses);
    f.levels = 2;
    open_level(into, false);
    std::size_t at = levels_.size() - 1;
    add(at, make_dict_sim(std::string(symbol), {}), true);
    drain(at);
    open_level(Into::Down, true);
    return f;
  }

  // The element at k_ as a piece of an inline run.
  void read_element() {
    const xml::Open& open = std::get<xml::Open>(w_.tokens[k_]);
    if (open.self_closing()) {
      ++k_;
      return;
    }
    std::string_view n = open.name;
    if (n == "xr") return read_xr(open);
    if (n == "cit") {
      Into into = into_frame();
      push(FrameType::Cit).levels = 1;
      open_level(into, false);
      std::string_view type = find_attribute_value(open, "type").value_or("example");
      translation_.push_back(type == "translation" || type == "translationEquivalent");
      ++k_;
      return;
    }
    if (is_grammar_element(n)) {
      auto [text, next] = read_tei_element_text(w_, k_ + 1, n);
      deliver(make_dict_sim("&", make_plain_inlines(std::move(text))));
      k_ = next;
      return;
    }
    ++k_;
    if (n == "usg") {
      std::optional<std::string> genos;
      if (auto type = find_attribute_value(open, "type")) genos = usage_type_genos(*type);
      push_inlines(Role::Element, n, "[", genoses_of(std::move(genos)));
    } else if (n == "quote" || n == "mentioned") {
      push_inlines(Role::Element, n, "~");
    } else {
      push_inlines(Role::Element, n);  // note and any other element: the content as it is
    }
  }

  // References and their labels, to the run of the frame now reading.
  void read_xr(const xml::Open& tag) {
    std::vector<std::string> genoses;
    if (auto type = find_attribute_value(tag, "type")) genoses = genoses_of(xref_type_genos(*type));
    open_level(into_frame(), false);
    std::size_t at = levels_.size() - 1;
    std::size_t k = k_ + 1;
    for (;;) {
      if (!w_.has(k)) raise_unterminated("xr");
      if (is_close_named(w_, k, "xr")) break;
      const xml::Open* open = open_at(w_, k);
      if (open != nullptr && open->name == "ref") {
        auto [text, next] = read_tei_element_text(w_, k + 1, "ref");
        std::string param;
        if (auto target = find_attribute_value(*open, "target")) {
          std::size_t hashes = target->find_first_not_of('#');
          if (hashes != std::string_view::npos) param = param_for_label(target->substr(hashes));
        } else {
          param = param_for_label(text);
        }
        if (!param.empty()) {
          Monosim ref{">", std::move(param), {}};
          ref.suffix.genoses = genoses;
          add(at, Inline{std::move(ref)});
        }
        k = next;
        continue;
      }
      if (open != nullptr && open->name == "lbl") {
        auto [text, next] = read_tei_element_text(w_, k + 1, "lbl");
        if (!text.empty()) add(at, make_plain_text(text + " "));
        k = next;
        continue;
      }
      ++k;
    }
    close_level();
    k_ = k + 1;
  }

  // A text of a run, unless blank.
  void run_text(std::size_t at, std::string_view raw) {
    NodeText text = decoded_collapsed_text(raw);
    if (!uni::is_blank(text)) add(at, make_plain_text(std::move(text)));
  }

  // A text-only element of a form: its text, when not empty, as a dictionary paragraph.
  void form_text(const xml::Open& open, const std::string& type, DictionaryFrame& entry) {
    auto [text, next] = read_tei_element_text(w_, k_ + 1, open.name);
    k_ = next;
    if (open.name == "orth") {
      if (type == "lemma" && entry.headword.empty())
        entry.headword = std::move(text);
      else if (!text.empty())
        block(make_dict_paragraph(type == "inflected" ? "=*" : "=~", make_plain_inlines(std::move(text))));
    } else if (open.name == "pron") {
      auto notation = find_attribute_value(open, "notation");
      std::string genos = notation && *notation == "respell" ? "respell" : "ipa";
      if (!text.empty()) block(make_dict_paragraph("=%", make_plain_inlines(std::move(text)), {genos}));
    } else if (!text.empty()) {
      block(make_dict_paragraph("=-", make_plain_inlines(std::move(text))));
    }
  }

  void block(Block b) {
    if (!survey_) out_.block(b);
  }

  void step_entry() {
    DictionaryFrame& f = frames_.back();
    if (!w_.has(k_)) raise_unterminated("entry");
    const xml::Open* open = open_at(w_, k_);
    if (open == nullptr) {
      if (is_close_named(w_, k_, f.end)) {
        ++k_;
        book_.close_entry(f.entry, f.headword);
        pop();
        close_container("!");
      } else {
        ++k_;
      }
      return;
    }
    std::string_view n = open->name;
    if (n == "form") {
      std::string type(find_attribute_value(*open, "type").value_or("lemma"));
      std::size_t at = frames_.size() - 1;
      DictionaryFrame& form = push(FrameType::Form);
      form.form_type = std::move(type);
      form.entry_at = at;
      ++k_;
    } else if (n == "sense") {
      ++k_;
      push_sense(++f.senses);
    } else if (n == "gramGrp") {
      auto [text, next] = read_tei_element_text(w_, k_ + 1, "gramGrp");
      k_ = next;
      if (!text.empty()) block(make_dict_paragraph("=<", make_plain_inlines(std::move(text))));
    } else if (n == "etym") {
      ++k_;
      push_inlines(Role::Etymology, "etym");
    } else if (n == "note" || n == "xr" || n == "usg") {
      read_element();
    } else if (n == "re") {
      ++k_;
      std::optional<std::uint64_t> number = parse_entry_number(*open);
      push_entry(book_.open_entry(), number, "re");
    } else {
      ++k_;
    }
  }

  void step_form() {
    if (!w_.has(k_)) raise_unterminated("form");
    if (is_close_named(w_, k_, "form")) {
      pop();
      ++k_;
      return;
    }
    const xml::Open* open = open_at(w_, k_);
    if (open == nullptr) {
      ++k_;
      return;
    }
    std::string_view n = open->name;
    DictionaryFrame& f = frames_.back();
    if (n == "orth" || n == "pron" || n == "hyph" || n == "syll") {
      form_text(*open, f.form_type, frames_[f.entry_at]);
    } else if (n == "form") {
      auto own = find_attribute_value(*open, "type");
      std::string type = own ? std::string(*own) : f.form_type;
      std::size_t at = f.entry_at;
      DictionaryFrame& inner = push(FrameType::Form);
      inner.form_type = std::move(type);
      inner.entry_at = at;
      ++k_;
    } else {
      ++k_;
    }
  }

  void step_sense() {
    if (!w_.has(k_)) raise_unterminated("sense");
    std::size_t own = levels_.size() - 1;  // the sense's running paragraph
    if (const xml::Open* open = open_at(w_, k_)) {
      if (open->name == "def") {
        ++k_;
        // A definition is set apart from what came before it, even when empty.
        if (levels_[own].raw) add(own, make_plain_text(" "));
        DictionaryFrame& def = push(FrameType::Inlines);
        def.role = Role::Definition;
        def.end = "def";
        def.levels = 1;
        open_level(Into::Parent, true);
      } else if (open->name == "sense") {
        ++k_;
        // The paragraph so far ends before the sense.
        close_level();
        open_level(Into::Down, true, Level::Opens::Paragraph);
        push_sense(++frames_.back().subsenses);
      } else {
        read_element();
      }
    } else if (const xml::Close* close = close_at(w_, k_)) {
      ++k_;
      if (close->name == "sense") {
        pop();
        close_container(":");
      }
    } else {
      const auto& t = std::get<xml::Text>(w_.tokens[k_]);
      NodeText text = decoded_collapsed_text(t.text);
      if (!uni::is_blank(text)) {
        if (levels_[own].raw) add(own, make_plain_text(" "));
        add(own, make_plain_text(std::move(text)));
      }
      ++k_;
    }
  }

  void step_inlines() {
    DictionaryFrame& f = frames_.back();
    if (!w_.has(k_)) raise_unterminated(f.end);
    if (is_close_named(w_, k_, f.end)) {
      ++k_;
      if (f.wrapped) {
        close_level();
        if (!survey_) {
          EndoSimmere closing;
          closing.symbol = std::string(f.symbol);
          closing.bracket_matching = true;
          closing.suffix.genoses = std::move(f.genoses);
          Inline group{std::move(closing)};
          out_.close_group(group);
        }
        f.levels = 1;
      }
      pop();
      return;
    }
    const xml::Token& token = w_.tokens[k_];
    if (std::holds_alternative<xml::Open>(token)) return read_element();
    if (const auto* t = std::get_if<xml::Text>(&token)) run_text(levels_.size() - 1, t->text);
    ++k_;
  }

  void step_cit() {
    if (!w_.has(k_)) raise_unterminated("cit");
    if (is_close_named(w_, k_, "cit")) {
      ++k_;
      translation_.pop_back();
      pop();
      return;
    }
    const xml::Open* open = open_at(w_, k_);
    if (open != nullptr && open->name == "quote") {
      std::vector<std::string> genoses;
      std::string_view symbol = "~";
      if (translation_.back()) {
        symbol = "{";
        std::optional<std::string_view> lang = find_attribute_value(*open, "xml:lang");
        if (!lang) lang = find_attribute_value(*open, "lang");
        if (lang) {
          if (auto genos = genos_for_info_word(*lang)) genoses.push_back(std::move(*genos));
        }
      }
      ++k_;
      push_inlines(Role::CitQuote, "quote", symbol, std::move(genoses));
      return;
    }
    if (open != nullptr && (open->name == "bibl" || open->name == "author")) {
      auto [text, next] = read_tei_element_text(w_, k_ + 1, open->name);
      k_ = next;
      if (!text.empty()) {
        std::size_t at = levels_.size() - 1;
        add(at, make_plain_text(" "));
        add(at, make_dict_sim(",", make_plain_inlines(std::move(text)), {"author"}));
      }
      return;
    }
    ++k_;
  }

  std::vector<bool> translation_;  // of each citation open
};

// A paragraph of the dictionary road, handed on as read, then the blocks it
// hoisted; an empty one is dropped. The index after it.
std::size_t read_dictionary_paragraph(TeiWalk& w, std::size_t start, TopBlocks& top) {
  NoteCounter notes = 0;
  ParagraphOnWay paragraph(top);
  TeiReader reader(w, notes);
  reader.releases = true;
  TeiResult read = reader.run(paragraph_frame("p", paragraph), start);
  if (paragraph.open) {
    paragraph.close(read.inlines);
  } else if (!read.inlines.empty()) {
    Block b = make_paragraph(std::move(read.inlines));
    top.out.block(b);
  }
  for (Block& b : read.blocks) top.out.block(b);
  return reader.at;
}

// Reads the dictionary's top-level blocks in order, each handed on as read.
// `survey`: the first reading, onto a stream that keeps nothing.
void read_dictionary(TeiWalk& w, DocumentStream& out, EntryBook& book, bool survey) {
  TopBlocks top(out, false);
  // One reader for every entry, its stacks kept from one to the next.
  DictReader reader(w, out, book, survey);
  Blocks blocks;
  std::size_t i = 0;
  while (w.has(i)) {
    w.release_before(i);
    const xml::Token& token = w.tokens[i];
    if (const auto* t = std::get_if<xml::Text>(&token)) {
      if (!uni::is_blank(t->text)) {
        std::string text = decode_collapsed(t->text);
        if (!uni::is_blank(text)) blocks.push_back(make_paragraph(Inlines{make_plain_text(std::move(text))}));
      }
      ++i;
    } else if (const xml::Open* open = open_at(w, i); open == nullptr) {
      ++i;
    } else if (std::string_view n = open->name; n == "p") {
      i = read_dictionary_paragraph(w, i + 1, top);
    } else if (n == "head") {
      NoteCounter notes = 0;
      TeiInlineRun run = parse_tei_inlines(w, i + 1, "head", notes);
      blocks.push_back(make_para_block("#", false, std::move(run.inlines), {}));
      i = run.next;
    } else if (n == "entry") {
      std::optional<std::uint64_t> number = parse_entry_number(*open);
      std::optional<std::string_view> id = find_attribute_value(*open, "xml:id");
      if (!id) id = find_attribute_value(*open, "id");
      i = reader.read(i + 1, number, id);
    } else if (n == "teiHeader") {
      i = read_tei_header(w, i + 1, blocks);
    } else if (n == "back" || n == "front" || n == "standOff") {
      i = find_closing_tag(w.tokens, i + 1, n);
    } else {
      ++i;
    }
    for (Block& b : blocks) out.block(b);
    blocks.clear();
  }
}

}  // namespace

std::optional<std::uint64_t> parse_entry_number(const xml::Open& open) {
  auto n = find_attribute_value(open, "n");
  if (!n) return std::nullopt;
  return parse_unsigned_attribute(*n);
}

void read_tei_dictionary(std::string_view text, void (*adjust)(xml::Token&), DocumentStream& out) {
  Document header;
  header.dialektos_id = "merivesta";
  out.header(header);
  EntryBook book;
  {
    // The same steps, and so the same failures, as the reading that follows.
    xml::Tokens tokens = xml::tokenize(text, adjust);
    TeiWalk w{tokens, text, adjust};
    NullStream none;
    xml::read_all(tokens, [&] { read_dictionary(w, none, book, true); });
  }
  book.settle();
  xml::Tokens tokens = xml::tokenize(text, adjust);
  TeiWalk w{tokens, text, adjust};
  if (book.ids().empty()) return read_dictionary(w, out, book, false);
  RefTargets refs(out, book.ids());
  read_dictionary(w, refs, book, false);
}

}  // namespace velra::tei
