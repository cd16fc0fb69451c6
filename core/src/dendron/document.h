// The document tree: plain values, every node owning its children. The
// parser and every importer build it; the writer prints it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "dendron/node_pool.h"
#include "dendron/node_text.h"

namespace velra {

// Declared ahead so that the node structs below, which come before Block and Inline, can hold
// Blocks and Inlines; the two variants that contain those structs come after them.
struct Block;
struct Inline;
// Node lists come from the pool of the call that builds the tree, when
// there is one (dendron/node_pool.h).
using Blocks = std::vector<Block, NodeAllocator<Block>>;
using Inlines = std::vector<Inline, NodeAllocator<Inline>>;

// Most nodes carry an empty suffix: its two parts cost one pointer each
// until they hold something, which keeps every node that has a suffix
// small. They read like a vector of texts and an optional text.
class SuffixGenoses {
 public:
  using List = std::vector<std::string>;

  SuffixGenoses() = default;
  // Goes through operator=(List), so an empty list allocates nothing and ends in the same state as
  // the default.
  SuffixGenoses(List list) { *this = std::move(list); }
  SuffixGenoses(std::initializer_list<std::string> list) { *this = List(list); }
  // A copy gets a fresh vector of the other's texts; a suffix holding nothing copies as nothing,
  // with no allocation.
  SuffixGenoses(const SuffixGenoses& other) : list_(other.list_ ? std::make_unique<List>(*other.list_) : nullptr) {}
  SuffixGenoses(SuffixGenoses&&) noexcept = default;
  SuffixGenoses& operator=(const SuffixGenoses& other) {
    if (this != &other) list_ = other.list_ ? std::make_unique<List>(*other.list_) : nullptr;
    return *this;
  }
  SuffixGenoses& operator=(SuffixGenoses&&) noexcept = default;
  // An empty list frees any storage instead of keeping an empty vector on the heap: assign(0, g)
  // and SuffixGenoses{} both end with a null pointer.
  SuffixGenoses& operator=(List list) {
    if (list.empty()) list_.reset();
    else list_ = std::make_unique<List>(std::move(list));
    return *this;
  }

  // With nothing held, the reference is to one shared static empty list, so a caller may iterate
  // it or ask its size without a check.
  operator const List&() const { return list_ ? *list_ : empty_list(); }
  bool empty() const { return !list_ || list_->empty(); }
  std::size_t size() const { return list_ ? list_->size() : 0; }
  List::const_iterator begin() const { return static_cast<const List&>(*this).begin(); }
  List::const_iterator end() const { return static_cast<const List&>(*this).end(); }
  // With nothing held both ends are the same value-initialized iterator, so a loop over them runs
  // zero times.
  List::iterator begin() { return list_ ? list_->begin() : List::iterator(); }
  List::iterator end() { return list_ ? list_->end() : List::iterator(); }
  // These three read the held list directly: the suffix must hold at least i + 1 texts (one for
  // front and back), which size() or empty() tells.
  const std::string& operator[](std::size_t i) const { return (*list_)[i]; }
  const std::string& front() const { return list_->front(); }
  const std::string& back() const { return list_->back(); }

  // Writes go through list(), which allocates the vector on the first text added.
  void push_back(std::string g) { list().push_back(std::move(g)); }
  template <class... A>
  std::string& emplace_back(A&&... a) {
    return list().emplace_back(std::forward<A>(a)...);
  }
  void assign(std::size_t n, const std::string& g) { *this = List(n, g); }
  // Frees the vector rather than emptying it, back to the one-pointer state.
  void clear() { list_.reset(); }

 private:
  static const List& empty_list();
  List& list() {
    if (!list_) list_ = std::make_unique<List>();
    return *list_;
  }
  std::unique_ptr<List> list_;
};

// The optional part of a suffix, held behind a pointer that is null when absent. Assigning any
// string, even an empty one, makes it present; only nullopt, an empty optional or reset() make it
// absent.
class SuffixOnym {
 public:
  SuffixOnym() = default;
  SuffixOnym(std::nullopt_t) {}
  SuffixOnym(std::string onym) : onym_(std::make_unique<std::string>(std::move(onym))) {}
  SuffixOnym(std::optional<std::string> onym) { *this = std::move(onym); }
  SuffixOnym(const SuffixOnym& other) : onym_(other.onym_ ? std::make_unique<std::string>(*other.onym_) : nullptr) {}
  SuffixOnym(SuffixOnym&&) noexcept = default;
  SuffixOnym& operator=(const SuffixOnym& other) {
    if (this != &other) onym_ = other.onym_ ? std::make_unique<std::string>(*other.onym_) : nullptr;
    return *this;
  }
  SuffixOnym& operator=(SuffixOnym&&) noexcept = default;
  SuffixOnym& operator=(const char* onym) { return *this = std::string(onym); }
  SuffixOnym& operator=(std::string onym) {
    onym_ = std::make_unique<std::string>(std::move(onym));
    return *this;
  }
  SuffixOnym& operator=(std::optional<std::string> onym) {
    if (onym) onym_ = std::make_unique<std::string>(std::move(*onym));
    else onym_.reset();
    return *this;
  }
  SuffixOnym& operator=(std::nullopt_t) {
    onym_.reset();
    return *this;
  }

  explicit operator bool() const { return onym_ != nullptr; }
  bool has_value() const { return onym_ != nullptr; }
  operator std::optional<std::string>() const { return onym_ ? std::optional<std::string>(*onym_) : std::nullopt; }
  // Dereferencing requires has_value(); operator-> instead yields null when absent.
  std::string& operator*() { return *onym_; }
  const std::string& operator*() const { return *onym_; }
  std::string* operator->() { return onym_.get(); }
  const std::string* operator->() const { return onym_.get(); }
  void reset() { onym_.reset(); }

