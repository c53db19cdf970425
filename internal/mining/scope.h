// The insides of one mining pass: the scope the families read, and the
// operations they share (names, keys, clusters, the candidate conventions).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "internal/facts/fact.h"
#include "internal/intent/declaration.h"
#include "internal/mining/mining.h"

namespace tarvo::mining {

// One fact as mined. The texts view the fact's own, which the store's fact
// list keeps alive for the whole run.
struct member {
  std::string_view name;
  std::string_view file;  // without the "<repo>/" in front
  const facts::Fact* fact = nullptr;
};

// The member kinds, in their fixed order; dependency facts come after them
// in the fact lists only.
inline constexpr std::string_view kMemberKinds[] = {"module", "route", "storage", "symbol"};
inline constexpr size_t kMemberKindCount = 4;
inline constexpr size_t kDependencyList = 4;  // allFacts index of "dependency"

// Index of each family in Report::Suppressed.
enum familyIndex : size_t { kAllowOnly = 0, kForbidEdge, kMethodPresence, kNaming, kPropImplication };
using suppressedCounts = std::array<SuppressedCount, 5>;
// Where the families put their candidates: a record each, never moved as the
// list grows (a run can gather hundreds of thousands of large records).
using candidateQueue = std::deque<Candidate>;

class placement;

struct scope {
  const Config& cfg;
  std::string service;
  std::array<std::vector<member>, kMemberKindCount> members;
  std::array<std::vector<member>, kMemberKindCount + 1> allFacts;
  suppressedCounts& suppressed;
  // Where an edge's far end lies, as the constraints evaluator places it.
  const placement* place = nullptr;
  // The facts that carry edges for the component of their file besides the
  // dependencies (file references, and service facts in a scope of one
  // repository among several), sorted as allFacts.
  std::vector<member> carriers;
  // Every file a fact of the scope stands at, without the "<repo>/" in
  // front: an edge can land on any of them.
  std::vector<std::string_view> files;

  void mine(candidateQueue& out);
  void mineProps(candidateQueue& out);
  void mineNaming(candidateQueue& out);
  void mineEdges(candidateQueue& out);
  void mineDefines(candidateQueue& out);

  // The component of a whole kind, matching the top directories of its
  // members.
  MinedComponent kindComponent(std::string_view kind, const std::vector<member>& ms) const;
  // The statement with "[service] " in front when the scope has a service.
  std::string statement(std::string body) const;
  // The component that stands for one directory.
  MinedComponent dirComponent(std::string_view dir, std::string_view kind = {}) const;
  // The support and exception floors: false (and counted) when the would-be
  // candidate is dropped.
  bool passesFloors(familyIndex family, int64_t denominator, size_t exceptions);
};

// The facts of one scope, in the order given; facts of other kinds and
// nameless ones are left out.
scope newScope(const std::vector<const facts::Fact*>& facts, std::string service, const Config& cfg,
               suppressedCounts& suppressed, const placement& place);

// Sorts, numbers repeated ids and ranks by score.
std::vector<Candidate> finalize(std::vector<Candidate> candidates);
// The same over a queue, which it empties as it goes.
std::vector<Candidate> finalize(candidateQueue& candidates);

std::string identityKey(std::initializer_list<std::string_view> parts);
std::string_view clusterOf(std::string_view path);
// Up to three directory prefixes, shortest first.
std::vector<std::string_view> clusterPrefixes(std::string_view path);
// The same into a fixed array, for the callers that ask for every member;
// returns how many.
size_t clusterPrefixesInto(std::string_view path, std::array<std::string_view, 3>& out);
std::vector<std::string> topPatterns(const std::vector<member>& ms);
std::string exceptionClause(const std::vector<Exception>& exceptions);
// "Mined regularity: <statement>. <exception clause> Rewrite this rationale
// before adopting."
std::string minedBecause(std::string_view statement, const std::vector<Exception>& exceptions);
// The same appended to out.
void appendMinedBecause(std::string& out, std::string_view statement, const std::vector<Exception>& exceptions);
// A rule with mode "advisory" and nothing else set.
MinedRule advisoryRule();

// Characters that a path pattern cannot hold as themselves: a directory
// named with one of them can be mined but never declared.
bool unmatchablePath(std::string_view dir);

}  // namespace tarvo::mining
