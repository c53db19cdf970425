// The driver: detection, the framework flags, entry points and the order in
// which the passes leave their facts.
#include "internal/base/temp_tree_test.h"
#include "internal/extractors/pythonextractor/python.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

namespace tarvo::pythonextractor {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Fixture that gives each test a temporary tree of its own. The file list handed to Extract is
// written by hand, so a file on disk but not in the list yields no facts of its own, while the
// files Extract looks up by fixed name in the root are found either way.
class PyDriverTest : public ::testing::Test {
 protected:
  // Parent directories come first because ofstream does not create them. Writing a path again
  // replaces its content, and the temporary stream is closed at the end of the statement, so the
  // bytes are on disk before the next call reads them.
  void Write(const std::string& rel, const std::string& body) {
    fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << body;
  }
  std::string Root() const { return root_.string(); }
  // Uses EXPECT rather than ASSERT because gtest's fatal assertions need a function returning
  // void. A failed run is recorded and comes back as an empty list.
  FactVec Extract(const plugin::FileList& files) {
    PythonExtractor x;
    auto got = x.Extract(base::Context::background(), Root(), files);
    EXPECT_TRUE(got.ok());
    return got.ok() ? *got : FactVec{};
  }
  const base::TempTree tmp_{"py-driver"};
  // Must stay declared after tmp_: members are initialised in declaration order and this one reads
  // tmp_.
  const fs::path root_ = tmp_.path();
};

// The merge reads only bases and isAbstract from this value. Implementor lists are filled from the
// map key, so callers pass the same string as key and as qualName.
std::shared_ptr<pyClassInfo> pyTestClass(std::string key, StringList bases, bool abstract) {
  auto c = std::make_shared<pyClassInfo>();
  c->qualName = std::move(key);
  c->bases = std::move(bases);
  c->isAbstract = abstract;
  return c;
}

// The position in results stands for file order. The z/ class sits in an earlier slot than the a/
// ones, so file order and key order disagree and the assertions can tell which one was used.
TEST(PyMergeIndexes, LaterFilesWinAndImplementorsAreSorted) {
  std::vector<pyFileResult> results(3);
  results[0].idx = std::make_shared<pySymbolIndex>();
  results[0].idx->classes["z/repo.SqlRepo"] = pyTestClass("z/repo.SqlRepo", {"Repo"}, false);
  results[0].idx->globals["z/repo.db"] = "Old";
  // results[1] was not read: no index.
  results[2].idx = std::make_shared<pySymbolIndex>();
  // Two bases, so this one class must appear in two implementor lists.
  results[2].idx->classes["a/repo.MemRepo"] = pyTestClass("a/repo.MemRepo", {"Repo", "abc.Base"}, false);
  results[2].idx->classes["a/repo.Repo"] = pyTestClass("a/repo.Repo", {"ABC"}, true);
  // Same key as in slot 0; the later slot replaces "Old".
  results[2].idx->globals["z/repo.db"] = "New";
  results[2].idx->moduleDefs["a/repo"] = {"MemRepo", "Repo"};
  pySymbolIndex m = mergeSymbolIndexes(results);
  EXPECT_EQ(m.classes.size(), 3u);
  EXPECT_EQ(m.globals.at("z/repo.db"), "New");
  EXPECT_EQ(m.moduleDefs.at("a/repo").size(), 2u);
  // Appending in file order would put SqlRepo first. Walking the merged classes by ascending key
  // puts "a/" before "z/". The lists are keyed by the base as the class spells it, "Repo", not by
  // the qualified "a/repo.Repo".
  EXPECT_THAT(m.implMap.at("Repo"), ElementsAre("a/repo.MemRepo", "z/repo.SqlRepo"));
  EXPECT_THAT(m.implMap.at("abc.Base"), ElementsAre("a/repo.MemRepo"));
  EXPECT_FALSE(m.implMap.contains("ABC"));  // abstract classes implement nothing
}

TEST(PyDetect, ByNamesOnly) {
  struct Case {
    plugin::FileList files;
    bool want;
  };
  // Environment directories match as whole segments, so src/venvs is not taken for venv. An
  // excluded path skips only itself: venv/pyproject.toml is passed over and docs/setup.py still
  // decides. Marker files count at any depth. The .py suffix is compared in exact case here, hence
  // false for MAIN.PY.
  const std::vector<Case> cases = {
      {{".venv/lib/a.py", "venv/b.py", "x/site-packages/c.py", "pkg/__pycache__/d.py"}, false},
      {{"src/venvs/tool.py"}, true},
      {{"deep/down/pyproject.toml"}, true},
      {{"Pipfile"}, true},
      {{"tox.ini"}, true},
      {{"MAIN.PY", "README.md"}, false},
      {{"venv/pyproject.toml", "docs/setup.py"}, true},
      {{}, false},
  };
  PythonExtractor x;
  for (const Case& c : cases) {
    // The root does not exist, which shows that the answer comes from the names alone.
    auto got = x.DetectFiles("/nonexistent", c.files);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, c.want) << ::testing::PrintToString(c.files);
  }
  // Unlike detection, ownership lower-cases the path first, so MAIN.PY is owned although it does
  // not make a project Python.
  EXPECT_TRUE(x.OwnsFile("MAIN.PY"));
  EXPECT_TRUE(x.OwnsFile("a/b.py"));
  EXPECT_FALSE(x.OwnsFile("a/b.pyc"));
}

