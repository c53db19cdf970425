// One table of (repository label, name) pairs with dense ids, which the
// binders that follow relations between symbols of one repository share: a
// store of a million symbols is looked up several million times per run.
// The views point into the store's facts, whose names and labels a binder
// never changes. Ids are given in insertion order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo::binders {

class RepoNameTable {
 public:
  static uint64_t NameHash(std::string_view s) { return std::hash<std::string_view>()(s); }
  static uint64_t RepoHash(std::string_view repo) { return NameHash(repo) * 0x9e3779b97f4a7c15ull; }
  static uint64_t KeyHash(uint64_t repo_hash, uint64_t name_hash) {
    uint64_t h = name_hash ^ repo_hash;  // splitmix64's finaliser spreads the bits
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebull;
    return h ^ (h >> 31);
  }

  void Reserve(size_t n) {
    keys_.reserve(n);
    size_t cap = 16;
    while (cap < 2 * n) cap <<= 1;
    if (cap > slots_.size()) Rehash(cap);
  }
  size_t size() const { return keys_.size(); }

  // h: KeyHash of the pair. -1 when absent.
  int Find(uint64_t h, std::string_view repo, std::string_view name) const {
    if (slots_.empty()) return -1;
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.id < 0) return -1;
      if (s.hash == h && keys_[s.id].name == name && keys_[s.id].repo == repo) return s.id;
    }
  }
  // The key's id and whether it was added now.
  std::pair<int, bool> Insert(uint64_t h, std::string_view repo, std::string_view name) {
    if (2 * (keys_.size() + 1) > slots_.size()) Rehash(std::max<size_t>(16, 2 * slots_.size()));
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.id < 0) {
        s = {h, static_cast<int32_t>(keys_.size())};
        keys_.push_back({repo, name});
        return {s.id, true};
      }
      if (s.hash == h && keys_[s.id].name == name && keys_[s.id].repo == repo) return {s.id, false};
    }
  }

 private:
  struct Slot {
    uint64_t hash = 0;
    int32_t id = -1;
  };
  struct Key {
    std::string_view repo, name;
  };
  void Rehash(size_t cap) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(cap, Slot{});
    mask_ = cap - 1;
    for (const Slot& s : old) {
      if (s.id < 0) continue;
      size_t i = s.hash & mask_;
      while (slots_[i].id >= 0) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }
  std::vector<Slot> slots_;
  std::vector<Key> keys_;
  size_t mask_ = 0;
};

// The hash of the last repository label asked for: facts of one repository
// come together.
class RepoHasher {
 public:
  uint64_t operator()(std::string_view repo) {
    if (!primed_ || repo.data() != last_.data() || repo.size() != last_.size()) {
      if (!primed_ || repo != last_) hash_ = RepoNameTable::RepoHash(repo);
      last_ = repo;
      primed_ = true;
    }
    return hash_;
  }

 private:
  bool primed_ = false;
  std::string_view last_;
  uint64_t hash_ = 0;
};

}  // namespace tarvo::binders
