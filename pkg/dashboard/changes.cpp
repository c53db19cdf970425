/*
 * Builds the "what changed" summary in stages, each of which may end early with what has been
 * gathered so far. The history is read, the snapshot's entry is found, and the counts recorded in
 * that entry are copied. Only if the entry and the one before it both have stored contents are the
 * two loaded and diffed, which yields the details of the new findings.
 */
#include "pkg/dashboard/changes.h"

#include <cmath>
#include <memory>
#include <optional>

#include "internal/diff/diff.h"
#include "pkg/history/blobs.h"
#include "pkg/history/history.h"
#include "pkg/history/read.h"
#include "pkg/history/root.h"

namespace tarvo::dashboard {

namespace {

// A new finding's percent: plus a half, then truncated (out-of-range
// confidences read as 0).
int64_t changesPercent(double c) {
  const double pct = c * 100 + 0.5;
  // The check must come before the cast: converting a NaN, an infinity or a value beyond int64_t
  // is undefined in C++.
  if (!std::isfinite(pct) || std::fabs(pct) > 1e15) return 0;
  return static_cast<int64_t>(pct);
}

}  // namespace

changeSummary readChangeSummary(std::string_view repo_path, std::string_view snapshot_id,
                                std::string_view history_dir, const config::PathScope& scope,
                                const LabelTable& labels) {
  changeSummary out;
  if (repo_path.empty() || snapshot_id.empty()) return out;
  auto root = history::Root(repo_path, history_dir, scope);
  if (!root.ok()) return out;
  auto entries = history::Read(*root);
  if (!entries.ok() || entries->empty()) return out;

  size_t found = entries->size();
  // Searching from the end makes the last entry win when an ID occurs more than once; found stays
  // at size() if none matches.
  for (size_t i = entries->size(); i-- > 0;) {
    if ((*entries)[i].ID == snapshot_id) {
      found = i;
      break;
    }
  }
  if (found == entries->size()) return out;

  const history::Entry& entry = (*entries)[found];
  const history::Summary& s = entry.Summary;
  out.Available = true;
  out.Incomparable = s.Incomparable;
  out.Initial = s.Initial;
  out.Headline = s.Headline();
  out.ComparedTo = "previous recorded snapshot";
  out.FactsAdded = s.FactsAdded;
  out.FactsRemoved = s.FactsRemoved;
  out.EdgesAdded = s.EdgesAdded;
  out.EdgesRemoved = s.EdgesRemoved;
  out.FindingsNew = s.FindingsNew;
  out.FindingsResolved = s.FindingsResolved;

  // The counts are already set, so this return still gives a usable summary. With found at 0 there
  // is no predecessor, and found - 1 would wrap.
  if (s.Incomparable || s.Initial || found == 0) return out;
  const history::Entry& before = (*entries)[found - 1];
  if (!entry.Blob || !before.Blob) return out;
  auto base = history::Load(*root, before);
  if (!base.ok()) return out;
  auto current = history::Load(*root, entry);
  if (!current.ok()) return out;

  const diff::SnapshotDiff delta = diff::ComputeChanged(base->get(), current->get(), std::nullopt);
  out.NewFindingDetails.reserve(delta.FindingsNew.size());
  for (const facts::Insight& in : delta.FindingsNew) {
    changeFinding f;
    f.Source = in.source;
    auto label = labels.find(in.source);
    f.Label = label != labels.end() ? std::string(label->second) : in.source;
    f.Title = in.title;
    f.Evidence = evidenceText(in);
    f.Confidence = changesPercent(in.confidence);
    out.NewFindingDetails.push_back(std::move(f));
  }
  return out;
}

}  // namespace tarvo::dashboard
