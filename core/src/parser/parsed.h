// What the document parser hands back besides the tree.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dendron/document.h"
#include "dialektos/model.h"

namespace velra {

// The texts of an outline's blocks, all in one buffer, so that a block costs
// a few words however many texts it has: a document of a heading every few
// bytes has millions of blocks.
class OutlineTexts {
 public:
  static constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;
  struct Ref {
    std::uint32_t at = 0;
    std::uint32_t size = kAbsent;  // kAbsent: no text at all
    bool present() const { return size != kAbsent; }
  };
  // A run of refs in `lists_`.
  struct List {
    std::uint32_t at = 0;
    std::uint32_t count = 0;
  };
  // A block's onym and genoses: most blocks have neither and keep none.
  struct SuffixTexts {
    Ref onym;
    List genoses;
  };

  Ref add(std::string_view text);
  Ref add_optional(const std::optional<std::string>& text) { return text ? add(*text) : Ref{}; }
  List add_list(const std::vector<std::string>& texts);
  // The number of a suffix's texts, 0 for an empty suffix.
  std::uint32_t add_suffix(const Suffix& suffix);
  // A text that recurs from block to block (a symbol, a name) is kept once:
  // its number, 0 for none.
  std::uint32_t intern(std::string_view text);
  std::uint32_t intern_optional(const std::optional<std::string>& text) { return text ? intern(*text) : 0; }

  std::string_view get(Ref ref) const { return std::string_view(bytes_).substr(ref.at, ref.size); }
  std::span<const Ref> get(List list) const { return std::span<const Ref>(lists_).subspan(list.at, list.count); }
  // The interned text `n` (not 0).
  std::string_view interned(std::uint32_t n) const { return get(interned_[n - 1]); }
  // The suffix texts `n`, empty ones for 0.
  SuffixTexts suffix(std::uint32_t n) const { return n == 0 ? SuffixTexts{} : suffixes_[n - 1]; }

 private:
  std::string bytes_;
  std::vector<Ref> lists_;
  std::vector<Ref> interned_;
  std::vector<SuffixTexts> suffixes_;
  std::map<std::string, std::uint32_t, std::less<>> intern_index_;
};

enum class OutlineKind : std::uint8_t { Para, Stichoi, Diaphane, Englossis };
// "para", "stichoi", "diaphane" or "englossis".
const char* outline_kind_name(OutlineKind kind);

// One structural block; its texts are in the parse's OutlineTexts.
struct OutlineEntry {
  OutlineTexts::Ref lemma;
  std::uint32_t suffix = 0;  // OutlineTexts::suffix
  std::uint32_t symbol = 0;  // interned, 0 for none
  std::uint32_t name = 0;    // interned, 0 for none; set once the outline names its blocks
  // Line numbers: a text of at most 1 GiB has fewer lines than 2^32.
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint16_t depth = 0;  // at most the nesting limit
  OutlineKind kind = OutlineKind::Para;
};

static_assert(sizeof(OutlineEntry) <= 32, "a heading every few bytes costs a few times its text");

struct ParsedDocument {
  Document document;
  std::vector<OutlineEntry> outline_entries;
  OutlineTexts outline_texts;
  const Dialektos* dialektos = nullptr;  // held by the call's CallDialektoi
};

}  // namespace velra
