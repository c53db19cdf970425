/*
 * Tests recipe loading on real files, validation on fixtures and hand-built recipes, and the
 * helpers that list a recipe's roles. Loading tests write a small repository into a temporary
 * directory, call LoadRecipesDir and check paths, problems or the kind of error. The golden suite
 * runs load and validation in sequence over fixture directories. The remaining tests skip the file
 * system and build roles and rules with the Sketch helpers, which leave unset fields at their
 * defaults.
 */
#include "internal/intent/recipes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "internal/base/fs.h"
#include "internal/base/temp_tree_test.h"
#include "internal/factpath/factpath.h"
#include "internal/intent/testutil.h"

namespace tarvo::intent {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// A scratch repository under a private temporary directory; the directory
// also holds files outside the repository for links to point at.
class RecipesDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_ / "repo";
    // Creates the repository without a tarvo directory, so a test that writes nothing sees the
    // absent case.
    fs::create_directories(root_);
  }

  void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // Binary mode keeps the bytes as given, and the temporary stream closes at the end of the
    // statement, so the file is complete before it is loaded.
    std::ofstream(path, std::ios::binary) << text;
  }
  void writeRecipe(const std::string& name, const std::string& text) {
    write(root_ / "tarvo" / "recipes" / name, text);
  }

  std::vector<std::string> loadedPaths(const RecipeLoad& load) {
    std::vector<std::string> paths;
    for (const Recipe& r : load.recipes) paths.push_back(r.path);
    return paths;
  }

  const base::TempTree tmp_{"tarvo-recipes"};
  // Initialised from tmp_, which therefore has to be declared before it.
  const fs::path scratch_ = tmp_.path();
  fs::path root_;
};

TEST_F(RecipesDirTest, AbsentDirectoryGivesNothing) {
  // The variants build on one another: nothing at all, then a plain file at tarvo/recipes, then a
  // plain file at tarvo itself.
  for (int variant = 0; variant < 3; ++variant) {
    if (variant == 1) write(root_ / "tarvo" / "recipes", "not a directory\n");
    if (variant == 2) {
      // Variant 1 left tarvo behind as a directory, which has to go before a file can take its
      // name.
      fs::remove_all(root_ / "tarvo");
      write(root_ / "tarvo", "a file where the directory would be\n");
    }
    auto load = LoadRecipesDir(root_.string());
    ASSERT_TRUE(load.ok()) << variant << ": " << load.error().message();
    EXPECT_THAT(load->recipes, IsEmpty()) << variant;
    EXPECT_THAT(load->problems, IsEmpty()) << variant;
  }
}

TEST_F(RecipesDirTest, ReadsYamlFilesInByteOrderOfName) {
  // Both files declare the recipe name r, yet the load reports no problem: duplicates are a matter
  // for RecipeProblems.
  const std::string recipe = "recipe: r\nroles: [{name: a}]\nrules: [{id: x, forbid_fact: a, because: why}]\n";
  writeRecipe("a.yaml", recipe);
  writeRecipe("B.yaml", recipe);
  // The text is broken YAML on purpose, so reading this file or c.YAML would show up as a load
  // problem.
  writeRecipe("a.yml", "not: [read\n");
  writeRecipe("c.YAML", "not: [read\n");
  // A real directory with a matching name is passed over without an error.
  fs::create_directories(root_ / "tarvo" / "recipes" / "x.yaml");

  auto load = LoadRecipesDir(root_.string());
  ASSERT_TRUE(load.ok()) << load.error().message();
  // Upper-case B is byte 0x42 and lower-case a is 0x61, so B.yaml comes first.
  EXPECT_THAT(loadedPaths(*load), ElementsAre("tarvo/recipes/B.yaml", "tarvo/recipes/a.yaml"));
  EXPECT_THAT(load->problems, IsEmpty());
}

