// End-to-end runs of Extract and the test-reference pass over the small
// repositories under testdata/, as the engine drives them. Each fixture's
// whole output is compared with its expected.jsonl; run with
// TARVO_UPDATE_GOLDEN=1 to rewrite those files after an intended change, and
// review the diff.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/golden_test.h"
#include "internal/base/temp_tree_test.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/pythonextractor/python.h"
#include "internal/extractors/sourceguard/sourceguard.h"
#include "internal/facts/testing.h"
#include "internal/facts/vocab.h"

namespace tarvo::pythonextractor {
namespace {

using facts::testing::FactLines;
using facts::testing::FindFact;

const std::string kPyGoldenTestdata = TARVO_TESTDATA;

struct PyGoldenRun {
  plugin::FactList facts;
  bool extract_ok = false;
  bool refs_ok = false;
};

// Extract over the fixture's walked files, then ExtractTestRefs over the
// test files the extractor owns: with the engine's default globs a test file
// goes to the test pass only.
PyGoldenRun pyGoldenExtractRepo(const std::string& root) {
  std::vector<std::string> all = detectnames::Walk(root);
  std::erase(all, "expected.jsonl");
  PythonExtractor py;
  std::vector<std::string> sources, tests;
  for (const std::string& f : all) {
    if (!facts::IsTestPath(f)) {
      sources.push_back(f);
    } else if (py.OwnsFile(f)) {
      tests.push_back(f);
    }
  }
  PyGoldenRun run;
  auto facts = py.Extract(base::Context(), root, sources);
  auto refs = py.ExtractTestRefs(base::Context(), root, tests, all);
  run.extract_ok = facts.ok();
  run.refs_ok = refs.ok();
  if (facts.ok()) run.facts = std::move(*facts);
  if (refs.ok()) run.facts.insert(run.facts.end(), refs->begin(), refs->end());
  return run;
}

class PyGoldenFixture : public ::testing::TestWithParam<const char*> {};

// The output is also compared with a second run's: the parallel passes, the
// implementor lists and the set behind the module facts must not leak their
// order.
TEST_P(PyGoldenFixture, OutputMatchesExpectedAndIsStable) {
  const std::string root = kPyGoldenTestdata + "/" + GetParam();
  const PyGoldenRun first = pyGoldenExtractRepo(root);
  EXPECT_TRUE(first.extract_ok);
  EXPECT_TRUE(first.refs_ok);
  const std::string got = FactLines(first.facts);
  EXPECT_EQ(FactLines(pyGoldenExtractRepo(root).facts), got) << "two runs over " << GetParam() << " differ";
  base::testing::ExpectGoldenFile(root + "/expected.jsonl", got);
}

INSTANTIATE_TEST_SUITE_P(Repositories, PyGoldenFixture, ::testing::Values("django-app"), [](const auto& info) {
  std::string name = info.param;
  std::erase(name, '-');
  return name;
});

// The facts a user looks for first, checked by name so that a refreshed
// golden cannot quietly lose them. An empty want asks only that the prop be
// there; a want beginning with "->" names a relation target instead.
TEST(PyGoldenFixtures, CarryTheHeadlineFacts) {
  struct Want {
    const char* kind;
    const char* name;
    const char* key;
    const char* want;
  };
  const Want wants[] = {
      {"module", ".", "language", "python"},
      {"module", "app", "language", "python"},
      {"dependency", "app/repo -> app.models", "source", "internal"},
      {"dependency", "app/repo -> app.models", "imports", "->app/models"},
      {"dependency", "app/services -> json", "source", "stdlib"},
      {"dependency", "app/services -> requests", "source", "external"},
      {"symbol", "app/repo.Repo", "abstract", ""},
      {"symbol", "app/repo.Repo.save", "abstract", ""},
      {"symbol", "app/repo.SqlRepo", "implements", "->app/repo.Repo"},
      {"symbol", "app/models.OrderItem.label", "property", ""},
      {"symbol", "app/models.OrderItem.total", "cyclomatic", ""},
      {"symbol", "app/models.OrderItem.total", "loop_depth", ""},
      {"symbol", "app/models.OrderItem.total", "calls_in_loop", ""},
      {"symbol", "app/tasks.run", "task", ""},
      {"symbol", "app/tasks.run", "framework", "celery"},
      {"storage", "app_orderitem", "class", "app/models.OrderItem"},
      {"storage", "app_customer", "framework", "django"},
      {"symbol", "app/models.OrderItem", "framework", "django"},
      {"symbol", "app/views.UserListView", "django_component", "view"},
      {"route", "* users/", "path", "users/"},
      {"route", "GET (view) app/views.list_users", "handled_by", "->app/views.list_users"},
      {"symbol", "app/services.store_sql", "calls", "->app/repo.SqlRepo.save"},
      {"symbol", "app/services.store", "calls", "->app/repo.SqlRepo.save"},
      {"symbol", "app/services.store", "calls", "->app/repo.FileRepo.save"},
      {"symbol", "app/views.save_item", "calls", "->app/services.store_sql"},
      {"symbol", "app/services.read_report", "io_direct", ""},
      {"symbol", "app/services.read_reports", "performs_io", ""},
      {"symbol", "app/repo.FileRepo.save", "io_direct", ""},
      {"file_ref", "pyproject.toml", "calls", "->app/cli.main"},
      {"file_ref", "deploy/worker.yaml", "calls", "->app/tasks.run"},
      {"test_ref", "tests/test_services.py", "calls", "->app/services.store_sql"},
  };
  const PyGoldenRun run = pyGoldenExtractRepo(kPyGoldenTestdata + "/django-app");
  for (const Want& w : wants) {
    const facts::Fact* f = FindFact(run.facts, w.kind, w.name);
    const std::string what = std::string(w.kind) + " " + w.name;
    if (f == nullptr) {
      ADD_FAILURE() << what << " is missing";
      continue;
    }
    const std::string_view want = w.want;
    if (want.starts_with("->")) {
      EXPECT_TRUE(f->HasRelation(w.key, want.substr(2))) << what << " lacks " << w.key << " " << want.substr(2);
    } else if (want.empty()) {
      EXPECT_NE(f->Prop(w.key), nullptr) << what << " lacks " << w.key;
    } else {
      EXPECT_EQ(f->PropString(w.key), want) << what << " " << w.key;
    }
  }
  // One module fact per directory; the [tool.other] line that looks like an
  // entry point names nothing; the configuration's command with spaces and
  // its mapping key are no symbols.
  int app_modules = 0;
  for (const facts::Fact& f : run.facts) app_modules += f.kind == "module" && f.name == "app";
  EXPECT_EQ(app_modules, 1);
  if (const facts::Fact* entry = FindFact(run.facts, "file_ref", "pyproject.toml")) {
    EXPECT_EQ(entry->Rels().size(), 1u);
  }
  if (const facts::Fact* worker = FindFact(run.facts, "file_ref", "deploy/worker.yaml")) {
    EXPECT_EQ(worker->Rels().size(), 1u);
  }
}

// Input deep enough to overflow a walk that recurses on the tree: 50,000
// nested parentheses and a 20,000-term `or` chain, at module level, inside a
// loop of a function, and in a test file. Made here rather than committed.
// Its lines are far longer than the source guard lets through: lifted, so
// the walk itself is what is tried.
TEST(PyGoldenFixtures, DeepInputExtractsWithoutACrash) {
  const sourceguard::ScopedLimits lifted({.max_line_bytes = SIZE_MAX, .max_file_bytes = SIZE_MAX});
  const base::TempTree tree("py-golden-deep");
  const std::string& root = tree.path();
  std::filesystem::create_directories(root + "/pkg");
  std::filesystem::create_directories(root + "/tests");
  std::string parens(50000, '(');
  parens += "x";
  parens.append(50000, ')');
  std::string chain = "a0";
  for (int i = 1; i < 20000; ++i) chain += " or a" + std::to_string(i);
  const std::map<std::string, std::string> files = {
      {"pkg/parens.py", "VALUE = " + parens + "\n\ndef nested(x, items):\n    for i in items:\n        g(" + parens +
                            ")\n    return " + parens + "\n"},
      {"pkg/chain.py", "FLAG = " + chain + "\n\ndef chained(items):\n    for a0 in items:\n        if " + chain +
                           ":\n            h(" + chain + ")\n"},
      {"tests/test_deep.py", "from pkg.parens import nested\n\ndef test_deep():\n    nested(" + parens + ", [" +
                                 chain + "])\n"},
  };
  for (const auto& [rel, text] : files) std::ofstream(root + "/" + rel, std::ios::binary) << text;

  const PyGoldenRun run = pyGoldenExtractRepo(root);
  EXPECT_TRUE(run.extract_ok);
  EXPECT_TRUE(run.refs_ok);
  for (const char* name : {"pkg/parens.nested", "pkg/chain.chained"}) {
    const facts::Fact* f = FindFact(run.facts, "symbol", name);
    ASSERT_NE(f, nullptr) << name;
    EXPECT_NE(f->Prop("loop_depth"), nullptr) << name;
  }
  EXPECT_NE(FindFact(run.facts, "module", "pkg"), nullptr);
}

}  // namespace
}  // namespace tarvo::pythonextractor
