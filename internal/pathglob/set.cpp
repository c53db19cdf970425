/*
 * Holds an ordered glob list and answers which entry matches a path first, either from shapes
 * Compile derived once or from shapes the free Match derives afresh on each call.
 */
#include "internal/pathglob/compiled_glob.h"
#include "internal/pathglob/pathglob.h"

namespace tarvo::pathglob {

Set::Set() = default;
Set::~Set() = default;
Set::Set(const Set&) = default;
Set::Set(Set&&) noexcept = default;
Set& Set::operator=(const Set&) = default;
Set& Set::operator=(Set&&) noexcept = default;

std::size_t Set::size() const { return pats_.size(); }
bool Set::empty() const { return pats_.empty(); }

Set Compile(std::span<const std::string> globs) {
  Set set;
  set.pats_.reserve(globs.size());
  for (const std::string& g : globs) set.pats_.emplace_back(g);
  return set;
}

std::optional<std::string_view> Set::Match(std::string_view path) const {
  // One Segments serves the whole list, so the path is split at most once however many globs need
  // its segments.
  Segments segs(path);
  for (const CompiledGlob& g : pats_) {
    if (g.Matches(path, segs, /*with_tails=*/true)) return std::string_view(g.pattern.text());
  }
  return std::nullopt;
}

std::optional<std::string> Match(std::string_view path, std::span<const std::string> globs) {
  Segments segs(path);
  for (const std::string& g : globs) {
    if (CompiledGlob(g).Matches(path, segs, /*with_tails=*/false)) return g;
  }
  return std::nullopt;
}

}  // namespace tarvo::pathglob
