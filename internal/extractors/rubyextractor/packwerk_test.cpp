/*
 * Runs parsePackwerk over small repositories written to a temporary folder and checks the
 * packages, module facts and stderr lines that come back. The parsing tests write packwerk.yml and
 * package.yml files, call packwerkParseLogged, then compare the detected flag, the facts in order
 * and the log. Packages are keyed by path, with "." for the root, while the root's fact is named
 * "root". The last test fills the packages map by hand, since ownerPackage needs only its
 * contents.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/extractors/rubyextractor/passes.h"
#include "internal/extractors/rubyextractor/resolve_testutil.h"

namespace tarvo::rubyextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

using PackwerkRepo = resolvetest::TempRepo;

// parsePackwerk with what it logged.
packwerkInfo packwerkParseLogged(const std::string& root, std::string& log) {
  ::testing::internal::CaptureStderr();
  // The capture has to be open before the parse and read straight after it: GetCapturedStderr also
  // ends the capture, and gtest allows only one stderr capture at a time.
  packwerkInfo info = parsePackwerk(root);
  log = ::testing::internal::GetCapturedStderr();
  return info;
}

// Keeps the order of info.facts, so an ElementsAre on the result checks the discovery order as
// well as the names.
std::vector<std::string> packwerkNames(const packwerkInfo& info) {
  std::vector<std::string> names;
  for (const facts::Fact& f : info.facts) names.emplace_back(f.name);
  return names;
}

TEST(Packwerk, NoConfigMeansNoPackages) {
  PackwerkRepo repo("packwerk-none");
  // A package.yml alone is not enough: without packwerk.yml nothing is detected and nothing is
  // logged.
  repo.Write("package.yml", "enforce_privacy: true\n");
  std::string log;
  const packwerkInfo info = packwerkParseLogged(repo.root(), log);
  EXPECT_FALSE(info.detected);
  EXPECT_TRUE(info.packages.empty());
  EXPECT_TRUE(info.facts.empty());
  EXPECT_EQ(log, "");
}

TEST(Packwerk, DefaultPathsFindRootAndPackages) {
  PackwerkRepo repo("packwerk-defaults");
  repo.Write("packwerk.yml", "exclude:\n  - vendor/**\n");
  repo.Write("package.yml", "enforce_privacy: true\nmetadata:\n  no_circular_dependencies: true\n  owner: x\n");
  repo.Write("packages/billing/package.yml",
             "enforce_dependencies: true\ndependencies:\n  - packages/users\n  - .\n");
  // An empty package.yml still makes a package; a folder without one, such as packages/notes
  // below, does not.
  repo.Write("packages/users/package.yml", "");
  repo.Write("packages/notes/README.md", "no package here\n");
  repo.Write("packs/other/package.yml", "");
  std::string log;
  const packwerkInfo info = packwerkParseLogged(repo.root(), log);
  EXPECT_TRUE(info.detected);
  EXPECT_THAT(log, HasSubstr("[ruby-extractor] packwerk.yml detected\n"));
  EXPECT_THAT(log, HasSubstr("[ruby-extractor] found 3 packwerk packages\n"));
  ASSERT_THAT(packwerkNames(info), ElementsAre("root", "packages/billing", "packages/users"));

  const facts::Fact& root = info.facts[0];
  EXPECT_EQ(root.kind, "module");
  EXPECT_EQ(root.file, "package.yml");
  EXPECT_EQ(root.line, 0);
  EXPECT_EQ(root.PropString("language"), "ruby");
  EXPECT_EQ(root.PropString("framework"), "rails");
  EXPECT_EQ(root.PropString("module_role"), "production");
  EXPECT_TRUE(root.PropBool("packwerk"));
  EXPECT_TRUE(root.PropBool("enforce_privacy"));
  EXPECT_FALSE(root.PropBool("enforce_dependencies"));
  // The flag is absent from package.yml, yet the prop must be present on the fact with the value
  // false.
  ASSERT_NE(root.Prop("enforce_dependencies"), nullptr);
  EXPECT_TRUE(root.PropBool("no_circular_dependencies"));
  EXPECT_TRUE(root.Rels().empty());

  const facts::Fact& billing = info.facts[1];
  EXPECT_EQ(billing.file, "packages/billing/package.yml");
  EXPECT_TRUE(billing.PropBool("enforce_dependencies"));
  // Unlike the two enforce flags, this prop is left out altogether when package.yml has no
  // metadata for it.
  EXPECT_EQ(billing.Prop("no_circular_dependencies"), nullptr);
  // The written dependency "." becomes "root" here, so that the relation points at the name of the
  // root fact. The package record checked below keeps the "." as written.
  EXPECT_THAT(billing.Rels(), ElementsAre(facts::Relation{"depends_on", "packages/users"},
                                          facts::Relation{"depends_on", "root"}));

  const packwerkPackage& pkg = info.packages.at("packages/billing");
  EXPECT_EQ(pkg.path, "packages/billing");
  EXPECT_TRUE(pkg.enforceDependencies);
  EXPECT_FALSE(pkg.enforcePrivacy);
  EXPECT_THAT(pkg.dependencies, ElementsAre("packages/users", "."));
  EXPECT_TRUE(info.packages.at(".").enforcePrivacy);
  EXPECT_TRUE(info.isPackage("."));
  // Only exact package paths count: "packages" is merely the parent folder of two of them.
  EXPECT_FALSE(info.isPackage("packages"));
  EXPECT_FALSE(info.isPackage("packs/other"));
}

TEST(Packwerk, BadFilesAreReportedAndSkipped) {
  PackwerkRepo repo("packwerk-bad");
  repo.Write("packwerk.yml", "package_paths:\n  - \"packs/[\"\n  - packs/*\n");
  // Five ways for a package.yml to be refused: a word that is not a boolean, "yes" where a boolean
  // is wanted, a single string where a list is wanted, an unclosed list, and a list at the top
  // level.
  repo.Write("packs/a/package.yml", "enforce_privacy: strict\n");
  repo.Write("packs/b/package.yml", "enforce_dependencies: yes\n");
  repo.Write("packs/c/package.yml", "dependencies: packs/a\n");
  repo.Write("packs/d/package.yml", "dependencies: [unclosed\n");
  repo.Write("packs/e/package.yml", "- a list\n");
  repo.Write("packs/ok/package.yml", "enforce_privacy: false\n");
  std::string log;
  const packwerkInfo info = packwerkParseLogged(repo.root(), log);
  EXPECT_THAT(log, HasSubstr("[ruby-extractor] error globbing packs/[: syntax error in pattern\n"));
  // The count covers the package files found, before they are parsed: six here, although five of
  // them fail and only packs/ok yields a fact.
  EXPECT_THAT(log, HasSubstr("[ruby-extractor] found 6 packwerk packages\n"));
  for (const char* pkg : {"a", "b", "c", "d", "e"}) {
    const std::string file = repo.root() + "/packs/" + pkg + "/package.yml";
    EXPECT_THAT(log, HasSubstr("[ruby-extractor] error parsing " + file + ": line ")) << pkg;
  }
  EXPECT_THAT(log, HasSubstr("/packs/a/package.yml: line 1: enforce_privacy: "));
  EXPECT_THAT(packwerkNames(info), ElementsAre("packs/ok"));
  EXPECT_FALSE(info.isPackage("packs/a"));
}

TEST(Packwerk, UnparsableConfigTurnsPackwerkOff) {
  PackwerkRepo repo("packwerk-bad-config");
  // A string where a list is expected rejects the whole config. The file exists, so detected stays
  // true, but no package search follows and no "found" line is logged.
  repo.Write("packwerk.yml", "package_paths: packs/*\n");
  repo.Write("packs/a/package.yml", "");
  std::string log;
  const packwerkInfo info = packwerkParseLogged(repo.root(), log);
  EXPECT_TRUE(info.detected);
  EXPECT_TRUE(info.packages.empty());
  EXPECT_TRUE(info.facts.empty());
  EXPECT_THAT(log, HasSubstr("[ruby-extractor] error parsing packwerk.yml: line 1: package_paths: expected a list"));
  EXPECT_THAT(log, Not(HasSubstr("found")));
}

TEST(Packwerk, GlobMatchesStayInsideTheRepository) {
  PackwerkRepo outside("packwerk-outside");
  outside.Write("pkg/package.yml", "");
  PackwerkRepo repo("packwerk-inside");
  // The other repository's folder name, used to build a "../" pattern that points out of this one.
  const std::string sibling = std::filesystem::path(outside.root()).filename().string();
  repo.Write("packwerk.yml",
             "package_paths:\n  - packs/*\n  - packs/a\n  - ./packs/*\n  - ../" + sibling + "/*\n"
             "  - /packs/b\n  - linked/*\n  - packs/*/sub\n");
  repo.Write("packs/a/package.yml", "");
  repo.Write("packs/b/package.yml", "");
  repo.Write("packs/b/sub/package.yml", "");
  // The link's target holds a package.yml, so packs/escape would show up as a package if links
  // were followed.
  std::filesystem::create_symlink(outside.root() + "/pkg", repo.root() + "/packs/escape");
  // Even a link that stays inside the repository is not followed; otherwise packs/a and packs/b
  // would appear again under linked/.
  std::filesystem::create_symlink(repo.root() + "/packs", repo.root() + "/linked");
  std::string log;
  const packwerkInfo info = packwerkParseLogged(repo.root(), log);
  // Each package once, however many patterns match it; nothing through a
  // link or outside the root.
  EXPECT_THAT(packwerkNames(info), ElementsAre("packs/a", "packs/b", "packs/b/sub"));
  EXPECT_THAT(log, HasSubstr("found 3 packwerk packages"));
}

