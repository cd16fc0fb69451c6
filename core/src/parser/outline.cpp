#include "parser/outline.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib/lines.h"
#include "lib/limits.h"

namespace velra {

const char* outline_kind_name(OutlineKind kind) {
  switch (kind) {
    case OutlineKind::Para: return "para";
    case OutlineKind::Stichoi: return "stichoi";
    case OutlineKind::Diaphane: return "diaphane";
    case OutlineKind::Englossis: return "englossis";
  }
  return "para";
}

OutlineTexts::Ref OutlineTexts::add(std::string_view text) {
  // The texts come from one document of at most 1 GiB: they fit 32-bit
  // offsets many times over.
  if (bytes_.size() + text.size() >= kAbsent) raise(ErrorKind::Message, "the outline's texts are too large");
  Ref ref{static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(text.size())};
  bytes_.append(text);
  return ref;
}

OutlineTexts::List OutlineTexts::add_list(const std::vector<std::string>& texts) {
  List list{static_cast<std::uint32_t>(lists_.size()), static_cast<std::uint32_t>(texts.size())};
  for (const std::string& text : texts) lists_.push_back(add(text));
  return list;
}

std::uint32_t OutlineTexts::add_suffix(const Suffix& suffix) {
  if (suffix.empty()) return 0;
  SuffixTexts texts;
  if (suffix.onym) texts.onym = add(*suffix.onym);
  texts.genoses = add_list(suffix.genoses);
  suffixes_.push_back(texts);
  return static_cast<std::uint32_t>(suffixes_.size());
}

std::uint32_t OutlineTexts::intern(std::string_view text) {
  auto it = intern_index_.find(text);
  if (it != intern_index_.end()) return it->second;
  interned_.push_back(add(text));
  const auto n = static_cast<std::uint32_t>(interned_.size());
  intern_index_.emplace(std::string(text), n);
  return n;
}

namespace {

// ---- blocks ----------------------------------------------------------------

// The parser finishes a block after its children: the blocks are put in
// document order, every parent before its children. The order is found on
// indices, so that each entry is moved once.
std::vector<OutlineBlock> convert_outline_entries(const std::vector<OutlineEntry>& entries) {
  std::vector<std::uint32_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::uint32_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
    const OutlineEntry& a = entries[x];
    const OutlineEntry& b = entries[y];
    if (a.start != b.start) return a.start < b.start;
    return a.end > b.end;
  });
  // Made at its size: the entries grew with room to spare.
  std::vector<OutlineBlock> blocks;
  blocks.reserve(entries.size());
  for (std::uint32_t i : order) blocks.push_back(entries[i]);
  return blocks;
}

bool is_englossis(const OutlineBlock& b) { return b.kind == OutlineKind::Englossis; }

const std::string* primary_name(const Dialektos& d, std::string_view symbol) {
  auto it = d.sims.find(std::string(symbol));
  if (it == d.sims.end()) return nullptr;
  return &it->second.name;
}

// Names the blocks, which are in document order (parents first). A block
// inside an englossis is named after the englossis's dialektos, the one its
// symbol was read against; an englossis block's own symbol is a dialektos
// id, not a sim symbol, so it has no name.
void collect_outline_blocks(std::vector<OutlineBlock>& blocks, OutlineTexts& texts, const Dialektos& dialektos,
                            EnglossisDialektoi& inner) {
  std::vector<const OutlineBlock*> englossis;  // the enclosing ones, innermost last
  for (OutlineBlock& b : blocks) {
    while (!englossis.empty()) {
      const OutlineBlock& top = *englossis.back();
      if (top.depth < b.depth && top.start < b.start && b.end <= top.end) break;
      englossis.pop_back();
    }
    if (is_englossis(b)) {
      englossis.push_back(&b);
    } else if (b.symbol != 0) {
      const OutlineBlock* around = englossis.empty() ? nullptr : englossis.back();
      const Dialektos& d =
          around && around->symbol != 0 ? inner.get(std::string(texts.interned(around->symbol))) : dialektos;
      if (const std::string* name = primary_name(d, texts.interned(b.symbol))) b.name = texts.intern(*name);
    }
  }
}

