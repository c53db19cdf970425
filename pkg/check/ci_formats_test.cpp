// Our SARIF logs and GitHub workflow commands checked against the real
// formats: the published SARIF 2.1.0 schema and the Actions toolkit's own
// command writer (both pinned in testdata/ci-formats, installed by
// scripts/deps), plus what no schema checks: rule indexes and fingerprints.
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/json_reader.h"
#include "internal/base/json_writer.h"
#include "internal/base/process.h"
#include "pkg/check/annotations.h"
#include "pkg/check/ci_verdict_test.h"
#include "pkg/check/output.h"
#include "pkg/check/sarif.h"
#include "pkg/check/sources.h"
#include "pkg/check/verdict.h"

namespace tarvo::check {
namespace {

using citest::At;
using citest::Finding;

const std::string kCiFormatsDir = std::string(TARVO_TESTDATA) + "/ci-formats";

// Why the real-format checks cannot run here; empty when they can.
std::string ciFormatsMissing() {
  // Looks for each package's own package.json, so an empty node_modules directory does not count
  // as installed.
  for (const char* pkg : {"ajv-draft-04", "ajv-formats", "@microsoft/jest-sarif", "@actions/core"}) {
    if (!std::filesystem::exists(kCiFormatsDir + "/node_modules/" + pkg + "/package.json")) {
      return fmt::format("{} is not installed in {}/node_modules: run scripts/deps", pkg, kCiFormatsDir);
    }
  }
  auto version = base::run_process({"node", "--version"});
  if (!version.ok() || version->exit_code != 0) return "node is not on PATH";
  return "";
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave only the helper and the test would run on. The do-while makes it a single statement.
#define CI_FORMATS_REQUIRED()                                        \
  do {                                                               \
    if (const std::string why = ciFormatsMissing(); !why.empty()) { \
      GTEST_SKIP() << why;                                           \
    }                                                                \
  } while (0)

std::string ciWrite(const std::filesystem::path& path, const std::string& text) {
  // Binary mode keeps \r\n as written on every platform. The temporary stream closes at the end of
  // this statement, so the file is complete before node opens it.
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

base::ProcessOutput ciNode(const std::string& script, const std::string& input) {
  auto run = base::run_process({"node", kCiFormatsDir + "/" + script, input});
  EXPECT_TRUE(run.ok()) << (run.ok() ? "" : run.error().message());
  // A process that could not start reports -1, which fails the callers' checks for 0 and for 1
  // alike.
  return run.ok() ? *run : base::ProcessOutput{.out = "", .exit_code = -1};
}

// Returns a reference into v, or to a static empty list when the key is missing or holds something
// else, so v must outlive the result.
const base::ValueList& ciList(const base::Value& v, std::string_view key) {
  static const base::ValueList none;
  const base::Value* found = v.as_map() ? v.as_map()->find(key) : nullptr;
  return found && found->as_list() ? *found->as_list() : none;
}

std::string ciText(const base::Value& v, std::string_view key) {
  const base::Value* found = v.as_map() ? v.as_map()->find(key) : nullptr;
  return found && found->as_string() ? found->as_string()->str() : "";
}

// A missing key gives an empty value instead of failing, so lookups can be nested: one absent
// level makes the lookups below it come back empty too.
const base::Value& ciField(const base::Value& v, std::string_view key) {
  static const base::Value none;
  const base::Value* found = v.as_map() ? v.as_map()->find(key) : nullptr;
  return found ? *found : none;
}

class CiFormats : public citest::EmptyWorkingDir {};

TEST_F(CiFormats, SarifOfEveryBucketPassesTheSchemaAndANegativeColumnWouldNot) {
  CI_FORMATS_REQUIRED();
  auto log = SARIF(citest::EveryBucket(), Tool{"tarvo", "v1.2.3", ""});
  ASSERT_TRUE(log.ok());
  const auto ours = ciNode("validate-sarif.mjs", ciWrite(work_dir_.path() / "every.sarif", *log));
  EXPECT_EQ(ours.exit_code, 0) << ours.out;

  // The schema does hold negative region fields invalid, which is why the
  // log leaves them out: put one back by hand and the validator refuses it.
  std::string edited = *log;
  // The edit works on the text, so it depends on the writer's single space after the colon. The
  // column 5 comes from the second failure of EveryBucket.
  const std::string column = "\"startColumn\": 5";
  const size_t at = edited.find(column);
  ASSERT_NE(at, std::string::npos);
  edited.replace(at, column.size(), "\"startColumn\": -5");
  const auto refused = ciNode("validate-sarif.mjs", ciWrite(work_dir_.path() / "edited.sarif", edited));
  EXPECT_EQ(refused.exit_code, 1) << refused.out;
  EXPECT_THAT(refused.out, ::testing::HasSubstr("startColumn"));
}

TEST_F(CiFormats, EveryRuleIndexNamesTheRulesOwnId) {
  auto log = SARIF(citest::EveryBucket(), {});
  ASSERT_TRUE(log.ok());
  auto root = base::parse_json(*log);
  ASSERT_TRUE(root.ok());
  // at(0) throws when the log has no run, where an index would read past the end.
  const base::Value& run = ciList(*root, "runs").at(0);
  const base::ValueList& rules = ciList(ciField(ciField(run, "tool"), "driver"), "rules");
  const base::ValueList& results = ciList(run, "results");
  // EveryBucket holds twelve findings, two of them failures; without the resolved one eleven
  // remain.
  ASSERT_EQ(results.size(), 11u);  // every placed finding but the resolved one
  ASSERT_FALSE(rules.empty());
  std::set<std::string> ids;
  for (const base::Value& r : rules) ids.insert(ciText(r, "id"));
  EXPECT_EQ(ids.size(), rules.size()) << "rule ids repeat";
  for (const base::Value& result : results) {
    // The reader gives every number as a float.
    const double* index = ciField(result, "ruleIndex").as_float();
    ASSERT_NE(index, nullptr);
    // Both bounds are checked with ASSERT before the cast, since a negative or too large index
    // would read outside the rules below.
    ASSERT_GE(*index, 0);
    ASSERT_LT(static_cast<size_t>(*index), rules.size());
    EXPECT_EQ(ciText(rules[static_cast<size_t>(*index)], "id"), ciText(result, "ruleId"));
  }
}

// (bucket, rule id, fingerprint) of every result of a log.
std::multiset<std::tuple<std::string, std::string, std::string>> ciFingerprints(const Verdict& v) {
  // A multiset ignores the order of the results but still notices when one is lost or doubled.
  std::multiset<std::tuple<std::string, std::string, std::string>> out;
  auto log = SARIF(v, {});
  EXPECT_TRUE(log.ok());
  auto root = base::parse_json(*log);
  EXPECT_TRUE(root.ok());
  for (const base::Value& result : ciList(ciList(*root, "runs").at(0), "results")) {
    const std::string fingerprint = ciText(ciField(result, "partialFingerprints"), "tarvo/v1");
    EXPECT_THAT(fingerprint, ::testing::MatchesRegex("[0-9a-f]{16}"));
    out.emplace(ciText(ciField(result, "properties"), "bucket"), ciText(result, "ruleId"), fingerprint);
  }
  return out;
}

TEST_F(CiFormats, FingerprintsSurviveMovedLinesChangedCountsAndReordering) {
  const Verdict first = citest::EveryBucket();
  // The next run: code was added above every finding, a count in a title
  // changed, and the explainers listed their findings in another order.
  Verdict next = citest::EveryBucket();
  for (std::vector<facts::Insight>* list : {&next.Failures, &next.Advisories, &next.Undeclared, &next.Resolved}) {
    // Only Failures holds two findings, so it is the list whose order really changes.
    std::reverse(list->begin(), list->end());
    for (facts::Insight& finding : *list) {
      for (facts::Evidence& e : *finding.evidence) {
        if (e.line > 0) e.line += 40;
      }
    }
  }
  next.Advisories[0].title = "Advisory constraint thin-controllers: users.ts has 57 lines";
  EXPECT_EQ(ciFingerprints(first), ciFingerprints(next));

  Verdict other = citest::EveryBucket();
  // The control: the bucket and the rule stay the same and only the title names another file, so
  // the sets can differ only through the fingerprint. A constant fingerprint would pass the check
  // above but not this one.
  other.Failures[0].title = "Strict constraint no-controller-db violated: src/controllers/teams.ts imports db";
  EXPECT_NE(ciFingerprints(first), ciFingerprints(other));
}

TEST_F(CiFormats, GithubLinesEqualTheActionsToolkitsCommands) {
  CI_FORMATS_REQUIRED();
  Verdict v = citest::EveryBucket();
  // Percent signs, colons, commas and line breaks are put in the path, the rule and the message,
  // because properties and messages follow different escaping rules in workflow commands.
  v.Failures.push_back(Finding("Strict constraint odd,rule: 100% of a:b, c", "constraints",
                               {At("src/%0A\r\n:,x.ts", 2, 1, 3, 4)}, "x\nBecause: 50%: a,\rb", {"fix:\r\nit, 100%"}));
  v.Advisories.push_back(Finding("Advisory constraint per%cent: t", "constraints", {At("p%25.ts", 1)}, "", {}));
  // An empty rule id: the toolkit leaves out a property without a value.
  facts::Evidence empty_rule;
  empty_rule.fact = "rule: ";
  v.Declared.push_back(Finding("Declared: no id", "intent", {empty_rule, At("z.ts", 3)}));
  const std::string ours = githubAnnotations(v);

  // The expected side hands the toolkit unescaped values as JSON, so the escaping compared below
  // is entirely the toolkit's own.
  std::string commands;
  base::JsonWriter w(commands);
  w.begin_array();
  for (const placed& p : placements(v)) {
    // Findings without a position are covered by the closing notice, and resolved ones get no
    // command.
    if (!p.located || p.bucket.name == "resolved") continue;
    const facts::Evidence& e = p.evidence;
    w.begin_object();
    // GitHub has no note command; its counterpart is notice. Other levels already carry the
    // command's name.
    w.field("command", p.bucket.level == "note" ? std::string_view("notice") : p.bucket.level);
    w.key("properties");
    w.begin_object();
    w.field("file", hostPath(v, e.file));
    w.field("line", std::to_string(e.line));
    if (e.end_line >= e.line && e.end_line > 0) w.field("endLine", std::to_string(e.end_line));
    if (e.column >= 1) w.field("col", std::to_string(e.column));
    if (e.end_column >= 1) w.field("endColumn", std::to_string(e.end_column));
    w.field("title", ruleOf(*p.finding));
    w.end_object();
    w.field("message", entryLine(v, p));
    w.end_object();
  }
  w.end_array();
  const auto toolkit = ciNode("github-lines.mjs", ciWrite(work_dir_.path() / "commands.json", commands));
  ASSERT_EQ(toolkit.exit_code, 0);

  // The two are the cycle, which has no evidence, and the added route, whose evidence names no
  // file.
  const std::string notice = "::notice ::2 findings without a position stay in the summary.\n";
  ASSERT_TRUE(ours.ends_with(notice)) << ours;
  // The notice was not among the commands given to the toolkit, so it is cut off before comparing.
  EXPECT_EQ(ours.substr(0, ours.size() - notice.size()), toolkit.out);
  // The literal %0A in the path must become %250A while the real line break becomes %0D%0A. That
  // works only if percent signs are escaped before the other characters.
  EXPECT_THAT(toolkit.out, ::testing::HasSubstr("file=src/%250A%0D%0A%3A%2Cx.ts,"));
}

}  // namespace
}  // namespace tarvo::check
