// Small scanning helpers shared by the line-based markup importers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/lines.h"

namespace velra {

inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_alphanumeric(char c) { return is_ascii_digit(c) || is_ascii_letter(c); }
// The 32 ASCII punctuation characters.
inline bool is_ascii_punctuation(char c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

// The lines of an imported text, as views into it: split at "\n", one "\r"
// directly before a "\n" (or at the very end) removed from its line.
inline std::vector<std::string_view> split_import_lines(std::string_view text) {
  return split_text_lines(text, CarriageReturns::One);
}

// The same lines in 8 bytes each, where a view costs 16: a text of one-byte
// lines has as many lines as half its bytes. Offsets fit 32 bits, as a text
// is at most 1 GiB; so sizes leave their top bit free for a reader's own mark
// on a line (whether it is blank, say, found once).
struct PackedLine {
  static constexpr std::uint32_t kMark = 0x80000000u;
  std::uint32_t at = 0;
  std::uint32_t size = 0;  // with kMark
};

// One packed line, read as a view and changed in place: a reader strips the
// markers and indents of the lines it takes. Whatever it is set to lies in
// the text (or is empty).
class ImportLine {
 public:
  ImportLine(const char* base, PackedLine* line) : base_(base), line_(line) {}
  std::string_view view() const { return {base_ + line_->at, size()}; }
  operator std::string_view() const { return view(); }
  std::size_t size() const { return line_->size & ~PackedLine::kMark; }
  bool empty() const { return size() == 0; }
  char front() const { return base_[line_->at]; }
  bool starts_with(std::string_view s) const { return view().starts_with(s); }
  bool starts_with(char c) const { return view().starts_with(c); }
  std::string_view substr(std::size_t pos, std::size_t n = std::string_view::npos) const {
    return view().substr(pos, n);
  }
  void remove_prefix(std::size_t n) {
    line_->at += static_cast<std::uint32_t>(n);
    line_->size -= static_cast<std::uint32_t>(n);
  }
  // The mark stays as it was.
  const ImportLine& operator=(std::string_view s) const {
    if (!s.empty()) line_->at = static_cast<std::uint32_t>(s.data() - base_);
    line_->size = (line_->size & PackedLine::kMark) | static_cast<std::uint32_t>(s.size());
    return *this;
  }
  bool marked() const { return (line_->size & PackedLine::kMark) != 0; }
  void set_marked(bool mark) const { line_->size = mark ? line_->size | PackedLine::kMark : size(); }

 private:
  const char* base_;
  PackedLine* line_;
};

// A run of packed lines, as a span of views would be used.
class ImportLineSpan {
 public:
  ImportLineSpan() = default;
  ImportLineSpan(const char* base, PackedLine* lines, std::size_t n) : base_(base), lines_(lines), size_(n) {}
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  ImportLine operator[](std::size_t i) const { return ImportLine(base_, lines_ + i); }
  ImportLineSpan subspan(std::size_t at, std::size_t n) const { return ImportLineSpan(base_, lines_ + at, n); }

  class iterator {
   public:
    iterator(const char* base, PackedLine* at) : base_(base), at_(at) {}
    ImportLine operator*() const { return ImportLine(base_, at_); }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator!=(const iterator& other) const { return at_ != other.at_; }

   private:
    const char* base_;
    PackedLine* at_;
  };
  iterator begin() const { return iterator(base_, lines_); }
  iterator end() const { return iterator(base_, lines_ + size_); }

 private:
  const char* base_ = nullptr;
  PackedLine* lines_ = nullptr;
  std::size_t size_ = 0;
};

// The lines of an imported text, split as split_import_lines splits them.
class ImportLines {
 public:
  explicit ImportLines(std::string_view text) : base_(text.data()) {
    lines_.reserve(count_text_lines(text));
    for (std::size_t at = 0; at < text.size();) {
      const auto start = static_cast<std::uint32_t>(at);
      std::string_view line = text_line_at(text, at, CarriageReturns::One, at);
      lines_.push_back(PackedLine{start, static_cast<std::uint32_t>(line.size())});
    }
  }
  ImportLineSpan span() { return ImportLineSpan(base_, lines_.data(), lines_.size()); }

 private:
  const char* base_;
  std::vector<PackedLine> lines_;
};

// The value of a run of ASCII digits; none when `digits` is empty, holds
// any other character or does not fit in 64 bits.
std::optional<std::uint64_t> parse_decimal_u64(std::string_view digits);
// The same after one optional leading "+", as attribute values give numbers.
std::optional<std::uint64_t> parse_unsigned_attribute(std::string_view text);

// The leading run of ASCII digits of `text` (empty when there is none).
std::string take_leading_digits(std::string_view text);

struct OrderedMarker {
  std::uint64_t number;
  std::string_view rest;  // everything after "N. " or "N) ", unchanged
};

// «N. rest» or «N) rest» with N a run of ASCII digits that fits in 64 bits.
std::optional<OrderedMarker> match_ordered_marker(std::string_view line);

// Takes the lines from `from` on that begin with `indent`, in place without
// it; a blank line is taken (as an empty one) only where such a line follows
// it. Returns the index of the first line not taken. `text(line)` is the
// line's text, a view that may be changed; `blank(line)` whether it is blank.
template <class Lines, class Text, class Blank>
std::size_t take_indented_lines(Lines lines, std::size_t from, std::string_view indent, Text text, Blank blank) {
  std::size_t j = from;
  while (j < lines.size()) {
    auto&& line = text(lines[j]);
    if (line.starts_with(indent)) {
      line.remove_prefix(indent.size());
    } else if (blank(lines[j]) && j + 1 < lines.size() && text(lines[j + 1]).starts_with(indent)) {
      line = std::string_view();
    } else {
      break;
    }
    ++j;
  }
  return j;
}

// The parts joined with one space between each two.
std::string join_with_space(const std::vector<std::string_view>& parts);

// The first hit of a search at or after a position, for positions that
// mostly grow: a search is run again only when the position has passed its
// last hit, so each byte of the text is scanned about once and unmatched
// delimiters and brackets cost linear time, not quadratic. `Search` maps
// (text, from) to the first hit at or after from, or npos.
template <class Search>
class ForwardSearch {
 public:
  ForwardSearch(std::string_view text, Search search) : text_(text), search_(search) {}
  std::size_t at_or_after(std::size_t from) {
    if (searched_ && from >= from_ && (hit_ == std::string_view::npos || hit_ >= from)) return hit_;
    searched_ = true;
    from_ = from;
    hit_ = search_(text_, from);
    return hit_;
  }

 private:
  std::string_view text_;
  Search search_;
  bool searched_ = false;
  std::size_t from_ = 0;
  std::size_t hit_ = std::string_view::npos;
};

struct NeedleSearch {
  std::string_view needle;
  std::size_t operator()(std::string_view text, std::size_t from) const { return text.find(needle, from); }
};

// The first occurrence of a needle at or after a position.
class ForwardFind : public ForwardSearch<NeedleSearch> {
 public:
  ForwardFind(std::string_view text, std::string_view needle) : ForwardSearch(text, NeedleSearch{needle}) {}
};

}  // namespace velra
