// The blocks of the text report that show the delta's shape and the records
// attached to the verdict.
#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/utf8.h"
#include "pkg/check/render.h"
#include "pkg/check/render_blocks.h"
#include "pkg/check/verdict.h"
#include "pkg/cli/pad.h"

namespace tarvo::check {

namespace {

// Serves both as the limit in shortenedName and as the padded width of the name column, so a
// shortened name still fits its column.
constexpr size_t kDeltaNameWidth = 44;

// KindDescription searches this table from the top, so the first entry for a kind wins. The size
// in the type must follow the entries: too small does not compile, and too large leaves empty
// pairs at the end.
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kDeltaKindDescriptions{{
    {"different_repo", "the two snapshots are of different repositories, so the delta is not about your change"},
    {"repo_label",
     "the same repository is labelled differently on the two sides, so no fact matches across them and the "
     "delta describes neither snapshot"},
    {"version_mismatch", "different tarvo builds extract or derive differently, so unchanged code can appear as churn"},
    {"extractor_set", "a language present on one side only makes all of its facts appear added or removed"},
    {"provider_set", "a provider that ran on one side only makes all of its facts appear added or removed"},
    {"explainer_set",
     "an explainer present on one side only makes all of its findings appear new or resolved; the facts and "
     "coupling in this delta are unaffected"},
    {"ignore_globs", "the set of files parsed changed, so some of this delta is exclusion changes, not code changes"},
    {"union_membership",
     "a repository the baseline measured is not in this snapshot, so everything about its code reads as "
     "removed and its findings as resolved"},
    {"unclassified", "an uncategorized caveat was raised; the gate fails closed rather than grade what it cannot judge"},
    {"stale_baseline",
     "the delta is real, but it also contains whatever the repository itself changed since the baseline was "
     "pinned"},
    {"pre_receipt", "the baseline has no recorded version or extractor set, so comparability could not be fully verified"},
    {"inverted_pair", "the current snapshot predates the baseline, so it does not contain your change"},
    {"other_session",
     "the baseline came from another agent session still working on this repository, so the delta can include "
     "that session's changes"},
}};

// The position in this array is the sort rank, so reordering it reorders the report's rows and
// fact lists.
constexpr std::array<std::string_view, 6> kDeltaFactKindOrder{"service", "module",     "symbol",
                                                               "route",   "storage",    "dependency"};

// The position of a fact kind: the table's kinds first, the rest after.
size_t deltaFactKindRank(std::string_view kind) {
  // For an unknown kind find returns the end, which gives rank 6, one past the last listed kind.
  const auto* it = std::find(kDeltaFactKindOrder.begin(), kDeltaFactKindOrder.end(), kind);
  return static_cast<size_t>(it - kDeltaFactKindOrder.begin());
}

// Unknown kinds share one rank, so the name breaks the tie and keeps the order fixed. With
// "widget", "dependency", "config" and "symbol", the result is symbol, dependency, config, widget.
bool deltaFactKindLess(const std::string& a, const std::string& b) {
  const size_t ra = deltaFactKindRank(a);
  const size_t rb = deltaFactKindRank(b);
  if (ra != rb) return ra < rb;
  return a < b;
}

// Expects the number of entries left out, not the total; callers call it only when that number is
// above zero.
void deltaMoreLine(std::string& out, size_t left) {
  out += fmt::format("  … {} more (--detail for the full list)\n", left);
}

// Uses find because operator[] cannot be used on a const map. A kind missing on one side reads as
// 0, which lets callers ask both maps about every kind they list.
int64_t deltaCount(const std::map<std::string, int64_t>& counts, const std::string& kind) {
  const auto it = counts.find(kind);
  return it == counts.end() ? 0 : it->second;
}

// Writes the ownership line of one module, then personal lines if the actor is known and is a
// minor contributor there. Shares are fractions and are scaled for display, so 0.424 prints as
// 42%.
void deltaReviewerRoute(std::string& out, const Reviewers& r, const ReviewerRoute& route) {
  if (!route.Owner.empty()) {
    out += fmt::format("  {} — owner: {} ({}%), {} minor contributor(s) of {}\n", route.Module, route.Owner,
                       fixed0(route.OwnerShare * 100), route.Minor, route.Total);
  } else {
    out += fmt::format("  {} — no single contributor above {}%, {} minor contributor(s) of {}\n", route.Module,
                       fixed0(50), route.Minor, route.Total);
  }
  if (!r.Actor.empty() && route.ActorIsMinor) {
    out += fmt::format("      you are a minor contributor here ({}%)\n", fixed0(route.ActorShare * 100));
    constexpr size_t kShown = 3;
    // Stops at the shorter of the list and the cap. With 5 dependents, 3 lines are written and the
    // line below reports 2 more.
    for (size_t i = 0; i < route.ViaDependents.size() && i < kShown; ++i) {
      const MajorMinorDependency& d = route.ViaDependents[i];
      out += fmt::format("      you own {} ({}%), which imports {}  [major-minor-dependency]\n", d.Dependent,
                         fixed0(d.Share * 100), route.Module);
    }
    if (route.ViaDependents.size() > kShown) {
      out += fmt::format("      … and {} more module(s) you own that import it\n",
                         route.ViaDependents.size() - kShown);
    }
    // No suggestion is made when the module has no owner or when the owner is the actor, who would
    // otherwise be told to ask themselves.
    if (!route.Owner.empty() && route.Owner != r.Actor) {
      out += fmt::format("      suggested reviewer: {}\n", route.Owner);
    }
  }
}

}  // namespace

// The returned view points at string literals, so it stays valid for the whole run. An unknown
// kind gives an empty view, which DeclineReason and writeKinds both test to fall back to the bare
// kind.
std::string_view KindDescription(std::string_view kind) {
  for (const auto& [k, description] : kDeltaKindDescriptions) {
    if (k == kind) return description;
  }
  return {};
}

// A side that is zero is left out: 3 and 2 give "+3 / -2", 0 and 2 give "-2". When both are zero
// the last line still yields "+0", so callers that want silence must test beforehand.
std::string signedCounts(int64_t added, int64_t removed) {
  if (added > 0 && removed > 0) return fmt::format("+{} / -{}", added, removed);
  if (removed > 0) return fmt::format("-{}", removed);
  return fmt::format("+{}", added);
}

// Records where each code point starts, so that the cut cannot fall inside a multi-byte character.
// The limit counts code points, not bytes or terminal columns.
std::string shortenedName(std::string_view name) {
  std::vector<size_t> starts;  // byte offset of each code point
  for (size_t i = 0; i < name.size();) {
    starts.push_back(i);
    const size_t width = base::decode_rune(name.substr(i)).width;
    // A reported width of 0 still advances by one byte; without that the loop would never end.
    i += width == 0 ? 1 : width;
  }
  if (starts.size() <= kDeltaNameWidth) return std::string(name);
  // For a name of 50 code points the index is 50 - 43 = 7, so the first 7 are dropped and the
  // ellipsis plus the remaining 43 make 44.
  return "…" + std::string(name.substr(starts[starts.size() - (kDeltaNameWidth - 1)]));
}

std::string kindLabel(std::string_view kind) {
  if (kind == "storage") return "storage";
  if (kind == "dependency") return "dependencies";
  // The check for empty must come first, since back() on an empty view is undefined. A kind that
  // already ends in "s" is kept, so it does not get a second one.
  if (!kind.empty() && kind.back() == 's') return std::string(kind);
  return std::string(kind) + "s";
}

// Lower ranks come first. The 99 for "declares" places it after the relations not listed here,
// which get 50, so new relation kinds land between "has_method" and "declares" until they are
// given a rank.
int edgeKindRank(std::string_view kind) {
  static constexpr std::array<std::pair<std::string_view, int>, 8> kRanks{{
      {"imports", 0},
      {"depends_on", 1},
      {"calls", 2},
      {"implements", 3},
      {"instantiates", 4},
      {"injects", 5},
      {"has_method", 6},
      {"declares", 99},
  }};
  for (const auto& [k, rank] : kRanks) {
    if (k == kind) return rank;
  }
  return 50;
}

// "pkg/a -> fmt" gives "pkg/a". An arrow at position 0 would leave an empty name, so the full
// source is kept then. The result is a view into the edge and must not outlive it.
std::string_view edgeSource(const diff::Edge& e) {
  const std::string_view source = e.Source;
  const size_t arrow = source.find(" -> ");
  if (arrow == std::string_view::npos || arrow == 0) return source;
  return source.substr(0, arrow);
}

std::string location(const facts::Fact& f) {
  if (f.file.empty()) return "";
  // A line of zero or less means no line is known, so the file is shown without a number.
  if (f.line <= 0) return base::printable_text(f.file.view());
  return fmt::format("{}:{}", base::printable_text(f.file.view()), f.line);
}

// Builds one phrase for each side that lost something. With 3 facts and 1 finding excluded from
// the baseline and nothing from the current side, the result is "3 facts and 1 finding on the
// baseline side not graded".
std::string exclusionTally(const ExcludedProducer& p) {
  std::vector<std::string> parts;
  auto side = [&parts](int64_t facts_n, int64_t findings_n, std::string_view name) {
    // A side is skipped only if both counts are zero. Findings without facts still print, as "0
    // facts and 2 findings".
    if (facts_n == 0 && findings_n == 0) return;
    if (findings_n == 0) {
      parts.push_back(fmt::format("{} {}", plural(facts_n, "fact", "facts"), name));
    } else {
      parts.push_back(fmt::format("{} and {} {}", plural(facts_n, "fact", "facts"),
                                  plural(findings_n, "finding", "findings"), name));
    }
  };
  side(p.BaselineFactsExcluded, p.BaselineFindingsExcluded, "on the baseline side");
  side(p.CurrentFactsExcluded, p.CurrentFindingsExcluded, "on the current side");
  if (parts.empty()) return "no facts on either side matched it";
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += ", ";
    out += part;
  }
  return out + " not graded";
}

