#include "lib/limits.h"

#include <pthread.h>

#include <cstdint>

namespace velra {

namespace {

// The lowest usable address of the calling thread's stack, or 0 when the
// platform does not tell.
std::uintptr_t find_stack_low() noexcept {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* addr = nullptr;
  std::size_t size = 0;
  std::size_t guard = 0;
  bool ok = pthread_attr_getstack(&attr, &addr, &size) == 0;
  pthread_attr_getguardsize(&attr, &guard);
  pthread_attr_destroy(&attr);
  return ok ? reinterpret_cast<std::uintptr_t>(addr) + guard : 0;
}

}  // namespace

bool stack_nearly_exhausted() noexcept {
  // Asked once per thread: finding the bounds may read the process's memory
  // map, and a thread's stack does not move.
  thread_local const std::uintptr_t low = find_stack_low();
  if (low == 0) return false;
  char probe = 0;
  auto here = reinterpret_cast<std::uintptr_t>(&probe);
  return here < low + kStackReserve;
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