// node_modules is not among the segments pyDetectFiles skips, so the first false also depends on
// the walk leaving that directory out.
TEST_F(PyDriverTest, DetectWalksTheRepository) {
  PythonExtractor x;
  Write(".venv/a.py", "");
  Write("node_modules/b.py", "");
  EXPECT_FALSE(*x.Detect(Root()));
  Write("app/c.py", "");
  EXPECT_TRUE(*x.Detect(Root()));
}

// Django is found by Django itself: a root dependency file, a root
// manage.py importing it, or a settings module setting INSTALLED_APPS.
TEST_F(PyDriverTest, FrameworkFlagsReadOnlyTheRoot) {
  EXPECT_FALSE(detectDjango(Root(), {}));
  Write("sub/manage.py", "from django.core.management import execute_from_command_line\n");
  Write("sub/requirements.txt", "django\n");
  // Dependency files and manage.py are read at the root only, so neither file under sub/ counts,
  // even when listed.
  EXPECT_FALSE(detectDjango(Root(), {"sub/manage.py"}));
  Write("manage.py", "from flask_script import Manager\nmanager = Manager(app)\n");
  EXPECT_FALSE(detectDjango(Root(), {"manage.py"}));
  // The import is indented inside a function. The pattern still finds it because it matches at
  // every line start and allows leading blanks.
  Write("manage.py", "def main():\n    from django.core.management import execute_from_command_line\n");
  EXPECT_TRUE(detectDjango(Root(), {"manage.py"}));
  // Removed so that only the settings modules can decide the next two checks.
  fs::remove(root_ / "manage.py");
  Write("app/settings.py", "DEBUG = True\n");
  Write("shop/settings/base.py", "INSTALLED_APPS = ['shop.orders']\n");
  // shop/settings/base.py is already on disk but not listed, so it is not read; the listed
  // app/settings.py lacks INSTALLED_APPS.
  EXPECT_FALSE(detectDjango(Root(), {"app/settings.py"}));
  EXPECT_TRUE(detectDjango(Root(), {"app/settings.py", "shop/settings/base.py"}));
  Write("requirements.txt", "Django==4.2\nflask-cors\n");
  EXPECT_TRUE(detectDjango(Root(), {}));
  // The token is a plain substring of the lower-cased file, so flask-cors is enough for "flask".
  EXPECT_TRUE(detectDependencyToken(Root(), "flask"));
  EXPECT_FALSE(detectDependencyToken(Root(), "fastapi"));
  // requirements.txt is still there without the token; the search goes on to the other dependency
  // files instead of stopping at the first readable one.
  Write("setup.py", "install_requires=['FastAPI']\n");
  EXPECT_TRUE(detectDependencyToken(Root(), "fastapi"));
}

