// The document tree: plain values, every node owning its children. The
// parser and every importer build it; the writer prints it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace velra {

struct Block;
struct Inline;
using Blocks = std::vector<Block>;
using Inlines = std::vector<Inline>;

struct Suffix {
  std::vector<std::string> genoses;
  std::optional<std::string> onym;
  bool empty() const { return genoses.empty() && !onym; }
};

struct Taxis {
  enum class State { Absent, Empty, Number } state = State::Absent;
  std::uint64_t number = 0;
};

// ---- inline nodes ----

struct PlainText {
  std::string text;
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
  template <class T, class = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<T>, Inline> &&
                                              std::is_constructible_v<Node, T&&>>>
  Inline(T&& n) : node(std::forward<T>(n)) {}
  Inline(const Inline&) = default;
  Inline(Inline&&) noexcept = default;
  Inline& operator=(const Inline&) = default;
  Inline& operator=(Inline&&) noexcept = default;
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
  std::optional<std::string> symbol;
  bool bracket_matching = false;
  Taxis taxis;
  Inlines lemma;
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
  ~Block();
};

struct Document {
  std::string dialektos_id;
  Blocks blocks;
  std::optional<std::string> version;
};

std::string& append_newline(std::string& text);
std::string flatten_inline_text(const Inlines& inlines);

}  // namespace velra
