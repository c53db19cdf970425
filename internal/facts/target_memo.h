// A cache from a relation target's text buffer to what looking the target up
// gave. The store makes equal targets share one buffer, so a target that
// comes again is answered by one read keyed by the buffer's address, without
// hashing its text or walking the name table's chain of reads (slot, entry,
// name). Each address has one slot: a later key may take an earlier key's
// slot, which costs that key a full look-up again, never a wrong answer.
// The buffers must outlive the cache (the facts are held while it is used).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "internal/base/huge_pages.h"

namespace tarvo::facts {

using base::HugeVector;

class TargetMemo {
 public:
  // Sized for about keys distinct keys, within a bound.
  explicit TargetMemo(size_t keys) {
    size_t bits = 10;
    while ((size_t(1) << bits) < keys && bits < kMaxBits) ++bits;
    slots_.resize(size_t(1) << bits);
    shift_ = 64 - bits;
  }

  void Prefetch(const char* key) const { __builtin_prefetch(&slots_[Index(key)]); }

  // True, with value set, when key is held.
  bool Find(const char* key, uint32_t& value) const {
    const Slot& s = slots_[Index(key)];
    if (s.key != key) return false;
    value = s.value;
    return true;
  }

  // key must not be null.
  void Put(const char* key, uint32_t value) { slots_[Index(key)] = Slot{key, value}; }

 private:
  // 4M slots of 16 bytes at most.
  static constexpr size_t kMaxBits = 22;
  struct Slot {
    const char* key = nullptr;
    uint32_t value = 0;
  };

  size_t Index(const char* key) const {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ull) >> shift_);
  }

  HugeVector<Slot> slots_;
  unsigned shift_ = 54;
};

}  // namespace tarvo::facts
