/*
 * Runs the constraints loader against real files in a scratch repository and checks the split it
 * makes between failures. Content that does not decode becomes an entry in problems and the other
 * files still load, while a directory or file that cannot be read ends the load with an error.
 * Tests lay out the tree through the fixture's write helpers or direct filesystem calls, then call
 * load() and inspect the files, the problems or the error. The last test feeds dirAbsent
 * hand-built errors, with no files involved.
 */
#include "internal/intent/constraintsdir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "internal/base/temp_tree_test.h"
#include "internal/factpath/factpath.h"

namespace tarvo::intent {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// A scratch repository inside a private temporary directory, which also
// holds files outside the repository for links to point at.
class ConstraintsDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_ / "repo";
    std::filesystem::create_directories(root_);
  }

  // Missing parent directories are created first, so a test can write one deep file into an empty
  // repository. Binary mode keeps the bytes as given, and an existing file is replaced.
  void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  std::filesystem::path dir() const { return root_ / "tarvo" / "constraints"; }
  void writeConstraints(const std::string& name, const std::string& text) { write(dir() / name, text); }

  base::Result<ConstraintsLoad> load() { return LoadConstraintsDir(root_.string()); }

  // Keeps the order of load.files, so callers can check sorting as well as which files were kept.
  static std::vector<std::string> paths(const ConstraintsLoad& load) {
    std::vector<std::string> out;
    for (const ConstraintsFile& f : load.files) out.push_back(f.path);
    return out;
  }

  // Must stay declared before scratch_: members initialize in declaration order, and scratch_
  // takes its value from tmp_.path().
  const base::TempTree tmp_{"tarvo-constraints"};
  const std::filesystem::path scratch_ = tmp_.path();
  std::filesystem::path root_;
};

