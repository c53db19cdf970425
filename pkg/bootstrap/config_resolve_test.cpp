/*
 * Checks which configuration wins, and the exact notice, by planting files in a temporary working
 * directory and a temporary executable directory and calling ResolveConfigBeside, which takes that
 * directory as an argument instead of asking the system. The fixture switches the process's
 * working directory, because relative names are looked up there. ExecutableConfigDirOf is tested
 * apart from it, with made-up values for the executable path, start directory and PATH.
 */
#include "pkg/bootstrap/config_resolve.h"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "internal/engine/testutil.h"

namespace tarvo::bootstrap {
namespace {

using engine::testing::TempDir;

// Runs each test inside a fresh directory, the working directory the
// relative configuration names are looked up in.
class ResolveConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The working directory belongs to the whole process, so the old one is kept and put back in
    // TearDown, which runs before the fixture's members are destroyed.
    old_wd_ = std::filesystem::current_path();
    wd_ = t_.Mkdir("work");
    exe_dir_ = t_.Mkdir("bin");
    std::filesystem::current_path(wd_);
  }
  void TearDown() override { std::filesystem::current_path(old_wd_); }

  TempDir t_;
  std::filesystem::path old_wd_;
  std::string wd_;
  std::string exe_dir_;
};

TEST_F(ResolveConfigTest, PicksTheFileThenBesideTheExecutableThenTheDefaults) {
  const std::string ours = "output:\n  dir: from-wd\n";
  const std::string beside = "output:\n  dir: from-bin\n";
  struct Case {
    std::string name;
    std::string path;                  // as given
    bool in_wd = false;                // the relative file exists in the working directory
    bool in_bin = false;               // the same name exists beside the executable
    bool exe_dir_known = true;         // false: the executable's directory is on PATH
    std::string want_dir;
    std::string want_notice;
  };
  // The output directory tells the sources apart: from-wd and from-bin come from planted files,
  // and .tarvo is what the defaults hold.
  const Case cases[] = {
      {"given file wins", "my.yaml", true, true, true, "from-wd", "tarvo: using config " + wd_ + "/my.yaml"},
      {"default name in the working directory", "", true, true, true, "from-wd",
       "tarvo: using config " + wd_ + "/skelda.yaml"},
      {"missing here, found beside the executable", "my.yaml", false, true, true, "from-bin",
       "tarvo: using config " + exe_dir_ + "/my.yaml (found next to the tarvo binary, not in " + wd_ + ")"},
      {"executable on PATH never supplies one", "my.yaml", false, true, false, ".tarvo",
       "tarvo: no my.yaml in " + wd_ + ", using built-in defaults"},
      {"missing everywhere", "", false, false, true, ".tarvo",
       "tarvo: no skelda.yaml in " + wd_ + ", using built-in defaults"},
      {"absolute missing path skips the executable's directory", exe_dir_ + "/gone/my.yaml", false, true, true,
       ".tarvo", "tarvo: no " + exe_dir_ + "/gone/my.yaml in " + wd_ + ", using built-in defaults"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.path.empty() ? "skelda.yaml" : c.path;
    // The cases share both directories, so files left by the case before have to go first.
    // Removing a file that does not exist does nothing.
    std::filesystem::remove(wd_ + "/" + name);
    std::filesystem::remove(exe_dir_ + "/my.yaml");
    std::filesystem::remove(exe_dir_ + "/skelda.yaml");
    if (c.in_wd) t_.Write("work/" + name, ours);
    // Only the last part of the name is used, so the absolute case also plants bin/my.yaml, which
    // must not be picked up either.
    if (c.in_bin) t_.Write("bin/" + std::filesystem::path(name).filename().string(), beside);
    // The absolute case plants the file where a lookup beside the
    // executable would find it, had it looked.
    if (c.path.starts_with("/")) t_.Write("bin/" + c.path.substr(1), beside);

    // nullopt is what the lookup yields for an executable whose directory is on PATH.
    auto got = ResolveConfigBeside(c.path, c.exe_dir_known ? std::optional(exe_dir_) : std::nullopt);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got->config.output.dir, c.want_dir);
    EXPECT_EQ(got->notice, c.want_notice);
  }
}

TEST_F(ResolveConfigTest, ReturnsErrorsOtherThanAMissingFile) {
  t_.Write("work/bad.yaml", "output: [\n");
  auto here = ResolveConfigBeside("bad.yaml", exe_dir_);
  ASSERT_FALSE(here.ok());
  // Searching backwards from position 0 can match only at the start, so this tests the beginning
  // of the message.
  EXPECT_EQ(here.error().message().rfind("parsing config " + wd_ + "/bad.yaml: ", 0), 0u) << here.error().message();

  // A broken file beside the executable is an error too, not a reason to
  // fall back to the defaults.
  t_.Write("bin/other.yaml", "output:\n  dir: /abs\n");
  // The name is missing in the working directory, so the lookup goes on to bin and finds a file
  // whose absolute output directory is refused.
  auto beside = ResolveConfigBeside("other.yaml", exe_dir_);
  ASSERT_FALSE(beside.ok());
  EXPECT_NE(beside.error().message().find("output.dir \"/abs\""), std::string::npos) << beside.error().message();
}

TEST(ExecutableConfigDir, IsTheExecutablesDirectoryUnlessItIsOnThePath) {
  TempDir t;
  // The results have their links resolved and are compared with this path, so the temporary
  // directory must itself be free of symbolic links.
  const std::string real_bin = t.Mkdir("opt/bin");
  t.Write("opt/bin/tarvo", "");
  t.Mkdir("links");
  std::filesystem::create_symlink(real_bin + "/tarvo", t.path() + "/links/tarvo");
  struct Case {
    std::string name;
    std::string exe;
    std::string start_dir;
    std::string path_env;
    std::optional<std::string> want;
  };
  // The second row ends its PATH entry with a slash and must still match. The "::" row splits into
  // three empty entries, none of which stands for a directory.
  const Case cases[] = {
      {"absolute, not on PATH", real_bin + "/tarvo", "/", "/usr/bin:/bin", real_bin},
      {"its directory on PATH", real_bin + "/tarvo", "/", "/usr/bin:" + real_bin + "/", std::nullopt},
      {"relative to where it started", "./bin/tarvo", t.path() + "/opt", "/usr/bin", real_bin},
      {"a link resolves to its target's directory", t.path() + "/links/tarvo", "/", t.path() + "/links", real_bin},
      {"empty PATH entries are skipped", real_bin + "/tarvo", "/", "::", real_bin},
      {"unknown executable", "", "/", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExecutableConfigDirOf(c.exe, c.start_dir, c.path_env), c.want);
  }
}

}  // namespace
}  // namespace tarvo::bootstrap
