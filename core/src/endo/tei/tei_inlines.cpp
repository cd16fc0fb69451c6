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

const std::unordered_map<std::string_view, Kind>& element_table() {
  static const std::unordered_map<std::string_view, Kind> table = [] {
    std::unordered_map<std::string_view, Kind> t = {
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

bool is_strong(const XmlOpen& open) {
  auto rend = find_attribute_value(open.attrs, "rend");
  return rend && (*rend == "b" || *rend == "bold");
}

bool passed_stray_close(std::string_view name) {
  for (std::string_view n : {"cit", "l", "p", "q", "sp", "note", "quote", "person", "persName"})
    if (name == n) return true;
  return false;
}

// The last 60 characters of the last non-blank text before the token at i.
std::string near_context(const TeiWalk& w, std::size_t i) {
  while (i > 0) {
    --i;
    const auto* t = std::get_if<XmlText>(&w.tokens[i]);
    if (t == nullptr) continue;
    std::string_view trimmed = uni::trim(t->text);
    if (trimmed.empty()) continue;
    std::size_t pos = trimmed.size();
    for (int k = 0; k < 60 && pos > 0; ++k) uni::prev(trimmed, pos);
    return std::string(trimmed.substr(pos));
  }
  return {};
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
  const XmlOpen& open = std::get<XmlOpen>(w.tokens[i]);
  if (auto type = find_attribute_value(open.attrs, "type"); type && *type == "verse") return true;
  const XmlOpen* first = open_at(w, first_significant(w, i + 1));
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

void append_text(TeiInlineRun& run, const std::string& raw) {
  std::string text = collapse_whitespace(decode_xml_entities(raw));
  if (!text.empty()) run.inlines.push_back(make_plain_text(std::move(text)));
}

// How the inlines of a finished element join the run around it.
enum class Finish {
  Root,
  Wrap,         // one endo-simmere of `symbol` with at most one genos
  Foreign,
  Passed,       // the content as it is
  Spaced,       // the same, after a blank when the run holds something
  RefContent,   // a reference without a target: its content
  RefLabel,     // a reference to an id: its content, then the callout
  RefLink,      // a reference to a target: the link, after its content
  Quote,
  Line,
  Bibl,
  ListItem,     // an item of an inline list: joins the run below the list
  ChoiceReading,
};

enum class FrameType { Content, Choice, List };

// One open element of the inline layer. A content frame reads its element
// up to the end tag as one run; a choice or list frame walks its children
// and writes into the content frame below it.
struct Frame {
  FrameType type = FrameType::Content;
  Finish finish = Finish::Root;
  std::size_t open = 0;  // the start tag's index
  std::string_view end;
  std::string_view symbol;
  std::string_view genos;
  TeiInlineRun run;
  // a choice
  Inlines corrected;
  Inlines uncorrected;
  bool corr = false;
  // a list
  bool first = true;
};

class InlineReader {
 public:
  InlineReader(TeiWalk& w, NoteCounter& notes) : w_(w), notes_(notes), base_(w.depth) {}
  ~InlineReader() { w_.depth = base_; }
  InlineReader(const InlineReader&) = delete;
  InlineReader& operator=(const InlineReader&) = delete;

  TeiInlineRun read(std::size_t start, std::string_view end) {
    open_content(0, end, Finish::Root);
    i_ = start;
    for (;;) {
      Frame& top = frames_.back();
      if (top.type == FrameType::Choice) {
        step_choice();
        continue;
      }
      if (top.type == FrameType::List) {
        step_list();
        continue;
      }
      if (i_ >= w_.size()) raise_unterminated(top.end);
      const XmlToken& token = w_.tokens[i_];
      if (const auto* t = std::get_if<XmlText>(&token)) {
        append_text(top.run, t->text);
        ++i_;
        continue;
      }
      if (const auto* close = std::get_if<XmlClose>(&token)) {
        if (close->name == top.end) {
          trim_outer_texts(top.run.inlines);
          ++i_;
          if (frames_.size() == 1) {
            TeiInlineRun done = std::move(top.run);
            done.next = i_;
            return done;
          }
          finish_content();
          continue;
        }
        if (!passed_stray_close(close->name)) raise_unsupported_inline(w_, i_);
        ++i_;
        continue;
      }
      read_element();
    }
  }

 private:
  TeiWalk& w_;
  NoteCounter& notes_;
  std::vector<Frame> frames_;
  std::size_t base_;
  std::size_t i_ = 0;

  // The run of the content frame below frame `index`'s helpers: itself for
  // a content frame.
  TeiInlineRun& run_at(std::size_t index) {
    while (frames_[index].type != FrameType::Content) --index;
    return frames_[index].run;
  }
  TeiInlineRun& run() { return run_at(frames_.size() - 1); }

  // Counted where a reader of the element's content was called before.
  void open_content(std::size_t open, std::string_view end, Finish finish, std::string_view symbol = {},
                    std::string_view genos = {}) {
    if (++w_.depth > kMaxNestingDepth) raise_too_deep(kDepthWhat);
    Frame& f = frames_.emplace_back();
    f.open = open;
    f.end = end;
    f.finish = finish;
    f.symbol = symbol;
    f.genos = genos;
  }

  // The element at i_ as a content frame: its content starts after the tag.
  void open_element(Finish finish, std::string_view symbol = {}, std::string_view genos = {}) {
    std::size_t at = i_;
    open_content(at, std::get<XmlOpen>(w_.tokens[at]).name, finish, symbol, genos);
    i_ = at + 1;
  }

  void push_frame(FrameType type) {
    Frame& f = frames_.emplace_back();
    f.type = type;
    f.open = i_;
    i_ += 1;
  }

  void finish_content() {
    Frame done = std::move(frames_.back());
    frames_.pop_back();
    --w_.depth;
    Inlines& inner = done.run.inlines;
    if (done.finish == Finish::ChoiceReading) {  // what a reading hoists is dropped
      Frame& choice = frames_.back();
      (done.corr ? choice.corrected : choice.uncorrected) = std::move(inner);
      return;
    }
    TeiInlineRun& out = run();
    append_blocks(out.blocks, std::move(done.run.blocks));
    const XmlOpen& open = std::get<XmlOpen>(w_.tokens[done.open]);
    switch (done.finish) {
      case Finish::Wrap: push_wrapped(out, done.symbol, done.genos, inner); break;
      case Finish::Foreign: {
        std::vector<std::string> genoses{"foreign"};
        if (auto lang = find_attribute_value(open.attrs, "xml:lang")) {
          if (auto genos = genos_for_info_word(uni::to_lower(*lang))) genoses.push_back(std::move(*genos));
        }
        out.inlines.push_back(make_endo_simmere("/", std::move(inner), std::move(genoses)));
        break;
      }
      case Finish::Spaced:
        if (!out.inlines.empty()) out.inlines.push_back(make_plain_text(" "));
        append_inlines(out.inlines, std::move(inner));
        break;
      case Finish::Passed:
      case Finish::RefContent:
      case Finish::ListItem: append_inlines(out.inlines, std::move(inner)); break;
      case Finish::RefLabel: {
        std::string_view target = *find_attribute_value(open.attrs, "target");
        append_inlines(out.inlines, std::move(inner));
        out.inlines.push_back(Inline{Monosim{">", param_for_label(target.substr(1)), {}}});
        break;
      }
      case Finish::RefLink: push_link(out, open, std::move(inner)); break;
      case Finish::Quote: {
        trim_inline_run(inner);
        Blocks none;
        push_quotation(out, inner, none);
        break;
      }
      case Finish::Line:
        trim_inline_run(inner);
        if (!out.inlines.empty()) out.inlines.push_back(make_plain_text(" / "));
        append_inlines(out.inlines, std::move(inner));
        break;
      case Finish::Bibl: {
        if (!out.inlines.empty()) {
          const auto* last = std::get_if<PlainText>(&out.inlines.back().node);
          bool ends_blank = last != nullptr && uni::white_space_before(last->text, last->text.size()) != 0;
          if (!ends_blank) out.inlines.push_back(make_plain_text(" "));
        }
        append_inlines(out.inlines, std::move(inner));
        out.inlines.push_back(make_plain_text(" "));
        break;
      }
      case Finish::Root:
      case Finish::ChoiceReading: break;
    }
  }

  static void push_link(TeiInlineRun& out, const XmlOpen& open, Inlines inner) {
    std::string target(*find_attribute_value(open.attrs, "target"));
    if (inner.empty()) {
      out.inlines.push_back(make_link_inline(std::move(target)));
    } else {
      append_inlines(out.inlines, std::move(inner));
      out.inlines.push_back(make_plain_text(" ("));
      out.inlines.push_back(make_link_inline(std::move(target)));
      out.inlines.push_back(make_plain_text(")"));
    }
  }

  void step_choice() {
    const XmlToken& token = next_significant_token(w_, i_, "choice");
    if (const auto* open = std::get_if<XmlOpen>(&token)) {
      bool corr = open->name == "corr" || open->name == "reg" || open->name == "expan";
      bool sic = open->name == "sic" || open->name == "abbr" || open->name == "orig";
      if (corr || sic) {
        open_element(Finish::ChoiceReading);
        frames_.back().corr = corr;
        return;
      }
    } else if (const auto* close = std::get_if<XmlClose>(&token); close != nullptr && close->name == "choice") {
      Frame done = std::move(frames_.back());
      frames_.pop_back();
      append_inlines(run().inlines, std::move(done.corrected.empty() ? done.uncorrected : done.corrected));
      ++i_;
      return;
    }
    raise_unsupported(token, "in <choice>");
  }

  void step_list() {
    const XmlToken& token = next_significant_token(w_, i_, "list");
    if (const auto* open = std::get_if<XmlOpen>(&token)) {
      const std::string& n = open->name;
      if (n == "item" || n == "head" || n == "label" || n == "person") {
        if (open->self_closing) {
          ++i_;
          return;
        }
        Frame& list = frames_.back();
        TeiInlineRun& out = run();
        if (list.first) {
          if (!out.inlines.empty()) out.inlines.push_back(make_plain_text(" "));
        } else {
          out.inlines.push_back(make_plain_text("; "));
        }
        list.first = false;
        open_element(Finish::ListItem);
        return;
      }
      if (n == "pb" || n == "lb" || n == "milestone") {
        i_ = pass_start_tag(w_, i_);
        return;
      }
    } else if (const auto* close = std::get_if<XmlClose>(&token); close != nullptr && close->name == "list") {
      frames_.pop_back();
      ++i_;
      return;
    }
    raise_unsupported(token, "in an inline list");
  }

  void read_reference(const XmlOpen& open) {
    std::string_view target = find_attribute_value(open.attrs, "target").value_or(std::string_view());
    if (target.empty()) {
      if (open.self_closing)
        ++i_;
      else
        open_element(Finish::RefContent);
      return;
    }
    if (target.front() == '#') {
      if (open.self_closing) {
        run().inlines.push_back(Inline{Monosim{">", param_for_label(target.substr(1)), {}}});
        ++i_;
        return;
      }
      // A reference to a note right after it gives way to the note's callout.
      std::size_t k = w_.next_close(open.name, i_ + 1);
      if (k < w_.size()) {
        std::size_t after = w_.first_significant_cached(k + 1);
        const XmlOpen* note = open_at(w_, after);
        if (note != nullptr && note->name == "note") {
          auto id = find_attribute_value(note->attrs, "xml:id");
          if (id && *id == target.substr(1)) {
            i_ = after;
            return;
          }
        }
      }
      open_element(Finish::RefLabel);
      return;
    }
    if (open.self_closing) {
      push_link(run(), open, {});
      ++i_;
      return;
    }
    open_element(Finish::RefLink);
  }

  void read_note() {
    TeiInlineRun& out = run();
    NoteCounter before = notes_;
    NoteCounter number = ++notes_;
    BlocksRead body = read_tei_note_body(w_, i_ + 1, notes_);
    if (note_is_empty(body.blocks))
      notes_ = before;
    else
      hoist_note(out, number, body.blocks);
    i_ = body.next;
  }

  void read_quote(const XmlOpen& open) {
    if (is_verse_quote(w_, i_)) {
      TeiInlineRun quoted = parse_tei_verse_quote(w_, i_ + 1, notes_);
      push_quotation(run(), quoted.inlines, quoted.blocks);
      i_ = quoted.next;
      return;
    }
    if (open.self_closing) {
      ++i_;
      return;
    }
    open_element(Finish::Quote);
  }

  void read_milestone(const XmlOpen& open) {
    std::optional<Milestone> m = milestone_of(open);
    if (m)
      run().inlines.push_back(Inline{std::move(*m)});
    else
      run().inlines.push_back(make_plain_text(" "));
    i_ = skip_whole(w_, i_);
  }

  void read_element() {
    const XmlOpen& open = std::get<XmlOpen>(w_.tokens[i_]);
    std::optional<Kind> known = kind_of(open.name);
    if (!known) raise_unsupported_inline(w_, i_);
    Kind kind = *known;

    switch (kind) {  // elements that handle a self-closing tag themselves
      case Kind::Term: return open_element(Finish::Wrap, "/", "term");
      case Kind::SoCalled: return open_element(Finish::Wrap, "\"\"");
      case Kind::Stage: return open_element(Finish::Wrap, ":(");
      case Kind::Quote: return read_quote(open);
      case Kind::Ref: return read_reference(open);
      case Kind::Choice: return push_frame(FrameType::Choice);
      case Kind::Break:
        run().inlines.push_back(make_plain_text(" "));
        i_ = pass_start_tag(w_, i_);
        return;
      case Kind::Milestone: return read_milestone(open);
      case Kind::Gap:
        run().inlines.push_back(make_plain_text("[\u2026]"));
        i_ = skip_whole(w_, i_);
        return;
      case Kind::Cit: ++i_; return;
      case Kind::SkipWhole: i_ = skip_whole(w_, i_); return;
      case Kind::Idno: i_ = find_closing_tag(w_.tokens, i_ + 1, open.name); return;
      case Kind::Anchor: i_ = pass_start_tag(w_, i_); return;
      default: break;
    }
    if (open.self_closing) {
      ++i_;
      return;
    }

    switch (kind) {
      case Kind::Emph: return open_element(Finish::Wrap, "/");
      case Kind::Hi: return open_element(Finish::Wrap, is_strong(open) ? "*" : "/");
      case Kind::Title: return open_element(Finish::Wrap, "/", "title");
      case Kind::Foreign: return open_element(Finish::Foreign);
      case Kind::Annotation: return open_element(Finish::Wrap, ",", open.name);
      case Kind::Q: return open_element(Finish::Wrap, "\"\"", has_attribute(open, "who") ? "said" : "");
      case Kind::Said: return open_element(Finish::Wrap, "\"\"", "said");
      case Kind::Note: return read_note();
      case Kind::Line: return open_element(Finish::Line);
      case Kind::Bibl: return open_element(Finish::Bibl);
      case Kind::List: return push_frame(FrameType::List);
      case Kind::Spaced: return open_element(Finish::Spaced);
      case Kind::Transparent: return open_element(Finish::Passed);
      default: break;
    }
    ++i_;  // unreachable: every kind is handled above
  }
};

}  // namespace

TeiInlineRun parse_tei_inlines(TeiWalk& w, std::size_t start, std::string_view end, NoteCounter& notes) {
  InlineReader reader(w, notes);
  return reader.read(start, end);
}

std::pair<std::string, std::size_t> read_tei_element_text(const TeiWalk& w, std::size_t start,
                                                          std::string_view name) {
  std::size_t depth = 0;
  std::string text;
  for (std::size_t i = start; i < w.size(); ++i) {
    const XmlToken& token = w.tokens[i];
    if (const auto* open = std::get_if<XmlOpen>(&token)) {
      if (!open->self_closing) ++depth;
    } else if (const auto* close = std::get_if<XmlClose>(&token)) {
      if (depth == 0 && close->name == name) return {collapse_whitespace(text), i + 1};
      if (depth > 0) --depth;
    } else {
      text += decode_xml_entities(std::get<XmlText>(token).text);
    }
  }
  raise_unterminated(name);
}

}  // namespace velra::tei
