/*
 * Works in two passes: clientOnlyRepos first decides per repository, then Bind changes the OpenAPI
 * routes one by one. The vendored_spec prop is the memory between runs, since it tells routes this
 * binder turned from client routes that were extracted as such.
 */
#include "internal/linkers/binders/vendoredspecs/vendoredspecs.h"

#include <cstdint>

#include "internal/base/log.h"
#include "internal/facts/vocab.h"

namespace tarvo::binders::vendoredspecs {

namespace {

bool IsOpenAPIRoute(const facts::Fact& f) {
  return f.kind == "route" && !f.repo.empty() && f.PropString("source") == "openapi";
}

}  // namespace

RepoSet clientOnlyRepos(const facts::FactList& facts) {
  const facts::NameSet& mobile = facts::ClientOnlySources();
  RepoSet with_mobile;
  RepoSet with_server;
  for (const facts::Fact& f : facts) {
    if (f.kind != "route" || f.repo.empty()) continue;
    const base::Str& source = f.PropString("source");
    if (mobile.contains(source.view())) with_mobile.insert(f.repo);
    // OpenAPI routes are left out because a copied spec would otherwise count as the server code
    // that rules its repository out. A route without a role counts as server code.
    if (source != "openapi" && f.PropString("role") != "client") with_server.insert(f.repo);
  }
  RepoSet out;
  // Subtracted only after the full pass, as a server route may come later in the list than the
  // mobile call.
  for (const base::Str& repo : with_mobile) {
    if (!with_server.contains(repo)) out.insert(repo);
  }
  return out;
}

base::Status Binder::Bind(const base::Context&, facts::Store& store) {
  const RepoSet client_only = clientOnlyRepos(store.FactsRef());
  int64_t reclassified = 0;
  int64_t restored = 0;
  store.UpdateWhere([&](facts::Fact& f) {
    if (!IsOpenAPIRoute(f)) return;
    const bool marked = f.PropBool("vendored_spec");
    // A client route the extractor itself wrote is never ours to change.
    if (!marked && f.PropString("role") == "client") return;
    if (client_only.contains(f.repo)) {
      f.SetProp("role", "client");
      f.SetProp("vendored_spec", true);
      // Routes already marked are written again but not counted, so a rerun without changes logs
      // nothing.
      if (!marked) ++reclassified;
    } else if (marked) {
      f.SetProp("role", "server");
      f.DelProp("vendored_spec");
      ++restored;
    }
  });
  if (reclassified > 0 || restored > 0) {
    base::logf("[binder:vendored-specs] reclassified {} vendored OpenAPI route(s) as client call sites, restored {}",
               reclassified, restored);
  }
  return {};
}

}  // namespace tarvo::binders::vendoredspecs
