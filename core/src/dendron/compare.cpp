#include "dendron/compare.h"

#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "dendron/writer.h"

namespace velra {

namespace {

// An inline list as the reader would give it back: neighbouring texts as
// one, empty texts dropped.
struct Item {
  std::string text;  // a text, when `node` is null
  const Inline* node = nullptr;
};

std::vector<Item> items_of(const Inlines& list) {
  std::vector<Item> items;
  for (const Inline& in : list) {
    if (const auto* t = std::get_if<PlainText>(&in.node)) {
      if (t->text.empty()) continue;
      if (!items.empty() && items.back().node == nullptr) items.back().text += std::string_view(t->text);
      else items.push_back(Item{std::string(t->text), nullptr});
      continue;
    }
    items.push_back(Item{{}, &in});
  }
  return items;
}

// The stanzas as their lines are written: a line that writes nothing breaks
// the stanza, and an empty stanza is none.
std::vector<std::vector<const Inlines*>> stanzas_of(const std::vector<Stanza>& stanzas) {
  std::vector<std::vector<const Inlines*>> out;
  for (const Stanza& stanza : stanzas) {
    out.emplace_back();
    for (const Inlines& line : stanza) {
      if (writes_nothing(line)) out.emplace_back();
      else out.back().push_back(&line);
    }
  }
  std::erase_if(out, [](const auto& s) { return s.empty(); });
  return out;
}

std::vector<const Block*> blocks_of(const Blocks& list) {
  std::vector<const Block*> out;
  for (const Block& b : list) {
    const auto* p = std::get_if<Paragraph>(&b.node);
    if (p == nullptr || !writes_nothing(p->inlines)) out.push_back(&b);
  }
  return out;
}

bool same_suffix(const Suffix& a, const Suffix& b) {
  if (a.onym.has_value() != b.onym.has_value() || (a.onym && *a.onym != *b.onym)) return false;
  return static_cast<const SuffixGenoses::List&>(a.genoses) == static_cast<const SuffixGenoses::List&>(b.genoses);
}

bool same_taxis(const Taxis& a, const Taxis& b) {
  return a.state == b.state && (a.state != Taxis::State::Number || a.number == b.number);
}

// The work still to do, kept on the heap: trees nest a thousand levels deep.
struct Task {
  const Blocks* blocks_a = nullptr;
  const Blocks* blocks_b = nullptr;
  const Inlines* inlines_a = nullptr;
  const Inlines* inlines_b = nullptr;
  bool line = false;  // a lemma or hypograph: one that writes nothing is none
  std::string where;
};

class Comparer {
 public:
  std::string run(const Document& a, const Document& b) {
    if (a.dialektos_id != b.dialektos_id) return "dialektos id `" + a.dialektos_id + "` / `" + b.dialektos_id + "`";
    if (a.version != b.version) return "version";
    tasks_.push_back(Task{&a.blocks, &b.blocks, nullptr, nullptr, false, "body"});
    while (!tasks_.empty()) {
      Task t = std::move(tasks_.back());
      tasks_.pop_back();
      std::string diff = t.blocks_a ? blocks(*t.blocks_a, *t.blocks_b, t.where)
                                    : inlines(*t.inlines_a, *t.inlines_b, t.line, t.where);
      if (!diff.empty()) return diff;
    }
    return {};
  }

 private:
  void push(const Blocks& a, const Blocks& b, std::string where) {
    tasks_.push_back(Task{&a, &b, nullptr, nullptr, false, std::move(where)});
  }
  void push(const Inlines& a, const Inlines& b, std::string where, bool line = false) {
    tasks_.push_back(Task{nullptr, nullptr, &a, &b, line, std::move(where)});
  }

  std::string blocks(const Blocks& la, const Blocks& lb, const std::string& where) {
    std::vector<const Block*> a = blocks_of(la), b = blocks_of(lb);
    if (a.size() != b.size())
      return where + ": " + std::to_string(a.size()) + " blocks / " + std::to_string(b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      std::string at = where + " > block " + std::to_string(i);
      if (a[i]->node.index() != b[i]->node.index()) return at + ": another kind of block";
      if (!block(*a[i], *b[i], at)) return at + ": fields differ";
    }
    return {};
  }

