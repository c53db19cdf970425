// The node-name resolver: turns a loosely typed node name (a bare type name,
// a file path, absolute or relative, a name behind repo:, kind: or file:
// scopes) into the Name of one fact of the served store, or explains why it
// cannot. It is a plain value made per request and changes nothing.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/base/json_writer.h"
#include "internal/resolve/name_index.h"
#include "internal/resolve/scoped.h"

namespace tarvo::facts {
class Store;
}

namespace tarvo::resolve {

// What the resolver tells the caller beside the name when the answer was not
// clear-cut.
struct NameResolution {
  std::string query;                      // the query after the repository prefix
  std::string matched;                    // the name picked; empty when none
  std::vector<std::string> alternatives;  // distinct names, best first, at most 10
  std::vector<ScoredCandidate> candidates;  // at most 3
  double confidence = 0;
  bool auto_picked = false;  // picked on confidence alone
  bool ambiguous = false;
  friend bool operator==(const NameResolution&, const NameResolution&) = default;
};

void WriteJSON(base::JsonWriter& w, const NameResolution& r);

// One of three answers: a name alone (clear), a name and a resolution (a
// pick the caller should mention), or no name and a resolution (a choice
// the agent must make).
struct Resolved {
  std::string name;
  std::optional<NameResolution> resolution;
};

struct Resolver {
  const facts::Store* store = nullptr;  // the published store; may be absent
  // Label → absolute repository path, for a graph that joins several
  // repositories; empty for a single one.
  std::map<std::string, std::string, std::less<>> repo_paths;
  std::string repo_path;  // the served repository's absolute path; may be empty
  // The store's lowered names, when the caller keeps them; the answers are
  // the same without, only slower. Ignored once the store has changed.
  std::shared_ptr<const NameIndex> index = nullptr;

  // Fails with "no facts matching %q[; did you mean: ...]" when nothing fits.
  base::Result<Resolved> NodeName(std::string_view query) const;
  // The scored candidates alone, best first, without any fallback.
  std::vector<ScoredCandidate> RankedCandidates(std::string_view query) const;
  // The query with "repo:" in front when its first word is a repository label.
  std::string PrefixRepoLabel(std::string_view query) const;
  // An absolute path inside a known repository in the form the facts use.
  std::string NormalizeToRelative(std::string_view path) const;
  // The file prefixes a file: scope stands for across the repositories.
  std::vector<std::string> ExpandFilePrefix(std::string_view prefix) const;
  // The labels of repo_paths, in ascending order; empty when there are none.
  std::vector<std::string> RepoLabels() const;

 private:
  std::vector<facts::Fact> GatherCandidates(std::string_view name, const ScopedQuery& s) const;
  bool CrossRepoAmbiguous(const std::vector<ScoredCandidate>& ranked, const ScopedQuery& s) const;
  std::optional<std::string> ServiceNamed(std::string_view name) const;
  std::optional<std::string> RepoLabelToService(std::string_view name) const;
  std::vector<facts::Fact> ByFileBasename(std::string_view name, const ScopedQuery& s) const;
  std::vector<std::string> SuggestNames(std::string_view name, const ScopedQuery& s) const;
  bool FilesCarryLabel(const std::string& label) const;
  // The index when it still covers the store, else null.
  const NameIndex* Index() const;
};

}  // namespace tarvo::resolve