// Prints only when the verdict carries an intersection. It names the shared producers first and
// then each excluded one with the side that lacks it, so a reader can tell which facts the grade
// does not cover.
void writeIntersection(std::string& out, const Verdict& v) {
  if (!v.Intersection) return;
  const IntersectionGrading& g = *v.Intersection;
  out += "\nPartial verdict — the two snapshots were produced by different producer sets, so only\n"
         "facts from producers present in BOTH snapshots were graded. This is NOT a full verdict.\n";
  std::string shared;
  // Extractors are passed with an empty suffix and providers with " provider", so both kinds can
  // share one comma-separated list and still be told apart.
  auto add = [&shared](std::string_view name, std::string_view suffix) {
    if (!shared.empty()) shared += ", ";
    shared += name;
    shared += suffix;
  };
  for (const std::string& e : g.SharedExtractors) add(e, "");
  for (const std::string& p : g.SharedProviders) add(p, " provider");
  out += fmt::format("  Graded over the shared producer set ({}: {}).\n", plural(g.Families(), "family", "families"),
                     shared);
  for (const ExcludedProducer& p : g.Excluded) {
    out += fmt::format("  Excluded from grading: {}{} ({} lacks it) — {}.\n", p.Name,
                       p.Kind == "provider" ? " provider" : "", p.LackedBy, exclusionTally(p));
  }
  out += "  A regression among an excluded producer's facts cannot be graded here and is NOT reported.\n";
}

