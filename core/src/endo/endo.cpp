#include "endo/endo.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dendron/builders.h"
#include "dendron/writer.h"
#include "dialektos/lexical.h"
#include "dialektos/resolve.h"
#include "endo/common/import_error.h"
#include "endo/common/text_scan.h"
#include "lib/error.h"
#include "lib/unicode.h"
#include "lib/white_space.h"

#include "endo/bibtex.h"
#include "endo/djot.h"
#include "endo/docbook.h"
#include "endo/html.h"
#include "endo/jats.h"
#include "endo/markdown.h"
#include "endo/org.h"
#include "endo/rst.h"
#include "endo/scripture/scripture.h"
#include "endo/tei/tei.h"

namespace velra {

namespace {

constexpr std::array<EndoFormat, 12> kFormats = {{
    {"rst", rst_import, false},
    {"org", org_import, false},
    {"tei", tei_import, false},
    {"usx", usx_import, true},
    {"html", html_import, false},
    {"djot", djot_import, false},
    {"jats", jats_import, false},
    {"usfm", usfm_import, true},
    {"osis", osis_import, true},
    {"bibtex", bibtex_import, false},
    {"docbook", docbook_import, false},
    {"markdown", markdown_import, false},
}};

}  // namespace

namespace {

// A std::string or a NodeText. Most are ASCII, told in line.
template <class Text>
[[gnu::noinline]] void to_nfc_beyond_ascii(Text& text) {
  if (!uni::is_nfc(text)) text = uni::to_nfc(text);
}
template <class Text>
void to_nfc(Text& text) {
  if (!uni::is_ascii(text)) to_nfc_beyond_ascii(text);
}

// The writer prints names as stored; one the document reader refuses, or
// reads as something else, would not read back. The checked builds (ASan,
// fuzz) stop at once.
void check_name([[maybe_unused]] const char* what, [[maybe_unused]] const std::string& name,
                [[maybe_unused]] bool (*valid)(std::string_view)) {
#ifdef VELRA_CHECK_IMPORTED_NAMES
  if (!valid(name)) {
    std::fprintf(stderr, "velra: an importer stored the invalid %s `%s`\n", what, name.c_str());
    std::abort();
  }
#endif
}

[[gnu::noinline]] void to_nfc_parts(Suffix& s) {
  for (std::string& g : s.genoses) {
    to_nfc(g);
    check_name("genos", g, is_valid_genos);
  }
  if (s.onym) {
    to_nfc(*s.onym);
    check_name("onym", *s.onym, is_valid_identifier);
  }
}

// Most suffixes are empty.
void to_nfc(Suffix& s) {
  if (!s.empty()) to_nfc_parts(s);
}

// Neighbouring texts are written as one run, and NFC may join across them:
// each run is merged into one text, which is normalized once it is whole.
void merge_texts(Inlines& list) {
  auto normalize = [](Inline& in) {
    if (auto* t = std::get_if<PlainText>(&in.node)) to_nfc(t->text);
  };
  std::size_t w = 0;
  for (std::size_t r = 0; r < list.size(); ++r) {
    auto* t = std::get_if<PlainText>(&list[r].node);
    if (t != nullptr && w > 0) {
      if (auto* prev = std::get_if<PlainText>(&list[w - 1].node)) {
        prev->text += t->text;
        continue;
      }
    }
    if (w > 0) normalize(list[w - 1]);
    if (w != r) list[w] = std::move(list[r]);
    ++w;
  }
  if (w > 0) normalize(list[w - 1]);
  list.resize(w);
}

// What the reader drops at a paragraph's end: the line breaks and white
// space after its last line with text. The writer keeps a final line break
// with a line comment, as a document may mean one; an import's paragraph
// ends so only where its end tag stands on a line of its own, so they go.
// The blanks at the end of that last line stay, as the reader keeps them.
// `list` is merged: the texts that end it are one.
void drop_final_line_breaks(NodeText& t) {
  const std::string_view text = t;
  std::size_t i = text.size();
  std::size_t cut = text.size();
  while (std::size_t n = uni::white_space_before(text, i)) {
    i -= n;
    if (text[i] == '\n') cut = i;
  }
  t.resize(cut);
}
void drop_final_line_breaks(Inlines& list) {
  if (list.empty()) return;
  if (auto* t = std::get_if<PlainText>(&list.back().node)) drop_final_line_breaks(t->text);
}

// The standard dialektoi an import's texts are read in: no local file can
// replace them here, so each is the one parsed once per process. The import
// keeps its own symbols from running on (NfcWalk), so the writer leaves them be.
class ImportDialektoi final : public WriterDialektoi {
 public:
  const Dialektos* find(const std::string& id) override { return get(id); }
  bool guards_run_ons() const override { return false; }

