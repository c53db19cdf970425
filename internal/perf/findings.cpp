/*
 * Turns function records into ranked performance findings. Analyze collects the records of a store
 * and passes them to analyze, which asks the call-graph Analysis about each record and lets up to
 * four builders add a finding. The steps after that depend on their order: one-shot code is
 * downranked first, since this lowers confidence, then the risk score is computed from confidence,
 * and the sort reads severity and score last. Query-loop findings come in by a separate route, use
 * the same scoring, and are left for the caller to merge and sort.
 */
#include "internal/perf/findings.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "internal/facts/fact.h"
#include "internal/facts/store.h"

namespace tarvo::perf {
namespace {

constexpr std::string_view kFindingsDiscountedNote =
    " (Enclosing loops over bounded or constant ranges are already excluded.)";
constexpr std::string_view kFindingsColdNote = " (One-shot / non-runtime path — downranked.)";

// Fills in the identity fields the record builders share. Severity starts at medium;
// findingsCallInLoop may raise it and findingsDownrankCold may lower it. Builders set a depth or a
// big-O label themselves, and findingWeight relies on one of the two.
Finding findingsForRecord(const funcInfo& rec, std::string_view kind) {
  Finding f;
  f.Symbol = rec.Name.str();
  f.File = rec.File.str();
  f.Line = rec.Line;
  f.Repo = rec.Repo.str();
  f.Package = rec.Package.str();
  f.Kind = std::string(kind);
  f.Severity = "medium";
  return f;
}

// Expects d to be the scaling depth, at least 2. The first evidence line still quotes the raw loop
// depth, so for a raw depth of 3 with one bounded loop the text says 2 and the second evidence
// line accounts for the gap.
Finding findingsNestedLoop(const funcInfo& rec, int d) {
  Finding f = findingsForRecord(rec, "nested-loop");
  f.Depth = d;
  f.Confidence = confidenceFor(f.Kind, false, d, rec.loopDiscounted());
  f.Evidence.push_back(
      fmt::format("loop_depth={}, loop_count={}, cyclomatic={}", rec.LoopDepth, rec.LoopCount, rec.Cyclomatic));
  f.Why = fmt::format("Loops nest {} deep. {}", d, kCountNote);
  if (rec.loopDiscounted()) {
    f.Evidence.push_back(fmt::format("scaling_loop_depth={} (bounded loops discounted)", d));
    f.Why += kFindingsDiscountedNote;
  }
  return f;
}

Finding findingsCompounded(const Analysis& analysis, const funcInfo& rec, int effective) {
  Finding f = findingsForRecord(rec, "compounded");
  f.Depth = effective;
  f.Confidence = confidenceFor(f.Kind, false, effective, rec.loopDiscounted());
  // From four levels on the wording stops counting, in step with findingWeight, which also stops
  // growing at 4 for this kind.
  const std::string levels = effective < 4 ? fmt::format("{} levels", effective) : "four or more levels";
  f.Why = fmt::format("A loop here calls a function that itself loops: {} of nesting across the call graph. {}",
                      levels, kCountNote);
  f.Evidence = callsInLoopEvidence(analysis, rec);
  return f;
}

Finding findingsRecursion(const funcInfo& rec) {
  Finding f = findingsForRecord(rec, "recursion");
  // Depth 0 and no discount leave the 0.5 of recursion uncapped. The finding carries a label
  // instead of a depth.
  f.Confidence = confidenceFor(f.Kind, false, 0, false);
  if (rec.LoopDepth <= 0) {
    f.BigO = "O(?) — recursive";
    f.Why =
        "Directly recursive (calls itself); depth is bounded by input shape — verify a base case and "
        "stack-depth limits.";
  } else {
    // This label differs from the plain one in wording alone: complexityWeight gives both 2.5, so
    // a loop in the body does not move the ranking.
    f.BigO = "O(?) — recursive (with loop)";
    f.Why =
        "Recurses and loops in the same body — confirm each level consumes a disjoint subset of the "
        "input (a tree / divide-and-conquer traversal) rather than re-scanning the whole input; verify a "
        "base case and stack-depth limits.";
  }
  return f;
}

// The bases that confirm a call as I/O. Calls with another basis are still reported, but do not by
// themselves raise the finding to high.
bool findingsConfirmedBasis(std::string_view basis) {
  return basis == "storage" || basis == "io-primitive" || basis == "resolved-io";
}

// The call-in-loop finding of rec, when one of its loop calls counts.
std::optional<Finding> findingsCallInLoop(const Analysis& analysis, const funcInfo& rec) {
  const std::vector<ReportedCall> reported = analysis.ReportedCalls(rec);
  if (reported.empty()) return std::nullopt;
  Finding f = findingsForRecord(rec, "call-in-loop");
  std::vector<std::string> names;
  bool confirmed = false;
  int deepest = 0;
  for (const ReportedCall& call : reported) {
    names.push_back(call.Callee.str());
    f.Evidence.push_back("call_in_loop=" + call.Callee);
    const int own = ownCallDepth(rec, call.Callee.view());
    deepest = std::max(deepest, own);
    // When the record has no per-call depths, the evidence stores 0 for unknown, while the
    // estimate in own still counts towards deepest.
    f.Calls.push_back(CallEvidence{call.Callee.str(), call.Basis, rec.CallDepth ? own : 0});
    confirmed = confirmed || findingsConfirmedBasis(call.Basis);
  }
  // The condition of ?: is the whole || expression: one confirmed call or a route handler is
  // enough for high.
  f.Severity = confirmed || analysis.IsHandler(rec.Repo.view(), rec.Name.view()) ? "high" : "medium";
  const int depth = std::max(1, deepest);
  f.Confidence = confidenceFor(f.Kind, confirmed, depth, rec.loopDiscounted());
  f.Why = callInLoopWhy(names);
  // Sets either Depth or BigO, not both. With a label present findingWeight would ignore the
  // depth, so a call three loops deep leaves BigO empty and weighs 3 instead of 1.
  if (deepest > 1) {
    f.Depth = depth;
    f.Why += fmt::format(" The call sits inside {} nested loops. {}", depth, kCountNote);
  } else {
    f.BigO = "O(n)";
  }
  return f;
}

// Migrations, scripts and other one-shot code run once: a risk there is
// real but cheap, so it never outranks runtime code.
void findingsDownrankCold(std::vector<Finding>& findings) {
  for (Finding& f : findings) {
    // Skipping findings that are already low keeps the note from being appended twice.
    if (f.Severity != "high" && f.Severity != "medium") continue;
    if (!isColdPath(f.File)) continue;
    f.Severity = "low";
    // The cap has to come before scoring: a plain nest of depth 2 then scores 2 × 0.4 = 0.8
    // instead of 1.6.
    f.Confidence = std::min(f.Confidence, 0.4);
    f.Why += kFindingsColdNote;
  }
}

}  // namespace

std::vector<std::string> callsInLoopEvidence(const Analysis& analysis, const funcInfo& rec) {
  std::vector<std::string> lines;
  for (const Str& callee : rec.CallsInLoop) {
    const funcInfo* target = analysis.Function(rec.Repo.view(), callee.view());
    if (target != nullptr && target->LoopDepth > 0) {
      lines.push_back(fmt::format("{} (loop_depth={})", callee.view(), target->LoopDepth));
    }
  }
  // With no looping callee found, the record's own depth stands in, so the result has at least one
  // line.
  if (lines.empty()) lines.push_back(fmt::format("loop_depth={}", rec.LoopDepth));
  return lines;
}

std::string callInLoopWhy(const std::vector<std::string>& calls) {
  return fmt::format(
      "Calls {} inside a loop — a likely N+1 / per-iteration I/O pattern; batch or hoist out of the loop.",
      fmt::join(calls, ", "));
}

// Starts from a value for the kind, then applies caps that can lower it but not raise it.
// confirmed matters for call-in-loop alone; a kind not named here, such as query-loop, keeps 0.6.
// A confirmed call at depth 7 goes from 0.9 to 0.35.
double confidenceFor(std::string_view kind, bool confirmed, int depth, bool discounted) {
  double c = 0.6;
  if (kind == "recursion") {
    c = 0.5;
  } else if (kind == "compounded") {
    c = 0.55;
  } else if (kind == "nested-loop") {
    c = 0.8;
  } else if (kind == "call-in-loop") {
    c = confirmed ? 0.9 : 0.6;
  }
  // The deeper limit is tested first, because a depth of 6 also satisfies the second test and
  // would stop at 0.5.
  if (depth >= 6) {
    c = std::min(c, 0.35);
  } else if (depth >= 4) {
    c = std::min(c, 0.5);
  }
  if (discounted) c = std::min(c, 0.6);
  return c;
}

double complexityWeight(std::string_view label) { return label == "O(n)" ? 1 : 2.5; }

double findingWeight(const Finding& f) {
  if (!f.BigO.empty()) return complexityWeight(f.BigO);
  // Keeps a long call chain from dominating: a compounded depth of 9 at confidence 0.35 scores
  // 1.4, not 3.15. A nested-loop finding counts its full depth.
  if ((f.Kind == "compounded" || f.Kind == "call-in-loop") && f.Depth >= 4) return 4;
  return f.Depth;
}

double riskScore(const RepoNames& handlers, const Finding& f) {
  double score = findingWeight(f) * f.Confidence;
  if (handlers.Has(f.Repo, f.Symbol)) score *= 1.3;
  return std::round(score * 100) / 100;  // std::round takes halves away from zero
}

int severityRank(std::string_view severity) {
  if (severity == "high") return 3;
  if (severity == "medium") return 2;
  return 1;
}

void sortFindings(std::vector<Finding>& findings) {
  std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
    const int ra = severityRank(a.Severity);
    const int rb = severityRank(b.Severity);
    if (ra != rb) return ra > rb;
    if (a.RiskScore != b.RiskScore) return a.RiskScore > b.RiskScore;
    if (a.Symbol != b.Symbol) return a.Symbol < b.Symbol;
    if (a.Kind != b.Kind) return a.Kind < b.Kind;
    if (a.File != b.File) return a.File < b.File;
    return a.Line < b.Line;
  });
}

