// The pre-edit plan: for each target of an intended change, the declared
// components and rules governing it and how far a change there reaches in
// the current snapshot; for a patch, the constraint verdicts it would
// introduce, clear or leave, measured over a scratch copy. A report, never a
// gate: it has no status and no exit code of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/error.h"
#include "internal/explainers/constraints/contracts.h"
#include "internal/explainers/constraints/radius.h"
#include "internal/facts/fact.h"
#include "pkg/plan/generator.h"

namespace tarvo::facts {
class Store;
}
namespace tarvo::intent {
struct Declaration;
}

namespace tarvo::plan {

// What to say about the snapshot the contract store came from; every key
// is left out when empty.
struct SnapshotInfo {
  std::string GeneratedAt;
  std::string Staleness;
  std::string Note;
};

// The reach of a target over four edge kinds, with exact counts and
// capped samples.
struct BlastRadius {
  int64_t FanIn = 0;
  int64_t FanOut = 0;
  std::vector<std::string> In;   // ascending, at most kRadiusSample
  std::vector<std::string> Out;  // ascending, at most kRadiusSample
  bool Truncated = false;
};

inline constexpr size_t kRadiusSample = 20;

struct TargetReport {
  std::string Target;
  std::string Kind;  // "path" or "symbol"
  bool Measured = false;
  std::vector<explainers::constraints::ComponentBinding> Components;
  bool NoRuleGoverns = false;
  std::optional<BlastRadius> Blast;
  std::optional<explainers::constraints::BlastRadius> Radius;
};

// The plan's own verdict record, apart from the gate's.
struct Verdict {
  std::string Rule;
  std::string Title;
  std::string Because;
  std::vector<facts::Evidence> Evidence;
};

struct Counterfactual {
  std::vector<std::string> PatchFiles;  // "path (op)", ascending
  bool ConstraintsDeclared = false;     // read from the patched snapshot
  std::vector<Verdict> New;             // each by title
  std::vector<Verdict> Resolved;
  std::vector<Verdict> Unchanged;
};

struct Report {
  std::string Repo;
  SnapshotInfo Snapshot;
  bool ConstraintsDeclared = false;
  std::optional<std::vector<TargetReport>> Targets;  // null when no target survives trimming
  std::optional<struct Counterfactual> Counterfactual;
};

struct Request {
  std::vector<std::string> Paths;
  std::vector<std::string> Symbols;
  std::string Patch;
  std::string Root;  // the working tree
  std::string Repo;  // the repository's label
  std::shared_ptr<facts::Store> Store;  // from ContractStore
  SnapshotInfo Snapshot;
  std::string OutputDir;  // as written in the configuration
  EngineFactory Factory;  // may be empty
  bool NoRadius = false;
};

// A fresh store of the snapshot's facts (its own intent facts dropped) and
// the intent facts of the declaration in force: the configuration's for the
// label when given (marked "cluster-config"), else the working tree's, read
// afresh from root. No graph index is built.
base::Result<std::shared_ptr<facts::Store>> ContractStore(const std::string& root,
                                                          const std::vector<facts::Fact>& facts,
                                                          const intent::Declaration* cluster_declaration);

base::Result<Report> Compute(const base::Context& ctx, const Request& req);

// Indented by two blanks, keys in field order, "<", ">" and "&" escaped.
base::Result<std::string> JSON(const Report& report);
// The text report; ends with a newline.
std::string Render(const Report& report);

// The rule id a finding's title names, "" when its shape is unknown; the
// text after the last "Because: " of a description.
std::string ruleOf(std::string_view title);
std::string becauseOf(std::string_view description);

}  // namespace tarvo::plan
