// The signed suppressions of a repository: entries of
// ".tarvo/suppressions.yaml" that excuse findings from the gate, each
// naming what it excuses, who decided it, why and when.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/facts/fact.h"

namespace tarvo::check {

// Always this path inside the repository, whatever output directory the
// configuration sets.
inline constexpr std::string_view kSuppressionsFile = ".tarvo/suppressions.yaml";

struct Suppression {
  std::string FindingTitlePrefix;  // "finding_title_prefix", left out of JSON when empty
  std::string Rule;                // "rule", left out of JSON when empty
  std::string Owner;               // "owner"
  std::string Reason;              // "reason"
  std::string Date;                // "date": YYYY-MM-DD, kept as text

  // Whether the entry covers the finding.
  bool suppresses(const facts::Insight& finding) const;
};

// The entries of the repository's suppressions file in file order; none when
// the file does not exist. Errors name the file by its relative path and,
// for an invalid entry, its index.
base::Result<std::vector<Suppression>> LoadSuppressions(std::string_view repo_dir);

}  // namespace tarvo::check
