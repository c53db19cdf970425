// The go.mod, package.json, Gemfile and pubspec.yaml readers with their lock
// parsers, each on a small manifest written per test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/engine/testutil.h"
#include "internal/extractors/manifestextractor/manifest.h"

namespace tarvo::manifestextractor {
namespace {

using engine::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// One entry as "name|constraint|resolved|dev|unread", for compact tables.
std::vector<std::string> rdrRows(const DepList& deps) {
  // Empty fields keep their bars, so "x||||" is an entry with a name and nothing else.
  std::vector<std::string> out;
  for (const auto& d : deps)
    out.push_back(d.Name + "|" + d.Constraint + "|" + d.Resolved + "|" + (d.Dev ? "dev" : "") + "|" + d.LockUnread);
  return out;
}

// Writes the manifest and runs the reader on a context of its own. A lock file has to be in dir
// before the call, since the reader looks for it during the call. Each entry is also checked to
// carry the manifest path.
DepList rdrRead(ManifestReader reader, const TempDir& dir, const std::string& manifest, const std::string& content) {
  dir.Write(manifest, content);
  readCtx ctx(dir.path());
  DepList got = reader(ctx, manifest);
  for (const auto& d : got) EXPECT_EQ(d.Manifest, manifest);
  return got;
}

TEST(ManifestGoMod, DirectRequirementsPinnedByTheirVersion) {
  TempDir dir;
  // Only two lines count as direct requirements: the single-line form and the first one in the
  // plain block. The "// indirect" line, the commented line, the one with a tab between path and
  // version, the block whose opening line has a comment, and the replace line all give nothing.
  const auto got = rdrRead(readGoMod, dir, "svc/go.mod",
                           "module example.com/svc\n\ngo 1.22\n\n"
                           "require example.com/single v0.3.0 // why\n"
                           "require (\n"
                           "\tgithub.com/a/direct v1.2.3\n"
                           "\tgithub.com/b/indirect v0.1.0 // indirect\n"
                           "\t// github.com/c/commented v1.0.0\n"
                           "\tgithub.com/d/tabbed\tv1.0.0\n"
                           "\n"
                           ")\n"
                           "require ( // tools\n"
                           "\tgithub.com/e/unread v1.0.0\n"
                           ")\n"
                           "replace github.com/a/direct => ../direct\n");
  // The version stands in both columns because a go.mod requirement serves as its own resolved
  // version.
  EXPECT_THAT(rdrRows(got), ElementsAre("example.com/single|v0.3.0|v0.3.0||", "github.com/a/direct|v1.2.3|v1.2.3||"));
  EXPECT_EQ(got[0].Ecosystem, "go");
}

TEST(ManifestPackageJSON, DependenciesThenDevWithLockVersions) {
  TempDir dir;
  // Holds both lock layouts at once. For zeta the "packages" entry 2.0.0 wins over 1.0.0 in
  // "dependencies", while "old" is found in the latter alone. The copy of "nested" below zeta is
  // not a top-level install, so it must not resolve the project's own "nested".
  dir.Write("package-lock.json", R"({
    "packages": {
      "": {"version": "0.0.1"},
      "node_modules/zeta": {"version": "2.0.0"},
      "node_modules/@s/pkg": {"version": "1.5.0"},
      "node_modules/zeta/node_modules/nested": {"version": "9.9.9"},
      "packages/ws": {"version": "3.0.0"}
    },
    "dependencies": {"zeta": {"version": "1.0.0"}, "old": {"version": "0.4.0"}}
  })");
  const auto got = rdrRead(readPackageJSON, dir, "package.json", R"({
    "name": "app", "scripts": {"x": 1},
    "devDependencies": {"nested": "*", "old": "^0.4"},
    "dependencies": {"zeta": "^2", "@s/pkg": "~1.5.0", "alpha": "file:../a"}
  })");
  // Runtime dependencies come before dev ones although the document lists them the other way
  // round, and each group is in name order, with "@s/pkg" first.
  EXPECT_THAT(rdrRows(got), ElementsAre("@s/pkg|~1.5.0|1.5.0||", "alpha|file:../a|||", "zeta|^2|2.0.0||",
                                        "nested|*||dev|", "old|^0.4|0.4.0|dev|"));
  EXPECT_EQ(got[0].Ecosystem, "npm");
}

TEST(ManifestPackageJSON, UndecodableDocumentsGiveNothing) {
  // Covers broken JSON, a document that is not an object, a dependency list of the wrong type, a
  // version that is not a string, and an empty file. One bad value empties the whole result, not
  // just its own entry.
  for (const char* content : {"{", "[1]", R"({"dependencies": ["a"]})", R"({"dependencies": {"a": 1}})", ""}) {
    TempDir dir;
    EXPECT_THAT(rdrRead(readPackageJSON, dir, "package.json", content), IsEmpty()) << content;
  }
  // An unreadable lock gives no map at all, which callers can tell apart from a lock without
  // packages. A version that is a number counts as unreadable too.
  EXPECT_FALSE(npmLock("nope").has_value());
  EXPECT_FALSE(npmLock(R"({"packages": {"node_modules/a": {"version": 1}}})").has_value());
}

