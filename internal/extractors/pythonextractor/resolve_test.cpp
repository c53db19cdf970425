// Import classification, module-path lookups, call targets, re-exports and
// implemented bases.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/extractors/pythonextractor/walker.h"

namespace tarvo::pythonextractor {
namespace {

using ::testing::ElementsAre;

// Builds small repositories in memory from path lists and hand-made facts, runs the Python
// resolvers over them and checks what the facts hold afterwards. The path helpers derive the
// module and directory sets from one file list, so the views a resolver receives agree with each
// other. The resolvers rewrite the fact vector in place, and most assertions pick facts by
// position, so the order in which a vector is filled is part of each test. Import tests start from
// targets as written in source, while the re-export, call and base tests mostly start from
// dependency facts already in slash form, the state that import resolution leaves behind.
StringSet ResolveTestModules(const StringList& files) {
  StringSet out;
  for (const auto& f : files) out.insert(pyModulePath(f));
  return out;
}

StringSet ResolveTestDirs(const StringList& files) {
  StringSet out;
  for (const auto& f : files) out.insert(pyDirOf(f));
  return out;
}

// The target is stored exactly as given, so "pkg/factory" stands for an import already resolved to
// a module and "requests" for one left as written. The imports relation is the first one on the
// fact, which is why the import table can read its result at index 0.
facts::Fact ResolveTestDep(std::string_view file, std::string_view target) {
  facts::Fact f;
  f.kind = "dependency";
  f.file = file;
  f.name = pyModulePath(file) + " -> " + std::string(target);
  f.AddRelation("imports", target);
  return f;
}

// The name is not derived from the file, so callers must keep the two in step: a symbol in
// app/svc.py is named "app/svc." plus its dotted path inside the module.
facts::Fact ResolveTestSymbol(std::string_view file, std::string_view name) {
  facts::Fact f;
  f.kind = "symbol";
  f.file = file;
  f.name = name;
  return f;
}

// Pins the size of the table, so adding or removing an entry means changing this number as well.
TEST(PyResolveTables, Sizes) { EXPECT_EQ(pyStdlibModules().size(), 194u); }

TEST(PyResolvePaths, RelativeAndParent) {
  // One leading dot means the directory itself and each further dot climbs one level: "..x.y" from
  // "a/b" goes up to "a" and then down to "a/x/y". Climbing stops at the root, so "...x" from "a"
  // gives "x" and "...." from "a/b" gives ".". A target without a leading dot is not relative and
  // yields an empty path with ok false.
  struct Case {
    std::string_view target, dir, want;
    bool ok;
  } cases[] = {
      {".x", "a/b", "a/b/x", true},   {"..x.y", "a/b", "a/x/y", true}, {".", "a/b", "a/b", true},
      {".y", ".", "y", true},         {".y", "", "y", true},           {"...x", "a", "x", true},
      {"....", "a/b", ".", true},     {"x", "a/b", "", false},
  };
  for (const auto& c : cases) {
    auto [p, ok] = resolveRelative(c.target, c.dir);
    EXPECT_EQ(p, c.want) << c.target << " from " << c.dir;
    EXPECT_EQ(ok, c.ok) << c.target << " from " << c.dir;
  }
  // Both the empty directory and a top-level name have "." as their parent, so walking upwards
  // settles on "." and does not end in an empty string.
  EXPECT_EQ(parentDir(""), ".");
  EXPECT_EQ(parentDir("a"), ".");
  EXPECT_EQ(parentDir("a/b/c"), "a/b");
  EXPECT_EQ(firstSeg("a.b.c"), "a");
  EXPECT_EQ(firstSeg("abc"), "abc");
}

TEST(PyResolvePaths, SuffixIndexSkipsPackageInnardsAndSortsShallowFirst) {
  // The root's own __init__.py is recorded as the empty string, not as ".", and lib is absent
  // because it holds no __init__.py.
  StringSet pkg = packageDirs({"src/pkg/__init__.py", "__init__.py", "lib/x.py"});
  EXPECT_EQ(pkg, (StringSet{"", "src/pkg"}));

  // The keys are dotted tails of a module path. For src/pkg/mod the tails "src.pkg.mod" and
  // "pkg.mod" are kept, but "mod" would start inside the package src/pkg, where no absolute import
  // begins, so it must be missing.
  suffixIndex idx = buildSuffixIndex({"src/pkg/mod"}, {"src/pkg"});
  ASSERT_NE(idx.find("pkg.mod"), nullptr);
  EXPECT_NE(idx.find("src.pkg.mod"), nullptr);
  EXPECT_EQ(idx.find("mod"), nullptr);

  // Candidates with fewer path segments come first, and equal depths sort by name: for "mod" the
  // two-segment a/mod and b/mod precede a/x/mod, and b/c/x/mod is last. No package directories are
  // given, so even the bare file name is a key.
  suffixIndex order = buildSuffixIndex({"b/c/x/mod", "a/x/mod", "b/mod", "a/mod"}, {});
  EXPECT_THAT(*order.find("x.mod"), ElementsAre("a/x/mod", "b/c/x/mod"));
  EXPECT_THAT(*order.find("mod"), ElementsAre("a/mod", "b/mod", "a/x/mod", "b/c/x/mod"));

  // The roots are the first segments an import could start with. Here "mod" is left out because it
  // lies inside the package, and the module path "." adds nothing.
  EXPECT_EQ(importableRoots({"src/pkg/mod", "."}, {"src/pkg"}), (StringSet{"pkg", "src"}));
}

// One repository per row: its Python files, then an import (with the
// names a from-import takes) and what it becomes.
TEST(PyResolveImports, ClassifiesAndRewrites) {
  // The last two fields have defaults, so a row spells them out only when the case depends on
  // them.
  struct Case {
    std::string name;
    StringList files;
    std::string importer, target, wantTarget, wantSource;
    // When empty, the fact gets neither the from prop nor bindings and stands for a plain import.
    StringList names = {};
    // Directories handed to the resolver as projects. With libs/core listed, the package
    // libs/core/core can be imported as "core" from app/x.py.
    StringSet projects = {};
  } cases[] = {
      {"own package stays as written", {"app/api/__init__.py", "app/api/views.py"}, "app/api/__init__.py", ".", ".",
       "internal"},
      {"relative sibling", {"app/api/__init__.py", "app/api/views.py"}, "app/api/__init__.py", ".views",
       "app/api/views", "internal"},
      {"too many dots stop at the root", {"a/b.py"}, "a/b.py", "...x", "x", "internal"},
      {"stdlib dotted", {"app/x.py"}, "app/x.py", "os.path", "os.path", "stdlib"},
      {"stdlib shadowed by a directory", {"src/json/x.py", "app/y.py"}, "app/y.py", "json", "json", "stdlib"},
      {"outside package", {"app/x.py"}, "app/x.py", "requests", "requests", "external"},
      {"empty target", {"app/x.py"}, "app/x.py", "", "", "external"},
      {"package under a plain directory", {"src/pkg/__init__.py", "src/pkg/models.py", "app/x.py"}, "app/x.py",
       "pkg.models", "src/pkg/models", "internal"},
      {"package subdirectory", {"src/pkg/__init__.py", "src/pkg/models/user.py", "app/x.py"}, "app/x.py",
       "pkg.models", "src/pkg/models", "internal"},
      {"module file wins over directory", {"src/pkg.py", "lib/pkg/a.py", "app/x.py"}, "app/x.py", "pkg", "src/pkg",
       "internal"},
      {"root-level files give no roots", {"utils.py", "main.py"}, "main.py", "utils", "utils", "external"},
      {"sibling file is not a root", {"scripts/run.py", "scripts/tools.py"}, "scripts/run.py", "tools", "tools",
       "external"},
      {"own directory, no module inside", {"src/pkg/__init__.py", "src/pkg/x.py"}, "src/pkg/x.py", "pkg.missing",
       "pkg.missing", "internal"},
      {"own directory, module inside", {"src/pkg/__init__.py", "src/pkg/x.py", "src/pkg/y.py"}, "src/pkg/x.py",
       "pkg.y", "src/pkg/y", "internal"},
      // A directory found by its name alone does not hide the installed
      // package, unless it hangs from a directory on the import path: the
      // importer's own or one above it, src, an installed tree, or a
      // project's directory.
      {"installed package beside a plain directory", {"scripts/packaging/build.py", "src/lib/__init__.py", "src/lib/v.py"},
       "src/lib/v.py", "packaging", "packaging", "external"},
      {"installed package's module beside a plain directory",
       {"scripts/packaging/version.py", "src/lib/__init__.py", "src/lib/v.py"}, "src/lib/v.py", "packaging.version",
       "packaging.version", "external"},
      {"plain directory beside the importer", {"scripts/packaging/build.py", "scripts/run.py"}, "scripts/run.py",
       "packaging", "scripts/packaging", "internal"},
      {"package on no import root", {"vendor/packaging/__init__.py", "src/lib/__init__.py", "src/lib/v.py"},
       "src/lib/v.py", "packaging", "packaging", "external"},
      {"packages beside the importer's tree",
       {"scripts/packaging/__init__.py", "tools/requests/__init__.py", "app/core/jobs.py"}, "app/core/jobs.py",
       "packaging", "packaging", "external", {"version"}},
      {"installed package beside a package of its name", {"tools/requests/__init__.py", "app/core/jobs.py"},
       "app/core/jobs.py", "requests", "requests", "external"},
      {"package of an installed tree", {"venv/lib/site-packages/attr/__init__.py", "app/x.py"}, "app/x.py", "attr",
       "venv/lib/site-packages/attr", "internal"},
      {"package of a project directory", {"libs/core/setup.py", "libs/core/core/__init__.py", "app/x.py"},
       "app/x.py", "core", "libs/core/core", "internal", {}, {"libs/core"}},
      // A directory without __init__.py stands for an import only when it
      // holds what the import asks for.
      {"namespace folder beside its versions",
       {"alembic/env.py", "alembic/versions/a1_init.py"}, "alembic/versions/a1_init.py", "alembic", "alembic",
       "external", {"op"}},
      {"namespace folder importing its namesake", {"alembic/env.py", "alembic/versions/a1_init.py"},
       "alembic/env.py", "alembic", "alembic", "external", {"context"}},
      {"namespace folder without the dotted name", {"alembic/env.py", "app/x.py"}, "app/x.py", "alembic.op",
       "alembic.op", "external"},
      {"namespace folder holding the name", {"tools/gen/a.py", "app/x.py"}, "app/x.py", "tools.gen", "tools/gen",
       "internal", {"a"}},
      {"namespace folder lacking the name", {"tools/gen/a.py", "app/x.py"}, "app/x.py", "tools.gen", "tools.gen",
       "external", {"c"}},
      // The importer's own root first: the project package shop/shop, not
      // the directory around it.
      {"project package under its namesake",
       {"shop/manage.py", "shop/shop/__init__.py", "shop/shop/settings.py", "shop/orders/__init__.py",
        "shop/orders/views.py"},
       "shop/orders/views.py", "shop", "shop/shop", "internal"},
      {"project module under its namesake",
       {"shop/manage.py", "shop/shop/__init__.py", "shop/shop/settings.py", "shop/orders/__init__.py",
        "shop/orders/views.py"},
       "shop/orders/views.py", "shop.settings", "shop/shop/settings", "internal"},
  };
  for (const auto& c : cases) {
    StringList files = c.files;
    FactVec facts{ResolveTestDep(c.importer, c.target)};
    // The requested names can decide the result: tools.gen becomes tools/gen when "a" is asked
    // for, because tools/gen/a.py exists, but stays external when "c" is asked for.
    if (!c.names.empty()) {
      base::StringMap bindings;
      // The key is the local name and the value the imported one. They are equal here, as in a
      // from-import without an alias.
      for (const auto& n : c.names) bindings.set(n, base::Str(n));
      facts[0].SetProp("from", true);
      facts[0].SetProp("bindings", std::move(bindings));
    }
    // A symbol fact that carries an imports relation shows that the relation alone is not enough:
    // only the dependency fact may receive a source prop.
    facts::Fact other;
    other.kind = "symbol";
    other.AddRelation("imports", "requests");
    facts.push_back(other);
    // Directories, modules and packages all come from the same file list; a mismatch between them
    // would describe a repository that cannot exist.
    resolveImports(facts, ResolveTestDirs(files), ResolveTestModules(files), packageDirs(files), c.projects);
    EXPECT_EQ(facts[0].Rels()[0].target, c.wantTarget) << c.name;
    EXPECT_EQ(facts[0].PropString("source"), c.wantSource) << c.name;
    EXPECT_EQ(facts[1].Prop("source"), nullptr) << c.name;
  }
}

TEST(PyResolveImports, LastImportRelationSetsTheSource) {
  StringList files{"app/x.py", "app/y.py"};
  // The fact holds two imports but has room for one source. On its own "os" would be stdlib;
  // "requests" comes second and overwrites that with external.
  facts::Fact f = ResolveTestDep("app/x.py", "os");
  f.AddRelation("imports", "requests");
  FactVec facts{f};
  resolveImports(facts, ResolveTestDirs(files), ResolveTestModules(files), packageDirs(files));
  EXPECT_EQ(facts[0].PropString("source"), "external");
}

TEST(PyReexports, AmbiguousNamesDropAndPackageDefinitionsWin) {
  // Every fact made here belongs to pkg/__init__.py, so all the names compete for the same
  // package's namespace.
  auto reexport = [](std::string_view target, StringList names) {
    facts::Fact f = ResolveTestDep("pkg/__init__.py", target);
    // The prop value takes the base library's string list, so the names are copied over element by
    // element.
    base::StringList v(names.begin(), names.end());
    f.SetProp("reexports", base::Value(std::move(v)));
    return f;
  };
  // "Twice" comes from two modules and is dropped as ambiguous. "Local" is also re-exported from
  // pkg/factory, but the package defines it itself, as the symbol "Local.run" reveals through its
  // first segment, so it maps to pkg/__init__. "Unresolved" comes from a target that is no module
  // of the package tree and gets no entry.
  FactVec facts{reexport("pkg/factory", {"make_client", "Twice", "Local"}), reexport("pkg/other", {"Twice"}),
                reexport("requests", {"Unresolved"}), ResolveTestSymbol("pkg/__init__.py", "pkg/__init__.Local.run")};
  reexportIndex idx = buildReexportIndex(facts, {"pkg"});
  ASSERT_TRUE(idx.byDir.contains("pkg"));
  EXPECT_EQ(idx.byDir["pkg"], (StringMap{{"Local", "pkg/__init__"}, {"make_client", "pkg/factory"}}));
  StringSet roots{"pkg"};
  EXPECT_EQ(idx.lookup("pkg", "make_client", roots, "app"), "pkg/factory");
  // A path that continues past the package still finds the package's re-exports, so
  // "pkg.Something" gives the same answer as "pkg".
  EXPECT_EQ(idx.lookup("pkg.Something", "make_client", roots, "app"), "pkg/factory");
  // An empty string is the answer both for a name dropped as ambiguous and for a package outside
  // the roots.
  EXPECT_EQ(idx.lookup("pkg", "Twice", roots, "app"), "");
  EXPECT_EQ(idx.lookup("other", "make_client", roots, "app"), "");
}

TEST(PyCallTargets, DottedNamesBecomeSymbols) {
  StringSet modules{"pkg/__init__", "pkg/factory", "pkg/net", "app/main", "app/svc"};
  StringSet pkgDirs{"pkg"};
  // This re-export lets "pkg.make_client" land on the defining module, giving
  // "pkg/factory.make_client" and not a symbol of pkg/__init__.
  facts::Fact dep = ResolveTestDep("pkg/__init__.py", "pkg/factory");
  dep.SetProp("reexports", base::Value(base::StringList{"make_client"}));
  facts::Fact caller = ResolveTestSymbol("app/svc.py", "app/svc.run");
  caller.AddRelation("calls", "pkg.make_client");         // re-exported, single rest
  caller.AddRelation("calls", "app.main.Server.start");  // deeper rest, a known symbol
  caller.AddRelation("calls", "app.main.Nope.start");    // deeper rest, unknown: stays
  caller.AddRelation("calls", "requests.get");           // leaves the repository
  caller.AddRelation("calls", "pkg.net.client.get");     // a global of an outside type
  caller.AddRelation("instantiates", "os.Thing");        // dropped too
  caller.AddRelation("calls", "local_helper");           // bare names pass through
  caller.AddRelation("declares", "app");
  caller.SetProp("calls_as_written", base::Value(base::StringList{"s3.put_object"}));
  // Unlike the relations, entries of this list are rewritten but not removed: "requests.get" must
  // survive here although the matching call relation is dropped.
  caller.SetProp("calls_in_loop", base::Value(base::StringList{"s3.put_object", "app.main.Server.start",
                                                               "requests.get", "pkg.net.client.get"}));
  // Has no relations at all, which is the case where the resolver leaves the props alone.
  facts::Fact bare = ResolveTestSymbol("app/svc.py", "app/svc.idle");
  bare.SetProp("calls_as_written", base::Value(base::StringList{"x.y"}));
  FactVec facts{dep, caller, ResolveTestSymbol("app/main.py", "app/main.Server.start"), bare};
  // The key is module path, dot and variable name, and the value is the variable's type. In
  // "pkg.net.client.get" the part before the method matches "pkg/net.client", so the call becomes
  // "httpx.Client.get"; that type lies outside the repository, so the relation goes while the loop
  // list keeps the new name.
  StringMap globals{{"pkg/net.client", "httpx.Client"}};

  resolveCallTargetsWith(facts, modules, pkgDirs, &globals);

  // Eight relations go in and five come out, with the survivors in their original order. The
  // declares target "app" is untouched even though it names a directory, since only call-like
  // relations are resolved.
  EXPECT_THAT(facts[1].Rels(),
              ElementsAre(facts::Relation{"calls", "pkg/factory.make_client"},
                          facts::Relation{"calls", "app/main.Server.start"},
                          facts::Relation{"calls", "app.main.Nope.start"}, facts::Relation{"calls", "local_helper"},
                          facts::Relation{"declares", "app"}));
  // This prop is working data for the resolver and is removed from a fact once its relations have
  // been processed.
  EXPECT_EQ(facts[1].Prop("calls_as_written"), nullptr);
  const base::StringList* loop = facts[1].PropAny("calls_in_loop").as_string_list();
  ASSERT_NE(loop, nullptr);
  EXPECT_THAT(*loop, ElementsAre("s3.put_object", "app/main.Server.start", "requests.get", "httpx.Client.get"));
  // A fact without relations keeps its props as they are.
  EXPECT_NE(facts[3].Prop("calls_as_written"), nullptr);
}

// A call through an import that resolution left outside the repository is
// no call of a directory that only shares the name; the same call written
// in a file without that import still resolves.
TEST(PyCallTargets, CallsThroughAnOutsideImportStayOutside) {
  // The package tools/requests can be reached by its tail "requests", so the same written call has
  // a possible match inside the repository and only the importing file's facts can tell the two
  // meanings apart.
  StringSet modules{"tools/requests/__init__", "app/jobs", "tools/run"};
  StringSet pkgDirs{"tools/requests"};
  facts::Fact dep = ResolveTestDep("app/jobs.py", "requests");
  // Set by hand because resolveImports does not run in this test; without it nothing would mark
  // the import as leaving the repository.
  dep.SetProp("source", "external");
  facts::Fact caller = ResolveTestSymbol("app/jobs.py", "app/jobs.run");
  caller.AddRelation("calls", "requests.get");
  facts::Fact local = ResolveTestSymbol("tools/run.py", "tools/run.main");
  local.AddRelation("calls", "requests.get");
  FactVec facts{dep, caller, local, ResolveTestSymbol("tools/requests/__init__.py", "tools/requests/__init__.get")};
  resolveCallTargetsWith(facts, modules, pkgDirs, nullptr);
  EXPECT_THAT(facts[1].Rels(), ::testing::IsEmpty());
  EXPECT_THAT(facts[2].Rels(), ElementsAre(facts::Relation{"calls", "tools/requests/__init__.get"}));
}

TEST(PyCallTargets, DottedTargetAndPackageGlobals) {
  StringSet modules{"pkg/__init__", "pkg/net"};
  StringSet pkgDirs{"pkg"};
  // The functions under test take the index and the roots ready-made, so they are built here from
  // the same modules and package directories.
  suffixIndex mods = buildSuffixIndex(modules, pkgDirs);
  StringSet roots = importableRoots(modules, pkgDirs);
  reexportIndex none;
  // A false ok tells the caller to drop the target, and the string is then empty. "pkg.net.fetch"
  // leaves one segment after the module and is joined to it as "pkg/net.fetch"; "pkg.net.Cls.m"
  // leaves two and comes back as written, still ok. "os" and "other" are not among the roots.
  struct Case {
    std::string_view target, want;
    bool ok;
  } cases[] = {
      {"plain", "plain", true},          {".hidden", ".hidden", true}, {"pkg.net.fetch", "pkg/net.fetch", true},
      {"pkg.net.Cls.m", "pkg.net.Cls.m", true}, {"os.path.join", "", false}, {"other.x", "", false},
  };
  for (const auto& c : cases) {
    auto [s, ok] = resolveDottedTarget(c.target, mods, roots, "app", none, {});
    EXPECT_EQ(s, c.want) << c.target;
    EXPECT_EQ(ok, c.ok) << c.target;
  }
  // A variable defined in a package is keyed under its __init__ module although callers write only
  // the package, so "pkg.client.get" has to be looked up as "pkg/__init__.client". The second
  // entry has a type from the repository, which keeps its slash form in the result.
  StringMap globals{{"pkg/__init__.client", "httpx.Client"}, {"pkg/net.session", "pkg/net.Session"}};
  EXPECT_EQ(methodOfGlobal("pkg.client.get", globals, mods, roots, "app", none), "httpx.Client.get");
  EXPECT_EQ(methodOfGlobal("pkg.net.session.close", globals, mods, roots, "app", none), "pkg/net.Session.close");
  // An unknown variable gives an empty result, and so does "client.get" below, which names no
  // module to look in.
  EXPECT_EQ(methodOfGlobal("pkg.net.missing.close", globals, mods, roots, "app", none), "");
  EXPECT_EQ(methodOfGlobal("client.get", globals, mods, roots, "app", none), "");
}

TEST(PyCallTargets, ConfiguredSymbolsMustExist) {
  StringSet modules{"src/app/main"};
  facts::Fact ref;
  ref.kind = "file_ref";
  ref.file = "pyproject.toml";
  ref.name = "pyproject.toml";
  // The colon separates module from symbol. "app.main" matches src/app/main by its tail, so the
  // target becomes "src/app/main.run". The second target has a valid module but no such symbol and
  // is dropped, where a dotted call to an unknown method in a known module would stay as written.
  ref.AddRelation("calls", "app.main:run");
  ref.AddRelation("calls", "app.main:missing");
  FactVec facts{ref, ResolveTestSymbol("src/app/main.py", "src/app/main.run")};
  resolveCallTargetsWith(facts, modules, {}, nullptr);
  EXPECT_THAT(facts[0].Rels(), ElementsAre(facts::Relation{"calls", "src/app/main.run"}));
}

TEST(PyImplements, BasesResolveThroughBindingsOrAUniqueName) {
  StringSet modules{"app/base", "app/impl", "app/other", "lib/a", "lib/b"};
  facts::Fact dep = ResolveTestDep("app/impl.py", "app/base");
  // With from set, a binding names something inside the target module: B stands for Base in
  // app/base. The aliased fact further down lacks the prop, so there "la" stands for the module
  // lib/a itself.
  dep.SetProp("from", base::Value(true));
  dep.SetProp("bindings", base::Value(base::StringMap{{"B", "Base"}}));
  facts::Fact impl = ResolveTestSymbol("app/impl.py", "app/impl.Impl");
  impl.AddRelation("implements", "B");         // through the file's binding
  impl.AddRelation("implements", "Unique");    // one symbol ends with it
  impl.AddRelation("implements", "Shared");    // two do: stays
  impl.AddRelation("implements", "app.base.Base");
  impl.AddRelation("implements", "abc.ABC");
  impl.AddRelation("implements", "B.Inner");    // a class nested in a bound one
  impl.AddRelation("implements", "la.Shared");  // through `import lib.a as la`
  impl.AddRelation("implements", "dm.Model");   // an outside module's alias: stays
  facts::Fact aliased = ResolveTestDep("app/impl.py", "lib/a");
  aliased.SetProp("bindings", base::Value(base::StringMap{{"la", "lib.a"}}));
  facts::Fact outside = ResolveTestDep("app/impl.py", "django.db.models");
  outside.SetProp("bindings", base::Value(base::StringMap{{"dm", "django.db.models"}}));
  // The implementing class must stay at index 3 and the first two dependencies at 0 and 1, since
  // the checks below address them by position.
  FactVec facts{dep,
                aliased,
                outside,
                impl,
                ResolveTestSymbol("app/base.py", "app/base.Base"),
                ResolveTestSymbol("app/base.py", "app/base.Base.Inner"),
                ResolveTestSymbol("app/other.py", "app/other.Unique"),
                ResolveTestSymbol("lib/a.py", "lib/a.Shared"),
                ResolveTestSymbol("lib/b.py", "lib/b.Shared")};
  resolveImplementsTargets(facts, modules, {});
  // Bindings serve only this resolution step and are removed from the dependency facts once it is
  // done.
  EXPECT_EQ(facts[0].Prop("bindings"), nullptr);
  EXPECT_EQ(facts[1].Prop("bindings"), nullptr);
  // No base is lost: those that cannot be resolved, such as "abc.ABC", stay as written, whereas
  // calls leaving the repository are dropped. "B.Inner" is resolved by replacing B with
  // app/base.Base and then appending the rest.
  EXPECT_THAT(facts[3].Rels(), ElementsAre(facts::Relation{"implements", "app/base.Base"},
                                           facts::Relation{"implements", "app/other.Unique"},
                                           facts::Relation{"implements", "Shared"},
                                           facts::Relation{"implements", "app/base.Base"},
                                           facts::Relation{"implements", "abc.ABC"},
                                           facts::Relation{"implements", "app/base.Base.Inner"},
                                           facts::Relation{"implements", "lib/a.Shared"},
                                           facts::Relation{"implements", "dm.Model"}));
}

TEST(PyImplements, ABindingImportedTwiceDifferentlyIsDropped) {
  StringSet modules{"app/a", "app/b", "app/impl"};
  // Both facts belong to app/impl.py and bind the same local name, so they differ only in the
  // module it comes from.
  auto dep = [](std::string_view target) {
    facts::Fact f = ResolveTestDep("app/impl.py", target);
    f.SetProp("from", base::Value(true));
    f.SetProp("bindings", base::Value(base::StringMap{{"Base", "Base"}}));
    return f;
  };
  facts::Fact impl = ResolveTestSymbol("app/impl.py", "app/impl.Impl");
  impl.AddRelation("implements", "Base");
  // Both modules define a Base, so the fallback to a unique symbol name cannot settle the conflict
  // either.
  FactVec facts{dep("app/a"), dep("app/b"), impl, ResolveTestSymbol("app/a.py", "app/a.Base"),
                ResolveTestSymbol("app/b.py", "app/b.Base")};
  resolveImplementsTargets(facts, modules, {});
  // Either binding alone would pick one of the two classes.
  EXPECT_EQ(facts[2].Rels()[0].target, "Base");
}

TEST(PyImplements, EachFileKeepsItsOwnBindingsWhenTheFilesAreSpreadOverTheWorkers) {
  // Enough files and facts for the bindings to be read in ranges on the
  // workers: each file's own imports decide, in fact order, and a file
  // whose second import of the name comes after every other file's facts
  // still finds its binding ambiguous.
  constexpr int kFiles = 80;
  StringSet modules{"app/a", "app/b", "app/fill"};
  auto dep = [](const std::string& file, std::string_view target) {
    facts::Fact f = ResolveTestDep(file, target);
    f.SetProp("from", base::Value(true));
    f.SetProp("bindings", base::Value(base::StringMap{{"Base", "Base"}}));
    return f;
  };
  FactVec facts;
  for (int i = 0; i < kFiles; ++i) {
    const std::string file = "app/f" + std::to_string(i) + ".py";
    // Each generated file has to be a known module too, like the two it imports from.
    modules.insert(pyModulePath(file));
    // Even-numbered files import Base from app/a and odd ones from app/b, so a binding leaking
    // from one file to another would show up as the wrong class.
    facts.push_back(dep(file, i % 2 == 0 ? "app/a" : "app/b"));
    // File 7 is odd and already imports from app/b, so this second import makes its binding
    // ambiguous with the two facts next to each other.
    if (i == 7) facts.push_back(dep(file, "app/a"));
    facts::Fact impl = ResolveTestSymbol(file, pyModulePath(file) + ".Impl");
    impl.AddRelation("implements", "Base");
    facts.push_back(std::move(impl));
  }
  // The filler raises the number of facts and puts a long distance between the first import of
  // file 10 and the one added after it.
  for (int i = 0; i < 5000; ++i) facts.push_back(ResolveTestSymbol("app/fill.py", "app/fill.F" + std::to_string(i)));
  // File 10 is even and took Base from app/a near the start; this conflicting import must still be
  // matched with that one.
  facts.push_back(dep("app/f10.py", "app/b"));
  facts.push_back(ResolveTestSymbol("app/a.py", "app/a.Base"));
  facts.push_back(ResolveTestSymbol("app/b.py", "app/b.Base"));
  resolveImplementsTargets(facts, modules, {});
  for (const facts::Fact& f : facts) {
    if (f.kind == "dependency") {
      EXPECT_EQ(f.Prop("bindings"), nullptr) << f.file.view();
      continue;
    }
    // This also keeps the filler symbols away from the number parsing below, where "app/fill.py"
    // would leave "ill.py" and std::stoi would throw.
    if (!f.name.view().ends_with(".Impl")) continue;
    // Skips the five characters of "app/f"; std::stoi then stops at the dot, so "app/f10.py" gives
    // 10.
    const int i = std::stoi(std::string(f.file.view().substr(5)));
    // The two ambiguous files keep the bare name, and the others follow the parity used when the
    // facts were built: 4 expects app/a.Base and 5 expects app/b.Base.
    const std::string want = i == 7 || i == 10 ? "Base" : i % 2 == 0 ? "app/a.Base" : "app/b.Base";
    EXPECT_THAT(f.Rels(), ElementsAre(facts::Relation{"implements", want})) << f.file.view();
  }
}

}  // namespace
}  // namespace tarvo::pythonextractor