// Used for both the blocking and the advisory list; the headings are left to writeComparability.
void writeKinds(std::string& out, const std::vector<diff::WarningKind>& kinds) {
  for (const diff::WarningKind& kind : kinds) {
    const std::string_view description = KindDescription(kind);
    if (description.empty()) {
      out += fmt::format("    {}\n", kind);
    } else {
      out += fmt::format("    {} — {}\n", kind, description);
    }
  }
}

void writeComparability(std::string& out, const Verdict& v) {
  // The warning texts control the whole block: without any, the blocking and advisory kinds are
  // not printed either.
  if (v.ComparabilityWarnings.empty()) return;
  out += "\nBaseline comparability:\n";
  for (const std::string& w : v.ComparabilityWarnings) out += fmt::format("  - {}\n", w);
  if (!v.BlockingKinds.empty()) {
    out += "\n  Blocking (the gate declined to grade):\n";
    writeKinds(out, v.BlockingKinds);
  }
  if (!v.AdvisoryKinds.empty()) {
    out += "\n  Advisory (graded anyway):\n";
    writeKinds(out, v.AdvisoryKinds);
  }
}

void writeBreaches(std::string& out, const Verdict& v) {
  if (v.Breaches.empty()) return;
  out += "\nMeasurements over threshold:\n";
  for (const Breach& b : v.Breaches) {
    // The tag depends on Fatal alone, and the breaches tagged "fail" are the ones renderHeadline
    // adds to its count.
    out += fmt::format("  - [{}] {} {}\n", b.Fatal ? "fail" : "warn", b.Measurement.Count, b.Measurement.Label);
  }
}

