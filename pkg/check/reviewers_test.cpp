/*
 * Checks the authorship measurement and the routing at three levels. Summarise is fed literal
 * counts, ReadAuthorship and Actor run real git in a scratch repository, and AttachReviewers gets
 * a hand-built Authorship so that its shares are known without git. One small store, in which
 * src/views and src/jobs import src/controllers, serves both the history and the routing tests.
 * Expected numbers follow from the listed commits, so a change to a fixture shifts the asserts
 * that count on it.
 */
#include "pkg/check/reviewers.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/process.h"
#include "internal/base/scoped_env.h"
#include "internal/diff/diff.h"
#include "internal/facts/store.h"

namespace tarvo::check {
namespace {

using ::testing::DoubleEq;
using ::testing::ElementsAre;
using ::testing::FieldsAre;
using ::testing::IsEmpty;

// A scratch directory with git isolated from the machine's configuration.
class ReviewersRepo {
 public:
  // The real values need the scratch root, which does not exist yet when the members are built, so
  // the body sets them. The ceiling stops git's upward search at the root: without it a repository
  // around the temp directory would be found and the no_git case would fail.
  ReviewersRepo()
      : home_("HOME", nullptr), nosystem_("GIT_CONFIG_NOSYSTEM", "1"), ceiling_("GIT_CEILING_DIRECTORIES", nullptr) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvo-reviewers-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
    root_ = std::filesystem::canonical(pattern);
    std::filesystem::create_directories(root_ / "home");
    std::filesystem::create_directories(root_ / "repo");
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("GIT_CEILING_DIRECTORIES", root_.c_str(), 1);
  }
  ~ReviewersRepo() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::string dir() const { return (root_ / "repo").string(); }
  std::string path(const std::string& rel) const { return (root_ / rel).string(); }

  void Git(const std::vector<std::string>& words, const std::vector<std::string>& env = {}) const {
    std::vector<std::string> argv = {"git", "-C", dir()};
    argv.insert(argv.end(), words.begin(), words.end());
    auto r = base::run_process(argv, env);
    ASSERT_TRUE(r.ok()) << r.error().message();
    ASSERT_EQ(r->exit_code, 0) << r->out;
  }
  void Init() const {
    Git({"init", "-q"});
    // Zed is the committer of the commits below, while their authors come from the environment; no
    // test commit is authored by Zed.
    Git({"config", "user.name", "Zed"});
    Git({"config", "user.email", "zed@example.com"});
  }
  // One commit by author, back-dated by its ordinal, writing each file.
  void Commit(const std::string& author, const std::vector<std::string>& files) {
    ++n_;
    for (const std::string& f : files) {
      const std::filesystem::path p = root_ / "repo" / f;
      std::filesystem::create_directories(p.parent_path());
      // Appending the ordinal changes the file in each commit. Writing the same content again
      // would leave nothing to commit, and git would exit with an error.
      std::ofstream(p, std::ios::app) << n_ << "\n";
    }
    Git({"add", "-A"});
    Git({"commit", "-q", "-m", "c" + std::to_string(n_)},
        {"GIT_AUTHOR_NAME=" + author, "GIT_AUTHOR_EMAIL=" + author + "@example.com",
         fmt::format("GIT_AUTHOR_DATE=2024-01-{:02}T12:00:00Z", n_ < 28 ? n_ : 28)});
  }

