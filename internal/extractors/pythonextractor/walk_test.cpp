// The file walk: import facts and bindings, deferred imports, bad input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "internal/extractors/pythonextractor/walker.h"
#include "internal/extractors/tsutil/nesting.h"

namespace tarvo::pythonextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Checks the file walk from small Python sources, through the facts it returns and the names it
// binds. Most cases go through pwWalkOne, which runs the whole extraction with all framework flags
// off. Bindings are not part of that result, so pwBindingsOf drives a pyWalker directly and
// returns its import map. Line numbers in the expected strings count the lines of the source
// literal from 1.
pyFileResult pwWalkOne(const std::string& src, const std::string& rel, const StringSet& modules = {}) {
  return extractFileIndexed(src, rel, false, false, false, modules);
}

// Keeps the order of the facts and adds the line, so a test with ElementsAre pins both the order
// and the position of each import.
std::vector<std::string> pwDepNames(const FactVec& ff) {
  std::vector<std::string> out;
  for (const facts::Fact& f : ff) {
    if (f.kind == "dependency") out.push_back(f.name.str() + "@" + std::to_string(f.line));
  }
  return out;
}

// Returns the first match, or null. The pointer goes into ff, so the extraction result must stay
// alive while it is used.
const facts::Fact* pwDepFact(const FactVec& ff, std::string_view name) {
  for (const facts::Fact& f : ff) {
    if (f.kind == "dependency" && f.name == name) return &f;
  }
  return nullptr;
}

// The walker's bindings, read back through a walk of the same file: the
// module-level imports are what the walker bound.
StringMap pwBindingsOf(const std::string& src, const std::string& rel, const StringSet& modules = {}) {
  // The members left at their defaults here include importWords, so this walk opens every subtree
  // when it looks for imports in a conditional.
  pyWalker w;
  w.src = src;
  w.relFile = rel;
  w.modPath = pyModulePath(rel);
  w.dir = pyDirOf(rel);
  w.modules = &modules;
  TSParser* p = ts_parser_new();
  ts_parser_set_language(p, pyLanguage());
  TSTree* t = ts_parser_parse_string(p, nullptr, src.data(), static_cast<uint32_t>(src.size()));
  w.walkModule(ts_tree_root_node(t));
  // The tree can go before the bindings are read, since the walker's map owns its strings.
  ts_tree_delete(t);
  ts_parser_delete(p);
  return w.imports;
}

TEST(PyFileWalk, ImportStatementsGiveFactsAndBindings) {
  const std::string src =
      "import os, sys\n"
      "import os.path\n"
      "import numpy as np\n"
      "from x import *\n"
      "from a.b import c, d as e\n";
  pyFileResult r = pwWalkOne(src, "app/m.py");
  EXPECT_THAT(pwDepNames(r.ff), ElementsAre("app/m -> os@1", "app/m -> sys@1", "app/m -> os.path@2",
                                          "app/m -> numpy@3", "app/m -> x@4", "app/m -> a.b@5"));
  const facts::Fact* osPath = pwDepFact(r.ff, "app/m -> os.path");
  ASSERT_NE(osPath, nullptr);
  EXPECT_THAT(osPath->Rels(), ElementsAre(facts::Relation{"imports", "os.path"}));
  EXPECT_EQ(osPath->PropString("language"), "python");
  EXPECT_EQ(osPath->Prop("from"), nullptr);

  const facts::Fact* star = pwDepFact(r.ff, "app/m -> x");
  ASSERT_NE(star, nullptr);
  // A star import names nothing, so its fact has no bindings, yet it is still marked as a
  // from-import.
  EXPECT_EQ(star->Prop("bindings"), nullptr);
  EXPECT_EQ(star->Prop("reexports"), nullptr);
  EXPECT_NE(star->Prop("from"), nullptr);

  const facts::Fact* ab = pwDepFact(r.ff, "app/m -> a.b");
  ASSERT_NE(ab, nullptr);
  const base::StringMap* b = ab->Prop("bindings") ? ab->Prop("bindings")->as_string_map() : nullptr;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->size(), 2u);
  // The fact maps a local name to the name in the source module, e to d. The walker's own map
  // below holds the full target, a.b.d.
  EXPECT_EQ(b->find("e")->view(), "d");
  EXPECT_EQ(ab->Prop("reexports"), nullptr);  // not a package file

  StringMap binds = pwBindingsOf(src, "app/m.py");
  // The star import adds no entry, and os.path is bound under its last segment, path.
  EXPECT_EQ(binds, (StringMap{{"os", "os"}, {"sys", "sys"}, {"path", "os.path"}, {"np", "numpy"},
                              {"c", "a.b.c"}, {"e", "a.b.d"}}));
}