// ---- lines -------------------------------------------------------------------

// What one located item is searched by: any of the prefixes directly
// followed by the target (every needle of an item ends the same way).
struct Needles {
  std::string target;
  std::vector<std::string> prefixes;
};

// The bracketed words of one line: each "(" ... ")" with no bracket
// between, in order of their text and then of their place, so that whether
// the line holds a target (every target is such a word) costs a lookup, not
// a scan of the line. What a needle was answered stays for the same needle
// again.
class BracketedWords {
 public:
  explicit BracketedWords(std::string_view line) : line_(line) {
    constexpr auto npos = std::string_view::npos;
    for (std::size_t open = line.find('('); open != npos;) {
      const std::size_t next = line.find_first_of("()", open + 1);
      if (next == npos) break;
      if (line[next] == '(') {
        open = next;
        continue;
      }
      // A line of a text within the size limit keeps its offsets in 32 bits.
      words_.push_back(Word{static_cast<std::uint32_t>(open), static_cast<std::uint32_t>(next + 1 - open)});
      open = line.find('(', next + 1);
    }
    std::sort(words_.begin(), words_.end(),
              [&](const Word& a, const Word& b) { return before(text(a), a.pos, text(b), b.pos); });
  }

  static bool is_word(std::string_view target) {
    return target.size() >= 2 && target.front() == '(' && target.back() == ')' &&
           target.substr(1, target.size() - 2).find_first_of("()") == std::string_view::npos;
  }

  // Whether the target, a word, stands in the line right after one of the
  // prefixes.
  bool holds(const Needles& needles) {
    std::string key = needles.target;
    for (const std::string& prefix : needles.prefixes) {
      key += '\0';
      key += prefix;
    }
    auto [answer, fresh] = answers_.try_emplace(std::move(key), false);
    if (!fresh) return answer->second;
    std::string_view target = needles.target;
    auto w = std::lower_bound(words_.begin(), words_.end(), target,
                              [&](const Word& a, std::string_view t) { return before(text(a), a.pos, t, 0); });
    for (; w != words_.end() && text(*w) == target; ++w)
      for (const std::string& prefix : needles.prefixes)
        if (w->pos >= prefix.size() && line_.compare(w->pos - prefix.size(), prefix.size(), prefix) == 0)
          return answer->second = true;
    return false;
  }

 private:
  struct Word {
    std::uint32_t pos;
    std::uint32_t length;
  };
  std::string_view text(const Word& w) const { return line_.substr(w.pos, w.length); }
  static bool before(std::string_view a, std::size_t a_pos, std::string_view b, std::size_t b_pos) {
    if (a.size() != b.size()) return a.size() < b.size();
    const int c = std::memcmp(a.data(), b.data(), a.size());
    return c != 0 ? c < 0 : a_pos < b_pos;
  }

  std::string_view line_;
  std::vector<Word> words_;
  std::unordered_map<std::string, bool> answers_;
};

// Finds the lines of located items with one cursor that never moves back.
// Within the cursor's line it also remembers where the last item matched,
// so that many items on one long line do not rescan it from its start; once
// the searches there have cost the line's length, its words are indexed.
class LineLocator {
 public:
  // The outline cuts lines as definition files do: one "\r" before a "\n"
  // goes with it.
  explicit LineLocator(std::string_view source) : lines_(source, CarriageReturns::BeforeLineFeed) {}

  // The 1-based number of the first line at or after the cursor that holds
  // any of the needles, or 0.
  std::uint64_t locate_line(const Needles& needles) {
    if (cursor_ >= lines_.size()) return 0;
    if (in_cursor_line(needles)) return cursor_ + 1;
    for (std::size_t k = cursor_ + 1; k < lines_.size(); ++k) {
      const std::size_t at = first_match(lines_[k], needles, 0, std::string_view::npos);
      if (at != std::string_view::npos) {
        cursor_ = k;
        offset_ = at;
        scanned_ = at;
        words_.reset();
        return k + 1;
      }
    }
    return 0;
  }

