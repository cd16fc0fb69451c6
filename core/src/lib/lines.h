// Splitting a text into lines: at "\n", each line a view into the text.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace velra {

// What a line loses of the carriage returns at its end; each kind of text
// has its own rule.
enum class CarriageReturns {
  BeforeLineFeed,  // one, where a "\n" follows (definition and glossa files)
  One,             // one, also at the very end of the text (imports)
  All,             // every one (documents)
};

// A final "\n" ends the last line rather than starting an empty one.
std::vector<std::string_view> split_text_lines(std::string_view text, CarriageReturns rule);
// The number of lines split_text_lines finds.
std::size_t count_text_lines(std::string_view text);
// The number of "\n" in the text.
std::size_t count_line_feeds(std::string_view text);
// The line that starts at `start` (before the text's end), as split_text_lines
// cuts it; `next` is where the line after it starts (the text's size at the
// end).
std::string_view text_line_at(std::string_view text, std::size_t start, CarriageReturns rule, std::size_t& next);

// The same lines found on demand, so that a text of millions of short lines
// costs a few words rather than a record per line. A reader moves through
// them mostly in order: a line is found from the last one asked for, forward
// or back, at the cost of the bytes in between.
class TextLines {
 public:
  TextLines() = default;
  TextLines(std::string_view text, CarriageReturns rule);

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The line last found is asked for again and again as a reader looks at
  // it: that costs a comparison.
  std::string_view operator[](std::size_t index) const {
    if (found_ && index == at_) return line_;
    return find(index);
  }
  // Line `index`, which a reader found to start at byte `start` of the
  // text: found there, with no seeking.
  std::string_view found_at(std::size_t index, std::size_t start) const;

 private:
  std::string_view find(std::size_t index) const;
  void seek(std::size_t index) const;

  std::string_view text_;
  CarriageReturns rule_ = CarriageReturns::All;
  std::size_t count_ = 0;
  // The line last asked for: its index, where it starts and its view.
  mutable std::size_t at_ = 0;
  mutable std::size_t start_ = 0;
  mutable std::string_view line_;
  mutable std::size_t next_ = 0;  // where the line after it starts
  mutable bool found_ = false;
};

}  // namespace velra
