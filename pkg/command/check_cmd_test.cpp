/*
 * These tests pin how the check command turns git state, flags and baselines into an exit status
 * and text. The first group calls the helpers of the header directly over small temporary git
 * repositories or plain strings. The rest go through `check()`, which returns the status and
 * leaves the two output streams in `out_` and `err_`, while `engines_` shows whether a run got as
 * far as building an engine. In the scenario tests a baseline is pinned, the sources are edited
 * and the check is run, in that order, because the verdict is the difference between the two.
 * Status 0 is a pass or a help request, 1 a graded regression and 2 a run that could not grade.
 */
#include "pkg/command/check_cmd.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/format.h"
#include "internal/base/git.h"
#include "internal/base/io.h"
#include "internal/base/json_reader.h"
#include "internal/base/scoped_env.h"
#include "internal/base/utf8.h"
#include "internal/engine/engine.h"
#include "internal/engine/testutil.h"
#include "pkg/bootstrap/engine.h"
#include "pkg/command/agent_sessions.h"
#include "pkg/command/check_scenario_test.h"
#include "pkg/command/runner.h"

namespace tarvo::command {
namespace {

namespace fs = std::filesystem;
using engine::testing::Git;
using engine::testing::TempDir;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// The id git prints for HEAD. A failed call is recorded as a test failure and gives an empty
// string; a fatal assertion can't be used here, because it returns nothing from a function that
// must return a string.
std::string checkTestHead(const std::string& dir) {
  auto head = base::RunGit(dir, {"rev-parse", "HEAD"});
  EXPECT_TRUE(head.ok());
  return head.ok() ? *head : "";
}

// Sets only the commit and the dirty flag, the two things these tests vary. The flag is the
// caller's word and isn't taken from the tree, so a test can call an edited tree clean.
facts::GitInfo checkTestRecord(std::string commit, bool dirty = false) {
  facts::GitInfo g;
  g.commit = std::move(commit);
  g.dirty = dirty;
  return g;
}

// A repository whose second commit adds names git would quote or read as
// an option, and a tree left dirty on top of it.
class ChangedFilesTest : public ::testing::Test {
 protected:
  // The first commit holds base.ts alone, so the step from `first_` to `second_` is exactly the
  // four odd names. The tree is clean when the constructor ends; a test that needs edits writes
  // them itself.
  ChangedFilesTest() {
    Git(t_.path(), {"init", "-q", "-b", "main"});
    t_.Write("base.ts", "export const a = 1;\n");
    Git(t_.path(), {"add", "-A"});
    Git(t_.path(), {"commit", "-q", "-m", "one"});
    first_ = checkTestHead(t_.path());
    // A space, a non-ASCII letter, a leading dash and a line feed. In its line-based output git
    // quotes names with control characters or, by default, non-ASCII bytes, and a line feed would
    // also split a list read line by line. The hex escape stops at the dot, which is no hex digit.
    for (const char* name : {"a b.ts", "\xc3\xbc.ts", "-x.ts", "line\nfeed.ts"}) t_.Write(name, "export {};\n");
    Git(t_.path(), {"add", "-A"});
    Git(t_.path(), {"commit", "-q", "-m", "two"});
    second_ = checkTestHead(t_.path());
  }
  TempDir t_;
  // The commits before and after the four names were added, in that order.
  std::string first_, second_;
};

TEST_F(ChangedFilesTest, ListsEveryNameGitWouldQuoteOrTakeForAnOption) {
  auto files = changedFilesBetween(t_.path(), checkTestRecord(first_), checkTestRecord(second_));
  ASSERT_TRUE(files.has_value());
  // Compared without order, since the list promises the names and not their sequence.
  EXPECT_THAT(*files, UnorderedElementsAre("a b.ts", "\xc3\xbc.ts", "-x.ts", "line\nfeed.ts"));

  // Nothing between one commit and itself is a known empty list, not an unknown one.
  auto none = changedFilesBetween(t_.path(), checkTestRecord(second_), checkTestRecord(second_));
  // The optional is checked before it is read: an empty list and nullopt mean different things to
  // the caller.
  ASSERT_TRUE(none.has_value());
  EXPECT_THAT(*none, IsEmpty());
}

// Both calls see the same edited tree and differ only in the record's dirty flag. With it unset
// the answer is the four committed names; with it set, the edit to the tracked base.ts and the
// untracked file make six.
TEST_F(ChangedFilesTest, ADirtyTreeAddsItsEditsAndUntrackedFiles) {
  t_.Write("base.ts", "export const a = 2;\n");
  t_.Write("new one.ts", "export {};\n");
  auto clean = changedFilesBetween(t_.path(), checkTestRecord(first_), checkTestRecord(second_, false));
  ASSERT_TRUE(clean.has_value());
  EXPECT_EQ(clean->size(), 4u);
  auto dirty = changedFilesBetween(t_.path(), checkTestRecord(first_), checkTestRecord(second_, true));
  ASSERT_TRUE(dirty.has_value());
  EXPECT_THAT(*dirty, UnorderedElementsAre("a b.ts", "\xc3\xbc.ts", "-x.ts", "line\nfeed.ts", "base.ts", "new one.ts"));
}

// A file git would wait on while it reads the work tree leaves the edits
// unknown, whatever the record says of them: a list of the commits' files
// alone would pass the edits as unchanged. The short limit only keeps a
// git that does start from holding the test.
TEST_F(ChangedFilesTest, AWorkTreeGitWouldWaitOnGivesNoList) {
  // Opening a FIFO for reading blocks until something opens it for writing, and nothing here does.
  // Git reads .gitignore when it looks for untracked files.
  ASSERT_EQ(::mkfifo((t_.path() + "/.gitignore").c_str(), 0644), 0);
  const base::ScopedGitTimeLimit guard(std::chrono::seconds(10));
  // The clean record is tried too: on an ordinary tree the same two commits give four names, so
  // nullopt here comes from the FIFO alone.
  for (const bool dirty : {false, true}) {
    EXPECT_FALSE(changedFilesBetween(t_.path(), checkTestRecord(first_), checkTestRecord(second_, dirty)).has_value())
        << dirty;
  }
}

// Git itself would resolve `HEAD~1`, the 12-digit prefix and the upper-case id, so those cases
// show that a record must hold a full lower-case id and not merely something git can find. Forty
// times "a" has the right form, which leaves git's own lookup to fail.
TEST_F(ChangedFilesTest, UnknownOrUncheckedCommitsGiveNoList) {
  const std::string upper = base::ascii_upper(first_);
  const std::map<std::string, std::pair<std::optional<facts::GitInfo>, std::optional<facts::GitInfo>>> cases{
      {"no baseline record", {std::nullopt, checkTestRecord(second_)}},
      {"no current record", {checkTestRecord(first_), std::nullopt}},
      {"empty commit", {checkTestRecord(""), checkTestRecord(second_)}},
      {"a revision expression", {checkTestRecord("HEAD~1"), checkTestRecord(second_)}},
      {"an option", {checkTestRecord("--output=" + t_.path() + "/leak"), checkTestRecord(second_)}},
      {"upper-case hex", {checkTestRecord(upper), checkTestRecord(second_)}},
      {"a short id", {checkTestRecord(first_.substr(0, 12)), checkTestRecord(second_)}},
      {"a commit git does not have", {checkTestRecord(std::string(40, 'a')), checkTestRecord(second_)}},
  };
  for (const auto& [name, records] : cases) {
    EXPECT_FALSE(changedFilesBetween(t_.path(), records.first, records.second).has_value()) << name;
  }
  // Git's diff would create this file if the record's commit reached it as an `--output` option.
  // The nullopt checked above doesn't prove that by itself.
  EXPECT_FALSE(fs::exists(t_.path() + "/leak"));
}

// The checked directory is svc, one level below the git top level. Committed and untracked changes
// both come in pairs, one inside svc and one under other, so the test shows that outside files are
// dropped and that the `svc/` prefix is cut from the rest.
TEST(ChangedFiles, PathsAreRelativeToARepositoryBelowTheGitTopLevel) {
  TempDir t;
  Git(t.path(), {"init", "-q", "-b", "main"});
  t.Write("other/o.ts", "export {};\n");
  Git(t.path(), {"add", "-A"});
  Git(t.path(), {"commit", "-q", "-m", "one"});
  const std::string first = checkTestHead(t.path());
  t.Write("svc/src/a.ts", "export {};\n");
  t.Write("other/o.ts", "export const o = 1;\n");
  Git(t.path(), {"add", "-A"});
  Git(t.path(), {"commit", "-q", "-m", "two"});
  const std::string second = checkTestHead(t.path());
  t.Write("svc/loose.ts", "export {};\n");
  t.Write("other/loose.ts", "export {};\n");

  // The dirty flag is set so that the untracked svc/loose.ts is asked for along with the committed
  // file.
  auto files = changedFilesBetween(t.path() + "/svc", checkTestRecord(first), checkTestRecord(second, true));
  ASSERT_TRUE(files.has_value());
  EXPECT_THAT(*files, UnorderedElementsAre("src/a.ts", "loose.ts"));
}

// Names match exactly, with case. Blanks, tabs and line feeds around a name are trimmed and empty
// pieces dropped, but duplicates stay and the given order is kept: " layers ,cycles,,layers"
// splits into four pieces, loses the empty one and gives layers, cycles, layers.
TEST(ParseFailOn, SplitsTrimsAndSortsNamesIntoAcceptedAndRejected) {
  struct Case {
    std::string value;
    std::vector<std::string> accepted, rejected;
  };
  const std::vector<Case> cases{
      {"cycles,Cycles", {"cycles"}, {"Cycles"}},
      {" , ", {}, {}},
      {"", {}, {}},
      {" layers ,cycles,,layers", {"layers", "cycles", "layers"}, {}},
      {"constraints, no-such, performance,x", {"constraints", "performance"}, {"no-such", "x"}},
      {"dead-code\t,\nunused-routes", {"dead-code", "unused-routes"}, {}},
  };
  for (const auto& c : cases) {
    FailOn got = parseFailOn(c.value);
    EXPECT_EQ(got.accepted, c.accepted) << base::quote(c.value);
    EXPECT_EQ(got.rejected, c.rejected) << base::quote(c.value);
  }
}

TEST_F(CheckCommandTest, ABadFlagGetsTheParserMessageAndTheUsage) {
  EXPECT_EQ(check({"-max-spillover", "many"}), 2);
  // The parser's message must come first, with the usage after it on the same stream.
  EXPECT_THAT(err_, StartsWith("invalid value \"many\" for flag -max-spillover: parse error\n"
                               "Usage: tarvo check [flags] [config_path]\n\n"
                               "Grade what a change did to the architecture, against a pinned baseline.\n\n"));
  EXPECT_THAT(err_, HasSubstr("exactly these, and are case-sensitive:\n  cycles, layers, crossrepo, coverage, "));
  EXPECT_THAT(err_, HasSubstr(", dead-code, performance\n\nExit codes:\n"));
  EXPECT_THAT(err_, HasSubstr("refusing to grade\n\nFlags:\n  -allow-provider-commands\n"));
  EXPECT_THAT(err_, HasSubstr("  -baseline string\n    \twhat to compare against: pinned, previous, or a path to a "
                              "directory holding facts.jsonl (default \"pinned\")\n"));
  EXPECT_THAT(err_, HasSubstr("  -min-confidence float\n    \tconfidence floor within --fail-on explainers "
                              "(default: 1.00)\n"));
  // A usage that states its default is not told it again.
  EXPECT_THAT(err_, HasSubstr("(default: report only, never fail)\n"));
  // Matching the end of the text also pins `-write` as the last flag listed.
  EXPECT_THAT(err_, EndsWith("  -write\n    \tpersist snapshot artifacts to .tarvo/ (default: read-only, nothing is "
                             "written)\n"));
  // Standard output stays empty, so whatever reads the report there isn't handed a usage text.
  EXPECT_EQ(out_, "");

  EXPECT_EQ(check({"-min-confidence", "high"}), 2);
  EXPECT_THAT(err_, StartsWith("invalid value \"high\" for flag -min-confidence: parse error\nUsage: "));
  // Asking for help is no error: the status is 0, though the usage still goes to the error stream.
  EXPECT_EQ(check({"--help"}), 0);
  EXPECT_THAT(err_, StartsWith("Usage: tarvo check [flags] [config_path]\n"));
  EXPECT_EQ(engines_, 0);
}

// An unknown format, an unknown host and a missing host all end with status 2, and `engines_`
// stays 0 across the three runs.
TEST_F(CheckCommandTest, FormatAndHostErrorsEndBeforeAnyEngineIsBuilt) {
  EXPECT_EQ(check({"-format", "xml"}), 2);
  EXPECT_THAT(err_, StartsWith("tarvo check: "));
  EXPECT_THAT(err_, HasSubstr("xml"));
  EXPECT_EQ(check({"-format", "annotations", "-host", "gitlab"}), 2);
  EXPECT_THAT(err_, StartsWith("tarvo check: "));
  EXPECT_THAT(err_, HasSubstr("gitlab"));
  EXPECT_EQ(check({"-format", "annotations"}), 2);
  EXPECT_EQ(err_,
            "tarvo check: -format annotations needs -host buildkite or -host github: the host is named, never "
            "detected\n");
  EXPECT_EQ(out_, "");
  EXPECT_EQ(engines_, 0);
}

// One unknown name refuses the whole run, even beside a valid one such as cycles. The changed
// program name shows that messages use the configured name.
TEST_F(CheckCommandTest, AFailOnNameOutsideTheDefaultsRefusesToRun) {
  r_.bin.name = "tv";
  EXPECT_EQ(check({"-fail-on", "cycles,Cycles", t_.path()}), 2);
  // The whole message is compared, so a new explainer name changes both the count and the list
  // here.
  EXPECT_EQ(err_,
            "tv check: --fail-on names what no explainer is called: Cycles\n"
            "The 22 names it accepts are: cycles, layers, crossrepo, coverage, unused-routes, messaging-coverage, "
            "god-class, hotspots, dependency-depth, exported-surface, complexity-outliers, intent, constraints, "
            "domain, query-loops, entry-points, dead-methods, vendored-candidates, import-closure, package-metrics, "
            "dead-code, performance\n"
            "Refusing to run: a policy that enforces nothing must not look like a passing one.\n");
  // Two unknown names switch the wording to the plural and are listed in the order given.
  EXPECT_EQ(check({"-fail-on", "Cycles, lint", t_.path()}), 2);
  EXPECT_THAT(err_, StartsWith("tv check: --fail-on names what no explainers are called: Cycles, lint\n"));
  EXPECT_EQ(out_, "");
  EXPECT_EQ(engines_, 0);
  EXPECT_FALSE(fs::exists(t_.path() + "/.tarvo"));
}

// The mode is trimmed and matched without case, and an empty one means pinned. The load error
// appears only in the last form, for a directory given by path; the pinned and previous forms give
// instructions instead.
TEST(BaselineHelp, NamesTheWayToMakeTheMissingBaseline) {
  EXPECT_EQ(baselineHelp("tv", " Pinned ", "/r/.tarvo/baseline", "/r", "no snapshot at x"),
            "no pinned baseline at /r/.tarvo/baseline\n\n"
            "The gate needs a \"before\" to compare against, pinned BEFORE you edit:\n"
            "    tv baseline pin /r\n"
            "    …make your change…\n"
            "    tv check /r\n\n"
            "Or compare against the immediately-preceding snapshot with --baseline=previous.");
  EXPECT_EQ(baselineHelp("tv", "", "/r/.tarvo/baseline", "/r", ""),
            baselineHelp("tv", "pinned", "/r/.tarvo/baseline", "/r", ""));
  EXPECT_EQ(baselineHelp("tv", "PREVIOUS", "/r/.tarvo/previous", "/r", "no snapshot at x"),
            "no previous snapshot at /r/.tarvo/previous — that requires at least two snapshots written with "
            "`tv --generate` (note `tv check` is read-only by default and does not rotate it).\n\n"
            "For a stable baseline across several rounds of edits, prefer:\n"
            "    tv baseline pin /r");
  // A program name with format directives is printed as it is.
  EXPECT_EQ(baselineHelp("t%s{}", "/b \"x\"", "/b \"x\"", "/r", "no snapshot at /b: gone"),
            "could not load baseline from \"/b \\\"x\\\"\": no snapshot at /b: gone");
}

TEST_F(CheckScenarioTest, AForbiddenImportFailsTheGateAndWritesNothing) {
  pin();
  breakTheRule();
  // Taken after the pin, so the comparisons below cover the baseline's own files as well as
  // anything a run might add.
  const auto before = outputTree();

  EXPECT_EQ(check({repo_}), 1) << err_;
  EXPECT_THAT(out_, StartsWith("FAIL — 1 structural regression introduced.\ncould not see: "));
  EXPECT_THAT(out_, HasSubstr("Regressions (fail):\n"
                              "  - [constraints] 1.00 — Strict constraint no-controller-db violated: "));
  EXPECT_THAT(out_, HasSubstr("\n      forbidden imports edge\n      src/controllers/users.ts:1\n"));
  EXPECT_THAT(err_, HasSubstr("tarvo check: "));
  // The verdict belongs to standard output; the error stream carries only the run's messages.
  EXPECT_THAT(err_, Not(HasSubstr("FAIL")));
  EXPECT_EQ(outputTree(), before);

  // The breach is still found and counted; only the headline and the status change.
  EXPECT_EQ(check({"--warn-only", repo_}), 0) << err_;
  EXPECT_THAT(out_, StartsWith("PASS (--warn-only) — 1 structural regression reported, not failed.\n"));

  // -detail puts the full delta under the report, a line end on each side.
  EXPECT_EQ(check({repo_}), 1);
  const std::string report = out_;
  EXPECT_EQ(check({"-detail", repo_}), 1);
  EXPECT_THAT(out_, StartsWith(report + "\n"));
  // The two line ends alone would add 2 bytes, so a greater size means that the delta has content.
  EXPECT_GT(out_.size(), report.size() + 2);
  EXPECT_THAT(out_, EndsWith("\n"));
  EXPECT_EQ(outputTree(), before);
}

// The hooks are process-wide state. They are replaced for one run and put back before the checks,
// because the second one holds references to this test's local variables and must not outlive
// them.
TEST_F(CheckScenarioTest, AnotherLiveSessionsBaselineIsAnAdvisoryWarning) {
  pin();
  breakTheRule();
  AgentSessionHooks saved = AgentSessions();
  std::string asked_dir, asked_mode;
  AgentSessions().agent_pid = [] { return int64_t{4242}; };
  AgentSessions().other_session_before = [&](const std::string& dir, std::string_view mode, int64_t pid) {
    asked_dir = dir;
    asked_mode = std::string(mode);
    // The warning is returned only for 4242, so seeing it in the output proves that the first
    // hook's pid was handed to the second.
    return pid == 4242 ? std::string("the baseline was pinned at 2026-01-02T03:04:05Z by another agent session")
                       : std::string();
  };
  const int code = check({"-json", repo_});
  AgentSessions() = saved;

  EXPECT_EQ(code, 1) << err_;  // advisory: the status is decided as usual
  EXPECT_EQ(asked_dir, repo_ + "/.tarvo/baseline");
  // No mode was given on the command line, so the hook is asked with the default one.
  EXPECT_EQ(asked_mode, "pinned");
  EXPECT_THAT(out_, HasSubstr("\"other_session\""));
  EXPECT_THAT(out_, HasSubstr("the baseline was pinned at 2026-01-02T03:04:05Z by another agent session"));
}

TEST_F(CheckScenarioTest, TheMachineFormatsCarryTheBreach) {
  pin();
  breakTheRule();

  EXPECT_EQ(check({"-format", "sarif", repo_}), 1) << err_;
  // Parsing the whole stream also shows that no progress text is mixed into the document.
  auto sarif = base::parse_json(out_);
  ASSERT_TRUE(sarif.ok()) << out_;
  EXPECT_THAT(out_, HasSubstr("\"tarvo/v1\""));
  EXPECT_THAT(out_, EndsWith("}\n"));

  EXPECT_EQ(check({"-format", "annotations", "-host", "github", repo_}), 1) << err_;
  EXPECT_THAT(out_, HasSubstr("::error file=src/controllers/users.ts,line="));

  // -json wins over -format and ends with exactly one line end.
  EXPECT_EQ(check({"-json", "-format", "sarif", "-target", "users", "-max-spillover", "0", repo_}), 1) << err_;
  auto verdict = base::parse_json(out_);
  ASSERT_TRUE(verdict.ok()) << out_;
  EXPECT_THAT(out_, AllOf(HasSubstr("\"status\": \"regression\""), EndsWith("}\n"), Not(EndsWith("\n\n"))));
  EXPECT_THAT(out_, Not(HasSubstr("tarvo/v1")));
  // A declared scope is measured against its threshold.
  EXPECT_THAT(out_, HasSubstr("\"name\": \"spillover_packages\""));
  // The threshold is the first failing value, one above the allowed maximum: `-max-spillover 0`
  // gives 0 + 1 = 1.
  EXPECT_THAT(out_, HasSubstr("\"fail_at\": 1"));
}

// The rule's verdict is titled by the importing directory, so a second
// file of it breaking the rule adds only an evidence line to the verdict
// the baseline already had: that line is the regression.
TEST_F(CheckScenarioTest, ANewFileBreakingARuleAlreadyBrokenFailsWithItsFileAndLine) {
  // The 17 characters are the whole line: four spaces, "mode: strict" and the line end. If the
  // line were absent, `find` would give npos and `replace` would throw.
  std::string advisory = intentText("");
  advisory.replace(advisory.find("    mode: strict\n"), 17, "");
  write("tarvo-intent.yaml", advisory);
  // The rule is broken before the pin, so the baseline already holds the verdict with users.ts as
  // its evidence.
  breakTheRule();
  pin();
  write("src/controllers/orders.ts",
        "// orders\nimport { db } from \"../repositories/db\";\nexport function listOrders() {\n  return db.users;\n}\n");

  // Without its strict mode the rule is gated by naming constraints in `--fail-on`.
  EXPECT_EQ(check({"--fail-on", "constraints", repo_}), 1) << err_;
  EXPECT_THAT(out_, StartsWith("FAIL — 1 structural regression introduced.\n"));
  EXPECT_THAT(out_, HasSubstr("Regressions (fail):\n  - [constraints] 1.00 — Constraint no-controller-db violated: "));
  EXPECT_THAT(out_, HasSubstr("src/controllers/orders.ts:2\n"));
  EXPECT_THAT(out_, Not(HasSubstr("src/controllers/users.ts:1\n")));
  EXPECT_THAT(out_, Not(HasSubstr("changed only in supporting evidence")));

  EXPECT_EQ(check({"--fail-on", "constraints", "-json", repo_}), 1) << err_;
  EXPECT_THAT(out_, HasSubstr("\"file\": \"src/controllers/orders.ts\""));
  EXPECT_EQ(check({"--fail-on", "constraints", "-format", "sarif", repo_}), 1) << err_;
  EXPECT_THAT(out_, HasSubstr("\"uri\": \"src/controllers/orders.ts\""));
  EXPECT_THAT(out_, Not(HasSubstr("\"uri\": \"src/controllers/users.ts\"")));
  EXPECT_EQ(check({"--fail-on", "constraints", "-format", "annotations", "-host", "github", repo_}), 1) << err_;
  EXPECT_THAT(out_, HasSubstr("::error file=src/controllers/orders.ts,line=2"));

  // A breach that only moved down its file is no new breach.
  pin();
  write("src/controllers/users.ts",
        "// users\n\nimport { db } from \"../repositories/db\";\nexport function listUsers() {\n  return db.users;\n}\n");
  EXPECT_EQ(check({"--fail-on", "constraints", repo_}), 0) << out_;
  EXPECT_THAT(out_, StartsWith("PASS"));
}

// Nothing is pinned here, so each run ends with status 2, apart from the 1 of a regression. The
// three runs take the three forms of help: previous, the default pinned, and a directory that
// exists but holds no snapshot.
TEST_F(CheckScenarioTest, ABaselineThatDoesNotLoadNamesTheWayToMakeIt) {
  EXPECT_EQ(check({"-baseline", "previous", repo_}), 2);
  EXPECT_THAT(err_, HasSubstr("tarvo check: no previous snapshot at " + repo_ + "/.tarvo/previous — that requires"));
  EXPECT_THAT(err_, HasSubstr("    tarvo baseline pin " + repo_ + "\n"));
  EXPECT_EQ(out_, "");

  EXPECT_EQ(check({repo_}), 2);
  EXPECT_THAT(err_, HasSubstr("tarvo check: no pinned baseline at " + repo_ + "/.tarvo/baseline\n"));

  const std::string empty = t_.Mkdir("empty");
  EXPECT_EQ(check({"-baseline", empty, repo_}), 2);
  EXPECT_THAT(err_, HasSubstr("tarvo check: could not load baseline from \"" + empty + "\": no snapshot at " + empty));
  EXPECT_EQ(out_, "");
  // The failed runs must not leave an output directory behind.
  EXPECT_FALSE(fs::exists(repo_ + "/.tarvo"));
}

}  // namespace
}  // namespace tarvo::command
