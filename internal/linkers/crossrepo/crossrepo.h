// The cross-repository linker: runs the signals over the facts of a union of
// repositories and turns their evidence into service and dependency facts.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "internal/facts/fact.h"
#include "internal/linkers/vocab/vocab.h"
#include "pkg/plugin/signals.h"

namespace tarvo::crossrepo {

// Maps a fact to its file's contents and whether they were found.
using SourceReader = std::function<std::pair<std::string, bool>(const facts::Fact&)>;

// New facts linking the repositories the facts name: one service fact per
// repository, then the directed edges, then the couplings, each carrying
// the prop synthetic "crossrepo". Fewer than two repositories (labels
// merged by their normalised form) give none. reader may be empty (no
// source available). Never fails and never touches a store.
std::vector<facts::Fact> ComputeLinks(const std::vector<facts::Fact>& facts, const SourceReader& reader,
                                      const std::vector<plugin::CrossRepoSignal*>& signals,
                                      const vocab::Set& vocab);

}  // namespace tarvo::crossrepo
