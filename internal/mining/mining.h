// Rule mining: candidate constraint rules proposed from the regularities of
// a snapshot's fact store, ranked, with the would-be declaration of each
// rendered as YAML, and the report writers (text and JSON lines).
//
// Nothing here is adopted: every mined rule is advisory and its rationale
// asks to be rewritten. Mine only reads the store and never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/base/io.h"
#include "internal/intent/declaration.h"

namespace tarvo::facts {
class Store;
}

namespace tarvo::mining {

// The caller fills it; Mine raises MinSupport to 1 when it is below.
struct Config {
  int64_t MinSupport = 0;
  double MinConfidence = 0;
  int64_t MaxExceptions = 0;
  bool IncludeTautologies = false;
};

struct Exception {
  std::string Name;
  std::string File;    // omitted from JSON when empty
  std::string Detail;  // omitted from JSON when empty
};

struct Witness {
  std::string Name;
  std::string File;    // omitted from JSON when empty
  std::string Target;  // omitted from JSON when empty
};

// A component a candidate would declare: the keys the families set, named
// as in a declaration.
struct MinedComponent {
  std::string name;
  std::string service;
  std::vector<std::string> match;
  std::string kind;

  MinedComponent() = default;
  // The keys above taken from a declared component.
  MinedComponent(const intent::ConstraintComponent& c)  // NOLINT(google-explicit-constructor)
      : name(c.name), service(c.service), match(c.match), kind(c.kind) {}
};

// The rule a candidate would declare: the keys the families set, named as in
// a declaration. Its rationale is the candidate's Because().
struct MinedRule {
  std::string id;
  std::string mode;
  // forbid-edge
  std::string forbid;
  std::string to;
  // allow-only
  std::string allow;
  std::vector<std::string> only;
  std::string via;  // both edge families
  // prop-implication
  std::string require;
  std::optional<intent::PropMatch> when_prop_contains;
  std::optional<intent::PropMatch> must_prop_contain;
  // method-presence
  std::string require_defines;
  std::string method;
  // naming
  std::string require_name;
  std::string pattern;
};

struct Candidate {
  std::string Family;
  std::string Kind;
  std::string Service;
  std::string Identity;
  std::string Statement;
  int64_t Numerator = 0;
  int64_t Denominator = 0;
  double Confidence = 0;
  std::vector<Exception> Exceptions;
  std::vector<Witness> Witnesses;
  // Not serialised: the would-be components and rule, for callers that turn
  // candidates into something else (lint-rule scaffolds).
  std::vector<MinedComponent> Components;
  MinedRule Rule;

  // Denominator times confidence: the rank order.
  double Score() const { return static_cast<double>(Denominator) * Confidence; }
  // The rule's rationale: "Mined regularity: <statement>. <exception clause>
  // Rewrite this rationale before adopting."
  std::string Because() const;
  // The would-be declaration of the components and the rule. Both texts are
  // rendered when asked rather than kept: a run holds hundreds of thousands
  // of candidates, and these are their largest texts.
  std::string YAML() const;
};

struct SuppressedCount {
  std::string Family;
  int64_t BelowSupportFloor = 0;
  int64_t OverExceptionCeiling = 0;
  int64_t Tautological = 0;
};

struct Report {
  mining::Config Config;  // as used, MinSupport raised
  int64_t FactCount = 0;
  std::vector<Candidate> Candidates;  // rank order
  // Always five, one per family in byte order of the family names.
  std::vector<SuppressedCount> Suppressed;

  // The text report in one write; top 0 or less prints every candidate. A
  // failed write is not reported.
  void WriteText(base::ByteSink& out, int64_t top) const;
  // One compact JSON object per line; the first failed write ends it.
  base::Status WriteJSONL(base::ByteSink& out) const;
};

// The families, in the fixed order of the suppression counts.
inline constexpr const char* kFamilies[] = {"allow-only", "forbid-edge", "method-presence", "naming",
                                            "prop-implication"};

// Mines every repository of the store apart (labels in byte order) when it
// holds two or more, else all its facts as one scope.
Report Mine(const facts::Store& store, Config cfg);

// The miner's last step: adopts every candidate as its YAML declares it and
// judges them with the constraints evaluator on the store they were mined
// from. A candidate whose rule would not give exactly its stated exceptions
// is restated with what the evaluator finds (support and exceptions), or
// dropped, and counted as Mine counts, when it then falls below the
// thresholds; the rest keep their rank order.
struct Confirmed {
  int64_t Restated = 0;
  int64_t Dropped = 0;
};
Confirmed Confirm(Report& report, const facts::Store& store);

// The would-be declaration of one candidate: a components list and a rules
// list of one rule, every scalar double-quoted.
std::string renderDeclarationYAML(const std::vector<intent::ConstraintComponent>& components,
                                  const intent::ConstraintRule& rule);
// A YAML double-quoted scalar.
std::string yamlQuote(std::string_view text);

}  // namespace tarvo::mining
