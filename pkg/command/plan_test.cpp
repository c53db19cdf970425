/*
 * Drives the plan command through Runner::Plan and checks its exit status, the two captured
 * streams and how many engines it builds. One fixture runs outside any repository, for usage, flag
 * and argument errors; the other runs over a scenario repository, for reports, JSON, staleness and
 * patches. Both clear the captured streams before a run, so an assertion sees the latest run
 * alone. Tests that need a snapshot pin one first, and the patch tests compare the tree before and
 * after to show that the repository is left as it was.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/json_reader.h"
#include "internal/base/scoped_env.h"
#include "internal/engine/testutil.h"
#include "pkg/command/check_scenario_test.h"
#include "pkg/command/engine_factory_test.h"
#include "pkg/command/plan_cmd.h"
#include "pkg/command/runner.h"

namespace tarvo::command {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using PlanArgs = std::vector<std::string>;

// The plan command over the real engine, outside any repository.
class PlanCommandTest : public testing::RunnerTest {
 protected:
  // Calls the handler directly and not through Dispatch, so args begin after the word "plan" and
  // no update refresh is started.
  int plan(const PlanArgs& args) {
    clearStreams();
    return r_.Plan(base::Context::background(), args);
  }
};

TEST_F(PlanCommandTest, NothingToPlanPrintsTheUsageBeforeResolvingAnything) {
  // An empty patch names no change, and a --paths value of a comma and blanks names no path, so
  // both count as nothing to plan, just like an empty command line.
  const std::string empty_patch = t_.Write("e.diff", "");
  for (const PlanArgs& args : {PlanArgs{}, PlanArgs{"--patch", empty_patch}, PlanArgs{"--paths", " , "},
                               PlanArgs{"-h"}, PlanArgs{"--help"}}) {
    // Asking for help is a success and ends with 0, while the three requests with nothing to plan
    // end with 2; the usage goes to standard error either way.
    const bool help = !args.empty() && (args.front() == "-h" || args.front() == "--help");
    EXPECT_EQ(plan(args), help ? 0 : 2) << ::testing::PrintToString(args);
    EXPECT_THAT(err_, StartsWith("Usage: tarvo plan [flags] [path...] [repo_path|config_path]\n\n"));
    EXPECT_EQ(out_, "");
  }
  // err_ still holds the text of the last run, --help, which the check of the listing below
  // examines.
  EXPECT_EQ(engines_, 0);

  // The listing: name order, "string" for the string flags, help on its own
  // line, no defaults.
  EXPECT_THAT(err_, EndsWith("     invalid declaration)\n"
                             "\n"
                             "Flags:\n"
                             "  -json\n"
                             "    \temit the report as JSON instead of text\n"
                             "  -no-radius\n"
                             "    \tskip the re-evaluation that names the verdicts a move of each path would change\n"
                             "  -patch string\n"
                             "    \ta unified diff file to evaluate counterfactually over a scratch copy\n"
                             "  -paths string\n"
                             "    \tcomma-separated repo-relative paths the intended change touches\n"
                             "  -symbols string\n"
                             "    \tcomma-separated exact fact names the intended change touches\n"));
}

TEST_F(PlanCommandTest, AFlagErrorNamesTheFlagBeforeTheUsage) {
  // The flag is typed with two dashes but reported with one, the form the usage listing also uses.
  EXPECT_EQ(plan({"--bogus", "x"}), 2);
  EXPECT_THAT(err_, StartsWith("flag provided but not defined: -bogus\nUsage: tarvo plan "));
  EXPECT_EQ(out_, "");
  EXPECT_EQ(engines_, 0);
}

TEST_F(PlanCommandTest, AnUnreadablePatchFailsBeforeTheTargetIsResolved) {
  // A changed name must show up in the message, which proves that the prefix comes from the build
  // identity and is not a fixed word.
  r_.bin.name = "tv";
  // The usable --paths value does not rescue the run: a patch that cannot be read ends it with
  // status 2.
  EXPECT_EQ(plan({"--patch", t_.path() + "/missing.diff", "--paths", "a.ts"}), 2);
  EXPECT_THAT(err_, AllOf(StartsWith("tv plan: reading the patch: "), HasSubstr("missing.diff"), EndsWith("\n")));
  // A single newline means that the usage is not printed after the message, unlike for a flag
  // error.
  EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << err_;
  EXPECT_EQ(out_, "");
  EXPECT_EQ(engines_, 0);
}

// Calls splitPlanPositionals directly, with real files and directories, because the choice of the
// target rests on what exists on disk.
TEST_F(PlanCommandTest, TheFirstDirectoryOrConfigurationFileIsTheTarget) {
  const std::string api = t_.Mkdir("src/api");
  const std::string other = t_.Mkdir("other");
  const std::string yml = t_.Write("config.yml", "repo: .\n");
  const std::string yaml = t_.Write("config.yaml", "repo: .\n");
  // The ending is compared case-sensitively, so this file stays a path although it exists.
  const std::string upper = t_.Write("config.YML", "repo: .\n");
  const std::string text = t_.Write("notes.txt");
  // Named like a configuration file but not created, so it cannot become the target.
  const std::string missing = t_.path() + "/missing.yml";
  // Qualifies because it is a directory; the ending of its name plays no part.
  const std::string yml_dir = t_.Mkdir("dir.yml");

  struct Case {
    PlanArgs args;
    std::string target;
    PlanArgs paths;
  };
  // In the sixth case, x.go does not qualify and config.yaml is the first that does, so it becomes
  // the target; src/api and config.yml would qualify too but come later and stay paths, in their
  // given order. The last case shows that the split knows nothing of flags: "--json" is kept as a
  // path, and refusing it is left to the command.
  const std::vector<Case> cases = {
      {{}, "", {}},
      {{api, "x.go"}, api, {"x.go"}},
      {{"x.go", api}, api, {"x.go"}},
      {{api, other}, api, {other}},
      {{yml}, yml, {}},
      {{"x.go", yaml, api, yml}, yaml, {"x.go", api, yml}},
      {{missing}, "", {missing}},
      {{upper, text}, "", {upper, text}},
      {{yml_dir, yml}, yml_dir, {yml}},
      {{"--json", api}, api, {"--json"}},
  };
  for (const Case& c : cases) {
    const PlanPositionals got = splitPlanPositionals(c.args);
    EXPECT_EQ(got.target, c.target) << ::testing::PrintToString(c.args);
    EXPECT_THAT(got.paths, ElementsAreArray(c.paths)) << ::testing::PrintToString(c.args);
  }
}

// The plan command over the scenario repository (controllers, repositories
// and the strict rule no-controller-db).
class PlanScenarioTest : public CheckScenarioTest {
 protected:
  int plan(const PlanArgs& args) {
    clearStreams();
    return r_.Plan(base::Context::background(), args);
  }

  // Every file under dir but those of ".git", with its content.
  static std::map<std::string, std::string> treeOf(const std::string& dir) {
    // Keys are full paths, so two results are equal when the same files and links exist with the
    // same contents. Directories get no entry of their own, and permissions and times are not
    // recorded.
    std::map<std::string, std::string> tree;
    for (auto it = std::filesystem::recursive_directory_iterator(dir);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
      // Matches at any depth. Turning the recursion off before moving on keeps the iterator from
      // descending, so the contents of a .git directory cannot make two results differ.
      if (it->path().filename() == ".git") {
        it.disable_recursion_pending();
        continue;
      }
      // Links are tested first because is_regular_file follows them: a link to a file would
      // otherwise be recorded with its target's content, and a link to a directory not at all.
      if (it->is_symlink()) {
        tree[it->path().string()] = "-> " + std::filesystem::read_symlink(it->path()).string();
      } else if (it->is_regular_file()) {
        tree[it->path().string()] = engine::testing::Slurp(it->path().string());
      }
    }
    return tree;
  }

  // The command writes this line to standard error once the target is resolved, so it stands in
  // err_ for successful runs and also in front of errors that come later.
  std::string targetLine() const { return "tarvo plan: repo " + repo_ + " (built-in default config)\n"; }
};

TEST_F(PlanScenarioTest, APathTargetShowsItsComponentRuleAndReach) {
  pin();
  // Taken after pin(), so that the difference checked below counts the plan run alone, whatever
  // pinning itself builds.
  const int pinned = engines_;
  EXPECT_EQ(plan({"--paths", "src/controllers/users.ts", repo_}), 0) << err_;
  EXPECT_EQ(err_, targetLine());
  EXPECT_THAT(out_, StartsWith("Plan report for repo\nSnapshot: generated "));
  EXPECT_THAT(out_, HasSubstr(", matches the working tree\n"));
  EXPECT_THAT(out_, HasSubstr("\nTarget src/controllers/users.ts (path)\n"
                              "  Component controllers (declared in tarvo-intent.yaml)\n"
                              "    rule no-controller-db [strict]: "));
  EXPECT_THAT(out_, HasSubstr("      because: controllers reach the database through services\n"));
  EXPECT_THAT(out_, HasSubstr("  Blast radius: fan-in "));
  EXPECT_THAT(out_, HasSubstr("  If it left every part ("));
  EXPECT_THAT(out_, Not(HasSubstr("Counterfactual")));
  EXPECT_THAT(out_, EndsWith("\nA report, never a gate: these verdicts are for the caller to weigh before editing.\n"));
  // Has to be checked before the second run, which is not part of this count.
  EXPECT_EQ(engines_ - pinned, 1);

  // The flag drops the section on moving the path out of its parts but keeps the measured fan-in.
  EXPECT_EQ(plan({"--no-radius", "--paths", "src/controllers/users.ts", repo_}), 0) << err_;
  EXPECT_THAT(out_, AllOf(HasSubstr("  Blast radius: fan-in "), Not(HasSubstr("If it left every part"))));
}

TEST_F(PlanScenarioTest, AFlagAfterAPositionalIsRefusedRatherThanTakenForAPath) {
  pin();
  // The first positional argument ends the flags. Without the refusal, "--json" would reach
  // splitPlanPositionals, which would keep it as a path target, and the report would silently come
  // out as text.
  EXPECT_EQ(plan({"src/x.ts", "--json", repo_}), 2);
  EXPECT_THAT(err_, StartsWith("flags go before the path; \"--json\" came after it\nUsage: "));
  EXPECT_EQ(out_, "");
}

TEST_F(PlanScenarioTest, JsonGoesToStandardOutputAlone) {
  pin();
  EXPECT_EQ(plan({"--json", "--symbols", "nosuch", "--paths", "src/controllers/users.ts", repo_}), 0) << err_;
  // The target line goes to standard error in JSON mode too, which leaves standard output as one
  // document that parses.
  EXPECT_EQ(err_, targetLine());
  EXPECT_THAT(out_, AllOf(StartsWith("{\n  \"repo\": \"repo\""), EndsWith("}\n")));
  auto doc = base::parse_json(out_);
  ASSERT_TRUE(doc.ok()) << out_;
  const base::Value* targets = doc->as_map() ? doc->as_map()->find("targets") : nullptr;
  ASSERT_TRUE(targets != nullptr && targets->as_list() != nullptr) << out_;
  // The symbol and the path each get an entry of their own in the one list.
  EXPECT_EQ(targets->as_list()->size(), 2u) << out_;
}

TEST_F(PlanScenarioTest, WithoutASnapshotPathsAnswerFromTheDeclarationAndSymbolsFail) {
  const std::string dir = repo_ + "/.tarvo";
  // Nothing is pinned in this test. A path can still be matched against the declared components,
  // so the run succeeds and merely lacks the measured reach.
  EXPECT_EQ(plan({"--paths", "src/controllers/users.ts", repo_}), 0) << err_;
  EXPECT_THAT(out_, HasSubstr("Snapshot: no snapshot at " + dir +
                              " — governance answers from the declarations alone; blast radius is unmeasured\n"));
  EXPECT_THAT(out_, HasSubstr("  No measured fact lives at this path"));
  EXPECT_THAT(out_, HasSubstr("  Component controllers (declared in tarvo-intent.yaml)\n"));
  EXPECT_THAT(out_, Not(HasSubstr("Blast radius")));

  // A symbol has no such fallback, since it is looked up among the facts of a snapshot; the run
  // fails with 2 and names the command that creates one.
  EXPECT_EQ(plan({"--symbols", "listUsers", repo_}), 2);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(err_, targetLine() + "tarvo plan: symbol targets resolve against a snapshot, and none exists at " + dir +
                      " — run `tarvo baseline pin " + repo_ + "` first\n");
  // Neither the report nor the failure may create the snapshot directory as a side effect.
  EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST_F(PlanScenarioTest, AnEditedFileMakesTheSnapshotStale) {
  pin();
  // The edit must come after pin(); made earlier, it would already be part of the snapshot and
  // nothing would be stale.
  breakTheRule();
  EXPECT_EQ(plan({"--paths", "src/controllers/users.ts", repo_}), 0) << err_;
  EXPECT_THAT(out_, HasSubstr("— STALE relative to the working tree: 1 modified (e.g. src/controllers/users.ts)\n"));
}

TEST_F(PlanScenarioTest, APatchIsJudgedOverAScratchCopyAndLeavesNothingBehind) {
  pin();
  const std::string patch = t_.Write("add-import.diff",
                                     "diff --git a/src/controllers/users.ts b/src/controllers/users.ts\n"
                                     "--- a/src/controllers/users.ts\n"
                                     "+++ b/src/controllers/users.ts\n"
                                     "@@ -1,3 +1,4 @@\n"
                                     "+import { db } from \"../repositories/db\";\n"
                                     " export function listUsers() {\n"
                                     "   return [];\n"
                                     " }\n");
  const std::string tmp = t_.Mkdir("tmp");
  // Points temporary files at an empty directory of this test, so a scratch copy left behind there
  // is caught by the emptiness check at the end.
  base::ScopedEnv tmpdir("TMPDIR", tmp.c_str());
  const auto before = treeOf(repo_);
  const int pinned = engines_;
  // With the cache present before the run, the comparison of the trees also shows that the run
  // left its contents unchanged.
  ASSERT_TRUE(before.count(repo_ + "/.tarvo/extractor_cache.json")) << "the scenario has no extractor cache";

  EXPECT_EQ(plan({"--patch", patch, repo_}), 0) << err_;
  EXPECT_EQ(err_, targetLine());
  EXPECT_THAT(out_, HasSubstr("\nTarget src/controllers/users.ts (path)\n"));
  // A patch run omits this section even though --no-radius was not given.
  EXPECT_THAT(out_, Not(HasSubstr("If it left every part")));
  EXPECT_THAT(out_, HasSubstr("\nCounterfactual over a scratch copy — the working tree was not touched.\n"
                              "Patched files: src/controllers/users.ts (modify)\n"));
  // Cuts out the part from the NEW heading up to the RESOLVED heading, so the rule counts as found
  // when it is listed as introduced and not when another section mentions it. If RESOLVED were
  // missing, npos minus at would still exceed what is left, and substr would take the rest.
  const size_t at = out_.find("\nNEW — this patch WOULD introduce:\n  ");
  ASSERT_NE(at, std::string::npos) << out_;
  const std::string fresh = out_.substr(at, out_.find("\nRESOLVED", at) - at);
  EXPECT_THAT(fresh, AllOf(HasSubstr("no-controller-db"),
                           HasSubstr("    because: controllers reach the database through services\n")));
  EXPECT_THAT(out_, HasSubstr("\nRESOLVED — this patch would clear: nothing.\n"));

  // One engine for the command and one per snapshot run, every one of them
  // with its cache write-back off.
  EXPECT_EQ(engines_ - pinned, 3);
  EXPECT_EQ(treeOf(repo_), before);
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

TEST_F(PlanScenarioTest, APatchThroughALinkOrIntoGitIsRefused) {
  pin();
  const std::string outside = t_.Mkdir("outside");
  // A link inside the repository that leads out of it: if it were followed, creating
  // linkdir/evil.ts would write into the outside directory.
  std::filesystem::create_directory_symlink(outside, repo_ + "/linkdir");
  const std::string tmp = t_.Mkdir("tmp");
  base::ScopedEnv tmpdir("TMPDIR", tmp.c_str());

  const std::string creates = "@@ -0,0 +1 @@\n+export const x = 1;\n";
  // Covers a linked directory, the .git at the top of the repository and a .git further down.
  for (const std::string path : {"linkdir/evil.ts", ".git/config", "src/.git/hooks/pre-commit"}) {
    const std::string patch = t_.Write("refused.diff", "--- /dev/null\n+++ b/" + path + "\n" + creates);
    const auto before = treeOf(repo_);
    EXPECT_EQ(plan({"--patch", patch, repo_}), 2) << path;
    EXPECT_EQ(out_, "") << path;
    // The target line comes before the error, so these patches are refused after the target is
    // resolved, unlike a patch that cannot be read.
    EXPECT_THAT(err_, StartsWith(targetLine() + "tarvo plan: ")) << path;
    // The target line is cut off first, so the path has to be named by the error message itself.
    EXPECT_THAT(err_.substr(targetLine().size()), HasSubstr(path)) << err_;
    EXPECT_EQ(treeOf(repo_), before) << path;
    EXPECT_TRUE(std::filesystem::is_empty(outside)) << path;
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << path;
  }
}

}  // namespace
}  // namespace tarvo::command
