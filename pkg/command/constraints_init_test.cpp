// constraints init: the report and declaration over a fixture tree, the
// one-time write, and every way the write must refuse or fail cleanly.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/fs.h"
#include "internal/base/golden_test.h"
#include "internal/intent/intent.h"
#include "pkg/command/engine_factory_test.h"

namespace tarvo::command {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kInitGoldens = std::string(TARVO_TESTDATA) + "/constraints-init/";

class ConstraintsInitTest : public testing::RunnerTest {
 protected:
  // A copy of the layered TypeScript fixture, free to be written into.
  std::string layeredCopy() {
    const std::string dir = t_.path() + "/layered-ts";
    fs::copy(std::string(TARVO_TESTDATA) + "/layered-ts", dir, fs::copy_options::recursive);
    return dir;
  }
  int run(const std::vector<std::string>& args) {
    clearStreams();
    std::vector<std::string> all{"init"};
    all.insert(all.end(), args.begin(), args.end());
    return r_.Constraints(all);
  }
  static std::vector<std::string> entries(const std::string& d) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(d)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static mode_t modeOf(const std::string& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  }
};

TEST_F(ConstraintsInitTest, UsageAndBadFlagsExitTwo) {
  EXPECT_EQ(run({"-h"}), 0);
  EXPECT_EQ(out_, "");
  base::testing::ExpectGoldenFile(kInitGoldens + "usage.txt", err_);
  const std::string usage = err_;

  EXPECT_EQ(run({"--bogus", t_.path()}), 2);
  EXPECT_EQ(err_, "flag provided but not defined: -bogus\n" + usage);
  EXPECT_EQ(out_, "");
}

TEST_F(ConstraintsInitTest, DryRunReportsAndPrintsTheDeclarationEvenOverAnExistingFile) {
  const std::string repo = layeredCopy();
  ASSERT_EQ(run({"--dry-run", repo}), 0) << err_;
  EXPECT_EQ(err_, "");
  base::testing::ExpectGoldenFile(kInitGoldens + "layered-dry-run.txt", out_);
  EXPECT_THAT(out_, HasSubstr("layered              bound 4 role(s)\n"));
  EXPECT_THAT(out_, HasSubstr("ruby-conventions     bound 1 role(s)\n"));
  EXPECT_FALSE(fs::exists(repo + "/tarvo/constraints/recipes.yaml"));

  // Nothing is looked for on a dry run: an existing declaration changes nothing.
  const std::string first = out_;
  t_.Write("layered-ts/tarvo/constraints/recipes.yaml", "mine\n");
  ASSERT_EQ(run({"--dry-run", repo}), 0) << err_;
  EXPECT_EQ(out_, first);
  EXPECT_EQ(*base::read_file(repo + "/tarvo/constraints/recipes.yaml"), "mine\n");
}

TEST_F(ConstraintsInitTest, WritesOnceAValidDeclarationAndNeverOverwrites) {
  const std::string repo = layeredCopy();
  const std::string file = repo + "/tarvo/constraints/recipes.yaml";
  ASSERT_EQ(run({"--dry-run", repo}), 0);
  const std::string dry = out_;
  // The report, a blank line, the declaration.
  const std::size_t blank = dry.find("\n\nuse_recipe:\n");
  ASSERT_NE(blank, std::string::npos) << dry;
  const std::string report = dry.substr(0, blank + 1);
  const std::string declaration = dry.substr(blank + 2);

  ASSERT_EQ(run({repo}), 0) << err_;
  EXPECT_EQ(err_, "");
  EXPECT_EQ(out_, report + "\nwrote " + file + "; run `tarvo constraints lint " + repo +
                      "` to see what each part resolves to\n");
  EXPECT_EQ(*base::read_file(file), declaration);
  EXPECT_EQ(modeOf(file), 0644u);
  EXPECT_EQ(entries(repo + "/tarvo/constraints"), (std::vector<std::string>{"recipes.yaml", "services.yaml"}));

  // The written declaration loads and validates beside the fixture's own.
  auto loaded = intent::LoadRepoFile(repo);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  ASSERT_TRUE(loaded->has_value());
  EXPECT_TRUE((*loaded)->Problems().empty());
  ASSERT_EQ(r_.Constraints({"lint", repo}), 0) << out_ << err_;
  EXPECT_THAT(out_, HasSubstr("plus 2 constraints files under tarvo/constraints/."));
  EXPECT_THAT(out_, HasSubstr("use_recipe layered (recipe layered): binds application, domain, infrastructure, "
                              "presentation"));
  EXPECT_THAT(out_, HasSubstr("OK — every declaration is valid."));

  // A second run reports again, then refuses.
  ASSERT_EQ(run({repo}), 2);
  EXPECT_EQ(out_, report);
  EXPECT_EQ(err_, "constraints init: " + file + " exists; this command never overwrites a declaration\n");
  EXPECT_EQ(*base::read_file(file), declaration);
}

TEST_F(ConstraintsInitTest, ReportLines) {
  struct Case {
    std::string name;
    std::vector<std::string> dirs;
    std::vector<std::string> flags;
    std::string want;  // the whole standard output of a dry run
  };
  const std::vector<Case> cases = {
      // A second candidate binds when the first is missing; optional roles
      // left unbound are named.
      {"second-candidate",
       {"app/controllers", "app/workers", "app/models", "app/mailers", "app/policies", "app/serializers",
        "app/components"},
       {"--recipe", "rails-conventions"},
       "rails-conventions    bound 7 role(s); optional, left for the author: helpers, services\n\n"
       "use_recipe:\n"
       "  - recipe: rails-conventions\n"
       "    as: rails-conventions\n"
       "    bind:\n"
       "      controllers: { match: [\"app/controllers/**\"] }\n"
       "      jobs: { match: [\"app/workers/**\"] }\n"
       "      models: { match: [\"app/models/**\"] }\n"
       "      mailers: { match: [\"app/mailers/**\"] }\n"
       "      policies: { match: [\"app/policies/**\"] }\n"
       "      serializers: { match: [\"app/serializers/**\"] }\n"
       "      view-components: { match: [\"app/components/**\"] }\n"},
      // One missing required role keeps the whole recipe out.
      {"missing-required",
       {"app/controllers", "app/jobs", "app/models", "app/mailers", "app/policies", "app/serializers"},
       {"--recipe", "rails-conventions"},
       "rails-conventions    not bound: no directory for view-components\n"
       "nothing to bind: no shipped recipe's roles resolve to a directory here\n"},
      // A role with its own selector has no row and is never bound.
      {"own-selector", {"app", "lib"}, {"--recipe", "supply-chain"},
       "supply-chain         no role resolves to a directory here; not bound\n"
       "nothing to bind: no shipped recipe's roles resolve to a directory here\n"},
      // The filter is exact: another case names no recipe.
      {"filter-case", {"app/controllers", "app/services", "app/models", "lib"}, {"--recipe", "Layered"},
       "nothing to bind: no shipped recipe's roles resolve to a directory here\n"},
      // A link to a directory counts as the directory.
      {"linked-dir", {"real-code"}, {"--recipe", "ruby-conventions"},
       "ruby-conventions     bound 1 role(s)\n\n"
       "use_recipe:\n"
       "  - recipe: ruby-conventions\n"
       "    as: ruby-conventions\n"
       "    bind:\n"
       "      code: { match: [\"app/**\"] }\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string repo = t_.Mkdir(c.name);
    for (const std::string& d : c.dirs) t_.Mkdir(c.name + "/" + d);
    if (c.name == "linked-dir") fs::create_directory_symlink(repo + "/real-code", repo + "/app");
    std::vector<std::string> args = c.flags;
    args.push_back("--dry-run");
    args.push_back(repo);
    ASSERT_EQ(run(args), 0) << err_;
    EXPECT_EQ(out_, c.want);
    EXPECT_EQ(err_, "");
  }
}

TEST_F(ConstraintsInitTest, EmptyTreeBindsNothingAndWritesNothing) {
  const std::string repo = t_.Mkdir("empty");
  ASSERT_EQ(run({repo}), 0) << err_;
  base::testing::ExpectGoldenFile(kInitGoldens + "empty-tree.txt", out_);
  EXPECT_TRUE(entries(repo).empty());
}

TEST_F(ConstraintsInitTest, FreshDirectoriesAre0755) {
  const std::string repo = t_.Mkdir("fresh");
  t_.Mkdir("fresh/app");
  const mode_t old = ::umask(022);
  const int code = run({repo});
  ::umask(old);
  ASSERT_EQ(code, 0) << err_;
  EXPECT_EQ(modeOf(repo + "/tarvo"), 0755u);
  EXPECT_EQ(modeOf(repo + "/tarvo/constraints"), 0755u);
  EXPECT_EQ(modeOf(repo + "/tarvo/constraints/recipes.yaml"), 0644u);
}

TEST_F(ConstraintsInitTest, DanglingLinkCountsAsAnExistingDeclaration) {
  const std::string repo = t_.Mkdir("dangling");
  t_.Mkdir("dangling/app");
  t_.Mkdir("dangling/tarvo/constraints");
  const std::string file = repo + "/tarvo/constraints/recipes.yaml";
  fs::create_symlink(t_.path() + "/planted.yaml", file);
  ASSERT_EQ(run({repo}), 2);
  EXPECT_EQ(err_, "constraints init: " + file + " exists; this command never overwrites a declaration\n");
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_FALSE(fs::exists(t_.path() + "/planted.yaml"));
}

// tarvo or tarvo/constraints leading out of the repository through a link
// is refused before anything is created or looked up out there.
TEST_F(ConstraintsInitTest, LinksOutOfTheRepositoryAreRefused) {
  struct Case {
    std::string name;
    std::string link;  // relative to the repository
  };
  const std::vector<Case> cases = {{"tarvo-link", "tarvo"}, {"constraints-link", "tarvo/constraints"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string repo = t_.Mkdir(c.name + "/repo");
    t_.Mkdir(c.name + "/repo/app");
    const std::string outside = t_.Mkdir(c.name + "/outside");
    fs::create_directories(fs::path(repo + "/" + c.link).parent_path());
    fs::create_directory_symlink(outside, repo + "/" + c.link);
    ASSERT_EQ(run({repo}), 1);
    EXPECT_EQ(err_, repo + "/" + c.link + " leads outside the repository (to " + outside +
                        "); refusing to write a declaration there\n");
    EXPECT_TRUE(entries(outside).empty());
  }

  // A link that stays inside is fine.
  const std::string repo = t_.Mkdir("inside-link");
  t_.Mkdir("inside-link/app");
  t_.Mkdir("inside-link/meta/constraints");
  fs::create_directory_symlink(repo + "/meta", repo + "/tarvo");
  ASSERT_EQ(run({repo}), 0) << err_;
  EXPECT_TRUE(fs::exists(repo + "/meta/constraints/recipes.yaml"));
}

TEST_F(ConstraintsInitTest, FailuresToCreateOrWriteExitOneAndLeaveNoFile) {
  // tarvo is a plain file: the directories cannot be made.
  const std::string blocked = t_.Mkdir("blocked");
  t_.Mkdir("blocked/app");
  t_.Write("blocked/tarvo", "a file");
  ASSERT_EQ(run({blocked}), 1);
  EXPECT_EQ(err_, "mkdir " + blocked + "/tarvo: not a directory\n");

  // The write stops part-way (the file-size limit is below the declaration's
  // size): neither the declaration nor its temporary file is left behind.
  const std::string repo = t_.Mkdir("short");
  t_.Mkdir("short/app");
  t_.Mkdir("short/tarvo/constraints");
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const int code = run({repo});
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
  ASSERT_EQ(code, 1) << out_;
  EXPECT_THAT(err_, StartsWith("write " + repo + "/tarvo/constraints/.recipes.yaml.tmp-"));
  EXPECT_THAT(err_, HasSubstr(": file too large\n"));
  EXPECT_TRUE(entries(repo + "/tarvo/constraints").empty());
}

}  // namespace
}  // namespace tarvo::command