TEST_F(PyDriverTest, EntryPointsLineByLine) {
  // The `extra` line gives nothing, since the closing quote must follow the attribute directly and
  // [cli] stands between. The commented line fails because a key may not contain #. [tool.other]
  // ends the entry section, and the later headers, one with inner blanks, open it again.
  Write("pyproject.toml",
        "[project]\nname = 'x'\n"
        "[project.scripts]\n"
        "tool = \"pkg.main:run\"\n"
        "extra = \"pkg.main:run[cli]\"\n"
        "# skip = \"pkg.c:d\"\n"
        "[tool.other]\n"
        "fake = \"pkg.other:nope\"\n"
        "[project.entry-points.'x.plugins']\n"
        "p = 'pkg.plug:Plugin'\n"
        "[ project.gui-scripts ]\n"
        "g = \"gui:main\"\n");
  Write("tools/sub/pyproject.toml", "[project.scripts]\nt = 'tools.cli:main'\n");
  Write("empty/pyproject.toml", "[project.scripts]\n");
  // Of five paths two give facts: the empty table has no relation to carry, the missing file
  // cannot be read, and notpyproject.toml fails the comparison of the whole base name.
  FactVec got = extractEntryPoints(
      Root(), {"pyproject.toml", "empty/pyproject.toml", "tools/sub/pyproject.toml", "missing/pyproject.toml",
               "notpyproject.toml"});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].kind, "file_ref");
  EXPECT_EQ(got[0].name, "pyproject.toml");
  EXPECT_EQ(got[0].file, "pyproject.toml");
  EXPECT_EQ(got[0].line, 0);
  EXPECT_EQ(got[0].PropString("language"), "python");
  // Module and attribute are joined with a dot, "pkg.main:run" becoming pkg.main.run, and the
  // relations keep the order of the lines.
  EXPECT_THAT(got[0].Rels(), ElementsAre(facts::Relation{"calls", "pkg.main.run"},
                                         facts::Relation{"calls", "pkg.plug.Plugin"},
                                         facts::Relation{"calls", "gui.main"}));
  EXPECT_EQ(got[1].name, "tools/sub/pyproject.toml");
  EXPECT_THAT(got[1].Rels(), ElementsAre(facts::Relation{"calls", "tools.cli.main"}));
}

TEST_F(PyDriverTest, ModuleFactsOnePerDirectoryInOrder) {
  Write("z/a.py", "import os\n");
  Write("z/b.py", "");
  Write("top.py", "");
  Write("a/c.py", "");
  // An unreadable source: a FIFO is refused without being opened.
  fs::create_directories(root_ / "q");
  ASSERT_EQ(mkfifo((root_ / "q/pipe.py").string().c_str(), 0600), 0);
  // A link leading out of the repository is unreadable too.
  fs::create_symlink("/etc/hostname", root_ / "q/out.py");
  FactVec got = Extract({"z/a.py", "z/b.py", "top.py", "a/c.py", "q/pipe.py", "q/out.py", "README.md"});
  // The slash matters: the module fact for the directory has the file "q" and is expected, while a
  // fact from either unreadable source would start with "q/".
  for (const facts::Fact& f : got) EXPECT_FALSE(f.file.view().starts_with("q/")) << f.name.view();
  std::vector<std::string> modules;
  for (const facts::Fact& f : got) {
    if (f.kind == "module") {
      modules.push_back(f.name.str());
      EXPECT_EQ(f.file, f.name);
      EXPECT_EQ(f.PropString("language"), "python");
      EXPECT_TRUE(f.Rels().empty());
    }
  }
  // Directories are collected from the paths before any file is read, so q is present. The root
  // directory is ".", which sorts before the letters, and z appears once for its two files.
  EXPECT_THAT(modules, ElementsAre(".", "a", "q", "z"));
}

