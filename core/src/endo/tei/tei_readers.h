// The readers of the TEI importer. Each walks the one token stream from an
// index and hands back what it built with the index after its element; the
// note counter numbers footnote callouts across one count (the body, one
// header element, one dictionary paragraph).
//
// An element that holds others does not call the reader of its children:
// each open element is a frame on a TeiReader's heap stack, so that nesting
// costs heap, not the thread's stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dendron/document.h"
#include "endo/common/identifiers.h"
#include "dendron/stream.h"
#include "endo/xml/xml.h"
#include "lib/limits.h"

namespace velra::tei {

inline constexpr std::string_view kDepthWhat = "tei import";

// The hash of the tables of element names: their length and first and last
// bytes tell the few dozen names apart, at a fraction of a full hash.
struct ElementNameHash {
  std::size_t operator()(std::string_view name) const noexcept {
    if (name.empty()) return 0;
    return name.size() * 1021 + static_cast<unsigned char>(name.front()) * 31 +
           static_cast<unsigned char>(name.back());
  }
};

// The tokens of one reading and the nesting depth of its readers.
struct TeiWalk {
  TeiWalk(const xml::Tokens& list, std::string_view text, void (*adjust)(xml::Token&))
      : tokens(list), source(text), adjust_tag(adjust) {}
  const xml::Tokens& tokens;
  // The text the tokens were scanned from, and how each tag was adjusted.
  std::string_view source;
  void (*adjust_tag)(xml::Token&);
  std::size_t depth = 0;
  // Milestones built so far (milestone_of): a stretch of blocks read
  // without one has none to normalize.
  std::size_t milestones = 0;
  bool has(std::size_t i) const { return tokens.has(i); }

  // Tokens before `i` will not be asked for again.
  void release_before(std::size_t i) { tokens.release_before(i); }

  // Look-aheads that nested elements would otherwise repeat over the same
  // stretch of tokens, once per level: answered from the positions found by
  // earlier questions, scanning on only past them.
  static constexpr std::size_t kNone = SIZE_MAX;
  // The index of the first Close named `name` at or after `from`, or kNone.
  std::size_t next_close(std::string_view name, std::size_t from);
  // Whether an Open named `name` stands at an index in [from, to).
  bool has_open_between(std::string_view name, std::size_t from, std::size_t to);
  // first_significant, remembering its last answer.
  std::size_t first_significant_cached(std::size_t from);

  // A look-ahead that holds a bounded window: the tokens from the start tag
  // at `i` on, each handed to `visit` until it returns false or they end.
  // The next few hundred are those the walk holds; past them, the tokens
  // are scanned again on their own and dropped as passed, `visit` starting
  // over as it was. False when that scan fails (the reading meets the
  // failure in its turn) or the tag was rewritten.
  template <class Visit>
  bool survey(std::size_t i, Visit& visit) const;

 private:
  // The positions of one name's tags found so far, and how far the tokens
  // have been looked through for them.
  struct Positions {
    std::vector<std::size_t> at;
    std::size_t first = 0;  // positions before it lie before the window
    std::size_t scanned = 0;
  };
  template <class Tag>
  std::size_t next_tag(std::unordered_map<std::string, Positions>& index, std::string_view name, std::size_t from,
                       std::size_t to);

