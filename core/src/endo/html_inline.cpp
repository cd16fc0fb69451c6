// The inline layer of the HTML importer and its line-structured divisions
// (verse and table), which cut strophe paragraphs into lines at «<br>».
#include <utility>

#include "endo/html.h"
#include "endo/common/held_blocks.h"
#include "lib/limits.h"

namespace velra {

namespace {

constexpr auto npos = std::string_view::npos;
constexpr std::string_view kDepthWhat = "html import";

NodeText text_of(std::string_view raw) {
  // A text without an entity is its input unchanged: a view of it.
  if (raw.find('&') == npos) return NodeText::of(raw);
  return NodeText::of(decode_xml_entities(raw));
}

// After «<code>»: text only, up to «</code>».
std::size_t read_code(const xml::Tokens& tokens, std::size_t i, Inline& out) {
  EndoEnlexis code;
  for (; tokens.has(i); ++i) {
    const xml::Token& t = tokens[i];
    if (const auto* text = std::get_if<xml::Text>(&t)) {
      code.text += decode_xml_entities(text->text);
      tokens.release_before(i + 1);
      continue;
    }
    if (html_close_at(tokens, i, "code") == nullptr) break;
    out = Inline{std::move(code)};
    return i + 1;
  }
  html_failure("unclosed `<code>`");
}

// The symbol of an element that holds running text, or nullptr for an
// anchor; `known` is false for any other element.
const char* inline_symbol(std::string_view name, bool& known) {
  known = true;
  if (name == "em") return "/";
  if (name == "strong") return "!";
  if (name == "span") return ",";
  known = name == "a";
  return nullptr;
}

// One run of running text, emitted as it is read. Its open elements are a
// stack on the heap, the innermost last, so nesting costs no frames.
//
// In a strophe a «<br>» breaks the line even inside elements: each element
// around it is cut there, into one copy per line it has content in (a copy
// opens when its first inline comes, so that none is left empty), and the
// newlines after a break, being layout, are dropped from the text that
// begins the next piece. A line left blank at the strophe's end is no line.
//
// A link is shown by its URL, its other text beside it; a link whose text
// is its URL, or that has none, by the URL alone. Until an anchor has more
// than one inline it keeps back what it holds: a text and the breaks around
// it, nothing more.
class InlineRun {
 public:
  InlineRun(HtmlReader& r, std::string_view end_tag, bool strophe) : r_(r), strophe_(strophe) {
    Level run;
    run.live = !strophe;
    run.strip = strophe;
    levels_.push_back(run);
    details_.emplace_back().end_tag = end_tag;
  }

  std::size_t read(std::size_t i);

 private:
  // What each break and inline looks at, level by level, in a few bytes:
  // each line may pass every open level twice.
  struct Level {
    enum Kind : unsigned char { Run, Element, Anchor } kind = Run;
    // An anchor's: with no URL it is only its inlines; else Undecided
    // until its second inline (or one that is not a text), then Through.
    enum State : unsigned char { Plain, Undecided, Through } state = Plain;
    // A copy of the element is open on the stream (for the run: its line).
    bool live = false;
    bool had_break = false;
    // A break came and no inline after it yet.
    bool strip = false;
    bool has_held = false;  // an anchor's
    std::size_t copies = 0;
  };
  // The rest of each level.
  struct Detail {
    std::string_view end_tag;
    const char* symbol = nullptr;
    std::vector<std::string> genoses;  // a span's
    std::string_view href;             // an anchor's, trimmed
    NodeText held;
    std::size_t breaks_before = 0, breaks_after = 0;  // around the text held
  };

  // What comes into a level: a text, a whole inline or line breaks.
  struct Item {
    enum Kind : unsigned char { Text, Node, Breaks } kind;
    std::size_t level;
    NodeText text;
    Inline node;
    std::size_t breaks = 0;
  };

  // Most inlines come into a level that has its copy (or line) open.
  bool ready(std::size_t level) const {
    const Level& l = levels_[level];
    return l.live && !l.strip && l.kind != Level::Anchor;
  }
  void put_text(std::size_t level, NodeText text) {
    if (ready(level)) return r_.out->text(text);
    Inline none;
    if (!deliver(Item::Text, level, text, none)) drain();
  }
  void put_node(std::size_t level, Inline node) {
    if (ready(level)) return r_.out->node(node);
    NodeText none;
    if (!deliver(Item::Node, level, none, node)) drain();
  }
  void put_breaks(std::size_t level, std::size_t n) {
    if (n != 0) breaks(level, n);
  }
  // An anchor let go of what it held: that goes first, then the item.
  void drain() {
    while (!work_.empty()) {
      Item next = std::move(work_.back());
      work_.pop_back();
      if (next.kind == Item::Breaks)
        breaks(next.level, next.breaks);
      else
        deliver(next.kind, next.level, next.text, next.node);
    }
  }
  bool deliver(Item::Kind kind, std::size_t level, NodeText& item_text, Inline& node);
  void breaks(std::size_t level, std::size_t n);
  void open_line();
  void open_copy(std::size_t m);
  void close_copy(std::size_t m);
  void close_element();
  void close_anchor();

