// Verdicts shared by the tests of the SARIF log, the CI annotations and the
// checks against the real CI formats: one finding in every bucket, with the
// awkward positions and texts those formats must survive.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pkg/check/testutil.h"
#include "pkg/check/verdict.h"

namespace tarvo::check::citest {

// Zero stands for a position part that is not given, so At("z.ts", 3) has a line but no column and
// no end.
inline facts::Evidence At(std::string file, int line, int column = 0, int end_line = 0, int end_column = 0) {
  facts::Evidence e;
  e.file = file;
  e.line = line;
  e.column = column;
  e.end_line = end_line;
  e.end_column = end_column;
  return e;
}

inline facts::Insight Finding(std::string title, std::string source, std::vector<facts::Evidence> evidence,
                              std::string description = "", std::vector<std::string> actions = {}) {
  facts::Insight in;
  in.title = std::move(title);
  in.source = std::move(source);
  in.description = std::move(description);
  in.confidence = 1;
  in.evidence = std::move(evidence);
  in.actions = std::move(actions);
  return in;
}

// A verdict with a finding in each of the eleven buckets.
inline Verdict EveryBucket() {
  Verdict v;
  // Set by hand: no evaluation runs here, so the status and the buckets agree only because they
  // are written that way.
  v.Status = std::string(kRegression);
  v.Policy.FailExplainers = {"constraints"};
  // The prefix matches the title of the finding placed in Suppressed below. The reason holds <, >
  // and & so that formats which give these a meaning must escape them.
  v.Policy.Suppressions = {{.FindingTitlePrefix = "Strict constraint no-raw-sql",
                            .Rule = "",
                            .Owner = "ana@example.test",
                            .Reason = "migration <until> Q3 & after",
                            .Date = "2026-03-01"}};
  // This evidence names a rule but no file, and it comes first in the first failure. Code looking
  // for a position has to go on to the next entry.
  facts::Evidence rule;
  rule.fact = "rule: no-controller-db";
  // The first title contains a line break. The second failure has no rule evidence, so only its
  // title names the rule; its path holds a comma, a colon and a percent sign, and it has an end
  // column without an end line.
  v.Failures = {
      Finding("Strict constraint no-controller-db violated: src/controllers/users.ts imports\nsrc/repositories/db.ts",
              "constraints", {rule, At("src/controllers/users.ts", 3, 1, 3, 42)},
              "Controllers reach the database only through repositories.\nBecause: queries belong in repositories",
              {"Move the query into a repository"}),
      Finding("Strict constraint every-route-used violated: GET /admin, 100% unused: nobody calls it", "constraints",
              {At("api/a,b:c%.ts", 12, 5, 0, 9)}, "Rule because: every route needs a consumer",
              {"Call it\r\nor remove it"}),
  };
  v.Advisories = {Finding("Advisory constraint thin-controllers: users.ts has 41 lines", "constraints",
                          {At("src/controllers/users.ts", 20, -3, 10, -1)}, "Controllers stay small.", {})};
  // The single action is an empty string, which is not the same as having no actions.
  v.Declared = {Finding("Declared dependency web -> api added", "intent", {At("web/src/api.ts", 7)}, "", {""})};
  // Has no evidence at all, so there is no position to point at.
  v.Descriptive = {Finding("New cycle:\n  a.ts -> b.ts -> a.ts", "cycles", {}, "Cycles make modules hard to split.")};
  // Has a line but an empty file name, the other way to lack a position.
  v.Incidental = {Finding("Route added without a file", "routes", {At("", 4)}, "")};
  v.Suppressed = {Finding("Strict constraint no-raw-sql violated: db.query in src/jobs/run.ts", "constraints",
                          {At("src/jobs/run.ts", 30, 2)}, "Because: use the query builder")};
  facts::Evidence exempt;
  exempt.fact = "rule: legacy-imports";
  exempt.detail = "exempted by docs/ADR-7.md";
  // The exemption's source stands in the detail of the first evidence, the position in the second.
  v.Exempted = {Finding("Exempted from constraint legacy-imports: src/legacy/old.ts", "constraints",
                        {exempt, At("src/legacy/old.ts", 2)}, "")};
  v.Silenced = {Finding("Orphan module src/tmp.ts", "orphans", {At("src/tmp.ts", 1)}, "")};
  // Title, path and description are full of Markdown and HTML marks, which must come out as plain
  // text where they are rendered.
  v.Undeclared = {Finding("Undeclared link [x](http://e) <b> # h ![i](u) *em* `c`", "linking",
                          {At("src/[x](y).ts", 5)}, "Because: _declare_ it\nin tarvo.yaml? no: on the last line")};
  // An empty source: no explainer is named for this finding.
  v.Unattributed = {Finding("Unattributed change", "", {At("src/controllers/users.ts", 9)}, "")};
  // Shares its rule with the first failure, so code that groups by rule meets the same id in two
  // buckets.
  v.Resolved = {Finding("Strict constraint no-controller-db violated: src/old.ts imports db", "constraints",
                        {At("src/old.ts", 8)}, "Because: fixed")};
  return v;
}

// Runs a test in a fresh empty working directory, so host paths, which
// look at the working directory, come out as recorded.
class EmptyWorkingDir : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so each one gets its own directory.
  // Derived tests also write their input files here.
  check::testing::ScopedWorkDir work_dir_;
};

using check::testing::ExpectGolden;

}  // namespace tarvo::check::citest
