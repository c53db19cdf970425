// Names numbered by where they first appear, built on the workers.
//
// The cross-file passes of the extractors number a repository's symbols by
// name (every fact of one name is one node) and look names up in the
// numbering over and over. A hash table filled on one thread was the
// longest serial part of several of them. This index hashes every name on
// the workers and fills one table per slice of the hash space, each slice
// on a worker of its own, taking positions in increasing order: a name's
// number is its first position whatever the split, so the index is the one
// a single thread builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarvo::parallel {

class FirstPositions {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // name(i) for every position i in [0, n); the views must outlive the
  // index. name is called on several threads at once and must only read.
  FirstPositions(std::size_t n, const std::function<std::string_view(std::size_t)>& name);
  // A large index is freed on the workers, as it was built.
  ~FirstPositions();
  FirstPositions(const FirstPositions&) = delete;
  FirstPositions& operator=(const FirstPositions&) = delete;

  // The first position holding the name, or npos.
  std::size_t Find(std::string_view name) const;
  // The first position holding the name at position i.
  std::size_t FirstOf(std::size_t i) const { return first_[i]; }
  std::size_t size() const { return first_.size(); }

 private:
  struct Key {
    std::string_view name;
    std::size_t hash;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const { return k.hash; }
  };
  struct KeyEq {
    bool operator()(const Key& a, const Key& b) const { return a.hash == b.hash && a.name == b.name; }
  };
  using Slice = std::unordered_map<Key, uint32_t, KeyHash, KeyEq>;

  static std::size_t sliceOf(std::size_t hash) { return hash >> (8 * sizeof(std::size_t) - kSliceBits); }

  static constexpr int kSliceBits = 6;
  std::vector<Slice> slices_;
  std::vector<uint32_t> first_;
};

}  // namespace tarvo::parallel
