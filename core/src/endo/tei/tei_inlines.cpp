#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "endo/tei/tei_readers.h"
#include "lib/unicode.h"
#include "lib/white_space.h"

namespace velra::tei {

namespace {

enum class Kind {
  Emph,
  Hi,
  Title,
  Foreign,
  Term,
  Annotation,  // gloss, label, corr, sic, supplied, unclear, del
  Q,
  Said,
  SoCalled,
  Quote,
  Stage,
  Ref,
  Note,
  Choice,
  Line,
  Break,  // lb, pb
  Milestone,
  Gap,
  Bibl,
  List,
  Spaced,       // block-like wrappers: a blank before their content
  Transparent,  // the tag leaves no trace
  Cit,
  SkipWhole,
  Idno,
  Anchor,  // anchor, delSpan, addSpan
};

const std::unordered_map<std::string_view, Kind, ElementNameHash>& element_table() {
  static const std::unordered_map<std::string_view, Kind, ElementNameHash> table = [] {
    std::unordered_map<std::string_view, Kind, ElementNameHash> t = {
        {"emph", Kind::Emph},         {"hi", Kind::Hi},         {"title", Kind::Title},
        {"foreign", Kind::Foreign},   {"term", Kind::Term},     {"q", Kind::Q},
        {"said", Kind::Said},         {"soCalled", Kind::SoCalled}, {"quote", Kind::Quote},
        {"stage", Kind::Stage},       {"ref", Kind::Ref},       {"ptr", Kind::Ref},
        {"note", Kind::Note},         {"choice", Kind::Choice}, {"l", Kind::Line},
        {"lb", Kind::Break},          {"pb", Kind::Break},      {"milestone", Kind::Milestone},
        {"gap", Kind::Gap},           {"bibl", Kind::Bibl},     {"list", Kind::List},
        {"cit", Kind::Cit},           {"idno", Kind::Idno},     {"anchor", Kind::Anchor},
        {"delSpan", Kind::Anchor},    {"addSpan", Kind::Anchor},
    };
    for (std::string_view n : {"gloss", "label", "corr", "sic", "supplied", "unclear", "del"})
      t.emplace(n, Kind::Annotation);
    for (std::string_view n :
         {"p", "ab", "div", "text", "body", "head", "dateline", "opener", "closer", "salute", "signed"})
      t.emplace(n, Kind::Spaced);
    for (std::string_view n :
         {"s",        "w",        "rs",         "ex",       "add",     "num",       "seg",
          "name",     "date",     "time",       "span",     "abbr",    "expan",     "author",
          "orgName",  "measure",  "surname",    "genName",  "addName", "persName",  "forename",
          "roleName", "nameLink", "placeName",  "dateRange", "mentioned"})
      t.emplace(n, Kind::Transparent);
    for (std::string_view n : {"figure", "desc", "space", "app", "reg", "castList", "castGroup", "listPerson"})
      t.emplace(n, Kind::SkipWhole);
    return t;
  }();
  return table;
}

std::optional<Kind> kind_of(std::string_view name) {
  auto found = element_table().find(name);
  if (found == element_table().end()) return std::nullopt;
  return found->second;
}

bool is_strong(const xml::Open& open) {
  auto rend = find_attribute_value(open, "rend");
  return rend && (*rend == "b" || *rend == "bold");
}

bool passed_stray_close(std::string_view name) {
  for (std::string_view n : {"cit", "l", "p", "q", "sp", "note", "quote", "person", "persName"})
    if (name == n) return true;
  return false;
}

// The last 60 characters of the last non-blank text before the token at i.
// When the reader has released that text, the tokens before i are scanned
// again: a failure is met once, and the reading keeps nothing for it.
std::string near_context(const TeiWalk& w, std::size_t i) {
  auto last_text = [](const xml::Tokens& tokens, std::size_t from, std::size_t to) -> std::optional<std::string> {
    while (to > from) {
      const auto* t = std::get_if<xml::Text>(&tokens[--to]);
      if (t != nullptr && !uni::is_blank(t->text)) return std::string(t->text);
    }
    return std::nullopt;
  };
  std::optional<std::string> text = last_text(w.tokens, w.tokens.base(), i);
  if (!text && w.tokens.base() > 0) {
    xml::Tokens again = w.tokens.rescan();
    for (std::size_t k = 0; k < w.tokens.base() && again.has(k); ++k) {
      if (const auto* t = std::get_if<xml::Text>(&again[k]); t != nullptr && !uni::is_blank(t->text)) text = t->text;
      again.release_before(k + 1);
    }
  }
  if (!text) return {};
  std::string_view trimmed = uni::trim(*text);
  std::size_t pos = trimmed.size();
  for (int k = 0; k < 60 && pos > 0; ++k) uni::prev(trimmed, pos);
  return std::string(trimmed.substr(pos));
}

[[noreturn]] void raise_unsupported_inline(const TeiWalk& w, std::size_t i) {
  std::string m = "unsupported ";
  m += format_xml_token_debug(w.tokens[i]);
  m += " inline (near: \"...";
  m += near_context(w, i);
  m += "\")";
  raise(make_tei_import_error(std::move(m)));
}

bool note_is_empty(const Blocks& blocks) {
  for (const Block& b : blocks) {
    const auto* p = std::get_if<Paragraph>(&b.node);
    if (p == nullptr || !p->inlines.empty()) return false;
  }
  return true;
}

void hoist_note(TeiInlineRun& run, NoteCounter number, Blocks& body) {
  std::string onym = note_onym(number);
  run.inlines.push_back(Inline{Deixis{"^", onym, {}}});
  run.blocks.push_back(make_footnote_block(std::move(onym), std::move(body)));
}

bool is_verse_quote(const TeiWalk& w, std::size_t i) {
  const xml::Open& open = std::get<xml::Open>(w.tokens[i]);
  if (auto type = find_attribute_value(open, "type"); type && *type == "verse") return true;
  const xml::Open* first = open_at(w, first_significant(w, i + 1));
  return first != nullptr && (first->name == "l" || first->name == "lg" || first->name == "sp");
}

void push_quotation(TeiInlineRun& run, Inlines& inner, Blocks& hoisted) {
  run.inlines.push_back(make_endo_simmere("\"\"", std::move(inner)));
  append_blocks(run.blocks, std::move(hoisted));
}

void push_wrapped(TeiInlineRun& run, std::string_view symbol, std::string_view genos, Inlines& inner) {
  std::vector<std::string> genoses;
  if (!genos.empty()) genoses.emplace_back(genos);
  run.inlines.push_back(make_endo_simmere(std::string(symbol), std::move(inner), std::move(genoses)));
}

void append_text(TeiInlineRun& run, std::string_view raw) {
  NodeText text = decoded_collapsed_text(raw);
  if (!text.empty()) run.inlines.emplace_back(PlainText{std::move(text)});
}

// How the inlines of a finished child join the run around it.
enum class Finish {
  Wrap,  // one endo-simmere of `symbol` with at most one genos
  Foreign,
  Passed,      // the content as it is
  Spaced,      // the same, after a blank when the run holds something
  RefLabel,    // a reference to an id: its content, then the callout
  RefLink,     // a reference to a target: the link, after its content
  Quote,
  Line,
  Bibl,
  Choice,      // the reading chosen
  List,        // the items, already separated
  Note,        // a footnote, unless its body is empty
  VerseQuote,
};

void push_link(TeiInlineRun& out, std::string_view target, Inlines inner) {
  if (inner.empty()) {
    out.inlines.push_back(make_link_inline(target));
  } else {
    append_inlines(out.inlines, std::move(inner));
    out.inlines.push_back(literal_text(" ("));
    out.inlines.push_back(make_link_inline(target));
    out.inlines.push_back(literal_text(")"));
  }
}

// A choice: the corrected reading, else the uncorrected one. What a reading
// hoists is dropped.
class ChoiceFrame : public TeiFrame {
 public:
  void step(TeiReader& r) override {
    const xml::Token& token = next_significant_token(r.w, r.at, "choice");
    if (const auto* open = std::get_if<xml::Open>(&token)) {
      bool corr = open->name == "corr" || open->name == "reg" || open->name == "expan";
      bool sic = open->name == "sic" || open->name == "abbr" || open->name == "orig";
      if (corr || sic) {
        reading_corr_ = corr;
        r.open(inline_frame(open->name), r.at + 1);
        return;
      }
    } else if (const auto* close = std::get_if<xml::Close>(&token); close != nullptr && close->name == "choice") {
      TeiResult out;
      out.inlines = std::move(corrected_.empty() ? uncorrected_ : corrected_);
      ++r.at;
      r.finish(std::move(out));
      return;
    }
    raise_unsupported(token, "in <choice>");
  }

