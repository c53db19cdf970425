/*
 * Turns the match marks on stored route facts into at most one insight per repository. Explain
 * walks the route facts twice: the first pass counts assessed and unassessed routes, the second
 * collects the unmatched ones. Both fill the same map, which is then read in key order to pick
 * either a thin-coverage warning or a candidate list for each repository. The routes must be
 * sorted by label before the list is built, because its samples and its evidence are both cut from
 * the front.
 */
#include "internal/explainers/unusedroutes/unusedroutes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>

#include <fmt/format.h>

namespace tarvo::explainers::unusedroutes {
namespace {

constexpr size_t kSampleCap = 25;
constexpr size_t kEvidenceCap = 25;
// Reaching this share is enough: 8 of 10 is thin, 7 of 10 is not.
constexpr double kThinShare = 0.8;
// This count must be exceeded: 201 of 1000 is thin although its share is only 0.201.
constexpr size_t kThinCount = 200;
constexpr std::string_view kNoCaller = "no loaded client calls this route";

struct Route {
  std::string name;
  std::string file;
  std::string label;
};

// Filled by two passes: the counters come from the first, the list from the second. not_assessed
// stays out of the share and only feeds an extra sentence.
struct RepoRoutes {
  int64_t assessed = 0;
  int64_t not_assessed = 0;
  std::vector<Route> unmatched;
};

// Both passes key the map through this function, so a repository's counts and its unmatched routes
// land in the same entry.
std::string RepoLabel(const facts::Fact& f) {
  return f.repo.empty() ? std::string("(unlabeled)") : f.repo.str();
}

// Such routes are skipped in both passes, so they enter neither the unmatched list nor the total
// it is measured against.
bool RuntimeObserved(const facts::Fact& f) {
  return f.PropString("resolution_level") == "runtime-observed";
}

// The label starts as the bare name and becomes "POST /users" when a method is known; Candidates
// compares the two to see whether there was one.
Route MakeRoute(const facts::Fact& f) {
  Route r{f.name.str(), f.file.str(), f.name.str()};
  const base::Str& method = f.PropString("method");
  if (!method.empty()) r.label = fmt::format("{} {}", method.view(), f.name.view());
  return r;
}

// share is a fraction, so 0.8 prints as 80%. further is either empty or starts with a space, which
// lets it follow the last sentence directly.
facts::Insight ThinCoverage(const std::string& repo, size_t n, int64_t assessed, double share,
                            const std::string& further) {
  facts::Insight in;
  in.title = fmt::format(
      "Client coverage for {} is too thin to name unused endpoints ({} of {} unmatched)", repo, n,
      assessed);
  in.description = fmt::format(
      "{} of {}'s {} server route(s) — {:.0f}% — matched no client call site in any loaded repo. "
      "At that proportion this describes the snapshot's client set, not the endpoints: an API "
      "whose callers are browsers, third-party integrators or apps outside the estate cannot be "
      "assessed this way. Add the missing client repositories and regenerate before reading any "
      "of these as dead.{}",
      n, repo, assessed, share * 100, further);
  in.confidence = 0.9;
  in.actions = {
      "Add the repositories that call this API and regenerate; the list is not meaningful until "
      "then"};
  return in;
}

facts::Insight Candidates(const std::string& repo, const std::vector<Route>& routes,
                          int64_t assessed, const std::string& further) {
  std::vector<std::string> labels;
  labels.reserve(routes.size());
  for (const Route& r : routes) labels.push_back(r.label);
  facts::Insight in;
  in.title = fmt::format(
      "Unused endpoint candidates: {} of {} route(s) in {} have no caller among loaded clients",
      routes.size(), assessed, repo);
  in.description = fmt::format(
      "{} of {}'s {} server route(s) matched no client call site in any loaded repo. These are "
      "candidates unused by the loaded clients ONLY — the snapshot cannot see consumers it does "
      "not contain (admin/ops scripts, cron jobs, webhooks, third-party API clients, mobile deep "
      "links). Verify each against those before removing the endpoint.{} Samples: {}.",
      routes.size(), repo, assessed, further, sampleList(labels));
  in.confidence = 0.6;
  std::vector<facts::Evidence> evidence;
  // The title and the samples are built from the whole list, so with 30 routes the title says 30
  // while the evidence stops at 25.
  for (size_t i = 0; i < routes.size() && i < kEvidenceCap; ++i) {
    const Route& r = routes[i];
    facts::Evidence ev;
    ev.fact = r.name;
    ev.file = r.file;
    ev.detail = r.label == r.name ? std::string(kNoCaller)
                                  : fmt::format("{} — {}", r.label, kNoCaller);
    evidence.push_back(std::move(ev));
  }
  in.evidence = std::move(evidence);
  in.actions = {
      "Verify each candidate against consumers not in the snapshot before removing the endpoint",
      "Append any missing client repo and regenerate to shrink the list to truly-unused routes"};
  return in;
}

}  // namespace

std::string sampleList(const std::vector<std::string>& labels) {
  std::string out = "[";
  for (size_t i = 0; i < labels.size() && i < kSampleCap; ++i) {
    if (i > 0) out += ' ';
    out += labels[i];
  }
  out += ']';
  if (labels.size() > kSampleCap) out += fmt::format(" (+{} more)", labels.size() - kSampleCap);
  return out;
}

base::Result<plugin::InsightList> Explainer::Explain(const base::Context&, facts::Store& store) {
  plugin::InsightList out;
  if (store.ByKind("service").empty()) return out;

  // Keyed by label so that repositories come out in ascending byte order.
  std::map<std::string, RepoRoutes> repos;
  const std::vector<facts::Fact> routes = store.ByKind("route");
  for (const facts::Fact& f : routes) {
    if (f.PropCount() == 0) continue;
    if (f.PropString("role") == "client" || RuntimeObserved(f)) continue;
    RepoRoutes& r = repos[RepoLabel(f)];
    // Either mark means a verdict was reached. A route with neither is unknown rather than unused,
    // so it must not enlarge the total.
    if (f.PropBool("unmatched_by_clients") || f.PropBool("matched_by_clients")) {
      ++r.assessed;
    } else {
      ++r.not_assessed;
    }
  }
  bool any = false;
  for (const facts::Fact& f : routes) {
    if (f.PropCount() == 0) continue;
    if (!f.PropBool("unmatched_by_clients") || RuntimeObserved(f)) continue;
    repos[RepoLabel(f)].unmatched.push_back(MakeRoute(f));
    any = true;
  }
  if (!any) return out;

  for (auto& [repo, r] : repos) {
    // The counting pass also creates entries for repositories without unmatched routes; they get
    // no insight.
    if (r.unmatched.empty()) continue;
    // This order decides which 25 routes are shown. Equal labels keep the order in which the store
    // returned them.
    std::stable_sort(r.unmatched.begin(), r.unmatched.end(),
                     [](const Route& a, const Route& b) { return a.label < b.label; });
    const size_t n = r.unmatched.size();
    const double share = r.assessed == 0 ? 0 : static_cast<double>(n) / static_cast<double>(r.assessed);
    std::string further;
    if (r.not_assessed > 0) {
      further = fmt::format(
          " A further {} route(s) in {} were not assessed at all — page routes, GraphQL "
          "operations, routes with no HTTP verb and generic paths, which this pass declines to "
          "reason about. They are outside both counts above, and their use is unknown rather "
          "than absent.",
          r.not_assessed, repo);
    }
    if (share >= kThinShare || n > kThinCount) {
      out.push_back(ThinCoverage(repo, n, r.assessed, share, further));
    } else {
      out.push_back(Candidates(repo, r.unmatched, r.assessed, further));
    }
  }
  return out;
}

}  // namespace tarvo::explainers::unusedroutes