TEST_F(ConstraintsDirTest, AbsentDirectoryGivesNothing) {
  struct Case {
    std::string name;
    std::function<void()> setup;
  };
  const std::vector<Case> cases = {
      {"no tarvo directory", [] {}},
      {"tarvo is a regular file", [&] { write(root_ / "tarvo", "a file\n"); }},
      {"constraints is a regular file", [&] { write(dir(), "a file\n"); }},
      {"constraints is a dangling link",
       [&] {
         // create_symlink does not create parents, so tarvo has to exist before the link is placed
         // in it.
         std::filesystem::create_directories(root_ / "tarvo");
         std::filesystem::create_symlink("gone", dir());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's layout. remove_all deletes a symbolic link itself and not its
    // target, so the dangling link goes too.
    std::filesystem::remove_all(root_ / "tarvo");
    c.setup();
    auto got = load();
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_THAT(got->files, IsEmpty());
    EXPECT_THAT(got->problems, IsEmpty());
  }
}

TEST_F(ConstraintsDirTest, KeepsYamlAndRubyFilesInByteOrderAndStampsTheirPath) {
  writeConstraints("b.yaml",
                   "components:\n  - name: web\n    match: ['app\\web\\**']\n"
                   "rules:\n  - id: r\n    forbid: web\n    to: web\n    via: calls\n    because: x\n"
                   "use_recipe:\n  - recipe: layered\n    as: l\n    bind:\n      ui: {match: ['ui\\**']}\n"
                   "unknown_key: ignored\n");
  writeConstraints("a.rb", "architecture do\n  part :jobs, files: \"app/jobs/**\"\nend\n");
  // This file and the next hold broken YAML on purpose: if the case-sensitive suffix filter let
  // either through, problems would not be empty.
  writeConstraints("c.yml", "not: [read\n");
  writeConstraints("C.YAML", "not: [read\n");
  writeConstraints("notes.md", "# not read\n");
  writeConstraints("empty.yaml", "");
  // The name passes the suffix filter, so what keeps this entry out is the check that drops
  // directories.
  std::filesystem::create_directories(dir() / "d.yaml");

  auto got = load();
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_THAT(got->problems, IsEmpty());
  // b.yaml was written before a.rb, so this order comes from sorting the names and not from
  // creation order.
  ASSERT_THAT(paths(*got),
              ElementsAre("tarvo/constraints/a.rb", "tarvo/constraints/b.yaml", "tarvo/constraints/empty.yaml"));

  const ConstraintsFile& rb = got->files[0];
  ASSERT_EQ(rb.components.size(), 1u);
  EXPECT_EQ(rb.components[0].name, "jobs");
  EXPECT_EQ(rb.components[0].source_file, "tarvo/constraints/a.rb");

  const ConstraintsFile& yaml = got->files[1];
  ASSERT_EQ(yaml.components.size(), 1u);
  ASSERT_EQ(yaml.rules.size(), 1u);
  ASSERT_EQ(yaml.use_recipe.size(), 1u);
  EXPECT_EQ(yaml.components[0].source_file, "tarvo/constraints/b.yaml");
  EXPECT_EQ(yaml.rules[0].source_file, "tarvo/constraints/b.yaml");
  EXPECT_THAT(yaml.components[0].match, ElementsAre("app/web/**"));
  EXPECT_THAT(yaml.use_recipe[0].bind.at("ui").match, ElementsAre("ui/**"));

  // An empty file is a valid declaration with nothing in it: it still takes a place in files and
  // adds no problem.
  const ConstraintsFile& empty = got->files[2];
  EXPECT_THAT(empty.components, IsEmpty());
  EXPECT_THAT(empty.rules, IsEmpty());
  EXPECT_THAT(empty.use_recipe, IsEmpty());
}

TEST_F(ConstraintsDirTest, FaultyFilesAreProblemsAndTheOthersStillLoad) {
  // Well-formed YAML of the wrong shape: match is a scalar where a list is expected. It gets the
  // same "not parseable as YAML" prefix as the syntax error in broken.yaml.
  writeConstraints("api.yaml", "components:\n  - name: api\n    match: app/**\n");
  writeConstraints("broken.yaml", "components: [unclosed\n");
  // The sound part of a Ruby file with a problem is dropped with it.
  writeConstraints("jobs.rb",
                   "architecture do\n  part :jobs, files: \"app/jobs/**\"\n  law \"Jobs stay quiet\" do\n  end\nend\n");
  writeConstraints("z.yaml", "components:\n  - name: z\n    match: [z/**]\n");

  auto got = load();
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_THAT(paths(*got), ElementsAre("tarvo/constraints/z.yaml"));
  // One problem per faulty file, in name order: api, broken, jobs. z.yaml sorts after them, so its
  // presence shows that the loop carried on.
  ASSERT_EQ(got->problems.size(), 3u) << ::testing::PrintToString(got->problems);
  EXPECT_EQ(got->problems[0],
            "tarvo/constraints/api.yaml: not parseable as YAML: line 3: components[0].match: "
            "expected a list, got \"app/**\"");
  EXPECT_THAT(got->problems[1], StartsWith("tarvo/constraints/broken.yaml: not parseable as YAML: line "));
  EXPECT_THAT(got->problems[2], StartsWith("tarvo/constraints/jobs.rb:3: "));
}

TEST_F(ConstraintsDirTest, AFileThatCannotBeReadEndsTheLoad) {
  struct Case {
    std::string name;
    std::function<void()> setup;
    const base::ErrorTag* cause;  // null: a system error
  };
  const std::vector<Case> cases = {
      {"link to a file outside",
       [&] {
         write(scratch_ / "outside.yaml", "components: []\n");
         std::filesystem::create_symlink(scratch_ / "outside.yaml", dir() / "b.yaml");
       },
       &factpath::kErrOutsideRoot},
      {"link to a directory inside",
       [&] {
         std::filesystem::create_directories(root_ / "src");
         std::filesystem::create_directory_symlink(root_ / "src", dir() / "b.yaml");
       },
       &factpath::kErrNotRegular},
      {"fifo", [&] { ASSERT_EQ(::mkfifo((dir() / "b.yaml").c_str(), 0644), 0); }, &factpath::kErrNotRegular},
      {"dangling link", [&] { std::filesystem::create_symlink("gone.yaml", dir() / "b.yaml"); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(root_ / "tarvo");
    // Recreates the directory that the setups put b.yaml into. a.yaml is sound and sorts first, so
    // it has already been decoded when b.yaml fails, yet the result is an error and not a partial
    // load.
    writeConstraints("a.yaml", "components:\n  - name: a\n    match: [a/**]\n");
    c.setup();
    auto got = load();
    ASSERT_FALSE(got.ok());
    EXPECT_THAT(got.error().message(), StartsWith("reading " + dir().string() + "/b.yaml: "));
    if (c.cause) {
      EXPECT_TRUE(got.error().is(*c.cause)) << got.error().message();
    }
  }
}

TEST_F(ConstraintsDirTest, ADirectoryLeadingOutsideTheRepositoryIsRefused) {
  write(scratch_ / "elsewhere" / "a.yaml", "components: []\n");
  std::filesystem::create_directories(root_ / "tarvo");
  std::filesystem::create_directory_symlink(scratch_ / "elsewhere", dir());
  auto got = load();
  ASSERT_FALSE(got.ok());
  // The colon directly after the directory, with no file name, shows that the refusal came before
  // any file was read.
  EXPECT_THAT(got.error().message(), StartsWith("reading " + dir().string() + ": "));
  EXPECT_TRUE(got.error().is(factpath::kErrOutsideRoot));
}

TEST_F(ConstraintsDirTest, AnUnlistableDirectoryIsAnError) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  writeConstraints("a.yaml", "components: []\n");
  std::filesystem::permissions(dir(), std::filesystem::perms::none);
  auto got = load();
  // Restored before the assertions, since a failed ASSERT returns at once and would leave a
  // directory that the cleanup cannot list.
  std::filesystem::permissions(dir(), std::filesystem::perms::owner_all);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "reading " + dir().string() + ": open " + dir().string() + ": permission denied");
}

TEST(DirAbsent, TellsAMissingDirectoryFromOtherFailures) {
  struct Case {
    std::string name;
    base::Error error;
    bool want;
  };
  // An error counts as absence by its system errno, also when wrapped, or by its kind when it
  // carries no errno.
  const std::vector<Case> cases = {
      {"missing", base::Error::from_errno("open", "x", ENOENT), true},
      {"not a directory", base::Error::from_errno("open", "x", ENOTDIR), true},
      {"wrapped", base::Error::wrap("reading x", base::Error::from_errno("open", "x", ENOTDIR)), true},
      {"not found kind", base::Error("open x: file does not exist", base::ErrorKind::NotFound), true},
      {"permission", base::Error::from_errno("open", "x", EACCES), false},
      {"outside", base::Error::wrap("file \"x\"", base::Error(factpath::kErrOutsideRoot)), false},
      {"plain", base::Error("boom"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(dirAbsent(c.error), c.want) << c.name;
}

}  // namespace
}  // namespace tarvo::intent