  void take(TeiReader&, TeiResult&& child) override {
    (reading_corr_ ? corrected_ : uncorrected_) = std::move(child.inlines);
  }

 private:
  Inlines corrected_;
  Inlines uncorrected_;
  bool reading_corr_ = false;
};

// A list inside running text: its items one after another, after a blank
// when the run before it holds something.
class InlineListFrame : public TeiFrame {
 public:
  explicit InlineListFrame(bool after_text) : after_text_(after_text) {}

  void step(TeiReader& r) override {
    const xml::Token& token = next_significant_token(r.w, r.at, "list");
    if (const auto* open = std::get_if<xml::Open>(&token)) {
      std::string_view n = open->name;
      if (n == "item" || n == "head" || n == "label" || n == "person") {
        if (open->self_closing()) {
          ++r.at;
          return;
        }
        if (first_) {
          if (after_text_) out_.inlines.push_back(literal_text(" "));
        } else {
          out_.inlines.push_back(literal_text("; "));
        }
        first_ = false;
        r.open(inline_frame(n), r.at + 1);
        return;
      }
      if (n == "pb" || n == "lb" || n == "milestone") {
        r.at = pass_start_tag(r.w, r.at);
        return;
      }
    } else if (const auto* close = std::get_if<xml::Close>(&token); close != nullptr && close->name == "list") {
      ++r.at;
      r.finish(std::move(out_));
      return;
    }
    raise_unsupported(token, "in an inline list");
  }