  std::unordered_map<std::string, Positions> closes_;
  std::unordered_map<std::string, Positions> opens_;
  std::size_t cached_from_ = SIZE_MAX;
  std::size_t cached_result_ = 0;
};

template <class Visit>
bool TeiWalk::survey(std::size_t i, Visit& visit) const {
  static constexpr std::size_t kNear = 512;
  const Visit start = visit;
  for (std::size_t k = i; k < i + kNear; ++k) {
    if (!tokens.has(k) || !visit(tokens[k])) return true;
  }
  visit = start;
  const char* name = std::get<xml::Open>(tokens[i]).name.data();
  if (name <= source.data() || name >= source.data() + source.size() || name[-1] != '<') return false;
  try {
    xml::Tokens ahead = xml::tokenize(source.substr(static_cast<std::size_t>(name - 1 - source.data())), adjust_tag);
    for (std::size_t k = 0; ahead.has(k); ++k) {
      ahead.release_before(k);
      if (!visit(ahead[k])) return true;
    }
  } catch (const CoreError&) {
    return false;
  }
  return true;
}

using NoteCounter = std::uint64_t;

struct TeiInlineRun {
  Inlines inlines;
  Blocks blocks;  // hoisted: footnote bodies and block content met inside
  std::size_t next = 0;
};

struct BlocksRead {
  Blocks blocks;
  std::size_t next = 0;
};

struct BlockRead {
  Block block;
  std::size_t next = 0;
};

// A text node of a literal's bytes, viewed: they last the whole run.
inline Inline literal_text(std::string_view literal) {
  Inline in;
  std::get<PlainText>(in.node).text = NodeText::view(literal);
  return in;
}

// ---- token helpers ----

const xml::Open* open_at(const TeiWalk& w, std::size_t i);
const xml::Close* close_at(const TeiWalk& w, std::size_t i);
bool is_open_named(const TeiWalk& w, std::size_t i, std::string_view name);
bool is_close_named(const TeiWalk& w, std::size_t i, std::string_view name);
bool is_blank_text(const xml::Token& token);
// The first index at or after i that is not a whitespace-only text.
std::size_t first_significant(const TeiWalk& w, std::size_t i);
// Moves k onto the next token that is not a whitespace-only text and returns
// it; running out of tokens leaves element `name` unterminated.
const xml::Token& next_significant_token(const TeiWalk& w, std::size_t& k, std::string_view name);
// After the start tag at i: its own end tag directly after it goes too.
std::size_t pass_start_tag(const TeiWalk& w, std::size_t i);
// After the element whose start tag is at i (a self-closing one alone).
std::size_t skip_whole(const TeiWalk& w, std::size_t i);
bool has_attribute(const xml::Open& open, std::string_view name);
std::string attribute_or_empty(const xml::Open& open, std::string_view name);

CoreError unterminated_tei_error(std::string_view name);
[[noreturn]] void raise_unterminated(std::string_view name);
[[noreturn]] void raise_unsupported(const xml::Token& token, std::string_view where);
std::string note_onym(NoteCounter n);
std::size_t char_count(std::string_view s);
std::string ascii_lowercase(std::string_view s);

// ---- the reader ----

// What a frame hands to the one below it when its element ends; each kind
// of frame fills the fields its reader gave before.
struct TeiResult {
  Inlines inlines;
  Blocks blocks;   // the blocks read, or the blocks an inline run hoisted
  Block block;     // a reader of one block
  Blocks hoisted;  // beside that block
  std::vector<Stanza> stanzas;
  // How many of `blocks` are heads from the first on: a division takes its
  // first head as its heading (left in place, a head reads as a head
  // annotation), and one with an empty heading passes on the heads after it.
  std::size_t leading_heads = 0;
  // A division or quotation whose blocks already went to the sink, in its place.
  bool handed = false;
};

class TeiReader;

// One open element. step() reads on from the reader's index: it consumes
// tokens, opens a child with TeiReader::open, or ends with
// TeiReader::finish; take() receives the result of the child it opened (the
// reader's own slot: what take leaves in it goes with the next result).
class TeiFrame {
 public:
  // `counted`: the frame is one level of nesting, as its reader was.
  explicit TeiFrame(bool counted = false) : counted_(counted) {}
  virtual ~TeiFrame() = default;
  TeiFrame(const TeiFrame&) = delete;
  TeiFrame& operator=(const TeiFrame&) = delete;
  virtual void step(TeiReader& r) = 0;
  virtual void take(TeiReader& r, TeiResult&& child);
  bool counted() const { return counted_; }

  // A frame per element read: from the call's pool, as node lists are.
  static void* operator new(std::size_t bytes) { return NodeAllocator<std::byte>().allocate(bytes); }
  static void operator delete(void* p, std::size_t bytes) {
    NodeAllocator<std::byte>().deallocate(static_cast<std::byte*>(p), bytes);
  }

 private:
  bool counted_;
};

class TeiReader {
 public:
  TeiReader(TeiWalk& walk, NoteCounter& note_counter);
  ~TeiReader();
  TeiReader(const TeiReader&) = delete;
  TeiReader& operator=(const TeiReader&) = delete;

  // Reads the element of `root` from `start` to its end; `at` is then the
  // index after it.
  TeiResult run(std::unique_ptr<TeiFrame> root, std::size_t start);
  // Opens a child frame that reads from `start`.
  void open(std::unique_ptr<TeiFrame> frame, std::size_t start);
  // Ends the frame now stepping; its result goes to the frame below.
  void finish(TeiResult&& result);
  // The slot a result is handed on in, for an inline run's frame to fill
  // and finish with: nothing is moved on the way. Its inlines and blocks
  // are empty and it is not handed; the rest is what it was.
  TeiResult& result();