TEST(PyFileWalk, RelativeImportTargets) {
  struct Case {
    std::string rel;
    std::string src;
    StringSet modules;
    std::string local;
    std::string target;
  };
  // The cases in turn: a file at the root, where the base is "." and the bare name remains; a
  // sibling module; a sibling package found through its __init__; a name that is no known module
  // and so is joined with a dot; and two leading dots, which climb from pkg/sub to pkg.
  const std::vector<Case> cases = {
      {"main.py", "from . import views\n", {"main"}, "views", "views"},
      {"pkg/api.py", "from . import views\n", {"pkg/api", "pkg/views"}, "views", "pkg/views"},
      {"pkg/api.py", "from . import views\n", {"pkg/api", "pkg/views/__init__"}, "views", "pkg/views"},
      {"pkg/api.py", "from . import views\n", {"pkg/api"}, "views", "pkg.views"},
      {"pkg/sub/x.py", "from ..core.models import User\n", {"pkg/sub/x", "pkg/core/models"}, "User",
       "pkg/core/models.User"},
  };
  for (const Case& c : cases) {
    StringMap binds = pwBindingsOf(c.src, c.rel, c.modules);
    // The assertion has to come first, because operator[] on a missing key would not report the
    // absence.
    ASSERT_TRUE(binds.contains(c.local)) << c.rel << ": " << c.src;
    EXPECT_EQ(binds[c.local], c.target) << c.rel << ": " << c.src;
  }
}

TEST(PyFileWalk, PackageFileReexports) {
  const std::string src = "from .models import User as U\n";
  StringSet modules{"pkg/__init__", "pkg/models"};
  pyFileResult r = pwWalkOne(src, "pkg/__init__.py", modules);
  // The fact keeps the module as written, .models, while the walker's binding at the end of this
  // test is resolved to pkg/models.
  const facts::Fact* f = pwDepFact(r.ff, "pkg/__init__ -> .models");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Prop("bindings")->as_string_map()->find("U")->view(), "User");
  const base::StringList* re = f->Prop("reexports")->as_string_list();
  ASSERT_NE(re, nullptr);
  // The reexport is User, the name in the source module, although the package file itself binds it
  // as U.
  EXPECT_THAT(*re, ElementsAre("User"));
  EXPECT_EQ(pwBindingsOf(src, "pkg/__init__.py", modules)["U"], "pkg/models.User");
}

TEST(PyFileWalk, DeferredOnlyUnderTypeChecking) {
  // The imports of a and app.models are deferred because their conditions contain the word
  // TYPE_CHECKING. The first line only imports that name and is not inside a guard, so it is not
  // deferred.
  const std::string src =
      "from typing import TYPE_CHECKING\n"
      "if TYPE_CHECKING:\n"
      "    from app.models import User\n"
      "if not typing.TYPE_CHECKING:\n"
      "    import a\n"
      "if DEBUG:\n"
      "    import b\n"
      "try:\n"
      "    import c\n"
      "except ImportError:\n"
      "    c = None\n";
  pyFileResult r = pwWalkOne(src, "m.py");
  struct Case {
    std::string name;
    bool deferred;
  };
  for (const Case& c : std::vector<Case>{{"m -> typing", false},
                                         {"m -> app.models", true},
                                         {"m -> a", true},
                                         {"m -> b", false},
                                         {"m -> c", false}}) {
    const facts::Fact* f = pwDepFact(r.ff, c.name);
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->Prop("deferred") != nullptr, c.deferred) << c.name;
  }
}

TEST(PyFileWalk, ExceptClauseKeepsFirstBinding) {
  // Both branches bind json. The one in the except clause comes second and must not replace
  // simplejson.
  EXPECT_EQ(pwBindingsOf("try:\n    import simplejson as json\nexcept ImportError:\n    import json as json\n",
                       "m.py")["json"],
            "simplejson");
  // A finally clause is not an except clause, so here the later import replaces the first as
  // usual.
  EXPECT_EQ(pwBindingsOf("try:\n    import simplejson as json\nfinally:\n    import json as json\n", "m.py")["json"],
            "json");
  // The flag is restored after the clause: a later import replaces again.
  EXPECT_EQ(pwBindingsOf("try:\n    import a as x\nexcept E:\n    import b as x\nimport c as x\n", "m.py")["x"], "c");
}

