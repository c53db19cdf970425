/*
 * Counts the symbol facts that carry a text root prop, grouped by its value, and puts the totals
 * into at most one insight. Explain walks the store once to count roots and, apart from them, Ruby
 * methods without a root; with no roots it stops there. Otherwise routeRoots walks the store again
 * for route facts and asks, through a predicate Explain supplies, whether each action names a
 * symbol. The unmatched routes become the first evidence entry, the reached share an optional
 * second.
 */
#include "internal/explainers/entrypoints/entrypoints.h"

#include <map>
#include <vector>

#include <fmt/format.h>

#include "internal/facts/store.h"
#include "internal/railsnames/railsnames.h"

namespace tarvo::explainers::entrypoints {
namespace {

constexpr std::string_view kDescription =
    "These symbols are invoked by a framework rather than by a call, so they are the roots any "
    "reachability question has to start from; each carries the mechanism as its root prop, and "
    "every symbol a walk from them reaches carries reached_from. A dead-code verdict is "
    "deliberately not derived from them: a cross-object call cannot be followed until its "
    "receiver has a type, so the unreached share is a ceiling on what the graph can see, not a "
    "count of dead code.";

// The std::less<> comparator lets find take the string_view without building a std::string. A
// mechanism that no symbol carries gives 0.
int64_t entryCount(const std::map<std::string, int64_t, std::less<>>& roots, std::string_view mechanism) {
  const auto it = roots.find(mechanism);
  return it == roots.end() ? 0 : it->second;
}

}  // namespace

routeCounts routeRoots(const facts::Store& store, const symbolTest& isSymbol) {
  routeCounts out;
  const facts::FactList all = store.FactsRef();
  for (const facts::Fact& f : all) {
    if (f.kind.view() != "route") continue;
    const std::string action = railsnames::RouteAction(f);
    if (action.empty()) continue;
    // Counts routes, not distinct actions: two routes to one missing action add 2 to unmatched.
    if (isSymbol(action)) {
      ++out.matched;
    } else {
      ++out.unmatched;
    }
  }
  return out;
}

base::Result<plugin::InsightList> Explainer::Explain(const base::Context&, facts::Store& store) {
  plugin::InsightList out;
  const facts::FactList all = store.FactsRef();

  std::map<std::string, int64_t, std::less<>> roots;  // by mechanism
  int64_t total = 0, nonRoot = 0, reached = 0;
  for (const facts::Fact& f : all) {
    if (f.kind.view() != "symbol") continue;
    // A root that is not text reads as empty, so such a symbol is treated as having no root.
    const base::Str& root = f.PropString("root");
    if (!root.empty()) {
      // Every fact counts, also several facts of one name.
      auto it = roots.find(root.view());
      if (it == roots.end()) it = roots.emplace(root.str(), 0).first;
      ++it->second;
      ++total;
    } else if (f.PropString("language").view() == "ruby" &&
               f.PropString("symbol_kind").view() == "method") {
      ++nonRoot;
      // Counted only inside nonRoot, so reached never exceeds it and the share stays between 0 and
      // 100%.
      if (!f.PropString("reached_from").empty()) ++reached;
    }
  }
  // Without a root there is nothing to sum up (a store without symbols has
  // none either).
  if (total == 0) return out;
  const routeCounts routes = routeRoots(store, [&store](std::string_view name) {
    // Facts of several kinds can share a name, so one symbol among them is enough, whatever the
    // order they are visited in.
    bool symbol = false;
    store.EachNamed(name, [&symbol](const facts::Fact& f) { symbol = symbol || f.kind.view() == "symbol"; });
    return symbol;
  });
  std::vector<facts::Evidence> evidence;
  facts::Evidence unmatched;
  unmatched.detail = fmt::format(
      "{} route handlers name a controller action that is not a known symbol", routes.unmatched);
  evidence.push_back(std::move(unmatched));
  // Also guards the division below, which would be 0/0 without non-root methods.
  if (nonRoot > 0) {
    facts::Evidence share;
    share.detail = fmt::format(
        "{} of {} non-root methods ({:.1f}%) are reached from a root; the rest sit behind calls "
        "the graph cannot follow (untyped receivers, dynamic dispatch), not behind an absent "
        "caller",
        reached, nonRoot, 100.0 * static_cast<double>(reached) / static_cast<double>(nonRoot));
    evidence.push_back(std::move(share));
  }

  facts::Insight in;
  in.title = fmt::format(
      "{} entry points: {} routed actions, {} jobs, {} mailer actions, {} hooks, {} tasks, {} "
      "callbacks",
      total, entryCount(roots, "route"), entryCount(roots, "job"), entryCount(roots, "mailer"),
      entryCount(roots, "hook"), entryCount(roots, "task"), entryCount(roots, "callback"));
  in.description = std::string(kDescription);
  in.confidence = 1.0;
  in.evidence = std::move(evidence);
  out.push_back(std::move(in));
  return out;
}

}  // namespace tarvo::explainers::entrypoints
