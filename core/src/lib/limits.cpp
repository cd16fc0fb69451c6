#include "lib/limits.h"

#include <pthread.h>

#include <cstdint>

namespace velra {

namespace {

struct StackBounds {
  std::uintptr_t low = 0;  // lowest usable address, above the guard pages
  std::uintptr_t high = 0;
};

// The calling thread's stack, or {0, 0} when the platform does not tell.
StackBounds find_stack_bounds() noexcept {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return {};
  void* addr = nullptr;
  std::size_t size = 0;
  std::size_t guard = 0;
  bool ok = pthread_attr_getstack(&attr, &addr, &size) == 0;
  pthread_attr_getguardsize(&attr, &guard);
  pthread_attr_destroy(&attr);
  if (!ok) return {};
  auto base = reinterpret_cast<std::uintptr_t>(addr);
  return {base + guard, base + size};
}

}  // namespace

bool stack_nearly_exhausted() noexcept {
  // Asked once per thread: finding the bounds may read the process's memory
  // map, and a thread's stack does not move.
  thread_local const StackBounds bounds = find_stack_bounds();
  char probe = 0;
  auto here = reinterpret_cast<std::uintptr_t>(&probe);
  // Code running on a stack of its own (a coroutine, a fiber) is not judged
  // by the thread's bounds.
  if (here < bounds.low || here >= bounds.high) return false;
  return here < bounds.low + kStackReserve;
}

void raise_too_deep_for_stack(std::string_view what) {
  raise(ErrorKind::Message, std::string(what) + ": nesting too deep for the stack of this thread");
}

void raise_too_deep(std::string_view what) {
  raise(ErrorKind::Message, std::string(what) + ": nesting deeper than " +
                                std::to_string(kMaxNestingDepth) + " levels");
}

}  // namespace velra

namespace velra {

void check_text_size(std::size_t bytes) {
  if (bytes > kMaxTextBytes)
    raise(ErrorKind::Message, "input text of " + std::to_string(bytes) +
                                  " bytes is too large (the limit is 1 GiB)");
}

}  // namespace velra
