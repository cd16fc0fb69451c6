#include "dendron/node_text.h"

#include <algorithm>
#include <functional>

#include "dendron/node_pool.h"
#include "lib/error.h"
#include "lib/limits.h"

namespace velra {

void NodeText::too_large() { raise(ErrorKind::Message, "a text of the tree is too large"); }

bool lies_within(std::string_view part, std::string_view whole) {
  const std::less_equal<const char*> le;
  return !part.empty() && !whole.empty() && le(whole.data(), part.data()) &&
         le(part.data() + part.size(), whole.data() + whole.size());
}

NodeText NodeText::of(std::string_view s) {
  if (ViewableSource::holds(s)) return view(s);
  return NodeText(s);
}

void NodeText::free_bytes() { NodeAllocator<char>().deallocate(data_, capacity_); }

void NodeText::reserve_more(std::size_t extra) {
  const std::size_t need = std::size_t{size_} + extra;
  if (owned() && need <= capacity_) return;
  // Doubling, so that a text grown a piece at a time costs linear time.
  std::size_t cap = std::max<std::size_t>({need, std::size_t{capacity_} * 2, 16});
  checked_size(cap);
  char* bytes = NodeAllocator<char>().allocate(cap);
  if (size_ > 0) std::memcpy(bytes, data_, size_);
  const std::uint32_t size = size_;
  release();
  data_ = bytes;
  size_ = size;
  capacity_ = static_cast<std::uint32_t>(cap);
}

void NodeText::assign(std::string_view s) {
  if (s.empty()) {
    // An empty text needs no bytes; a view of nothing will do.
    release();
    return;
  }
  // `s` may be a part of this text.
  if (owned() && s.size() <= capacity_) {
    std::memmove(data_, s.data(), s.size());
    size_ = static_cast<std::uint32_t>(s.size());
    return;
  }
  const std::size_t n = checked_size(s.size());
  char* bytes = NodeAllocator<char>().allocate(n);
  std::memcpy(bytes, s.data(), n);
  release();
  data_ = bytes;
  size_ = static_cast<std::uint32_t>(n);
  capacity_ = static_cast<std::uint32_t>(n);
}

void NodeText::append(std::string_view s) {
  if (s.empty()) return;
  if (size_ == 0 && !owned()) {
    assign(s);
    return;
  }
  // `s` may be a part of this text: its place is kept across the growth.
  // Only a part wholly inside: a view may share its bytes with another
  // text that goes on past its end (two views of one literal).
  const char* old = data_;
  const std::less_equal<const char*> le;
  const bool inside = le(old, s.data()) && le(s.data() + s.size(), old + size_);
  const std::size_t at = inside ? static_cast<std::size_t>(s.data() - old) : 0;
  const std::size_t n = s.size();
  reserve_more(n);
  const char* from = inside ? data_ + at : s.data();
  std::memmove(data_ + size_, from, n);
  size_ = checked_size(std::size_t{size_} + n);
}

void NodeText::append(std::size_t n, char c) {
  if (n == 0) return;
  reserve_more(n);
  std::memset(data_ + size_, c, n);
  size_ = checked_size(std::size_t{size_} + n);
}

void NodeText::drop_front(std::size_t n) {
  n = std::min<std::size_t>(n, size_);
  if (owned())
    std::memmove(data_, data_ + n, size_ - n);
  else
    data_ += n;
  size_ -= static_cast<std::uint32_t>(n);
}

}  // namespace velra
