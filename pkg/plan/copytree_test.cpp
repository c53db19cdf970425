/*
 * Builds source trees in temporary directories, runs copyTree on them and checks what arrives at
 * the destination. Between them the cases cover which directories stay behind, how links, modes
 * and special files come across, and what a missing source reports. copyListing flattens a tree
 * into a map from relative path to a short description, so one equality check catches an extra
 * entry as surely as a missing one.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "internal/engine/testutil.h"
#include "pkg/plan/patch.h"

namespace tarvo::plan {
namespace {

using engine::testing::Slurp;
using engine::testing::TempDir;

// Every entry below root: directories as "dir", links as "-> target",
// regular files as their permission bits and content.
std::map<std::string, std::string> copyListing(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  // The iterator does not descend through directory links by default, so "src-link" is one entry
  // and the content of src is not listed twice.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(root).generic_string();
    struct stat st;
    // lstat describes the link itself; stat would report "src-link" as a directory and fail on
    // "dangling".
    if (::lstat(it->path().c_str(), &st) != 0) {
      out[rel] = "lstat failed";
    } else if (S_ISLNK(st.st_mode)) {
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    } else if (S_ISDIR(st.st_mode)) {
      out[rel] = "dir";
    } else if (S_ISREG(st.st_mode)) {
      char mode[8];
      // The mask keeps the setuid, setgid and sticky bits along with the permissions, giving four
      // octal digits such as "0644".
      std::snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777);
      out[rel] = std::string(mode) + " " + Slurp(it->path().string());
    } else {
      out[rel] = "other";
    }
  }
  return out;
}

TEST(CopyTree, CopiesTheRepositoryWithoutGitDirsOrTheOutputDirectory) {
  TempDir src;
  src.Write(".git/config", "[core]\n");
  src.Write(".git/objects/ab/cd", "blob");
  src.Write(".tarvo/facts.jsonl", "{}\n");
  src.Write("docs/.tarvo/kept.md", "kept\n");
  src.Write("src/a.ts", "export const a = 1;\n");
  src.Write("vendor/lib/.git/HEAD", "ref: refs/heads/main\n");
  src.Write("vendor/lib/index.js", "module.exports = 1;\n");
  src.Write("worktree/.git", "gitdir: /elsewhere/.git/worktrees/w\n");  // a file, as in a linked worktree
  src.Mkdir("empty");
  std::string big(3 << 20, 'x');
  // Marks the start of each 4 KiB block with a cycling letter (block 0 'a', block 1 'b', block 26
  // 'a' again), so blocks lost or swapped by the copy show up.
  for (size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>('a' + (i / 4096) % 26);
  src.Write("big.bin", big);
  namespace fs = std::filesystem;
  // Plain files get one mode whatever the umask; two get their own.
  for (const auto& e : fs::recursive_directory_iterator(src.path())) {
    // Both this check and chmod follow links, so the links are created only after the loop;
    // otherwise "abs-link" would lead it to /etc/passwd.
    if (e.is_regular_file()) {
      ASSERT_EQ(::chmod(e.path().c_str(), 0644), 0);
    }
  }
  ASSERT_EQ(::chmod(src.Write("bin/run.sh", "#!/bin/sh\n").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(src.Write("ro.txt", "ro\n").c_str(), 0444), 0);
  fs::create_symlink("/etc/passwd", src.path() + "/abs-link");
  fs::create_symlink("missing/target", src.path() + "/dangling");
  fs::create_directory_symlink("src", src.path() + "/src-link");
  // A FIFO has no stored content, and opening one to read can block. It is absent from the wanted
  // listing.
  ASSERT_EQ(::mkfifo((src.path() + "/src/pipe").c_str(), 0644), 0);

  TempDir scratch;
  // The "nested" directory does not exist yet, so copyTree has to create the parents too.
  const std::string dst = scratch.path() + "/nested/copy";
  const base::Status s = copyTree(src.path(), dst, {".tarvo"});
  ASSERT_TRUE(s.ok()) << s.error().message();

  const std::map<std::string, std::string> want = {
      {"abs-link", "-> /etc/passwd"},
      {"big.bin", "0644 (3 MiB, same bytes)"},
      {"bin", "dir"},
      {"bin/run.sh", "0755 #!/bin/sh\n"},
      {"dangling", "-> missing/target"},
      {"docs", "dir"},
      {"docs/.tarvo", "dir"},
      {"docs/.tarvo/kept.md", "0644 kept\n"},
      {"empty", "dir"},
      {"ro.txt", "0444 ro\n"},
      {"src", "dir"},
      {"src-link", "-> src"},
      {"src/a.ts", "0644 export const a = 1;\n"},
      {"vendor", "dir"},
      {"vendor/lib", "dir"},
      {"vendor/lib/index.js", "0644 module.exports = 1;\n"},
      {"worktree", "dir"},
      {"worktree/.git", "0644 gitdir: /elsewhere/.git/worktrees/w\n"},
  };
  auto got = copyListing(dst);
  // Replaces the 3 MiB value with a short marker, so that a mismatch elsewhere does not print it
  // all.
  if (got["big.bin"] == "0644 " + big) got["big.bin"] = "0644 (3 MiB, same bytes)";
  EXPECT_EQ(got, want);
}

TEST(CopyTree, SkipsOnlyTheExactRelativePath) {
  TempDir src;
  src.Write("out/x", "top\n");
  src.Write("pkg/out/y", "nested\n");
  src.Write("skipped/deeper/z", "z\n");
  src.Write("file-in-skip-set", "kept: only directories are skipped\n");
  TempDir scratch;
  const std::string dst = scratch.path() + "/copy";
  ASSERT_TRUE(copyTree(src.path(), dst, {"out", "skipped/deeper", "file-in-skip-set", "/abs/out"}).ok());
  std::map<std::string, std::string> got;
  for (const auto& [rel, entry] : copyListing(dst)) {
    // Cuts the mode and the space after it ("0644 " is five characters), since the modes here
    // depend on the umask.
    if (entry != "dir") got[rel] = entry.substr(5);
  }
  EXPECT_EQ(got, (std::map<std::string, std::string>{{"file-in-skip-set", "kept: only directories are skipped\n"},
                                                     {"pkg/out/y", "nested\n"}}));
  EXPECT_TRUE(std::filesystem::is_directory(dst + "/skipped"));
  EXPECT_FALSE(std::filesystem::exists(dst + "/skipped/deeper"));
}

TEST(CopyTree, EntersTheRootWhateverItsNameAndReportsAMissingSource) {
  TempDir parent;
  parent.Write(".git/f", "f\n");
  TempDir scratch;
  // The source root is itself called ".git" and the skip set names ".", yet neither keeps the root
  // from being copied.
  ASSERT_TRUE(copyTree(parent.path() + "/.git", scratch.path() + "/c", {"."}).ok());
  EXPECT_EQ(Slurp(scratch.path() + "/c/f"), "f\n");

  const base::Status s = copyTree(parent.path() + "/none", scratch.path() + "/d", {});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "open " + parent.path() + "/none: no such file or directory");
  EXPECT_TRUE(s.error().is(base::ErrorKind::NotFound));
}

}  // namespace
}  // namespace tarvo::plan
