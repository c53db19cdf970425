// What one concern of the Scala extractor offers the others: the walk of
// one file (decls.cpp, body.cpp), the DSL recognisers that run on the same
// tree (dsl.cpp), the Play routes files (play.cpp), the cross-file target
// rewrite (crossfile.cpp), the test references (testrefs.cpp), and the
// driver's steps (scala.cpp), each callable alone so that the benchmark can
// time it.
#pragma once

#include <tree_sitter/api.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/extractors/jvmsrc/jvmsrc.h"
#include "internal/extractors/scalaextractor/grammar.h"
#include "internal/extractors/tsutil/syntax_errors.h"

namespace tarvo::scalaextractor {

// ---------------------------------------------------------------------------
// The declaration and body walk of one file (decls.cpp, body.cpp).

// The file's facts in the order they were made, and its package as the walk
// leaves it after the whole file ("" without a package clause).
struct fileWalk {
  FactVec facts;
  std::string pkg;
  // The tree held an error or a missing node: what the grammar could not
  // place may be missing from facts.
  tsutil::Damage syntaxErrors;
};
fileWalk walkFileAST(TSNode root, std::string_view src, std::string_view rel);

// ---------------------------------------------------------------------------
// The DSL recognisers of one file (dsl.cpp and its siblings): Pekko/Akka
// routes, http4s routes, HTTP client calls, Slick tables, then topic
// constants.
FactVec dslFactsFrom(TSNode root, std::string_view src, std::string_view rel);

// ---------------------------------------------------------------------------
// Play routes files under <root>/conf (play.cpp).
FactVec extractPlayRoutes(std::string_view root, const std::vector<std::string>& files = {});
// The sbt sub-projects of a Play build among the walked files: each
// directory holding a conf/ directory beside an app/ one.
std::vector<std::string> playSubProjects(const std::vector<std::string>& files);

// ---------------------------------------------------------------------------
// The cross-file rewrite of call, type and import targets into the
// repository's own symbol names and directories (crossfile.cpp).
// filePackages maps a Scala file to the package its walk ended with.
void canonicalizeTargets(FactVec& facts, const jvmsrc::PackageIndex& index, const HashMap& filePackages);

// ---------------------------------------------------------------------------
// Test references of one test file (testrefs.cpp): zero or one fact.
FactVec testRefsFromFile(std::string_view src, std::string_view rel);

// ---------------------------------------------------------------------------
// The driver (scala.cpp).

bool detectByBuild(std::string_view root);

// One file's facts (walk, then DSL) and package; empty when the grammar is
// refused.
fileWalk extractFileFacts(std::string_view src, std::string_view rel);

struct scalaFilePass {
  FactVec facts;
  std::set<std::string> dirs;  // every selected file's directory
  HashMap filePackages;
  // The package clauses of the files read, by path (views into the list
  // the pass was given).
  jvmsrc::KnownPackages packages;
};
scalaFilePass runFilePass(const base::Context& ctx, std::string_view root, const std::vector<std::string>& scalaFiles);
// The Play routes, target rewrite, IO propagation and module facts, in byte
// order of the directories.
void runCrossFilePass(scalaFilePass& pass, std::string_view root, const jvmsrc::PackageIndex& index,
                      const std::vector<std::string>& files = {});

}  // namespace tarvo::scalaextractor