  HtmlReader& r_;
  const bool strophe_;
  std::vector<Level> levels_;
  std::vector<Detail> details_;
  std::vector<NodeText> blanks_;  // the texts of a line that is blank so far
  std::vector<Item> work_;        // what waits while an anchor lets go
};

// Hands an inline to the level it comes into: each level below it that has
// no copy open opens one first (on a line of its own, for the run). False
// when an anchor below must first let go of what it held: that and the
// item are then waiting in work_.
bool InlineRun::deliver(Item::Kind kind, std::size_t level, NodeText& item_text, Inline& node) {
  bool text = kind == Item::Text;
  std::size_t m = level;
  for (;;) {
    Level& l = levels_[m];
    if (l.kind == Level::Anchor) {
      if (l.state != Level::Undecided) {
        --m;
        continue;
      }
      Detail& d = details_[m];
      if (text && !l.has_held) {
        d.held = std::move(item_text);
        l.has_held = true;
        return true;
      }
      l.state = Level::Through;
      work_.push_back(Item{kind, level, std::move(item_text), std::move(node), 0});
      if (d.breaks_after != 0) work_.push_back(Item{Item::Breaks, m - 1, NodeText(), Inline{}, d.breaks_after});
      if (l.has_held) work_.push_back(Item{Item::Text, m - 1, std::move(d.held), Inline{}, 0});
      if (d.breaks_before != 0) work_.push_back(Item{Item::Breaks, m - 1, NodeText(), Inline{}, d.breaks_before});
      l.has_held = false;
      return false;
    }
    if (l.strip) {
      l.strip = false;
      if (text) {
        item_text.drop_front(item_text.view().find_first_not_of('\n'));
        if (item_text.empty()) return true;
      }
    }
    if (l.kind == Level::Element) {
      if (l.live) break;
      // It comes in a copy of this element, which comes into the level below.
      text = false;
      --m;
      continue;
    }
    if (l.live) break;
    if (text && uni::is_blank(item_text.view())) {
      blanks_.push_back(std::move(item_text));
      return true;
    }
    open_line();
    break;
  }
  for (std::size_t k = m + 1; k <= level; ++k)
    if (levels_[k].kind == Level::Element) open_copy(k);
  if (kind == Item::Text)
    r_.out->text(item_text);
  else
    r_.out->node(node);
  return true;
}

// Line breaks at `level`: every copy open there and below closes, down to
// the run, whose line ends, or to an anchor that keeps them back.
void InlineRun::breaks(std::size_t level, std::size_t n) {
  for (; n > 0; --n) {
    for (std::size_t m = level;; --m) {
      Level& l = levels_[m];
      if (l.kind == Level::Element) {
        if (l.live) close_copy(m);
        l.had_break = true;
        l.strip = true;
        continue;
      }
      if (l.kind == Level::Anchor) {
        if (l.state != Level::Undecided) continue;
        ++(l.has_held ? details_[m].breaks_after : details_[m].breaks_before);
        break;
      }
      if (!l.live) open_line();
      r_.out->close_line();
      l.live = false;
      l.strip = true;
      break;
    }
  }
}

void InlineRun::open_line() {
  r_.out->open_line();
  for (NodeText& t : blanks_) r_.out->text(t);
  blanks_.clear();
  levels_.front().live = true;
}

void InlineRun::open_copy(std::size_t m) {
  Level& l = levels_[m];
  ++l.copies;
  l.live = true;
  if (r_.muted()) return;
  if (l.copies > 1 && !r_.copy_allowed()) return r_.mute();
  Inline opening{EndoSimmere{details_[m].symbol, {}, {}, true}};
  r_.out->open_group(opening);
}

void InlineRun::close_copy(std::size_t m) {
  levels_[m].live = false;
  if (r_.muted()) return;
  const Detail& d = details_[m];
  EndoSimmere sim{d.symbol, {}, {}, true};
  if (!d.genoses.empty()) sim.suffix.genoses = d.genoses;
  Inline closing{std::move(sim)};
  r_.out->close_group(closing);
}

void InlineRun::close_element() {
  const std::size_t m = levels_.size() - 1;
  const Level done = levels_.back();
  if (done.live) close_copy(m);
  Detail detail = std::move(details_.back());
  levels_.pop_back();
  details_.pop_back();
  --r_.depth;
  // Empty, and whole.
  if (!done.live && !done.had_break)
    put_node(m - 1, make_endo_simmere(detail.symbol, {}, std::move(detail.genoses)));
  if (done.had_break)
    for (std::size_t k = 1; k < done.copies; ++k)
      if (!r_.take_split()) html_failure("line breaks nested too deeply inside a verse");
}

void InlineRun::close_anchor() {
  const Level done = levels_.back();
  Detail detail = std::move(details_.back());
  levels_.pop_back();
  details_.pop_back();
  --r_.depth;
  const std::size_t at = levels_.size() - 1;
  if (done.state == Level::Plain) return;
  if (done.state == Level::Undecided) {
    if (!done.has_held || uni::trim(detail.held.view()) == detail.href) {
      put_node(at, make_link_inline(detail.href));
      return;
    }
    put_breaks(at, detail.breaks_before);
    put_text(at, std::move(detail.held));
    put_breaks(at, detail.breaks_after);
  }
  put_text(at, NodeText::of(" ("));
  put_node(at, make_link_inline(detail.href));
  put_text(at, NodeText::of(")"));
}

std::size_t InlineRun::read(std::size_t i) {
  const xml::Tokens& tokens = r_.tokens;
  while (tokens.has(i)) {
    // The levels keep what they need of their start tags: nothing before i
    // is asked for again.
    tokens.release_before(i);
    const std::size_t top = levels_.size() - 1;
    const xml::Token& t = tokens[i];
    if (const auto* text = std::get_if<xml::Text>(&t)) {
      put_text(top, text_of(text->text));
      ++i;
    } else if (const auto* close = std::get_if<xml::Close>(&t)) {
      if (close->name != details_.back().end_tag) html_failure("unexpected `</", close->name, ">`");
      ++i;
      if (top == 0) {
        if (strophe_) {
          if (levels_.front().live) r_.out->close_line();
          blanks_.clear();
        }
        return i;
      }
      if (levels_.back().kind == Level::Anchor)
        close_anchor();
      else
        close_element();
    } else {
      const xml::Open& element = std::get<xml::Open>(t);
      const std::string_view name = element.name;
      ++i;
      if (name == "br" && strophe_) {
        put_breaks(top, 1);
        if (!element.self_closing() && html_close_at(tokens, i, "br") != nullptr) ++i;
        continue;
      }
      if (name == "code") {
        Inline code;
        i = read_code(tokens, i, code);
        put_node(top, std::move(code));
        continue;
      }
      bool known;
      const char* symbol = inline_symbol(name, known);
      if (!known) html_failure("unsupported inline element: `<", name, ">`");
      if (++r_.depth > kMaxNestingDepth) raise_too_deep(kDepthWhat);
      Level l;
      Detail d;
      d.end_tag = name;
      d.symbol = symbol;
      if (symbol != nullptr) {
        l.kind = Level::Element;
        if (name == "span") d.genoses = keep_valid_genoses(html_class_words(element));
      } else {
        l.kind = Level::Anchor;
        d.href = uni::trim(find_attribute_value(element, "href").value_or(std::string_view()));
        l.state = d.href.empty() ? Level::Plain : Level::Undecided;
      }
      levels_.push_back(l);
      details_.push_back(std::move(d));
    }
  }
  html_failure("unclosed `<", details_.back().end_tag, ">`");
}

// The inlines of a paragraph its verse block's opener or closer writes (a
// title or an attribution), kept as their calls until the block's opener
// or closer line goes on: the last one read is the one written. `i` just
// after its start tag, then after its end tag.
void read_line_part(HtmlReader& r, std::size_t& i, std::unique_ptr<HeldBlocks>& part) {
  part = std::make_unique<HeldBlocks>();
  DocumentStream* was = r.redirect(part->stream());
  i = read_html_inlines(r, i, "p", false);
  r.restore(was);
}

bool ascii_space(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

std::string_view ascii_trim_start(std::string_view s) {
  while (!s.empty() && ascii_space(s.front())) s.remove_prefix(1);
  return s;
}

bool ascii_lower_starts(std::string_view raw, std::string_view lower) {
  if (raw.size() < lower.size()) return false;
  for (std::size_t k = 0; k < lower.size(); ++k) {
    char c = raw[k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    if (c != lower[k]) return false;
  }
  return true;
}

// A title (or caption) sets the verse block's opener wherever it stands in
// the division, so the block goes on as it is read only where none follows
// its first strophe. Whether one may is told by the text from that
// strophe's start tag to the division's end tag, skimmed as the tag scanner
// reads it; whatever the skim is unsure of (a tag the scanner rewrote, a
// paragraph tag with an entity, a head, the text's end) counts as a title.
bool no_title_follows(const HtmlReader& r, const xml::Open& strophe) {
  const std::string_view src = r.source;
  const char* at = strophe.name.data();
  if (at < src.data() || at >= src.data() + src.size()) return false;
  std::size_t gt = src.find('>', static_cast<std::size_t>(at - src.data()));
  while (gt != npos) {
    const std::size_t lt = src.find('<', gt + 1);
    if (lt == npos) return false;
    gt = src.find('>', lt);
    if (gt == npos) return false;
    const std::string_view inner = src.substr(lt + 1, gt - lt - 1);
    if (inner.starts_with('!')) {
      // A declaration ends at its first ">", a comment at its "-->".
      if (!inner.starts_with("!--")) continue;
      const std::size_t end = src.find("-->", lt);
      if (end == npos) return false;
      gt = end + 2;
      continue;
    }
    if (inner.starts_with('/')) {
      std::string_view name = ascii_trim_start(inner.substr(1));
      while (!name.empty() && ascii_space(name.back())) name.remove_suffix(1);
      if (name.size() == 3 && ascii_lower_starts(name, "div")) return true;
      continue;
    }
    const std::string_view name = ascii_trim_start(inner);
    if (name.empty() || static_cast<unsigned char>(name.front()) >= 0x80 || ascii_lower_starts(name, "head"))
      return false;
    if ((name.front() == 'p' || name.front() == 'P') &&
        (inner.find("verse-title") != npos || inner.find("table-caption") != npos || inner.find('&') != npos))
      return false;
  }
  return false;
}

// The verse block's opener, its title and taxis known.
void open_verse(HtmlReader& r, Stichoi& verse, std::unique_ptr<HeldBlocks>& title) {
  Stichoi opening = make_stichoi("~");
  opening.taxis = verse.taxis;
  opening.suffix = verse.suffix;
  Block b{std::move(opening)};
  r.out->open_stichoi(b);
  if (!title) return;
  r.out->open_lemma();
  title->hand_on(*r.out);
  r.out->close_lemma();
  title.reset();
}

}  // namespace

std::size_t read_html_inlines(HtmlReader& r, std::size_t i, std::string_view end_tag, bool strophe) {
  InlineRun run(r, end_tag, strophe);
  return run.read(i);
}

std::size_t read_html_line_division(HtmlReader& r, std::size_t i, bool table, Taxis taxis,
                                    std::vector<std::string> words) {
  const xml::Tokens& tokens = r.tokens;
  Stichoi verse = make_stichoi("~");
  verse.taxis = taxis;
  if (table) verse.suffix.genoses.push_back("table");
  for (std::string& w : keep_valid_genoses(std::move(words))) verse.suffix.genoses.push_back(std::move(w));
  // Opened on the stream at its first strophe, its lines then emitted as
  // read; or, where a title may still follow, its lines held as the calls
  // that make them until the division ends.
  enum class Mode { Unopened, Streamed, Held } mode = Mode::Unopened;
  HeldBlocks lines;
  std::unique_ptr<HeldBlocks> title, attribution;
  DocumentStream* was = nullptr;
  while (true) {
    if (!tokens.has(i)) html_failure("unterminated verse division");
    tokens.release_before(i);
    if (html_blank_text(tokens[i])) {
      ++i;
      continue;
    }
    if (html_close_at(tokens, i, "div") != nullptr) break;
    const xml::Open* open = html_open_at(tokens, i);
    if (open == nullptr || open->name != "p") html_failure("unsupported content inside a verse");
    std::vector<std::string> classes = html_class_words(*open);
    std::string_view kind = classes.empty() ? std::string_view() : std::string_view(classes.front());
    if (kind == "strophe") {
      if (mode == Mode::Unopened) {
        if (no_title_follows(r, *open)) {
          mode = Mode::Streamed;
          open_verse(r, verse, title);
        } else {
          mode = Mode::Held;
          was = r.redirect(lines.stream());
        }
      }
      i = read_html_inlines(r, i + 1, "p", true);
      r.out->stanza_break();
    } else if (kind == "verse-title" || kind == "table-caption") {
      ++i;
      read_line_part(r, i, title);
    } else if (kind == "verse-attribution") {
      ++i;
      read_line_part(r, i, attribution);
    } else {
      html_failure("unsupported paragraph inside a verse");
    }
  }
  if (mode == Mode::Held) {
    r.restore(was);
    open_verse(r, verse, title);
    lines.hand_on(*r.out);
  } else if (mode == Mode::Unopened) {
    open_verse(r, verse, title);
  }
  Stichoi closing = make_stichoi("~");
  closing.suffix = std::move(verse.suffix);
  Block b{std::move(closing)};
  r.out->close_stichoi(b);
  if (attribution) {
    r.out->open_hypograph();
    attribution->hand_on(*r.out);
    r.out->close_hypograph();
  }
  return i + 1;
}

}  // namespace velra