  // Nothing for an id without a standard definition.
  const Dialektos* get(const std::string& id) { return std_dialektos(id); }
};

// An endo-simmere is written as its symbol, its content and its closing
// symbol. When a symbol character begins the content (or, when there is no
// content, the closing symbol itself), the reader takes the longest defined
// symbol there, which may be a longer sim than this one: an empty diaphane
// first in the content keeps the symbol from running on. Only the symbol run
// can do this, so a dialektos is consulted only when one would continue.
// Whether it would: `text` is the content's first text as written (empty
// where the content is empty), `last` whether nothing is written after it.
[[gnu::noinline]] bool runs_on_into_text(const EndoSimmere& e, std::string_view text, bool last,
                                         const std::string* dialektos_id, ImportDialektoi& dialektoi) {
  std::size_t i = 0;
  const bool symbol_first = !text.empty() && is_symbol_char(uni::next(text, i));
  if (!text.empty() && !symbol_first) return false;
  if (dialektos_id == nullptr) return false;
  const Dialektos* d = dialektoi.get(*dialektos_id);
  if (d == nullptr) return false;
  const std::size_t run = symbol_run_length(text);
  std::string probe = e.symbol;
  probe += text.substr(0, run);
  // A content of symbol characters alone runs on into the closing symbol.
  if (last && run == text.size()) probe += make_episymbol(e.symbol, e.bracket_matching);
  const Sim* sim = find_sim_at(*d, probe);
  return sim != nullptr && sim->symbol.size() > e.symbol.size();
}

bool runs_on_into_content(const EndoSimmere& e, std::string_view text, bool last, const std::string* dialektos_id,
                          ImportDialektoi& dialektoi) {
  // Most contents begin with a letter or a digit, which ends the run at once.
  if (!text.empty() && is_ascii_alphanumeric(text.front())) return false;
  return runs_on_into_text(e, text, last, dialektos_id, dialektoi);
}

void guard_opening_symbol(EndoSimmere& e, const std::string* dialektos_id, ImportDialektoi& dialektoi) {
  // The first text written, and whether anything is written after it.
  PlainText* first = nullptr;
  bool last = true;
  for (Inline& in : e.children) {
    auto* t = std::get_if<PlainText>(&in.node);
    if (t != nullptr && t->text.empty()) continue;
    if (first != nullptr) {
      last = false;
      break;
    }
    if (t == nullptr) return;  // a node begins with the sigil, which ends the run
    first = t;                 // already in NFC, as it will be written
  }
  std::string_view text = first ? std::string_view(first->text) : std::string_view();
  if (runs_on_into_content(e, text, last, dialektos_id, dialektoi))
    e.children.insert(e.children.begin(), Inline{EndoDiaphane{}});
}

// Every text value of the tree in NFC, and every opening symbol kept from
// running on into its content; the walk keeps its work on the heap.
class NfcWalk {
 public:
  explicit NfcWalk(ImportDialektoi& dialektoi) : dialektoi_(dialektoi) {}

