#include "internal/explainers/coverage/coverage.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "internal/base/utf8.h"

namespace tarvo::explainers::coverage {

namespace {

// An integer as it is, a float truncated toward zero; 0 otherwise.
int64_t CountOf(const base::Value* v) {
  if (!v) return 0;
  if (const int64_t* i = v->as_int()) return *i;
  if (const double* d = v->as_float()) {
    if (!std::isfinite(*d)) return 0;
    return static_cast<int64_t>(std::trunc(*d));
  }
  return 0;
}

std::string TextOf(const base::Value* v) {
  const base::Str* s = v ? v->as_string() : nullptr;
  return s ? s->str() : "";
}

using ServedKeys = std::unordered_set<std::string>;

ServedKeys ServedRouteKeys(const std::vector<facts::Fact>& routes) {
  ServedKeys served;
  for (const facts::Fact& r : routes) {
    if (r.PropString("role") != "client") served.insert(routeKey(r));
  }
  return served;
}

// The directory a client call sits in: the file up to its last "/", or the
// whole file when it has none past the first character.
std::string_view DirectoryOf(std::string_view file) {
  size_t slash = file.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return file;
  return file.substr(0, slash);
}

// The directories of the repository's client calls that no route of the
// store serves, most calls first, at most eight.
std::vector<facts::Evidence> unresolvedCallers(const std::vector<facts::Fact>& routes, const ServedKeys& served,
                                               std::string_view repo) {
  std::map<std::string, int64_t> counts;
  for (const facts::Fact& r : routes) {
    if (r.repo != repo || r.PropString("role") != "client" || r.PropBool("test_double")) continue;
    if (!served.contains(routeKey(r))) ++counts[std::string(DirectoryOf(r.file))];
  }
  std::vector<std::pair<std::string, int64_t>> dirs(counts.begin(), counts.end());
  std::stable_sort(dirs.begin(), dirs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (dirs.size() > 8) dirs.resize(8);
  std::vector<facts::Evidence> out;
  for (const auto& [dir, count] : dirs) {
    facts::Evidence e;
    e.fact = dir;
    e.detail = fmt::format("{} unresolved outbound call site(s) from here", count);
    out.push_back(std::move(e));
  }
  return out;
}

struct tally {
  int64_t receivers = 0;
  int64_t calls = 0;
  std::vector<facts::Evidence> evidence;
};

plugin::InsightList silentClients(const facts::Store& store) {
  std::map<std::string, tally> clients;
  for (const facts::Fact& f : store.ByKind("extraction")) {
    const base::Str& spec = f.PropString("client_spec");
    if (spec.empty()) continue;
    tally& t = clients[spec.str()];
    const int64_t receivers = CountOf(f.Prop("receivers"));
    int64_t detected = 0;
    for (const coverageEntry& e : readCoverage(f)) detected += e.detected;
    t.receivers += receivers;
    t.calls += detected;
    facts::Evidence ev;
    ev.fact = f.name;
    ev.detail = fmt::format("{}: {} receiver(s), {} call site(s)", f.repo.empty() ? f.file.view() : f.repo.view(),
                            receivers, detected);
    t.evidence.push_back(std::move(ev));
  }
  plugin::InsightList out;
  for (auto& [name, t] : clients) {
    if (t.calls > 0) continue;
    std::stable_sort(t.evidence.begin(), t.evidence.end(),
                     [](const facts::Evidence& a, const facts::Evidence& b) { return a.detail < b.detail; });
    std::string reason, action;
    if (t.receivers > 0) {
      reason = fmt::format("{} member(s) of its receiver types exist, but none of its declared methods is called on them",
                           t.receivers);
      action = "Check the method names under methods against the calls made on those members";
    } else {
      reason = "no class in any loaded repository declares a member of its receiver types";
      action = "Check receiver_types against the type a class injects (constructor parameter or inject() field)";
    }
    facts::Insight in;
    in.title = fmt::format("Declared client {} matched no call site", name);
    in.description = fmt::format(
        "The config declares the in-house client {}, but {}, so it contributed no client route. The dependencies "
        "it would carry are missing from the graph, not absent from the code.",
        name, reason);
    in.confidence = 0.9;
    in.evidence = std::move(t.evidence);
    in.actions = {action};
    out.push_back(std::move(in));
  }
  return out;
}

}  // namespace

std::vector<coverageEntry> readCoverage(const facts::Fact& fact) {
  std::vector<coverageEntry> out;
  const base::ValueList* list = fact.PropAny("edge_coverage").as_list();
  if (!list) return out;
  for (const base::Value& elem : *list) {
    const base::ValueMap* m = elem.as_map();
    if (!m) continue;
    coverageEntry e;
    e.edge_type = TextOf(m->find("edge_type"));
    e.detected = CountOf(m->find("detected"));
    e.resolved = CountOf(m->find("resolved"));
    e.unresolved = CountOf(m->find("unresolved"));
    e.external = CountOf(m->find("external"));
    out.push_back(std::move(e));
  }
  return out;
}

std::string coverageDetail(const std::vector<coverageEntry>& entries) {
  std::string out;
  for (const coverageEntry& e : entries) {
    if (!out.empty()) out += ", ";
    out += fmt::format("{} {}/{} resolved ({} unresolved", e.edge_type, e.resolved, e.detected, e.unresolved);
    if (e.external >= 1) out += fmt::format(", {} external", e.external);
    out += ')';
  }
  return out;
}

std::string routeKey(const facts::Fact& route) {
  std::string key = base::ascii_upper(route.PropString("method").view());
  key += ' ';
  std::string path;
  std::string_view name = route.name;
  size_t start = 0;
  while (true) {
    size_t end = name.find('/', start);
    std::string_view seg = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (start > 0) path += '/';
    path += (seg == "{}" || seg.starts_with(':') || seg.starts_with('*')) ? std::string_view(":param") : seg;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (path.ends_with('/')) path.pop_back();
  return key + path;
}

base::Result<plugin::InsightList> CoverageExplainer::Explain(const base::Context&, facts::Store& store) {
  plugin::InsightList out;
  const std::vector<facts::Fact> routes = store.ByKind("route");
  std::optional<ServedKeys> served;  // built for the first service that needs it
  for (const facts::Fact& svc : store.ByKind("service")) {
    const std::vector<coverageEntry> entries = readCoverage(svc);
    int64_t detected = 0, unresolved = 0;
    for (const coverageEntry& e : entries) {
      detected += e.detected;
      unresolved += e.unresolved;
    }
    if (unresolved == 0) continue;
    int depends_on = 0;
    for (const facts::Relation& r : svc.Rels()) depends_on += r.kind == "depends_on";
    const std::string detail = coverageDetail(entries);
    std::vector<facts::Evidence> evidence;
    facts::Evidence own;
    own.fact = svc.name;
    own.detail = detail;
    evidence.push_back(std::move(own));
    if (!served) served = ServedRouteKeys(routes);
    for (facts::Evidence& e : unresolvedCallers(routes, *served, svc.repo)) evidence.push_back(std::move(e));

    facts::Insight in;
    if (depends_on == 0 && detected >= 1 && unresolved >= 1) {
      in.title = fmt::format("Coverage gap: service {} appears isolated but has {} unresolved outbound call site(s)",
                             svc.name.view(), unresolved);
      in.description = fmt::format(
          "tarvo detected {} outbound call site(s) from {} but could not resolve {} of them to a loaded service, and "
          "the service has no resolved outbound dependencies. It may not be isolated — verify these call sites "
          "against source. Details: {}.",
          detected, svc.name.view(), unresolved, detail);
      in.confidence = 0.9;
      in.actions = {"Verify the unresolved call sites against source",
                    "Check whether the called service is in the snapshot (append its repo if missing)"};
    } else {
      in.title = fmt::format("Partial coverage: service {} has {} unresolved outbound call site(s)", svc.name.view(),
                             unresolved);
      in.description = fmt::format(
          "tarvo resolved some of {}'s outbound dependencies but {} of {} detected call site(s) did not resolve to a "
          "loaded service (external target or unloaded repo). Details: {}.",
          svc.name.view(), unresolved, detected, detail);
      in.confidence = 0.75;
    }
    in.evidence = std::move(evidence);
    out.push_back(std::move(in));
  }
  for (facts::Insight& in : silentClients(store)) out.push_back(std::move(in));
  return out;
}

}  // namespace tarvo::explainers::coverage