TEST_F(RecipesDirTest, UndecodableFileIsAProblemAndLaterFilesAreRead) {
  // The first file is broken YAML and the second is well-formed with roles of the wrong shape;
  // both are reported under the same prefix.
  writeRecipe("a.yaml", "recipe: [unclosed\n");
  writeRecipe("b.yaml", "recipe: b\nroles: {name: x}\n");
  writeRecipe("c.yaml",
              "recipe: c\nrules:\n  - id: g\n    guide: x\n    exemplars: ['src\\web\\a.rb', '']\n");

  auto load = LoadRecipesDir(root_.string());
  ASSERT_TRUE(load.ok()) << load.error().message();
  ASSERT_EQ(load->problems.size(), 2u);
  EXPECT_THAT(load->problems[0], StartsWith("tarvo/recipes/a.yaml: not parseable as YAML: "));
  EXPECT_THAT(load->problems[1], StartsWith("tarvo/recipes/b.yaml: not parseable as YAML: line 2: roles"));
  ASSERT_EQ(load->recipes.size(), 1u);
  EXPECT_EQ(load->recipes[0].path, "tarvo/recipes/c.yaml");
  // The escaped pair in the C++ literal is one backslash in the file, which Normalize turns into a
  // slash. The blank exemplar is kept.
  EXPECT_THAT(load->recipes[0].rules[0].exemplars, ElementsAre("src/web/a.rb", ""));
}

TEST_F(RecipesDirTest, RefusesFilesThatAreNotRegularFilesInsideTheRepository) {
  const std::string dir = root_.string() + "/tarvo/recipes";
  write(scratch_ / "outside.yaml", "recipe: stolen\n");
  writeRecipe("a.yaml", "recipe: a\n");
  fs::create_symlink(scratch_ / "outside.yaml", root_ / "tarvo" / "recipes" / "b.yaml");
  auto load = LoadRecipesDir(root_.string());
  // The sound a.yaml does not save the load: one refused file fails all of it, and the error kind
  // can still be tested after wrapping.
  ASSERT_FALSE(load.ok());
  EXPECT_THAT(load.error().message(), StartsWith("reading " + dir + "/b.yaml: "));
  EXPECT_TRUE(load.error().is(factpath::kErrOutsideRoot));

  // A link to a directory inside the repository is not a recipe file either.
  fs::remove(root_ / "tarvo" / "recipes" / "b.yaml");
  fs::create_directories(root_ / "src");
  fs::create_directory_symlink(root_ / "src", root_ / "tarvo" / "recipes" / "d.yaml");
  load = LoadRecipesDir(root_.string());
  ASSERT_FALSE(load.ok());
  EXPECT_THAT(load.error().message(), StartsWith("reading " + dir + "/d.yaml: "));
  // Unlike the real directory x.yaml in the earlier test, a linked directory is listed as a
  // candidate and then fails when it is read.
  EXPECT_TRUE(load.error().is(factpath::kErrNotRegular));
}

TEST_F(RecipesDirTest, RefusesARecipesDirectoryOutsideTheRepository) {
  write(scratch_ / "elsewhere" / "a.yaml", "recipe: stolen\n");
  fs::create_directories(root_ / "tarvo");
  // Here the link is the recipes directory itself, so the error names the directory and not a file
  // in it.
  fs::create_directory_symlink(scratch_ / "elsewhere", root_ / "tarvo" / "recipes");
  auto load = LoadRecipesDir(root_.string());
  ASSERT_FALSE(load.ok());
  EXPECT_THAT(load.error().message(), StartsWith("reading " + root_.string() + "/tarvo/recipes: "));
  EXPECT_TRUE(load.error().is(factpath::kErrOutsideRoot));
}

TEST_F(RecipesDirTest, UnlistableDirectoryIsAnError) {
  // Root can list a directory whatever its permission bits say, so the failure could not be
  // provoked.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  writeRecipe("a.yaml", "recipe: a\n");
  fs::permissions(root_ / "tarvo" / "recipes", fs::perms::none);
  auto load = LoadRecipesDir(root_.string());
  // Restored before the assertions, because a failing ASSERT returns at once and would leave a
  // directory that cannot be listed.
  fs::permissions(root_ / "tarvo" / "recipes", fs::perms::owner_all);
  ASSERT_FALSE(load.ok());
  EXPECT_THAT(load.error().message(), StartsWith("reading " + root_.string() + "/tarvo/recipes: "));
  EXPECT_THAT(load.error().message(), HasSubstr("permission denied"));
}

// Recipe directories under testdata/recipes/<case>/: each is loaded and
// validated, and the load problems, the problems and the warnings, one a
// line, are compared with <case>.problems. TARVO_UPDATE_GOLDEN=1 rewrites
// the expectations after an intended change.
const std::string kRecipeFixtures = std::string(TARVO_TESTDATA) + "/recipes";

