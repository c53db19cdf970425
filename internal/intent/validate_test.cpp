/*
 * Pins the declaration checks and the path normalization. The problem tests fill a Declaration and
 * mostly compare whole message lists, so the number, order and wording of messages are fixed, and
 * a changed text in the checks needs the same change here. The Normalize tests show which path
 * fields get their backslashes turned into slashes, and that this has to happen before Problems()
 * for a backslash pattern to pass.
 */
#include "internal/intent/validate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/intent/declaration.h"

namespace tarvo::intent {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Spliced into the expected messages below, so a new linker mechanism changes this one string
// rather than each expectation. It is a std::string so that a literal can be joined to it with +.
const std::string kViaList = "graphql, grpc, http, http-client, import, kafka, object-storage, shared_symbols";

TEST(Vocabularies, ListedSortedInMessages) {
  EXPECT_EQ(allowedViaKinds(), kViaList);
  EXPECT_EQ(allowedEcosystems(), "cargo, go, npm, pub, pypi, rubygems");
}

TEST(LayerPaths, ExactPathsAndSubtreesOnly) {
  struct Case {
    const char* path;
    bool want;
  } cases[] = {
      {"src/lib", true},     {"src/lib/**", true}, {"src", true},       {"", false},
      {"**", false},         {"/**", false},       {"src/*.ts", false}, {"src/**/lib", false},
      {"src/**/**", false},  {"**/lib", false},    {"src/li?", false},  {"src\\lib", false},
      {"src/{a,b}", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidLayerPath(c.path), c.want) << c.path;

  // The valid first path yields no message but still counts, so the two bad ones are reported as
  // paths[1] and paths[2].
  EXPECT_THAT(layerPathProblems("layers[0] (core)", {"src/core/**", "src/*.go", ""}),
              ElementsAre("layers[0] (core).paths[1]: \"src/*.go\" must be an exact path (src/lib) or a prefix/** "
                          "subtree (src/lib/**) — a layer names a region of the tree, so no other glob form is read",
                          "layers[0] (core).paths[2]: \"\" must be an exact path (src/lib) or a prefix/** subtree "
                          "(src/lib/**) — a layer names a region of the tree, so no other glob form is read"));
}

// The initializers differ in field order: a seam starts with its repo and then its via, while a
// surface starts with its via. The second seam lacks both values and gives two messages; the third
// is complete and gives none.
TEST(DeclarationProblems, Seams) {
  Declaration d;
  d.consumes = {{"billing", ""}, {"", ""}, {"users", "grpc"}};
  d.serves = {{"kafka", "events"}, {"soap", ""}};
  EXPECT_THAT(d.Problems(),
              ElementsAre("consumes[0]: via \"\" is not a linker mechanism (allowed: " + kViaList + ")",
                          "consumes[1]: missing repo",
                          "consumes[1]: via \"\" is not a linker mechanism (allowed: " + kViaList + ")",
                          "serves[1]: via \"soap\" is not a linker mechanism (allowed: " + kViaList + ")"));
}

// The last layer has neither name nor paths, so it is reported twice, and the second message shows
// the empty name as "()".
TEST(DeclarationProblems, Layers) {
  Declaration d;
  d.layers = {{"api", {"src/api/**"}}, {"core", {"src/**/core"}}, {"", {}}};
  EXPECT_THAT(d.Problems(),
              ElementsAre("layers[1] (core).paths[0]: \"src/**/core\" must be an exact path (src/lib) or a prefix/** "
                          "subtree (src/lib/**) — a layer names a region of the tree, so no other glob form is read",
                          "layers[2]: missing name", "layers[2] (): no paths"));
}

// The first entry passes with an empty ecosystem. The second has a purpose of spaces only, which
// trims to nothing, while the tabs around "pads" in the third trim away and leave a real purpose.
// The last field of each entry plays no part in these checks.
TEST(DeclarationProblems, Dependencies) {
  Declaration d;
  d.dependencies = {
      {"pg", "the database driver", "", false},
      {"left-pad", "   ", "npm", false},
      {"", "\tpads\t", "maven", true},
  };
  EXPECT_THAT(d.Problems(),
              ElementsAre("dependencies[1] (left-pad): missing purpose — declaring a dependency without saying what it "
                          "is for restates the manifest",
                          "dependencies[2]: missing name",
                          "dependencies[2] (): ecosystem \"maven\" is not one tarvo measures (allowed: cargo, go, npm, "
                          "pub, pypi, rubygems)"));
}

// The sections are filled in an order unlike the reported one, components first and consumes near
// the end, so the expected sequence can only come from Problems() itself. Each section holds
// exactly one mistake, which keeps one message per section.
TEST(DeclarationProblems, SectionsInOrderThenComponentsAndRules) {
  Declaration d;
  ConstraintComponent bad;
  bad.name = "Api";
  bad.match = {"src/api/**"};
  d.components = {bad};
  d.dependencies = {{"", "x", "", false}};
  d.layers = {{"", {"src"}}};
  d.serves = {{"", ""}};
  d.consumes = {{"", "http"}};
  d.use_recipe = true;
  const std::vector<std::string> want = {
      "consumes[0]: missing repo",
      "serves[0]: via \"\" is not a linker mechanism (allowed: " + kViaList + ")",
      "layers[0]: missing name",
      "dependencies[0]: missing name",
      "use_recipe is not inline vocabulary — instantiations live in tarvo/constraints/*.yaml files, beside the code "
      "each bounded context governs",
      R"(components[0]: name "Api" must be a lowercase token)",
  };
  EXPECT_EQ(d.Problems(), want);

  const base::Status status = d.Validate();
  // A fatal assertion, because the lines below read the error, which exists only when the status
  // is not ok.
  ASSERT_FALSE(status.ok());
  std::string joined;
  for (const std::string& p : want) joined += (joined.empty() ? "" : "; ") + p;
  EXPECT_EQ(status.error().message(), "invalid intent declaration: " + joined);
}

// Empty sections loop over nothing, and with use_recipe unset no message is added, so a
// declaration without content validates.
TEST(DeclarationProblems, EmptyDeclarationIsValid) {
  Declaration d;
  d.service = {"", ""};  // the service section is not checked
  EXPECT_THAT(d.Problems(), IsEmpty());
  EXPECT_TRUE(d.Validate().ok());
}

// Layer paths, component match patterns and rule exemplars are rewritten, while public_ keeps its
// backslashes. The empty layer path stays in the list, so Normalize() does not drop entries and
// the indexes in later messages still fit.
TEST(Normalize, DeclarationRewritesMatchLayersAndExemplars) {
  Declaration d;
  d.layers = {{"core", {"src\\core\\**", ""}}};
  ConstraintComponent c;
  c.name = "api";
  c.match = {"src\\api\\**"};
  c.public_ = {"src\\api\\index.ts"};
  d.components = {c};
  ConstraintRule r;
  r.exemplars = {"src\\api\\client.ts"};
  d.rules = {r};
  d.Normalize();
  EXPECT_THAT(d.layers[0].paths, ElementsAre("src/core/**", ""));
  EXPECT_THAT(d.components[0].match, ElementsAre("src/api/**"));
  EXPECT_THAT(d.components[0].public_, ElementsAre("src\\api\\index.ts"));
  EXPECT_THAT(d.rules[0].exemplars, ElementsAre("src/api/client.ts"));

}

// The backslashes in the expected text are doubled twice, once by the quoting in the message and
// once by the C++ literal. The same declaration is checked before and after Normalize(), so only
// the rewrite can account for the problem going away.
TEST(Normalize, BackslashSubtreeValidatesAsSlashSubtree) {
  Declaration d;
  ConstraintComponent c;
  c.name = "api";
  c.match = {"src\\api\\**"};
  d.components = {c};
  EXPECT_THAT(d.Problems(), ElementsAre(::testing::HasSubstr("components[0].match[0]: \"src\\\\api\\\\**\" must be")));
  d.Normalize();
  EXPECT_THAT(d.Problems(), IsEmpty());
}

// A constraints file follows the same rule as a declaration, and its recipe bindings do too: the
// match patterns of a binding are rewritten and its public_ entries are left as written. The [] on
// bind creates the "web" entry on first use.
TEST(Normalize, ConstraintsFileRewritesBindings) {
  ConstraintsFile f;
  ConstraintComponent c;
  c.match = {"a\\b"};
  c.public_ = {"a\\c"};
  f.components = {c};
  ConstraintRule r;
  r.exemplars = {"x\\y.rb"};
  f.rules = {r};
  RecipeInstantiation use;
  use.bind["web"].match = {"app\\controllers\\**"};
  use.bind["web"].public_ = {"app\\x"};
  f.use_recipe = {use};
  f.Normalize();
  EXPECT_THAT(f.components[0].match, ElementsAre("a/b"));
  EXPECT_THAT(f.components[0].public_, ElementsAre("a\\c"));
  EXPECT_THAT(f.rules[0].exemplars, ElementsAre("x/y.rb"));
  EXPECT_THAT(f.use_recipe[0].bind["web"].match, ElementsAre("app/controllers/**"));
  EXPECT_THAT(f.use_recipe[0].bind["web"].public_, ElementsAre("app\\x"));
}

}  // namespace
}  // namespace tarvo::intent
