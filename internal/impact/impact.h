// Blast-radius analysis: what transitively depends on a node, or on the
// symbols a file declares. The MCP server's impact_analysis tool and the
// impact command both call Analyze and render the same Report.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/error.h"
#include "internal/base/json_writer.h"
#include "internal/facts/graph.h"
#include "internal/facts/store.h"
#include "internal/resolve/resolver.h"

namespace tarvo::impact {

// Callers tell these apart by identity (err.is(kErrNoFacts)).
inline const base::ErrorTag kErrNoFacts{"no facts available"};
inline const base::ErrorTag kErrNoGraph{"no graph available"};

struct Report {
  // How the target was read; absent when the resolver found the node
  // without a guess.
  std::optional<resolve::NameResolution> resolution;
  // For a file target: the symbols it declares, sorted, without repeats.
  std::vector<std::string> seeds;
  facts::ImpactResult result;

  // No resolution, or one that picked a name.
  bool Resolved() const { return !resolution || !resolution->matched.empty(); }
  // The report indented by two blanks.
  std::string JSON() const;
};

// resolution? and seeds? first, then the impact result's members at the
// same level.
void WriteJSON(base::JsonWriter& w, const Report& r);

// Analyzes target over the resolver's store and its graph. max_depth below 1
// is 3, above 10 is 10; max_nodes below 1 is 200, above 500 is 500. An
// ambiguous target computes nothing: the report holds the resolution and
// the target as typed. Fails with kErrNoFacts, kErrNoGraph, "target is
// required", or the resolver's own error when the target is neither a node
// nor a file that declares symbols.
base::Result<Report> Analyze(const resolve::Resolver& resolver, std::string_view target,
                             int max_depth, int max_nodes, bool include_forward);

// The file a target names in stored form and the symbols declared there
// (sorted, without repeats); an empty file and no names when none.
std::pair<std::string, std::vector<std::string>> DeclaredIn(const resolve::Resolver& resolver,
                                                            std::string_view target);

// A reference to a JavaScript or TypeScript file stands for the
// extension-less module node the graph holds for it: that name with an
// auto-picked resolution; otherwise the name unchanged and no resolution.
std::pair<std::string, std::optional<resolve::NameResolution>> CanonicalTarget(
    const facts::Store& store, std::string_view name);

}  // namespace tarvo::impact