  void take(TeiReader&, TeiResult&& child) override {
    append_blocks(out_.blocks, std::move(child.blocks));
    append_inlines(out_.inlines, std::move(child.inlines));
  }

 private:
  bool after_text_;
  bool first_ = true;
  TeiResult out_;
};

class InlineFrame : public TeiFrame {
 public:
  explicit InlineFrame(std::string_view end, ParagraphOnWay* paragraph = nullptr)
      : TeiFrame(true), end_(end), paragraph_(paragraph), way_(paragraph) {}
  // A group in a paragraph that goes on as read, inside `parent`: it goes
  // on as read too, from its first node.
  InlineFrame(std::string_view end, InlineFrame& parent, std::string_view symbol, std::string_view genos)
      : TeiFrame(true), end_(end), paragraph_(nullptr), way_(parent.way_), parent_(&parent), symbol_(symbol),
        genos_(genos) {}

  void step(TeiReader& r) override {
    // What is read next looks only at the last node: the rest goes on.
    if (paragraph_ != nullptr) {
      if (run_.inlines.size() > 1) hand_on();
    } else if (parent_ != nullptr && !run_.inlines.empty()) {
      flush(true);
    }
    TeiWalk& w = r.w;
    std::size_t i = r.at;
    if (!w.has(i)) raise_unterminated(end_);
    const xml::Token& token = w.tokens[i];
    if (const auto* t = std::get_if<xml::Text>(&token)) {
      append_text(run_, t->text);
      ++r.at;
      return;
    }
    if (const auto* close = std::get_if<xml::Close>(&token)) {
      if (close->name == end_) {
        if (front_trimmed_)
          trim_back_text(run_.inlines);
        else
          trim_outer_texts(run_.inlines);
        TeiResult& out = r.result();
        if (opened_) {
          way_->nodes(run_.inlines);
          Inline closing = group_node(true);
          way_->top.out.close_group(closing);
          out.handed = true;
        } else {
          out.inlines = std::move(run_.inlines);
        }
        out.blocks = std::move(run_.blocks);
        ++r.at;
        r.finish(std::move(out));
        return;
      }
      if (!passed_stray_close(close->name)) raise_unsupported_inline(w, i);
      ++r.at;
      return;
    }
    read_element(r);
  }