// Called while the parameterised tests are being registered, before a test body runs; a missing
// fixture directory throws there.
std::vector<std::string> RecipeGoldenCases() {
  std::vector<std::string> cases;
  for (const auto& entry : fs::directory_iterator(kRecipeFixtures)) {
    if (entry.is_directory()) cases.push_back(entry.path().filename().string());
  }
  // directory_iterator promises no order, so sorting keeps the sequence of cases stable.
  std::sort(cases.begin(), cases.end());
  return cases;
}

class RecipeGolden : public ::testing::TestWithParam<std::string> {};

TEST_P(RecipeGolden, ProblemsMatchExpected) {
  auto load = LoadRecipesDir(kRecipeFixtures + "/" + GetParam());
  ASSERT_TRUE(load.ok()) << load.error().message();
  const RecipeReport report = RecipeProblems(load->recipes);
  std::string got;
  // as_const makes the first pointer the same type as the two from the const report; the braced
  // list needs one element type.
  for (const std::vector<std::string>* list : {&std::as_const(load->problems), &report.problems, &report.warnings}) {
    got += testing::ProblemLines(*list);
  }
  testing::ExpectGolden(got, kRecipeFixtures + "/" + GetParam() + ".problems");
}

// Test names in gtest may hold just letters, digits and underscores, so the directory name goes
// through GoldenCaseName.
INSTANTIATE_TEST_SUITE_P(Recipes, RecipeGolden, ::testing::ValuesIn(RecipeGoldenCases()),
                         [](const auto& info) { return testing::GoldenCaseName(info.param); });

// A role with only the fields a case sets.
template <class Setup>
RecipeRole SketchRole(std::string name, Setup setup) {
  RecipeRole role;
  role.name = std::move(name);
  setup(role);
  return role;
}
// Without a setup the role is neither optional nor defaulted, so a recipe that references it
// requires a binding.
RecipeRole SketchRole(std::string name) {
  return SketchRole(std::move(name), [](RecipeRole&) {});
}
RecipeRole OptionalRole(std::string name) {
  return SketchRole(std::move(name), [](RecipeRole& r) { r.optional = true; });
}

template <class Setup>
ConstraintRule SketchRule(Setup setup) {
  ConstraintRule rule;
  setup(rule);
  return rule;
}

// The one role is used by the one rule, so there is no dead-role warning and problems can come
// from the name alone.
Recipe ValidatedRecipe(std::string path, std::string name) {
  Recipe r;
  r.path = std::move(path);
  r.name = std::move(name);
  r.roles = {SketchRole("a")};
  r.rules = {SketchRule([](ConstraintRule& x) {
    x.id = "x";
    x.forbid_fact = "a";
    x.because = "why";
  })};
  return r;
}

TEST(RecipeValidation, RecipeNamesAreLowercaseTokensAndUnique) {
  // Hyphens and digits pass the token test while capitals and underscores fail it. The last two
  // recipes both point at c.yaml, the first to declare the name.
  const std::vector<Recipe> recipes = {
      ValidatedRecipe("tarvo/recipes/a.yaml", "Clean"),   ValidatedRecipe("tarvo/recipes/b.yaml", "my_recipe"),
      ValidatedRecipe("tarvo/recipes/c.yaml", "clean-2"), ValidatedRecipe("tarvo/recipes/d.yaml", "clean-2"),
      ValidatedRecipe("tarvo/recipes/e.yaml", "clean-2"),
  };
  const RecipeReport report = RecipeProblems(recipes);
  EXPECT_THAT(report.problems,
              ElementsAre("tarvo/recipes/a.yaml: recipe \"Clean\" must be a lowercase token",
                          "tarvo/recipes/b.yaml: recipe \"my_recipe\" must be a lowercase token",
                          "tarvo/recipes/d.yaml: recipe \"clean-2\" is already declared by tarvo/recipes/c.yaml",
                          "tarvo/recipes/e.yaml: recipe \"clean-2\" is already declared by tarvo/recipes/c.yaml"));
  EXPECT_THAT(report.warnings, IsEmpty());
}

