// The Stimulus-resolver binder: resolves the handler names that a Rails
// template's data-action attributes invoke on a Stimulus controller to the
// class members the TypeScript extractor recorded in that controller's file.
// A binding gains a `calls` relation to each resolved member and lists the
// names it could not resolve in `stimulus_unresolved`; each repository with
// bindings gets one "stimulus:actions" coverage fact, replaced on every run.
#pragma once

#include <string>
#include <unordered_map>

#include "internal/base/str.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::binders::stimulusresolver {

// Member short name (after the symbol name's last ".") -> its symbol name;
// empty when two differently named members of the file share the short name.
using ControllerMembers = std::unordered_map<std::string, std::string, base::StrHash, base::StrEq>;
// base::pair_key(repository label, repository-relative controller file)
// -> the members of that file.
using MemberTable = std::unordered_map<std::string, ControllerMembers, base::StrHash, base::StrEq>;

// The class members (symbols with a `receiver`) of every file ending in
// "_controller.js" or "_controller.ts", keyed by repository and by the path
// with the repository's "<label>/" prefix removed.
MemberTable membersByFile(const facts::Store& store);

class Binder : public plugin::Binder {
 public:
  base::Status Bind(const base::Context& ctx, facts::Store& store) override;
  std::string Name() override { return "stimulus-resolver"; }
  plugin::BindStage Stage() override { return plugin::kBindPostLink; }
};

}  // namespace tarvo::binders::stimulusresolver