  // The node's own values, not its inlines.
  void run_fields(Inline& in, const std::string* id) {
    fields_only_ = true;
    visit(in, id);
    fields_only_ = false;
  }
  // The block's own texts, not those of the blocks it holds.
  void run_shallow(Block& block, const std::string* id) {
    deep_ = false;
    blocks_.emplace_back(&block, id);
    drain();
    deep_ = true;
  }

 private:
  void drain() {
    while (!blocks_.empty() || !lists_.empty()) {
      if (!lists_.empty()) {
        List list = lists_.back();
        lists_.pop_back();
        // The texts first, for the guard to see them as they will be written;
        // the guard before the nodes' visit: the lists it queues live in this one.
        merge_texts(*list.inlines);
        if (list.paragraph) drop_final_line_breaks(*list.inlines);
        if (list.owner != nullptr) guard_opening_symbol(*list.owner, list.dialektos_id, dialektoi_);
        for (Inline& in : *list.inlines)
          if (!std::holds_alternative<PlainText>(in.node)) visit(in, list.dialektos_id);
        continue;
      }
      auto [b, id] = blocks_.back();
      blocks_.pop_back();
      visit(*b, id);
    }
  }

  // An inline list, the endo-simmere whose content it is (if any), the id
  // of the dialektos it is read in, and whether it ends a paragraph.
  struct List {
    Inlines* inlines;
    EndoSimmere* owner;
    const std::string* dialektos_id;
    bool paragraph = false;
  };

  void push(Blocks& list, const std::string* id) {
    if (!deep_) return;
    for (Block& b : list) blocks_.emplace_back(&b, id);
  }
  void push(Inlines& list, const std::string* id, EndoSimmere* owner = nullptr) {
    if (fields_only_) return;
    lists_.push_back(List{&list, owner, id});
  }

  void visit(Block& block, const std::string* id) {
    std::visit(
        [&](auto& b) {
          using T = std::decay_t<decltype(b)>;
          if constexpr (std::is_same_v<T, Paragraph>) {
            push(b.inlines, id);
            lists_.back().paragraph = true;
          } else if constexpr (std::is_same_v<T, ParaSimmere>) {
            to_nfc(b.symbol);
            push(b.lemma, id);
            push(b.hypograph, id);
            to_nfc(b.suffix);
            push(b.children, id);
          } else if constexpr (std::is_same_v<T, Stichoi>) {
            if (b.symbol) to_nfc(*b.symbol);
            push(b.lemma, id);
            push(b.hypograph, id);
            to_nfc(b.suffix);
            for (Stanza& stanza : b.stanzas)
              for (Inlines& line : stanza) push(line, id);
          } else if constexpr (std::is_same_v<T, Diaphane>) {
            to_nfc(b.suffix);
            push(b.children, id);
          } else if constexpr (std::is_same_v<T, MonadEnlexis>) {
            to_nfc(b.text);
            to_nfc(b.suffix);
          } else if constexpr (std::is_same_v<T, Englossis>) {
            to_nfc(b.dialektos_id);
            to_nfc(b.suffix);
            push(b.children, &b.dialektos_id);
          } else if constexpr (std::is_same_v<T, Enmedia> || std::is_same_v<T, Anaphor> ||
                               std::is_same_v<T, AnaphorEnlexis>) {
            to_nfc(b.path);
          } else if constexpr (std::is_same_v<T, EnmediaHash>) {
            to_nfc(b.hash);
          } else if constexpr (std::is_same_v<T, ParaAxioma>) {
            to_nfc(b.onym);
            check_name("onym", b.onym, is_valid_identifier);
            push(b.children, id);
          } else if constexpr (std::is_same_v<T, BlockAxiomaRef>) {
            to_nfc(b.reference);
          }
        },
        block.node);
  }

