// Limits that keep hostile input from exhausting the stack.
#pragma once

#include <cstddef>
#include <string>

#include "lib/error.h"

namespace velra {

// Far deeper than any real document, yet shallow enough for the readers that
// still recurse to stay well inside a thread's stack (also under sanitizers,
// which enlarge frames).
inline constexpr std::size_t kMaxNestingDepth = 1000;

// The one message for input nested beyond kMaxNestingDepth. `what` names the
// reader, e.g. "document" or "markdown import".
[[noreturn]] void raise_too_deep(std::string_view what);

// The room a reader must still have on the thread's stack to go one level
// deeper: enough for the work of the deepest level and for the exception
// that ends the call.
inline constexpr std::size_t kStackReserve = 32 * 1024;

// True when the calling thread has less than kStackReserve bytes of stack
// left. A thread started with a small stack reaches that well before
// kMaxNestingDepth levels.
bool stack_nearly_exhausted() noexcept;

// The message for input nested deeper than the thread's stack can take.
[[noreturn]] void raise_too_deep_for_stack(std::string_view what);

// RAII guard: increments a depth counter and raises when it passes the limit
// or when the stack is about to run out.
class DepthGuard {
 public:
  // `limit`: how many calls may be open at once; a reader whose outermost
  // calls are not themselves nesting (a document's body, a paragraph's text)
  // allows that many more, so that the levels counted are the same for every
  // reader and a tree an importer builds can be read back.
  DepthGuard(std::size_t& depth, std::string_view what, std::size_t limit = kMaxNestingDepth) : depth_(depth) {
    if (++depth_ > limit) {
      --depth_;
      raise_too_deep(what);
    }
    if (stack_nearly_exhausted()) {
      --depth_;
      raise_too_deep_for_stack(what);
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
