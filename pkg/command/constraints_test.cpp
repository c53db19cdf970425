/*
 * Runs the lint side of the constraints command over small repositories written under root_, and
 * checks exit status, report and error text. Two plain tests cover the wording of counts and the
 * way declared intent facts are merged into a snapshot's facts. The others share one fixture: they
 * write or copy a repository, generate a snapshot when components should be resolved, then run
 * lint and compare the captured output with goldens or fragments. Status 0 stands for valid
 * declarations, 1 for a counted problem, and 2 for a bad command line or a failed read.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/base/golden_test.h"
#include "internal/engine/testutil.h"
#include "internal/facts/store.h"
#include "pkg/command/constraints_common.h"
#include "pkg/command/constraints_fixture_test.h"

namespace tarvo::command {
namespace {

using engine::testing::Slurp;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::string lintGolden(const std::string& name) { return std::string(TARVO_TESTDATA) + "/constraints/" + name; }

class ConstraintsLintTest : public testing::ConstraintsFixture {
 protected:
  // Takes a full path, unlike write, whose path is relative to root_.
  void append(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::app) << text; }
  void write(const std::string& rel, const std::string& text) { t_.Write(rel, text); }
};

TEST(PluralS, AddsAnSUnlessTheCountIsOne) {
  struct Case {
    int64_t count;
    std::string want;
  } cases[] = {{0, "0 rules"}, {1, "1 rule"}, {2, "2 rules"}, {-1, "-1 rules"}};
  for (const Case& c : cases) EXPECT_EQ(pluralS(c.count, "rule"), c.want);
}

// lintStore keeps the snapshot's measured facts but swaps its component and rule declarations for
// the declared list. Page, anchor and relation intents stay. Surviving snapshot facts come first
// and declared ones after, in input order.
TEST(LintStore, DropsTheSnapshotsOwnDeclarationAndLabelsTheDeclaredFacts) {
  auto intentFact = [](const std::string& name, const std::string& kind, const std::string& repo) {
    facts::Fact f;
    f.kind = "intent";
    f.name = name;
    f.repo = repo;
    f.SetProp("intent_kind", base::Value(base::Str(kind)));
    return f;
  };
  facts::Fact module;
  module.kind = "module";
  module.name = "app";
  const facts::FactList snapshot(std::vector<facts::Fact>{
      module, intentFact("component: old", "component", "svc"), intentFact("rule: old", "rule", "svc"),
      intentFact("page: a", "page", "svc"), intentFact("anchor: a", "anchor", "svc"),
      intentFact("relation: a", "relation", "svc")});
  // A declared fact with an empty repo takes the label svc, while one that names other keeps it.
  // The module, also without a repo, comes from the snapshot and stays unlabelled: it shows up as
  // app@.
  const std::vector<facts::Fact> declared = {intentFact("component: new", "component", ""),
                                             intentFact("rule: other", "rule", "other")};
  auto store = lintStore(snapshot, declared, "svc");
  std::vector<std::string> got;
  for (const facts::Fact& f : store->All()) got.push_back(f.name.str() + "@" + f.repo.str());
  EXPECT_THAT(got, ::testing::ElementsAre("app@", "page: a@svc", "anchor: a@svc", "relation: a@svc",
                                          "component: new@svc", "rule: other@other"));
}

// Whatever is not a lint call must print the usage at the end of the error text and nothing on
// standard output, before an engine is made. A help flag in first place makes that a success,
// status 0 instead of 2.
TEST_F(ConstraintsLintTest, NotALintCommandLinePrintsTheUsage) {
  EXPECT_EQ(constraints({}), 2);
  base::testing::ExpectGoldenFile(lintGolden("usage.txt"), err_);
  const std::string usage = err_;
  // The first row shows that the subcommand is case-sensitive, and the last two that a flag before
  // the subcommand keeps lint from running.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"Lint"}, {"check"}, {"-h"}, {"--bogus", "lint"}, {"--help", "lint"}}) {
    SCOPED_TRACE(args.front());
    EXPECT_EQ(constraints(args), args.front() == "-h" || args.front() == "--help" ? 0 : 2);
    EXPECT_THAT(err_, EndsWith(usage));
    EXPECT_EQ(out_, "");
  }
  // The last row was --help, so err_ must hold the usage alone; the looser check in the loop
  // leaves room for a message before it.
  EXPECT_EQ(err_, usage);
  EXPECT_EQ(engines_, 0);
}

// The layered fixture after --generate: the whole report, exit 0.
TEST_F(ConstraintsLintTest, FixtureWithSnapshotResolvesEveryComponent) {
  const std::string repo = copyFixture();
  generate(repo);
  EXPECT_EQ(constraints({"lint", repo}), 0) << err_;
  EXPECT_EQ(scrub(err_), "tarvo constraints lint: repo DIR/layered-ts (built-in default config)\n");
  base::testing::ExpectGoldenFile(lintGolden("lint-snapshot.txt"), scrub(out_));
}

// A missing snapshot only skips resolution: the declarations are still checked, and status 0 means
// that they are valid, not that their components match anything.
TEST_F(ConstraintsLintTest, WithoutSnapshotItValidatesOnly) {
  const std::string repo = copyFixture();
  EXPECT_EQ(constraints({"lint", repo}), 0) << err_;
  EXPECT_THAT(scrub(out_), HasSubstr("\nComponent resolution: no snapshot at DIR/layered-ts/.tarvo - validation "
                                     "only.\n\nOK — every declaration is valid.\n"));
  EXPECT_FALSE(std::filesystem::exists(repo + "/.tarvo")) << "lint never writes";
}

// A rule without via is a problem of its constraints file: printed without
// the intent file's prefix, counted, and it keeps the whole declaration out
// of resolution.
TEST_F(ConstraintsLintTest, ProblemFailsAndLeavesTheDeclarationUnresolved) {
  const std::string repo = copyFixture();
  generate(repo);
  // The text continues the list at the end of the fixture's file, so its indent has to match. It
  // is added after generate: a snapshot is present and cannot be the reason that resolution is
  // left out.
  append(repo + "/tarvo/constraints/services.yaml",
         "  - id: services-skip-controllers\n    forbid: services\n    to: controllers\n"
         "    because: Services never call up.\n");
  EXPECT_EQ(constraints({"lint", repo}), 1);
  base::testing::ExpectGoldenFile(lintGolden("lint-problem.txt"), scrub(out_));
  EXPECT_THAT(out_, HasSubstr("\n  tarvo/constraints/services.yaml"));
  EXPECT_THAT(out_, Not(HasSubstr("Component resolution")));
  EXPECT_THAT(out_, EndsWith("\nFAIL — 1 validation problem.\n"));
}

// The head line names what declares the repository; the first case that
// applies wins.
TEST_F(ConstraintsLintTest, HeadLineNamesTheDeclarationSources) {
  // The recipe takes the name layered, which tarvo also ships; the recipes-only case relies on
  // that clash for its notice that the local file replaces the shipped one.
  const std::string kRecipe =
      "recipe: layered\nroles:\n  - name: top\n  - name: bottom\nrules:\n  - id: down-only\n"
      "    forbid: bottom\n    to: top\n    via: imports\n    because: Dependencies point down.\n";
  // files pairs a path, relative to the case's own directory, with its text; want lists fragments
  // that must each appear in the report. In instances, the recipe nobody binds nothing and expands
  // 0 rules, yet the line for tiers still reports 5.
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;
    int status;
    std::vector<std::string> want;
  } cases[] = {
      {"empty",
       {{"README", "x"}},
       0,
       {"\nempty: no declaration (tarvo-intent.yaml absent, no tarvo/constraints/ files, no cluster intent entry) "
        "— nothing to lint.\n\nOK — every declaration is valid.\n"}},
      {"recipes-only",
       {{"tarvo/recipes/mine.yaml", kRecipe}},
       0,
       {"\nrecipes-only: recipe definitions under tarvo/recipes/ only — nothing declares or instantiates them yet.\n"
        "  tarvo/recipes/mine.yaml: recipe layered — roles top, bottom, 1 rule\n"
        "  tarvo:recipes/clean.yaml: recipe clean",
        "  tarvo/recipes/mine.yaml replaces the recipe \"layered\" that ships with tarvo\n"}},
      {"constraints-only",
       {{"tarvo/constraints/a.yaml", "components:\n  - name: app\n    match: [\"app/**\"]\n"}},
       0,
       {"\nconstraints-only: declared by constraints files under tarvo/constraints/.\n"
        "  tarvo/constraints/a.yaml: 1 component(s), 0 rule(s), 0 exemption(s)\n"}},
      {"intent-only",
       {{"tarvo-intent.yaml", "components:\n  - name: app\n    match: [\"app/**\"]\n"}},
       0,
       {"\nintent-only: declared by tarvo-intent.yaml.\n  DIR/intent-only/tarvo-intent.yaml: 1 component(s), 0 "
        "rule(s), 0 exemption(s)\n"}},
      {"not-yaml",
       {{"tarvo-intent.yaml", "components: [unclosed\n"}},
       1,
       {"\nnot-yaml: declared by tarvo-intent.yaml.\n  tarvo:recipes/clean.yaml",
        "\n  DIR/not-yaml/tarvo-intent.yaml: not parseable as YAML: ", "\nFAIL — 1 validation problem.\n"}},
      {"instances",
       {{"tarvo/constraints/a.yaml",
         "use_recipe:\n  - recipe: nobody\n    as: ghost\n  - recipe: layered\n    as: tiers\n    bind:\n"
         "      presentation: { match: [\"web/**\"] }\n      domain: { match: [\"core/**\"] }\n"}},
       1,
       {"  tarvo/constraints/a.yaml: 0 component(s), 0 rule(s), 0 exemption(s)\n"
        "    use_recipe ghost (recipe nobody): binds nothing, expands 0 rules\n"
        "    use_recipe tiers (recipe layered): binds domain, presentation, expands 5 rules\n"}},
  };
  // Each case writes into a directory named after it, so its files stay apart from the others' and
  // the name can be matched in the head line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [rel, text] : c.files) write(c.name + "/" + rel, text);
    EXPECT_EQ(constraints({"lint", root_ + "/" + c.name}), c.status) << out_ << err_;
    for (const std::string& want : c.want) EXPECT_THAT(scrub(out_), HasSubstr(want));
    // With nothing declared the report ends early. Otherwise the shipped recipes are listed too,
    // even when the intent file is not parseable.
    if (c.name != "empty") {
      EXPECT_THAT(out_, HasSubstr("\n  tarvo:recipes/vanilla-rails.yaml: recipe vanilla-rails — roles models, "
                                  "controllers, services, forms, policies, decorators, presenters, 6 rules\n"));
    }
  }
}

// Warnings and notices are printed and never counted.
TEST_F(ConstraintsLintTest, RecipeNotesLeaveTheStatusAtZero) {
  write("notes/tarvo/recipes/tiers.yaml",
        "recipe: tiers\nroles:\n  - name: top\n  - name: bottom\n  - name: idle\n  - name: extra\n"
        "    optional: true\nrules:\n  - id: down-only\n    forbid: bottom\n    to: top\n    via: imports\n"
        "    because: Dependencies point down.\n  - id: extra-down\n    forbid: extra\n    to: top\n"
        "    via: imports\n    because: Extras too.\n");
  // Binds top and bottom only, so down-only is in force. The unbound extra is optional and used by
  // extra-down alone, which gives a notice; idle appears in no rule, which gives a warning.
  write("notes/tarvo/constraints/a.yaml",
        "use_recipe:\n  - recipe: tiers\n    as: t\n    bind:\n      top: { match: [\"a/**\"] }\n"
        "      bottom: { match: [\"b/**\"] }\n");
  EXPECT_EQ(constraints({"lint", root_ + "/notes"}), 0) << out_;
  EXPECT_THAT(out_, HasSubstr("  tarvo/recipes/tiers.yaml: warning — role \"idle\" is referenced by no rule"));
  EXPECT_THAT(out_, HasSubstr("  tarvo/constraints/a.yaml: use_recipe t leaves optional role \"extra\" unbound, so "
                              "rule extra-down is not in force\n"));
  EXPECT_THAT(out_, EndsWith("\nOK — every declaration is valid.\n"));
}

// Unevaluable selectors count; components that match nothing and layers
// without modules are reported only.
TEST_F(ConstraintsLintTest, ResolutionCountsOnlyUnevaluableSelectors) {
  const std::string repo = copyFixture();
  // Two components end up without members for different reasons: ghosts has a pattern that matches
  // no path, tagged a where key that cannot be evaluated. Only tagged adds to the count, hence 1
  // problem and status 1.
  append(repo + "/tarvo/constraints/extra.yaml",
         "components:\n  - name: ghosts\n    match: [\"app/ghosts/**\"]\n"
         "  - name: tagged\n    kind: symbol\n    where: { visibilty: public }\n");
  std::string intent = Slurp(repo + "/tarvo-intent.yaml");
  // The 8 is the length of the matched text, seven characters and a newline, so edge goes in as
  // the first layer. The fixture's file must contain that line: find would otherwise return npos
  // and replace would throw.
  intent.replace(intent.find("layers:\n"), 8, "layers:\n  - name: edge\n    paths: [\"web/**\"]\n");
  t_.Write("layered-ts/tarvo-intent.yaml", intent);
  generate(repo);
  EXPECT_EQ(constraints({"lint", repo}), 1);
  base::testing::ExpectGoldenFile(lintGolden("lint-resolution.txt"), scrub(out_));
  EXPECT_THAT(out_, HasSubstr("  ghosts                   0 member(s)  <- matches nothing; every rule naming it "
                              "holds vacuously\n"));
  EXPECT_THAT(out_, HasSubstr("  tagged                   0 member(s)  <- selector cannot be evaluated against this "
                              "snapshot\n"));
  EXPECT_THAT(out_, HasSubstr("\n  layered-ts: module paths this snapshot measured:\n    app/controllers\n"));
  EXPECT_THAT(out_, EndsWith("\nFAIL — 1 validation problem.\n"));
}

TEST_F(ConstraintsLintTest, EmptyLayerListsTwelveModulesAndCountsTheRest) {
  std::string intent = "layers:\n  - name: nowhere\n    paths: [\"nowhere/**\"]\n";
  // One module more than the list shows: m01 to m12 are printed and the thirteenth becomes the
  // line with 1 more.
  for (int i = 1; i <= 13; ++i) {
    // Two digits keep name order equal to number order; unpadded, m10 would sort before m2 and
    // another name would be cut off.
    const std::string dir = fmt::format("m{:02d}", i);
    write("many/" + dir + "/index.ts", fmt::format("export const v{} = {};\n", i, i));
  }
  write("many/tarvo-intent.yaml", intent);
  generate(root_ + "/many");
  EXPECT_EQ(constraints({"lint", root_ + "/many"}), 0) << out_;
  EXPECT_THAT(out_, HasSubstr("  many:\n  nowhere                  0 module(s)  <- matches nothing; no import can "
                              "violate this layer\n                             nowhere/**\n"));
  EXPECT_THAT(out_, HasSubstr("\n  many: module paths this snapshot measured:\n    m01\n"));
  EXPECT_THAT(out_, HasSubstr("\n    m12\n    ... and 1 more\n"));
  EXPECT_THAT(out_, Not(HasSubstr("m13")));
}

// The cluster entry is found under the label the engine files the
// repository under, which comes from its remote, not its directory.
TEST_F(ConstraintsLintTest, ClusterEntryUnderTheRemotesLabelGoverns) {
  const std::string repo = copyFixture();
  engine::testing::Git(repo, {"init", "-q"});
  engine::testing::Git(repo, {"add", "."});
  engine::testing::Git(repo, {"commit", "-q", "-m", "first"});
  // The remote ends in payments while the directory is layered-ts, so a lookup by directory name
  // would miss the entry written below.
  engine::testing::Git(repo, {"remote", "add", "origin", "https://githost.example/team/payments.git"});
  // Keyed by the remote's label, yet the report prints the entry under the directory's name,
  // layered-ts.
  write("layered-ts/skelda.yaml",
        "intent:\n  payments:\n    components:\n      - name: everything\n        match: [\"app/**\"]\n");
  generate(repo);
  EXPECT_EQ(constraints({"lint", repo}), 0) << err_;
  const std::string text = scrub(out_);
  EXPECT_THAT(text, HasSubstr("\nlayered-ts: cluster config overrides the repo's declaration wholesale; both are "
                              "linted, the cluster entry governs.\n"));
  EXPECT_THAT(text, HasSubstr("\n  cluster intent entry layered-ts: 1 component(s), 0 rule(s), 0 exemption(s)\n"));
  // Only the entry reaches resolution.
  EXPECT_THAT(text, HasSubstr("\nComponent resolution against the snapshot at DIR/layered-ts/.tarvo:\n"
                              "  everything               "));
  // controllers is declared by the repository's own file, which the entry overrides, so it must
  // not be resolved. The trailing spaces tie the match to a resolution line.
  EXPECT_THAT(text, Not(HasSubstr("  controllers              ")));
}

TEST_F(ConstraintsLintTest, ClusterLintsEveryRepositoryAndResolvesTheFirst) {
  const std::string first = copyFixture("first");
  write("second/tarvo-intent.yaml", "components:\n  - name: second-only\n    match: [\"src/**\"]\n");
  write("second/src/a.ts", "export const a = 1;\n");
  generate(first);
  write("cluster.yaml", "repos:\n  - " + first + "\n  - " + root_ + "/second\n");
  EXPECT_EQ(constraints({"lint", root_ + "/cluster.yaml"}), 0) << err_;
  const std::string text = scrub(out_);
  EXPECT_THAT(text, HasSubstr("\nfirst: declared by tarvo-intent.yaml plus 1 constraints file"));
  EXPECT_THAT(text, HasSubstr("\nsecond: declared by tarvo-intent.yaml.\n"));
  EXPECT_THAT(text, HasSubstr("\nComponent resolution against the snapshot at DIR/first/.tarvo:\n"));
  EXPECT_THAT(text, HasSubstr("\n  second-only              0 member(s)  <- matches nothing"));
  EXPECT_EQ(scrub(err_), "tarvo constraints lint: config DIR/cluster.yaml\n");
}

TEST_F(ConstraintsLintTest, UnreadableIntentFileEndsTheCommand) {
  const std::string repo = copyFixture();
  std::filesystem::remove(repo + "/tarvo-intent.yaml");
  // A directory in the file's place exists but cannot be read as a file, even by a privileged
  // user, whom permission bits would not stop.
  std::filesystem::create_directory(repo + "/tarvo-intent.yaml");
  EXPECT_EQ(constraints({"lint", repo}), 2);
  EXPECT_THAT(scrub(err_), HasSubstr("\ntarvo constraints lint: reading DIR/layered-ts/tarvo-intent.yaml: "));
  EXPECT_EQ(out_, "");
}

}  // namespace
}  // namespace tarvo::command
