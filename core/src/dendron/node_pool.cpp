#include "dendron/node_pool.h"

#include <algorithm>

#if defined(__SANITIZE_ADDRESS__)
#define VELRA_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELRA_POOL_ASAN 1
#endif
#endif

#ifdef VELRA_POOL_ASAN
#include <sanitizer/asan_interface.h>
// A block in the pool but not handed out is poisoned, so that the address
// sanitizer still sees a list used after it was given back.
#define VELRA_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define VELRA_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define VELRA_POISON(p, n) ((void)(p), (void)(n))
#define VELRA_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace velra {

NodePool::~NodePool() {
  for (std::uintptr_t chunk : chunks_) {
    VELRA_UNPOISON(reinterpret_cast<void*>(chunk), kChunk);
    ::operator delete(reinterpret_cast<void*>(chunk), std::align_val_t(kChunk));
  }
}

void NodePool::recycle() {
  for (std::size_t i = 1; i < chunks_.size(); ++i) {
    VELRA_UNPOISON(reinterpret_cast<void*>(chunks_[i]), kChunk);
    ::operator delete(reinterpret_cast<void*>(chunks_[i]), std::align_val_t(kChunk));
  }
  if (chunks_.size() > 1) chunks_.erase(chunks_.begin() + 1, chunks_.end());
  if (chunks_.empty()) {
    bump_ = end_ = nullptr;
  } else {
    bump_ = reinterpret_cast<char*>(chunks_.front());
    end_ = bump_ + kChunk;
    VELRA_POISON(bump_, kChunk);
  }
  std::fill(std::begin(free_), std::begin(free_) + top_ + 1, nullptr);
  top_ = 0;
}

void* NodePool::carve(std::size_t bytes) {
  if (static_cast<std::size_t>(end_ - bump_) < bytes) {
    char* chunk = static_cast<char*>(::operator new(kChunk, std::align_val_t(kChunk)));
    VELRA_POISON(chunk, kChunk);
    const auto at = reinterpret_cast<std::uintptr_t>(chunk);
    chunks_.insert(std::upper_bound(chunks_.begin(), chunks_.end(), at), at);
    bump_ = chunk;
    end_ = chunk + kChunk;
  }
  void* p = bump_;
  bump_ += bytes;
  return p;
}

void* NodePool::allocate(std::size_t bytes) {
  const std::size_t k = size_class(bytes);
  const std::size_t rounded = k * kGrain;
  if (FreeBlock* b = free_[k]) {
    VELRA_UNPOISON(b, rounded);
    free_[k] = b->next;
    return b;
  }
  void* p = carve(rounded);
  VELRA_UNPOISON(p, rounded);
  return p;
}

void NodePool::deallocate(void* p, std::size_t bytes) {
  const std::size_t k = size_class(bytes);
  auto* b = static_cast<FreeBlock*>(p);
  b->next = free_[k];
  free_[k] = b;
  top_ = std::max(top_, k);
  VELRA_POISON(p, k * kGrain);
}

bool NodePool::owns(const void* p) const {
  // Chunks are aligned to their size: a block is in the chunk whose start
  // its address rounds down to.
  const auto at = reinterpret_cast<std::uintptr_t>(p) & ~static_cast<std::uintptr_t>(kChunk - 1);
  // A list given back is most often one just made, in the chunk being carved.
  if (at == reinterpret_cast<std::uintptr_t>(end_) - kChunk && end_ != nullptr) return true;
  return std::binary_search(chunks_.begin(), chunks_.end(), at);
}

}  // namespace velra