// For each rule, writes the message with its reason, then the exemplars, then the changed files
// that matched. Only the file list is capped, so a rule with many exemplars prints them all.
void writeGuidance(std::string& out, const Verdict& v) {
  if (v.Guidance.empty()) return;
  out += fmt::format(
      "\nGuidance for this change ({}) — advice for files this delta touched; steering, never graded:\n",
      v.Guidance.size());
  for (const explainers::constraints::GuidanceMatch& m : v.Guidance) {
    out += fmt::format("  guidance {} [{}]: {}\n      because: {}\n", m.Rule, m.Mode, m.Message, m.Because);
    for (const explainers::constraints::ExemplarStatus& e : m.Exemplars) {
      out += fmt::format("      exemplar {} ({})\n", e.Exemplar, e.Label());
    }
    for (size_t i = 0; i < m.MatchedFiles.size() && i < kRenderListCap; ++i) {
      out += fmt::format("      changed: {}\n", m.MatchedFiles[i]);
    }
    // With 15 matched files, 12 are listed and this line reports 3 more; with exactly 12 it is not
    // printed.
    if (m.MatchedFiles.size() > kRenderListCap) {
      out += fmt::format("      … {} more changed files in {}\n", m.MatchedFiles.size() - kRenderListCap,
                         m.Component);
    }
  }
}

void writeReviewers(std::string& out, const Verdict& v) {
  if (!v.Reviewers) return;
  const Reviewers& r = *v.Reviewers;
  // These causes mean nothing was measured. They must be tested before the check for empty routes,
  // which would otherwise return without telling the reader why there are no reviewers.
  if (r.Cause == "no_git" || r.Cause == "empty_window") {
    out += fmt::format("\nReviewers for this change — not measured: {}\n",
                       r.Cause == "no_git" ? "no readable git repository here" : "no commits in the window");
    return;
  }
  if (r.Routes.empty()) return;
  out += fmt::format(
      "\nReviewers for this change ({}) — authorship over the last {} commits;\nsteering, never graded:\n",
      r.Routes.size(), r.Window);
  // A shallow history does not stop the listing, as the two causes above do; it only adds a
  // caution about the shares.
  if (r.Cause == "shallow") {
    out += "  note: shallow clone — the window closed early, so shares cover less history than asked for\n";
  }
  if (r.ActorUnknown) {
    out += fmt::format("  note: {} has no commits in the window — reporting owners only\n", base::quote(r.Actor));
  }
  for (size_t i = 0; i < r.Routes.size() && i < kRenderListCap; ++i) deltaReviewerRoute(out, r, r.Routes[i]);
  if (r.Routes.size() > kRenderListCap) {
    out += fmt::format("  … {} more touched module(s)\n", r.Routes.size() - kRenderListCap);
  }
}

// Compares the text a reader would see, not the stored values. Confidences 0.801 and 0.804 both
// print as "0.80" and count as equal, while 0.804 and 0.806 differ.
bool displayDiffers(const diff::InsightChange& c) {
  return oneLine(c.Before.title) != oneLine(c.After.title) ||
         fixed2(c.Before.confidence) != fixed2(c.After.confidence);
}

