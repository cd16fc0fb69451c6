// Limits that keep hostile input from exhausting the stack.
#pragma once

#include <cstddef>
#include <string>

#include "lib/error.h"

namespace velra {

// Far deeper than any real document, yet shallow enough for the recursive
// readers and tree destruction to stay well inside a thread's stack (also
// under sanitizers, which enlarge frames).
inline constexpr std::size_t kMaxNestingDepth = 1000;

// The one message for input nested beyond kMaxNestingDepth. `what` names the
// reader, e.g. "document" or "markdown import".
[[noreturn]] void raise_too_deep(std::string_view what);

// RAII guard: increments a depth counter and raises when it passes the limit.
class DepthGuard {
 public:
  DepthGuard(std::size_t& depth, std::string_view what) : depth_(depth) {
    if (++depth_ > kMaxNestingDepth) {
      --depth_;
      raise_too_deep(what);
    }
  }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  std::size_t& depth_;
};

}  // namespace velra

namespace velra {

// ICU and the line/column counters take 32-bit sizes; refuse anything larger
// than this up front instead of misbehaving half-way.
inline constexpr std::size_t kMaxTextBytes = std::size_t{1} << 30;

// Raises a clear error when a text handed to the core is too large.
void check_text_size(std::size_t bytes);

}  // namespace velra