std::vector<Finding> analyze(Collected& input) {
  const Analysis analysis(input);
  // Direct recursion counts only for a name unique in its repository (two
  // same-named records cannot be told apart) and not for a body with one
  // path, which cannot both recurse and stop.
  // The record with a unique name is the only one bearing it, so the test
  // is the record's own.
  std::vector<Finding> findings;
  for (const funcInfo& rec : analysis.Records()) {
    const int effective = analysis.EffectiveDepth(rec);
    const bool eventLoop = analysis.IsEventLoop(rec);
    const int d = rec.scalingDepth();
    // A cyclomatic value of 0 passes this test; just the value 1 rules recursion out.
    const bool isRecursive = rec.Recursive && rec.Cyclomatic != 1 &&
                             analysis.NameCount(rec.Repo.view(), rec.Name.view()) == 1;
    if (d >= 2 && !eventLoop) findings.push_back(findingsNestedLoop(rec, d));
    // Requires that callees add depth beyond the record's own. With d = 2 and effective = 3 the
    // record gets both a nested-loop and a compounded finding; with both at 2 the first says it
    // all.
    if (effective >= 2 && effective > d && !isRecursive && !eventLoop) {
      findings.push_back(findingsCompounded(analysis, rec, effective));
    }
    if (isRecursive) findings.push_back(findingsRecursion(rec));
    // A claimed record loses its call-in-loop finding but can still have the other three kinds.
    if (!eventLoop && !rec.Claimed) {
      if (auto f = findingsCallInLoop(analysis, rec)) findings.push_back(std::move(*f));
    }
  }
  findingsDownrankCold(findings);
  for (Finding& f : findings) f.RiskScore = riskScore(input.handlers, f);
  sortFindings(findings);
  return findings;
}

