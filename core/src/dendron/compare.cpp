#include "dendron/compare.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "dendron/writer.h"
#include "dialektos/lexical.h"

namespace velra {

namespace {

// An inline list as the reader would give it back: neighbouring texts as
// one, empty texts dropped.
struct Item {
  std::string text;  // a text, when `node` is null; a piece's text when `suffix` is set
  const Inline* node = nullptr;
  const Suffix* suffix = nullptr;  // a piece of a verbatim span, with the span's suffix when it is the last
};

// A verbatim span in the pieces a cut may leave of it: cut after a quote
// before two sigils, and at each line break, which stands between the
// pieces as text (or ends the piece before it).
void add_span_pieces(const EndoEnlexis& span, std::vector<Item>& items) {
  static const Suffix none;
  auto add_text = [&](std::string_view t) {
    if (!items.empty() && items.back().node == nullptr && items.back().suffix == nullptr) items.back().text += t;
    else items.push_back(Item{std::string(t)});
  };
  const std::string_view text = span.text;
  std::size_t start = 0;
  for (std::size_t q = 0; q < text.size(); ++q) {
    const bool quote = text[q] == '"' && text.substr(q + 1, 2) == "@@";
    if (!quote && text[q] != '\n') continue;
    const std::size_t end = quote ? q + 1 : q;
    if (end > start) {
      items.push_back(Item{std::string(text.substr(start, end - start)), nullptr, &none});
    }
    if (!quote) add_text("\n");
    start = end + (quote ? 0 : 1);
  }
  // A span that ends in a line break leaves no piece after it: the break
  // may be kept in it, where a break written as text would make a blank line.
  if (start < text.size() || !span.suffix.empty() || text.empty())
    items.push_back(Item{std::string(text.substr(start)), nullptr, &span.suffix});
}

std::vector<Item> items_of(const Inlines& list, bool split_spans) {
  std::vector<Item> items;
  for (const Inline& in : list) {
    if (const auto* t = std::get_if<PlainText>(&in.node)) {
      if (t->text.empty()) continue;
      if (!items.empty() && items.back().node == nullptr && items.back().suffix == nullptr)
        items.back().text += std::string_view(t->text);
      else items.push_back(Item{std::string(t->text), nullptr});
      continue;
    }
    if (const auto* span = std::get_if<EndoEnlexis>(&in.node); span && split_spans) {
      add_span_pieces(*span, items);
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
  explicit Comparer(bool split_spans = false) : split_spans_(split_spans) {}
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
    std::vector<Item> a = items_of(la, split_spans_), b = items_of(lb, split_spans_);
    if (a.size() != b.size())
      return where + ": " + std::to_string(a.size()) + " inlines / " + std::to_string(b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      std::string at = where + " > inline " + std::to_string(i);
      if ((a[i].node == nullptr) != (b[i].node == nullptr) || (a[i].suffix == nullptr) != (b[i].suffix == nullptr) ||
          (a[i].node && a[i].node->node.index() != b[i].node->node.index()))
        return at + ": another kind of inline";
      if (a[i].node == nullptr) {
        if (a[i].text != b[i].text) return at + ": text `" + a[i].text + "` / `" + b[i].text + "`";
        if (a[i].suffix && !same_suffix(*a[i].suffix, *b[i].suffix)) return at + ": fields differ";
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
  bool split_spans_;
};

// The places where a tree's verbatim spans can be cut (the line breaks in
// them and the quotes before two sigils), and how many of them no spelling
// keeps whole.
class CutCounter {
 public:
  CutCounter(const SpanCutRules* rules, std::string dialektos_id) : rules_(rules) {
    lists_.push_back(List{nullptr, nullptr, std::move(dialektos_id)});
  }

  // `blocks`: the document's.
  void run(const Blocks& blocks) {
    lists_.back().blocks = &blocks;
    while (!lists_.empty()) {
      List list = std::move(lists_.back());
      lists_.pop_back();
      blocks_of_list(list);
    }
  }

  std::size_t places = 0;  // line breaks and quotes in spans
  std::size_t needed = 0;  // of those, the ones the writer has to cut
  std::size_t both_closers = 0;  // of those, in containers whose lines begin with both closers

 private:
  struct List {
    const Blocks* blocks;
    const Block* container;  // the block whose children these are (null: the document's)
    std::string dialektos_id;
  };

  void blocks_of_list(const List& list) {
    // The closers that a line of a paragraph here may begin with, in the
    // container's one spelling or in its two (symbol and braced name).
    std::string fixed, symbol_closer, braced_closer;
    if (list.container) {
      std::visit(
          [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, Diaphane>) fixed = ".@@@";
            else if constexpr (std::is_same_v<T, Englossis>) fixed = "!@@@";
            else if constexpr (std::is_same_v<T, ParaAxioma>) fixed = ":@@@";
            else if constexpr (std::is_same_v<T, ParaSimmere>) {
              // With one spelling only, its closer is as good as fixed.
              if (rules_) std::tie(symbol_closer, braced_closer) = rules_->closers(list.dialektos_id, c);
              else symbol_closer = make_episymbol(c.symbol, c.bracket_matching) + "@";
              if (braced_closer.empty()) fixed = std::move(symbol_closer);
            }
          },
          list.container->node);
    }
    std::size_t by_symbol = 0, by_name = 0;
    for (const Block& b : *list.blocks) {
      std::visit(
          [&](const auto& n) {
            using T = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<T, Paragraph>) {
              // A line cut from the lines after it ends its piece, which
              // its closing quote then follows: where that makes it open a
              // block, it is cut from the line before it too.
              inlines(n.inlines, [&](std::string_view line, bool last, bool next_cut) {
                line = trim_blanks(line);
                bool cut = false, closer_line = false;
                // As the writer judges it: up to the end of its span.
                const std::string quoted = span_line_as_judged(line, last);
                if (line.starts_with('@')) {
                  cut = rules_ && rules_->opens_block(list.dialektos_id, line, last);
                  if (!cut && next_cut && !last) cut = rules_ && rules_->opens_block(list.dialektos_id, line, true);
                } else if (!fixed.empty() && std::string_view(quoted).starts_with(fixed)) {
                  cut = true;
                } else if (!symbol_closer.empty() && std::string_view(quoted).starts_with(symbol_closer)) {
                  ++by_symbol;
                  closer_line = true;
                } else if (!braced_closer.empty() && std::string_view(quoted).starts_with(braced_closer)) {
                  ++by_name;
                  closer_line = true;
                }
                if (cut) ++needed;
                // A closer line may be cut too (where both closers are
                // met): the line before it is judged as if it were.
                return cut || closer_line;
              });
            } else if constexpr (std::is_same_v<T, ParaSimmere>) {
              inlines(n.lemma, nullptr);
              inlines(n.hypograph, nullptr);
              lists_.push_back(List{&n.children, &b, list.dialektos_id});
            } else if constexpr (std::is_same_v<T, Stichoi>) {
              inlines(n.lemma, nullptr);
              inlines(n.hypograph, nullptr);
              for (const Stanza& stanza : n.stanzas)
                for (const Inlines& line : stanza) inlines(line, nullptr);
            } else if constexpr (std::is_same_v<T, Diaphane> || std::is_same_v<T, ParaAxioma>) {
              lists_.push_back(List{&n.children, &b, list.dialektos_id});
            } else if constexpr (std::is_same_v<T, Englossis>) {
              lists_.push_back(List{&n.children, &b, n.dialektos_id});
            }
          },
          b.node);
    }
    // Where lines begin with both closers, no spelling of the container
    // keeps its spans whole: the lines of either may be cut.
    if (by_symbol > 0 && by_name > 0) {
      needed += std::max(by_symbol, by_name);
      both_closers += std::max(by_symbol, by_name);
    }
  }

  static std::string_view trim_blanks(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return s.substr(i);
  }

  // Every span of the list and of the nodes in it; `line` sees each line
  // after a line break in a span (none: in a lemma, hypograph or verse line),
  // the last one first, with whether it ends the span and whether the line
  // after it is cut, and says whether it is cut itself.
  template <class Line>
  void inlines(const Inlines& list, Line&& line) {
    std::vector<const Inlines*> todo{&list};
    while (!todo.empty()) {
      const Inlines* l = todo.back();
      todo.pop_back();
      for (const Inline& in : *l) {
        std::visit(
            [&](const auto& n) {
              using T = std::decay_t<decltype(n)>;
              if constexpr (std::is_same_v<T, EndoEnlexis>) {
                span(n.text, line);
              } else if constexpr (std::is_same_v<T, EndoSimmere> || std::is_same_v<T, EndoDiaphane> ||
                                   std::is_same_v<T, EndoAxioma>) {
                todo.push_back(&n.children);
              }
            },
            in.node);
      }
    }
  }

  template <class Line>
  void span(std::string_view text, Line& line) {
    std::vector<std::size_t> breaks;
    for (std::size_t q = 0; q < text.size(); ++q) {
      if (text[q] == '"' && text.substr(q + 1, 2) == "@@") {
        ++places;
        ++needed;
      } else if (text[q] == '\n') {
        ++places;
        breaks.push_back(q);
      }
    }
    if constexpr (!std::is_same_v<std::decay_t<Line>, std::nullptr_t>) {
      bool next_cut = false;
      for (std::size_t k = breaks.size(); k-- > 0;) {
        const std::size_t from = breaks[k] + 1;
        const std::size_t end = k + 1 < breaks.size() ? breaks[k + 1] : text.size();
        next_cut = line(text.substr(from, end - from), k + 1 == breaks.size(), next_cut);
      }
    }
  }

  const SpanCutRules* rules_;
  std::vector<List> lists_;
};

}  // namespace

std::string tree_difference(const Document& a, const Document& b) { return Comparer().run(a, b); }

std::string tree_difference(const Document& a, const Document& b, const SpanCutRules& rules, SpanCuts& cuts) {
  cuts = SpanCuts{};
  std::string diff = Comparer().run(a, b);
  if (diff.empty()) return diff;
  if (!Comparer(true).run(a, b).empty()) return diff;
  CutCounter in_a(&rules, a.dialektos_id), in_b(nullptr, b.dialektos_id);
  in_a.run(a.blocks);
  in_b.run(b.blocks);
  cuts.made = in_a.places - std::min(in_a.places, in_b.places);
  cuts.needed = in_a.needed;
  cuts.both_closers = in_a.both_closers;
  if (cuts.made <= cuts.needed) return {};
  return diff + " (verbatim spans cut at " + std::to_string(cuts.made) + " places, where " +
         std::to_string(cuts.needed) + " need it)";
}

}  // namespace velra