void writeAlteredFindings(std::string& out, const Verdict& v) {
  if (v.FindingsChanged.empty()) return;
  // Holds pointers into v.FindingsChanged to avoid copying the findings. They stay valid because
  // the verdict is const here and outlives this call.
  std::vector<const diff::InsightChange*> shown;
  size_t evidence_only = 0;
  for (const diff::InsightChange& c : v.FindingsChanged) {
    if (displayDiffers(c)) {
      shown.push_back(&c);
    } else {
      ++evidence_only;
    }
  }
  if (!shown.empty()) {
    out += fmt::format("\nAltered findings ({}) — same finding, moved content:\n", shown.size());
    for (size_t i = 0; i < shown.size() && i < kRenderListCap; ++i) {
      const diff::InsightChange& c = *shown[i];
      const std::string before = oneLine(c.Before.title);
      const std::string after = oneLine(c.After.title);
      out += fmt::format("  - [{}] {}\n", c.After.source.empty() ? "unknown" : c.After.source, after);
      // Uses the same formatting as displayDiffers, so each entry shown has a "was" line, a
      // confidence line or both.
      if (before != after) out += fmt::format("      was: {}\n", before);
      const std::string conf_before = fixed2(c.Before.confidence);
      const std::string conf_after = fixed2(c.After.confidence);
      if (conf_before != conf_after) out += fmt::format("      confidence {} -> {}\n", conf_before, conf_after);
    }
    if (shown.size() > kRenderListCap) deltaMoreLine(out, shown.size() - kRenderListCap);
  }
  // Changes that would look identical before and after are only counted, so this line can appear
  // even when no altered finding is listed above it.
  if (evidence_only > 0) {
    out += fmt::format(
        "\n{} changed only in supporting evidence (same title and confidence) —\n"
        "typically a fan-in or top-N list gaining a member. Use --detail to see them.\n",
        plural(static_cast<long long>(evidence_only), "finding", "findings"));
  }
}

std::vector<std::string> sortedKinds(const std::map<std::string, int64_t>& added,
                                     const std::map<std::string, int64_t>& removed) {
  std::vector<std::string> kinds;
  // Pointers in the list avoid copying the two maps. The search before each insert keeps a kind
  // that occurs on both sides from being listed twice.
  for (const auto* counts : {&added, &removed}) {
    for (const auto& [kind, n] : *counts) {
      if (n > 0 && std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
    }
  }
  std::sort(kinds.begin(), kinds.end(), deltaFactKindLess);
  return kinds;
}

// Added {calls: 2, imports: 1} with removed {calls: 1} gives "  (imports +1, calls +2 / -1)". The
// leading blanks are part of the result, because the caller appends it directly to the edge
// totals.
std::string edgeKindBreakdown(const std::map<std::string, int64_t>& added,
                              const std::map<std::string, int64_t>& removed) {
  std::vector<std::string> kinds;
  for (const auto& [kind, n] : added) kinds.push_back(kind);
  // Keys are unique within a map, so only a kind that the first loop already took from added has
  // to be skipped.
  for (const auto& [kind, n] : removed) {
    if (!added.contains(kind)) kinds.push_back(kind);
  }
  if (kinds.empty()) return "";
  std::sort(kinds.begin(), kinds.end(), [](const std::string& a, const std::string& b) {
    const int ra = edgeKindRank(a);
    const int rb = edgeKindRank(b);
    return ra != rb ? ra < rb : a < b;
  });
  std::string out = "  (";
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (i > 0) out += ", ";
    out += kinds[i] + " " + signedCounts(deltaCount(added, kinds[i]), deltaCount(removed, kinds[i]));
  }
  return out + ")";
}

// Groups the facts by kind. The heading gives the full count, even when the cap cuts the list
// short.
void writeFactLines(std::string& out, std::string_view heading, const std::vector<facts::Fact>& facts) {
  if (facts.empty()) return;
  out += fmt::format("\n{} ({}):\n", heading, facts.size());
  std::map<std::string, int64_t> per_kind;
  for (const facts::Fact& f : facts) ++per_kind[f.kind.str()];
  size_t written = 0;
  // Scanning all facts once per kind groups them without sorting, so facts of one kind keep the
  // order in which they arrived.
  for (const std::string& kind : sortedKinds(per_kind, {})) {
    for (const facts::Fact& f : facts) {
      if (f.kind.view() != kind) continue;
      // The cap covers all kinds together and is tested before a line is written. With 15 facts,
      // the 13th match triggers the closing line with 3 more, and the return leaves both loops;
      // with exactly 12 it never triggers.
      if (written == kRenderListCap) {
        deltaMoreLine(out, facts.size() - kRenderListCap);
        return;
      }
      out += "  ";
      cli::append_padded(out, kind, 10);
      out += ' ';
      cli::append_padded(out, shortenedName(base::printable_text(f.name.view())), kDeltaNameWidth);
      out += fmt::format(" {}\n", location(f));
      ++written;
    }
  }
}

