// An open-addressing table from texts to dense 32-bit ids. It holds only the
// ids and the 32-bit hash of each key; the texts live with the caller, who
// hands a lookup the means to read the text of an id. A slot is read before
// any name bytes, and the stored hash makes a text comparison rare beyond the
// one that matches.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace tarvo::facts {

// Alloc is the allocator template of the slot array: tables that are
// built and read at random in bulk may put it on huge pages.
template <template <class> class Alloc = std::allocator>
class BasicNameTable {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  static uint32_t Hash(std::string_view s) {
    const uint64_t h = std::hash<std::string_view>()(s);
    return static_cast<uint32_t>(h ^ (h >> 32));
  }

  // key_of(id) gives the text of an entered id.
  template <class KeyOf>
  uint32_t Find(std::string_view key, uint32_t h, const KeyOf& key_of) const {
    if (slots_.empty()) return kNone;
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.id == kNone) return kNone;
      if (s.hash == h && std::string_view(key_of(s.id)) == key) return s.id;
    }
  }

  // Enters an id whose text is known to be absent.
  void Insert(uint32_t h, uint32_t id) {
    if ((size_ + 1) * 2 > slots_.size()) Grow(std::max<size_t>(16, slots_.size() * 2));
    const size_t mask = slots_.size() - 1;
    size_t i = h & mask;
    while (slots_[i].id != kNone) i = (i + 1) & mask;
    slots_[i] = Slot{id, h};
    ++size_;
  }

  // The id of key, entering next_id under it when absent; inserted tells
  // which happened. One probe sequence serves both.
  template <class KeyOf>
  uint32_t FindOrInsert(std::string_view key, uint32_t h, uint32_t next_id, const KeyOf& key_of,
                        bool& inserted) {
    if ((size_ + 1) * 2 > slots_.size()) Grow(std::max<size_t>(16, slots_.size() * 2));
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.id == kNone) {
        s = Slot{next_id, h};
        ++size_;
        inserted = true;
        return next_id;
      }
      if (s.hash == h && std::string_view(key_of(s.id)) == key) {
        inserted = false;
        return s.id;
      }
    }
  }

  // Room for n ids without growing.
  void Reserve(size_t n) {
    size_t cap = 16;
    while (cap < n * 2) cap *= 2;
    if (cap > slots_.size()) Grow(cap);
  }

  size_t size() const { return size_; }
  void clear() {
    slots_.clear();
    slots_.shrink_to_fit();
    size_ = 0;
  }

  // For batched lookups: start loading the first slot of a hash, and the id
  // held there when its hash matches (kNone otherwise).
  void PrefetchSlot(uint32_t h) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[h & (slots_.size() - 1)]);
  }
  uint32_t PeekSlot(uint32_t h) const {
    if (slots_.empty()) return kNone;
    const Slot& s = slots_[h & (slots_.size() - 1)];
    return s.hash == h ? s.id : kNone;
  }

 private:
  struct Slot {
    uint32_t id = kNone;
    uint32_t hash = 0;
  };

  void Grow(size_t capacity) {
    std::vector<Slot, Alloc<Slot>> old = std::move(slots_);
    slots_.assign(capacity, Slot{});
    const size_t mask = capacity - 1;
    for (const Slot& s : old) {
      if (s.id == kNone) continue;
      size_t i = s.hash & mask;
      while (slots_[i].id != kNone) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  std::vector<Slot, Alloc<Slot>> slots_;
  size_t size_ = 0;
};

using NameTable = BasicNameTable<>;

}  // namespace tarvo::facts