 private:
  // Whether the cursor's line holds the needles anywhere: searched from the
  // last match on, then before it (the whole line counts), until its words
  // are indexed.
  bool in_cursor_line(const Needles& needles) {
    constexpr auto npos = std::string_view::npos;
    std::string_view line = lines_[cursor_];
    if (words_ && BracketedWords::is_word(needles.target)) return words_->holds(needles);
    std::size_t at = first_match(line, needles, offset_, npos);
    scanned_ += (at == npos ? line.size() : at) - offset_;
    if (at == npos) {
      at = first_match(line, needles, 0, offset_);
      scanned_ += at == npos ? line.size() : at;
    }
    if (at != npos) offset_ = at;
    if (!words_ && scanned_ > line.size()) words_.emplace(line);
    return at != npos;
  }

  // The first position p, from <= p < before, where the target occurs right
  // after one of the prefixes.
  static std::size_t first_match(std::string_view line, const Needles& needles, std::size_t from,
                                 std::size_t before) {
    for (std::size_t p = line.find(needles.target, from); p != std::string_view::npos && p < before;
         p = line.find(needles.target, p + 1)) {
      for (const std::string& prefix : needles.prefixes)
        if (p >= prefix.size() && line.compare(p - prefix.size(), prefix.size(), prefix) == 0) return p;
    }
    return std::string_view::npos;
  }

  TextLines lines_;
  std::size_t cursor_ = 0;
  std::size_t offset_ = 0;   // a target position in the cursor's line
  std::size_t scanned_ = 0;  // what the searches in the cursor's line have cost
  std::optional<BracketedWords> words_;
};

// ---- located items -------------------------------------------------------------

constexpr char kQuote = '"';

class ItemWalk {
 public:
  ItemWalk(OutlineRecord& rec, std::string_view source) : rec_(rec), locator_(source) {}

  // Walks a lemma or hypograph in document order, the lists still to be
  // walked on a heap stack, innermost last: nesting costs no stack frames.
  // `d` is the dialektos its deixes were read in. False when a list lies too
  // deep; the caller reports it.
  [[nodiscard]] bool collect_located_items(const Inlines& inlines, const Dialektos& d) {
    later(inlines, 1);
    while (!pending_.empty()) {
      Pending& top = pending_.back();
      if (!top.entered) {
        top.entered = true;
        if (top.depth > kMaxNestingDepth + 1) {
          pending_.clear();
          return false;
        }
      }
      const std::size_t depth = top.depth;
      if (top.onym_after != nullptr) {
        const std::string* onym = top.onym_after;
        pending_.pop_back();
        record_onym(*onym);
      } else {
        if (top.next == top.inlines->size()) {
          pending_.pop_back();
          continue;
        }
        visit((*top.inlines)[top.next++], d, depth);
      }
    }
    return true;
  }

  // What a node of a paragraph or line locates, as the stream hands it on.
  void leaf(const Inline& in, const Dialektos& d) {
    if (auto* a = std::get_if<OnymAnchor>(&in.node)) {
      record_onym(a->onym);
    } else if (auto* m = std::get_if<Milestone>(&in.node)) {
      record_milestone(*m);
    } else if (auto* x = std::get_if<Deixis>(&in.node)) {
      record_deixis(*x, d);
    }
  }
  void record_onym(const std::string& onym) {
    needles_.target = "(" + onym + ")";
    needles_.prefixes.assign(1, std::string());
    record_located_item(rec_.onyms, onym);
  }

 private:
  // A list of inlines with its depth among the lists of its kind, or an
  // onym to record once the lists above it are walked.
  struct Pending {
    const Inlines* inlines;
    const std::string* onym_after;
    std::size_t depth;
    std::size_t next = 0;
    bool entered = false;
  };

  void later(const Inlines& list, std::size_t depth) { pending_.push_back(Pending{&list, nullptr, depth}); }