  void take(TeiReader& r, TeiResult&& child) override {
    Inlines& inner = child.inlines;
    switch (pending_) {
      case Finish::Choice: append_inlines(run_.inlines, std::move(inner)); return;
      case Finish::Note:
        if (note_is_empty(child.blocks))
          r.notes = note_before_;
        else
          hoist_note(run_, note_number_, child.blocks);
        return;
      case Finish::VerseQuote: push_quotation(run_, inner, child.blocks); return;
      default: break;
    }
    append_blocks(run_.blocks, std::move(child.blocks));
    const xml::Open& open = pending_open_;
    switch (pending_) {
      case Finish::Wrap:
        if (!child.handed) push_wrapped(run_, child_symbol_, child_genos_, inner);
        break;
      case Finish::Foreign: {
        std::vector<std::string> genoses{"foreign"};
        if (auto lang = find_attribute_value(open, "xml:lang")) {
          if (auto genos = genos_for_info_word(uni::to_lower(*lang))) genoses.push_back(std::move(*genos));
        }
        run_.inlines.push_back(make_endo_simmere("/", std::move(inner), std::move(genoses)));
        break;
      }
      case Finish::Spaced:
        if (!run_empty()) run_.inlines.push_back(literal_text(" "));
        append_inlines(run_.inlines, std::move(inner));
        break;
      case Finish::Passed:
      case Finish::List: append_inlines(run_.inlines, std::move(inner)); break;
      case Finish::RefLabel:
        append_inlines(run_.inlines, std::move(inner));
        run_.inlines.push_back(Inline{Monosim{">", param_for_label(pending_target_.substr(1)), {}}});
        break;
      case Finish::RefLink: push_link(run_, pending_target_, std::move(inner)); break;
      case Finish::Quote: {
        trim_inline_run(inner);
        Blocks none;
        push_quotation(run_, inner, none);
        break;
      }
      case Finish::Line:
        trim_inline_run(inner);
        if (!run_empty()) run_.inlines.push_back(literal_text(" / "));
        append_inlines(run_.inlines, std::move(inner));
        break;
      case Finish::Bibl: {
        if (!run_empty()) {
          const auto* last = run_.inlines.empty() ? nullptr : std::get_if<PlainText>(&run_.inlines.back().node);
          bool ends_blank = last != nullptr && uni::white_space_before(last->text, last->text.size()) != 0;
          if (!ends_blank) run_.inlines.push_back(literal_text(" "));
        }
        append_inlines(run_.inlines, std::move(inner));
        run_.inlines.push_back(literal_text(" "));
        break;
      }
      case Finish::Choice:
      case Finish::Note:
      case Finish::VerseQuote: break;
    }
  }

 private:
  std::string_view end_;
  ParagraphOnWay* paragraph_;  // the paragraph's own frame only
  ParagraphOnWay* way_;        // the paragraph this frame is in, when it goes on as read
  InlineFrame* parent_ = nullptr;  // a group's: the frame it is read in
  std::string_view symbol_;  // a group's symbol and genos
  std::string_view genos_;
  bool opened_ = false;  // a group opened on the stream
  TeiInlineRun run_;
  bool front_trimmed_ = false;

  bool started() const { return paragraph_ != nullptr && paragraph_->open; }
  // Nothing read yet, handed on or held.
  bool run_empty() const { return run_.inlines.empty() && !started() && !opened_; }

  // The group's opening, or its closing with its genos.
  Inline group_node(bool closing) const {
    Inline in;
    EndoSimmere& sim = in.node.emplace<EndoSimmere>();
    sim.symbol.assign(symbol_.data(), symbol_.size());
    sim.bracket_matching = true;
    if (closing && !genos_.empty()) sim.suffix.genoses = std::vector<std::string>{std::string(genos_)};
    return in;
  }

  void trim_front() {
    if (front_trimmed_) return;
    front_trimmed_ = true;
    Inlines& list = run_.inlines;
    if (list.empty()) return;
    if (auto* t = std::get_if<PlainText>(&list.front().node)) {
      trim_text_start(t->text);
      if (t->text.empty()) list.erase(list.begin());
    }
  }

  // A group goes on once it holds a node: the frames it is in hand on what
  // they hold before it, from the innermost already on the stream (or the
  // paragraph's) down, each opened on the way; then its own nodes, all but
  // the last when `keep_last` (what is read next may change it).
  void flush(bool keep_last) {
    if (!opened_) open_chain();
    Inlines& list = run_.inlines;
    // The last node stays as read, trimmed or not, until another follows.
    if (keep_last && list.size() < 2) return;
    trim_front();
    if (!keep_last) return way_->nodes(list);
    hand_all_but_last(list);
  }

  // Opens this group on the stream, and every frame around it not yet there.
  void open_chain() {
    InlineFrame* outer = parent_;
    if (outer->parent_ != nullptr && !outer->opened_) {
      // Rare: several groups open at once, outermost first.
      std::vector<InlineFrame*> chain;
      for (InlineFrame* f = outer; f->parent_ != nullptr && !f->opened_; f = f->parent_) chain.push_back(f);
      chain.back()->parent_->hand_all();
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        (*it)->open_on_stream();
        (*it)->hand_all();
      }
    } else {
      outer->hand_all();
    }
    open_on_stream();
  }

  void open_on_stream() {
    way_->begin();
    Inline opening = group_node(false);
    way_->top.out.open_group(opening);
    opened_ = true;
  }

