/*
 * Turns the findings of the candidate search into the three forms callers get: insights with prose
 * and evidence, flat Finding records, and a set of symbol names. Each entry point runs candidates
 * and then reportable afresh on the store, so the three agree on order and on what the cap leaves
 * out. A qlFinding holds views into the facts its qlSearch keeps, and qlReportable points into
 * that search's list, so the search has to stay a live local until the results are built.
 */
#include "internal/explainers/queryloops/queryloops.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/explainers/queryloops/internal.h"

namespace tarvo::explainers::queryloops {
namespace {

constexpr std::string_view kQlConfirm = "confirm with a query-count test that fails against the current code";

// The text before and after the call's first ".".
std::string_view qlCallReceiver(std::string_view call) { return call.substr(0, call.find('.')); }
std::string_view qlCallMethod(std::string_view call) {
  const size_t dot = call.find('.');
  // A text without a dot has no method here, while qlCallReceiver returns such a text whole,
  // because substr takes npos as "to the end".
  return dot == std::string_view::npos ? std::string_view() : call.substr(dot + 1);
}

facts::Evidence qlEvidence(const qlFinding& f, std::string detail) {
  facts::Evidence ev;
  ev.file = f.file;
  ev.symbol = f.symbol;
  ev.detail = std::move(detail);
  return ev;
}

facts::Insight qlInsight(const qlFinding& f) {
  const qlSurface surface = surfaceOf(f.file);
  facts::Insight in;
  in.title = fmt::format("{} issues {} once per iteration", f.symbol, f.call);
  // The write test has to come first: a write finding also carries an element but has an empty
  // target, so the next branch would describe it as a read that loads nothing.
  if (f.write) {
    in.description = fmt::format(
        "{} calls {} inside a loop nested {} deep, on a {}. A write per iteration is a round trip per element "
        "and cannot be eager-loaded away — the fix is a single bulk update rather than a preload.",
        f.symbol, f.call, f.depth, f.element);
    in.actions = {"replace the per-element write with update_all or insert_all", std::string(kQlConfirm)};
  } else if (!f.element.empty()) {
    in.description = fmt::format(
        "{} reads {} inside a loop nested {} deep. The block parameter holds a {}, so each iteration loads its "
        "{} — a query per element. Unlike a class-level query this one eager-loads away.",
        f.symbol, f.call, f.depth, f.element, f.target);
    in.actions = {fmt::format("eager-load the association on the collection: includes(:{})", qlCallMethod(f.call)),
                  std::string(kQlConfirm)};
  } else {
    in.description = fmt::format(
        "{} calls {} inside a loop nested {} deep. The receiver is a model this graph knows and the method "
        "reaches the database, so the query count grows with the collection. Eager loading cannot help a "
        "class-level query — the fix is to read the set once outside the loop.",
        f.symbol, f.call, f.depth);
    in.actions = {"read the records once before the loop and index them in memory", std::string(kQlConfirm)};
  }
  in.confidence = qlConfidence(f, surface);
  // A weak finding shares the 0.5 confidence of one-off code but is not informational, since this
  // flag follows the surface alone.
  in.informational = surface.oneOff;
  std::vector<facts::Evidence> evidence;
  evidence.push_back(qlEvidence(f, fmt::format("{} at loop depth {}", f.call, f.depth)));
  evidence.push_back(qlEvidence(f, fmt::format("surface: {}, {}", surface.kind, surface.note)));
  if (f.weak) {
    evidence.push_back(qlEvidence(
        f, fmt::format("the collection arrives as the parameter {} and is typed by that name alone; a preload on "
                       "the caller's relation would make this silent",
                       base::quote(qlCallReceiver(f.call)))));
  }
  in.evidence = std::move(evidence);
  return in;
}

facts::Insight qlRollup(size_t cut) {
  facts::Insight in;
  in.title = fmt::format("Additional per-iteration queries: {} more", cut);
  in.description = fmt::format(
      "{} further loops issue a query per iteration and are not listed individually. They sit at the same or "
      "shallower loop depth as those above, which is the order the budget is spent in, and are candidates on "
      "the same footing.",
      cut);
  in.confidence = 0.5;
  in.actions = {"Fix the deepest loops first; they multiply the collection sizes"};
  return in;
}

}  // namespace

base::Result<plugin::InsightList> Explainer::Explain(const base::Context&, facts::Store& store) {
  const qlSearch search = candidates(store);
  const qlReportable report = reportable(search);
  plugin::InsightList out;
  // The extra place is for the rollup, which is a single insight whose count adds up the cuts of
  // all repositories.
  out.reserve(report.listed.size() + 1);
  for (const qlFinding* f : report.listed) out.push_back(qlInsight(*f));
  if (report.cut > 0) out.push_back(qlRollup(report.cut));
  return out;
}

std::vector<Finding> All(const facts::Store& store) {
  const qlSearch search = candidates(store);
  const qlReportable report = reportable(search);
  // The listed findings are a subsequence of the candidates, in order.
  size_t next = 0;
  std::vector<Finding> out;
  for (const qlFinding& f : search.found) {
    const qlSurface surface = surfaceOf(f.file);
    if (surface.excluded) continue;
    // Both sides point into search.found, so comparing addresses identifies the finding itself.
    // With 51 findings in repository a and one in b, next is 50 at a's last finding and already
    // points at b's; the addresses differ, next stays, and b's finding matches on the following
    // turn.
    const bool listed = next < report.listed.size() && report.listed[next] == &f;
    if (listed) ++next;
    // The texts are copied because the records outlive search, and with it the facts the views
    // rely on.
    out.push_back(Finding{std::string(f.symbol), std::string(f.file), std::string(f.repo), std::string(f.call),
                          f.depth, std::string(f.element), std::string(f.target), f.write,
                          qlConfidence(f, surface), surface.oneOff, listed});
  }
  return out;
}

std::set<std::string, std::less<>> ClaimedSymbols(const facts::Store& store) {
  const qlSearch search = candidates(store);
  std::set<std::string, std::less<>> out;
  // The loop binds to a member of the returned temporary, which keeps the whole qlReportable alive
  // until the loop ends. A symbol with several listed calls, or present in two repositories, gives
  // one name.
  for (const qlFinding* f : reportable(search).listed) out.emplace(f->symbol);
  return out;
}

}  // namespace tarvo::explainers::queryloops