// A function under a bare decorator that is a registering function of the
// repository (one that hands its argument to a registry and wraps nothing)
// is called from its file; one under a wrapping decorator is not.
TEST_F(PyDriverTest, FunctionsUnderARegisteringDecoratorAreCalledFromTheirFile) {
  Write("app/_state.py",
        "_finalizers = set()\n"
        "def connect_on_app_finalize(callback):\n    _finalizers.add(callback)\n    return callback\n"
        "def logged(fun):\n    def inner(*a):\n        return fun(*a)\n    return inner\n");
  Write("app/builtins.py",
        "from app._state import connect_on_app_finalize, logged\n"
        "@connect_on_app_finalize\ndef add_chord_task(app):\n    pass\n"
        "@logged\ndef plain(app):\n    pass\n");
  std::vector<std::string> calls;
  for (const facts::Fact& f : Extract({"app/_state.py", "app/builtins.py"})) {
    if (f.kind != "file_ref" || f.file != "app/builtins.py") continue;
    for (const facts::Relation& r : f.Rels()) {
      // Keeps only targets defined in app/builtins itself, so other calls recorded on the same
      // file_ref do not disturb the comparison.
      if (r.kind == "calls" && r.target.view().starts_with("app/builtins.")) calls.emplace_back(r.target);
    }
  }
  EXPECT_THAT(calls, ElementsAre("app/builtins.add_chord_task"));
}

// Where each pass leaves its facts: the files' facts in file order, then the
// entry points, then one module fact per directory.
TEST_F(PyDriverTest, PassOrderOfTheOutput) {
  Write("pkg/cli.py", "import os\n");
  Write("app.py", "import sys\n");
  Write("pyproject.toml", "[project.scripts]\nrun = 'pkg.cli:main'\n");
  // pkg/cli.py is listed before app.py on purpose: file facts must keep the list's order, whereas
  // the module facts are sorted.
  FactVec got = Extract({"pkg/cli.py", "app.py", "pyproject.toml"});
  std::vector<std::string> seq;
  for (const facts::Fact& f : got) seq.push_back(f.kind.str() + " " + f.name.str());
  EXPECT_THAT(seq, ElementsAre("dependency pkg/cli -> os", "dependency app -> sys", "file_ref pyproject.toml",
                               "module .", "module pkg"));
}