  // Every node held, a group opening after them.
  void hand_all() {
    trim_front();
    way_->nodes(run_.inlines);
  }

  void hand_all_but_last(Inlines& list) {
    if (list.size() < 2) return;
    for (std::size_t k = 0; k + 1 < list.size(); ++k) way_->node(list[k]);
    list.erase(list.begin(), list.end() - 1);
  }

  static void trim_back_text(Inlines& run) {
    if (run.empty()) return;
    if (auto* t = std::get_if<PlainText>(&run.back().node)) {
      trim_text_end(t->text);
      if (t->text.empty()) run.pop_back();
    }
  }

  // All but the last node go on: what is read next looks only at the last
  // (a text that it ends in blank, a milestone not yet normalized into one,
  // the trimmed end) and at whether the paragraph holds anything. The
  // paragraph's leading blank goes first (the front text is final once
  // read).
  void hand_on() {
    trim_front();
    hand_all_but_last(run_.inlines);
  }
  // the child now open
  Finish pending_ = Finish::Passed;
  xml::Open pending_open_;  // its start tag, where take reads it
  std::string_view pending_target_;  // a reference's target
  std::string_view child_symbol_;
  std::string_view child_genos_;
  NoteCounter note_before_ = 0;
  NoteCounter note_number_ = 0;

  // The element at r.at read as a child; its content starts after the tag.
  void open_child(TeiReader& r, std::unique_ptr<TeiFrame> child, Finish finish, std::string_view symbol = {},
                  std::string_view genos = {}) {
    pending_ = finish;
    // Only a foreign reads its start tag once the content is read.
    if (finish == Finish::Foreign) pending_open_ = std::get<xml::Open>(r.w.tokens[r.at]);
    child_symbol_ = symbol;
    child_genos_ = genos;
    r.open(std::move(child), r.at + 1);
  }

  void open_content(TeiReader& r, Finish finish, std::string_view symbol = {}, std::string_view genos = {}) {
    std::string_view name = std::get<xml::Open>(r.w.tokens[r.at]).name;
    if (finish == Finish::Wrap && way_ != nullptr)
      return open_child(r, std::make_unique<InlineFrame>(name, *this, symbol, genos), finish, symbol, genos);
    open_child(r, inline_frame(name), finish, symbol, genos);
  }

  void read_reference(TeiReader& r, const xml::Open& open) {
    TeiWalk& w = r.w;
    std::string_view target = find_attribute_value(open, "target").value_or(std::string_view());
    if (target.empty()) {
      if (open.self_closing())
        ++r.at;
      else
        open_content(r, Finish::Passed);
      return;
    }
    if (target.front() == '#') {
      if (open.self_closing()) {
        run_.inlines.push_back(Inline{Monosim{">", param_for_label(target.substr(1)), {}}});
        ++r.at;
        return;
      }
      // A reference to a note right after it gives way to the note's callout.
      std::size_t k = w.next_close(open.name, r.at + 1);
      if (k != TeiWalk::kNone) {
        std::size_t after = w.first_significant_cached(k + 1);
        const xml::Open* note = open_at(w, after);
        if (note != nullptr && note->name == "note") {
          auto id = find_attribute_value(*note, "xml:id");
          if (id && *id == target.substr(1)) {
            r.at = after;
            return;
          }
        }
      }
      pending_target_ = target;
      open_content(r, Finish::RefLabel);
      return;
    }
    if (open.self_closing()) {
      push_link(run_, target, {});
      ++r.at;
      return;
    }
    pending_target_ = target;
    open_content(r, Finish::RefLink);
  }

  void read_note(TeiReader& r) {
    note_before_ = r.notes;
    note_number_ = ++r.notes;
    open_child(r, note_body_frame(), Finish::Note);
  }

  void read_quote(TeiReader& r, const xml::Open& open) {
    if (is_verse_quote(r.w, r.at)) return open_child(r, verse_quote_frame(), Finish::VerseQuote);
    if (open.self_closing()) {
      ++r.at;
      return;
    }
    open_content(r, Finish::Quote);
  }

  void read_milestone(TeiReader& r, const xml::Open& open) {
    std::optional<Milestone> m = milestone_of(r.w, open);
    if (m)
      run_.inlines.push_back(Inline{std::move(*m)});
    else
      run_.inlines.push_back(literal_text(" "));
    r.at = skip_whole(r.w, r.at);
  }

