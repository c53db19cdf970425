/*
 * Checks the impact command from two sides. The fixture tests drive Runner::Impact over a small
 * TypeScript repository with the real engine, and compare exit status, both output streams and
 * golden files. The ImpactText tests skip the engine and hand built reports to the two renderers,
 * which pins order, padding and omitted sections exactly. The fixture's streams are cleared on
 * each run, while the engine counter and the files on disk carry over within a test, so the order
 * of steps in a test matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "internal/base/golden_test.h"
#include "internal/base/io.h"
#include "internal/base/json_reader.h"
#include "internal/base/scoped_env.h"
#include "internal/engine/testutil.h"
#include "pkg/bootstrap/engine.h"
#include "pkg/bootstrap/graph_restore.h"
#include "pkg/command/engine_factory_test.h"
#include "pkg/command/impact_cmd.h"
#include "pkg/command/runner.h"

namespace tarvo::command {
namespace {

namespace fs = std::filesystem;
using engine::testing::Slurp;
using engine::testing::TempDir;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::string impactGolden(const std::string& name) { return std::string(TARVO_TESTDATA) + "/impact/" + name; }

// A runner with captured streams over the real engine, and a TypeScript
// repository in which a chain of modules leans on one function.
class ImpactCommandTest : public ::testing::Test {
 protected:
  // HOME points into the temporary directory for the fixture's lifetime, so that the runs do not
  // depend on the home of whoever runs the tests. t_ is declared before home_ and is therefore
  // ready when this initializer uses it.
  ImpactCommandTest() : home_("HOME", t_.Mkdir("home").c_str()) {
    r_.out = &out_sink_;
    r_.err = &err_sink_;
    // Replaced by a no-op so that a test run starts no update refresh.
    r_.spawn_update_refresh = [] {};
    // The factory is given the address of engines_, which lets a test assert that a refused call
    // never got as far as building an engine.
    r_.new_engine = testing::RealEngineFactory(&engines_, notes_);
    r_.restore_snapshot = bootstrap::RestoreSnapshot;
    repo_ = t_.Mkdir("repo");
    // The imports form a chain: beta calls alphaCore, and gamma and delta each call betaService. A
    // change to alphaCore thus reaches both handlers through beta, while epsilon imports nothing
    // and stands apart.
    t_.Write("repo/src/core/alpha.ts", "export function alphaCore() {\n  return 1;\n}\n");
    t_.Write("repo/src/services/beta.ts",
             "import { alphaCore } from '../core/alpha';\nexport function betaService() {\n  return alphaCore();\n}\n");
    t_.Write("repo/src/api/gamma.ts",
             "import { betaService } from '../services/beta';\nexport function gammaHandler() {\n"
             "  return betaService();\n}\n");
    t_.Write("repo/src/api/delta.ts",
             "import { betaService } from '../services/beta';\nexport function deltaHandler() {\n"
             "  return betaService();\n}\n");
    t_.Write("repo/src/api/epsilon.ts", "export function epsilonHandler() {\n  return 0;\n}\n");
  }
  ~ImpactCommandTest() override {
    // std::tmpfile may return null, and fclose must not be given a null stream.
    if (notes_) std::fclose(notes_);
  }

  // Empties both captured streams first, so each expectation sees the output of the latest call
  // alone. engines_ is not reset and adds up over the whole test.
  int impact(std::vector<std::string> args) {
    out_.clear();
    err_.clear();
    return r_.Impact(base::Context::background(), args);
  }

  // The snapshot on disk, written by a run of the real engine.
  void writeSnapshot() {
    // The fixture writes no such config file; the repository is set by hand on the assembled
    // config below.
    auto assembled = bootstrap::NewEngine(repo_ + "/skelda.yaml", notes_);
    // The ASSERT macros return from the enclosing function, which is why this helper returns void.
    ASSERT_TRUE(assembled.ok()) << assembled.error().message();
    assembled->config->repo = repo_;
    ASSERT_TRUE(assembled->engine->GenerateSnapshot(base::Context::background(), repo_, false).ok());
    ASSERT_TRUE(assembled->engine->WriteArtifacts(repo_).ok());
  }

  // Every file of the output directory with its content.
  std::map<std::string, std::string> outputTree() const {
    std::map<std::string, std::string> tree;
    // The directory iterator throws on a missing path, so a repository without output is answered
    // with an empty map, which still compares cleanly.
    if (!fs::exists(repo_ + "/.tarvo")) return tree;
    for (const auto& e : fs::recursive_directory_iterator(repo_ + "/.tarvo")) {
      if (e.is_regular_file()) tree[e.path().string()] = Slurp(e.path().string());
    }
    return tree;
  }

  // Declaration order matters here: home_ needs t_, and the sinks are built over out_ and err_, so
  // those must come first. Destruction runs in reverse, which leaves the temporary directory until
  // last.
  TempDir t_;
  base::ScopedEnv home_;
  std::string out_, err_, repo_;
  base::StringSink out_sink_{out_}, err_sink_{err_};
  Runner r_;
  int engines_ = 0;
  std::FILE* notes_ = std::tmpfile();
};

TEST_F(ImpactCommandTest, BadFlagsPrintTheParserMessageAndTheUsage) {
  // Written out in full and not taken from the command, so that a change in wording shows up. The
  // flags appear in alphabetical order, not in the order they are defined, and the boolean ones
  // show no default.
  const std::string usage =
      "Usage: tarvo impact [flags] <target> [repo_path|config_path]\n\n"
      "Report the blast radius of changing a node: everything that transitively\n"
      "depends on it, by hop depth. With no flags it prints a summary - the exact\n"
      "dependent count, the breakdown by kind and depth, and the modules holding the\n"
      "most dependents.\n\n"
      "The target is matched as a substring of a fact name. Narrow it with a scope\n"
      "prefix, quoted as one argument: 'kind:symbol Alpha', 'file:pkg/a Alpha',\n"
      "'repo:backend Alpha'. A target\n"
      "matching too many nodes to choose between is not guessed at: the candidates\n"
      "are printed and nothing is traversed. A target matching a few is resolved to\n"
      "the best of them, and the report says which.\n\n"
      "Use endpoint when what you have is a URL; use this when you have a symbol.\n\n"
      "Exit codes:\n"
      "  0  the report was produced\n"
      "  2  the command could not run, or nothing was traversed because the target\n"
      "     matched nothing, or too many nodes to pick from\n\n"
      "Flags:\n"
      "  -include-forward\n    \talso report what the target itself depends on\n"
      "  -json\n    \temit the raw graph as JSON: every dependent with its file, line and depth, and the edges "
      "between them\n"
      "  -list\n    \tlist the dependents by depth instead of summarising them\n"
      "  -max-depth int\n    \thops of impact to follow (1-10) (default 3)\n"
      "  -max-nodes int\n    \tcap on the nodes listed (1-500); the total reported stays exact (default 200)\n";
  EXPECT_EQ(impact({"-max-depth", "deep", "x"}), 2);
  EXPECT_EQ(err_, "invalid value \"deep\" for flag -max-depth: parse error\n" + usage);
  EXPECT_EQ(impact({"--tree", "x"}), 2);
  EXPECT_EQ(err_, "flag provided but not defined: -tree\n" + usage);
  // Asking for help prints the same usage to the error stream but answers 0; giving no words at
  // all prints it and answers 2.
  EXPECT_EQ(impact({"--help"}), 0);
  EXPECT_EQ(err_, usage);
  EXPECT_EQ(impact({}), 2);
  EXPECT_EQ(err_, usage);
  EXPECT_EQ(out_, "");
  // Covers all the calls above, since the counter is never reset.
  EXPECT_EQ(engines_, 0);
}

TEST_F(ImpactCommandTest, WordsAndRangesAreRefusedBeforeAnyEngineIsBuilt) {
  // The numeric cases sit one step outside each end of the two ranges: 0 and 11 for depth, 0 and
  // 501 for nodes. One is written with "=" so that both ways of passing a value are covered.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"-json", "-list", "x"}, "--json and --list are two renderings of one report; pass one"},
      {{"-max-depth", "0", "x"}, "--max-depth 0 is outside 1-10"},
      {{"-max-depth", "11", "x"}, "--max-depth 11 is outside 1-10"},
      {{"-max-nodes", "0", "x"}, "--max-nodes 0 is outside 1-500"},
      {{"-max-nodes=501", "x"}, "--max-nodes 501 is outside 1-500"},
      {{"a", "b", "c"}, "expected <target> [repo_path|config_path], got 3 arguments; quote a target that contains "
                        "a space"},
      // Past "--" a word is positional, yet still no flag.
      {{"--", "alphaCore", "--json"}, "flags go before the target; \"--json\" came after it"},
  };
  // A name other than the default shows that the messages take it from the runner and do not spell
  // it out.
  r_.bin.name = "tv";
  for (const auto& [args, message] : cases) {
    EXPECT_EQ(impact(args), 2) << message;
    // The whole stream is compared, so these refusals are one line each, with no usage after them.
    EXPECT_EQ(err_, "tv impact: " + message + "\n");
    EXPECT_EQ(out_, "");
  }
  // A flag after the target or the repository is never taken for either:
  // the parser refuses it with the usage.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"alphaCore", "--json"}, std::vector<std::string>{"alphaCore", ".", "--json"}}) {
    EXPECT_EQ(impact(args), 2);
    // Here the parser itself refuses, so the line lacks the "tv impact: " prefix and the usage
    // follows. That sets it apart from the "--" case above, which the command's own loop catches.
    EXPECT_THAT(err_, StartsWith("flags go before the target; \"--json\" came after it\nUsage: tv impact "));
    EXPECT_EQ(out_, "");
  }
  EXPECT_EQ(engines_, 0);
}

TEST_F(ImpactCommandTest, ACurrentSnapshotOnDiskIsReadAndAMovedTreeIsSnapshottedInMemory) {
  writeSnapshot();
  // Taken after the snapshot is written and before any run, as the baseline for the comparison at
  // the end.
  const auto before = outputTree();

  // Uses the upper end of both ranges. The default limits further down must match the same golden
  // file, so this small graph is not cut by either setting.
  ASSERT_EQ(impact({"--max-depth", "10", "--max-nodes", "500", "alphaCore", repo_}), 0) << err_;
  // Only the first digits of the written time are matched, because the rest differs from run to
  // run.
  EXPECT_THAT(err_, HasSubstr("tarvo impact: repo " + repo_ + " (built-in default config)\n"
                              "tarvo impact: reading the snapshot written 20"));
  EXPECT_THAT(err_, HasSubstr(", which matches the working tree\n"));
  EXPECT_THAT(err_, Not(HasSubstr("taking a snapshot")));
  base::testing::ExpectGoldenFile(impactGolden("summary.txt"), out_);

  // Limits this low are meant to cut the listing, so the golden file covers the capped form.
  ASSERT_EQ(impact({"--list", "--max-depth", "1", "--max-nodes", "2", "alphaCore", repo_}), 0) << err_;
  base::testing::ExpectGoldenFile(impactGolden("list-capped.txt"), out_);

  ASSERT_EQ(impact({"--json", "alphaCore", repo_}), 0) << err_;
  auto doc = base::parse_json(out_);
  ASSERT_TRUE(doc.ok()) << out_;
  EXPECT_THAT(out_, StartsWith("{\n  \""));
  EXPECT_THAT(out_, HasSubstr("\n  \"by_depth\": {\n    \"1\": ["));
  EXPECT_THAT(out_, EndsWith("}\n"));

  // Changes the returned number only. The function keeps its name and its line, so the snapshot on
  // disk is out of date while the summary must still equal the same golden file.
  t_.Write("repo/src/core/alpha.ts", "export function alphaCore() {\n  return 2;\n}\n");
  ASSERT_EQ(impact({"alphaCore", repo_}), 0) << err_;
  EXPECT_THAT(err_, HasSubstr("tarvo impact: taking a snapshot for this run, repo moved since its snapshot: "
                              "1 modified (e.g. src/core/alpha.ts)\n"));
  base::testing::ExpectGoldenFile(impactGolden("summary.txt"), out_);
  // The run in memory left the output directory as it was.
  EXPECT_EQ(outputTree(), before);
}

TEST_F(ImpactCommandTest, ASnapshotOnDiskThatCannotBeReadStillGetsAReport) {
  writeSnapshot();
  // The sources stay untouched, so the snapshot still counts as current and a restore is
  // attempted; it is the restore that fails on the broken JSON. The message checked below proves
  // that path was taken, and the summary must come out as if nothing had happened.
  t_.Write("repo/.tarvo/insights.json", "{broken");
  ASSERT_EQ(impact({"alphaCore", repo_}), 0) << err_;
  EXPECT_THAT(err_, HasSubstr("tarvo impact: taking a snapshot for this run, the snapshot on disk could not be "
                              "read: reading insights from " +
                              repo_ + "/.tarvo: "));
  base::testing::ExpectGoldenFile(impactGolden("summary.txt"), out_);
}

TEST_F(ImpactCommandTest, ATargetTooVagueOrUnknownTraversesNothing) {
  // Three functions contain the word: gammaHandler, deltaHandler and epsilonHandler. The status is
  // 2, yet the candidates are still on the output stream, with the advice on the error stream.
  ASSERT_EQ(impact({"Handler", repo_}), 2) << err_;
  EXPECT_THAT(out_, StartsWith("\"Handler\" matches several nodes; none was picked. Candidates:\n  "));
  EXPECT_THAT(err_, EndsWith("\ntarvo impact: \"Handler\" matches too many nodes to pick one, so nothing was "
                             "traversed; pass an exact name or scope it with repo:, kind: or file:\n"));

  // The JSON form follows the same rule: a document is written despite status 2, with no depths
  // and no matched key.
  ASSERT_EQ(impact({"--json", "Handler", repo_}), 2) << err_;
  EXPECT_THAT(out_, HasSubstr("\"by_depth\": {}"));
  EXPECT_THAT(out_, Not(HasSubstr("\"matched\"")));

  // An unknown name fails inside the analysis, before there is a report, so unlike the vague
  // target it writes nothing to the output stream.
  ASSERT_EQ(impact({"zzzNoSuchThing", repo_}), 2);
  EXPECT_THAT(err_, EndsWith("\ntarvo impact: no facts matching \"zzzNoSuchThing\"\n"));
  EXPECT_EQ(out_, "");
}

TEST_F(ImpactCommandTest, ATargetMatchingAFewIsResolvedToTheBestAndSaysSo) {
  // "delta" is found in both the file src/api/delta.ts and the function deltaHandler. The file
  // wins, the function is named as the alternative, and the status stays 0 because a report was
  // made. No other module imports delta, hence no dependents.
  ASSERT_EQ(impact({"delta", repo_}), 0) << err_;
  EXPECT_EQ(out_,
            "resolved \"delta\" to src/api/delta.ts\n  also matched: src/api.deltaHandler\nNo dependents found.\n");
  EXPECT_THAT(err_, EndsWith("\ntarvo impact: \"delta\" matched several nodes; this report is about "
                             "src/api/delta.ts. Pass that name, or a scope, to ask without the guess\n"));
}

// A line of 0 stands for no line, and an empty file for a node that has none.
facts::TraversalNode impactNode(const char* name, const char* kind, const char* file, int line, int depth) {
  facts::TraversalNode n;
  n.name = name;
  n.kind = kind;
  n.file = file;
  n.line = line;
  n.depth = depth;
  return n;
}

// A report whose tallies need their order, limit and padding.
impact::Report impactWideReport() {
  impact::Report r;
  r.resolution.emplace();
  r.resolution->query = "Alpha";
  r.resolution->matched = "pkg/a.Alpha";
  r.resolution->alternatives = {"pkg/b.Alpha", "pkg/c.Alpha"};
  r.resolution->ambiguous = true;
  // Deliberately at odds with the total of 40 below: the renderers print this sentence as given
  // and do not work it out from the counts.
  r.result.summary = "12 dependents.";
  r.result.total_dependents = 40;
  r.result.stats.truncated = true;
  r.result.cut = {{"node_limit", 30, "the node limit of 12 lists the 2 seeds and the first 10 dependents"},
                  {"max_depth", 4, "what depends on the dependents at depth 10 is neither walked nor counted"}};
  auto& one = r.result.by_depth[1];
  // Six symbols in six directories, then a module in m6 and a file at the root, make eight nodes
  // at depth 1. The second node in m6, and one in m1 at depth 10, lift those two modules to 2 and
  // give the sort a tie to settle.
  for (const char* dir : {"m1", "m2", "m3", "m4", "m5", "m6"}) {
    one.push_back(impactNode("s", "symbol", (std::string(dir) + "/x.go").c_str(), 0, 1));
  }
  one.push_back(impactNode("m6/y", "module", "m6/y.go", 3, 1));
  one.push_back(impactNode("root", "file", "main.go", 0, 1));
  // Depths 9 and 10 tell numeric order from text order, which would put 10 first. This node has no
  // file, so it is tallied as a module under its own name.
  r.result.by_depth[9] = {impactNode("nine", "symbol", "", 0, 9)};
  r.result.by_depth[10] = {impactNode("ten", "symbol", "m1/t.go", 7, 10)};
  r.result.cross_repo_impact = {"billing"};
  facts::GoverningPage page;
  // One page has a status and no type, the other neither, which covers the trimmed brackets and
  // the omitted ones.
  page.page = "docs/adr/1.md";
  page.status = "accepted";
  facts::GoverningPage plain;
  plain.page = "docs/plain.md";
  r.result.governing_intent = {page, plain};
  r.result.forward.emplace();
  // The first node is the target at depth 0. Its kind is symbol, so it would show up as a row of
  // its own if the forward tally failed to leave it out.
  r.result.forward->nodes = {impactNode("Alpha", "symbol", "pkg/a.go", 1, 0), impactNode("io", "module", "", 0, 1),
                             impactNode("fmt", "module", "", 0, 2)};
  return r;
}

TEST(ImpactText, TheSummaryTalliesInOrderAndTellsWhatTheCapLeftOut) {
  // Symbols come to 8: six at depth 1 and one each at 9 and 10. Among the modules m1 and m6 lead
  // with 2; of those with 1, "." sorts before the letters, then m2 and m3 fill the five rows, and
  // m4, m5 and nine drop out.
  EXPECT_EQ(renderImpactSummary(impactWideReport()),
            "resolved \"Alpha\" to pkg/a.Alpha\n"
            "  also matched: pkg/b.Alpha, pkg/c.Alpha\n"
            "12 dependents.\n"
            "\nby kind:\n"
            "  symbol                                   8\n"
            "  file                                     1\n"
            "  module                                   1\n"
            "\nby depth:\n"
            "  1                                        8\n"
            "  9                                        1\n"
            "  10                                       1\n"
            "\nmodules with the most dependents:\n"
            "  m1                                       2\n"
            "  m6                                       2\n"
            "  .                                        1\n"
            "  m2                                       1\n"
            "  m3                                       1\n"
            "\nother repositories with a dependent:\n  billing\n"
            "\ngoverning pages:\n  docs/adr/1.md  (accepted)\n  docs/plain.md\n"
            "\nwhat the target depends on, by kind:\n"
            "  module                                   2\n"
            "\ncut:\n"
            "  30 dependents not listed: the node limit of 12 lists the 2 seeds and the first 10 dependents "
            "(--max-nodes lists up to 500)\n"
            "  4 dependents one hop past the depth limit: what depends on the dependents at depth 10 is neither walked "
            "nor counted (--max-depth walks up to 10 hops)\n");
}

TEST(ImpactText, TheListGoesDepthByDepthWithLocations) {
  impact::Report r = impactWideReport();
  // Leaves depths 9 and 10, one node each, to keep the expected text short.
  r.result.by_depth.erase(1);
  r.resolution->alternatives.clear();
  // Seeds switch the head to the sentence about a file, whose count of 2 is the size of this list
  // and has nothing to do with the dependents. With the alternatives cleared, the "also matched"
  // line has to vanish.
  r.seeds = {"A", "B"};
  r.resolution->matched = "pkg/a.go";
  // The rows for nine, io and fmt end in two spaces, since the separator is written even when the
  // location is empty. The forward nodes start again at depth 1 under a heading of their own.
  EXPECT_EQ(renderImpactList(r),
            "pkg/a.go is a file, not a node; this is the impact of the 2 symbols it declares\n"
            "12 dependents.\n"
            "\ndepth 9 (1):\n  nine (symbol)  \n"
            "\ndepth 10 (1):\n  ten (symbol)  m1/t.go:7\n"
            "\nother repositories with a dependent:\n  billing\n"
            "\ngoverning pages:\n  docs/adr/1.md  (accepted)\n  docs/plain.md\n"
            "\nwhat the target depends on:\n"
            "\ndepth 1 (1):\n  io (module)  \n"
            "\ndepth 2 (1):\n  fmt (module)  \n"
            "\ncut:\n"
            "  30 dependents not listed: the node limit of 12 lists the 2 seeds and the first 10 dependents "
            "(--max-nodes lists up to 500)\n"
            "  4 dependents one hop past the depth limit: what depends on the dependents at depth 10 is neither walked "
            "nor counted (--max-depth walks up to 10 hops)\n");
}

TEST(ImpactText, NoDependentsAndUnpickedCandidates) {
  // A default report has no resolution, no summary and no entries, so each section must disappear
  // and only the fallback sentence remains.
  impact::Report none;
  EXPECT_EQ(renderImpactSummary(none), "No dependents found.\n");
  EXPECT_EQ(renderImpactList(none), "No dependents found.\n");

  impact::Report vague;
  // Leaves matched empty, which is what marks the target as unresolved.
  vague.resolution.emplace();
  vague.resolution->query = "Handler";
  vague.resolution->candidates = {{"a.Handler", "symbol", "", "a.go", 0.5}, {"b.Handler", "symbol", "", "b.go", 0.5}};
  // The head stops after the candidates, so this sentence must not appear in either rendering.
  vague.result.summary = "never shown";
  const std::string head =
      "\"Handler\" matches several nodes; none was picked. Candidates:\n"
      "  a.Handler (symbol)  a.go\n"
      "  b.Handler (symbol)  b.go\n";
  EXPECT_EQ(renderImpactSummary(vague), head);
  EXPECT_EQ(renderImpactList(vague), head);
}

}  // namespace
}  // namespace tarvo::command