// A class or function defined in a branch of a module-level conditional is
// the module's, whichever branch runs; a TYPE_CHECKING block's never runs.
TEST(PyFileWalk, DefinitionsInModuleLevelBranchesAreTheModules) {
  const pyFileResult r = pwWalkOne(
      "from importlib.util import find_spec\n"
      "from typing import TYPE_CHECKING\n"
      "if not find_spec('x'):\n"
      "    class W:\n"
      "        def run(self):\n"
      "            return 1\n"
      "        def stop(self):\n"
      "            return 2\n"
      "else:\n"
      "    from x import Base\n"
      "    class W(Base):\n"
      "        def run(self):\n"
      "            return super().run()\n"
      "try:\n"
      "    from fast import dumps\n"
      "except ImportError:\n"
      "    @cache\n"
      "    def dumps(v):\n"
      "        return str(v)\n"
      "if TYPE_CHECKING:\n"
      "    class Stub: ...\n"
      "def after():\n"
      "    return W().run()\n",
      "app/compat.py");
  // Every symbol fact is listed, so the exact match also shows that Stub, which sits under
  // TYPE_CHECKING, gives none.
  std::vector<std::string> symbols;
  for (const facts::Fact& f : r.ff) {
    if (f.kind == "symbol") symbols.push_back(f.name.str() + "@" + std::to_string(f.line));
  }
  EXPECT_THAT(symbols, ElementsAre("app/compat.W@4", "app/compat.W.run@5", "app/compat.W.stop@7", "app/compat.W@11",
                                   "app/compat.W.run@12", "app/compat.dumps@18", "app/compat.after@22"));
}

TEST(PyFileWalk, SyntaxErrorsNeverStopTheFile) {
  const std::string src =
      "import os\n"
      "def broken(:\n"
      "    pass\n"
      "class (:\n"
      "import sys\n"
      "x = = 2\n"
      "import json\n";
  pyFileResult r = pwWalkOne(src, "bad.py");
  std::vector<std::string> names = pwDepNames(r.ff);
  // Contains is used rather than an exact list, so the test does not depend on what else the
  // parser recovers from the damaged lines.
  EXPECT_THAT(names, ::testing::Contains("bad -> os@1"));
  EXPECT_THAT(names, ::testing::Contains("bad -> sys@5"));
  EXPECT_THAT(names, ::testing::Contains("bad -> json@7"));
  // A non-null index shows that extraction ran to its end, since the early return after a failed
  // parse leaves it null.
  EXPECT_NE(r.idx, nullptr);
}

TEST(PyFileWalk, NoFileRefFactWithoutModuleReferences) {
  // The import is passed over by the module-level call walk, and the value 1 refers to nothing, so
  // no reference is collected and no fact is made for the file.
  pyFileResult r = pwWalkOne("import os\nx = 1\n", "m.py");
  for (const facts::Fact& f : r.ff) EXPECT_NE(f.kind, "file_ref");
  EXPECT_THAT(r.pending, IsEmpty());
}

// Deep expressions are walked with explicit stacks: the compound-statement
// import walk and the module-level call walk both reach the innermost node.
TEST(PyFileWalk, DeepNestingDoesNotExhaustTheStack) {
  // Nested past the depth a run reads: the walk itself is what is tested.
  const tsutil::ScopedNestingLimit unlimited(UINT32_MAX);
  const int depth = 50000;
  std::string parens = std::string(depth, '(') + "1" + std::string(depth, ')');
  std::string chain = "a0";
  // A chain of `or` nests to the left, so 20000 operands make a tree 19999 operators deep without
  // any parentheses.
  for (int i = 1; i < 20000; ++i) chain += " or a" + std::to_string(i);
  const std::string src = "x = " + parens + "\nf(" + parens + ")\ny = " + chain + "\nif " + parens +
                          ":\n    import deep\nif " + chain + ":\n    import chained\n";
  pyFileResult r = pwWalkOne(src, "deep.py");
  std::vector<std::string> names = pwDepNames(r.ff);
  EXPECT_THAT(names, ::testing::Contains("deep -> deep@5"));
  EXPECT_THAT(names, ::testing::Contains("deep -> chained@7"));
}

