// The scaffolds checked three ways: the eligibility and naming rules as
// tables, the generated modules against golden files, and the modules run
// under the real ESLint (pinned in testdata/eslint, installed by
// scripts/deps), whose RuleTester throws on the first case that does not
// hold.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/fs.h"
#include "internal/base/golden_test.h"
#include "internal/base/process.h"
#include "internal/base/temp_tree_test.h"
#include "internal/eslintscaffold/eslintscaffold.h"

namespace tarvo::eslintscaffold {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Tests the scaffold generator from single helper functions up to running its output. esDir,
// esNaming and esForbid build candidates, and esFixture combines them into the four-candidate
// report that the golden, write and ESLint tests share. Tables check eligibility, patterns and
// names; the Write tests work in temporary directories and compare the returned file list with
// what is on disk. The last two tests run generated modules through Node, and skip themselves when
// esLintMissing gives a reason. Several tests pick fixture entries by index, so the order in
// esFixture matters.
const std::string kEsGoldenDir = std::string(TARVO_TESTDATA) + "/golden";
const std::string kEsLintDir = std::string(TARVO_TESTDATA) + "/eslint";

intent::ConstraintComponent esDir(std::string name, std::string path) {
  intent::ConstraintComponent c;
  c.name = std::move(name);
  c.match = {std::move(path) + "/**"};
  return c;
}

mining::Candidate esNaming(std::string cluster, std::string pattern, std::vector<mining::Witness> witnesses,
                           std::vector<mining::Exception> exceptions = {}) {
  mining::Candidate c;
  c.Family = "naming";
  c.Kind = "symbol";
  c.Identity = "naming|symbol|" + cluster + "|" + pattern;
  c.Statement = "symbol facts under " + cluster + "/ are named " + pattern;
  c.Components = {esDir("mined-dir", cluster)};
  c.Rule.id = "mined-naming";
  // pattern is moved only here because Identity and Statement above still read it; moving it
  // earlier would leave them with an unspecified value.
  c.Rule.pattern = std::move(pattern);
  c.Witnesses = std::move(witnesses);
  c.Exceptions = std::move(exceptions);
  return c;
}

mining::Candidate esForbid(std::string source, std::string target, std::string via,
                           std::vector<mining::Witness> witnesses, std::vector<mining::Exception> exceptions = {}) {
  mining::Candidate c;
  c.Family = "forbid-edge";
  c.Identity = "forbid-edge|" + source + "|" + target + "|" + via;
  c.Statement = via + " edges leaving " + source + "/ land outside " + target + "/";
  // Source first, target second: the eligibility check and clusterOf address components by
  // position.
  c.Components = {esDir("mined-src", source), esDir("mined-dst", target)};
  c.Rule.id = "mined-forbid";
  c.Rule.via = std::move(via);
  c.Witnesses = std::move(witnesses);
  c.Exceptions = std::move(exceptions);
  return c;
}

// The fixture report: every shape of test case, in an order that is not
// the order of the rule ids.
std::vector<mining::Candidate> esFixture() {
  std::vector<mining::Candidate> out;
  // A suffix pattern; two witnesses share a local name (one valid case)
  // and the exception gives the invalid case.
  mining::Candidate services = esNaming("app/services", "*Service",
                                        {{"app/services.UserService", "app/services/user_service.ts", ""},
                                         {"app/services.UserService.find", "app/services/user_service.ts", ""},
                                         {"app/services/billing.InvoiceService", "app/services/billing/invoice.ts", ""}},
                                        {{"app/services.Helpers", "app/services/helpers.ts", "name outside *Service"}});
  // The rule id becomes the name of the generated files, so each fixture candidate replaces the
  // shared default from the builder with its own id. With equal ids the scaffolds would write to
  // the same paths.
  services.Rule.id = "mined-app-services-symbol-named-service";
  out.push_back(services);
  // A forbidden import with its recorded exception.
  mining::Candidate models = esForbid("app/models", "app/controllers", "imports",
                                      {{"app/models/user", "app/models/user.ts", "lib/db"}},
                                      {{"app/models/account -> app/controllers/accounts_controller",
                                        "app/models/account.ts", "imports edge into app/controllers"}});
  models.Rule.id = "mined-forbid-app-models-to-app-controllers-imports";
  out.push_back(models);
  // A prefix pattern under a directory whose name holds a carriage return
  // and a quote; the exception's local name repeats a witness's, so the
  // invalid case is the made-up offender.
  mining::Candidate odd = esNaming("app/o'dd\rdir", "app/o'dd\rdir.Use*",
                                   {{"app/o'dd\rdir.UserModel", "app/o'dd\rdir/user.js", ""}},
                                   {{"app/o'dd\rdir/old.UserModel", "app/o'dd\rdir/old/user.js", ""}});
  odd.Rule.id = "mined-app-odd-dir-symbol-named-use";
  out.push_back(odd);
  // A forbidden import without exceptions and with a quote in a target.
  mining::Candidate lib = esForbid("lib", "app", "imports", {{"lib/db", "lib/db.ts", "pg\"x"}});
  lib.Rule.id = "mined-forbid-lib-to-app-imports";
  out.push_back(lib);
  return out;
}

std::string esRead(const std::string& path) {
  auto text = base::read_file(path);
  // A failed read looks like an empty file. The callers compare with non-empty text, so a missing
  // file still fails the test.
  return text.ok() ? *text : "";
}

using EsTempDir = base::TempTree;

TEST(EslintScaffold, IneligibleCandidatesGiveTheirReason) {
  auto kind = [](std::string k) {
    mining::Candidate c = esNaming("app", "*Service", {{"app.AService", "app/a.ts", ""}});
    c.Kind = std::move(k);
    return c;
  };
  auto file = [](std::string f) { return esNaming("app", "*Service", {{"app.AService", std::move(f), ""}}); };
  auto noCluster = [] {
    mining::Candidate c = esNaming("app", "*Service", {{"app.AService", "app/a.ts", ""}});
    // The component itself stays and only its match list is emptied, which exercises the second
    // half of the cluster check rather than the missing-component half.
    c.Components.front().match.clear();
    return c;
  };
  mining::Candidate allowOnly = esForbid("app", "lib", "imports", {{"app/a", "app/a.ts", "lib/b"}});
  // Built as a valid import candidate first, so the family name is the only thing that can cause
  // the refusal.
  allowOnly.Family = "allow-only";
  struct Case {
    std::string what;
    mining::Candidate c;
    std::string want;
  };
  // Each row departs from an acceptable candidate in one respect, so the expected text shows which
  // check answered. An empty want means eligible: "app/A.TSX" passes because the extension is
  // lower-cased to ".tsx" before the lookup. "app.9Service" is refused because its local name
  // "9Service" starts with a digit.
  const std::vector<Case> cases = {
      {"route kind", kind("route"), "naming over route facts is a path convention, not a declaration ESLint sees"},
      {"no cluster", noCluster(), "no cluster to scope the rule to"},
      {"python witness", file("app/a.py"), "witness files are not JavaScript or TypeScript (.py)"},
      {"file without extension", file("app/Makefile"), "witness files are not JavaScript or TypeScript (no extension)"},
      {"dot only in a directory", file("app.v2/a"), "witness files are not JavaScript or TypeScript (no extension)"},
      {"upper-case script extension", file("app/A.TSX"), ""},
      {"python exception",
       esNaming("app", "*Service", {{"app.AService", "app/a.ts", ""}}, {{"app.B", "app/b.rb", ""}}),
       "witness files are not JavaScript or TypeScript (.rb)"},
      {"suffix into the path", esNaming("app", "*.Service", {{"app.AService", "app/a.ts", ""}}),
       "pattern *.Service reaches into the module path, not the declared name"},
      {"no star", esNaming("app", "Service", {{"app.AService", "app/a.ts", ""}}),
       "pattern Service is not a prefix or suffix"},
      {"qualified witness", esNaming("app", "*Service", {{"app.9Service", "app/a.ts", ""}}),
       "symbol names are qualified (app.9Service), not declarations a file-local rule can name"},
      {"qualified exception",
       esNaming("app", "*Service", {{"app.AService", "app/a.ts", ""}}, {{"app.my-thing", "app/b.ts", ""}}),
       "symbol names are qualified (app.my-thing), not declarations a file-local rule can name"},
      {"naming without witness", esNaming("app", "*Service", {}),
       "no conforming witness to build a valid test case from"},
      {"calls edge", esForbid("app", "lib", "calls", {{"app/a", "app/a.ts", "lib/b"}}),
       "a calls edge is resolved through the graph, not read from an import statement"},
      {"import without witness", esForbid("app", "lib", "imports", {}),
       "no conforming witness to build a valid test case from"},
      {"import from python", esForbid("app", "lib", "imports", {{"app/a", "app/a.py", "lib/b"}}),
       "witness files are not JavaScript or TypeScript (.py)"},
      {"other family", allowOnly, "the allow-only family needs the graph"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the label tells
  // which row failed.
  for (const Case& c : cases) EXPECT_EQ(detail::ineligible(c.c), c.want) << c.what;
}

TEST(EslintScaffold, PatternsAndNamesAreReadLocally) {
  struct PatternCase {
    std::string cluster, pattern;
    std::string prefix, suffix, reason;
  };
  // The rows cover each way through localPattern: a prefix after the module anchor, a suffix, a
  // bare prefix, and the refusals. "app/mo*" is refused because "app/mo" is itself the start of
  // the anchor "app/models.", and "lib/x*" because its head holds a slash.
  const std::vector<PatternCase> patterns = {
      {"app/models", "app/models.User*", "User", "", ""},
      {"app/models", "*Model", "", "Model", ""},
      {"app/models", "Base*", "Base", "", ""},
      {"app/models", "app/mo*", "", "",
       "pattern app/mo* is the module path, which every symbol under app/models/ carries by construction"},
      {"app/models", "app/models.*", "", "",
       "pattern app/models.* is the module path, which every symbol under app/models/ carries by construction"},
      {"app/models", "lib/x*", "", "",
       "pattern lib/x* is the module path, which every symbol under app/models/ carries by construction"},
      {"app/models", "*", "", "", ""},
      {"app/models", "", "", "", "pattern  is not a prefix or suffix"},
  };
  for (const PatternCase& p : patterns) {
    // No witnesses are needed, as localPattern reads just the pattern and the first component.
    const detail::LocalPattern got = detail::localPattern(esNaming(p.cluster, p.pattern, {}));
    EXPECT_EQ(got.prefix, p.prefix) << p.pattern;
    EXPECT_EQ(got.suffix, p.suffix) << p.pattern;
    EXPECT_EQ(got.reason, p.reason) << p.pattern;
  }

  const mining::Candidate c = esNaming("app/models", "*Model", {});
  struct NameCase {
    std::string symbol, want;
  };
  // Names under the cluster lose their module path and then any member part. "other.Thing" lies
  // outside "app/models", so nothing is stripped from the front and the cut at the first dot
  // leaves "other".
  const std::vector<NameCase> names = {
      {"app/models.UserModel", "UserModel"},
      {"app/models.UserModel.save", "UserModel"},
      {"app/models/admin.RoleModel.grant", "RoleModel"},
      {"app/models/admin", ""},  // no dot: the whole name, refused for its slash
      {"$helper", "$helper"},
      {"other.Thing", "other"},
  };
  for (const NameCase& n : names) {
    const detail::LocalName got = detail::localName(c, n.symbol);
    EXPECT_EQ(got.name, n.want) << n.symbol;
    // Exactly one of name and reason is expected to be filled, so an empty want also demands a
    // reason.
    EXPECT_EQ(got.reason.empty(), !n.want.empty()) << n.symbol;
  }
  // A witness exists here, but its local name "9x" is no identifier, so the fallback is reached
  // through the refusal rather than through an empty list.
  EXPECT_EQ(detail::exampleName(esNaming("app/models", "*Model", {{"app/models.9x", "", ""}})), "Example");
}

TEST(EslintScaffold, JsStringEscapesWhatWouldEndTheLiteral) {
  EXPECT_EQ(detail::jsString(""), "''");
  EXPECT_EQ(detail::jsString("it's"), "'it\\'s'");
  // The input is a, backslash, quote, b. Escaping the quote alone would put two backslashes before
  // it, which JavaScript reads as one escaped backslash followed by the end of the literal. Both
  // characters therefore get their own escape.
  EXPECT_EQ(detail::jsString("a\\'b"), "'a\\\\\\'b'");
  EXPECT_EQ(detail::jsString("a\nb\rc"), "'a\\nb\\rc'");
  // Tabs, double quotes and non-ASCII bytes are legal inside a single-quoted literal and must come
  // through unchanged.
  EXPECT_EQ(detail::jsString("tab\t\"q\" —"), "'tab\t\"q\" —'");
}

TEST(EslintScaffold, RenderKeepsCandidateOrderAndMatchesGoldens) {
  std::vector<mining::Candidate> candidates = esFixture();
  // An ineligible candidate goes in at position 1, between two eligible ones, to show that a skip
  // neither ends the run nor disturbs the order of the scaffolds around it.
  candidates.insert(candidates.begin() + 1, esForbid("app", "lib", "calls", {{"app/a", "app/a.ts", "lib/b"}}));
  const Rendered r = Render(candidates);
  // ASSERT stops the test here if the counts are off, since the code below indexes into Skips.
  ASSERT_EQ(r.Scaffolds.size(), 4u);
  ASSERT_EQ(r.Skips.size(), 1u);
  EXPECT_EQ(r.Skips[0].Identity, "forbid-edge|app|lib|calls");
  std::vector<std::string> ids;
  for (const Scaffold& s : r.Scaffolds) {
    ids.push_back(s.RuleID);
    EXPECT_EQ(s.Candidate.Rule.id, s.RuleID);
    base::testing::ExpectGoldenFile(kEsGoldenDir + "/" + s.RuleID + ".js", s.RuleFile);
    base::testing::ExpectGoldenFile(kEsGoldenDir + "/tests/" + s.RuleID + ".test.js", s.TestFile);
  }
  EXPECT_THAT(ids, ElementsAre("mined-app-services-symbol-named-service",
                               "mined-forbid-app-models-to-app-controllers-imports",
                               "mined-app-odd-dir-symbol-named-use", "mined-forbid-lib-to-app-imports"));
  // The index is rendered from scaffolds in candidate order, which differs from the order of their
  // ids.
  base::testing::ExpectGoldenFile(kEsGoldenDir + "/index.js", detail::renderIndex(r.Scaffolds));
}

TEST(EslintScaffold, WriteCreatesNothingWithoutAScaffold) {
  EsTempDir t;
  const std::string dir = t.path() + "/out";
  const Written w = Write(dir, {esForbid("app", "lib", "calls", {{"app/a", "app/a.ts", "lib/b"}})});
  EXPECT_TRUE(w.Err.ok());
  EXPECT_THAT(w.Files, IsEmpty());
  EXPECT_THAT(w.Scaffolds, IsEmpty());
  ASSERT_EQ(w.Skips.size(), 1u);
  // dir itself must be absent, not merely empty.
  EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST(EslintScaffold, WriteReplacesFilesAndKeepsOlderOnes) {
  EsTempDir t;
  const std::string dir = t.path() + "/deep/eslint";
  ASSERT_TRUE(base::make_dirs(dir + "/tests").ok());
  // Two files stand in for an earlier run: one whose name this run does not produce and must leave
  // alone, and index.js, which it must replace.
  std::ofstream(dir + "/old-rule.js") << "kept\n";
  std::ofstream(dir + "/index.js") << "stale\n";
  const std::vector<mining::Candidate> candidates = esFixture();
  // The candidates are passed with the "forbid" rule first. Files has to follow that order, while
  // the index checked below lists the "app-services" rule first, so the two orders cannot be
  // confused.
  const Written w = Write(dir, {candidates[3], candidates[0]});
  ASSERT_TRUE(w.Err.ok()) << w.Err.error().message();
  EXPECT_THAT(w.Files, ElementsAre(dir + "/mined-forbid-lib-to-app-imports.js",
                                   dir + "/tests/mined-forbid-lib-to-app-imports.test.js",
                                   dir + "/mined-app-services-symbol-named-service.js",
                                   dir + "/tests/mined-app-services-symbol-named-service.test.js", dir + "/index.js"));
  EXPECT_EQ(esRead(dir + "/old-rule.js"), "kept\n");
  EXPECT_EQ(esRead(dir + "/index.js"),
            "module.exports = {\n  rules: {\n"
            "    'mined-app-services-symbol-named-service': require('./mined-app-services-symbol-named-service.js'),\n"
            "    'mined-forbid-lib-to-app-imports': require('./mined-forbid-lib-to-app-imports.js'),\n"
            "  },\n};\n");
  struct stat st{};
  ASSERT_EQ(::stat((dir + "/index.js").c_str(), &st), 0);
  // A rename carries over the permission bits of the temporary file, so the mode of the final file
  // is checked as well as its text.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(::stat((dir + "/tests").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(EslintScaffold, WriteStopsAtTheFirstFailureWithWhatItWrote) {
  const std::vector<mining::Candidate> candidates = esFixture();
  {
    EsTempDir t;
    // A regular file occupies the output path, so no directory can be made there and the run fails
    // before its first file.
    std::ofstream(t.path() + "/file") << "x";
    const Written w = Write(t.path() + "/file", {candidates[0]});
    EXPECT_FALSE(w.Err.ok());
    EXPECT_THAT(w.Files, IsEmpty());
  }
  {
    // The second rule's test path is taken by a directory: the first
    // scaffold and the second rule module stay, nothing after.
    EsTempDir t;
    // The extra "x" level makes the blocking directory non-empty, and a file cannot be renamed
    // over a directory.
    ASSERT_TRUE(base::make_dirs(t.path() + "/tests/mined-forbid-lib-to-app-imports.test.js/x").ok());
    const Written w = Write(t.path(), {candidates[0], candidates[3]});
    ASSERT_FALSE(w.Err.ok());
    EXPECT_THAT(w.Files, ElementsAre(t.path() + "/mined-app-services-symbol-named-service.js",
                                     t.path() + "/tests/mined-app-services-symbol-named-service.test.js",
                                     t.path() + "/mined-forbid-lib-to-app-imports.js"));
    // The index is written last, so after an earlier failure it must not exist, and no index
    // refers to rule files that were never written.
    EXPECT_FALSE(std::filesystem::exists(t.path() + "/index.js"));
  }
}

// Why ESLint cannot run here; empty when it can.
std::string esLintMissing() {
  // Returns the reason as text instead of skipping here, because GTEST_SKIP only leaves the
  // function it stands in; the tests have to call it themselves.
  if (!std::filesystem::exists(kEsLintDir + "/node_modules/eslint/package.json")) {
    return "eslint is not installed in " + kEsLintDir + "/node_modules: run scripts/deps";
  }
  auto version = base::run_process({"node", "--version"});
  if (!version.ok() || version->exit_code != 0) return "node is not on PATH";
  return "";
}

// Runs one test module; on failure the answer holds RuleTester's complaint.
std::string esRunTest(const std::string& file) {
  // The generated modules live in a temporary directory with no node_modules above them, so Node
  // needs NODE_PATH to resolve the eslint package.
  const std::vector<std::string> env = {"NODE_PATH=" + kEsLintDir + "/node_modules"};
  auto run = base::run_process({"node", file}, env);
  if (!run.ok()) return run.error().message();
  // RuleTester throws when a case does not hold, and an uncaught exception makes Node exit with a
  // non-zero code, so exit code 0 means the module passed.
  if (run->exit_code == 0) return "";
  // Standard error is not captured: load it again to print the reason.
  auto why = base::run_process(
      {"node", "-e", "try { require(process.argv[1]); } catch (e) { console.log(e.message); process.exit(1); }",
       file},
      env);
  // The second run prints the exception message with console.log, which goes to standard output
  // and so ends up in out. If that process cannot be run, its own error is reported instead.
  return "exit " + std::to_string(run->exit_code) + ": " + (why.ok() ? why->out : why.error().message());
}

TEST(EslintScaffold, GeneratedTestsPassUnderESLint) {
  if (const std::string why = esLintMissing(); !why.empty()) GTEST_SKIP() << why;
  EsTempDir t;
  const Written w = Write(t.path() + "/eslint", esFixture());
  ASSERT_TRUE(w.Err.ok()) << w.Err.error().message();
  // Guards the loop below: with no scaffolds it would run nothing and still pass.
  ASSERT_EQ(w.Scaffolds.size(), 4u);
  for (const Scaffold& s : w.Scaffolds) {
    EXPECT_EQ(esRunTest(t.path() + "/eslint/tests/" + s.RuleID + ".test.js"), "") << s.RuleID;
  }
  // The index loads every rule.
  auto index = base::run_process(
      {"node", "-e", "console.log(Object.keys(require(process.argv[1]).rules).join(','))", t.path() + "/eslint/index.js"});
  ASSERT_TRUE(index.ok());
  // Object.keys returns these string keys in insertion order, so the joined line also checks that
  // the index is sorted by rule id. The final newline comes from console.log.
  EXPECT_EQ(index->out,
            "mined-app-odd-dir-symbol-named-use,mined-app-services-symbol-named-service,"
            "mined-forbid-app-models-to-app-controllers-imports,mined-forbid-lib-to-app-imports\n");
}

TEST(EslintScaffold, ESLintRunFailsWhenACaseDoesNotHold) {
  if (const std::string why = esLintMissing(); !why.empty()) GTEST_SKIP() << why;
  // A witness that breaks the pattern makes its valid case report: the run
  // must notice, or a passing run above would prove nothing.
  mining::Candidate c = esFixture()[0];
  // "Helpers" does not end in "Service", yet as a witness it becomes a valid case. The rule
  // reports it, RuleTester throws, and the message names the id nameOutsidePattern.
  c.Witnesses = {{"app/services.Helpers", "app/services/helpers.ts", ""}};
  // The fixture's exception has the same local name "Helpers"; clearing it leaves the witness as
  // the only source of that name.
  c.Exceptions.clear();
  EsTempDir t;
  const Written w = Write(t.path(), {c});
  ASSERT_TRUE(w.Err.ok());
  EXPECT_THAT(esRunTest(t.path() + "/tests/" + c.Rule.id + ".test.js"), HasSubstr("nameOutsidePattern"));
}

}  // namespace
}  // namespace tarvo::eslintscaffold
