#include "dendron/call_context.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "dendron/node_pool.h"

namespace velra {

namespace detail {

CallContext the_call;

#ifdef VELRA_CHECK_CALL_CONTEXT
void check_call_thread() {
  const std::thread::id owner = the_call.owner.load(std::memory_order_relaxed);
  if (owner != std::thread::id() && owner != std::this_thread::get_id()) {
    std::fputs("velra: a second thread reached the core while a call was open\n", stderr);
    std::abort();
  }
}
#endif

}  // namespace detail

namespace {

// The pool of the last call, emptied: taken by the next one, so that a call
// finds its first chunk mapped already. At most one is kept.
std::atomic<NodePool*> spare_pool{nullptr};

}  // namespace

CallScope::CallScope() {
  CallContext& call = call_context();
  if (call.pool != nullptr) return;
  NodePool* pool = spare_pool.exchange(nullptr);
  call.pool = pool != nullptr ? pool : new NodePool;  // nothing is changed if this throws
  outermost_ = true;
#ifdef VELRA_CHECK_CALL_CONTEXT
  call.owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
#endif
}

CallScope::~CallScope() {
  if (!outermost_) return;
  CallContext& call = call_context();
  NodePool* pool = call.pool;
  call.pool = nullptr;
#ifdef VELRA_CHECK_CALL_CONTEXT
  call.owner.store(std::thread::id(), std::memory_order_relaxed);
#endif
  pool->recycle();
  delete spare_pool.exchange(pool);
}

}  // namespace velra
