#include "parser/outline.h"

#include <algorithm>
#include <utility>

#include "lib/limits.h"

namespace velra {

namespace {

// ---- blocks ----------------------------------------------------------------

std::vector<OutlineBlock> convert_outline_entries(std::vector<OutlineEntry>& entries) {
  std::vector<OutlineBlock> blocks;
  blocks.reserve(entries.size());
  for (OutlineEntry& e : entries) {
    OutlineBlock b;
    b.lemma = std::move(e.lemma);
    b.genoses = std::move(e.genoses);
    b.symbol = std::move(e.symbol);
    b.onym = std::move(e.onym);
    b.kind = e.kind;
    b.depth = e.depth;
    b.start = e.start;
    b.end = e.end;
    blocks.push_back(std::move(b));
  }
  return blocks;
}

bool is_englossis(const OutlineBlock& b) { return std::string_view(b.kind) == "englossis"; }

std::optional<std::string> primary_name(const Dialektos& d, const std::string& symbol) {
  auto it = d.sims.find(symbol);
  if (it == d.sims.end()) return std::nullopt;
  return it->second.name;
}

// Names the blocks, which are in document order (parents first). A block
// inside an englossis is named after the englossis's dialektos, the one its
// symbol was read against; an englossis block's own symbol is a dialektos
// id, not a sim symbol, so it has no name.
void collect_outline_blocks(std::vector<OutlineBlock>& blocks, const Dialektos& dialektos,
                            EnglossisDialektoi& inner) {
  struct Open {
    const OutlineBlock* block;
  };
  std::vector<Open> englossis;  // enclosing englossis blocks, innermost last
  for (OutlineBlock& b : blocks) {
    while (!englossis.empty()) {
      const OutlineBlock& top = *englossis.back().block;
      if (top.depth < b.depth && top.start < b.start && b.end <= top.end) break;
      englossis.pop_back();
    }
    if (is_englossis(b)) {
      englossis.push_back({&b});
      continue;
    }
    if (!b.symbol) continue;
    const Dialektos& d =
        englossis.empty() || !englossis.back().block->symbol ? dialektos : inner.get(*englossis.back().block->symbol);
    b.name = primary_name(d, *b.symbol);
  }
}

// ---- lines -------------------------------------------------------------------

// Finds the lines of located items with one cursor that never moves back.
// Within the cursor's line it also remembers where the last item matched,
// so that many items on one long line do not rescan it from its start.
class LineLocator {
 public:
  explicit LineLocator(std::string_view source) {
    std::size_t begin = 0;
    while (begin < source.size()) {
      std::size_t nl = source.find('\n', begin);
      if (nl == std::string_view::npos) {
        lines_.push_back(source.substr(begin));
        break;
      }
      std::size_t end = nl;
      if (end > begin && source[end - 1] == '\r') --end;
      lines_.push_back(source.substr(begin, end - begin));
      begin = nl + 1;
    }
  }

  // The 1-based line of the first line at or after the cursor holding any
  // of the needles, or 0.
  std::uint64_t locate(const std::vector<std::string>& needles) {
    if (cursor_ >= lines_.size()) return 0;
    std::string_view line = lines_[cursor_];
    std::size_t best = first_of(line, needles, offset_, std::string_view::npos);
    // The part of the cursor's line before the last match counts as well.
    if (best == std::string_view::npos) best = first_of(line, needles, 0, offset_);
    if (best != std::string_view::npos) {
      offset_ = best;
      return cursor_ + 1;
    }
    for (std::size_t k = cursor_ + 1; k < lines_.size(); ++k) {
      best = first_of(lines_[k], needles, 0, std::string_view::npos);
      if (best != std::string_view::npos) {
        cursor_ = k;
        offset_ = best;
        return k + 1;
      }
    }
    return 0;
  }

 private:
  // The smallest position p with from <= p < before at which a needle starts.
  static std::size_t first_of(std::string_view line, const std::vector<std::string>& needles, std::size_t from,
                              std::size_t before) {
    std::size_t best = std::string_view::npos;
    for (const std::string& n : needles) {
      std::string_view hay = line;
      if (before != std::string_view::npos) {
        if (before == 0 && !n.empty()) continue;
        hay = line.substr(0, std::min(line.size(), before + n.size() - (n.empty() ? 0 : 1)));
      }
      std::size_t p = hay.find(n, from);
      if (p < best) best = p;
    }
    return best;
  }

  std::vector<std::string_view> lines_;
  std::size_t cursor_ = 0;
  std::size_t offset_ = 0;
};

// ---- located items -------------------------------------------------------------

constexpr char kQuote = '"';

class ItemWalk {
 public:
  ItemWalk(OutlineRecord& rec, std::string_view source, const Dialektos& dialektos, EnglossisDialektoi& inner)
      : rec_(rec), locator_(source), dialektos_(dialektos), inner_(inner) {}

