// The state of the call the core is serving: where its trees' lists and
// texts come from, which input their texts may view, and how deep the
// destruction of a tree has gone.
//
// The rule: one call at a time in the process. It holds because the module
// keeps the interpreter lock for the whole of a call (call_frame in
// python/src/module.cpp) and every road opens its CallScope first
// (roads/roads.cpp). Releasing the lock around a call
// (Py_BEGIN_ALLOW_THREADS) needs this context made one per thread first;
// the sanitizer and fuzz builds (VELRA_CHECK_CALL_CONTEXT) stop at a second
// thread that reaches it while a call is open.
#pragma once

#include <string_view>

#ifdef VELRA_CHECK_CALL_CONTEXT
#include <atomic>
#include <thread>
#endif

namespace velra {

class NodePool;

struct CallContext {
  NodePool* pool = nullptr;    // the lists and texts of the call's trees; none outside a call
  std::string_view viewable;   // the input that outlives every tree of the call
  unsigned dying_levels = 0;   // nodes being destroyed one inside the other
#ifdef VELRA_CHECK_CALL_CONTEXT
  std::atomic<std::thread::id> owner{};  // the thread of the open call
#endif
};

namespace detail {
extern CallContext the_call;
#ifdef VELRA_CHECK_CALL_CONTEXT
void check_call_thread();
#endif
}  // namespace detail

inline CallContext& call_context() {
#ifdef VELRA_CHECK_CALL_CONTEXT
  detail::check_call_thread();
#endif
  return detail::the_call;
}

// Opens a call: made first by each road, so that every tree of the call dies
// before its pool is taken back. A scope inside another (on the same thread)
// leaves the outer call open. The pool's memory is kept for the next call,
// so that a loop of small calls does not map and unmap it every time.
class CallScope {
 public:
  CallScope();
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  bool outermost_ = false;
};

}  // namespace velra