  void visit(Inline& in, const std::string* id) {
    std::visit(
        [&](auto& n) {
          using T = std::decay_t<decltype(n)>;
          if constexpr (std::is_same_v<T, PlainText>) {
            to_nfc(n.text);
          } else if constexpr (std::is_same_v<T, EndoSimmere>) {
            to_nfc(n.symbol);
            to_nfc(n.suffix);
            if (fields_only_) return;  // (the stream guards its content)
            // Content of texts alone (most emphases and links) is done at
            // once: a paragraph of a million of them would queue a list each.
            if (std::all_of(n.children.begin(), n.children.end(),
                            [](const Inline& c) { return std::holds_alternative<PlainText>(c.node); })) {
              merge_texts(n.children);
              guard_opening_symbol(n, id, dialektoi_);
            } else {
              push(n.children, id, &n);
            }
          } else if constexpr (std::is_same_v<T, EndoEnlexis>) {
            to_nfc(n.text);
            to_nfc(n.suffix);
          } else if constexpr (std::is_same_v<T, EndoDiaphane>) {
            to_nfc(n.suffix);
            push(n.children, id);
          } else if constexpr (std::is_same_v<T, Monosim>) {
            to_nfc(n.symbol);
            to_nfc(n.param);
            to_nfc(n.suffix);
          } else if constexpr (std::is_same_v<T, OnymAnchor>) {
            to_nfc(n.onym);
            check_name("onym", n.onym, is_valid_identifier);
          } else if constexpr (std::is_same_v<T, Milestone>) {
            to_nfc(n.scheme);
            to_nfc(n.value);
            check_name("milestone scheme", n.scheme, is_valid_genos);
            check_name("milestone value", n.value, is_valid_milestone_value);
            to_nfc(n.suffix);
          } else if constexpr (std::is_same_v<T, Deixis>) {
            to_nfc(n.symbol);
            to_nfc(n.onym);
            check_name("onym", n.onym, is_valid_identifier);
            to_nfc(n.suffix);
          } else if constexpr (std::is_same_v<T, EndoAxioma>) {
            to_nfc(n.onym);
            check_name("onym", n.onym, is_valid_identifier);
            push(n.children, id);
          } else if constexpr (std::is_same_v<T, InlineAxiomaRef>) {
            to_nfc(n.reference);
          }
        },
        in.node);
  }

  bool deep_ = true;  // the blocks a block holds are walked too
  bool fields_only_ = false;  // an inline's own values only
  ImportDialektoi& dialektoi_;
  std::vector<std::pair<Block*, const std::string*>> blocks_;
  std::vector<List> lists_;
};

// The import's stream in NFC and guarded, on its way to the writer: each
// run of texts joined into one text and normalized once whole (NFC may join
// across neighbouring texts), every other value normalized, an endo-simmere
// kept from running on into its content (guard_opening_symbol, which needs
// the content's first text: its opening waits for that), and a paragraph's
// final line breaks dropped. What waits is bounded: a run of texts, and an
// opening until its first text ends.
class NfcStream final : public DocumentStream {
 public:
  NfcStream(DocumentStream& down, ImportDialektoi& dialektoi) : down_(down), dialektoi_(dialektoi) {}

  // The import's input. Where it holds no character from U+0300 on, every
  // run made of its bytes alone is in NFC already, and is not looked at.
  void source(std::string_view text) {
    plain_source_ = uni::is_ascii(text) || !uni::may_join_in_nfc(text) ? text : std::string_view();
  }

  void header(const Document& doc) override {
    doc_id_ = doc.dialektos_id;
    ids_.clear();
    ids_.push_back(IdLevel{&doc_id_, nullptr});
    walk_.emplace(dialektoi_);
    down_.header(doc);
  }