std::vector<Finding> Analyze(const facts::Store& store) {
  Collected input = collectForFindings(store);
  return analyze(input);
}

Finding queryLoopFinding(const explainers::queryloops::Finding& q, int line, const RepoNames& handlers) {
  Finding f;
  f.Symbol = q.Symbol;
  f.File = q.File;
  f.Line = line;
  f.Repo = q.Repo;
  f.Kind = "query-loop";
  f.Confidence = q.Confidence;
  f.Evidence.push_back("query_in_loop=" + q.Call);
  // A depth below 1 is raised to 1, since the call sits in at least one loop.
  f.Calls.push_back(CallEvidence{q.Call, "typed-receiver", std::max(1, q.Depth)});
  if (q.Depth > 1) {
    f.Depth = q.Depth;
  } else {
    f.BigO = "O(n)";
  }
  // The write case goes first because a write may also name its element, and the advice to
  // eager-load would not help it.
  if (q.Write) {
    f.Why = fmt::format(
        "Writes with {} once per iteration, on a {}. A write per element cannot be eager-loaded away; "
        "replace it with one bulk update or insert.",
        q.Call, q.Element);
  } else if (!q.Element.empty()) {
    f.Why = fmt::format(
        "Reads {} once per iteration: the loop's element is a {}, and each read loads its {}. Eager-load "
        "the association on the collection.",
        q.Call, q.Element, q.Target);
  } else {
    f.Why = fmt::format(
        "Calls {} once per iteration. The receiver is a model and the method reaches the database; read "
        "the set once outside the loop.",
        q.Call);
  }
  if (!q.Listed) f.Why += " Counted in the query-loops rollup, not listed there individually.";
  // One-shot code gets low severity here but keeps its confidence, so its score is not reduced;
  // the severity alone places it below the medium and high findings.
  if (q.OneOff) {
    f.Severity = "low";
  } else {
    f.Severity = q.Confidence >= 0.8 ? "high" : "medium";
  }
  f.RiskScore = riskScore(handlers, f);
  return f;
}

std::vector<Finding> queryLoopFindings(const facts::Store& store, const RepoNames& handlers) {
  const std::vector<explainers::queryloops::Finding> all = explainers::queryloops::All(store);
  std::vector<Finding> out;
  out.reserve(all.size());
  for (const auto& q : all) {
    // The line of the last symbol fact of this repository and name.
    int line = 0;
    // The same name may occur in other repositories, hence the check on repo. If nothing matches,
    // line stays 0.
    store.EachNamed(q.Symbol, [&](const facts::Fact& fact) {
      if (fact.kind == "symbol" && fact.repo == q.Repo) line = fact.line;
    });
    out.push_back(queryLoopFinding(q, line, handlers));
  }
  return out;
}

}  // namespace tarvo::perf
