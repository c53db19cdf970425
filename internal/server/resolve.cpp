#include "internal/server/resolve.h"

#include <memory>

#include "internal/server/server.h"

namespace tarvo::server {

resolve::Resolver Server::Resolver(const facts::Store* store) const {
  resolve::Resolver r;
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
  return Resolver(store.get()).NormalizeToRelative(path);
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
  return Resolver(store.get()).ExpandFilePrefix(prefix);
}

std::string ModuleOf(const facts::TraversalNode& node) {
  const std::string_view file = node.file;
  if (!file.empty()) {
    const size_t slash = file.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return ".";
    return std::string(file.substr(0, slash));
  }
  const std::string_view name = node.name;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

}  // namespace tarvo::server