  void collect_located_items(const Blocks& blocks, const std::string* englossis_id) {
    DepthGuard guard(block_depth_, "document");
    for (const Block& b : blocks) {
      if (auto* p = std::get_if<Paragraph>(&b.node)) {
        collect_located_inlines(p->inlines, englossis_id);
      } else if (auto* s = std::get_if<ParaSimmere>(&b.node)) {
        collect_located_inlines(s->lemma, englossis_id);
        collect_located_items(s->children, englossis_id);
        collect_located_inlines(s->hypograph, englossis_id);
      } else if (auto* t = std::get_if<Stichoi>(&b.node)) {
        collect_located_inlines(t->lemma, englossis_id);
        for (const Stanza& stanza : t->stanzas)
          for (const Inlines& line : stanza) collect_located_inlines(line, englossis_id);
        collect_located_inlines(t->hypograph, englossis_id);
      } else if (auto* d = std::get_if<Diaphane>(&b.node)) {
        collect_located_items(d->children, englossis_id);
      } else if (auto* e = std::get_if<Englossis>(&b.node)) {
        collect_located_items(e->children, &e->dialektos_id);
      }
      // Verbatim blocks, references and axioma contents are not walked.
    }
  }

  void collect_located_inlines(const Inlines& inlines, const std::string* englossis_id) {
    DepthGuard guard(inline_depth_, "document");
    for (const Inline& in : inlines) {
      if (auto* s = std::get_if<EndoSimmere>(&in.node)) {
        collect_located_inlines(s->children, englossis_id);
        if (s->suffix.onym) record_onym(*s->suffix.onym);
      } else if (auto* g = std::get_if<EndoDiaphane>(&in.node)) {
        collect_located_inlines(g->children, englossis_id);
      } else if (auto* a = std::get_if<OnymAnchor>(&in.node)) {
        record_onym(a->onym);
      } else if (auto* m = std::get_if<Milestone>(&in.node)) {
        record_milestone(*m);
      } else if (auto* x = std::get_if<Deixis>(&in.node)) {
        record_deixis(*x, englossis_id ? inner_.get(*englossis_id) : dialektos_);
      }
    }
  }

 private:
  void record_located_item(std::vector<LocatedKey>& list, std::string key) {
    std::uint64_t line = locator_.locate(needles_);
    list.push_back({std::move(key), line});
  }

  void record_onym(const std::string& onym) {
    needles_.clear();
    needles_.push_back("(" + onym + ")");
    record_located_item(rec_.onyms, onym);
  }

  void record_milestone(const Milestone& m) {
    std::string key = m.scheme + ":" + m.value;
    std::string body = std::string("(") + kQuote + key + kQuote + ")";
    needles_.clear();
    needles_.push_back("@" + body);
    needles_.push_back("\\" + body);
    record_located_item(rec_.milestones, std::move(key));
  }

  // A deixis is written with the symbol or with any name that leads to it:
  // the sim's own name or one of its glossa names.
  void record_deixis(const Deixis& x, const Dialektos& d) {
    std::string target = "(" + x.onym + ")";
    needles_.clear();
    needles_.push_back(x.symbol + target);
    needles_.push_back("{" + x.symbol + "}" + target);
    auto add_name = [&](const std::string& name) {
      std::string needle = "{" + name + "}" + target;
      if (std::find(needles_.begin(), needles_.end(), needle) == needles_.end()) needles_.push_back(std::move(needle));
    };
    auto sim = d.sims.find(x.symbol);
    if (sim != d.sims.end()) add_name(sim->second.name);
    for (const auto& [lang, glossa] : d.glossai) {
      auto entry = glossa.find(x.symbol);
      if (entry != glossa.end()) add_name(entry->second);
    }
    record_located_item(rec_.deixes, x.symbol + target);
  }

  OutlineRecord& rec_;
  LineLocator locator_;
  const Dialektos& dialektos_;
  EnglossisDialektoi& inner_;
  std::vector<std::string> needles_;
  std::size_t block_depth_ = 0;
  std::size_t inline_depth_ = 0;
};

}  // namespace

OutlineRecord build_outline(const Document& doc, std::vector<OutlineEntry> entries, std::string_view source,
                            const Dialektos& dialektos, const DialektosResolver& resolve) {
  EnglossisDialektoi inner(resolve);
  OutlineRecord rec;
  rec.dialektos = doc.dialektos_id;
  rec.blocks = convert_outline_entries(entries);
  // The parser finishes a block after its children; this gives document
  // order with every parent before its children.
  std::stable_sort(rec.blocks.begin(), rec.blocks.end(), [](const OutlineBlock& a, const OutlineBlock& b) {
    if (a.start != b.start) return a.start < b.start;
    return a.end > b.end;
  });
  collect_outline_blocks(rec.blocks, dialektos, inner);
  for (const OutlineBlock& b : rec.blocks)
    if (b.onym) rec.onyms.push_back({*b.onym, b.end});
  ItemWalk walk(rec, source, dialektos, inner);
  walk.collect_located_items(doc.blocks, nullptr);
  return rec;
}

}  // namespace velra