 private:
  base::ScopedEnv home_, nosystem_, ceiling_;
  std::filesystem::path root_;
  int n_ = 0;
};

facts::Fact reviewersModule(const std::string& name, const std::string& role = "production") {
  facts::Fact f;
  f.kind = "module";
  f.name = name;
  f.file = name;
  f.SetProp("module_role", base::Value(base::Str(role)));
  return f;
}

std::unique_ptr<facts::Store> reviewersStore() {
  auto store = std::make_unique<facts::Store>();
  store->Add({reviewersModule("src/controllers"), reviewersModule("src/models"), reviewersModule("src/views"),
              reviewersModule("src/jobs"), reviewersModule("test/unit", "test")});
  // views and jobs import controllers.
  for (const char* from : {"src/views/page.ts", "src/jobs/nightly.ts"}) {
    facts::Fact dep;
    dep.kind = "dependency";
    dep.name = from;
    dep.file = from;
    dep.AddRelation(base::Str("imports"), base::Str("src/controllers"));
    store->Add(dep);
  }
  return store;
}

TEST(Summarise, SharesMajorMinorAndOwner) {
  struct Case {
    const char* name;
    std::map<std::string, int64_t> counts;
    int64_t commits;
    std::string top;
    double top_share;
    int64_t major, minor;
    bool sparse;
  };
  // The cases sit on both sides of the limits: cy goes from minor to major between 21 and 20
  // commits, and four commits fall one short of kSparseCommits. In the tie bob is listed first,
  // yet the map sorts ann ahead.
  const Case cases[] = {
      {"nine of ten", {{"ann", 9}, {"bob", 1}}, 10, "ann", 0.9, 2, 0, false},
      {"one of twenty-one is minor", {{"ann", 20}, {"cy", 1}}, 21, "ann", 20.0 / 21, 1, 1, false},
      {"one of twenty is exactly major", {{"ann", 19}, {"cy", 1}}, 20, "ann", 0.95, 2, 0, false},
      {"sparse module of four", {{"ann", 4}}, 4, "ann", 1.0, 1, 0, true},
      {"a tie goes to the first name", {{"bob", 5}, {"ann", 5}}, 10, "ann", 0.5, 2, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ModuleAuthorship m = summarise("src/m", c.counts, c.commits);
    EXPECT_EQ(m.TopAuthor, c.top);
    EXPECT_THAT(m.TopShare, DoubleEq(c.top_share));
    EXPECT_EQ(m.Major, c.major);
    EXPECT_EQ(m.Minor, c.minor);
    EXPECT_EQ(m.Sparse, c.sparse);
    EXPECT_EQ(m.Total, static_cast<int64_t>(c.counts.size()));
  }
  const ModuleAuthorship minor = summarise("m", {{"ann", 20}, {"cy", 1}}, 21);
  EXPECT_TRUE(minor.IsMinor("cy"));
  EXPECT_FALSE(minor.IsMajor("cy"));
  EXPECT_TRUE(minor.IsMinor("nobody"));
  const ModuleAuthorship sparse = summarise("m", {{"ann", 4}}, 4);
  // Ann holds a share of 1.0 here, but sparseness alone rules out major.
  EXPECT_FALSE(sparse.IsMajor("ann"));
}

TEST(ReadAuthorship, AttributesCommitsToModulesOncePerCommit) {
  ReviewersRepo repo;
  repo.Init();
  // Ann's first commit touches three files of one module: it counts once.
  repo.Commit("Ann", {"src/controllers/a.ts", "src/controllers/b.ts", "src/controllers/c.ts"});
  for (int i = 0; i < 8; ++i) repo.Commit("Ann", {"src/controllers/a.ts"});
  // A path git would quote in line output still finds its module.
  repo.Commit("Bob", {"src/controllers/we ird\"\n.ts", "src/models/user.ts", "test/unit/a_test.ts"});
  repo.Commit("Cy", {"README.md"});
  auto store = reviewersStore();

  // Ann has 1 + 8 commits, Bob and Cy one each, which makes 11. In src/controllers Ann's 9 and
  // Bob's 1 give 10 commits and shares of 0.9 and 0.1. The window of 500 is not filled, but the
  // history is complete, so Cause stays empty.
  const Authorship a = ReadAuthorship(repo.dir(), 500, store.get());
  EXPECT_EQ(a.Window, 500);
  EXPECT_EQ(a.Commits, 11);
  EXPECT_EQ(a.Cause, "");
  EXPECT_TRUE(a.Knows("Cy"));
  // Knowing Zed would mean that committers were read instead of authors.
  EXPECT_FALSE(a.Knows("Zed"));
  ASSERT_EQ(a.byModule.size(), 2u);  // the test module and the root file count nowhere
  const ModuleAuthorship& c = a.byModule.at("src/controllers");
  EXPECT_EQ(c.Commits, 10);
  EXPECT_EQ(c.TopAuthor, "Ann");
  EXPECT_THAT(c.TopShare, DoubleEq(0.9));
  EXPECT_THAT(c.ShareOf("Bob"), DoubleEq(0.1));
  EXPECT_TRUE(a.byModule.at("src/models").Sparse);

  // A smaller window reads only the newest commits.
  const Authorship last = ReadAuthorship(repo.dir(), 2, store.get());
  // The two newest commits are Cy's, which touches no module, and Bob's, which touches
  // src/controllers once.
  EXPECT_EQ(last.Commits, 2);
  EXPECT_EQ(last.Cause, "");
  EXPECT_EQ(last.byModule.at("src/controllers").Commits, 1);
}

TEST(ReadAuthorship, CausesWhenNothingOrOnlyPartIsMeasured) {
  ReviewersRepo repo;
  auto store = reviewersStore();
  // The directory exists but is no repository until Init, so these three lines must come first. In
  // the next two the window and store checks answer before git is asked; otherwise they would say
  // no_git.
  EXPECT_EQ(ReadAuthorship(repo.dir(), 10, store.get()).Cause, "no_git");
  EXPECT_EQ(ReadAuthorship(repo.dir(), 0, store.get()).Cause, "empty_window");
  EXPECT_EQ(ReadAuthorship(repo.dir(), 10, nullptr).Cause, "empty_window");
  repo.Init();
  EXPECT_EQ(ReadAuthorship(repo.dir(), 10, store.get()).Cause, "empty_window");  // no commit yet
  repo.Commit("Ann", {"src/controllers/a.ts"});
  repo.Commit("Bob", {"src/controllers/a.ts"});
  EXPECT_EQ(ReadAuthorship(repo.dir(), 10, store.get()).Cause, "");  // short history, not shallow

  auto clone = base::run_process({"git", "clone", "-q", "--depth", "1", "file://" + repo.dir(), repo.path("shallow")});
  ASSERT_TRUE(clone.ok());
  ASSERT_EQ(clone->exit_code, 0);
  const Authorship shallow = ReadAuthorship(repo.path("shallow"), 10, store.get());
  EXPECT_EQ(shallow.Cause, "shallow");
  EXPECT_EQ(shallow.Commits, 1);
  EXPECT_EQ(shallow.byModule.at("src/controllers").TopAuthor, "Bob");  // still reported
}

TEST(Actor, GivenNameElseGitUserName) {
  ReviewersRepo repo;
  repo.Init();
  EXPECT_EQ(Actor(repo.dir(), "  Ann  "), "Ann");
  EXPECT_EQ(Actor(repo.dir(), " "), "Zed");
  // Home lies outside the repository and holds no git configuration, so the lookup of user.name
  // fails and the result is empty.
  EXPECT_EQ(Actor(repo.path("home"), ""), "");
}

// A graded verdict whose delta touched the given files.
Verdict reviewersVerdict(const std::vector<std::string>& files, std::string_view status = kClean) {
  auto d = std::make_shared<diff::SnapshotDiff>();
  for (const std::string& file : files) {
    facts::Fact f;
    f.kind = "symbol";
    f.name = file;
    f.file = file;
    d->FactsAdded.push_back(f);
  }
  Verdict v;
  v.Status = std::string(status);
  v.Diff = d;
  return v;
}

// The actor me is a known author with no commits in src/controllers but shares of 0.3 in src/views
// and 0.6 in src/jobs, which is what the dependents route needs. src/models has four commits, so
// it is sparse and its tie at 0.5 yields no owner.
Authorship reviewersAuthorship() {
  Authorship a;
  a.Window = 500;
  a.Commits = 40;
  a.authors = {"ann", "bob", "me"};
  a.byModule["src/controllers"] = summarise("src/controllers", {{"ann", 9}, {"bob", 1}}, 10);
  a.byModule["src/models"] = summarise("src/models", {{"ann", 2}, {"bob", 2}}, 4);
  a.byModule["src/views"] = summarise("src/views", {{"me", 3}, {"bob", 7}}, 10);
  a.byModule["src/jobs"] = summarise("src/jobs", {{"me", 6}, {"ann", 4}}, 10);
  return a;
}

TEST(AttachReviewers, RoutesOwnersAndMinorActorsViaDependents) {
  auto store = reviewersStore();
  const Authorship a = reviewersAuthorship();
  const Verdict v = AttachReviewers(
      store.get(), &a, "me",
      reviewersVerdict({"src/controllers/x.ts", "src/controllers/y.ts", "src/models/u.ts", "test/unit/t.ts",
                        "src/unknown/z.ts"}));
  ASSERT_TRUE(v.Reviewers);
  EXPECT_EQ(v.Reviewers->Actor, "me");
  EXPECT_FALSE(v.Reviewers->ActorUnknown);
  // Five files leave two routes: the two controllers files share one, and the test module and
  // src/unknown have no authorship. Routes come in name order, so controllers is first.
  ASSERT_EQ(v.Reviewers->Routes.size(), 2u);
  const ReviewerRoute& c = v.Reviewers->Routes[0];
  EXPECT_EQ(c.Module, "src/controllers");
  EXPECT_EQ(c.Owner, "ann");
  EXPECT_THAT(c.OwnerShare, DoubleEq(0.9));
  EXPECT_EQ(c.Commits, 10);
  EXPECT_EQ(c.Total, 2);
  EXPECT_EQ(c.ActorShare, 0);
  EXPECT_TRUE(c.ActorIsMinor);
  // Best share first: 0.6 before 0.3, although the store lists views before jobs.
  EXPECT_THAT(c.ViaDependents, ElementsAre(FieldsAre("src/jobs", DoubleEq(0.6)), FieldsAre("src/views", DoubleEq(0.3))));
  const ReviewerRoute& m = v.Reviewers->Routes[1];
  EXPECT_EQ(m.Module, "src/models");
  EXPECT_EQ(m.Owner, "");  // sparse
  EXPECT_THAT(m.ViaDependents, IsEmpty());
}

TEST(AttachReviewers, UnknownOrMissingActorAndUngradedVerdicts) {
  auto store = reviewersStore();
  const Authorship a = reviewersAuthorship();
  const Verdict unknown = AttachReviewers(store.get(), &a, "stranger", reviewersVerdict({"src/controllers/x.ts"}));
  ASSERT_TRUE(unknown.Reviewers);
  EXPECT_TRUE(unknown.Reviewers->ActorUnknown);
  EXPECT_EQ(unknown.Reviewers->Actor, "stranger");
  ASSERT_EQ(unknown.Reviewers->Routes.size(), 1u);
  EXPECT_EQ(unknown.Reviewers->Routes[0].Owner, "ann");
  // A stranger would have share 0 and so be minor, but the actor part is skipped for unknown
  // names.
  EXPECT_FALSE(unknown.Reviewers->Routes[0].ActorIsMinor);
  EXPECT_THAT(unknown.Reviewers->Routes[0].ViaDependents, IsEmpty());

  // A touched module without commits gets no route, yet the record is set.
  const Verdict none = AttachReviewers(store.get(), &a, "", reviewersVerdict({"test/unit/t.ts"}, kPartialRegression));
  ASSERT_TRUE(none.Reviewers);
  EXPECT_THAT(none.Reviewers->Routes, IsEmpty());

  // Neither status is among the four graded ones, so no record is set, in contrast to the empty
  // one above.
  EXPECT_FALSE(AttachReviewers(store.get(), &a, "", reviewersVerdict({"src/a.ts"}, kIncomparable)).Reviewers);
  EXPECT_FALSE(AttachReviewers(store.get(), &a, "", reviewersVerdict({"src/a.ts"}, kUsageError)).Reviewers);
  Verdict no_diff = reviewersVerdict({});
  no_diff.Diff = nullptr;
  EXPECT_FALSE(AttachReviewers(store.get(), &a, "", no_diff).Reviewers);
  EXPECT_FALSE(AttachReviewers(nullptr, &a, "", reviewersVerdict({"src/a.ts"})).Reviewers);
}

}  // namespace
}  // namespace tarvo::check