TEST(Packwerk, OwnerPackageIsTheLongestPrefix) {
  packwerkInfo info;
  for (const char* p : {".", "packs/a", "packs/ab", "a"}) info.packages[p].path = p;
  // The prefix must end at a slash: "packs/abc/x.rb" begins with the text "packs/ab" but is not
  // under "packs/ab/", so it falls to the root. The path "packs/a" is not under "packs/a/" either
  // and also gets ".".
  struct Case {
    const char* file;
    const char* want;
  } cases[] = {
      {"packs/ab/x.rb", "packs/ab"}, {"packs/a/x.rb", "packs/a"}, {"packs/a/b/c.rb", "packs/a"},
      {"lib/x.rb", "."},             {"a/x.rb", "a"},             {"packs/abc/x.rb", "."},
      {"packs/a", "."},
  };
  for (const Case& c : cases) EXPECT_EQ(info.ownerPackage(c.file), c.want) << c.file;

  // With no "." entry there is nothing to fall back on, so a file outside the listed packages has
  // no owner and the result is empty.
  packwerkInfo noRoot;
  noRoot.packages["packs/a"].path = "packs/a";
  EXPECT_EQ(noRoot.ownerPackage("lib/x.rb"), "");
  EXPECT_EQ(noRoot.ownerPackage("packs/a/x.rb"), "packs/a");
  EXPECT_EQ(packwerkInfo{}.ownerPackage("x.rb"), "");
}

}  // namespace
}  // namespace tarvo::rubyextractor
