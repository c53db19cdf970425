// ESLint rule scaffolds for the mined candidates a file-local lint rule can
// express: a naming regularity of the top-level declarations under a
// directory, and a forbidden import from one directory into another. Each
// becomes a CommonJS rule module and a RuleTester test module whose cases
// come from the candidate's witnesses (valid) and exceptions (invalid);
// every other candidate is a skip with the reason it stays a constraint
// proposal for the graph.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/mining/mining.h"

namespace tarvo::eslintscaffold {

struct Scaffold {
  std::string RuleID;    // the rule's key and the base name of its files
  std::string RuleFile;  // the rule module
  std::string TestFile;  // the RuleTester module
  mining::Candidate Candidate;
};

struct Skip {
  std::string Identity;
  std::string Reason;
};

struct Rendered {
  std::vector<Scaffold> Scaffolds;  // candidate order
  std::vector<Skip> Skips;          // candidate order
};

struct Written {
  std::vector<Scaffold> Scaffolds;
  std::vector<Skip> Skips;
  std::vector<std::string> Files;  // the paths written, in writing order
  base::Status Err;                // the first failed write; Files holds what came before
};

// Pure: every candidate is either a scaffold or a skip.
Rendered Render(const std::vector<mining::Candidate>& candidates);

// Renders, then writes dir/ID.js, dir/tests/ID.test.js per scaffold and
// dir/index.js registering this run's rules. With no scaffold nothing is
// created, not even dir. Each file goes to a temporary name first and is
// renamed into place, so a failed write leaves an older file whole; files
// of earlier runs are never deleted.
Written Write(const std::string& dir, const std::vector<mining::Candidate>& candidates);

// The pieces both entry points share, open for tests.
namespace detail {

// The reason a candidate cannot become a scaffold; empty when it can.
std::string ineligible(const mining::Candidate& c);
// The first witness or exception file extension (lower-cased) outside the
// script set, "no extension" for a file without one; empty when all are
// script files.
std::string nonScriptExtension(const mining::Candidate& c);

struct LocalName {
  std::string name;
  std::string reason;  // empty when name is usable
};
LocalName localName(const mining::Candidate& c, std::string_view symbol);

struct LocalPattern {
  std::string prefix;
  std::string suffix;
  std::string reason;  // empty when usable
};
LocalPattern localPattern(const mining::Candidate& c);

// A single-quoted JavaScript string literal.
std::string jsString(std::string_view text);
// The local name of the first witness, "Example" when it has none.
std::string exampleName(const mining::Candidate& c);
// The cluster a component selects: its first match entry without "/**".
std::string clusterOf(const mining::Candidate& c, size_t component);

std::string renderNamingRule(const mining::Candidate& c);
std::string renderNamingTest(const mining::Candidate& c);
std::string renderForbidImportRule(const mining::Candidate& c);
std::string renderForbidImportTest(const mining::Candidate& c);
std::string renderTest(std::string_view rule_id, const std::vector<std::string>& valid,
                       const std::vector<std::string>& invalid);
std::string renderIndex(const std::vector<Scaffold>& scaffolds);

}  // namespace detail

}  // namespace tarvo::eslintscaffold
