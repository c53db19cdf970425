/*
 * Tests how dotted Python names in configuration files become references to known symbols. The
 * first tests feed strings straight to the steps: a value's normal form, the choice of files, and
 * the values read from INI, YAML and Dockerfile text. The fixture tests then run the whole chain
 * on a temporary directory: Write puts a file on disk and lists it, Symbol makes a known target,
 * and Run returns each file with its targets. A test must therefore write its files before it
 * calls Run.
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
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

TEST(ConfiguredPythonSymbolTest, Forms) {
  struct {
    std::string_view value;
    std::string_view want;
  } cases[] = {
      {"app.tasks:run", "app.tasks.run"},
      {"app:main", "app.main"},
      {"app.main.run", "app.main.run"},
      {"_pkg.m2.x", "_pkg.m2.x"},
      {"main", ""},                     // a bare name
      {"python -m app.main", ""},       // spaces
      {"a:b:c", ""},                    // three parts
      {"app.tasks:", ""},
      {":run", ""},
      {"app..tasks", ""},
      {"app.tasks.", ""},
      {"1app.tasks", ""},
      {"tool = pkg.cli:main", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(configuredPythonSymbol(c.value), c.want) << c.value;
}

// The two answers differ on purpose for pyproject.toml: it is not scanned for values, yet a change
// to it affects the key. The YAML and INI extensions match in any letter case, while "Dockerfile"
// is case-sensitive and must begin the file name, so "Dockerfile.dev" counts and "app.Dockerfile"
// does not.
TEST(PythonConfigFileTest, WhichFilesAreScannedAndKeyed) {
  PythonExtractor ex;
  struct {
    std::string_view path;
    bool config;
    bool affects;
  } cases[] = {
      {"deploy/worker.yml", true, true},
      {"config/settings.YAML", true, true},
      {"setup.cfg", true, true},
      {"conf/app.Ini", true, true},
      {"Dockerfile", true, true},
      {"docker/Dockerfile.dev", true, true},
      {"dockerfile", false, false},
      {"app.Dockerfile", false, false},
      {"pyproject.toml", false, true},
      {"sub/dir/pyproject.toml", false, true},
      {"requirements.txt", false, false},
      {"yaml/readme.md", false, false},
      {"app/main.py", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isPythonConfigFile(c.path), c.config) << c.path;
    EXPECT_EQ(ex.AffectsKey(c.path), c.affects) << c.path;
  }
}

TEST(ConfiguredPythonValuesTest, IniAndCfgLines) {
  // The split is at the first "=", so "console_scripts = tool = pkg.cli:main" keeps "tool =
  // pkg.cli:main" as its value, a form that configuredPythonSymbol turns down. Blanks and the
  // carriage return around a value are trimmed, a key with nothing after "=" still yields an empty
  // string, and a line without "=" yields nothing.
  EXPECT_THAT(configuredPythonValues("setup.cfg",
                                     "[options.entry_points]\n"
                                     "console_scripts = tool = pkg.cli:main\n"
                                     "# handler = skipped.comment\n"
                                     "; handler = skipped.semicolon\n"
                                     "  handler =  app.handlers:main  \r\n"
                                     "empty =\n"
                                     "no value here\n"),
              ElementsAre("tool = pkg.cli:main", "app.handlers:main", ""));
}

// Only scalars that resolve to strings count. In the core schema case that leaves the quoted '12',
// the 3 tagged !!str and the plain word yes, while numbers, booleans, nulls and the empty j drop
// out.
TEST(ConfiguredPythonValuesTest, YamlStringScalarsOnly) {
  struct {
    std::string_view name;
    std::string_view doc;
    std::vector<std::string> want;
  } cases[] = {
      {"values not keys", "app.models: 1\nhandler: app.handlers.main\n", {"app.handlers.main"}},
      {"nested in order",
       "jobs:\n  - run: python -m app.main\n  - entry: [a.b:c, 'x.y']\n",
       {"python -m app.main", "a.b:c", "x.y"}},
      {"core schema", "a: 12\nb: 1.5\nc: true\nd: null\ne: ~\nf: '12'\ng: !!str 3\nh: yes\ni: 0x1F\nj:\n",
       {"12", "3", "yes"}},
      {"alias visited once", "base: &b app.tasks:run\nother: *b\nlist: &l [p.q.r]\nagain: *l\n",
       {"app.tasks:run", "p.q.r"}},
      {"does not decode", "a: [unclosed\n", {}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(configuredPythonValues("deploy/app.yaml", c.doc), ElementsAreArray(c.want)) << c.name;
  }
}

TEST(ConfiguredPythonValuesTest, YamlAliasBombStaysSmall) {
  // Each level names the one before it nine times: followed, the last one
  // would stand for 9^12 values.
  std::string doc = "l0: &l0 [app.tasks:run]\n";
  // Level i lists level i - 1 nine times, so twelve rounds after l0 build the whole chain of
  // aliases.
  for (int i = 1; i <= 12; ++i) {
    doc += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [";
    for (int j = 0; j < 9; ++j) doc += (j ? ", *l" : "*l") + std::to_string(i - 1);
    doc += "]\n";
  }
  // One value comes back because the anchored list is read where it is defined and the aliases to
  // it add nothing.
  EXPECT_THAT(configuredPythonValues("bomb.yml", doc), ElementsAre("app.tasks:run"));
}

// With 100000 open brackets the expected answer is an empty list, not the innermost 'a.b.c', so a
// depth limit must give up on the whole document.
TEST(ConfiguredPythonValuesTest, YamlNestedTooDeepGivesNoValues) {
  const std::string deep = std::string(100000, '[') + "'a.b.c'" + std::string(100000, ']');
  EXPECT_THAT(configuredPythonValues("deep.yml", deep), IsEmpty());
}

// Only ENTRYPOINT and CMD with an array of exactly one string give a value, and the instruction
// may be lower case. The three-part array, the shell form, the number, the unclosed array and RUN
// all give none.
TEST(ConfiguredPythonValuesTest, DockerfileSingleEntryArrays) {
  EXPECT_THAT(configuredPythonValues("Dockerfile",
                                     "FROM python:3.12\n"
                                     "ENTRYPOINT [\"app.main:run\"]\n"
                                     "CMD [\"python\", \"-m\", \"app.main\"]\n"
                                     "CMD python app.py\n"
                                     "  cmd   [\"lower.case:ok\"]  \n"
                                     "CMD [1]\n"
                                     "CMD [\"unclosed\"\n"
                                     "RUN [\"not.an:instruction\"]\n"),
              ElementsAre("app.main:run", "lower.case:ok"));
}

// A repository on disk and the symbol facts of its run.
class ConfiguredRefsRepo : public ::testing::Test {
 protected:
  // Records the path as well as writing the file, because Run passes files_ as the list of files
  // to look at. The expected facts follow the order of these calls.
  void Write(const std::string& rel, const std::string& body) {
    const auto p = std::filesystem::path(root_) / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << body;
    files_.push_back(rel);
  }
  static facts::Fact Symbol(std::string_view name) {
    facts::Fact f;
    f.kind = base::Str("symbol");
    f.name = base::Str(name);
    return f;
  }
  // (file, targets) of each fact, checking the fixed fields on the way.
  std::vector<std::pair<std::string, std::vector<std::string>>> Run(const StringList& pyFiles, const FactVec& facts) {
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (const facts::Fact& f : extractConfiguredPythonRefs(base::Context::background(), root_, files_, pyFiles, facts)) {
      EXPECT_EQ(f.kind, "file_ref");
      EXPECT_EQ(f.name, f.file);
      EXPECT_EQ(f.line, 1);
      EXPECT_EQ(f.PropString("language"), "python");
      EXPECT_EQ(f.PropString("reference_source"), "configuration");
      std::vector<std::string> targets;
      for (const auto& r : f.Rels()) {
        EXPECT_EQ(r.kind, "calls");
        targets.push_back(r.target.str());
      }
      out.emplace_back(f.file.str(), targets);
    }
    return out;
  }
  const base::TempTree tmp_{"pyrefs"};
  // Members are initialised in the order they are declared, so tmp_ has to stay above root_, which
  // reads its path.
  const std::string root_ = tmp_.path();
  plugin::FileList files_;
};

TEST_F(ConfiguredRefsRepo, ResolvesDedupesAndTakesThePathForm) {
  Write("src/app/__init__.py", "");
  Write("src/app/handlers.py", "def main(): pass\n");
  Write("deploy/app/main.py", "def run(): pass\n");
  // A workflow-like step with a command line gives nothing; the handler
  // resolves through the module suffix; the same symbol twice counts once.
  Write("deploy/worker.yml",
        "steps:\n  - run: python -m app.main\nhandler: app.handlers.main\nagain: app.handlers:main\n"
        "local: app.main.run\nmissing: app.handlers.nothing\n");
  Write("setup.cfg", "[x]\nhandler = app.handlers:main\n");
  Write("Dockerfile", "ENTRYPOINT [\"app.handlers:main\"]\n");
  Write("unread.ini", "");
  // The file is gone from disk but still in files_, so this checks that a file which can't be read
  // gives no fact and doesn't stop the others.
  std::filesystem::remove(std::filesystem::path(root_) / "unread.ini");
  const StringList py = {"src/app/__init__.py", "src/app/handlers.py", "deploy/app/main.py"};
  // These names join the module's path to the symbol with a dot, so the configured
  // "app.handlers.main" has to be matched to "src/app/handlers.main".
  const FactVec facts = {Symbol("src/app/handlers.main"), Symbol("deploy/app/main.run")};
  EXPECT_THAT(Run(py, facts),
              ElementsAre(std::pair<std::string, std::vector<std::string>>{
                              "deploy/worker.yml", {"src/app/handlers.main", "deploy/app/main.run"}},
                          std::pair<std::string, std::vector<std::string>>{"setup.cfg", {"src/app/handlers.main"}},
                          std::pair<std::string, std::vector<std::string>>{"Dockerfile", {"src/app/handlers.main"}}));
}

// The value is well formed, but without Python files or symbols it has no target. The file must
// then give no fact at all, not one with an empty list of targets.
TEST_F(ConfiguredRefsRepo, NothingKnownGivesNoFact) {
  Write("deploy/worker.yaml", "handler: app.tasks:run\n");
  EXPECT_THAT(Run({}, {}), IsEmpty());
}

}  // namespace
}  // namespace tarvo::pythonextractor
