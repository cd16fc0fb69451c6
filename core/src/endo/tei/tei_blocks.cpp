#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "endo/tei/tei_readers.h"
#include "lib/unicode.h"
#include "lib/white_space.h"

namespace velra::tei {

namespace {

const std::array<const char*, 6> kDivisionSymbols = {"==", "===", "#", "##", "###", "####"};

bool is_ascii_punctuation(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

// Stray punctuation between blocks («. .», «*») is dropped; real text is not.
void check_bare_text(std::string_view raw) {
  std::string_view trimmed = uni::trim(raw);
  std::size_t count = 0;
  bool ignorable = true;
  std::size_t i = 0;
  while (i < trimmed.size() && ignorable) {
    char32_t c = uni::next(trimmed, i);
    if (++count > 3 || !(is_ascii_punctuation(c) || uni::is_white_space(c))) ignorable = false;
  }
  if (ignorable) return;
  std::string m = "bare text at block level: `";
  m += trimmed;
  m += '`';
  raise(make_tei_import_error(std::move(m)));
}

enum class BlockKind {
  Unknown,
  Paragraph,
  Division,
  Ab,
  PlainInlines,  // salute, signed
  CompositionDate,
  Annotation,
  Stage,
  Head,
  Milestone,
  Line,
  LineGroup,
  OneBlock,  // table, epigraph, list, figure, cit, said
  Quote,
  Note,
  Spliced,  // sp, castList, closer, opener
  StartTagOnly,
  SkippedWhole,
};

BlockKind block_kind_of(std::string_view n) {
  static const std::unordered_map<std::string_view, BlockKind, ElementNameHash> table = {
      {"p", BlockKind::Paragraph},
      {"div", BlockKind::Division},
      {"ab", BlockKind::Ab},
      {"salute", BlockKind::PlainInlines},
      {"signed", BlockKind::PlainInlines},
      {"trailer", BlockKind::CompositionDate},
      {"dateline", BlockKind::CompositionDate},
      {"label", BlockKind::Annotation},
      {"speaker", BlockKind::Annotation},
      {"stage", BlockKind::Stage},
      {"head", BlockKind::Head},
      {"milestone", BlockKind::Milestone},
      {"l", BlockKind::Line},
      {"lg", BlockKind::LineGroup},
      {"table", BlockKind::OneBlock},
      {"epigraph", BlockKind::OneBlock},
      {"list", BlockKind::OneBlock},
      {"figure", BlockKind::OneBlock},
      {"cit", BlockKind::OneBlock},
      {"said", BlockKind::OneBlock},
      {"q", BlockKind::Quote},
      {"quote", BlockKind::Quote},
      {"note", BlockKind::Note},
      {"sp", BlockKind::Spliced},
      {"castList", BlockKind::Spliced},
      {"closer", BlockKind::Spliced},
      {"opener", BlockKind::Spliced},
      {"pb", BlockKind::StartTagOnly},
      {"gap", BlockKind::StartTagOnly},
      {"anchor", BlockKind::StartTagOnly},
      {"delSpan", BlockKind::StartTagOnly},
      {"addSpan", BlockKind::StartTagOnly},
      {"lb", BlockKind::SkippedWhole},
      {"app", BlockKind::SkippedWhole},
      {"desc", BlockKind::SkippedWhole},
      {"space", BlockKind::SkippedWhole},
      {"docAuthor", BlockKind::SkippedWhole},
      {"interpGrp", BlockKind::SkippedWhole},
      {"listPerson", BlockKind::SkippedWhole},
  };
  auto found = table.find(n);
  return found == table.end() ? BlockKind::Unknown : found->second;
}

// A head is written as a head annotation unless its division takes it.
enum class Shape { Paragraph, CompositionDate, Annotation, StageDirection, Head };

// What becomes of the child a block list has open.
enum class Pending { Shape, Division, AbVerse, OneBlock, BlockAndHoisted, Quote, Note, Spliced };

// A run of lines outside a line group: one stanza. With `top`, the verse
// block goes there as read (nothing after a line changes it), and the
// result is `handed`, with the hoisted blocks.
class LineRunFrame : public TeiFrame {
 public:
  explicit LineRunFrame(TopBlocks* top) : top_(top) {}

  void step(TeiReader& r) override {
    if (top_ != nullptr && !verse_) {
      verse_.emplace(*top_, r.w);
      verse_->open("~", {});
    }
    const xml::Open* open = open_at(r.w, r.at);
    if (open == nullptr || open->name != "l") {
      TeiResult out;
      if (verse_) {
        verse_->stanza_end(true);
        verse_->close();
        out.handed = true;
      } else {
        Stichoi verse = make_stichoi("~");
        verse.stanzas.push_back(std::move(lines_));
        out.block = make_block(std::move(verse));
      }
      out.hoisted = std::move(hoisted_);
      r.finish(std::move(out));
      return;
    }
    if (open->self_closing()) {
      r.at = first_significant(r.w, r.at + 1);
      return;
    }
    r.open(inline_frame("l"), r.at + 1);
  }

  void take(TeiReader& r, TeiResult&& line) override {
    trim_inline_run(line.inlines);
    if (verse_)
      verse_->line(line.inlines);
    else
      lines_.push_back(std::move(line.inlines));
    append_blocks(hoisted_, std::move(line.blocks));
    r.at = first_significant(r.w, r.at);
  }

 private:
  TopBlocks* top_;
  std::optional<VerseOnWay> verse_;
  Stanza lines_;
  Blocks hoisted_;
};

class BlocksFrame : public TeiFrame {
 public:
  // With `top`, the blocks go there as soon as read; a division's only once
  // its first block settles what it is.
  BlocksFrame(std::string_view end, std::uint64_t level, TopBlocks* top = nullptr, bool division = false)
      : TeiFrame(true),
        end_(end),
        level_(level),
        top_(top),
        division_kind_(division ? Division::Unsettled : Division::None) {}

  void step(TeiReader& r) override {
    if (division_kind_ == Division::Unsettled && !blocks_.empty()) settle_division();
    // Nothing after a block changes it: the body's go on as soon as read.
    if (streams() && !blocks_.empty()) {
      bool any_milestone = r.w.milestones != milestones_handed_;
      milestones_handed_ = r.w.milestones;
      handed_ += blocks_.size();
      top_->take(blocks_, any_milestone);
    }
    TeiWalk& w = r.w;
    std::size_t i = r.at;
    if (!w.has(i)) raise_unterminated(end_);
    const xml::Token& token = w.tokens[i];
    if (const auto* close = std::get_if<xml::Close>(&token)) {
      if (close->name == end_) {
        TeiResult out;
        if (division_kind_ == Division::Section) top_->close();
        out.handed = division_kind_ == Division::Section || division_kind_ == Division::Spliced;
        out.blocks = std::move(blocks_);
        out.leading_heads = leading_heads_;
        r.at = i + 1;
        r.finish(std::move(out));
        return;
      }
      if (close->name != "p") raise_unsupported(token, "at block level");
      ++r.at;
      return;
    }
    if (const auto* t = std::get_if<xml::Text>(&token)) {
      if (!uni::is_blank(t->text)) check_bare_text(t->text);
      ++r.at;
      return;
    }
    read_element(r);
  }

  // A container already opened on top_ closes at the end of these blocks.
  void close_on_end() { division_kind_ = Division::Section; }

  void take(TeiReader&, TeiResult&& child) override {
    switch (pending_) {
      case Pending::Shape: return place_shape(child);
      case Pending::Division: return place_division(child);
      case Pending::AbVerse: {
        const xml::Open& open = pending_open_;
        Stichoi s = make_stichoi("~");
        s.stanzas = std::move(child.stanzas);
        if (auto type = find_attribute_value(open, "type")) s.suffix.genoses = type_genoses(*type);
        blocks_.push_back(make_block(std::move(s)));
        append_blocks(blocks_, std::move(child.hoisted));
        return;
      }
      case Pending::OneBlock:
        if (child.handed)
          ++handed_;
        else
          blocks_.push_back(std::move(child.block));
        return;
      case Pending::BlockAndHoisted:
        if (child.handed)
          ++handed_;
        else
          blocks_.push_back(std::move(child.block));
        append_blocks(blocks_, std::move(child.hoisted));
        return;
      case Pending::Quote:
        if (child.handed) {
          ++handed_;
          return;
        }
        [[fallthrough]];
      case Pending::Note:
        blocks_.push_back(make_para_block(pending_ == Pending::Note ? "^!" : "\"", true, {}, std::move(child.blocks)));
        return;
      case Pending::Spliced: return splice(child.blocks, child.leading_heads);
    }
  }

 private:
  // What a division read with `top` turned out to be: settled by its first
  // block, as place_division would, before any block goes on. A quotation
  // read so is a section from its start: opened on the sink, closed at its end.
  enum class Division { None, Unsettled, Section, Spliced };

  std::string_view end_;
  std::uint64_t level_;
  TopBlocks* top_;
  Division division_kind_;
  std::size_t symbol_ = 0;  // the section's, when it is a division
  Blocks blocks_;
  std::size_t handed_ = 0;  // blocks already gone to top_
  std::optional<ParagraphOnWay> paragraph_;  // the paragraph now open
  std::size_t milestones_handed_ = 0;  // the walk's count of milestones when they went
  std::size_t leading_heads_ = 0;
  // the child now open
  Pending pending_ = Pending::OneBlock;
  Shape shape_ = Shape::Paragraph;
  xml::Open pending_open_;  // its start tag
  std::size_t division_ = 0;

  std::size_t count() const { return handed_ + blocks_.size(); }

  bool streams() const {
    return top_ != nullptr && (division_kind_ == Division::None || division_kind_ == Division::Section ||
                               division_kind_ == Division::Spliced);
  }

  // A first head with a heading opens the section on the sink; otherwise the
  // blocks join the list around, which hands its own on as read.
  void settle_division() {
    Inlines heading;
    if (leading_heads_ > 0) {
      auto& p = std::get<Paragraph>(blocks_.front().node);
      heading = std::move(std::get<EndoSimmere>(p.inlines.front().node).children);
      blocks_.erase(blocks_.begin());
    }
    if (heading.empty()) {
      division_kind_ = Division::Spliced;
      return;
    }
    division_kind_ = Division::Section;
    Blocks section;
    section.push_back(make_para_block(kDivisionSymbols[symbol_], true, std::move(heading), {}));
    normalize_tei_milestones(section, top_->milestones);
    top_->open(section.front());
  }

  void open_child(TeiReader& r, std::unique_ptr<TeiFrame> child, Pending pending, std::size_t start) {
    pending_ = pending;
    if (const auto* tag = std::get_if<xml::Open>(&r.w.tokens[r.at])) pending_open_ = *tag;
    r.open(std::move(child), start);
  }

  // The inlines of the element at r.at as one block of the given shape,
  // then the blocks they hoisted.
  void read_inline_block(TeiReader& r, Shape shape) {
    shape_ = shape;
    std::string_view name = std::get<xml::Open>(r.w.tokens[r.at]).name;
    // A paragraph of a list that streams may go in pieces: the blocks
    // before it are gone.
    if (streams() && shape == Shape::Paragraph) {
      paragraph_.emplace(*top_);
      return open_child(r, paragraph_frame(name, *paragraph_), Pending::Shape, r.at + 1);
    }
    open_child(r, inline_frame(name), Pending::Shape, r.at + 1);
  }

  void place_shape(TeiResult& run) {
    if (shape_ == Shape::Head && leading_heads_ == count()) ++leading_heads_;
    switch (shape_) {
      case Shape::Paragraph:
        if (paragraph_ && paragraph_->open) {
          // Its last nodes close it; the blocks it hoisted follow.
          paragraph_->close(run.inlines);
          ++handed_;
        } else {
          blocks_.push_back(make_paragraph(std::move(run.inlines)));
        }
        paragraph_.reset();
        break;
      case Shape::CompositionDate: blocks_.push_back(make_sim_paragraph("-/", std::move(run.inlines))); break;
      case Shape::Head:
      case Shape::Annotation: {
        const xml::Open& open = pending_open_;
        Inlines sim;
        sim.push_back(make_endo_simmere(",", std::move(run.inlines), {std::string(open.name)}));
        blocks_.push_back(make_paragraph(std::move(sim)));
        break;
      }
      case Shape::StageDirection: {
        Blocks children;
        children.push_back(make_paragraph(std::move(run.inlines)));
        blocks_.push_back(make_para_block(":[", true, {}, std::move(children)));
        break;
      }
    }
    append_blocks(blocks_, std::move(run.blocks));
  }

  // The heading a division's first block gives it, and the rest of its
  // blocks: a section, or, without a heading, blocks of the parent.
  void place_division(TeiResult& read) {
    if (read.handed) {
      ++handed_;
      return;
    }
    Blocks& children = read.blocks;
    std::size_t heads = read.leading_heads;
    Inlines heading;
    if (heads > 0) {
      auto& p = std::get<Paragraph>(children.front().node);
      heading = std::move(std::get<EndoSimmere>(p.inlines.front().node).children);
      children.erase(children.begin());
      --heads;
    }
    if (!heading.empty())
      blocks_.push_back(make_para_block(kDivisionSymbols[division_], true, std::move(heading), std::move(children)));
    else
      splice(children, heads);
  }

  // Blocks of a child join this list, `heads` of them heads from the first on.
  void splice(Blocks& blocks, std::size_t heads) {
    if (leading_heads_ == count()) leading_heads_ += heads;
    append_blocks(blocks_, std::move(blocks));
  }

  void read_division(TeiReader& r, const xml::Open& open) {
    std::string_view type = find_attribute_value(open, "type").value_or(std::string_view());
    if (type == "part" || type == "book")
      division_ = 0;
    else if (type == "canto" || type == "chapter")
      division_ = 1;
    else
      division_ = static_cast<std::size_t>(std::min<std::uint64_t>(level_, 4)) + 1;
    // A division of a list that streams streams too, once it is settled.
    if (streams()) {
      auto child = std::make_unique<BlocksFrame>("div", division_, top_, true);
      child->symbol_ = division_;
      return open_child(r, std::move(child), Pending::Division, r.at + 1);
    }
    open_child(r, blocks_frame("div", division_), Pending::Division, r.at + 1);
  }

  void read_ab(TeiReader& r) {
    const xml::Open* first = open_at(r.w, first_significant(r.w, r.at + 1));
    if (first == nullptr || (first->name != "l" && first->name != "lg")) return read_inline_block(r, Shape::Paragraph);
    open_child(r, ab_verse_frame(), Pending::AbVerse, r.at + 1);
  }

  void read_paragraph(TeiReader& r) {
    std::size_t first = first_significant(r.w, r.at + 1);
    if (is_open_named(r.w, first, "said") && said_fills_paragraph(r.w, first))
      return open_child(r, said_frame(), Pending::OneBlock, first);
    read_inline_block(r, Shape::Paragraph);
  }

  // A quotation of blocks opens on the sink at once: nothing in it is
  // known only at its end.
  void read_quote_blocks(TeiReader& r, std::string_view name) {
    Block quote = make_para_block("\"", true, {}, {});
    top_->open(quote);
    auto child = std::make_unique<BlocksFrame>(name, 0, top_);
    child->division_kind_ = Division::Section;
    open_child(r, std::move(child), Pending::Quote, r.at + 1);
  }

  void read_milestone_block(TeiReader& r) {
    if (std::optional<Milestone> m = milestone_of(r.w, std::get<xml::Open>(r.w.tokens[r.at]))) {
      Inlines in;
      in.push_back(Inline{std::move(*m)});
      blocks_.push_back(make_paragraph(std::move(in)));
    }
    r.at = skip_whole(r.w, r.at);
  }

  // Elements whose reader gives one block.
  void read_one_block(TeiReader& r, const xml::Open& open) {
    std::string_view n = open.name;
    std::size_t after = r.at + 1;
    TopBlocks* top = streams() ? top_ : nullptr;
    if (n == "epigraph") return open_child(r, epigraph_frame(top), Pending::OneBlock, after);
    if (n == "cit") return open_child(r, cit_frame(top), Pending::OneBlock, after);
    if (n == "table") return open_child(r, table_frame(streams() ? top_ : nullptr), Pending::OneBlock, after);
    if (n == "list") return open_child(r, list_frame(open, streams() ? top_ : nullptr), Pending::OneBlock, after);
    if (n == "figure") return open_child(r, figure_frame(open), Pending::OneBlock, after);
    open_child(r, said_frame(), Pending::OneBlock, r.at);
  }

  // Speeches, cast lists, closers and openers: their blocks join this list.
  void read_spliced(TeiReader& r, const xml::Open& open) {
    std::string_view n = open.name;
    TopBlocks* top = streams() ? top_ : nullptr;
    std::unique_ptr<TeiFrame> child = n == "sp"         ? speech_frame(level_, top)
                                      : n == "castList" ? cast_list_frame(top)
                                                        : blocks_frame(n, level_);
    open_child(r, std::move(child), Pending::Spliced, r.at + 1);
  }

  void read_element(TeiReader& r) {
    TeiWalk& w = r.w;
    std::size_t i = r.at;
    const xml::Open& open = std::get<xml::Open>(w.tokens[i]);
    switch (block_kind_of(open.name)) {
      case BlockKind::Paragraph:
        if (open.self_closing()) break;
        return read_paragraph(r);
      case BlockKind::Division: return read_division(r, open);
      case BlockKind::Ab: return read_ab(r);
      case BlockKind::PlainInlines: return read_inline_block(r, Shape::Paragraph);
      case BlockKind::CompositionDate: return read_inline_block(r, Shape::CompositionDate);
      case BlockKind::Annotation: return read_inline_block(r, Shape::Annotation);
      case BlockKind::Stage: return read_inline_block(r, Shape::StageDirection);
      case BlockKind::Head:
        if (open.self_closing()) break;
        return read_inline_block(r, Shape::Head);
      case BlockKind::Milestone: return read_milestone_block(r);
      case BlockKind::Line:
        return open_child(r, std::make_unique<LineRunFrame>(streams() ? top_ : nullptr), Pending::BlockAndHoisted, i);
      case BlockKind::LineGroup:
        return open_child(r, lg_frame(streams() ? top_ : nullptr), Pending::BlockAndHoisted, i + 1);
      case BlockKind::OneBlock: return read_one_block(r, open);
      case BlockKind::Quote:
        if (streams() && quote_holds_blocks(w, i + 1)) return read_quote_blocks(r, open.name);
        return open_child(r, quote_body_frame(open.name), Pending::Quote, i + 1);
      case BlockKind::Note:
        if (open.self_closing()) break;
        return open_child(r, note_body_frame(), Pending::Note, i + 1);
      case BlockKind::Spliced: return read_spliced(r, open);
      case BlockKind::StartTagOnly: r.at = pass_start_tag(w, i); return;
      case BlockKind::SkippedWhole: r.at = skip_whole(w, i); return;
      case BlockKind::Unknown: raise_unsupported(w.tokens[i], "at block level");
    }
    r.at = i + 1;  // a self-closing p, head or note
  }
};

}  // namespace

std::vector<std::string> type_genoses(std::string_view text) {
  std::vector<std::string> out;
  if (auto genos = genos_for_info_word(ascii_lowercase(text))) out.push_back(std::move(*genos));
  return out;
}

bool said_fills_paragraph(const TeiWalk& w, std::size_t said) {
  // A self-closing said never closes; answering at once keeps a run of them
  // from scanning the rest of the document each.
  if (const xml::Open* open = open_at(w, said); open == nullptr || open->self_closing()) return false;
  std::size_t depth = 0;
  for (std::size_t i = said; w.has(i); ++i) {
    if (const xml::Open* open = open_at(w, i)) {
      if (open->name == "said" && !open->self_closing()) ++depth;
    } else if (is_close_named(w, i, "said")) {
      if (depth > 0 && --depth == 0) return is_close_named(w, first_significant(w, i + 1), "p");
    }
  }
  return false;
}

std::unique_ptr<TeiFrame> blocks_frame(std::string_view end, std::uint64_t level) {
  return std::make_unique<BlocksFrame>(end, level);
}

std::unique_ptr<TeiFrame> blocks_frame_to(std::string_view end, std::uint64_t level, TopBlocks& top, bool closes) {
  auto frame = std::make_unique<BlocksFrame>(end, level, &top);
  if (closes) frame->close_on_end();
  return frame;
}

BlocksRead parse_tei_blocks(TeiWalk& w, std::size_t start, std::string_view end, std::uint64_t level,
                            NoteCounter& notes) {
  TeiReader reader(w, notes);
  TeiResult read = reader.run(blocks_frame(end, level), start);
  return {std::move(read.blocks), reader.at};
}

std::size_t read_tei_body(TeiWalk& w, std::size_t start, NoteCounter& notes, TopBlocks& top) {
  TeiReader reader(w, notes);
  reader.releases = true;
  TeiResult read = reader.run(std::make_unique<BlocksFrame>("body", 0, &top), start);
  top.take(read.blocks);
  return reader.at;
}

}  // namespace velra::tei
