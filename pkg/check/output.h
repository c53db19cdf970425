// How a verdict leaves the program: the format and CI host enumerations,
// the options of one write, and what the two CI renderers share: the eleven
// buckets with their levels, the placement of every finding, and the rule,
// reason and excuse of a single finding.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/facts/fact.h"

namespace tarvo::check {

struct Verdict;  // verdict.h

// "text", "json", "sarif" or "annotations".
using Format = std::string;
// "buildkite", "github", or empty.
using Host = std::string;

// The producing program as the SARIF log names it.
struct Tool {
  std::string Name;
  std::string Version;
  std::string InformationURI;
};

struct Output {
  check::Format Format;
  check::Host Host;
  std::string Link;  // with buildkite: the pull request's files view
  check::Tool Tool;
};

base::Result<Format> ParseFormat(std::string_view name);
base::Result<Host> ParseHost(std::string_view name);

// The verdict in the output's format.
base::Result<std::string> Write(const Verdict& v, const Output& out);

// One finding list of a verdict; findings points at the verdict's own list.
struct bucket {
  std::string_view name;
  std::string_view level;  // the SARIF result level
  const std::vector<facts::Insight>* findings = nullptr;
};

// The eleven buckets, failure first and resolved last.
std::vector<bucket> buckets(const Verdict& v);

// One finding ready for a CI renderer.
struct placed {
  check::bucket bucket;
  const facts::Insight* finding = nullptr;
  facts::Evidence evidence;  // the first item with a file and a line above 0
  bool located = false;
  // A finding the change resolved (the resolved bucket, or an incidental
  // shift it cleared): it stays in the summary, never a located CI entry.
  bool resolved = false;
  std::string identity;  // FindingIdentity
};

// Every finding of every bucket, by bucket, evidence file, line, identity.
std::vector<placed> placements(const Verdict& v);

// The rule id a finding names; "unknown" at worst.
std::string ruleOf(const facts::Insight& finding);
// The reason a finding gives; may be empty.
std::string reasonOf(const facts::Insight& finding);
// The excuse of a suppressed or exempted finding; "" for other buckets.
std::string excuseOf(const Verdict& v, std::string_view bucket_name, const facts::Insight& finding);
// The path, or its part after the first "/" when only that exists under
// the working directory.
std::string legacyHostPath(std::string_view path);

}  // namespace tarvo::check
