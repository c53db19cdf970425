/*
 * Gives the tools name and path lookups over a fact store. Two kinds of resolver are built here:
 * PathResolver carries the store and the served repositories' paths, and Resolver adds a name
 * index on top, which costs a build when the cached one does not fit. Server keeps a single cached
 * index, guarded by name_index_mu_ and shared with callers through shared_ptr, so a replaced index
 * lives on while someone still reads it.
 */
#include "internal/server/resolve.h"

#include <memory>

#include "internal/facts/lower.h"
#include "internal/server/server.h"

namespace tarvo::server {

std::shared_ptr<const resolve::NameIndex> Server::NameIndexFor(const facts::Store* store) const {
  if (store == nullptr) return nullptr;
  std::lock_guard lock(name_index_mu_);
  // The address alone is not enough, since a new store can land where a freed one was; Covers
  // checks the contents as well.
  if (name_index_ && name_index_store_ == store && name_index_->Covers(*store)) return name_index_;
  // Calls that overlap wait here for the one build rather than each making
  // its own.
  name_index_.reset();
  name_index_ = resolve::NameIndex::Build(*store);
  name_index_store_ = store;
  return name_index_;
}

std::vector<facts::Fact> Server::FactsNamedLike(const facts::Store& store, std::string_view kind,
                                                std::string_view name) const {
  if (name.empty()) return store.Query(kind, "", name, "");
  const std::shared_ptr<const resolve::NameIndex> index = NameIndexFor(&store);
  // Asked again outside the lock; an index that no longer covers the store gives way to a direct
  // query.
  if (!index || !index->Covers(store)) return store.Query(kind, "", name, "");
  std::vector<facts::Fact> out;
  // Positions refer to the index's own Facts(), so they must not be applied to the store. An empty
  // kind lets every match through.
  for (uint32_t p : index->NameContains(facts::ToLower(name))) {
    const facts::Fact& f = index->Facts()[p];
    if (kind.empty() || f.kind == kind) out.push_back(f);
  }
  return out;
}

resolve::Resolver Server::Resolver(const facts::Store* store) const {
  resolve::Resolver r = PathResolver(store);
  r.index = NameIndexFor(store);
  return r;
}

resolve::Resolver Server::PathResolver(const facts::Store* store) const {
  resolve::Resolver r;
  // Held as a raw pointer: the caller keeps the store alive for as long as the resolver is used.
  r.store = store;
  if (!eng_) return r;
  const auto bundle = eng_->Current();
  if (bundle->repo_paths) r.repo_paths.insert(bundle->repo_paths->begin(), bundle->repo_paths->end());
  if (bundle->snapshot) r.repo_path = bundle->snapshot->meta.repo_path;
  return r;
}

base::Result<resolve::Resolved> Server::ResolveNodeName(const facts::Store* store,
                                                        std::string_view query) const {
  return Resolver(store).NodeName(query);
}

std::vector<resolve::ScoredCandidate> Server::RankedCandidatesFor(const facts::Store* store,
                                                                 std::string_view query) const {
  return Resolver(store).RankedCandidates(query);
}

std::string Server::NormalizeToRelative(std::string_view path) const {
  if (!eng_) return std::string(path);
  const auto store = eng_->Store();  // kept alive while the resolver reads it
  return PathResolver(store.get()).NormalizeToRelative(path);
}

std::vector<std::string> Server::RepoLabels() const {
  std::vector<std::string> labels;
  if (!eng_) return labels;
  const auto bundle = eng_->Current();
  if (!bundle->repo_paths) return labels;
  for (const auto& [label, path] : *bundle->repo_paths) labels.push_back(label);
  return labels;
}

std::vector<std::string> Server::ExpandFilePrefix(std::string_view prefix) const {
  if (!eng_) return {std::string(prefix)};
  const auto store = eng_->Store();
  return PathResolver(store.get()).ExpandFilePrefix(prefix);
}

std::string ModuleOf(const facts::TraversalNode& node) {
  const std::string_view file = node.file;
  if (!file.empty()) {
    const size_t slash = file.rfind('/');
    // "src/a/b.ts" has its last slash at 5 and gives "src/a".
    if (slash == std::string_view::npos || slash == 0) return ".";
    return std::string(file.substr(0, slash));
  }
  const std::string_view name = node.name;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

}  // namespace tarvo::server