  // Compares the block's own fields and queues its lists.
  bool block(const Block& x, const Block& y, const std::string& at) {
    return std::visit(
        [&](const auto& a) -> bool {
          using T = std::decay_t<decltype(a)>;
          const T& b = std::get<T>(y.node);
          if constexpr (std::is_same_v<T, Paragraph>) {
            push(a.inlines, b.inlines, at, true);
            return true;
          } else if constexpr (std::is_same_v<T, ParaSimmere>) {
            if (a.symbol != b.symbol || a.bracket_matching != b.bracket_matching || !same_taxis(a.taxis, b.taxis) ||
                !same_suffix(a.suffix, b.suffix))
              return false;
            push(a.lemma, b.lemma, at + " lemma", true);
            push(a.hypograph, b.hypograph, at + " hypograph", true);
            push(a.children, b.children, at);
            return true;
          } else if constexpr (std::is_same_v<T, Stichoi>) {
            if (a.symbol != b.symbol || a.bracket_matching != b.bracket_matching || !same_suffix(a.suffix, b.suffix))
              return false;
            // A line block's taxis is never written.
            if (a.symbol && !same_taxis(a.taxis, b.taxis)) return false;
            auto sa = stanzas_of(a.stanzas), sb = stanzas_of(b.stanzas);
            if (sa.size() != sb.size()) return false;
            for (std::size_t i = 0; i < sa.size(); ++i) {
              if (sa[i].size() != sb[i].size()) return false;
              for (std::size_t j = 0; j < sa[i].size(); ++j)
                push(*sa[i][j], *sb[i][j], at + " stanza " + std::to_string(i) + " line " + std::to_string(j));
            }
            push(a.lemma, b.lemma, at + " lemma", true);
            push(a.hypograph, b.hypograph, at + " hypograph", true);
            return true;
          } else if constexpr (std::is_same_v<T, Diaphane>) {
            if (!same_suffix(a.suffix, b.suffix)) return false;
            push(a.children, b.children, at);
            return true;
          } else if constexpr (std::is_same_v<T, MonadEnlexis>) {
            return a.text == b.text && same_suffix(a.suffix, b.suffix);
          } else if constexpr (std::is_same_v<T, Englossis>) {
            if (a.dialektos_id != b.dialektos_id || !same_suffix(a.suffix, b.suffix)) return false;
            push(a.children, b.children, at);
            return true;
          } else if constexpr (std::is_same_v<T, Enmedia> || std::is_same_v<T, Anaphor> ||
                               std::is_same_v<T, AnaphorEnlexis>) {
            return a.path == b.path;
          } else if constexpr (std::is_same_v<T, EnmediaHash>) {
            return a.hash == b.hash;
          } else if constexpr (std::is_same_v<T, ParaAxioma>) {
            if (a.onym != b.onym) return false;
            push(a.children, b.children, at);
            return true;
          } else if constexpr (std::is_same_v<T, BlockAxiomaRef>) {
            return a.reference == b.reference && a.enlexis == b.enlexis;
          }
        },
        x.node);
  }

  std::string inlines(const Inlines& la, const Inlines& lb, bool line, const std::string& where) {
    if (line && writes_nothing(la) && writes_nothing(lb)) return {};
    std::vector<Item> a = items_of(la), b = items_of(lb);
    if (a.size() != b.size())
      return where + ": " + std::to_string(a.size()) + " inlines / " + std::to_string(b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      std::string at = where + " > inline " + std::to_string(i);
      if ((a[i].node == nullptr) != (b[i].node == nullptr) ||
          (a[i].node && a[i].node->node.index() != b[i].node->node.index()))
        return at + ": another kind of inline";
      if (a[i].node == nullptr) {
        if (a[i].text != b[i].text) return at + ": text `" + a[i].text + "` / `" + b[i].text + "`";
        continue;
      }
      if (!inline_node(*a[i].node, *b[i].node, at)) return at + ": fields differ";
    }
    return {};
  }

  bool inline_node(const Inline& x, const Inline& y, const std::string& at) {
    return std::visit(
        [&](const auto& a) -> bool {
          using T = std::decay_t<decltype(a)>;
          const T& b = std::get<T>(y.node);
          if constexpr (std::is_same_v<T, PlainText>) {
            return a.text == b.text;
          } else if constexpr (std::is_same_v<T, EndoSimmere>) {
            if (a.symbol != b.symbol || a.bracket_matching != b.bracket_matching || !same_suffix(a.suffix, b.suffix))
              return false;
            push(a.children, b.children, at);
            return true;
          } else if constexpr (std::is_same_v<T, EndoEnlexis>) {
            return a.text == b.text && same_suffix(a.suffix, b.suffix);
          } else if constexpr (std::is_same_v<T, EndoDiaphane>) {
            if (!same_suffix(a.suffix, b.suffix)) return false;
            push(a.children, b.children, at);
            return true;
          } else if constexpr (std::is_same_v<T, Monosim>) {
            return a.symbol == b.symbol && a.param == b.param && same_suffix(a.suffix, b.suffix);
          } else if constexpr (std::is_same_v<T, OnymAnchor>) {
            return a.onym == b.onym;
          } else if constexpr (std::is_same_v<T, Milestone>) {
            return a.scheme == b.scheme && a.value == b.value && same_suffix(a.suffix, b.suffix);
          } else if constexpr (std::is_same_v<T, Deixis>) {
            return a.symbol == b.symbol && a.onym == b.onym && same_suffix(a.suffix, b.suffix);
          } else if constexpr (std::is_same_v<T, EndoAxioma>) {
            if (a.onym != b.onym) return false;
            push(a.children, b.children, at);
            return true;
          } else if constexpr (std::is_same_v<T, InlineAxiomaRef>) {
            return a.reference == b.reference && a.enlexis == b.enlexis;
          }
        },
        x.node);
  }

  std::vector<Task> tasks_;
};

}  // namespace

std::string tree_difference(const Document& a, const Document& b) { return Comparer().run(a, b); }

}  // namespace velra