  void leaf_block(Block& b) override {
    walk_->run_shallow(b, ids_.back().id);
    down_.leaf_block(b);
  }
  void open(Block& opening) override {
    container_fields(opening);
    IdLevel level{ids_.back().id, nullptr};
    if (auto* e = std::get_if<Englossis>(&opening.node)) {
      level.own = std::make_unique<std::string>(e->dialektos_id);
      level.id = level.own.get();
    }
    ids_.push_back(std::move(level));
    down_.open(opening);
  }
  void close(Block& closing) override {
    ids_.pop_back();
    container_fields(closing);
    down_.close(closing);
  }
  void open_paragraph() override { down_.open_paragraph(); }
  void close_paragraph() override {
    // The paragraph's last texts end it: what the reader drops there goes.
    if (run_) drop_final_line_breaks(*run_);
    flush();
    down_.close_paragraph();
  }
  void open_stichoi(Block& opening) override {
    walk_->run_shallow(opening, ids_.back().id);
    down_.open_stichoi(opening);
  }
  void open_line() override { down_.open_line(); }
  void close_line() override {
    flush();
    down_.close_line();
  }
  void stanza_break() override { down_.stanza_break(); }
  void close_stichoi(Block& closing) override {
    walk_->run_shallow(closing, ids_.back().id);
    down_.close_stichoi(closing);
  }

  void text(NodeText& t) override {
    const bool plain = t.empty() || lies_in(t.view(), plain_source_);
    if (!run_) {
      run_.emplace(std::move(t));
      run_plain_ = plain;
    } else {
      *run_ += t.view();
      run_plain_ = run_plain_ && plain;
    }
  }
  // An endo-simmere of one text (most emphases and links), handed on whole
  // where its symbol cannot run on into the text; anything else is walked
  // into the calls below.
  void node(Inline& in) override {
    auto* e = std::get_if<EndoSimmere>(&in.node);
    PlainText* t = e != nullptr && e->children.size() == 1 ? std::get_if<PlainText>(&e->children.front().node) : nullptr;
    if (t == nullptr || t->text.empty()) return DocumentStream::node(in);
    flush(false);
    simmere_fields(*e);
    if (!lies_in(t->text.view(), plain_source_)) to_nfc(t->text);
    if (runs_on_into_content(*e, t->text.view(), true, ids_.back().id, dialektoi_)) return DocumentStream::node(in);
    down_.node(in);
  }
  void leaf(Inline& in) override {
    flush(false);
    walk_->run_fields(in, ids_.back().id);
    down_.leaf(in);
  }
  void open_group(Inline& opening) override {
    flush(false);
    // An endo-simmere waits for the first text of its content.
    if (auto* e = std::get_if<EndoSimmere>(&opening.node)) {
      simmere_fields(*e);
      hold(*e);
    } else {
      walk_->run_fields(opening, ids_.back().id);
      down_.open_group(opening);
    }
  }
  void close_group(Inline& closing) override {
    flush(true);
    if (auto* e = std::get_if<EndoSimmere>(&closing.node))
      simmere_fields(*e);
    else
      walk_->run_fields(closing, ids_.back().id);
    down_.close_group(closing);
  }
  // A lemma or hypograph: a flow of its own, as a line is.
  void open_lemma() override { down_.open_lemma(); }
  void close_lemma() override {
    flush();
    down_.close_lemma();
  }
  void open_hypograph() override { down_.open_hypograph(); }
  void close_hypograph() override {
    flush();
    down_.close_hypograph();
  }
  // What waits in the paragraph waits on past the aside, whose blocks come
  // in their place after it.
  void open_aside() override {
    asides_.push_back(Waiting{std::move(run_), run_plain_,
                              has_held_ ? std::optional<Inline>(std::move(held_)) : std::nullopt});
    run_.reset();
    has_held_ = false;
    down_.open_aside();
  }
  void close_aside() override {
    Waiting& w = asides_.back();
    run_ = std::move(w.run);
    run_plain_ = w.plain;
    has_held_ = w.held.has_value();
    if (has_held_) held_ = std::move(*w.held);
    asides_.pop_back();
    down_.close_aside();
  }