TEST(RecipeRoles, DefaultedByAnyOwnSelector) {
  // The first two cases pin down what is not a selector: the optional flag and a where map without
  // entries.
  struct Case {
    const char* what;
    RecipeRole role;
    bool want;
  } cases[] = {
      {"nothing", OptionalRole("r"), false},
      {"empty where map", SketchRole("r", [](RecipeRole& r) { r.where = WhereMap{}; }), false},
      {"match", SketchRole("r", [](RecipeRole& r) { r.match = {"app/**"}; }), true},
      {"kind", SketchRole("r", [](RecipeRole& r) { r.kind = "dependency"; }), true},
      {"name_pattern", SketchRole("r", [](RecipeRole& r) { r.name_pattern = "*Job"; }), true},
      {"where", SketchRole("r", [](RecipeRole& r) { r.where = WhereMap{{"type", {WhereValue::Kind::kText, "package"}}}; }),
       true},
      {"public", SketchRole("r", [](RecipeRole& r) { r.public_ = {"app/api/**"}; }), true},
      {"handles", SketchRole("r", [](RecipeRole& r) { r.handles = {"GET"}; }), true},
      {"governed_by", SketchRole("r", [](RecipeRole& r) { r.governed_by = "adr"; }), true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.role.defaulted(), c.want) << c.what;
}

TEST(RecipeRoles, ReferencesInKeyOrderWithRepeatsAndNoEmpties) {
  const ConstraintRule forbid = SketchRule([](ConstraintRule& r) {
    r.forbid = "a";
    r.to = "b";
    r.owns = {{"c", "methods"}};
  });
  EXPECT_THAT(ruleRoleReferences(forbid), ElementsAre("a", "b", "c"));

  // The name a comes once from the form key and once from among, and both are kept.
  const ConstraintRule cycles = SketchRule([](ConstraintRule& r) {
    r.forbid_cycles = "a";
    r.among = {"a", "b"};
  });
  EXPECT_THAT(ruleRoleReferences(cycles), ElementsAre("a", "a", "b"));

  // Every reference key at once: forms first, then to, owners, only,
  // except, steps, then among and the owns entries; literal keys never.
  const ConstraintRule all = SketchRule([](ConstraintRule& r) {
    // The blank component here and the blank in only must be missing from the result.
    r.owns = {{"", "methods"}, {"c", "nothing"}};
    r.among = {"m"};
    r.steps = {"s1", "s2"};
    r.except = {"e"};
    r.only = {"o1", "", "o2"};
    r.owners = {"w"};
    r.to = "t";
    r.require_governed = "g";
    r.protect = "p";
    r.forbid = "f";
    r.to_name = {"render"};
    r.when_edge_to = {"x"};
    r.exemplars = {"app/a.rb"};
  });
  EXPECT_THAT(ruleRoleReferences(all), ElementsAre("f", "p", "g", "t", "w", "o1", "o2", "e", "s1", "s2", "m", "c"));
}

ConstraintRule SketchForbid(std::string subject, std::string to) {
  // Capturing by reference works because SketchRule calls the lambda before it returns.
  return SketchRule([&](ConstraintRule& r) {
    r.forbid = subject;
    r.to = to;
  });
}

TEST(RecipeRoles, ReferencedAndRequiredRoles) {
  Recipe r;
  // Covers the ways out of being required: helpers is optional, deps selects by kind, and unused
  // is referenced by no rule.
  r.roles = {SketchRole("web"), SketchRole("jobs"), OptionalRole("helpers"),
             SketchRole("deps", [](RecipeRole& x) { x.kind = "dependency"; }), SketchRole("unused")};
  r.rules = {SketchForbid("web", "jobs"), SketchForbid("jobs", "helpers"),
             SketchRule([](ConstraintRule& x) { x.forbid_fact = "deps"; }), SketchRule([](ConstraintRule& x) {
               x.allow = "web";
               // The name elsewhere is not declared as a role, so it must not appear among the
               // referenced ones.
               x.only = {"web", "elsewhere"};
             })};
  EXPECT_THAT(recipeReferencedRoles(r), ElementsAre("deps", "helpers", "jobs", "web"));
  EXPECT_THAT(RequiredRoles(r), ElementsAre("jobs", "web"));

  // Both roles are referenced, but one is optional and the other has its own match, so nothing is
  // left to bind.
  r.roles = {OptionalRole("helpers"), SketchRole("deps", [](RecipeRole& x) { x.match = {"Gemfile"}; })};
  r.rules = {SketchForbid("deps", "helpers")};
  EXPECT_THAT(RequiredRoles(r), IsEmpty());
}

}  // namespace
}  // namespace tarvo::intent
