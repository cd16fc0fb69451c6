#include "endo/endo.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dendron/builders.h"
#include "dendron/writer.h"
#include "dialektos/lexical.h"
#include "dialektos/resolve.h"
#include "endo/common/import_error.h"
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

// A std::string or a NodeText.
template <class Text>
void to_nfc(Text& text) {
  if (!uni::is_nfc(text)) text = uni::to_nfc(text);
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

void to_nfc(Suffix& s) {
  for (std::string& g : s.genoses) {
    to_nfc(g);
    check_name("genos", g, is_valid_genos);
  }
  if (s.onym) {
    to_nfc(*s.onym);
    check_name("onym", *s.onym, is_valid_identifier);
  }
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
void drop_final_line_breaks(Inlines& list) {
  if (list.empty()) return;
  auto* t = std::get_if<PlainText>(&list.back().node);
  if (t == nullptr) return;
  const std::string_view text = t->text;
  std::size_t i = text.size();
  std::size_t cut = text.size();
  while (std::size_t n = uni::white_space_before(text, i)) {
    i -= n;
    if (text[i] == '\n') cut = i;
  }
  t->text.resize(cut);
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
  std::size_t i = 0;
  const bool symbol_first = !text.empty() && is_symbol_char(uni::next(text, i));
  if (!text.empty() && !symbol_first) return;
  if (dialektos_id == nullptr) return;
  const Dialektos* d = dialektoi.get(*dialektos_id);
  if (d == nullptr) return;
  const std::size_t run = symbol_run_length(text);
  std::string probe = e.symbol;
  probe += text.substr(0, run);
  // A content of symbol characters alone runs on into the closing symbol.
  if (last && run == text.size()) probe += make_episymbol(e.symbol, e.bracket_matching);
  const Sim* sim = find_sim_at(*d, probe);
  if (sim != nullptr && sim->symbol.size() > e.symbol.size())
    e.children.insert(e.children.begin(), Inline{EndoDiaphane{}});
}

// Every text value of the tree in NFC, and every opening symbol kept from
// running on into its content; the walk keeps its work on the heap.
class NfcWalk {
 public:
  NfcWalk(const std::string& dialektos_id, ImportDialektoi& dialektoi) : top_id_(&dialektos_id), dialektoi_(dialektoi) {}

  void run(Blocks& top) {
    push(top, top_id_);
    drain();
  }
  // A list of top-level inlines of a paragraph, with all they hold; with
  // `end`, the paragraph's last (see drop_final_line_breaks).
  void run_inlines(Inlines& list, const std::string* id, bool end = false) {
    push(list, id);
    lists_.back().paragraph = end;
    drain();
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

  const std::string* top_id_;
  bool deep_ = true;  // the blocks a block holds are walked too
  ImportDialektoi& dialektoi_;
  std::vector<std::pair<Block*, const std::string*>> blocks_;
  std::vector<List> lists_;
};

}  // namespace

namespace {

// Writes each top-level block as the importer hands it on. Each is put in NFC
// just before it is written and dropped just after, at every level, while it
// is still in the cache. A failure here is kept until the importer is done,
// so that an importer's own failure later in the text still wins, as when
// the text was read whole first.
class WritingSink final : public ImportSink {
 public:
  WritingSink(std::string& out, const std::optional<std::string>& scheme)
      : writer_(out, &dialektoi_), scheme_(scheme) {}

  void header(const Document& doc) override {
    doc_.dialektos_id = doc.dialektos_id;
    doc_.version = doc.version;
    walk_.emplace(doc_.dialektos_id, dialektoi_);
    hooks_.emplace(*walk_, doc_.dialektos_id);
    writer_.header(doc_);
  }
  void block(Block& b) override {
    if (failure_) return;
    // The scheme reads the whole tree: its blocks wait for the end.
    if (scheme_) {
      targets_.back()->push_back(std::move(b));
      return;
    }
    guarded([&] { writer_.block(b, *hooks_); });
  }
  void open(Block& container) override {
    if (failure_) return;
    if (scheme_) {
      // Nothing is added to a list while a container in it is open, so the
      // pointer to its children stays good.
      Blocks& list = *targets_.back();
      list.push_back(std::move(container));
      targets_.push_back(children_of(list.back()));
      return;
    }
    guarded([&] { writer_.open(container, *hooks_); });
  }
  void close() override {
    if (failure_) return;
    if (scheme_) {
      targets_.pop_back();
      return;
    }
    guarded([&] { writer_.close(*hooks_); });
  }

  void open_paragraph() override {
    if (failure_) return;
    if (scheme_) {
      // As with a container: nothing else is added to the list until the
      // paragraph is closed.
      Blocks& list = *targets_.back();
      list.push_back(Block{Paragraph{}});
      gathering_ = &std::get<Paragraph>(list.back().node).inlines;
      return;
    }
    guarded([&] { writer_.open_paragraph(); });
  }
  void paragraph_piece(Inlines& inlines) override {
    if (failure_) {
      inlines.clear();
      return;
    }
    if (scheme_) {
      append_inlines(*gathering_, std::move(inlines));
      inlines.clear();
      return;
    }
    append_inlines(fresh_, std::move(inlines));
    inlines.clear();
    // The texts that end the piece are one run with any text the next piece
    // begins with, and NFC reads the run whole: they wait for that piece,
    // joined into one text (as the walk would join them), so that a run
    // handed on in many pieces is looked at once.
    std::size_t run = fresh_.size();
    while (run > 0 && std::holds_alternative<PlainText>(fresh_[run - 1].node)) --run;
    Inlines rest;
    if (run < fresh_.size()) {
      rest.push_back(std::move(fresh_[run]));
      NodeText& joined = std::get<PlainText>(rest.front().node).text;
      for (std::size_t k = run + 1; k < fresh_.size(); ++k) joined += std::get<PlainText>(fresh_[k].node).text;
    }
    fresh_.resize(run);
    if (!fresh_.empty()) write_fresh(false);
    fresh_ = std::move(rest);
  }
  void close_paragraph() override {
    if (failure_) {
      fresh_.clear();
      kept_.clear();
      return;
    }
    if (scheme_) {
      gathering_ = nullptr;
      return;
    }
    write_fresh(true);
  }

  void open_stichoi(Block& opening) override {
    if (failure_) return;
    if (scheme_) {
      // As with a container: nothing else is added to the list until the
      // block is closed.
      Blocks& list = *targets_.back();
      list.push_back(std::move(opening));
      verses_ = &std::get<Stichoi>(list.back().node);
      stanza_begins_ = true;
      return;
    }
    guarded([&] {
      hooks_->walk.run_shallow(opening, hooks_->ids.back());
      writer_.open_stichoi(opening);
    });
  }
  void stichoi_line(Inlines& line) override {
    if (failure_) return;
    if (scheme_) {
      if (stanza_begins_ || verses_->stanzas.empty()) verses_->stanzas.emplace_back();
      stanza_begins_ = false;
      verses_->stanzas.back().push_back(std::move(line));
      return;
    }
    guarded([&] {
      walk_->run_inlines(line, hooks_->ids.back());
      writer_.stichoi_line(line);
    });
    line = Inlines();
  }
  void stichoi_break() override {
    if (failure_) return;
    if (scheme_) {
      stanza_begins_ = true;
      return;
    }
    guarded([&] { writer_.stichoi_break(); });
  }
  void close_stichoi(Block& closed) override {
    if (failure_) return;
    if (scheme_) {
      auto& c = std::get<Stichoi>(closed.node);
      verses_->suffix = std::move(c.suffix);
      verses_->hypograph = std::move(c.hypograph);
      verses_ = nullptr;
      return;
    }
    guarded([&] {
      hooks_->walk.run_shallow(closed, hooks_->ids.back());
      writer_.close_stichoi(closed);
    });
  }

  // After the importer: the failure kept, or the scheme's blocks written.
  void finish() {
    if (failure_) std::rethrow_exception(failure_);
    if (scheme_) {
      // Its texts already in NFC.
      walk_->run(doc_.blocks);
      apply_milestone_scheme(doc_, *scheme_);
      for (const Block& b : doc_.blocks) writer_.block(b);
    }
    writer_.finish();
  }

 private:
  struct Hooks final : BlockHooks {
    NfcWalk& walk;
    std::vector<const std::string*> ids;  // the dialektos of each englossis around
    Hooks(NfcWalk& w, const std::string& top) : walk(w), ids{&top} {}
    void before(Block& b) override {
      walk.run_shallow(b, ids.back());
      if (auto* e = std::get_if<Englossis>(&b.node)) ids.push_back(&e->dialektos_id);
    }
    void after(Block& b) override {
      if (std::holds_alternative<Englossis>(b.node)) ids.pop_back();
      b = Block{};
    }
  };

  // The nodes of `fresh_` in NFC and guarded, as a paragraph's are, then
  // written after those the writer kept back (`kept_`, already walked: they
  // end in a node other than a text, so no text of `fresh_` joins them).
  void write_fresh(bool last) {
    guarded([&] {
      walk_->run_inlines(fresh_, hooks_->ids.back(), last);
      append_inlines(kept_, std::move(fresh_));
      fresh_.clear();
      if (last) {
        writer_.close_paragraph(kept_);
        kept_.clear();
        return;
      }
      const std::size_t done = writer_.paragraph_piece(kept_);
      kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(done));
    });
  }

  template <class Write>
  void guarded(Write&& write) {
    try {
      write();
    } catch (const CoreError&) {
      failure_ = std::current_exception();
    }
  }

  static Blocks* children_of(Block& b) {
    return std::visit(
        [](auto& n) -> Blocks* {
          using T = std::decay_t<decltype(n)>;
          if constexpr (std::is_same_v<T, ParaSimmere> || std::is_same_v<T, Diaphane> ||
                        std::is_same_v<T, Englossis> || std::is_same_v<T, ParaAxioma>)
            return &n.children;
          else
            return nullptr;
        },
        b.node);
  }

  ImportDialektoi dialektoi_;  // first: the writer and the walk use it
  TopBlockWriter writer_;
  const std::optional<std::string>& scheme_;
  Document doc_;  // the header; with a scheme, the blocks too
  std::vector<Blocks*> targets_{&doc_.blocks};  // with a scheme: where the next block goes
  std::optional<NfcWalk> walk_;
  std::optional<Hooks> hooks_;
  std::exception_ptr failure_;
  // Of a paragraph handed on in pieces: the nodes the writer is not done
  // with yet, and those not yet walked.
  Inlines kept_;
  Inlines fresh_;
  // With a scheme: the verse block handed on line by line, in the tree.
  Stichoi* verses_ = nullptr;
  bool stanza_begins_ = false;
  Inlines* gathering_ = nullptr;  // with a scheme: that paragraph's inlines in the tree
};

}  // namespace

std::string endo_text(const EndoFormat& format, std::string_view text, const std::optional<std::string>& scheme) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  std::string out;
  // About the source's size: a velra text is seldom much longer.
  out.reserve(text.size() + text.size() / 8);
  WritingSink sink(out, scheme);
  // Every block is written and dropped before the call ends: its texts may
  // view the input.
  ViewableSource viewable(text);
  format.import(text, sink);
  if (scheme && !format.takes_scheme) raise(ErrorKind::Message, "scheme applies to usfm/usx/osis only");
  sink.finish();
  if (!uni::is_nfc(out))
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
