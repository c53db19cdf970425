/*
 * Pins the attribution rules step by step: cutting a path to its directory, removing the
 * repository prefix, telling test modules from production ones, and climbing to the nearest known
 * module. Later tests cover relative imports and symbol names, which work on plain strings. FactAt
 * supplies facts with a file and repository, Module supplies module facts, and most tests run a
 * table of cases whose input is printed on failure.
 */
#include "internal/explainers/common/modules.h"

#include <gtest/gtest.h>

#include "internal/explainers/common/testutil.h"

namespace tarvo::explainers::common {
namespace {

using testing::Module;

// Uses kind "symbol" so that resolveModuleDir skips its dependency step, which would try the file
// path itself as a module name.
facts::Fact FactAt(std::string_view file, std::string_view repo = "") {
  facts::Fact f;
  f.kind = "symbol";
  f.name = "x";
  f.file = file;
  f.repo = repo;
  return f;
}

TEST(FileDir, CutsAtTheLastSlash) {
  struct Case {
    // "main.py" and "" have no slash and give "."; "/main.py" has its slash at index 0, so the
    // part before it is empty.
    std::string_view path, want;
  } cases[] = {
      {"app/models/user.rb", "app/models"}, {"main.py", "."}, {"/main.py", ""}, {"a/", "a"}, {"", "."},
  };
  for (const Case& c : cases) EXPECT_EQ(FileDir(c.path), c.want) << c.path;
}

TEST(ModuleDir, DropsTheRepositoryPrefixOnly) {
  EXPECT_EQ(ModuleDir(FactAt("billing/app/models/invoice.rb", "billing")), "app/models");
  // The repository name is only part of the first segment here, so nothing is removed.
  EXPECT_EQ(ModuleDir(FactAt("billingx/app/a.rb", "billing")), "billingx/app");
  EXPECT_EQ(ModuleDir(FactAt("app/a.rb")), "app");
  EXPECT_EQ(ModuleDirCandidates(FactAt("billing/app/models/invoice.rb", "billing")),
            (std::vector<std::string>{"billing/app/models", "app/models"}));
  // Without a repository both directories are equal, and the candidate is listed once.
  EXPECT_EQ(ModuleDirCandidates(FactAt("main.py")), (std::vector<std::string>{"."}));
}

TEST(IsTestModule, RoleDecidesElseThePath) {
  // An explicit "production" or "tooling" overrules a name that looks like a test path, while the
  // unknown role "other" leaves the decision to the name.
  struct Case {
    std::string_view name, role;
    bool want;
  } cases[] = {
      {"src", "test", true},          {"test", "production", false}, {"test", "tooling", false},
      {"test", "", true},             {"src", "", false},            {"tests/unit", "other", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsTestModule(Module(c.name, c.role)), c.want) << c.name << " " << c.role;
  facts::Fact odd = Module("test");
  // An integer role is no string, so the name "test" decides.
  odd.SetProp("module_role", int64_t{1});
  EXPECT_TRUE(IsTestModule(odd));
}

TEST(ModuleNameSets, SplitsByRoleAndKeepsSharedNamesInBoth) {
  facts::Store store;
  store.Add({Module("src/app"), Module("test"), Module("lib"), Module("lib", "test")});
  const ModuleSets sets = ModuleNameSets(store);
  EXPECT_EQ(sets.production, (NameSet{"src/app", "lib"}));
  EXPECT_EQ(sets.test, (NameSet{"test", "lib"}));
}

// For "billing/app/models/i.rb" the candidates are "billing/app/models" and "app/models", and the
// second is a module. For "billing/zzz/i.rb" neither candidate nor an ancestor is known, so the
// last one, "zzz", comes back.
TEST(ResolveModule, PrefersTheDirectoryThenAncestorsThenTheLastCandidate) {
  const NameSet prod{"src/app", "app/models"};
  const NameSet test{"spec"};
  struct Case {
    std::string_view file, repo, want;
  } cases[] = {
      {"main.py", "", "."},                        // root file, no module "."
      {"src/app/util/x.ts", "", "src/app"},        // parent module
      {"src/app/x.ts", "", "src/app"},             // own module
      {"spec/models/a_spec.rb", "", "spec"},       // test module is known too
      {"other/deep/x.ts", "", "other/deep"},       // nothing known
      {"billing/app/models/i.rb", "billing", "app/models"},
      {"billing/zzz/i.rb", "billing", "zzz"},      // falls back to the last candidate
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolveModuleDir(prod, test, FactAt(c.file, c.repo)), c.want) << c.file;
  }
  EXPECT_EQ(ResolveModule(prod, test, "src/app/util/x.ts"), "src/app");
  EXPECT_EQ(ResolveModule(prod, test, "main.py"), ".");
}

TEST(NearestModule, EmptyOrInputWhenNothingIsKnown) {
  const NameSet prod{"a"};
  const NameSet test{"t/x"};
  EXPECT_EQ(nearestModuleOrEmpty("a/b/c", prod, test), "a");
  // The test set is searched along with the production set, and a name of two segments can match.
  EXPECT_EQ(nearestModuleOrEmpty("t/x/y", prod, test), "t/x");
  EXPECT_EQ(nearestModuleOrEmpty("z/y", prod, test), "");
  EXPECT_EQ(nearestModule("z/y", prod, test), "z/y");
}

TEST(ResolveRelativeImport, ResolvesDotSegments) {
  // A dir of "." is kept as an ordinary segment, hence "./x" from "." and "./x"; only the target's
  // dots are interpreted.
  struct Case {
    std::string_view dir, target, want;
  } cases[] = {
      {"app/models", "./user", "app/models/user"},
      {"app/models", "../lib/x", "app/lib/x"},
      {"a", "../../b", "b"},
      {".", "./x", "./x"},
      {"", "./x", "/x"},
      {"app/web", "../shared", "app/shared"},
      {"app", "lodash", "lodash"},
      {"app", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveRelativeImport(c.dir, c.target), c.want) << c.dir << " " << c.target;
}

TEST(SymbolModule, LongestKnownPrefixElseFirstDot) {
  const NameSet mods{"app/models", "app"};
  EXPECT_EQ(SymbolModuleIn("app/models.User.save", mods), "app/models");
  // With no known modules the name is cut at its first dot, which here gives the same result.
  EXPECT_EQ(SymbolModuleIn("app/models.User.save", {}), "app/models");
  EXPECT_EQ(SymbolModuleIn("app.x.y", NameSet{"app.x"}), "app.x");
  EXPECT_EQ(SymbolModuleIn(".x", NameSet{""}), "");  // never cut at the first character
  EXPECT_EQ(SymbolModule("Main"), "Main");
}

}  // namespace
}  // namespace tarvo::explainers::common