 private:
  std::unique_ptr<std::string> onym_;
};

struct Suffix {
  SuffixGenoses genoses;
  SuffixOnym onym;
  // An onym that is present but empty still makes the suffix non-empty.
  bool empty() const { return genoses.empty() && !onym; }
};

struct Taxis {
  enum class State { Absent, Empty, Number } state = State::Absent;
  std::uint64_t number = 0;
};

// ---- inline nodes ----

struct PlainText {
  // Either a view of the call's source or bytes of its own (dendron/node_text.h); a copy of a view
  // stays a view.
  NodeText text;
};
struct EndoSimmere {
  std::string symbol;
  Inlines children;
  Suffix suffix;
  bool bracket_matching = false;
};
struct EndoEnlexis {
  std::string text;
  Suffix suffix;
};
struct EndoDiaphane {
  Inlines children;
  Suffix suffix;
};
struct Monosim {
  std::string symbol;
  std::string param;
  Suffix suffix;
};
struct OnymAnchor {
  std::string onym;
};
struct Milestone {
  std::string scheme;
  std::string value;
  Suffix suffix;
};
struct Deixis {
  std::string symbol;
  std::string onym;
  Suffix suffix;
};
struct EndoAxioma {
  std::string onym;
  Inlines children;
};
struct InlineAxiomaRef {
  std::string reference;
  bool enlexis = false;
};

// A node is destroyed without recursion (see the destructor): a tree
// nested a thousand levels deep must also die in a thread with a small
// stack.
struct Inline {
  using Node = std::variant<PlainText, EndoSimmere, EndoEnlexis, EndoDiaphane, Monosim, OnymAnchor, Milestone,
                            Deixis, EndoAxioma, InlineAxiomaRef>;
  Node node;

  Inline() = default;
  // Anything the variant can be built from converts implicitly, so a PlainText or EndoSimmere can
  // be pushed straight into Inlines; Inline itself is excluded so copies and moves reach the
  // defaulted members instead of this template.
  template <class T, class = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<T>, Inline> &&
                                              std::is_constructible_v<Node, T&&>>>
  Inline(T&& n) : node(std::forward<T>(n)) {}
  Inline(const Inline&) = default;
  Inline(Inline&&) noexcept = default;
  Inline& operator=(const Inline&) = default;
  Inline& operator=(Inline&&) noexcept = default;
  // Defined in document.cpp: it moves the children list out to die a level down, and past a fixed
  // depth count takes the remaining lists apart on a heap list instead of recursing.
  ~Inline();
};

// ---- block nodes ----

struct Paragraph {
  Inlines inlines;
};
struct ParaSimmere {
  std::string symbol;
  bool bracket_matching = false;
  Taxis taxis;
  Inlines lemma;
  Blocks children;
  Suffix suffix;
  Inlines hypograph;
};
using Stanza = std::vector<Inlines>;  // lines
struct Stichoi {
  // Unlike a ParaSimmere's, the symbol of a verse block may be absent.
  std::optional<std::string> symbol;
  bool bracket_matching = false;
  Taxis taxis;
  Inlines lemma;
  // Each stanza is a list of lines and each line a list of inlines; only the innermost Inlines use
  // NodeAllocator, the two outer vectors the general allocator.
  std::vector<Stanza> stanzas;
  Suffix suffix;
  Inlines hypograph;
};
struct Diaphane {
  Blocks children;
  Suffix suffix;
};
struct MonadEnlexis {
  std::string text;
  Suffix suffix;
};
struct Englossis {
  std::string dialektos_id;
  Blocks children;
  Suffix suffix;
};
struct Enmedia {
  std::string path;
};
struct EnmediaHash {
  std::string hash;
};
struct Anaphor {
  std::string path;
};
struct AnaphorEnlexis {
  std::string path;
};
struct ParaAxioma {
  std::string onym;
  Blocks children;
};
struct BlockAxiomaRef {
  std::string reference;
  bool enlexis = false;
};

struct Block {
  using Node = std::variant<Paragraph, ParaSimmere, Stichoi, Diaphane, MonadEnlexis, Englossis, Enmedia,
                            EnmediaHash, Anaphor, AnaphorEnlexis, ParaAxioma, BlockAxiomaRef>;
  Node node;

  Block() = default;
  template <class T, class = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<T>, Block> &&
                                              std::is_constructible_v<Node, T&&>>>
  Block(T&& n) : node(std::forward<T>(n)) {}
  Block(const Block&) = default;
  Block(Block&&) noexcept = default;
  Block& operator=(const Block&) = default;
  Block& operator=(Block&&) noexcept = default;
  // Only a node holding a non-empty list takes the non-recursive path in document.cpp; any other
  // dies as a plain value.
  ~Block();
};

// The top-level blocks own everything below them; dialektos_id and version are the header fields a
// stream receives before any block.
struct Document {
  std::string dialektos_id;
  Blocks blocks;
  std::optional<std::string> version;
};

// Returns the same string so calls can be chained.
std::string& append_newline(std::string& text);
// Gathers the text of PlainText and EndoEnlexis nodes depth first, entering EndoSimmere and
// EndoDiaphane but not EndoAxioma, then collapses white space: texts "a " and "\n b" give "a b".
std::string flatten_inline_text(const Inlines& inlines);
// Every run of white space as one blank, none at the ends: the second half
// of flatten_inline_text, for a text gathered otherwise.
std::string collapse_white_space(std::string_view raw);

}  // namespace velra
