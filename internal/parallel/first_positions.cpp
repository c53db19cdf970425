#include "internal/parallel/first_positions.h"

#include <functional>
#include <string_view>
#include <vector>

#include "internal/parallel/map_files.h"

namespace tarvo::parallel {
namespace {

// The fewest names worth a worker of their own.
constexpr std::size_t kMinNames = 4096;

}  // namespace

FirstPositions::FirstPositions(std::size_t n, const std::function<std::string_view(std::size_t)>& name)
    : slices_(std::size_t{1} << kSliceBits), first_(n) {
  std::vector<std::size_t> hashes(n);
  ForEachRange(n, kMinNames, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) hashes[i] = std::hash<std::string_view>{}(name(i));
  });
  // Each slice reads every hash and keeps its own names in increasing
  // position, so the first position of a name is the one it keeps.
  const auto fill = [&](std::size_t slice) {
    Slice& table = slices_[slice];
    for (std::size_t i = 0; i < n; ++i) {
      if (sliceOf(hashes[i]) != slice) continue;
      auto [it, added] = table.try_emplace(Key{name(i), hashes[i]}, static_cast<uint32_t>(i));
      first_[i] = it->second;
    }
  };
  if (n < 2 * kMinNames) {
    for (std::size_t s = 0; s < slices_.size(); ++s) fill(s);
    return;
  }
  ForEachChunk(slices_.size(), 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t s = begin; s < end; ++s) fill(s);
  });
}

FirstPositions::~FirstPositions() {
  if (first_.size() < 2 * kMinNames) return;
  ForEachChunk(slices_.size(), 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t s = begin; s < end; ++s) slices_[s] = Slice();
  });
}

std::size_t FirstPositions::Find(std::string_view name) const {
  const std::size_t hash = std::hash<std::string_view>{}(name);
  const Slice& table = slices_[sliceOf(hash)];
  const auto it = table.find(Key{name, hash});
  return it == table.end() ? npos : it->second;
}

}  // namespace tarvo::parallel
