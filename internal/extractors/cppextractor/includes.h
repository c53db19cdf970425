// Include resolution: include texts are matched against the paths of the
// repository's own headers (no file is ever opened for an include), the
// directory include graph answers whether a directory sees another, and
// the dependency facts are rewritten to the directories they name.
#pragma once

#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/extractors/cppextractor/cpp_ast.h"

namespace tarvo::cppextractor {

// Where the directory part of a full symbol name ends: at its first ".",
// or at the second for a name at the root ("..main" is main of ".").
inline size_t symbolDirEnd(std::string_view name) { return name.starts_with("..") ? 1 : name.find('.'); }

// Every slash suffix of each header's cleaned path, to the header's
// directory; "" when headers of two directories share the suffix.
class headerPathIndex {
 public:
  void add(std::string_view header);
  // The directory of the repository header the include names; "" when it
  // names none, or none without ambiguity.
  std::string resolve(std::string_view file, std::string_view include, std::string_view style) const;

 private:
  std::unordered_map<std::string, std::string, base::StrHash, base::StrEq> dirs_;
};

headerPathIndex buildHeaderPathIndex(const std::vector<std::string>& parsedFiles);

// The directory include graph. reaches fills its cache as it is asked;
// once the edges are added, any number of threads may ask at once.
class includeVisibility {
 public:
  includeVisibility() = default;
  includeVisibility(includeVisibility&& other) noexcept
      : edges_(std::move(other.edges_)), cache_(std::move(other.cache_)) {}
  includeVisibility& operator=(includeVisibility&& other) noexcept {
    edges_ = std::move(other.edges_);
    cache_ = std::move(other.cache_);
    return *this;
  }
  void addEdge(const std::string& from, const std::string& to) { edges_[from].insert(to); }
  bool reaches(const std::string& from, const std::string& to);
  // The directory part of a full symbol name (see symbolDirEnd) is
  // reachable from the directory.
  bool allows(const std::string& from, std::string_view name);

 private:
  // The directories reachable from one: a set once cached is never
  // changed or dropped, so it is read without the lock.
  const nameSet& reachable(const std::string& from);

  std::unordered_map<std::string, nameSet, base::StrHash, base::StrEq> edges_;
  std::shared_mutex cacheMu_;
  std::unordered_map<std::string, nameSet, base::StrHash, base::StrEq> cache_;
};

includeVisibility buildIncludeVisibility(const FactVec& facts, const headerPathIndex& headers);

// Includes of repository headers point to the header's directory and are
// "internal"; other quoted includes are "external"; other angle includes
// are dropped.
FactVec resolveIncludeDependencies(FactVec facts, const headerPathIndex& headers);

}  // namespace tarvo::cppextractor
