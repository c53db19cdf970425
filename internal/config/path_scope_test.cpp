/*
 * Tests how PathScope resolves configured paths, against a real directory tree with symbolic
 * links. The fixture lays out a repository, a home and an outside directory side by side, and
 * points HOME at that home so that ~/.tarvo falls inside the tree. One test runs a table of values
 * through a confined scope, one pins the full refusal text, and one covers the unconfined scope
 * and the NUL check.
 */
#include "internal/config/path_scope.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/scoped_env.h"
#include "internal/base/temp_tree_test.h"

namespace tarvo::config {
namespace {

using ::testing::HasSubstr;

// A repository that names paths, a home with its ~/.tarvo, and a directory
// outside both that a hostile repository would like written.
class PathScopeTest : public ::testing::Test {
 protected:
  // The links are relative to the repository directory: "out" leads to the sibling victim,
  // "dangling" to a name that is not created here, and "loop" to itself.
  PathScopeTest() {
    t_.Mkdir("home/.tarvo");
    t_.Link("../victim", "repo/out");
    t_.Link("../nowhere", "repo/dangling");
    t_.Link("loop", "repo/loop");
  }

  // Declaration order matters: members are initialised from top to bottom, the paths need the
  // tree, and the environment override needs home_.
  const base::TempTree t_{"path_scope"};
  const std::string repo_ = t_.Repo("repo");
  const std::string victim_ = t_.Mkdir("victim");
  const std::string home_ = t_.At("home");
  const base::ScopedEnv home_env_{"HOME", home_.c_str()};
  const PathScope found_{repo_ + "/skelda.yaml", repo_};
};

// An accepted value comes back as the joined or cleaned path, not with its links resolved. For
// victim_ the expected text has a colon right after the root, which proves that no "(to ...)" is
// added when the value already equals the place it leads to.
TEST_F(PathScopeTest, AFoundFileNamesOnlyPathsInsideItsRepositoryOrUnderTarvoHome) {
  struct Case {
    std::string value;
    std::string want;  // the path given back; empty when refused
    std::string why;   // part of the refusal
  } cases[] = {
      {"hist", repo_ + "/hist", ""},
      {"deep/er/hist", repo_ + "/deep/er/hist", ""},
      {"sub/../hist", repo_ + "/hist", ""},
      {repo_ + "/abs/hist", repo_ + "/abs/hist", ""},
      {home_ + "/.tarvo/graphs/x", home_ + "/.tarvo/graphs/x", ""},
      {victim_, "", "leads outside the repository " + repo_ + ":"},
      {repo_ + "/../victim", "", "(to " + victim_ + ")"},
      {"../victim/hist", "", "(to " + victim_ + "/hist)"},
      {"out/hist", "", "(to " + victim_ + "/hist)"},
      {"dangling/hist", "", "it does not resolve"},
      {"loop/hist", "", "it does not resolve"},
      {home_ + "/elsewhere", "", "leads outside the repository"},
      {"/", "", "leads outside the repository"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto got = found_.Resolve("history.dir", c.value, repo_);
    if (c.want.empty()) {
      ASSERT_FALSE(got.ok()) << *got;
      EXPECT_THAT(got.error().message(), HasSubstr(c.why));
    } else {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(*got, c.want);
    }
  }
}

TEST_F(PathScopeTest, ARefusalNamesTheKeyTheFileAndTheWayOut) {
  auto got = found_.Resolve("history.shared_dir", victim_, repo_);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(),
            "history.shared_dir \"" + victim_ + "\" in config " + repo_ +
                "/skelda.yaml leads outside the repository " + repo_ +
                ": a configuration found in a repository names only paths inside it or under ~/.tarvo (name the "
                "file on the command line to use another)");
}

TEST_F(PathScopeTest, ANamedFileKeepsEveryPathButNoneHoldsANul) {
  const PathScope named{repo_ + "/skelda.yaml", ""};
  EXPECT_EQ(named.Resolve("history.dir", victim_ + "/", repo_).value(), victim_);
  EXPECT_EQ(named.Resolve("history.dir", "../victim", repo_).value(), victim_);
  // With an empty root no link is followed, so the path through "out" comes back as joined
  // although it leads to victim.
  EXPECT_EQ(named.Resolve("history.dir", "out/hist", repo_).value(), repo_ + "/out/hist");

  // The explicit length keeps the bytes after the NUL; without it the string would end at "hi".
  const std::string nul("hi\0st", 5);
  for (const PathScope& scope : {named, found_}) {
    auto got = scope.Resolve("history.dir", nul, repo_);
    ASSERT_FALSE(got.ok());
    EXPECT_THAT(got.error().message(), HasSubstr("holds a NUL byte"));
  }
}

}  // namespace
}  // namespace tarvo::config
