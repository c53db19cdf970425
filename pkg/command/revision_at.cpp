/*
 * Finds the stored history revision in force at the end of a given date. The lookup it returns
 * keeps the repository, the history directory and the scope, and on each call reads the history,
 * sets aside entries without contents or a readable stamp, and loads the one it chooses for that
 * day. Failures along the way answer nothing found, but the earliest stored date is still reported
 * once it is known.
 */
#include "pkg/command/revision_at.h"

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "internal/base/format.h"
#include "pkg/history/blobs.h"
#include "pkg/history/read.h"
#include "pkg/history/root.h"

namespace tarvo::command {

namespace {

struct RevisionAtCandidate {
  const history::Entry* entry;
  std::chrono::system_clock::time_point at;
};

check::RevisionAtDate revisionAtLookup(const std::string& repo, const std::string& history_dir,
                                       const config::PathScope& scope, std::string_view date) {
  check::RevisionAtDate none;
  auto root = history::Root(repo, history_dir, scope);
  if (!root) return none;
  auto entries = history::Read(*root);
  if (!entries || entries->empty()) return none;

  // The candidates point into entries, which must therefore stay unchanged while they are in use.
  std::vector<RevisionAtCandidate> stored;
  for (const history::Entry& e : *entries) {
    if (!e.Blob) continue;
    if (auto at = base::parse_rfc3339(e.At)) stored.push_back({&e, *at});
  }
  const RevisionAtCandidate* earliest = nullptr;
  for (const auto& c : stored) {
    if (!earliest || c.at < earliest->at) earliest = &c;
  }
  // A stamp begins with its date in its own time zone.
  if (earliest) none.Earliest = earliest->entry->At.substr(0, 10);

  const auto day = check::parseRuleDate(date);
  if (!day) return none;
  // For 2024-06-01 this is 23:59:59.999999999 UTC, cut to the clock's resolution: 23:59:59.5Z
  // still counts, and midnight of 2024-06-02 does not.
  const auto end_of_day = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      std::chrono::sys_time<std::chrono::nanoseconds>(*day) + std::chrono::hours(24) - std::chrono::nanoseconds(1));
  const history::Entry* chosen = nullptr;
  for (const auto& c : stored) {
    if (c.at > end_of_day) continue;
    if (!chosen || c.entry->At > chosen->At) chosen = c.entry;
  }
  if (!chosen) return none;
  auto snapshot = history::Load(*root, *chosen);
  // A failed load and a null snapshot both count as not found; the answer still carries Earliest.
  if (!snapshot || !*snapshot) return none;
  check::RevisionAtDate found;
  found.Snapshot = std::move(*snapshot);
  found.Date = chosen->At.substr(0, 10);
  found.Earliest = none.Earliest;
  found.Found = true;
  return found;
}

}  // namespace

check::RevisionLookup revisionAt(std::string repo, std::string history_dir, config::PathScope scope) {
  return [repo = std::move(repo), history_dir = std::move(history_dir), scope = std::move(scope)](
             std::string_view date) { return revisionAtLookup(repo, history_dir, scope, date); };
}

}  // namespace tarvo::command