  // Axioma contents are not walked.
  void visit(const Inline& in, const Dialektos& d, std::size_t depth) {
    if (auto* s = std::get_if<EndoSimmere>(&in.node)) {
      // The onym of the suffix comes after the children in the text.
      if (s->suffix.onym) pending_.push_back(Pending{nullptr, &*s->suffix.onym, depth, 0, true});
      later(s->children, depth + 1);
    } else if (auto* g = std::get_if<EndoDiaphane>(&in.node)) {
      later(g->children, depth + 1);
    } else {
      leaf(in, d);
    }
  }

  void record_located_item(std::vector<LocatedKey>& list, std::string key) {
    std::uint64_t line = locator_.locate_line(needles_);
    list.push_back({std::move(key), line});
  }

  void record_milestone(const Milestone& m) {
    std::string key = m.scheme + ":" + m.value;
    needles_.target = std::string("(") + kQuote + key + kQuote + ")";
    needles_.prefixes.assign({"@", "\\"});
    record_located_item(rec_.milestones, std::move(key));
  }

  // A deixis is written with the symbol or with any name that leads to it:
  // the sim's own name or one of its glossa names.
  void record_deixis(const Deixis& x, const Dialektos& d) {
    needles_.target = "(" + x.onym + ")";
    needles_.prefixes.assign({x.symbol, "{" + x.symbol + "}"});
    auto add_name = [&](const std::string& name) {
      std::string prefix = "{" + name + "}";
      if (std::find(needles_.prefixes.begin(), needles_.prefixes.end(), prefix) == needles_.prefixes.end())
        needles_.prefixes.push_back(std::move(prefix));
    };
    auto sim = d.sims.find(x.symbol);
    if (sim != d.sims.end()) add_name(sim->second.name);
    for (const auto& [lang, glossa] : d.glossai) {
      auto entry = glossa.find(x.symbol);
      if (entry != glossa.end()) add_name(entry->second);
    }
    record_located_item(rec_.deixes, x.symbol + needles_.target);
  }

  OutlineRecord& rec_;
  LineLocator locator_;
  Needles needles_;
  std::vector<Pending> pending_;
};

// The blocks of the outline, named, in document order, with their onyms.
void outline_blocks(OutlineRecord& rec, std::vector<OutlineEntry> entries, const Dialektos& dialektos,
                    EnglossisDialektoi& inner) {
  rec.blocks = convert_outline_entries(entries);
  entries = {};
  collect_outline_blocks(rec.blocks, rec.texts, dialektos, inner);
  for (const OutlineBlock& b : rec.blocks)
    if (OutlineTexts::Ref onym = rec.texts.suffix(b.suffix).onym; onym.present())
      rec.onyms.push_back({std::string(rec.texts.get(onym)), b.end});
}

}  // namespace

struct OutlineStream::Walker {
  EnglossisDialektoi inner;
  OutlineRecord items;  // the located items, in document order
  ItemWalk walk;
  // Once a list lay too deep the outline fails; that is told only after
  // the whole document is read, so that its errors come first, and nothing
  // more is walked.
  bool too_deep = false;
  // The lists of blocks open, innermost last: each with the dialektos its
  // deixes are read in, and its depth among the lists of blocks.
  struct Level {
    const Dialektos* d;
    std::size_t depth;
  };
  std::vector<Level> levels;
  // Containers open inside an axioma, whose contents are not walked, it
  // among them; groups the same in the paragraph or line being read.
  std::size_t skipped = 0;
  std::size_t skipped_groups = 0;
  // The groups open in the paragraph or line being read, as their lists'
  // depth counted from the flow's own list (1), and the onyms of their
  // suffixes (none where a group has none), which come after their
  // contents.
  std::size_t group_depth = 1;

  Walker(std::string_view source, const DialektosResolver& resolve) : inner(resolve), walk(items, source) {}

