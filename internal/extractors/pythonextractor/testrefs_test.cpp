/*
 * Checks how the references a Python test file makes become one test_ref fact for that file.
 * refsFromPyTest works on source text alone and gives targets in dotted import form, such as
 * app.services.create_user. ExtractTestRefs takes a repository root and lists of test and source
 * files, and gives targets by module path, such as app/services.create_user, keeping those that
 * lead into the source files. The fixture writes a small tree under a temporary directory, which
 * has to be in place before the extractor runs.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/temp_tree_test.h"
#include "internal/extractors/pythonextractor/python.h"
#include "internal/extractors/pythonextractor/walker.h"

namespace tarvo::pythonextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Keeps the stored order of the relations, so an ElementsAre over the result also pins their
// order.
std::vector<std::string> trRels(const facts::Fact& f) {
  std::vector<std::string> out;
  for (const auto& r : f.Rels()) out.push_back(r.kind.str() + " " + r.target.str());
  return out;
}

TEST(RefsFromPyTestTest, TakesEachReferenceOnceAndLeavesOwnNamesOut) {
  const auto fact = refsFromPyTest(
      "from app.services import create_user, Account\n"
      "import app.jobs as jobs\n"
      "def helper():\n    return 1\n"
      "def test_create():\n"
      "    create_user(helper())\n    create_user()\n    Account()\n"
      "    callbacks = [jobs.run]\n",
      "tests/test_services.py");
  ASSERT_TRUE(fact.has_value());
  EXPECT_EQ(fact->kind, "test_ref");
  EXPECT_EQ(fact->name, "tests/test_services.py");
  EXPECT_EQ(fact->file, "tests/test_services.py");
  EXPECT_EQ(fact->line, 0);
  EXPECT_EQ(fact->PropString("language"), "python");
  std::vector<std::string> rels = trRels(*fact);
  EXPECT_THAT(rels, ::testing::Contains("calls app.services.create_user"));
  EXPECT_EQ(std::count(rels.begin(), rels.end(), "calls app.services.create_user"), 1);
  for (const std::string& r : rels) {
    // The trailing dot matters: it matches a symbol of the test module itself, such as
    // tests/test_services.helper, which must not count as a reference.
    EXPECT_THAT(r, ::testing::Not(::testing::HasSubstr("tests/test_services."))) << r;
    EXPECT_THAT(r, ::testing::Not(::testing::StartsWith("instantiates"))) << r;
  }
}

TEST(RefsFromPyTestTest, NothingReferencedGivesNoFact) {
  EXPECT_FALSE(refsFromPyTest("", "tests/test_a.py").has_value());
  EXPECT_FALSE(refsFromPyTest("x = 1\n", "tests/test_a.py").has_value());
  // Source that does not parse ends like an empty file: no fact.
  EXPECT_FALSE(refsFromPyTest("def (:\n", "tests/test_a.py").has_value());
}

class TestRefsRepo : public ::testing::Test {
 protected:
  void Write(const std::string& rel, const std::string& body) {
    const auto p = std::filesystem::path(root_) / rel;
    // An ofstream does not create missing directories, so they come first.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << body;
  }
  // Must stay above root_: members are initialised in declaration order, and root_ reads
  // tmp_.path().
  const base::TempTree tmp_{"pytestrefs"};
  const std::string root_ = tmp_.path();
};

TEST_F(TestRefsRepo, KeepsOnlyReferencesIntoTheRepository) {
  Write("app/__init__.py", "");
  Write("app/services.py", "def create_user():\n    pass\n");
  Write("tests/test_services.py",
        "import os\nimport requests\nfrom app.services import create_user\n"
        "def test_it():\n    create_user()\n    os.path.join('a')\n    requests.get('x')\n");
  Write("tests/test_outside.py", "import json\ndef test_it():\n    json.dumps(1)\n");
  PythonExtractor ex;
  auto got = ex.ExtractTestRefs(base::Context::background(), root_,
                                {"tests/test_services.py", "tests/test_outside.py", "tests/data.json",
                                 "tests/test_missing.py"},
                                {"app/__init__.py", "app/services.py"});
  ASSERT_TRUE(static_cast<bool>(got));
  // Of four paths one gives a fact: test_outside.py only reaches json, data.json is no Python
  // file, and the missing file is skipped without failing the call.
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].file, "tests/test_services.py");
  EXPECT_THAT(trRels((*got)[0]), ElementsAre("calls app/services.create_user"));
}

TEST_F(TestRefsRepo, NoReadablePythonTestFileGivesNothing) {
  PythonExtractor ex;
  auto got = ex.ExtractTestRefs(base::Context::background(), root_, {"spec/a_spec.rb", "tests/missing.py"}, {});
  ASSERT_TRUE(static_cast<bool>(got));
  EXPECT_THAT(*got, IsEmpty());
}

TEST_F(TestRefsRepo, DeeperNamesResolveOnlyThroughPackageSymbols) {
  // Only the symbols of package __init__ files are known to this pass: a
  // method of a module's class is dropped, a method of a package's class
  // and a module-level name are kept.
  Write("pkg/__init__.py", "class Base:\n    def run(self):\n        pass\n");
  Write("pkg/mod.py", "class Repo:\n    def save(self):\n        pass\ndef make():\n    pass\n");
  Write("tests/test_repo.py",
        "from pkg.mod import Repo, make\nfrom pkg import Base\n"
        "def test_it():\n    Repo.save(1)\n    Base.run(1)\n    make()\n");
  PythonExtractor ex;
  auto got = ex.ExtractTestRefs(base::Context::background(), root_, {"tests/test_repo.py"},
                                {"pkg/__init__.py", "pkg/mod.py"});
  ASSERT_TRUE(static_cast<bool>(got));
  ASSERT_EQ(got->size(), 1u);
  // Repo.save is missing because pkg/mod.py is a plain module; Base.run resolves through the
  // package and keeps __init__ in its target.
  EXPECT_THAT(trRels((*got)[0]), ElementsAre("calls pkg/__init__.Base.run", "calls pkg/mod.make"));
}

}  // namespace
}  // namespace tarvo::pythonextractor
