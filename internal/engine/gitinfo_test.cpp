#include "internal/engine/gitinfo.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/git.h"
#include "internal/base/process.h"
#include "internal/engine/testutil.h"

namespace tarvo::engine {
namespace {

using testing::Git;
using testing::TempDir;

class GitRepo : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = t_.Mkdir("app");
    Git(repo_, {"init", "-q", "-b", "main"});
    t_.Write("app/main.go", "package main\n");
    Git(repo_, {"add", "."});
    Git(repo_, {"commit", "-q", "-m", "one"});
    t_.Write("app/main.go", "package main // two\n");
    Git(repo_, {"commit", "-q", "-am", "two"});
  }
  TempDir t_;
  std::string repo_;
};

TEST_F(GitRepo, StateReportsCommitBranchAndCleanRemote) {
  Git(repo_, {"remote", "add", "origin", "https://user:hunter2@GitHost.example/Team/App.git"});
  auto info = GitState(repo_, ".tarvo");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->commit.size(), 40u);
  EXPECT_EQ(info->ref, "main");
  EXPECT_EQ(info->remote, "githost.example/team/app");
  EXPECT_FALSE(info->dirty);
}

TEST_F(GitRepo, OnlyChangesOutsideTheOutputDirectoryMakeItDirty) {
  t_.Write("app/.tarvo/facts.jsonl", "{}\n");
  EXPECT_FALSE(GitState(repo_, ".tarvo")->dirty);
  EXPECT_TRUE(GitState(repo_, "")->dirty);
  t_.Write("app/new.go", "package main\n");
  EXPECT_TRUE(GitState(repo_, ".tarvo")->dirty);
}

TEST_F(GitRepo, ParentsOfHead) {
  auto parents = GitParents(repo_);
  ASSERT_EQ(parents.size(), 1u);
  EXPECT_EQ(parents[0].size(), 40u);
  EXPECT_NE(parents[0], GitState(repo_, "")->commit);
}

TEST_F(GitRepo, LabelsTopLevelByRemoteAndSubdirectoriesByName) {
  t_.Write("app/svc/x.go");
  std::filesystem::create_directory_symlink(repo_, t_.path() + "/via-link");
  EXPECT_TRUE(IsGitTopLevel(repo_));
  EXPECT_TRUE(IsGitTopLevel(t_.path() + "/via-link"));
  EXPECT_FALSE(IsGitTopLevel(repo_ + "/svc"));
  EXPECT_EQ(RepoLabelFor(repo_, "githost/team/payments"), "payments");
  EXPECT_EQ(RepoLabelFor(repo_ + "/svc", "githost/team/payments"), "svc");
}

// The probe folds the questions into fewer processes; its answers must be
// those of asking each question alone.
TEST_F(GitRepo, ProbeAnswersAsTheSingleQuestionsDo) {
  Git(repo_, {"remote", "add", "origin", "https://githost.example/team/payments.git"});
  t_.Write("app/svc/x.go");
  std::filesystem::create_directory_symlink(repo_, t_.path() + "/via-link");
  Git(repo_, {"checkout", "-q", "--detach"});
  for (const std::string& dir : {repo_, repo_ + "/svc", t_.path() + "/via-link"}) {
    SCOPED_TRACE(dir);
    const GitProbe probe = ProbeGit(dir, ".tarvo");
    ASSERT_TRUE(probe.state.has_value());
    EXPECT_EQ(probe.state->commit, *base::RunGit(dir, {"rev-parse", "HEAD"}));
    EXPECT_EQ(probe.state->ref, "HEAD");
    EXPECT_EQ(probe.state->remote, "githost.example/team/payments");
    EXPECT_TRUE(probe.state->dirty);  // svc/x.go is untracked
    EXPECT_EQ(probe.top_level, *base::RunGit(dir, {"rev-parse", "--show-toplevel"}));
    EXPECT_EQ(RepoLabelFor(dir, probe), RepoLabelFor(dir, probe.state->remote));
  }
  EXPECT_EQ(RepoLabelFor(repo_, ProbeGit(repo_, ".tarvo")), "payments");
  EXPECT_EQ(RepoLabelFor(repo_ + "/svc", ProbeGit(repo_ + "/svc", ".tarvo")), "svc");
}

// A bare repository has a commit but no work tree: the folded rev-parse
// fails there, and the questions asked one by one still find the commit.
TEST_F(GitRepo, BareRepositoryKeepsItsCommit) {
  const std::string bare = t_.path() + "/bare.git";
  Git(t_.path(), {"clone", "-q", "--bare", repo_, bare});
  const GitProbe probe = ProbeGit(bare, ".tarvo");
  ASSERT_TRUE(probe.state.has_value());
  EXPECT_EQ(probe.state->commit, GitState(repo_, ".tarvo")->commit);
  EXPECT_EQ(probe.state->ref, "main");
  EXPECT_FALSE(probe.state->dirty);
  EXPECT_FALSE(probe.top_level.has_value());
  EXPECT_EQ(RepoLabelFor(bare, probe), "bare.git");
}

TEST(GitState, OutsideAWorkTreeThereIsNothing) {
  TempDir t;
  EXPECT_FALSE(GitState(t.path(), ".tarvo").has_value());
  EXPECT_TRUE(GitParents(t.path()).empty());
  EXPECT_FALSE(base::RunGit(t.path(), {"rev-parse", "HEAD"}).ok());
  EXPECT_EQ(RepoLabelFor(t.path() + "/", "githost/team/x"),
            std::filesystem::path(t.path()).filename().string());
}

TEST(SamePath, ResolvesLinksOnlyWhenTheTextsDiffer) {
  TempDir t;
  t.Mkdir("real");
  std::filesystem::create_directory_symlink(t.path() + "/real", t.path() + "/link");
  EXPECT_TRUE(SamePath(t.path() + "/link", t.path() + "/real"));
  EXPECT_TRUE(SamePath("/no/such", "/no/such"));
  EXPECT_FALSE(SamePath("/no/such", "/no/other"));
}

}  // namespace
}  // namespace tarvo::engine