  void read_element(TeiReader& r) {
    TeiWalk& w = r.w;
    const xml::Open& open = std::get<xml::Open>(w.tokens[r.at]);
    std::optional<Kind> known = kind_of(open.name);
    if (!known) raise_unsupported_inline(w, r.at);
    Kind kind = *known;

    switch (kind) {  // elements that handle a self-closing tag themselves
      case Kind::Term: return open_content(r, Finish::Wrap, "/", "term");
      case Kind::SoCalled: return open_content(r, Finish::Wrap, "\"\"");
      case Kind::Stage: return open_content(r, Finish::Wrap, ":(");
      case Kind::Quote: return read_quote(r, open);
      case Kind::Ref: return read_reference(r, open);
      case Kind::Choice: return open_child(r, std::make_unique<ChoiceFrame>(), Finish::Choice);
      case Kind::Break:
        run_.inlines.push_back(literal_text(" "));
        r.at = pass_start_tag(w, r.at);
        return;
      case Kind::Milestone: return read_milestone(r, open);
      case Kind::Gap:
        run_.inlines.push_back(literal_text("[\u2026]"));
        r.at = skip_whole(w, r.at);
        return;
      case Kind::Cit: ++r.at; return;
      case Kind::SkipWhole: r.at = skip_whole(w, r.at); return;
      case Kind::Idno: r.at = find_closing_tag(w.tokens, r.at + 1, open.name); return;
      case Kind::Anchor: r.at = pass_start_tag(w, r.at); return;
      default: break;
    }
    if (open.self_closing()) {
      ++r.at;
      return;
    }

    switch (kind) {
      case Kind::Emph: return open_content(r, Finish::Wrap, "/");
      case Kind::Hi: return open_content(r, Finish::Wrap, is_strong(open) ? "*" : "/");
      case Kind::Title: return open_content(r, Finish::Wrap, "/", "title");
      case Kind::Foreign: return open_content(r, Finish::Foreign);
      case Kind::Annotation: return open_content(r, Finish::Wrap, ",", open.name);
      case Kind::Q: return open_content(r, Finish::Wrap, "\"\"", has_attribute(open, "who") ? "said" : "");
      case Kind::Said: return open_content(r, Finish::Wrap, "\"\"", "said");
      case Kind::Note: return read_note(r);
      case Kind::Line: return open_content(r, Finish::Line);
      case Kind::Bibl: return open_content(r, Finish::Bibl);
      case Kind::List:
        return open_child(r, std::make_unique<InlineListFrame>(!run_empty()), Finish::List);
      case Kind::Spaced: return open_content(r, Finish::Spaced);
      case Kind::Transparent: return open_content(r, Finish::Passed);
      default: break;
    }
    ++r.at;  // unreachable: every kind is handled above
  }
};

}  // namespace

std::unique_ptr<TeiFrame> inline_frame(std::string_view end) { return std::make_unique<InlineFrame>(end); }

std::unique_ptr<TeiFrame> paragraph_frame(std::string_view end, ParagraphOnWay& paragraph) {
  return std::make_unique<InlineFrame>(end, &paragraph);
}

TeiInlineRun parse_tei_inlines(TeiWalk& w, std::size_t start, std::string_view end, NoteCounter& notes) {
  TeiReader reader(w, notes);
  TeiResult read = reader.run(inline_frame(end), start);
  return {std::move(read.inlines), std::move(read.blocks), reader.at};
}

std::pair<std::string, std::size_t> read_tei_element_text(const TeiWalk& w, std::size_t start,
                                                          std::string_view name) {
  std::size_t depth = 0;
  // Most such elements hold one text: decoded and collapsed in one pass.
  std::size_t texts = 0;
  std::string_view first;
  std::string text;
  for (std::size_t i = start; w.has(i); ++i) {
    const xml::Token& token = w.tokens[i];
    if (const auto* open = std::get_if<xml::Open>(&token)) {
      if (!open->self_closing()) ++depth;
    } else if (const auto* close = std::get_if<xml::Close>(&token)) {
      if (depth == 0 && close->name == name) {
        if (texts <= 1) return {decode_collapsed(first), i + 1};
        return {collapse_whitespace(text), i + 1};
      }
      if (depth > 0) --depth;
    } else {
      std::string_view raw = std::get<xml::Text>(token).text;
      if (++texts == 1) {
        first = raw;
        continue;
      }
      if (texts == 2) text = decode_xml_entities(first);
      text += decode_xml_entities(raw);
    }
  }
  raise_unterminated(name);
}

}  // namespace velra::tei