TEST(PyWordSpans, WordWhollyInsideTheNode) {
  const std::string src = "x = 1\nimport os\ny = 'imp' 'ort'\n";
  TSParser* p = ts_parser_new();
  ts_parser_set_language(p, pyLanguage());
  TSTree* t = ts_parser_parse_string(p, nullptr, src.data(), static_cast<uint32_t>(src.size()));
  TSNode root = ts_tree_root_node(t);
  const pyWordSpans words(src, "import");
  EXPECT_TRUE(words.In(root));
  EXPECT_FALSE(words.In(ts_node_named_child(root, 0)));  // x = 1
  EXPECT_TRUE(words.In(ts_node_named_child(root, 1)));   // import os
  EXPECT_FALSE(words.In(ts_node_named_child(root, 2)));  // the word split over two strings
  // The name node covers only `os`. The keyword lies in the parent statement but outside this
  // node's range, so the answer is false.
  EXPECT_FALSE(words.In(ts_node_named_child(ts_node_named_child(root, 1), 0)));  // os alone
  // A null node holds no word, and a word missing from the source is in no node, not even the
  // root.
  EXPECT_FALSE(words.In(TSNode{}));
  EXPECT_FALSE(pyWordSpans(src, "absent").In(root));
  ts_tree_delete(t);
  ts_parser_delete(p);
}

// The import scan passes over subtrees whose text holds no "import": the
// imports, their bindings and their except-clause order come out as from a
// walk that opens every subtree.
TEST(PyFileWalk, ImportScanSkipsOnlySubtreesWithoutImports) {
  // Mixes imports in functions, methods and a try statement with two decoys: strings that contain
  // the word import but bind nothing. The gate looks only at text, so a subtree with such a string
  // is still opened.
  const std::string src =
      "import os\n"
      "def f(x):\n"
      "    y = 'no imports here'\n"
      "    try:\n"
      "        from fast import json\n"
      "    except ImportError:\n"
      "        import json\n"
      "    if x:\n"
      "        import a.b as ab\n"
      "    def g():\n"
      "        import inner\n"
      "    return json\n"
      "class C:\n"
      "    def m(self):\n"
      "        s = 'import'\n"
      "        from . import sibling\n"
      "try:\n"
      "    import yaml\n"
      "except ImportError:\n"
      "    yaml = None\n";
  // Runs the same walk with or without the text gate and returns its dependency facts, with the
  // bindings handed back through the reference.
  auto walk = [&](bool gated, StringMap& imports) {
    const StringSet modules;
    pyWalker w;
    w.src = src;
    w.relFile = "pkg/m.py";
    w.modPath = pyModulePath(w.relFile);
    w.dir = pyDirOf(w.relFile);
    w.modules = &modules;
    // This is the only difference between the two walks, so a mismatch in the results must come
    // from the gate.
    if (gated) w.importWords.emplace(src, "import");
    TSParser* p = ts_parser_new();
    ts_parser_set_language(p, pyLanguage());
    TSTree* t = ts_parser_parse_string(p, nullptr, src.data(), static_cast<uint32_t>(src.size()));
    w.walkModule(ts_tree_root_node(t));
    ts_tree_delete(t);
    ts_parser_delete(p);
    imports = w.imports;
    std::vector<std::string> deps = pwDepNames(w.facts);
    // Deferred facts are listed a second time with a prefix, so a change in that flag also makes
    // the two lists differ.
    for (const facts::Fact& f : w.facts) {
      if (f.kind == "dependency" && f.Prop("deferred") != nullptr) deps.push_back("deferred " + f.name.str());
    }
    return deps;
  };
  StringMap gatedImports, fullImports;
  const std::vector<std::string> gated = walk(true, gatedImports);
  const std::vector<std::string> full = walk(false, fullImports);
  // These two checks make sure that nested imports were found at all. Without them, two walks that
  // both missed an import would still compare equal.
  EXPECT_THAT(gated, ::testing::Contains("pkg/m -> inner@11"));
  EXPECT_THAT(gated, ::testing::Contains("pkg/m -> .@16"));
  EXPECT_EQ(gated, full);
  EXPECT_EQ(gatedImports, fullImports);
  EXPECT_EQ(gatedImports.at("json"), "fast.json");  // the except clause keeps the first binding
}

}  // namespace
}  // namespace tarvo::pythonextractor
