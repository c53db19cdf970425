/*
 * Writes small repositories to disk, runs LoadRepoFile on them and checks the declaration or the
 * exact error text, including the path the error begins with. The fixture gives each test an empty
 * root, and tests that loop over cases wipe that root between them. RailsAppTest starts from a
 * copied tree instead and carries on into CompileFacts, where facts are compared as lines of text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/base/format.h"
#include "internal/base/temp_tree_test.h"
#include "internal/base/value.h"
#include "internal/factpath/factpath.h"
#include "internal/intent/intent.h"

namespace tarvo::intent {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// A scratch repository inside a private temporary directory, which also
// holds files outside the repository for links to point at.
class LoadRepoTest : public ::testing::Test {
 protected:
  // The root lies one level below the scratch directory, so a test can put a file next to it that
  // is outside the repository but still inside the temporary tree.
  void SetUp() override {
    root_ = (scratch_ / "repo").string();
    std::filesystem::create_directories(root_);
  }

  // Creates missing parent directories and replaces a file that is already there, which lets a
  // test change a file between two loads. Binary mode keeps line ends as given, and so the line
  // numbers in expected errors.
  void write(const std::string& rel, const std::string& text) {
    const std::filesystem::path path = std::filesystem::path(root_) / rel;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // Overwriting existing files makes a second call restore fixture files that a test has changed.
  // Files that the fixture does not have are left in place.
  void copyFixture(const std::string& name) {
    std::filesystem::copy(std::string(TARVO_TESTDATA) + "/" + name, root_,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  }

  base::Result<std::optional<Declaration>> load() { return LoadRepoFile(root_); }
  // The message of a failed load, or a note that it did not fail.
  std::string loadError() {
    auto got = load();
    return got.ok() ? std::string("no error") : got.error().message();
  }

  // Must stay above scratch_: members are initialized in declaration order, and scratch_ takes its
  // path from this one.
  const base::TempTree tmp_{"tarvo-load"};
  const std::filesystem::path scratch_ = tmp_.path();
  std::string root_;
};

// A fact as one line: its name, its file and every prop in key order.
std::string loadFactLine(const facts::Fact& f) {
  return f.name.str() + " @" + f.file.str() + " " + base::format_value(base::Value(f.CloneProps()));
}

std::vector<std::string> loadFactLines(const std::vector<facts::Fact>& facts) {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) out.push_back(loadFactLine(f));
  return out;
}

// Well-formed, but it refers to a component "ghost" that no test declares. It therefore gets
// through decoding and expansion and fails only in Validate, which tells the two kinds of error
// apart.
constexpr std::string_view kLoadFaultyRule =
    "rules:\n  - id: r\n    forbid: ghost\n    to: ghost\n    via: calls\n    because: x\n";

// The built-in recipes are merged in on every load, but without a use_recipe entry they generate
// nothing. The result is success with nullopt, not an empty declaration.
TEST_F(LoadRepoTest, NothingDeclaredGivesNoDeclarationDespiteTheBuiltinRecipes) {
  write("app/x.rb", "class X; end\n");
  auto got = load();
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_FALSE(got->has_value());
}

// Presence of the file is what counts: an empty one still gives a declaration with a source,
// whereas a missing one gives nullopt.
TEST_F(LoadRepoTest, AnEmptyIntentFileIsAnEmptyDeclaration) {
  write("tarvo-intent.yaml", "");
  auto got = load();
  ASSERT_TRUE(got.ok()) << got.error().message();
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ((*got)->source, "tarvo-intent.yaml");
  EXPECT_THAT((*got)->components, IsEmpty());
  EXPECT_THAT((*got)->rules, IsEmpty());
}

// These failures return at once with the name of the file, instead of joining the list of problems
// that is reported under the root. Only the beginning of the message is compared, as the rest is
// the wording of the reader or the parser.
TEST_F(LoadRepoTest, FilesThatCannotBeReadOrParsedEndTheLoad) {
  struct Case {
    std::string name;
    std::function<void()> setup;
    std::string want_prefix;  // after the repository root
    // The tag the error must still answer to after being wrapped with the path; null where no
    // particular cause is checked.
    const base::ErrorTag* cause;
  };
  const std::vector<Case> cases = {
      {"intent file is a directory",
       [&] { std::filesystem::create_directories(root_ + "/tarvo-intent.yaml"); },
       "reading " + root_ + "/tarvo-intent.yaml: ", &factpath::kErrNotRegular},
      {"intent file links outside",
       [&] {
         // The target exists and parses, so the only thing wrong is that the link leaves the root.
         std::ofstream(scratch_ / "outside.yaml") << "service: {name: stolen}\n";
         std::filesystem::create_symlink(scratch_ / "outside.yaml", root_ + "/tarvo-intent.yaml");
       },
       "reading " + root_ + "/tarvo-intent.yaml: ", &factpath::kErrOutsideRoot},
      {"intent file is a fifo", [&] { ASSERT_EQ(::mkfifo((root_ + "/tarvo-intent.yaml").c_str(), 0644), 0); },
       "reading " + root_ + "/tarvo-intent.yaml: ", &factpath::kErrNotRegular},
      {"intent file is not YAML", [&] { write("tarvo-intent.yaml", "service: [unclosed\n"); },
       root_ + "/tarvo-intent.yaml: parsing intent declaration: line ", nullptr},
      {"constraints file links outside",
       [&] {
         // A sound intent file lets the load get past its first step, so the error has to come
         // from the constraints directory.
         write("tarvo-intent.yaml", "service: {name: billing}\n");
         std::ofstream(scratch_ / "outside.yaml") << "components: []\n";
         std::filesystem::create_directories(root_ + "/tarvo/constraints");
         std::filesystem::create_symlink(scratch_ / "outside.yaml", root_ + "/tarvo/constraints/a.yaml");
       },
       "reading " + root_ + "/tarvo/constraints/a.yaml: ", &factpath::kErrOutsideRoot},
      {"recipe file is a fifo",
       [&] {
         std::filesystem::create_directories(root_ + "/tarvo/recipes");
         // Opening a FIFO for reading normally blocks until a writer appears, so a loader that
         // simply opened it would hang here instead of failing. An ASSERT inside the lambda leaves
         // only the lambda, not the test.
         ASSERT_EQ(::mkfifo((root_ + "/tarvo/recipes/a.yaml").c_str(), 0644), 0);
       },
       "reading " + root_ + "/tarvo/recipes/a.yaml: ", &factpath::kErrNotRegular},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all deletes a symbolic link without following it, so outside.yaml survives the wipe
    // and is removed separately below. Removing it when it does not exist is not an error.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    std::filesystem::remove(scratch_ / "outside.yaml");
    c.setup();
    auto got = load();
    ASSERT_FALSE(got.ok());
    EXPECT_THAT(got.error().message(), StartsWith(c.want_prefix));
    if (c.cause) {
      EXPECT_TRUE(got.error().is(*c.cause)) << got.error().message();
    }
  }
}

// Which path an error names tells the user where to look: the root for load
// problems, else the file the declaration came from.
TEST_F(LoadRepoTest, ErrorsNameTheRootOrTheDeclarationsSource) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string want;  // after the repository root; a trailing "*" matches the rest
  };
  const std::string intent = "service: {name: billing}\n";
  // Problems gathered while loading are reported under the bare root, those from Validate under
  // the root joined with the declaration's source. The second case therefore begins with
  // tarvo-intent.yaml although the faulty rule is in a.yaml, which is named further on. In the
  // fourth case both kinds of fault are present, and the exact match shows that the load problem
  // ends the load before Validate sees the ghost rule.
  const std::vector<Case> cases = {
      {"faulty rule, constraints only",
       {{"tarvo/constraints/a.yaml", std::string(kLoadFaultyRule)}},
       "/tarvo/constraints: invalid intent declaration: tarvo/constraints/a.yaml: rules[0] (r): *"},
      {"faulty constraints rule under an intent file",
       {{"tarvo-intent.yaml", intent}, {"tarvo/constraints/a.yaml", std::string(kLoadFaultyRule)}},
       "/tarvo-intent.yaml: invalid intent declaration: tarvo/constraints/a.yaml: rules[0] (r): *"},
      {"unparseable constraints file under a sound intent file",
       {{"tarvo-intent.yaml", intent}, {"tarvo/constraints/a.yaml", "rules: {id: r}\n"}},
       ": invalid intent declaration: tarvo/constraints/a.yaml: not parseable as YAML: line 1: rules: *"},
      {"load problems come before validation",
       {{"tarvo-intent.yaml", std::string(kLoadFaultyRule)},
        {"tarvo/constraints/b.rb", "architecture do\n  law \"Quiet\" do\n  end\nend\n"}},
       ": invalid intent declaration: tarvo/constraints/b.rb:2: law \"Quiet\" says nothing: give it a sentence "
       "like jobs.must_not_call controllers"},
      {"a faulty repository recipe fails a repository that declares nothing",
       {{"tarvo/recipes/bad.yaml", "recipe: Bad\n"}},
       ": invalid intent declaration: tarvo/recipes/bad.yaml: recipe \"Bad\" must be a lowercase token*"},
      {"an empty use_recipe list in the intent file is one problem",
       {{"tarvo-intent.yaml", "use_recipe: []\n"}},
       "/tarvo-intent.yaml: invalid intent declaration: use_recipe is not inline vocabulary — instantiations live "
       "in tarvo/constraints/*.yaml files, beside the code each bounded context governs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    for (const auto& [rel, text] : c.files) write(rel, text);
    const std::string want = root_ + c.want;
    if (want.ends_with('*')) {
      EXPECT_THAT(loadError(), StartsWith(want.substr(0, want.size() - 1)));
    } else {
      EXPECT_EQ(loadError(), want);
    }
  }
}

// Four phases, one fault each: constraints files, parsing of recipe files, soundness of recipes,
// expansion of instances. The constraints file a.yaml breaks in the first phase and b.yaml in the
// last, so their problems stand at opposite ends of the message although the files are neighbours.
TEST_F(LoadRepoTest, ProblemsOfEveryPhaseAreReportedTogetherInPhaseOrder) {
  write("tarvo/constraints/a.yaml", "rules: {id: r}\n");
  write("tarvo/constraints/b.yaml", "use_recipe:\n  - recipe: nowhere\n    as: n\n");
  write("tarvo/recipes/a.yaml", "roles: {name: x}\n");
  write("tarvo/recipes/b.yaml", "recipe: Bad\n");
  const std::string error = loadError();
  ASSERT_THAT(error, StartsWith(root_ + ": invalid intent declaration: tarvo/constraints/a.yaml: not parseable"));
  // Problems are joined with "; ", so searching for the separator as well finds the start of a
  // problem and not a mention inside another one.
  const size_t recipe_file = error.find("; tarvo/recipes/a.yaml: not parseable as YAML");
  const size_t recipe = error.find("; tarvo/recipes/b.yaml: recipe \"Bad\"");
  const size_t instance = error.find("; tarvo/constraints/b.yaml: use_recipe");
  // Has to come before the comparisons: npos is the largest size_t, so a missing instance problem
  // would pass the last EXPECT_LT.
  ASSERT_NE(recipe_file, std::string::npos) << error;
  ASSERT_NE(recipe, std::string::npos) << error;
  ASSERT_NE(instance, std::string::npos) << error;
  EXPECT_LT(recipe_file, recipe);
  EXPECT_LT(recipe, instance);
}

// Parts refer to each other across files: the intent file's rule needs jobs from b.rb, and the
// rule in a.yaml needs web from the intent file. The load succeeds only because validation runs
// after everything is merged. Patterns are written with backslashes and expected with forward
// slashes, for the YAML files and the Ruby file alike.
TEST_F(LoadRepoTest, MergesTheIntentFileFirstThenEachFileInNameOrderThenRecipes) {
  write("tarvo-intent.yaml",
        "components:\n  - name: web\n    match: ['app\\controllers\\**']\n"
        "rules:\n  - id: own\n    forbid: web\n    to: jobs\n    via: calls\n    because: x\n");
  // Written before a.yaml so that the expected order cannot come from the order of creation.
  write("tarvo/constraints/b.rb",
        "architecture do\n  part :jobs, files: 'app\\jobs\\**'\n"
        "  law \"Jobs do not render\" do\n    jobs.must_not_call web\n  end\nend\n");
  write("tarvo/constraints/a.yaml",
        "components:\n  - name: api\n    match: ['app\\api\\**']\n"
        "rules:\n  - id: api-is-quiet\n    forbid: api\n    to: web\n    via: imports\n    because: x\n"
        "use_recipe: [{recipe: supply-chain, as: deps}]\n");
  // A repository recipe replaces the built-in of its name without a word.
  write("tarvo/recipes/supply-chain.yaml",
        "recipe: supply-chain\nroles: [{name: loose, kind: dependency, where: {type: package}}]\n"
        "rules: [{id: no-loose, forbid_fact: loose, because: mine}]\n");

  auto got = load();
  ASSERT_TRUE(got.ok()) << got.error().message();
  ASSERT_TRUE(got->has_value());
  const Declaration& d = **got;
  EXPECT_EQ(d.source, "tarvo-intent.yaml");
  std::vector<std::string> components, rules;
  for (const ConstraintComponent& c : d.components) {
    // Absent parts leave their blanks in the line: "web" is followed by two spaces because the
    // intent file's own components have no source_file, and "deps/loose" ends in a space because
    // it has no match.
    components.push_back(c.name + " " + c.source_file + " " + (c.match.empty() ? "" : c.match[0]));
  }
  for (const ConstraintRule& r : d.rules) rules.push_back(r.id + " " + r.source_file);
  // deps/loose comes last although a.yaml sorts before b.rb: all hand-written parts are merged
  // first, and only then are the recipes expanded.
  EXPECT_THAT(components, ElementsAre("web  app/controllers/**", "api tarvo/constraints/a.yaml app/api/**",
                                      "jobs tarvo/constraints/b.rb app/jobs/**",
                                      "deps/loose tarvo/constraints/a.yaml "));
  EXPECT_THAT(rules, ElementsAre("own ", "api-is-quiet tarvo/constraints/a.yaml",
                                 "jobs-do-not-render tarvo/constraints/b.rb",
                                 "deps/no-loose tarvo/constraints/a.yaml"));
}

// Even an empty constraints file counts as declaring something, so the result is a declaration
// without content and not nullopt.
TEST_F(LoadRepoTest, ConstraintsAloneMakeADeclarationOfTheirOwn) {
  write("tarvo/constraints/empty.yaml", "");
  auto got = load();
  ASSERT_TRUE(got.ok()) << got.error().message();
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ((*got)->source, "tarvo/constraints");

  // A recipe instance alone, too.
  write("tarvo/constraints/empty.yaml", "use_recipe: [{recipe: supply-chain, as: deps}]\n");
  got = load();
  ASSERT_TRUE(got.ok()) << got.error().message();
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ((*got)->source, "tarvo/constraints");
  // This entry binds nothing and still loads, so the built-in recipe gets by on the selector its
  // role brings along.
  ASSERT_EQ((*got)->rules.size(), 1u);
  EXPECT_EQ((*got)->rules[0].id, "deps/dependencies-are-pinned");
}

// The end-to-end fixture: an intent file, a Ruby architecture with a law and
// a built-in recipe instance, loaded and compiled into intent facts.
class RailsAppTest : public LoadRepoTest {
 protected:
  // The base has to run first: it sets root_ and creates the directory that the fixture is copied
  // into.
  void SetUp() override {
    LoadRepoTest::SetUp();
    copyFixture("railsapp");
  }
  static constexpr std::string_view kArchRb = "tarvo/constraints/arch.rb";
};

// Facts come out as service, layers, components, rules. Within components and rules, those from
// the Ruby architecture precede the ones generated for the deps instance, as they do in the merged
// declaration.
TEST_F(RailsAppTest, CompilesIntoTheDeclaredFactsInOrder) {
  auto got = load();
  ASSERT_TRUE(got.ok()) << got.error().message();
  ASSERT_TRUE(got->has_value());
  const std::vector<facts::Fact> facts = CompileFacts(&**got);
  const std::vector<std::string> lines = loadFactLines(facts);

  std::vector<std::string> names;
  for (const facts::Fact& f : facts) names.push_back(f.name.str());
  EXPECT_THAT(names, ElementsAreArray({"service billing", "layer web", "component: models", "component: controllers",
                                       "component: jobs", "component: mailers", "component: policies",
                                       "component: serializers", "component: components", "component: channels",
                                       "component: helpers", "component: concerns",
                                       "component: deps/unpinned-dependencies", "rule: jobs-do-not-render",
                                       "rule: deps/dependencies-are-pinned"}));
  // Stops the test on a wrong count, since the checks below index as far as lines[14].
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines[0],
            "service billing @tarvo-intent.yaml "
            "map[description:Billing API intent_kind:service service_name:billing source:tarvo-intent.yaml]");
  EXPECT_EQ(lines[1],
            "layer web @tarvo-intent.yaml "
            "map[intent_kind:layer layer_name:web order:0 paths:[app/controllers/**] source:tarvo-intent.yaml]");
  // The text form shows "0" for a number and for a string alike, so the type is checked on the
  // fact itself.
  EXPECT_NE(facts[1].PropAny("order").as_int(), nullptr);
  EXPECT_EQ(lines[4],
            "component: jobs @tarvo/constraints/arch.rb "
            "map[component:jobs intent_kind:component match:app/jobs/** source:tarvo/constraints/arch.rb]");
  // A generated component carries its instance, recipe and role next to the file of the use_recipe
  // entry. Its where map becomes a single text with sorted keys, and match stays present though
  // empty.
  EXPECT_EQ(lines[12],
            "component: deps/unpinned-dependencies @tarvo/constraints/deps.yaml "
            "map[component:deps/unpinned-dependencies instance:deps intent_kind:component kind:dependency match: "
            "recipe:supply-chain role:unpinned-dependencies source:tarvo/constraints/deps.yaml "
            "where:pinned=false type=package]");
  EXPECT_EQ(lines[13],
            "rule: jobs-do-not-render @tarvo/constraints/arch.rb "
            "map[because:Jobs do not render forbid:jobs intent_kind:rule mode:ratchet rule:jobs-do-not-render "
            "source:tarvo/constraints/arch.rb to:controllers via:calls]");
  // The reason given is the built-in recipe's own wording, so only the text before and after it is
  // compared; rewording the recipe does not break this test.
  EXPECT_THAT(lines[14], StartsWith("rule: deps/dependencies-are-pinned @tarvo/constraints/deps.yaml map[because:"));
  EXPECT_THAT(lines[14], HasSubstr(" forbid_fact:deps/unpinned-dependencies instance:deps intent_kind:rule "
                                   "mode:ratchet recipe:supply-chain rule:deps/dependencies-are-pinned "
                                   "source:tarvo/constraints/deps.yaml]"));
}

TEST_F(RailsAppTest, BracesReadLikeDoBlocks) {
  auto with_do = load();
  ASSERT_TRUE(with_do.ok()) << with_do.error().message();
  // Replaces the architecture at the same path, because the path is part of the facts and a
  // different one would make the lines differ.
  write(std::string(kArchRb),
        "architecture {\n  rails\n  law \"Jobs do not render\" {\n    jobs.must_not_call controllers\n  }\n}\n");
  auto with_braces = load();
  ASSERT_TRUE(with_braces.ok()) << with_braces.error().message();
  EXPECT_EQ(loadFactLines(CompileFacts(&**with_braces)), loadFactLines(CompileFacts(&**with_do)));
}

TEST_F(RailsAppTest, FaultsNameTheirFileAndLine) {
  write(std::string(kArchRb),
        "architecture do\n  rails\n  law \"Jobs do not render\" do\n    jobs.must_not_calll controllers\n  end\nend\n");
  EXPECT_EQ(loadError(), root_ +
                             ": invalid intent declaration: tarvo/constraints/arch.rb:3: law \"Jobs do not render\" "
                             "says nothing: give it a sentence like jobs.must_not_call controllers; "
                             "tarvo/constraints/arch.rb:4: \"must_not_calll\" is not something a part can be told "
                             "to do");

  // Brings back the intact arch.rb. With the misspelled one the load would end at its problems and
  // never reach the validation that the next part is about.
  copyFixture("railsapp");
  write("tarvo-intent.yaml",
        "service: {name: billing, description: Billing API}\n"
        "layers: [{name: web, paths: [app/controllers/**]}]\n"
        "rules:\n  - {id: no-jobs, forbid: jobs, to: controllers, because: Jobs do not render}\n");
  // Here the fault is in the intent file, so no second file name stands before rules[0]. jobs and
  // controllers are declared by the restored architecture, which leaves the absent via as the only
  // complaint.
  EXPECT_EQ(loadError(), root_ +
                             "/tarvo-intent.yaml: invalid intent declaration: rules[0] (no-jobs): via \"\" is not a "
                             "rule edge kind (allowed: calls, depends_on, implements, imports)");
}

}  // namespace
}  // namespace tarvo::intent