void writeEdgeLines(std::string& out, std::string_view heading, const std::vector<diff::Edge>& edges) {
  if (edges.empty()) return;
  std::vector<const diff::Edge*> sorted;
  sorted.reserve(edges.size());
  for (const diff::Edge& e : edges) sorted.push_back(&e);
  // Sorting comes before the cap, so the 12 edges shown are those of the lowest ranks, imports
  // first, and "declares" edges are the first to be cut. Edges equal in kind, source and target
  // keep their given order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const diff::Edge* a, const diff::Edge* b) {
    const int ra = edgeKindRank(a->Kind);
    const int rb = edgeKindRank(b->Kind);
    if (ra != rb) return ra < rb;
    if (a->Source != b->Source) return a->Source < b->Source;
    return a->Target < b->Target;
  });
  out += fmt::format("\n{} ({}):\n", heading, edges.size());
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i == kRenderListCap) {
      deltaMoreLine(out, sorted.size() - kRenderListCap);
      return;
    }
    out += "  ";
    // Only the display uses the shortened directory part; the sort above compares the full source.
    cli::append_padded(out, shortenedName(base::printable_text(edgeSource(*sorted[i]))), kDeltaNameWidth);
    out += fmt::format(" --{}--> {}\n", sorted[i]->Kind, base::printable_text(sorted[i]->Target));
  }
}

// Writes a table of counts first and then the lists of facts and edges. With all five counters at
// zero, even the heading is left out.
void writeWhatChanged(std::string& out, const Verdict& v) {
  if (v.FactsAdded == 0 && v.FactsRemoved == 0 && v.FactsChanged == 0 && v.EdgesAdded == 0 && v.EdgesRemoved == 0) {
    return;
  }
  out += "\nWhat changed\n";
  auto row = [&out](std::string_view label, std::string_view text) {
    out += "  ";
    // The width of 12 fits "dependencies", the longest label among the listed fact kinds.
    cli::append_padded(out, label, 12);
    out += fmt::format(" {}\n", text);
  };
  // sortedKinds returns only kinds with a count above zero on some side, so these rows never read
  // "+0".
  for (const std::string& kind : sortedKinds(v.AddedByKind, v.RemovedByKind)) {
    row(kindLabel(kind), signedCounts(deltaCount(v.AddedByKind, kind), deltaCount(v.RemovedByKind, kind)));
  }
  if (v.FactsChanged > 0) {
    row("attributes", fmt::format("{} altered (a signature, an export, a metric)", v.FactsChanged));
  }
  if (v.EdgesAdded > 0 || v.EdgesRemoved > 0) {
    row("edges", signedCounts(v.EdgesAdded, v.EdgesRemoved) + edgeKindBreakdown(v.EdgeKindsAdded, v.EdgeKindsRemoved));
  }
  // The counts above come from the verdict itself, but the lists need the diff. Without one, the
  // section ends here and the closing note is left out too, as it refers to "the list above".
  if (!v.Diff) return;
  writeFactLines(out, "Added", v.Diff->FactsAdded);
  writeFactLines(out, "Removed", v.Diff->FactsRemoved);
  writeEdgeLines(out, "New coupling", v.Diff->EdgesAdded);
  writeEdgeLines(out, "Removed coupling", v.Diff->EdgesRemoved);
  if (v.EdgesAdded >= 1) {
    out += "\nNew coupling is reported, not failed: an added call edge is what ordinary work\n"
           "looks like. Inspect the list above if it is more than you expected.\n";
  }
}

}  // namespace tarvo::check
