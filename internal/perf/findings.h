// From function records to ranked performance findings: the four kinds the
// records give (nested-loop, compounded, recursion, call-in-loop), the
// query-loop findings taken over from the query-loops explainer, and the
// scoring and order every consumer shares.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/explainers/queryloops/queryloops.h"
#include "internal/perf/analysis.h"

namespace tarvo::facts {
class Store;
}

namespace tarvo::perf {

// Appended to every explanation that reports a loop depth: a depth is a
// count of loops, and readers must not take it for a complexity.
inline constexpr std::string_view kCountNote =
    "That is a count of nested loops, not a complexity: they multiply only when each walks an "
    "independent collection. A walk from parents to their children, a loop over a fixed list, or a "
    "callee finishing its caller's traversal nests without multiplying. Check which loops here do.";

// The findings of the four record kinds over collected records, scored,
// downranked in one-shot code and sorted. Sets the bounded fan-out marks
// on the records.
std::vector<Finding> analyze(Collected& input);

// collect, then analyze: what the annotator reads.
std::vector<Finding> Analyze(const facts::Store& store);

// The query-loops explainer's findings as performance findings, scored but
// not sorted; handlers are the route handlers of collect.
std::vector<Finding> queryLoopFindings(const facts::Store& store, const RepoNames& handlers);

// One query-loop finding; line is its symbol's line (0 when unknown).
Finding queryLoopFinding(const explainers::queryloops::Finding& q, int line, const RepoNames& handlers);

// The ranking order, stable: severity rank and risk score descending, then
// symbol, kind, file and line ascending.
void sortFindings(std::vector<Finding>& findings);

// "high" 3, "medium" 2, anything else 1.
int severityRank(std::string_view severity);

double confidenceFor(std::string_view kind, bool confirmed, int depth, bool discounted);
double complexityWeight(std::string_view label);
double findingWeight(const Finding& f);
// Weight times confidence (times 1.3 when the symbol is a route handler
// of its repository), rounded to two decimals.
double riskScore(const RepoNames& handlers, const Finding& f);

std::string callInLoopWhy(const std::vector<std::string>& calls);
// The looping callees of rec's loop calls, or rec's own loop depth.
std::vector<std::string> callsInLoopEvidence(const Analysis& analysis, const funcInfo& rec);

}  // namespace tarvo::perf
