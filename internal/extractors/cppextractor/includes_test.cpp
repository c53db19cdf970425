/*
 * Checks how include spellings are matched against a fixed list of repository paths and what is
 * then built from the matches. The first test asks the index for single includes. The second
 * parses a small source, rewrites its dependency facts through the same kind of index, and builds
 * a directory graph from the facts as they stood before the rewrite. The last feeds edges to the
 * graph by hand, so it needs neither parser nor index.
 */
#include "internal/extractors/cppextractor/includes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvo::cppextractor {
namespace {

// util.h sits in three directories, so the bare name picks none of them by itself; the ambiguity
// cases rely on that. No config.h is listed, and adding src/config.h would turn the misses
// expected below into matches.
const std::vector<std::string> kFiles = {
    "src/main.c",       "src/util.h",  "lib/args.h", "lib/args.c", "include/mylib/api.h",
    "a/util.h",         "b/util.h",    "c/x.c",      "a/y.c",      "include/net/socket.h",
};

TEST(CppIncludes, ResolveAgainstTheHeaderIndex) {
  const headerPathIndex index = buildHeaderPathIndex(kFiles);
  struct Case {
    std::string file, include, style, want;
  };
  // The wanted value is the directory of the header, not its path, and an empty one means no
  // match. From src/main.c, "../lib/args.h" joins to src/../lib/args.h, which is lib/args.h, so
  // "lib" is wanted.
  const std::vector<Case> cases = {
      {"src/main.c", "stdio.h", "angle", ""},
      {"src/main.c", "vector", "angle", ""},
      {"src/main.c", "config.h", "quoted", ""},
      {"src/main.c", "util.h", "quoted", "src"},
      {"src/main.c", "mylib/api.h", "angle", "include/mylib"},
      {"c/x.c", "util.h", "quoted", ""},  // a/util.h and b/util.h share the name
      {"a/y.c", "util.h", "quoted", "a"},
      {"src/main.c", "../lib/args.h", "quoted", "lib"},
      {"src/main.c", "net/socket.h", "quoted", "include/net"},
      {"src/main.c", "./../lib//args.h", "quoted", "lib"},
      {"src/main.c", "", "quoted", ""},
      // Only names are compared: a path that climbs out or is absolute
      // names no repository header, and nothing is opened.
      {"src/main.c", "../../../etc/passwd", "quoted", ""},
      {"src/main.c", "/etc/passwd", "quoted", ""},
      {"src/main.c", "/src/util.h", "quoted", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + c.include);
    EXPECT_EQ(index.resolve(c.file, c.include, c.style), c.want);
  }
}

TEST(CppIncludes, DependencyFactsAreRewrittenOrDropped) {
  static const macroTable none;
  const FactVec walked = extractFileAST(
      "#include <stdio.h>\n#include \"config.h\"\n#include \"util.h\"\n#include \"../lib/args.h\"\n"
      "#include \"../../../etc/passwd\"\n#include \"/etc/passwd\"\n",
      "src/main.c", "c", none);
  const headerPathIndex index = buildHeaderPathIndex(kFiles);
  const FactVec got = resolveIncludeDependencies(walked, index);
  std::vector<std::string> lines;
  for (const facts::Fact& f : got) {
    lines.push_back(std::string(f.name) + " " + std::string(f.PropString("source")) + " " +
                    std::string(f.Rels().at(0).target));
  }
  // Six includes go in and five facts are expected, in source order: stdio.h leaves none, while a
  // quoted include without a match stays as external with its written path as the target.
  EXPECT_THAT(lines, ::testing::ElementsAre("src -> config.h external config.h", "src -> util.h internal src",
                                            "src -> ../lib/args.h internal lib",
                                            "src -> ../../../etc/passwd external ../../../etc/passwd",
                                            "src -> /etc/passwd external /etc/passwd"));

  // Built from the unrewritten facts, whose targets are still include paths, hence the index is
  // passed again.
  includeVisibility graph = buildIncludeVisibility(walked, index);
  EXPECT_TRUE(graph.reaches("src", "lib"));
  EXPECT_FALSE(graph.reaches("lib", "src"));
  EXPECT_TRUE(graph.allows("src", "src.main"));
  EXPECT_TRUE(graph.allows("src", "lib.parse_args"));
  EXPECT_FALSE(graph.allows("src", "parse_args"));
}

TEST(CppIncludes, ReachesFollowsChainsAndCycles) {
  includeVisibility g;
  g.addEdge("src", "lib");
  g.addEdge("lib", "util");
  g.addEdge("x", "y");
  g.addEdge("y", "x");
  EXPECT_TRUE(g.reaches("src", "util"));
  EXPECT_FALSE(g.reaches("util", "src"));
  EXPECT_TRUE(g.reaches("x", "x"));
  EXPECT_TRUE(g.reaches("x", "y"));
  // The target lies outside the x and y cycle, so the walk can end only by noticing that it has
  // been at both before.
  EXPECT_FALSE(g.reaches("x", "src"));
  // A long chain is walked without recursion.
  includeVisibility chain;
  for (int i = 0; i < 100000; ++i) chain.addEdge("d" + std::to_string(i), "d" + std::to_string(i + 1));
  EXPECT_TRUE(chain.reaches("d0", "d100000"));
}

}  // namespace
}  // namespace tarvo::cppextractor
