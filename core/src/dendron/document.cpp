#include "dendron/document.h"
#include "dendron/call_context.h"

#include "lib/unicode.h"

namespace velra {

const SuffixGenoses::List& SuffixGenoses::empty_list() {
  static const List empty;
  return empty;
}

std::string& append_newline(std::string& text) {
  text.push_back('\n');
  return text;
}

namespace {

// What a dying node still owns, gathered so that it dies one level at a
// time: each list taken here is emptied in its node, whose own destructor
// then has nothing left to descend into.
struct Remains {
  std::vector<Blocks> blocks;
  std::vector<Inlines> inlines;

  void take(Inlines& list) {
    if (list.empty()) return;
    inlines.push_back(std::move(list));
    list.clear();
  }
  void take(Blocks& list) {
    if (list.empty()) return;
    blocks.push_back(std::move(list));
    list.clear();
  }

  void take_from(Inline::Node& node) {
    if (auto* s = std::get_if<EndoSimmere>(&node)) take(s->children);
    else if (auto* g = std::get_if<EndoDiaphane>(&node)) take(g->children);
    else if (auto* a = std::get_if<EndoAxioma>(&node)) take(a->children);
  }

  void take_from(Block::Node& node) {
    std::visit(
        [&](auto& b) {
          using T = std::decay_t<decltype(b)>;
          if constexpr (std::is_same_v<T, Paragraph>) {
            take(b.inlines);
          } else if constexpr (std::is_same_v<T, ParaSimmere>) {
            take(b.lemma);
            take(b.children);
            take(b.hypograph);
          } else if constexpr (std::is_same_v<T, Stichoi>) {
            take(b.lemma);
            for (Stanza& stanza : b.stanzas)
              for (Inlines& line : stanza) take(line);
            take(b.hypograph);
          } else if constexpr (std::is_same_v<T, Diaphane> || std::is_same_v<T, Englossis> ||
                               std::is_same_v<T, ParaAxioma>) {
            take(b.children);
          }
        },
        node);
  }

  // Each list popped here holds nodes already emptied of their lists.
  void release() {
    while (!blocks.empty() || !inlines.empty()) {
      if (!blocks.empty()) {
        Blocks list = std::move(blocks.back());
        blocks.pop_back();
        for (Block& b : list) take_from(b.node);
      } else {
        Inlines list = std::move(inlines.back());
        inlines.pop_back();
        for (Inline& in : list) take_from(in.node);
      }
    }
  }
};

// The children of a node that has any.
Inlines* children_of(Inline::Node& node) {
  Inlines* list = nullptr;
  if (auto* s = std::get_if<EndoSimmere>(&node)) list = &s->children;
  else if (auto* g = std::get_if<EndoDiaphane>(&node)) list = &g->children;
  else if (auto* a = std::get_if<EndoAxioma>(&node)) list = &a->children;
  return list != nullptr && !list->empty() ? list : nullptr;
}

bool has_lists(const Block::Node& node) {
  return std::visit(
      [](const auto& b) {
        using T = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<T, Paragraph>) {
          return !b.inlines.empty();
        } else if constexpr (std::is_same_v<T, ParaSimmere>) {
          return !b.lemma.empty() || !b.children.empty() || !b.hypograph.empty();
        } else if constexpr (std::is_same_v<T, Stichoi>) {
          return !b.lemma.empty() || !b.stanzas.empty() || !b.hypograph.empty();
        } else if constexpr (std::is_same_v<T, Diaphane> || std::is_same_v<T, Englossis> ||
                             std::is_same_v<T, ParaAxioma>) {
          return !b.children.empty();
        } else {
          return false;
        }
      },
      node);
}

// How many nodes are being destroyed one inside the other (the call
// context's count, dendron/call_context.h). A few levels die as usual,
// cheaply; below them a node's lists are taken apart with a heap stack, so
// a deep tree costs no more stack than that.
#if defined(__SANITIZE_ADDRESS__)
#define VELRA_LARGE_FRAMES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELRA_LARGE_FRAMES 1
#endif
#endif
#ifdef VELRA_LARGE_FRAMES
constexpr unsigned kLevelsDyingAsUsual = 2;  // sanitizers make frames large
#else
constexpr unsigned kLevelsDyingAsUsual = 16;
#endif

template <class Node>
void destroy(Node& node) {
  unsigned& dying_levels = call_context().dying_levels;
  if (dying_levels < kLevelsDyingAsUsual) {
    ++dying_levels;
    {
      Node dying = std::move(node);
    }
    --dying_levels;
    return;
  }
  Remains remains;
  remains.take_from(node);
  remains.release();
}

}  // namespace

Inline::~Inline() {
  Inlines* children = children_of(node);
  if (children == nullptr) return;
  unsigned& dying_levels = call_context().dying_levels;
  if (dying_levels < kLevelsDyingAsUsual) {
    // Only the list is taken out to die a level down, not the whole node.
    ++dying_levels;
    { Inlines dying = std::move(*children); }
    --dying_levels;
    return;
  }
  destroy(node);
}

Block::~Block() {
  if (has_lists(node)) destroy(node);
}

namespace {

// Depth first, in document order, with the open lists on the heap.
void collect_text(const Inlines& inlines, std::string& out) {
  struct Open {
    const Inlines* list;
    std::size_t next;
  };
  std::vector<Open> open{{&inlines, 0}};
  while (!open.empty()) {
    Open& top = open.back();
    if (top.next == top.list->size()) {
      open.pop_back();
      continue;
    }
    const Inline& in = (*top.list)[top.next++];
    if (auto* t = std::get_if<PlainText>(&in.node)) {
      out += t->text;
    } else if (auto* e = std::get_if<EndoEnlexis>(&in.node)) {
      out += e->text;
    } else if (auto* s = std::get_if<EndoSimmere>(&in.node)) {
      open.push_back({&s->children, 0});
    } else if (auto* g = std::get_if<EndoDiaphane>(&in.node)) {
      open.push_back({&g->children, 0});
    }
  }
}

}  // namespace

std::string flatten_inline_text(const Inlines& inlines) {
  std::string raw;
  collect_text(inlines, raw);
  return collapse_white_space(raw);
}

std::string collapse_white_space(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  bool pending_blank = false;
  std::size_t i = 0;
  while (i < raw.size()) {
    std::size_t start = i;
    char32_t c = uni::next(raw, i);
    if (uni::is_white_space(c)) {
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out.push_back(' ');
    pending_blank = false;
    out.append(raw, start, i - start);
  }
  return out;
}

}  // namespace velra
