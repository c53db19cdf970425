// The vendored-specs binder: a client application that carries a copy of a
// service's OpenAPI document is not a server of that API. In a repository
// with mobile HTTP client calls and no server code, the OpenAPI routes are
// turned into client call sites and marked `vendored_spec`, so that a later
// run turns them back once the repository gains server code.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "internal/base/str.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::binders::vendoredspecs {

using RepoSet = std::unordered_set<base::Str, base::StrHash, base::StrEq>;

// The repositories with at least one mobile client route and no route that
// is served by code (a source other than "openapi", a role other than
// "client").
RepoSet clientOnlyRepos(const facts::FactList& facts);

class Binder : public plugin::Binder {
 public:
  base::Status Bind(const base::Context& ctx, facts::Store& store) override;
  std::string Name() override { return "vendored-specs"; }
  plugin::BindStage Stage() override { return plugin::kBindPreLink; }
};

}  // namespace tarvo::binders::vendoredspecs