  TeiWalk& w;
  NoteCounter& notes;
  std::size_t at = 0;
  // The tokens before `at` go as each step begins: the frames keep what
  // they need of a start tag, and nothing around this reader holds one.
  bool releases = false;

 private:
  std::vector<std::unique_ptr<TeiFrame>> frames_;
  std::size_t base_depth_;
  std::size_t release_at_ = 0;
  bool finished_ = false;
  TeiResult result_;
};

// ---- inline layer ----

// Inlines up to the end tag `end`: inlines, and the blocks they hoist.
std::unique_ptr<TeiFrame> inline_frame(std::string_view end);
struct TopBlocks;
// A paragraph of a list whose blocks go to the sink as read, every block
// before it handed on (or, with `line`, a line of a verse block open on the
// sink): its nodes go on one by one as they are final.
struct ParagraphOnWay {
  explicit ParagraphOnWay(TopBlocks& to, bool verse_line = false) : top(to), line(verse_line) {}
  TopBlocks& top;
  bool line;
  bool open = false;  // opened on the sink
  void begin() {
    if (!open) open_now();
  }
  // Normalizes the node and hands it on, the paragraph opened first.
  void node(Inline& in);
  // Each of the nodes in turn; the list is left empty.
  void nodes(Inlines& inlines);
  // Its last nodes, then its end.
  void close(Inlines& inlines);

 private:
  void open_now();
};
// The inlines of such a paragraph; its result holds those not handed on.
std::unique_ptr<TeiFrame> paragraph_frame(std::string_view end, ParagraphOnWay& paragraph);
TeiInlineRun parse_tei_inlines(TeiWalk& w, std::size_t start, std::string_view end, NoteCounter& notes);
std::pair<std::string, std::size_t> read_tei_element_text(const TeiWalk& w, std::size_t start,
                                                          std::string_view name);

// ---- milestones ----

// From the values of n, resp, ed and unit.
std::optional<Milestone> build_tei_milestone(std::string_view n_value, std::optional<std::string_view> resp,
                                            std::optional<std::string_view> ed, std::optional<std::string_view> unit);
// A milestone element's inline when its n value is short enough and makes a
// valid value, counted in the walk; nothing otherwise.
std::optional<Milestone> milestone_of(TeiWalk& w, const xml::Open& open);
std::string slug_milestone_value(std::string_view text);
std::string_view trim_dashes_and_dots(std::string_view text);

struct MilestoneNormalState {
  std::string page;
  std::string page_scheme;
  std::unordered_set<std::string> seen;
};
void normalize_tei_milestones(Blocks& blocks, MilestoneNormalState& state);
void normalize_milestone_inlines(Inlines& inlines, MilestoneNormalState& state);
void normalize_milestone_inline(Inline& in, MilestoneNormalState& state);

// Where a literary text's top-level blocks go as they are read: page state
// runs through them in reading order, so each is normalized in turn, then
// handed on.
struct TopBlocks {
  explicit TopBlocks(DocumentStream& to, bool normalize = true) : out(to), normalizes(normalize) {}
  DocumentStream& out;
  // Whether milestones are normalized (the dictionary road leaves them as built).
  bool normalizes;
  MilestoneNormalState milestones;
  // Opens a container whose blocks follow; `close` ends the innermost.
  void open(Block& container);
  void close();
  // The same with the closing parts read last (a hypograph), normalized in turn.
  void close(Block& closing);
  // Normalizes and hands on the blocks, and empties the list;
  // `any_milestone` false, when none was built since the last blocks went,
  // spares the walk.
  void take(Blocks& blocks, bool any_milestone = true);
  // The same for a reader that hands blocks on now and then: `handed` is
  // the walk's count of milestones when it last did.
  void take(Blocks& blocks, const TeiWalk& w, std::size_t& handed) {
    take(blocks, w.milestones != handed);
    handed = w.milestones;
  }
  // Closes a container opened here with its source read last, as its
  // hypograph, or, without `top`, builds it whole of `children`: the result
  // of its reader.
  static TeiResult close_or_build(TopBlocks* top, std::string symbol, Blocks& children, Inlines& hypograph);

