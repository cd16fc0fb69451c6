// The text of a text node. Most texts a reader finds are slices of what it
// reads, unchanged: such a text is a view of those bytes, which must outlive
// the node (they do within the call that reads them). Any other text, and a
// view once it is changed, has bytes of its own, from the pool of the call
// (dendron/node_pool.h) when there is one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "dendron/call_context.h"
#include "lib/limits.h"

namespace velra {

// Whether `part` is a non-empty piece of `whole`'s bytes.
bool lies_within(std::string_view part, std::string_view whole);

class NodeText {
 public:
  NodeText() = default;
  NodeText(std::string_view s) { assign(s); }
  NodeText(const std::string& s) : NodeText(std::string_view(s)) {}
  NodeText(const char* s) : NodeText(std::string_view(s)) {}
  // A copy of a view is a view of the same bytes.
  NodeText(const NodeText& other) {
    if (other.owned()) {
      assign(other);
    } else {
      data_ = other.data_;
      size_ = other.size_;
    }
  }
  NodeText(NodeText&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  NodeText& operator=(const NodeText& other) {
    if (this == &other) return *this;
    if (other.owned()) {
      assign(other);
    } else {
      release();
      data_ = other.data_;
      size_ = other.size_;
    }
    return *this;
  }
  NodeText& operator=(NodeText&& other) noexcept {
    if (this != &other) {
      release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }
  NodeText& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  NodeText& operator=(const std::string& s) { return *this = std::string_view(s); }
  NodeText& operator=(const char* s) { return *this = std::string_view(s); }
  ~NodeText() {
    if (owned()) release();
  }

  // A view of `s`, when it lies in the viewable source of the call (see
  // ViewableSource), else a copy.
  static NodeText of(std::string_view s);

  // A view of `s`, which must outlive the text (and every copy of it).
  static NodeText view(std::string_view s) {
    NodeText t;
    // Never written through while it is a view.
    t.data_ = const_cast<char*>(s.data());
    t.size_ = checked_size(s.size());
    return t;
  }

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  operator std::string_view() const { return {data(), size_}; }
  std::string_view view() const { return {data(), size_}; }
  std::string str() const { return std::string(data(), size_); }
  const char* begin() const { return data(); }
  const char* end() const { return data() + size_; }
  char operator[](std::size_t i) const { return data()[i]; }
  char front() const { return data()[0]; }
  char back() const { return data()[size_ - 1]; }

  void assign(std::string_view s);
  void append(std::string_view s);
  void append(std::size_t n, char c);
  NodeText& operator+=(std::string_view s) {
    append(s);
    return *this;
  }
  NodeText& operator+=(const std::string& s) {
    append(std::string_view(s));
    return *this;
  }
  NodeText& operator+=(const char* s) {
    append(std::string_view(s));
    return *this;
  }
  NodeText& operator+=(char c) {
    append(1, c);
    return *this;
  }
  void push_back(char c) { append(1, c); }
  void pop_back() { --size_; }
  // Shorter only.
  void resize(std::size_t n) {
    if (n < size_) size_ = static_cast<std::uint32_t>(n);
  }
  // The first n bytes go.
  void drop_front(std::size_t n);
  void clear() { size_ = 0; }

  friend bool operator==(const NodeText& a, const NodeText& b) { return a.view() == b.view(); }
  friend bool operator==(const NodeText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const NodeText& a, const char* b) { return a.view() == std::string_view(b); }

 private:
  bool owned() const { return capacity_ != 0; }
  void reserve_more(std::size_t extra);
  // Inline: most texts a reader hands on are views, which own nothing.
  void release() {
    if (owned()) free_bytes();
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
  }
  void free_bytes();
  // No reader makes a text longer than the longest input; the bound keeps
  // the size in 32 bits whatever happens.
  static std::uint32_t checked_size(std::size_t n) {
    if (n > 4 * kMaxTextBytes) too_large();
    return static_cast<std::uint32_t>(n);
  }
  [[noreturn]] static void too_large();

  char* data_ = nullptr;  // own bytes when capacity_ > 0, else the bytes viewed
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;
};

// Makes a text of the current call viewable for the scope: one that outlives
// every tree made in the scope (an import's input, or a document parse's
// source where each block is handed on and dropped as read). Texts found in
// it unchanged may view it; this is the one test every reader asks.
class ViewableSource {
 public:
  explicit ViewableSource(std::string_view text) : outer_(call_context().viewable) {
    call_context().viewable = text;
  }
  ~ViewableSource() { call_context().viewable = outer_; }
  ViewableSource(const ViewableSource&) = delete;
  ViewableSource& operator=(const ViewableSource&) = delete;

  static bool holds(std::string_view s) { return lies_within(s, call_context().viewable); }

 private:
  std::string_view outer_;
};

inline std::string operator+(std::string a, const NodeText& b) {
  a += b.view();
  return a;
}

}  // namespace velra
