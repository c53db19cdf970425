// The repository walk: which files of a tree a snapshot run looks at, what
// the ignore globs kept out, and the digests of the files it keeps.
//
// Paths are relative to the walked root, slash-separated, with no leading
// "./" and no trailing "/"; the root itself is ".".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/error.h"
#include "internal/facts/snapshot.h"
#include "internal/pathglob/pathglob.h"

namespace tarvo::engine {

// What the ignore globs kept out of one walk.
struct WalkSkips {
  static constexpr size_t kMaxSample = 20;

  int64_t count = 0;      // files skipped
  int64_t dir_count = 0;  // directories pruned, the output directory not counted
  std::vector<std::string> sample;  // at most kMaxSample lines, in walk order

  // Counts one skip of a file (or, with dir, of a directory) and keeps its
  // line while the sample has room.
  void Record(std::string line, bool dir);
};

// The three generic build-output globs do not apply inside directories
// "build", "tmp" and "dist" that directly hold a Python file, nor inside a
// "build" directory that no build writes: one below the root whose parent
// holds no build manifest (`package.json`, `pubspec.yaml`, `build.gradle`,
// `CMakeLists.txt` …) is a source directory of that name (Go's
// `internal/build`, a CLI's `commands/build/`). The globs, and so the
// ignore-glob hash that baselines compare, stay as they are. Not
// synchronised: one task at a time.
class OutputDirExemption {
 public:
  // root: the absolute root the relative paths are under.
  OutputDirExemption(std::string root, const std::vector<std::string>& ignore);

  // Whether the match of path by glob is to be disregarded.
  bool Exempt(std::string_view path, std::string_view glob, bool is_dir);
  // Whether the relative directory directly holds a non-directory entry whose
  // name ends in ".py"; an unlistable directory is not a package. Cached.
  bool Pkg(const std::string& dir);
  // Whether the relative directory is where a build writes its output: the
  // root's "build", or one beside a build manifest. Cached by parent.
  bool BuildOutput(std::string_view dir);

 private:
  // The names in the relative directory, listed once; none when it cannot
  // be listed.
  const std::vector<std::string>& Entries(const std::string& dir);

  std::string root_;
  pathglob::Set rest_;
  std::unordered_map<std::string, std::vector<std::string>> entries_;
};

// A test file that no default glob names, known by a rule of its own so
// that the default globs, and the ignore-glob hash that baselines compare,
// stay as they are: a file of IsNativeOrKotlinTestFile, a ".php" file under
// a "tests", "test" or "Tests" directory, where PHPUnit's suites live, or a
// "*Test.php" elsewhere whose text (head() reads its first bytes, asked
// only then) declares a class that extends a test case, so that a trait or
// interface named so stays code.
bool IsBuiltinTestFile(std::string_view rel, const std::function<std::string()>& head);
// A C or C++ file under a "test" or "tests" directory, or a Kotlin file of a
// Gradle test source set right under "src" (test, commonTest, jvmTest,
// androidUnitTest, testFixtures): test code as a Go _test.go is, though no
// default glob names it. IsBuiltinTestFile holds these too.
bool IsNativeOrKotlinTestFile(std::string_view rel);
// A PHP IDE helper stub (_ide_helper.php, _ide_helper_models.php,
// .phpstorm.meta.php, a file or a directory): generated for an editor,
// never loaded, it restates the framework's classes and would give the
// graph false classes, models and callers. The walk leaves it out, counted
// and sampled as a skip, "(IDE stub)".
bool IsIdeStub(std::string_view rel);
// Whether PHP text extends a class whose name ends in "TestCase" or
// "TestBase" (PHPUnit's, Laravel's, Symfony's and Drupal's test bases).
bool ExtendsPhpTestCase(std::string_view text);

struct WalkResult {
  std::vector<std::string> files;  // kept non-directory entries
  // Ignored entries that a test glob matches, and the test files of the
  // built-in rule that no ignore glob keeps out (IsBuiltinTestFile).
  std::vector<std::string> test_files;
  std::vector<std::string> all_names;   // every non-directory entry visited
  WalkSkips skips;
  // The unreadable root or the cancellation that ended the walk; the lists
  // hold what was gathered before it.
  std::optional<base::Error> error;
  // Directories below the root that could not be listed; skipped, each
  // logged once as a warning.
  std::vector<std::string> unreadable_dirs;
};

// Walks root depth-first, each directory's entries in byte order of their
// names, never following a symbolic link (a link is a non-directory entry,
// whatever it points to). A test file of the built-in rule is counted and
// sampled as a skip, "(test file)", as a test file the globs ignore is; an
// IDE stub as "(IDE stub)". output_dir is the configured output directory,
// pruned without being counted.
WalkResult WalkRepo(const base::Context& ctx, const std::string& root,
                    const std::vector<std::string>& ignore,
                    const std::vector<std::string>& test_globs, std::string_view output_dir);

// The real paths of many files under root, each directory resolved once
// (on the workers): the real path of a file that is no link is its
// directory's followed by its name, so only a link, or a file whose
// directory does not resolve, is resolved whole. What it answers is what
// base::real_path answers for the file's path under root.
class FileResolver {
 public:
  FileResolver(const base::Context& ctx, const std::string& root, const std::vector<std::string>& paths);
  // The real path of paths[i] (as given to the constructor), or the error
  // of resolving it whole. Safe on several threads at once.
  base::Result<std::string> Resolve(size_t i) const;

 private:
  const std::string& root_;
  const std::vector<std::string>& paths_;
  std::vector<size_t> file_dir_;
  std::vector<std::optional<std::string>> real_dirs_;
};

// Relative path → lower-case hex SHA-256 of the file under root, hashed in
// parallel and streaming. Left out: files that cannot be read, anything but
// a regular file (FIFOs, sockets and devices are never opened), and links
// that do not resolve to a regular file inside root. Cancellation returns
// the digests made so far; the caller asks the context.
std::map<std::string, std::string> ComputeFileHashes(const base::Context& ctx,
                                                     const std::string& root,
                                                     const std::vector<std::string>& paths);

// The file's modification time (links followed) as RFC 3339 UTC text with
// whole seconds, or "" when its status cannot be read.
std::string FileModTime(const std::string& abs_path);

// One record per digest, in path order, with the modification time read now.
std::vector<facts::FileHash> FileHashesOf(const std::string& root,
                                          const std::map<std::string, std::string>& hashes);

}  // namespace tarvo::engine