 private:
  static bool lies_in(std::string_view part, std::string_view whole) {
    const std::less_equal<const char*> le;
    return !whole.empty() && le(whole.data(), part.data()) && le(part.data() + part.size(), whole.data() + whole.size());
  }

  // An endo-simmere's own values, as the walk's visit normalizes them: most
  // are a short ASCII symbol and no suffix.
  static void simmere_fields(EndoSimmere& e) {
    to_nfc(e.symbol);
    to_nfc(e.suffix);
  }
  // A container's opening or closing: a para-simmere without lemma or
  // hypograph (most) has only its symbol and suffix to normalize.
  void container_fields(Block& b) {
    auto* p = std::get_if<ParaSimmere>(&b.node);
    if (p != nullptr && p->lemma.empty() && p->hypograph.empty()) {
      to_nfc(p->symbol);
      to_nfc(p->suffix);
      return;
    }
    walk_->run_shallow(b, ids_.back().id);
  }

  // The opening of an endo-simmere, kept in a node of its own whose room
  // serves the next: what the writer moves from it is set again here.
  void hold(const EndoSimmere& e) {
    auto* h = std::get_if<EndoSimmere>(&held_.node);
    if (h == nullptr) {
      held_ = Inline{EndoSimmere{}};
      h = &std::get<EndoSimmere>(held_.node);
    }
    h->symbol.assign(e.symbol);
    h->bracket_matching = e.bracket_matching;
    if (!h->children.empty()) h->children.clear();
    if (!h->suffix.empty()) h->suffix = Suffix{};
    has_held_ = true;
  }

  // What waits goes on: the opening held, with its guard (`last`: its
  // content ends after the run), then the run of texts in NFC.
  void flush(bool last = true) {
    if (run_ && !run_plain_) to_nfc(*run_);
    if (has_held_) {
      has_held_ = false;
      // The content begins with the run, or (where there is none) with a
      // node, which begins with the sigil and so ends the symbol's run.
      const bool text_first = run_ && !run_->empty();
      const bool guard = (text_first || last) &&
                         runs_on_into_content(std::get<EndoSimmere>(held_.node),
                                              text_first ? run_->view() : std::string_view(), last, ids_.back().id,
                                              dialektoi_);
      down_.open_group(held_);
      if (guard) {
        Inline group{EndoDiaphane{}};
        down_.open_group(group);
        Inline end{EndoDiaphane{}};
        down_.close_group(end);
      }
    }
    if (run_) {
      down_.text(*run_);
      run_.reset();
    }
  }

  DocumentStream& down_;
  ImportDialektoi& dialektoi_;
  std::string_view plain_source_;
  std::string doc_id_;
  struct IdLevel {
    const std::string* id;
    std::unique_ptr<std::string> own;  // an englossis's
  };
  std::vector<IdLevel> ids_;  // the dialektos of each container around
  std::optional<NfcWalk> walk_;
  std::optional<NodeText> run_;
  bool run_plain_ = false;  // every piece of the run lies in a plain source
  Inline held_;             // an endo-simmere's opening, until its first text ends
  bool has_held_ = false;
  struct Waiting {
    std::optional<NodeText> run;
    bool plain;
    std::optional<Inline> held;
  };
  std::vector<Waiting> asides_;  // what each open aside interrupts
};

// Writes the importer's stream as it comes, through the NFC stream (and the
// milestone scheme), at once. A failure here is kept until the importer is
// done, so that an importer's own failure later in the text still wins, as
// when the text was read whole first.
class WritingStream final : public DocumentStream {
 public:
  WritingStream(std::string& out, const std::optional<std::string>& scheme)
      : writer_(out, &dialektoi_), nfc_(scheme ? static_cast<DocumentStream&>(scheme_.emplace(writer_, *scheme)) : writer_,
                                         dialektoi_) {}

