#include "internal/pathglob/pathglob.h"

#include "internal/base/path.h"
#include "internal/pathglob/compiled_glob.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarvo::pathglob {
namespace {

struct Case {
  std::string glob;
  std::string path;
  bool want;
};

// Every row holds for the compiled set and the uncompiled match alike.
const Case kShapeCases[] = {
    // Any-depth segment: the directory wherever it stands, and a file of that name.
    {"**/node_modules/**", "node_modules", true},
    {"**/node_modules/**", "a/node_modules", true},
    {"**/node_modules/**", "a/node_modules/b/c.js", true},
    {"**/node_modules/**", "a/node_modulesx/c.js", false},
    {"**/Tests/**", "a/tests/b", false},
    // A literal segment pattern compares bytes: its backslash is no escape.
    {"**/a\\b/**", "x/a\\b", true},
    {"**/a\\b/**", "ab", false},
    // Directory prefix: the top-level directory and everything below it only.
    {"dist/**", "dist", true},
    {"dist/**", "dist/a/b.js", true},
    {"dist/**", "src/dist/a.js", false},
    {"dist/**", "distx/a.js", false},
    // Star prefix: the last segment or the whole path, the top level included.
    {"**/*.min.js", "a.min.js", true},
    {"**/*.min.js", "x/y/a.min.js", true},
    {"**/*.min.js", "x/a.min.jsx", false},
    {"**/conftest.py", "conftest.py", true},
    {"**/conftest.py", "a/b/conftest.py", true},
    {"**/conftest.py", "a/myconftest.py", false},
    {"**/*.[ch]", "src/x.h", true},
    // Directory-scoped with one wanted segment: a directory, not the file.
    {"**/tests/**/*.py", "tests/a.py", true},
    {"**/tests/**/*.py", "x/tests/y/a.py", true},
    {"**/tests/**/*.py", "x/tests.py", false},
    {"**/tests/**/*.py", "tests/a.txt", false},
    {"**/tests/**/*.py", "x/test/a.py", false},
    {"**/t*s/**/*.py", "x/tools/a.py", true},
    // Directory-scoped with a run: consecutive directories, anywhere.
    {"**/src/test/**/*.scala", "src/test/A.scala", true},
    {"**/src/test/**/*.scala", "m/src/test/x/A.scala", true},
    {"**/src/test/**/*.scala", "src/x/test/A.scala", false},
    {"**/src/test/**/*.scala", "test/src/A.scala", false},
    {"**/src/test/**/*.scala", "src/test.scala", false},
    // Directory-scoped under "**": any directory, but one is needed.
    {"**/**/*.go", "a/b.go", true},
    {"**/**/*.go", "b.go", false},
    // Directory-scoped under a literal prefix: zero or more directories below it.
    {"src/**/*.go", "src/a.go", true},
    {"src/**/*.go", "src/a/b/c.go", true},
    {"src/**/*.go", "lib/src/a.go", false},
    {"src/**/*.go", "src/a/b.txt", false},
    // A prefix of exactly "**/" selects nothing.
    {"**//**/x", "a/x", false},
    // A slash in the middle: each "**" stands for exactly one segment.
    {"**/bin/Debug/**", "bin/Debug/x", true},
    {"**/bin/Debug/**", "p/bin/Debug/x", true},
    {"**/bin/Debug/**", "a/b/bin/Debug/x", false},
    {"**/bin/Debug/**", "bin/Debug/x/y", false},
    {"**/a/**/b/**/*.go", "a/x/b/y/z.go", true},
    {"**/a/**/b/**/*.go", "q/a/x/b/y/z.go", true},
    {"**/a/**/b/**/*.go", "a/x/y/b/z.go", false},
    // A lone "**" is a whole-path pattern: top-level names only.
    {"**", "README.md", true},
    {"**", "docs/README.md", false},
    // Walked paths are relative and never end with a slash.
    {"/**/x.go", "a/x.go", false},
    {"build/", "build", false},
    {"build/", "build/x", false},
    // Plain whole-path patterns.
    {"*.go", "main.go", true},
    {"*.go", "cmd/main.go", false},
    {"cmd/?ain.go", "cmd/main.go", true},
    {"Makefile", "Makefile", true},
    {"Makefile", "makefile", false},
};

TEST(PathGlob, ShapesMatchTheirPaths) {
  for (const Case& c : kShapeCases) {
    const std::vector<std::string> globs{c.glob};
    const Set set = Compile(globs);
    const auto compiled = set.Match(c.path);
    const auto uncompiled = Match(c.path, globs);
    EXPECT_EQ(compiled.has_value(), c.want) << c.glob << " on " << c.path << " (compiled)";
    EXPECT_EQ(uncompiled.has_value(), c.want) << c.glob << " on " << c.path << " (uncompiled)";
    if (c.want && compiled && uncompiled) {
      EXPECT_EQ(*compiled, c.glob);
      EXPECT_EQ(*uncompiled, c.glob);
    }
  }
}

// A compiled glob of a literal segment or directory gives its answer
// without its other readings: every path either way answers as the full
// uncompiled match does.
TEST(PathGlob, CompiledShortcutsGiveTheUncompiledAnswer) {
  const std::vector<std::string> globs = {
      "**/node_modules/**", "**/.git/**", "**/a\\b/**", "**/*.egg-info/**", "**/t?mp/**", "**/[ab]/**",
      "dist/**",            ".tarvo/**",  "a/b/**",      "**/bin/Debug/**",  "d[ab]/**",  "/**"};
  const std::vector<std::string> paths = {
      "node_modules",        "x/node_modules",    "node_modules/x",    "a/node_modules/b/c.js", "**/node_modules",
      "**/node_modules/x",   "node_modules.js",   "xnode_modules/y",   ".git",                  "a/.git/HEAD",
      "x/a\\b/y",            "x/ab/y",            "p.egg-info/x",      "a/b.egg-info",          "a/tmp/b",
      "tmp",                 "a/b",               "b/x",               "dist",                  "dist/x",
      "dist/x/y",            "distx",             "src/dist/x",        ".tarvo/facts.jsonl",    "a/b/c",
      "a/bc",                "bin/Debug/x",       "p/bin/Debug/x",     "da/x",                  "dc/x",
      "/x",                  "",                  "x//y"};
  for (const std::string& g : globs) {
    const Set set = Compile(std::vector<std::string>{g});
    for (const std::string& p : paths) {
      EXPECT_EQ(set.Match(p).has_value(), Match(p, std::vector<std::string>{g}).has_value()) << g << " on " << p;
    }
  }
}

TEST(PathGlob, FirstMatchingGlobInListOrderIsReturned) {
  const std::vector<std::string> globs{"**/*.go", "src/**", "src/**/*.go"};
  const Set set = Compile(globs);
  struct Want {
    std::string path;
    std::optional<std::string> glob;
  };
  for (const Want& w : std::vector<Want>{
           {"src/a.go", "**/*.go"},
           {"src/a.txt", "src/**"},
           {"lib/a.txt", std::nullopt},
       }) {
    const auto compiled = set.Match(w.path);
    EXPECT_EQ(compiled ? std::optional<std::string>(*compiled) : std::nullopt, w.glob) << w.path;
    EXPECT_EQ(Match(w.path, globs), w.glob) << w.path;
  }
}

TEST(PathGlob, MalformedGlobNeverMatchesAndLeavesLaterGlobsWorking) {
  const std::vector<std::string> globs{"src/[", "**/[a-/**", "**/x/**/[a", "[", "**/*.txt"};
  const Set set = Compile(globs);
  for (const std::string path : {"src/[", "q/[a-/r", "x/[a", "[", "a/b.c"}) {
    EXPECT_FALSE(set.Match(path).has_value()) << path;
    EXPECT_FALSE(Match(path, globs).has_value()) << path;
  }
  EXPECT_EQ(set.Match("a/b.txt"), "**/*.txt");
  EXPECT_EQ(Match("a/b.txt", globs), "**/*.txt");
}

TEST(PathGlob, EmptySetMatchesNothing) {
  EXPECT_FALSE(Set().Match("a").has_value());
  EXPECT_FALSE(Compile({}).Match("a").has_value());
  EXPECT_FALSE(Match("a", {}).has_value());
}

// The compiled set rules a glob out by comparing its literal end with the
// path's end, byte for byte, so an escape there defeats the compiled form.
TEST(PathGlob, CompiledSetComparesLiteralEndsByteForByte) {
  const std::vector<std::string> globs{"*.\\x"};
  EXPECT_EQ(Match("f.x", globs), "*.\\x");
  EXPECT_FALSE(Compile(globs).Match("f.x").has_value());
}

}  // namespace
}  // namespace tarvo::pathglob

// The shortcut that rules a path out by a literal run of the pattern must
// never change an answer of the shell match itself.
TEST(PathGlob, LiteralRunShortcutAgreesWithTheShellMatch) {
  const std::vector<std::string> patterns = {
      "**/node_modules/**", "src/*.min.js", "*_test.go", "a?c/d*e", "[xy]]y/z*", "a]b*", "[^a]bc*", "x[a-c]yz*", "*",
      "**", "dist/**/*.map", "a*b*c"};
  const std::vector<std::string> paths = {
      "node_modules/x",    "a/node_modules/b/c", "src/app.min.js", "src/app.js", "pkg/x_test.go", "abc/dxe",
      "abc/de",            "x]y/z1", "a]bc",               "xy/z",          "bbc",        "abc",           "xbyz",
      "xdyz",              "dist/a/b.map",        "aXbYc",         "ab",         "",              "a/b/c"};
  for (const auto& pat : patterns) {
    const auto p = tarvo::pathglob::Pattern::Whole(pat);
    for (const auto& path : paths) {
      const auto want = tarvo::base::path::match(pat, path);
      ASSERT_TRUE(want.ok()) << pat;
      EXPECT_EQ(p.Matches(path), *want) << pat << " vs " << path;
    }
  }
}