// A model's table: none for an abstract model, one for a model whose model
// base is reached through the repository's own classes (also through a
// module alias, `cb.TimestampedModel`), named by Meta's
// db_table or by the app label and the lower-cased class name; the label is
// the AppConfig's, else the app directory's name.
TEST_F(PyDriverTest, DjangoModelTablesFollowInheritanceAndAppLabels) {
  // Turns the Django flag on for the run through the root manage.py.
  Write("manage.py", "import django\n");
  Write("blog/core/base.py",
        "from django.db import models\n"
        "class TimestampedModel(models.Model):\n"
        "    class Meta:\n"
        "        abstract = True\n"
        "class Publishable(TimestampedModel):\n"
        "    class Meta:\n"
        "        abstract = True\n");
  // Article reaches models.Model in two steps, through Publishable and TimestampedModel, and does
  // not inherit their abstract mark. Plain has no model base and must get neither a table nor a
  // framework.
  Write("blog/articles/models.py",
        "from blog.core.base import TimestampedModel, Publishable\n"
        "class Article(Publishable):\n"
        "    pass\n"
        "class Tag(TimestampedModel):\n"
        "    class Meta:\n"
        "        db_table = 'article_tags'\n"
        "class Plain(object):\n"
        "    pass\n"
        "import blog.core.base as cb\n"
        "class Note(cb.TimestampedModel):\n"
        "    pass\n");
  // The label replaces the directory name "articles", giving news_article and news_note. Tag keeps
  // its explicit db_table without any prefix.
  Write("blog/articles/apps.py",
        "from django.apps import AppConfig\n"
        "class ArticlesConfig(AppConfig):\n"
        "    name = 'blog.articles'\n"
        "    label = 'news'\n");
  // No AppConfig here, and the file lies in a models/ package; the label is the directory above
  // it, giving dcim_inventoryitem.
  Write("dcim/models/devices.py",
        "from django.db import models\n"
        "class InventoryItem(models.Model):\n"
        "    pass\n");
  FactVec got = Extract({"manage.py", "blog/core/base.py", "blog/articles/models.py", "blog/articles/apps.py",
                         "dcim/models/devices.py"});
  std::vector<std::string> seq;
  for (const facts::Fact& f : got) {
    if (f.kind == "storage") {
      // Each Meta is a class symbol too and is left out to keep the sequence readable.
      seq.push_back(f.name.str() + " " + f.PropString("class").str());
    } else if (f.kind == "symbol" && f.PropString("symbol_kind") == "class" && !f.name.view().ends_with(".Meta")) {
      seq.push_back("class " + f.name.str() + " " + f.PropString("framework").str());
    }
  }
  // A table stands directly before its class, also where the model base is inherited. The trailing
  // blank after Plain and ArticlesConfig is an empty framework property.
  EXPECT_THAT(seq, ElementsAre("class blog/core/base.TimestampedModel django", "class blog/core/base.Publishable django",
                               "news_article blog/articles/models.Article",
                               "class blog/articles/models.Article django",
                               "article_tags blog/articles/models.Tag", "class blog/articles/models.Tag django",
                               "class blog/articles/models.Plain ", "news_note blog/articles/models.Note",
                               "class blog/articles/models.Note django", "class blog/articles/apps.ArticlesConfig ",
                               "dcim_inventoryitem dcim/models/devices.InventoryItem",
                               "class dcim/models/devices.InventoryItem django"));
}

// Without Python files there are no directories, hence no module facts; the entry points are read
// from the full file list and remain.
TEST_F(PyDriverTest, EmptyRunStillGivesEntryPoints) {
  Write("pyproject.toml", "[project.scripts]\nrun = 'pkg.cli:main'\n");
  FactVec got = Extract({"pyproject.toml"});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, "file_ref");
}

// A done context starts no file job; the passes still run on what there is.
TEST_F(PyDriverTest, CancelledRunKeepsDirectoriesAndEntryPoints) {
  Write("pkg/cli.py", "import os\n");
  Write("pyproject.toml", "[project.scripts]\nrun = 'pkg.cli:main'\n");
  base::Context ctx = base::Context::background().child();
  ctx.cancel();
  PythonExtractor x;
  auto got = x.Extract(ctx, Root(), {"pkg/cli.py", "pyproject.toml"});
  ASSERT_TRUE(got.ok());
  std::vector<std::string> seq;
  for (const facts::Fact& f : *got) seq.push_back(f.kind.str() + " " + f.name.str());
  // The dependency on os is absent because pkg/cli.py was never read; "module pkg" comes from its
  // path alone.
  EXPECT_THAT(seq, ElementsAre("file_ref pyproject.toml", "module pkg"));
}

// One file nests 50000 parentheses, the other joins 20000 operands with `or`, both in a function
// and at module level. The module fact for "." already makes the result non-empty, so the point is
// that Extract returns at all.
TEST_F(PyDriverTest, DeepInputExtractsWithoutACrash) {
  const int depth = 50000;
  std::string chain = "a0";
  for (int i = 1; i < 20000; ++i) chain += " or a" + std::to_string(i);
  Write("deep.py", "x = " + std::string(depth, '(') + "1" + std::string(depth, ')') + "\n");
  Write("chain.py", "def f(a0):\n    return " + chain + "\ny = " + chain + "\n");
  FactVec got = Extract({"deep.py", "chain.py"});
  EXPECT_FALSE(got.empty());
}

}  // namespace
}  // namespace tarvo::pythonextractor