  void header(const Document& doc) override {
    guarded([&] { nfc_.header(doc); });
  }
  void block(Block& b) override {
    guarded([&] { nfc_.block(b); });
  }
  void leaf_block(Block& b) override {
    guarded([&] { nfc_.leaf_block(b); });
  }
  void open(Block& opening) override {
    guarded([&] { nfc_.open(opening); });
  }
  void close(Block& closing) override {
    guarded([&] { nfc_.close(closing); });
  }
  void open_paragraph() override {
    guarded([&] { nfc_.open_paragraph(); });
  }
  void close_paragraph() override {
    guarded([&] { nfc_.close_paragraph(); });
  }
  void open_stichoi(Block& opening) override {
    guarded([&] { nfc_.open_stichoi(opening); });
  }
  void open_line() override {
    guarded([&] { nfc_.open_line(); });
  }
  void close_line() override {
    guarded([&] { nfc_.close_line(); });
  }
  void stanza_break() override {
    guarded([&] { nfc_.stanza_break(); });
  }
  void close_stichoi(Block& closing) override {
    guarded([&] { nfc_.close_stichoi(closing); });
  }
  void text(NodeText& t) override {
    guarded([&] { nfc_.text(t); });
  }
  void node(Inline& in) override {
    guarded([&] { nfc_.node(in); });
  }
  void leaf(Inline& in) override {
    guarded([&] { nfc_.leaf(in); });
  }
  void open_group(Inline& opening) override {
    guarded([&] { nfc_.open_group(opening); });
  }
  void close_group(Inline& closing) override {
    guarded([&] { nfc_.close_group(closing); });
  }
  void open_lemma() override {
    guarded([&] { nfc_.open_lemma(); });
  }
  void close_lemma() override {
    guarded([&] { nfc_.close_lemma(); });
  }
  void open_hypograph() override {
    guarded([&] { nfc_.open_hypograph(); });
  }
  void close_hypograph() override {
    guarded([&] { nfc_.close_hypograph(); });
  }
  void open_aside() override {
    guarded([&] { nfc_.open_aside(); });
  }
  void close_aside() override {
    guarded([&] { nfc_.close_aside(); });
  }

  // The import's input, which its texts may view.
  void source(std::string_view text) { nfc_.source(text); }

  // After the importer: the failure kept, or the scheme's, then the respellings.
  void finish() {
    if (failure_) std::rethrow_exception(failure_);
    if (scheme_) scheme_->check();
    writer_.finish();
  }

 private:
  template <class Write>
  void guarded(Write&& write) {
    if (failure_) return;
    try {
      write();
    } catch (const CoreError&) {
      failure_ = std::current_exception();
    }
  }

  ImportDialektoi dialektoi_;  // first: the writer and the walk use it
  StreamWriter writer_;
  std::optional<MilestoneScheme> scheme_;
  NfcStream nfc_;
  std::exception_ptr failure_;
};

}  // namespace

std::string endo_text(const EndoFormat& format, std::string_view text, const std::optional<std::string>& scheme) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  std::string out;
  // About the source's size: a velra text is seldom much longer.
  out.reserve(text.size() + text.size() / 8);
  WritingStream stream(out, scheme);
  // Every block is written and dropped before the call ends: its texts may
  // view the input.
  ViewableSource viewable(text);
  stream.source(text);
  format.import(text, stream);
  if (scheme && !format.takes_scheme) raise(ErrorKind::Message, "scheme applies to usfm/usx/osis only");
  stream.finish();
  // A text below U+0300 throughout is in NFC: most are looked at no further.
  if (!uni::is_ascii(out) && uni::may_join_in_nfc(out) && !uni::is_nfc(out))
    raise(make_import_error(ErrorKind::Message, format.word,
                            "a text begins with a combining character that would join the markup before it"));
  return out;
}

const EndoFormat* find_endo_format(std::string_view word) {
  for (const EndoFormat& f : kFormats)
    if (f.word == word) return &f;
  return nullptr;
}

}  // namespace velra
