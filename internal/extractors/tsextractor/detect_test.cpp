/*
 * Checks how a directory is recognised as a TypeScript or JavaScript project and which grammar a
 * script file gets. Recognition is tested along three paths: marker files on disk, packages listed
 * in a package.json, and, where no marker exists, the balance of the file names handed to
 * DetectFiles. Tests that need a directory build a TempRepo of their own, write a small layout
 * that decides the question and pass its path to the function, so they share no state and can run
 * in any order.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "internal/extractors/tsextractor/extractor.h"
#include "internal/extractors/tsextractor/testutil.h"

namespace tarvo::tsextractor {
namespace {

using testing::TempRepo;

// Files("a", ".js", 3) gives a0.js, a1.js and a2.js; the prefix may hold a folder, as "vendor/a"
// does below.
std::vector<std::string> Files(const std::string& prefix, const std::string& ext, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i) + ext);
  return out;
}

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> lists) {
  std::vector<std::string> out;
  for (const auto& l : lists) out.insert(out.end(), l.begin(), l.end());
  return out;
}

TEST(TSRoot, RootWithTsconfigIsDetectedWithoutSources) {
  TempRepo repo;
  repo.Write("tsconfig.json", "{}");
  EXPECT_EQ(findTSRoot(repo.path()), repo.path());
  TSExtractor ts;
  // The file list is empty, so tsconfig.json on disk is the one thing that can make this true.
  EXPECT_TRUE(*ts.DetectFiles(repo.path(), {}));
  EXPECT_TRUE(*ts.Detect(repo.path()));
}

TEST(TSRoot, DeepFrontEndIsFoundOnlyBesideAJvmOrPythonBuild) {
  TempRepo repo;
  repo.Write("src/main/webapp/app/package.json", R"({"dependencies":{"react":"18"}})");
  // The manifest lies four levels down and is not found by itself; the same tree gives a root once
  // pom.xml stands beside src.
  EXPECT_FALSE(findTSRoot(repo.path()));
  repo.Write("pom.xml", "<project/>");
  EXPECT_EQ(findTSRoot(repo.path()), repo.path() + "/src/main/webapp/app");
}

TEST(TSRoot, DepthFirstInNameOrderBeatsAShallowerLaterSibling) {
  TempRepo repo;
  repo.Write("a/x/tsconfig.json", "{}");
  repo.Write("b/tsconfig.json", "{}");
  // A level-by-level search would return b, which is one level down; the expected a/x is two
  // levels down but comes first by name.
  EXPECT_EQ(findTSRoot(repo.path()), repo.path() + "/a/x");
}

TEST(TSRoot, SkipsDotAndBuildDirectories) {
  TempRepo repo;
  repo.Write("node_modules/x/tsconfig.json", "{}");
  repo.Write(".cache/tsconfig.json", "{}");
  repo.Write("dist/tsconfig.json", "{}");
  EXPECT_FALSE(findTSRoot(repo.path()));
}

TEST(TSRoot, PackageJsonMarksAPackageOnlyWithDeclaringKeysOrDependencies) {
  struct Case {
    const char* package_json;
    bool marker;
  };
  // The cases pin down that a key's presence counts, even with a null value, while an empty
  // dependency object does not. A top-level array or malformed JSON means no marker rather than an
  // error.
  const Case cases[] = {
      {R"({"name":"x","private":true})", false},
      {R"({"name":"x","type":"module"})", true},
      {R"({"name":"x","main":null})", true},
      {R"({"devDependencies":{"eslint":"9"}})", true},
      {R"({"devDependencies":{}})", false},
      {R"({"dependencies":{"typescript":"5"}})", true},
      {R"(["typescript"])", false},
      {"{not json", false},
  };
  for (const Case& c : cases) {
    // A fresh directory for each case keeps one manifest from deciding the next.
    TempRepo repo;
    repo.Write("package.json", c.package_json);
    EXPECT_EQ(hasTSMarkers(repo.path()), c.marker) << c.package_json;
  }
}

TEST(TSRoot, RailsImportmapIsAMarker) {
  TempRepo repo;
  repo.Write("config/importmap.rb", "pin 'app'");
  EXPECT_TRUE(hasTSMarkers(repo.path()));
}

TEST(PkgDependency, LooksInDependenciesThenDevDependencies) {
  TempRepo repo;
  repo.Write("package.json", R"({"dependencies":{"react":"18"},"devDependencies":{"next":"14"},"peer":{"vue":"3"}})");
  EXPECT_TRUE(hasPkgDependency(repo.path(), "react"));
  EXPECT_TRUE(hasPkgDependency(repo.path(), "next"));
  EXPECT_FALSE(hasPkgDependency(repo.path(), "vue"));
  EXPECT_FALSE(hasPkgDependency(repo.path() + "/missing", "react"));
  // The second write replaces the manifest. A list that contains the name is not a dependency
  // object, so react is no longer found.
  repo.Write("package.json", R"({"dependencies":["react"]})");
  EXPECT_FALSE(hasPkgDependency(repo.path(), "react"));
}

// A manifest is read only as a regular file of the directory: a link to one
// outside is not followed, and a FIFO is never opened (it would block).
TEST(PkgDependency, ReadsOnlyARegularManifestInsideTheDirectory) {
  TempRepo outside, repo;
  outside.Write("package.json", R"({"dependencies":{"react":"18"}})");
  // Writing a file creates the app directory, which must exist before a link can be placed in it.
  repo.Write("app/.keep", "");
  ASSERT_EQ(::symlink((outside.path() + "/package.json").c_str(), (repo.path() + "/app/package.json").c_str()), 0);
  // Shows that the link's target does list react, so the false on the next line comes from the
  // link and not from the content.
  EXPECT_TRUE(hasPkgDependency(outside.path(), "react"));
  EXPECT_FALSE(hasPkgDependency(repo.path() + "/app", "react"));
  ASSERT_EQ(::mkfifo((repo.path() + "/package.json").c_str(), 0600), 0);
  EXPECT_FALSE(hasPkgDependency(repo.path(), "react"));
}

TEST(DetectFiles, DecidesFromFileNamesWithoutMarkers) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    bool want;
  };
  // The comparison is strict: 10 against 10 fails and 11 against 10 passes. Go and Python with 2
  // files each stay separate, so 3 scripts beat both, whereas 2 .cc and 1 .hpp add up to 3 and
  // tie.
  const Case cases[] = {
      {"10 js against 10 py is a tie", Concat({Files("a", ".js", 10), Files("p", ".py", 10)}), false},
      {"11 js outnumber 10 py", Concat({Files("a", ".js", 11), Files("p", ".py", 10)}), true},
      {"minified files never count", Concat({Files("a", ".min.js", 11), Files("p", ".py", 1)}), false},
      {"cjs files count", Concat({Files("a", ".cjs", 2), Files("p", ".py", 1)}), true},
      {"each other language separately", Concat({Files("a", ".js", 3), Files("g", ".go", 2), Files("p", ".py", 2)}),
       true},
      {"languages of several extensions count together", Concat({Files("a", ".js", 3), Files("c", ".cc", 2),
                                                               Files("h", ".hpp", 1)}),
       false},
      {"vendored scripts are not counted", Concat({Files("vendor/a", ".js", 5), Files("p", ".py", 1)}), false},
      {"a TypeScript file in a build segment", {"web/dist/app.ts"}, false},
      {"a TypeScript file in sources", {"web/src/app.ts"}, true},
      {"upper-case extension", {"web/src/App.TSX"}, true},
      {"a lone GraphQL document", {"schema/api.graphql"}, true},
      {"a GraphQL document of a dependency", {"node_modules/x/schema.graphql"}, false},
      {"a GraphQL document of a build", {"dist/schema.gql"}, false},
      {"a GraphQL document in upper case", {"src/schema.GRAPHQL"}, true},
      {"nothing", {"README.md"}, false},
  };
  // The directory stays empty, so one instance serves all cases and the file names alone decide.
  TempRepo repo;
  TSExtractor ts;
  for (const Case& c : cases) {
    EXPECT_EQ(*ts.DetectFiles(repo.path(), c.files), c.want) << c.what;
  }
}

TEST(Grammar, TsxExactlyForTsxAndJsxNames) {
  EXPECT_TRUE(tsxFile("src/Widget.tsx"));
  EXPECT_TRUE(tsxFile("src/widget.jsx"));
  EXPECT_FALSE(tsxFile("src/widget.js"));
  // The grammar choice is case-sensitive, although DetectFiles above accepts App.TSX.
  EXPECT_FALSE(tsxFile("src/widget.TSX"));
  EXPECT_FALSE(tsxFile("src/widget.mjs"));
  // Addresses are compared: the two grammars have separate kind tables, and tsKindsFor hands out
  // the same object as tsutil::KindsFor.
  EXPECT_NE(&tsKindsFor(true), &tsKindsFor(false));
  EXPECT_EQ(&tsKindsFor(true), &tsutil::KindsFor(tsGrammarLanguage(true)));
}

}  // namespace
}  // namespace tarvo::tsextractor
