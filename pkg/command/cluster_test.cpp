/*
 * Runs the cluster command through the runner's dispatcher and compares exit status, both output
 * streams and the files left on disk. A ClusterRunner gives a test its own runner, captured
 * streams and temporary tree, and its Folder method builds the usual workspace of two repositories
 * and one plain folder. Expected texts are compared in full in most places, so a changed message
 * in the command needs the same change here.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/base/fs.h"
#include "internal/workspace/testtree.h"
#include "internal/workspace/workspace.h"
#include "pkg/command/runner.h"

namespace tarvo::command {
namespace {

using Args = std::vector<std::string>;
using workspace::testing::TempTree;

struct ClusterRunner {
  // The sinks are built on these strings, so the strings must be declared before them.
  std::string out, err;
  base::StringSink out_sink{out}, err_sink{err};
  Runner r;
  TempTree t;

  ClusterRunner() {
    r.out = &out_sink;
    r.err = &err_sink;
    // Leaves the runner without a function for starting an update refresh, so a test does not set
    // one off.
    r.spawn_update_refresh = nullptr;
  }
  // Puts the command word in front, so tests pass only what follows cluster.
  int Run(Args args) {
    args.insert(args.begin(), "cluster");
    return *r.Dispatch({}, args);
  }
  std::string Folder() const {
    t.Repo("ws/api");
    // Here .git is a file instead of a directory, as in a linked worktree or submodule, and web
    // must still count as a repository. The docs folder has no .git and must stay out of the list.
    t.Write("ws/web/.git", "gitdir: x\n");
    t.Mkdir("ws/docs");
    return t.At("ws");
  }
};

// Uses the name tv, which the test sets on the runner, to show that the text follows the program
// name.
constexpr const char* kShortUsage =
    "Usage: tv cluster init [--dry-run] [dir]\n"
    "\n"
    "init writes a cluster config for a folder that holds several git repositories.\n"
    "Run `tv cluster init --help`.\n";

constexpr const char* kInitUsage =
    "Usage: tarvo cluster init [--dry-run] [dir]\n"
    "\n"
    "Writes cluster.yaml in dir (default: the working directory), listing every\n"
    "immediate subfolder that is a git repository. Pass the file to --generate to\n"
    "index them as one linked graph. Never overwrites an existing config.\n"
    "  -dry-run\n"
    "    \tprint the config instead of writing it\n";

TEST(ClusterCommand, AnythingButInitGetsTheShortUsage) {
  // Init with a capital letter is refused like an unknown word, since the comparison is exact.
  for (const Args& args : {Args{}, Args{"Init"}, Args{"list"}, Args{"--help"}}) {
    ClusterRunner f;
    f.r.bin.name = "tv";
    // Only --help gives 0; the empty list and the other two words give 2.
    EXPECT_EQ(f.Run(args), args.empty() || args.front() != "--help" ? 2 : 0);
    EXPECT_EQ(f.err, kShortUsage);
    EXPECT_EQ(f.out, "");
  }
}

TEST(ClusterInit, WritesTheFileOnceAndRefusesToOverwrite) {
  ClusterRunner f;
  std::string ws = f.Folder();
  std::string file = ws + "/cluster.yaml";
  EXPECT_EQ(f.Run({"init", ws}), 0) << f.err;
  EXPECT_EQ(f.out, "wrote " + file + " with 2 repositories: api, web\nnext: tarvo --generate " + file + "\n");
  EXPECT_EQ(f.err, "");
  auto first = base::read_file(file);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, *workspace::ClusterConfig({"api", "web"}));

  // A third repository would change the generated text, so an unchanged file proves the second run
  // did not rewrite it.
  f.t.Repo("ws/zeta");
  f.out.clear();
  EXPECT_EQ(f.Run({"init", ws}), 2);
  EXPECT_EQ(f.err, "cluster init: " + file + " exists; this command never overwrites a config\n");
  EXPECT_EQ(f.out, "");
  EXPECT_EQ(*base::read_file(file), *first);
}

TEST(ClusterInit, DryRunPrintsTheTextAndWritesNothing) {
  ClusterRunner f;
  std::string ws = f.Folder();
  // One and two dashes must mean the same flag.
  for (const Args& args : {Args{"init", "--dry-run", ws}, Args{"init", "-dry-run", ws}}) {
    f.out.clear();
    EXPECT_EQ(f.Run(args), 0) << f.err;
    EXPECT_EQ(f.out, *workspace::ClusterConfig({"api", "web"}));
    EXPECT_FALSE(std::filesystem::exists(ws + "/cluster.yaml"));
  }
}

TEST(ClusterInit, AFlagAfterTheDirectoryIsRefusedAndNothingWritten) {
  ClusterRunner f;
  std::string ws = f.Folder();
  // The flag parser stops this run before the directory is looked at, so the late --dry-run cannot
  // be taken for a path and a real config written.
  EXPECT_EQ(f.Run({"init", ws, "--dry-run", "extra"}), 2);
  EXPECT_EQ(f.err.rfind("flags go before the path; \"--dry-run\" came after it\nUsage: ", 0), 0u) << f.err;
  EXPECT_FALSE(std::filesystem::exists(ws + "/cluster.yaml"));
  EXPECT_EQ(f.out, "");
}

TEST(ClusterInit, DefaultsToTheWorkingDirectoryAndMakesItAbsolute) {
  ClusterRunner f;
  std::string ws = f.Folder();
  auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(f.t.path());
  int code = f.Run({"init", "--dry-run", "ws/"});
  int missing = f.Run({"init", "--dry-run"});  // the temp root holds one folder, no repositories
  // The working directory belongs to the whole process, so it is put back before the checks and
  // later tests start where they expect to.
  std::filesystem::current_path(cwd);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(missing, 2);
  // Only the second run writes to the error stream, so this one message is all it holds. It shows
  // the absolute path although no directory was given.
  EXPECT_EQ(f.err, "cluster init: " + f.t.path() +
                       " has 0 git repositories as immediate subfolders; a cluster needs at least 2\n");
}

TEST(ClusterInit, UsageErrorsExitTwoAndHelpZero) {
  struct Case {
    Args args;
    std::string err;
    // Cases that leave the status out expect 2.
    int status = 2;
  } cases[] = {
      {{"init", "-h"}, kInitUsage, 0},
      {{"init", "--help"}, kInitUsage, 0},
      {{"init", "--force"}, std::string("flag provided but not defined: -force\n") + kInitUsage},
      {{"init", "-dry-run=maybe"},
       std::string("invalid boolean value \"maybe\" for -dry-run: parse error\n") + kInitUsage},
      {{"init", "/nonexistent/tarvo-ws"}, "cluster init: /nonexistent/tarvo-ws is not a directory\n"},
  };
  for (const auto& c : cases) {
    ClusterRunner f;
    EXPECT_EQ(f.Run(c.args), c.status) << c.err;
    EXPECT_EQ(f.err, c.err);
    EXPECT_EQ(f.out, "");
  }
}

TEST(ClusterInit, OneRepositoryIsNoCluster) {
  ClusterRunner f;
  f.t.Repo("ws/only");
  // The folder being scanned may itself be a repository; only its subfolders count, so the total
  // stays at one.
  f.t.Mkdir("ws/.git");  // a repository itself is not refused for that
  f.t.Write("ws/a-file");
  EXPECT_EQ(f.Run({"init", f.t.At("ws")}), 2);
  EXPECT_EQ(f.err, "cluster init: " + f.t.At("ws") +
                       " has 1 git repositories as immediate subfolders; a cluster needs at least 2\n");
  EXPECT_FALSE(std::filesystem::exists(f.t.At("ws/cluster.yaml")));
}

TEST(ClusterInit, AWriteFailureExitsOne) {
  ClusterRunner f;
  std::string ws = f.Folder();
  int code;
  {
    // The limit lives only in this block, so it covers the command and is gone before the checks
    // run.
    workspace::testing::NoFileGrowth limit;
    code = f.Run({"init", ws});
  }
  EXPECT_EQ(code, 1);
  EXPECT_EQ(f.err, "cluster init: write " + ws + "/cluster.yaml: file too large\n");
  EXPECT_EQ(f.out, "");
}

}  // namespace
}  // namespace tarvo::command
