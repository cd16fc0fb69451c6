// Where the lists of a tree's nodes live during one call. A tree is built,
// read and dropped within the call that made it, and its lists are many,
// small and of a few sizes that recur: one pool per call hands them out and
// takes them back by size, without the general allocator, and gives all its
// memory back at once when the call ends (but one chunk, kept for the next
// call: see CallScope, dendron/call_context.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "dendron/call_context.h"

namespace velra {

class NodePool {
 public:
  // Lists larger than this are left to the general allocator.
  static constexpr std::size_t kMaxPooled = 8192;

  NodePool() = default;
  NodePool(const NodePool&) = delete;
  NodePool& operator=(const NodePool&) = delete;
  ~NodePool();

  void* allocate(std::size_t bytes);
  void deallocate(void* p, std::size_t bytes);
  bool owns(const void* p) const;
  // Forgets every list, once none is in use, and gives back all chunks but
  // one.
  void recycle();

  // The pool of the current call, or none.
  static NodePool* current() { return call_context().pool; }

 private:
  static constexpr std::size_t kGrain = 16;
  static constexpr std::size_t kChunk = 256 * 1024;

  static std::size_t size_class(std::size_t bytes) { return (bytes + kGrain - 1) / kGrain; }
  void* carve(std::size_t bytes);

  struct FreeBlock {
    FreeBlock* next;
  };
  FreeBlock* free_[kMaxPooled / kGrain + 1] = {};
  std::size_t top_ = 0;  // no free list above this one holds a block
  std::vector<std::uintptr_t> chunks_;  // chunk starts, ascending
  char* bump_ = nullptr;
  char* end_ = nullptr;
};

// The allocator of node lists: the current pool when there is one (and the
// list is small), the general allocator otherwise.
template <class T>
struct NodeAllocator {
  using value_type = T;
  NodeAllocator() noexcept = default;
  template <class U>
  NodeAllocator(const NodeAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (NodePool* pool = NodePool::current(); pool != nullptr && bytes <= NodePool::kMaxPooled)
      return static_cast<T*>(pool->allocate(bytes));
    return static_cast<T*>(::operator new(bytes));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (NodePool* pool = NodePool::current();
        pool != nullptr && bytes <= NodePool::kMaxPooled && pool->owns(p)) {
      pool->deallocate(p, bytes);
      return;
    }
    ::operator delete(p);
  }
  template <class U>
  bool operator==(const NodeAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace velra
