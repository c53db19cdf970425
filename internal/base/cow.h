// Cow<T>: a shared value copied on first write.
//
// Copies of a Cow share one T until one of them asks to change it; that copy
// then gets a T of its own, so an edit made through one holder never shows
// through another. An absent Cow holds no T at all (a fact without props, an
// insight without evidence), which is cheaper and, where the file formats care,
// distinguishable from an empty one.
//
// A Cow is one pointer wide and its T shares one block with the share count:
// a store holds millions of them (two per fact), so the 16 bytes of a
// std::shared_ptr and the control block it makes beside the T would count.
// The share count is atomic, so holders may be copied and dropped on any
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace tarvo::base {

template <class T>
class Cow {
 public:
  Cow() noexcept = default;
  Cow(T value) : p_(new Block{std::move(value)}) {}
  Cow(const Cow& o) noexcept : p_(o.p_) { retain(); }
  Cow(Cow&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Cow& operator=(const Cow& o) noexcept {
    share(o);
    return *this;
  }
  Cow& operator=(Cow&& o) noexcept {
    if (this != &o) {
      release(p_);
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  ~Cow() { release(p_); }

  bool absent() const { return p_ == nullptr; }
  // The shared value, or null when absent.
  const T* get() const { return p_ ? &p_->value : nullptr; }
  const T& operator*() const { return p_->value; }
  const T* operator->() const { return get(); }

  // A T this holder alone owns, ready to be edited: made when absent, copied
  // when shared.
  T& mut() {
    if (!p_) {
      p_ = new Block{};
    } else if (p_->refs.load(std::memory_order_acquire) != 1) {
      Block* copy = new Block{p_->value};
      release(p_);
      p_ = copy;
    }
    return p_->value;
  }

  void reset() { release(std::exchange(p_, nullptr)); }
  // Makes this holder share other's value (or its absence).
  void share(const Cow& other) {
    if (p_ == other.p_) return;
    Block* old = p_;
    p_ = other.p_;
    retain();
    release(old);
  }
  bool shares_with(const Cow& other) const { return p_ == other.p_; }
  bool unique() const { return p_ && p_->refs.load(std::memory_order_acquire) == 1; }

 private:
  struct Block {
    T value;
    std::atomic<uint32_t> refs{1};
  };

  void retain() const noexcept {
    if (p_) p_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  static void release(Block* b) noexcept {
    if (b && b->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete b;
  }

  Block* p_ = nullptr;
};

}  // namespace tarvo::base
