// The intent tools: what the declared architecture says about code an agent
// is about to touch. governing_intent follows knowledge pages to code and
// back, constraints_for gives the pre-edit contract of a file or fact, and
// plan_check plans a change (the contract and blast radius per target, and
// for a patch the counterfactual verdicts over a scratch copy). Pieces of
// their answers that other tools reuse are declared here too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/engine/engine.h"
#include "internal/facts/graph.h"
#include "internal/facts/store.h"
#include "internal/mcp/mcp.h"

namespace tarvo::server {

class Server;

mcp::Tool GoverningIntentTool(Server& s);
mcp::Tool ConstraintsForTool(Server& s);
mcp::Tool PlanCheckTool(Server& s);

// " (type, status)" of the non-empty ones; "" when both are empty.
std::string PageMeta(std::string_view first, std::string_view second);

// Appends the governing-intent block for the pages, in the order given;
// nothing for an empty list.
void WriteGoverningIntent(std::string& out, const std::vector<facts::GoverningPage>& pages);

// The block of a compiled page: its heading, then its anchors with the
// measured coverage under each, or the line saying it declares none.
std::string renderGovernedCode(std::string_view page, const std::vector<facts::AnchorCoverage>& anchors);

// Which repository a plan is for, and its targets' paths relative to it.
struct PlanScope {
  std::string repo_path;
  std::string label;
  std::vector<std::string> paths;  // in the order given
  bool narrow = false;             // keep only the label's facts
};

// With fewer than two served repositories: the current repository, its
// base name as the label and the paths made relative (repo is not read).
// With several: the one repository that repo, the label prefixes of the
// paths and (without repo) the repositories of the named symbols agree on;
// an error when none or several are named, or repo is not served.
base::Result<PlanScope> planTarget(const Server& s, const engine::SnapshotBundle& bundle, const facts::Store& store,
                                   const std::vector<std::string>& paths, const std::vector<std::string>& symbols,
                                   std::string_view repo);

}  // namespace tarvo::server
