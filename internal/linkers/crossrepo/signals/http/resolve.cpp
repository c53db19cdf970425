/*
 * Decides which repository serves one client call, and how sure that is. resolveCall drives it: it
 * normalises the method and path, looks the call up in the route index, and lets pickProvider
 * choose among the repositories found. A call without a provider falls back to its external flag,
 * then to the one HTTP target its repository declares. The index and the sole targets are built
 * beforehand from the whole fact list and are only read here.
 */
#include "internal/linkers/crossrepo/signals/http/resolve.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "internal/base/path.h"
#include "internal/facts/vocab.h"

namespace tarvo::signals::http {

using routeindex::RouteRef;

bool IsClientCall(const facts::Fact& f) {
  return f.kind == "route" && !f.repo.empty() && f.PropString("role") == "client" &&
         f.PropString("type") != "graphql" && !f.PropBool("test_double");
}

// Comparing with the first label alone is enough: if no later label differs from it, they are all
// equal.
bool HasTwoRepos(std::span<const facts::Fact> facts) {
  const facts::Fact* first = nullptr;
  for (const facts::Fact& f : facts) {
    if (f.repo.empty()) continue;
    if (!first) {
      first = &f;
    } else if (f.repo != first->repo) {
      return true;
    }
  }
  return false;
}

SoleTargets soleDeclaredHTTPTargets(std::span<const facts::Fact> facts) {
  std::unordered_map<std::string, std::pair<int, std::string>> declared;
  for (const facts::Fact& f : facts) {
    if (f.kind != "intent" || f.repo.empty() || f.PropString("intent_kind") != "consumes" ||
        f.PropString("via") != "http-client") {
      continue;
    }
    auto& [count, target] = declared[f.repo.str()];
    // Counts intents rather than distinct targets, so a repository with two of them is left out
    // below even when both name the same target.
    ++count;
    target = f.PropString("target").str();
  }
  SoleTargets out;
  for (auto& [repo, entry] : declared) {
    if (entry.first == 1) out.emplace(repo, std::move(entry.second));
  }
  return out;
}

// The hint is treated as an alias only if the call also records a client_spec; a bare target_hint
// is left to the label comparison in pickProvider.
std::pair<std::string, bool> declaredProvider(const routeindex::Matcher& m, const facts::Fact& call) {
  const base::Str& hint = call.PropString("target_hint");
  if (call.PropString("client_spec").empty() || hint.empty()) return {"", false};
  return m.ServiceAlias(hint);
}

std::string namedProvider(const routeindex::Matcher& m, const facts::Fact& call) {
  auto [alias, ok] = declaredProvider(m, call);
  return ok ? alias : call.PropString("target_hint").str();
}

// Tries the most direct source first: target_hint, then api, then the description file's base name
// without its last extension, so "specs/shop-c.yaml" gives "shop-c".
std::string serviceHint(const facts::Fact& call) {
  if (const base::Str& hint = call.PropString("target_hint"); !hint.empty()) return hint.str();
  if (const base::Str& api = call.PropString("api"); !api.empty()) return api.str();
  const base::Str& spec = call.PropString("spec_file");
  if (spec.empty()) return "";
  std::string name = base::path::base(spec);
  if (size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  return name;
}

// The flag returned tells whether the choice was certain. The caller's own repository wins
// outright, then a declared alias, then a lone candidate; with several left, the hint may still
// pick one, but only as a guess.
std::pair<std::string, bool> pickProvider(const routeindex::Matcher& m, const std::vector<RouteRef>& candidates,
                                          const facts::Fact& call) {
  for (const RouteRef& c : candidates) {
    if (c.repo == call.repo) return {call.repo.str(), true};
  }
  std::set<std::string> distinct;
  for (const RouteRef& c : candidates) distinct.insert(c.repo.str());
  if (distinct.empty()) return {"", false};

  if (auto [alias, ok] = declaredProvider(m, call); ok) {
    const std::string want = facts::NormalizeRepoLabel(alias);
    for (const std::string& repo : distinct) {
      if (facts::NormalizeRepoLabel(repo) == want) return {repo, distinct.size() == 1};
    }
    // A declared alias is binding: when its repository is not among the candidates there is no
    // provider, even if just one other repository serves the path.
    return {"", false};
  }
  if (distinct.size() == 1) return {*distinct.begin(), true};

  const std::string hint = facts::NormalizeRepoLabel(serviceHint(call));
  // An empty hint must stop here, since an empty string is found in every label and would count as
  // a partial match.
  if (hint.empty()) return {"", false};
  std::vector<const std::string*> exact, partial;
  for (const std::string& repo : distinct) {
    const std::string label = facts::NormalizeRepoLabel(repo);
    if (label == hint) {
      exact.push_back(&repo);
    } else if (label.find(hint) != std::string::npos || hint.find(label) != std::string::npos) {
      partial.push_back(&repo);
    }
  }
  // One exact label beats any number of partial ones. Two exact labels, or several partial ones
  // without an exact one, leave the choice open.
  if (exact.size() == 1) return {*exact[0], false};
  if (exact.empty() && partial.size() == 1) return {*partial[0], false};
  return {"", false};
}

std::string_view matchConfidence(std::string_view matched_key, std::string_view path, std::string_view provider,
                                 const std::vector<RouteRef>& candidates, bool certain) {
  // Verified: the server's whole path is the one the client calls, no
  // prefix of it guessed to be the client's base.
  if (!certain || path.find("{}") != std::string_view::npos) return "probable";
  for (const RouteRef& c : candidates) {
    if (c.repo == provider && c.full_path == matched_key) return "verified";
  }
  return "probable";
}

std::string callBase(const routeindex::Matcher& m, const facts::Fact& call) {
  std::string base = m.NormalizePath(call.PropString("base_path"));
  return base == "/" ? "" : base;
}

routeindex::Lookup lookupCall(const routeindex::Matcher& m, const routeindex::RouteIndex& index,
                              const facts::Fact& call, std::string_view path, std::string_view method) {
  // An absolute URL on a host the cluster does not serve calls another
  // service, whatever its path looks like.
  if (const base::Str& host = call.PropString("host"); !host.empty() && !m.ServesHost(index, host)) {
    return {{}, std::string(path), false};
  }
  return m.LookupClientCall(index, path, callBase(m, call), method);
}

callResolution resolveCall(const routeindex::Matcher& m, const routeindex::RouteIndex& index,
                           const SoleTargets& sole, const facts::Fact& call) {
  callResolution r;
  r.method = routeindex::NormalizeMethod(call.PropString("method"));
  bool looked_up = false;
  if (r.method.empty()) {
    r.reason = "no_method";
  } else {
    r.path = m.NormalizePath(call.name);
    if (m.IsGenericPath(r.path)) {
      r.reason = "generic_path";
    } else {
      looked_up = true;
    }
  }
  if (looked_up) {
    r.lookup_path = r.path;
    if (!r.lookup_path.empty() && r.lookup_path[0] != '/') r.lookup_path.insert(0, "/");
    routeindex::Lookup found = lookupCall(m, index, call, r.lookup_path, r.method);
    r.candidates = std::move(found.refs);
    r.matched_key = std::move(found.key);
    r.via_param = found.via_param;
    std::tie(r.provider, r.certain) = pickProvider(m, r.candidates, call);
    // A one-segment path says little about its server: a guessed provider
    // must also be the one the call names.
    if (!r.provider.empty() && routeindex::SingleSegmentPath(r.path) && !r.certain &&
        facts::NormalizeRepoLabel(namedProvider(m, call)) != facts::NormalizeRepoLabel(r.provider)) {
      r.provider.clear();
    }
    if (!r.provider.empty()) {
      r.outcome = outcomeResolved;
      return r;
    }
    if (!r.candidates.empty()) {
      r.reason = declaredProvider(m, call).second ? "alias_not_serving" : "ambiguous_provider";
    }
  }
  // Checked after the lookup, so a call marked external still resolves when a repository in the
  // index serves it. The reason set earlier is kept.
  if (call.PropBool("external")) {
    r.outcome = outcomeExternal;
    return r;
  }
  // A repository that declares itself as its target gains nothing from it and stays unresolved.
  if (auto it = sole.find(call.repo.str()); it != sole.end() && it->second != call.repo.view()) {
    r.outcome = outcomeDeclared;
    r.reason = "attributed_by_intent";
    return r;
  }
  r.outcome = outcomeUnresolved;
  return r;
}

}  // namespace tarvo::signals::http
