/*
 * Makes one pass over the store's facts and sorts what it finds into two tables. A service fact
 * becomes a coverage row, whose status is derived once its counts are filled in; a route fact
 * flagged as unmatched becomes a route row. Both tables are sorted at the end, so their order does
 * not depend on the store's except between equal keys.
 */
#include "pkg/dashboard/coverage_view.h"

#include <algorithm>
#include <utility>

#include "internal/engine/identity.h"
#include "internal/facts/store.h"

namespace tarvo::dashboard {

std::string_view classifyService(int64_t resolved, int64_t detected, int64_t unresolved) {
  // The order of the tests matters: one resolved dependency outweighs any number of unresolved
  // edges. Counts of 0, 4 and 1 give a gap, while 0, 4 and 0 give "isolated".
  if (resolved > 0) return "connected";
  if (detected > 0 && unresolved > 0) return "coverage_gap";
  return "isolated";
}

coverageDetailsResult coverageDetails(const facts::Store* store) {
  coverageDetailsResult out;
  if (store == nullptr) return out;
  const facts::FactList all = store->FactsRef();
  for (const facts::Fact& f : all) {
    if (f.kind.view() == "service") {
      coverageRow row;
      row.Service = f.name.view();
      for (const facts::Relation& r : f.Rels()) {
        // Resolved is counted from the relations, not read from the edge coverage like the three
        // figures below.
        if (r.kind.view() == "depends_on") ++row.Resolved;
      }
      // The edge coverage as the linker writes it and as facts.jsonl gives
      // it back (floating counts) read alike.
      row.Detected = engine::ReadCoverageField("detected", f);
      row.Unresolved = engine::ReadCoverageField("unresolved", f);
      row.External = engine::ReadCoverageField("external", f);
      row.Status = classifyService(row.Resolved, row.Detected, row.Unresolved);
      out.Coverage.push_back(std::move(row));
    } else if (f.kind.view() == "route" && f.PropBool("unmatched_by_server")) {
      routeRow row;
      row.Method = f.PropString("method").view();
      row.Path = f.name.view();
      row.Repo = f.repo.view();
      row.Reason = f.PropString("unmatched_reason").view();
      row.File = f.file.view();
      row.Line = f.line;
      out.UnresolvedRoutes.push_back(std::move(row));
    }
  }
  std::stable_sort(out.Coverage.begin(), out.Coverage.end(),
                   [](const coverageRow& a, const coverageRow& b) { return a.Service < b.Service; });
  // The line breaks ties between call sites of one path and is compared as a number, so 7 comes
  // before 30.
  std::stable_sort(out.UnresolvedRoutes.begin(), out.UnresolvedRoutes.end(), [](const routeRow& a, const routeRow& b) {
    if (a.Repo != b.Repo) return a.Repo < b.Repo;
    if (a.Path != b.Path) return a.Path < b.Path;
    return a.Line < b.Line;
  });
  return out;
}

}  // namespace tarvo::dashboard