TEST(ManifestYarnLock, ClassicAndBerryLayouts) {
  // The first version recorded for a name stays: lodash keeps 4.17.21 over the later 3.10.1, and
  // left-pad ignores its second version line. "__metadata" has no "@", so its version is not taken
  // for a package's.
  EXPECT_THAT(*yarnLock("# yarn lockfile v1\n\n"
                        "lodash@^4.17.0, lodash@^4.17.21:\n"
                        "  version \"4.17.21\"\n"
                        "  resolved \"https://x\"\n"
                        "lodash@^3.0.0:\n"
                        "  version \"3.10.1\"\n"
                        "\"@babel/core@^7.0.0\":\n"
                        "  version \"7.24.0\"\n"
                        "\"left-pad@npm:^1.3.0\":\n"
                        "  version: 1.3.0\n"
                        "  version: 9.0.0\n"
                        "__metadata:\n"
                        "  version: 8\n"),
              UnorderedElementsAre(Pair("lodash", "4.17.21"), Pair("@babel/core", "7.24.0"),
                                   Pair("left-pad", "1.3.0")));
  struct Case {
    const char* spec;
    const char* name;
  };
  // The name ends at the first "@" after the first character, so the leading "@" of a scope does
  // not split it and "a@patch:a@1#x" gives "a". Without such an "@" the result is empty.
  const Case cases[] = {{"lodash@^4", "lodash"},    {" \"@s/p@npm:^1\" ", "@s/p"}, {"@s/p", ""},
                        {"\"\"", ""},               {"noversion", ""},          {"a@patch:a@1#x", "a"},
                        {":odd@1", ":odd"}};
  for (const auto& c : cases) EXPECT_EQ(yarnSpecName(c.spec), c.name) << c.spec;
}

TEST(ManifestGemfile, NamesConstraintsDevAndLock) {
  TempDir dir;
  // The GIT and GEM blocks both have a "specs:" list, and both count. racc's line at six spaces is
  // a dependency of nokogiri, not a locked version. Of the two nokogiri lines the first is kept,
  // platform suffix included, and "extra" lies outside any specs list.
  dir.Write("Gemfile.lock",
            "GIT\n  remote: https://x\n  specs:\n    mygit (0.1.0)\n\n"
            "GEM\n  remote: https://rubygems.org/\n  specs:\n"
            "    nokogiri (1.16.0-x86_64-linux)\n      racc (~> 1.4)\n"
            "    nokogiri (1.16.0)\n    rails (7.1.3)\n    racc (1.7.3)\n\n"
            "DEPENDENCIES\n  rails (~> 7.0)\n    extra (9.9)\n");
  // The Gemfile sits one directory below its lock, so the versions also show that the lock is
  // found in a parent. The mygit line has a comma inside its quoted URL, and the empty name gives
  // no entry.
  const auto got = rdrRead(readGemfile, dir, "app/Gemfile",
                           "source 'https://rubygems.org'\n"
                           "gem 'rails', '~> 7.0', '>= 7.0.1' # framework\n"
                           "gem \"mygit\", git: \"https://github.com/x/y, z\"\n"
                           "gem 'rspec', group: :test\n"
                           "gem 'pry', :group => :development, require: false\n"
                           "gem 'nokogiri', require: false\n"
                           "group :development do\n  gem 'rubocop'\nend\n"
                           "gem ''\n"
                           "gem 'x' # :test in a comment\n"
                           "gemspec\n");
  // rubocop is not marked dev, because the flag comes from the gem's own line and not from the
  // group block around it. "x" is not dev either, since ":test" stands in its comment.
  EXPECT_THAT(rdrRows(got), ElementsAre("rails|~> 7.0|7.1.3||", "mygit||0.1.0||", "rspec|||dev|", "pry|||dev|",
                                        "nokogiri||1.16.0-x86_64-linux||", "rubocop||||", "x||||"));
  EXPECT_EQ(got[0].Ecosystem, "rubygems");
  // An empty argument between two commas is kept, while one after the last comma is dropped.
  EXPECT_THAT(splitRubyArgs("'a', \"b,c\" , , 'd'"), ElementsAre("'a'", "\"b,c\"", "", "'d'"));
  EXPECT_THAT(splitRubyArgs("'a',"), ElementsAre("'a'"));
}

TEST(ManifestPubspec, DirectDependenciesOfTheTwoSections) {
  TempDir dir;
  // http appears twice and the first version, 1.2.1, must win. The "sdks" section uses the same
  // two-space indent but holds no package.
  dir.Write("pubspec.lock",
            "packages:\n  http:\n    dependency: \"direct main\"\n    version: \"1.2.1\"\n"
            "  mocktail:\n    version: \"1.0.3\"\n  http:\n    version: \"0.1.0\"\n"
            "sdks:\n  dart: \">=3.0.0 <4.0.0\"\n");
  // The flutter entry, the nested "sdk" line, the comment and the line without a colon all give
  // nothing. hosted_pkg keeps an empty constraint because its version is nested deeper, and
  // dependency_overrides must not replace or repeat http.
  const auto got = rdrRead(readPubspec, dir, "pubspec.yaml",
                           "name: app\n"
                           "environment:\n  sdk: '>=3.0.0 <4.0.0'\n"
                           "dependencies:\n"
                           "  flutter:\n    sdk: flutter\n"
                           "  # a comment\n"
                           "  http: ^1.2.0\n"
                           "  hosted_pkg:\n    hosted: https://x\n    version: ^2.0.0\n"
                           "  quoted: \"1.0.0\"\n"
                           "  nocolon\n"
                           "dev_dependencies:\n  mocktail: ^1.0.0\n"
                           "dependency_overrides:\n  http: 1.0.0\n");
  EXPECT_THAT(rdrRows(got), ElementsAre("http|^1.2.0|1.2.1||", "hosted_pkg||||", "quoted|1.0.0|||",
                                        "mocktail|^1.0.0|1.0.3|dev|"));
  EXPECT_EQ(got[0].Ecosystem, "pub");
}

}  // namespace
}  // namespace tarvo::manifestextractor