  bool walking() const { return !too_deep && skipped == 0; }
  const Dialektos& dialektos() const { return *levels.back().d; }
  void line(const Inlines& inlines) {
    if (!walk.collect_located_items(inlines, dialektos())) too_deep = true;
  }
  void enter(const Dialektos& d) {
    const std::size_t depth = levels.back().depth + 1;
    if (depth > kMaxNestingDepth + 1) too_deep = true;
    levels.push_back(Level{&d, depth});
  }
  void flow() {
    group_depth = 1;
    skipped_groups = 0;
  }
};

OutlineStream::OutlineStream(std::string_view source, const DialektosResolver& resolve)
    : walker_(std::make_unique<Walker>(source, resolve)) {}

OutlineStream::~OutlineStream() = default;

void OutlineStream::header(const Document& doc) {
  dialektos_id_ = doc.dialektos_id;
  walker_->levels.assign(1, Walker::Level{&walker_->inner.get(doc.dialektos_id), 1});
}

void OutlineStream::open(Block& opening) {
  Walker& w = *walker_;
  if (!w.walking()) {
    if (!w.too_deep) ++w.skipped;
    return;
  }
  if (auto* p = std::get_if<ParaSimmere>(&opening.node)) {
    w.line(p->lemma);
    if (w.too_deep) return;
    w.enter(w.dialektos());
  } else if (auto* e = std::get_if<Englossis>(&opening.node)) {
    w.enter(w.inner.get(e->dialektos_id));
  } else if (std::holds_alternative<ParaAxioma>(opening.node)) {
    w.skipped = 1;
  } else {
    w.enter(w.dialektos());
  }
}

void OutlineStream::close(Block& closing) {
  Walker& w = *walker_;
  if (w.too_deep) return;
  if (w.skipped > 0) {
    --w.skipped;
    return;
  }
  w.levels.pop_back();
  if (auto* p = std::get_if<ParaSimmere>(&closing.node)) w.line(p->hypograph);
}

void OutlineStream::open_paragraph() { walker_->flow(); }
void OutlineStream::open_lemma() { walker_->flow(); }
void OutlineStream::open_hypograph() { walker_->flow(); }
void OutlineStream::open_line() { walker_->flow(); }

void OutlineStream::open_stichoi(Block& opening) {
  Walker& w = *walker_;
  if (w.walking()) w.line(std::get<Stichoi>(opening.node).lemma);
}

void OutlineStream::close_stichoi(Block& closing) {
  Walker& w = *walker_;
  if (w.walking()) w.line(std::get<Stichoi>(closing.node).hypograph);
}

void OutlineStream::leaf(Inline& node) {
  Walker& w = *walker_;
  if (w.walking() && w.skipped_groups == 0) w.walk.leaf(node, w.dialektos());
}

void OutlineStream::open_group(Inline& opening) {
  Walker& w = *walker_;
  if (!w.walking()) return;
  if (w.skipped_groups > 0 || std::holds_alternative<EndoAxioma>(opening.node)) {
    ++w.skipped_groups;
  } else if (++w.group_depth > kMaxNestingDepth + 1) {
    w.too_deep = true;
  }
}

void OutlineStream::close_group(Inline& closing) {
  Walker& w = *walker_;
  if (!w.walking()) return;
  if (w.skipped_groups > 0) {
    --w.skipped_groups;
    return;
  }
  --w.group_depth;
  if (auto* e = std::get_if<EndoSimmere>(&closing.node))
    if (e->suffix.onym) w.walk.record_onym(*e->suffix.onym);
}

OutlineRecord OutlineStream::finish(std::vector<OutlineEntry> entries, OutlineTexts texts,
                                    const Dialektos& dialektos) {
  OutlineRecord rec;
  rec.dialektos = std::move(dialektos_id_);
  rec.texts = std::move(texts);
  outline_blocks(rec, std::move(entries), dialektos, walker_->inner);
  if (walker_->too_deep) raise_too_deep("document");
  OutlineRecord& items = walker_->items;
  rec.onyms.insert(rec.onyms.end(), std::make_move_iterator(items.onyms.begin()),
                   std::make_move_iterator(items.onyms.end()));
  rec.milestones = std::move(items.milestones);
  rec.deixes = std::move(items.deixes);
  return rec;
}

}  // namespace velra
