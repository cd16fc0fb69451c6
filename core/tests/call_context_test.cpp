// The call context: one call at a time, its pool kept for the next call.
#include <gtest/gtest.h>

#include <thread>

#include "dendron/call_context.h"
#include "dendron/node_pool.h"
#include "dendron/node_text.h"

using namespace velra;

// Nested scopes share the outer call's pool. No pool is current outside every scope.
TEST(CallContext, AnInnerScopeKeepsTheOuterCall) {
  EXPECT_EQ(NodePool::current(), nullptr);
  {
    CallScope outer;
    NodePool* pool = NodePool::current();
    ASSERT_NE(pool, nullptr);
    {
      CallScope inner;
      EXPECT_EQ(NodePool::current(), pool);
    }
    EXPECT_EQ(NodePool::current(), pool);
  }
  EXPECT_EQ(NodePool::current(), nullptr);
}

// Getting the same address from a fresh call shows that the pool outlives its call. A second
// allocation returning a different address shows that the freed block is not reused from a free
// list.
TEST(CallContext, TheNextCallStartsWithAnEmptyPool) {
  void* first = nullptr;
  {
    CallScope call;
    first = NodePool::current()->allocate(64);
    NodePool::current()->deallocate(first, 64);
  }
  CallScope call;
  NodePool* pool = NodePool::current();
  // The chunk is kept and carved from its start again; the free lists of the
  // last call are gone.
  void* again = pool->allocate(64);
  EXPECT_EQ(again, first);
  EXPECT_NE(pool->allocate(64), again);
  EXPECT_TRUE(pool->owns(again));
}

// holds is true for any subview of the innermost source.
TEST(CallContext, ViewableSourcesNestAndEndWithTheirScope) {
  const std::string outer_text = "outer text", inner_text = "inner";
  CallScope call;
  EXPECT_FALSE(ViewableSource::holds(outer_text));
  {
    ViewableSource outer(outer_text);
    EXPECT_TRUE(ViewableSource::holds(std::string_view(outer_text).substr(2, 3)));
    {
      ViewableSource inner(inner_text);
      EXPECT_TRUE(ViewableSource::holds(inner_text));
      // Only the innermost source counts: the outer text is not held while the inner source is
      // open, and it is held again once the inner scope ends.
      EXPECT_FALSE(ViewableSource::holds(outer_text));
    }
    EXPECT_TRUE(ViewableSource::holds(outer_text));
  }
  EXPECT_FALSE(ViewableSource::holds(outer_text));
}

#ifdef VELRA_CHECK_CALL_CONTEXT
// Built only with VELRA_CHECK_CALL_CONTEXT. Reaching call_context from another thread while a call
// is open must stop the process with this message.
TEST(CallContextDeathTest, ASecondThreadDuringACallStops) {
  EXPECT_DEATH(
      {
        CallScope call;
        std::thread other([] { call_context(); });
        other.join();
      },
      "a second thread reached the core while a call was open");
}
#endif