 private:
  std::vector<Block> closings_;  // of the containers open, what their closers write
};

// A verse block of a list whose blocks go to the sink as read, every block
// before it handed on: opened once its opener is known, then its lines as
// each is complete, then closed.
struct VerseOnWay {
  VerseOnWay(TopBlocks& to, const TeiWalk& walk) : top(to), w(walk) {}
  TopBlocks& top;
  const TeiWalk& w;
  std::string symbol;
  std::size_t milestones = 0;  // the walk's count when the last part went
  bool lines = false;          // lines since the last stanza break
  void open(std::string verse_symbol, Inlines lemma);
  void line(Inlines& inlines);
  // Where a stanza ends; `always`: an empty one too.
  void stanza_end(bool always = false);
  void close();
};

// ---- block layer ----

// Blocks up to the end tag `end`.
std::unique_ptr<TeiFrame> blocks_frame(std::string_view end, std::uint64_t level);
// The same handing each block to `top` once read; `closes`: a container
// opened on `top` for them ends with them.
std::unique_ptr<TeiFrame> blocks_frame_to(std::string_view end, std::uint64_t level, TopBlocks& top, bool closes);
BlocksRead parse_tei_blocks(TeiWalk& w, std::size_t start, std::string_view end, std::uint64_t level,
                            NoteCounter& notes);
// The body's blocks, each handed to `top` once read; the index after the body.
std::size_t read_tei_body(TeiWalk& w, std::size_t start, NoteCounter& notes, TopBlocks& top);
bool said_fills_paragraph(const TeiWalk& w, std::size_t said);
// The lowercased type as the one genos, or none when that is no genos.
std::vector<std::string> type_genoses(std::string_view text);

// ---- speech, said, quotation and note bodies: their blocks ----

// With `top`, a speech of blocks goes there as read (its result holds what
// follows it).
std::unique_ptr<TeiFrame> speech_frame(std::uint64_t level, TopBlocks* top = nullptr);
// Reads from the said's start tag; a block.
std::unique_ptr<TeiFrame> said_frame();
// With `top`, its blocks go there as read.
std::unique_ptr<TeiFrame> quote_body_frame(std::string_view end, TopBlocks* top = nullptr);
// Whether a quotation's body from `start` is blocks (else one paragraph).
bool quote_holds_blocks(const TeiWalk& w, std::size_t start);
std::unique_ptr<TeiFrame> note_body_frame();
Block make_footnote_block(std::string onym, Blocks children);

// ---- lists, figures, citations (a block), cast lists (blocks) ----

// With `top`, a list is opened there, its items handed on as read, and its
// result is `handed`; a cast list's blocks go there the same way.
std::unique_ptr<TeiFrame> list_frame(const xml::Open& tag, TopBlocks* top = nullptr);
std::unique_ptr<TeiFrame> figure_frame(const xml::Open& tag);
// With `top`, a citation opens there at once, its blocks going on as read,
// and its result is `handed`; so does an epigraph.
std::unique_ptr<TeiFrame> cit_frame(TopBlocks* top = nullptr);
std::unique_ptr<TeiFrame> cast_list_frame(TopBlocks* top = nullptr);

// ---- verse, tables, epigraphs ----

// A line group: a block and the blocks hoisted beside it. With `top`, one
// that holds no head past its first line goes there as read, and its result
// is `handed`, with the hoisted blocks.
std::unique_ptr<TeiFrame> lg_frame(TopBlocks* top = nullptr);
// The verse of an ab: stanzas and hoisted blocks.
std::unique_ptr<TeiFrame> ab_verse_frame();
// A verse quotation: inlines and hoisted blocks.
std::unique_ptr<TeiFrame> verse_quote_frame();
// With `top`, a table that holds no head past its first row goes there as
// read, and its result is `handed`.
std::unique_ptr<TeiFrame> table_frame(TopBlocks* top = nullptr);
std::unique_ptr<TeiFrame> epigraph_frame(TopBlocks* top = nullptr);
BlockRead parse_tei_epigraph(TeiWalk& w, std::size_t start, NoteCounter& notes);

// ---- header and dictionaries ----

std::size_t read_tei_header(TeiWalk& w, std::size_t start, Blocks& out);
std::optional<std::uint64_t> parse_entry_number(const xml::Open& open);
// A text that holds an entry, as a dictionary, header first.
void read_tei_dictionary(std::string_view text, void (*adjust)(xml::Token&), DocumentStream& out);

}  // namespace velra::tei
