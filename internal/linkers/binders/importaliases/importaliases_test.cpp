/*
 * Builds small fact stores in memory, runs the binder over them and checks the log line it writes
 * and the alias index it leaves in the store. The index is flattened to text, so an expectation is
 * a plain map from target to declaring key. That map is compared whole, so a target meant to stay
 * unresolved is tested by its absence. The cases follow the order of the binder's passes, Go,
 * TypeScript, then qualified names, and end with a second run over a changed store.
 */
#include "internal/linkers/binders/importaliases/importaliases.h"

#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/facts/graph_testutil.h"

namespace tarvo::binders::importaliases {
namespace {

using facts::testing::F;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using AliasText = std::map<std::string, std::string>;

// target -> "repo kind name file" of the installed index.
AliasText Aliases(const facts::Store& store) {
  // A store without an index gives an empty map, just as an index without entries would. The
  // ordered map keeps comparisons independent of the order in which the index is walked.
  AliasText out;
  if (const auto a = store.Aliases()) {
    for (const auto& [target, key] : *a) {
      out[target.str()] = key.repo.str() + " " + key.kind.str() + " " + key.name.str() + " " + key.file.str();
    }
  }
  return out;
}

// Runs the binder once and returns what it wrote to stderr. GoogleTest allows one stderr capture
// at a time, so the capture must end before the next call; EXPECT_TRUE lets a failed Bind still
// reach that point, where ASSERT_TRUE would not compile in a function that returns a string.
std::string BindLogged(facts::Store& store) {
  ::testing::internal::CaptureStderr();
  Binder b;
  EXPECT_TRUE(b.Bind(base::Context(), store).ok());
  return ::testing::internal::GetCapturedStderr();
}

// The Go pass reads a module path only from a module fact named "." that has a repository and a
// non-empty modulePath. The same fact is what an import of the bare path resolves to.
facts::Fact GoModule(std::string_view repo, std::string_view path) {
  return F("module", ".").Repo(repo).File(".").Prop("modulePath", path);
}

TEST(ImportAliases, GoTargetsInAnotherRepositoryReachTheDeclaringFact) {
  facts::Store store;
  // The text after the module path becomes the local name: "/pkg.Run" loses its slash and is
  // looked up as "pkg.Run", while ".Main" gets the root package's "." in front and is looked up as
  // "..Main". An exact match of the path gives ".", the module fact itself.
  store.Add({
      GoModule("b", "github.com/acme/b"),
      F("module", "pkg/sub").Repo("b").File("pkg/sub"),
      F("symbol", "pkg.Run").Repo("b").File("pkg/run.go"),
      F("symbol", "..Main").Repo("b").File("main.go"),
      F("module", "pkg/mod").Repo("b").File("pkg/mod"),
      F("symbol", "pkg.Sym").Repo("b").File("pkg/sym.go"),
      F("symbol", "pkg.Local").Repo("b").File("pkg/local.go"),
      F("symbol", "a.main").Repo("a").File("main.go")
          .Rel("imports", "github.com/acme/b")
          .Rel("imports", "github.com/acme/b/pkg/sub")
          .Rel("calls", "github.com/acme/b/pkg.Run")
          .Rel("calls", "github.com/acme/b.Main")
          .Rel("declares", "github.com/acme/b/pkg/sub")
          // A module fact is no call target, a symbol no import.
          .Rel("calls", "github.com/acme/b/pkg/mod")
          .Rel("imports", "github.com/acme/b/pkg.Sym")
          // Another character after the path is no boundary.
          .Rel("imports", "github.com/acme/bz"),
      // The same texts inside b itself stay as written.
      F("symbol", "b.main").Repo("b").File("cmd/main.go").Rel("calls", "github.com/acme/b/pkg.Local"),
  });
  // The count is of targets installed, not of relations: pkg/sub is named by two relations, of
  // which the scan skips the "declares" one.
  EXPECT_THAT(BindLogged(store), HasSubstr("[binder:import-aliases] resolved 4 Go, 0 TypeScript and 0 qualified-type "
                                           "target(s) to their declaring facts\n"));
  EXPECT_EQ(Aliases(store), (AliasText{
                                {"github.com/acme/b", "b module . ."},
                                {"github.com/acme/b.Main", "b symbol ..Main main.go"},
                                {"github.com/acme/b/pkg.Run", "b symbol pkg.Run pkg/run.go"},
                                {"github.com/acme/b/pkg/sub", "b module pkg/sub pkg/sub"},
                            }));
}

TEST(ImportAliases, GoPrefersTheLongerModulePathAndNeedsTwoRepositories) {
  facts::Store store;
  // Both module paths prefix the target and both repositories hold a symbol that would fit:
  // "api.Get" under the inner path, "inner/api.Get" under the outer one. Paths are tried longest
  // first, so the inner module decides.
  store.Add({
      GoModule("outer", "example.com/x"),
      GoModule("inner", "example.com/x/inner"),
      F("symbol", "api.Get").Repo("inner").File("api/get.go"),
      F("symbol", "inner/api.Get").Repo("outer").File("inner/api/get.go"),
      F("symbol", "app.main").Repo("app").Rel("calls", "example.com/x/inner/api.Get"),
  });
  BindLogged(store);
  EXPECT_EQ(Aliases(store), (AliasText{{"example.com/x/inner/api.Get", "inner symbol api.Get api/get.go"}}));

  // Only "b" is given as a repository label here, and the Go pass returns early below two labels.
  // The target would otherwise match pkg.Run, as its caller has a different (empty) repository.
  facts::Store single;
  single.Add({GoModule("b", "github.com/acme/b"), F("symbol", "pkg.Run").Repo("b"),
              F("symbol", "x.Use").Rel("calls", "github.com/acme/b/pkg.Run")});
  BindLogged(single);
  EXPECT_THAT(Aliases(single), IsEmpty());
}

// The relations are scanned in runs of facts at once; a target is still
// decided by its first relation in store order that may be aliased, here
// an import (the module) or a call (the symbol) several runs apart, past a
// relation of the module's own repository that stays as written.
TEST(ImportAliases, AGoTargetIsDecidedByItsFirstRelationInStoreOrderAcrossRuns) {
  // With 4096 facts to a run, lib.main at position 5 falls in the first run, app.main at 5006 in
  // the second and web.main at 10007 in the third. Each lib name is borne by both a module and a
  // symbol, so the alias shows which relation kind decided it.
  std::vector<facts::Fact> all = {
      GoModule("lib", "example.com/lib"),
      F("module", "pkg").Repo("lib").File("pkg"),
      F("symbol", "pkg").Repo("lib").File("pkg/pkg.go"),
      F("module", "util").Repo("lib").File("util"),
      F("symbol", "util").Repo("lib").File("util/util.go"),
      F("symbol", "lib.main").Repo("lib").File("main.go")
          .Rel("calls", "example.com/lib/pkg")
          .Rel("imports", "example.com/lib/util"),
  };
  // Pads the list with facts that have no relations. The growing list size goes into the name, so
  // names stay distinct across both calls.
  const auto filler = [&all](int n) {
    for (int i = 0; i < n; ++i) all.push_back(F("symbol", "fill" + std::to_string(all.size())).Repo("app"));
  };
  filler(5000);
  all.push_back(F("symbol", "app.main").Repo("app").File("main.go")
                    .Rel("imports", "example.com/lib/pkg")
                    .Rel("calls", "example.com/lib/util"));
  filler(5000);
  // Names the same targets with the kinds swapped. If this later run won, pkg would become the
  // symbol and util the module.
  all.push_back(F("symbol", "web.main").Repo("web").File("main.go")
                    .Rel("calls", "example.com/lib/pkg")
                    .Rel("imports", "example.com/lib/util"));
  facts::Store store;
  store.Add(std::move(all));
  EXPECT_THAT(BindLogged(store), HasSubstr("resolved 2 Go, 0 TypeScript"));
  EXPECT_EQ(Aliases(store), (AliasText{
                                {"example.com/lib/pkg", "lib module pkg pkg"},
                                {"example.com/lib/util", "lib symbol util util/util.go"},
                            }));
}

// Several of these with one package name in one repository add up to that package's dirs; the same
// name in a second repository drops the package altogether.
facts::Fact TSModule(std::string_view repo, std::string_view dir, std::string_view package) {
  return F("module", dir).Repo(repo).File(dir).Prop("package_name", package);
}

TEST(ImportAliases, TypeScriptPackagesResolveToTheirRootModuleAndExports) {
  facts::Store store;
  // The root of @acme/ui is packages/ui, since its other dir lies under it. Button has no subpath
  // and is found through the dirs' exports. For "src/forms.Field" and "src.Card" the subpath is
  // joined to the root, and that path and its parent are both looked up: Card is found as
  // packages/ui.Card. "@acme/ui/src" has a subpath but no member, so it is no target, and "shared"
  // belongs to two repositories.
  store.Add({
      TSModule("ui", "packages/ui", "@acme/ui"),
      TSModule("ui", "packages/ui/src", "@acme/ui"),
      F("symbol", "packages/ui/src.Button").Repo("ui").File("packages/ui/src/button.ts"),
      F("symbol", "packages/ui/src/forms.Field").Repo("ui").File("packages/ui/src/forms/field.ts"),
      F("symbol", "packages/ui.Card").Repo("ui").File("packages/ui/card.ts"),
      TSModule("a", "lib", "shared"),
      TSModule("b", "lib", "shared"),
      F("symbol", "lib.Helper").Repo("a"),
      F("symbol", "app.View").Repo("web").File("app/view.ts")
          .Rel("imports", "@acme/ui")
          .Rel("calls", "@acme/ui.Button")
          .Rel("calls", "@acme/ui/src/forms.Field")
          .Rel("calls", "@acme/ui/src.Card")
          .Rel("imports", "@acme/ui/src")
          .Rel("calls", "shared.Helper")
          .Rel("imports", "shared"),
  });
  EXPECT_THAT(BindLogged(store), HasSubstr("resolved 0 Go, 4 TypeScript and 0 qualified-type target(s)"));
  EXPECT_EQ(Aliases(store), (AliasText{
                                {"@acme/ui", "ui module packages/ui packages/ui"},
                                {"@acme/ui.Button", "ui symbol packages/ui/src.Button packages/ui/src/button.ts"},
                                // The subpath's own file first, then its parent directory.
                                {"@acme/ui/src.Card", "ui symbol packages/ui.Card packages/ui/card.ts"},
                                {"@acme/ui/src/forms.Field",
                                 "ui symbol packages/ui/src/forms.Field packages/ui/src/forms/field.ts"},
                            }));
}

TEST(ImportAliases, TypeScriptExportsAreLookedUpInEveryDirOfThePackage) {
  facts::Store store;
  // Every dot of a fact's name is tried as the split between dir and member. "lib/v1.2.Parse"
  // fails at "lib/v1" and matches at "lib/v1.2", giving Parse; "lib.Widget.render" matches at
  // "lib", giving the member "Widget.render".
  store.Add({
      TSModule("r", "lib", "dots"),
      TSModule("r", "lib/v1.2", "dots"),
      // A dir holding a dot, and a member holding one.
      F("symbol", "lib/v1.2.Parse").Repo("r").File("lib/v1.2/parse.ts"),
      F("symbol", "lib.Widget.render").Repo("r").File("lib/widget.ts"),
      // One member in two dirs, with two keys.
      F("symbol", "lib.Dup").Repo("r").File("lib/dup.ts"),
      F("symbol", "lib/v1.2.Dup").Repo("r").File("lib/v1.2/dup.ts"),
      // Neither another repository's fact nor a module fact is a candidate.
      F("symbol", "lib.Other").Repo("x").File("lib/other.ts"),
      F("module", "lib.Mod").Repo("r").File("lib.Mod"),
      F("symbol", "app.View").Repo("web").File("app/view.ts")
          .Rel("calls", "dots.Parse")
          .Rel("calls", "dots.Widget.render")
          .Rel("calls", "dots.Dup")
          .Rel("calls", "dots.Other")
          .Rel("calls", "dots.Mod"),
  });
  EXPECT_THAT(BindLogged(store), HasSubstr("resolved 0 Go, 2 TypeScript and 0 qualified-type target(s)"));
  EXPECT_EQ(Aliases(store), (AliasText{
                                {"dots.Parse", "r symbol lib/v1.2.Parse lib/v1.2/parse.ts"},
                                {"dots.Widget.render", "r symbol lib.Widget.render lib/widget.ts"},
                            }));
}

TEST(ImportAliases, QualifiedNamesResolveTypesAndTheirMembersUnlessShared) {
  facts::Store store;
  // For a member, the target is cut at its last dot, then at earlier ones, until the front part is
  // a qualified name: "com.acme.User.save" finds User and becomes "src/model.User" plus ".save".
  // The "missing" member finds its owner but no fact. Two keys bear com.acme.Order, so neither it
  // nor its "total" resolves.
  store.Add({
      F("symbol", "src/model.User").Repo("svc").File("src/model/User.java").Prop("fqn", "com.acme.User"),
      F("symbol", "src/model.User.save").Repo("svc").File("src/model/User.java"),
      F("symbol", "a.Order").Repo("svc").File("a/Order.java").Prop("fqn", "com.acme.Order"),
      F("symbol", "b.Order").Repo("svc").File("b/Order.java").Prop("fqn", "com.acme.Order"),
      F("symbol", "a.Order.total").Repo("svc").File("a/Order.java"),
      F("symbol", "app.Main").Repo("svc").File("app/Main.java")
          .Rel("instantiates", "com.acme.User")
          .Rel("calls", "com.acme.User.save")
          .Rel("calls", "com.acme.User.missing")
          .Rel("instantiates", "com.acme.Order")
          .Rel("calls", "com.acme.Order.total")
          // Already a fact's own name.
          .Rel("calls", "src/model.User.save"),
  });
  EXPECT_THAT(BindLogged(store), HasSubstr("resolved 0 Go, 0 TypeScript and 2 qualified-type target(s)"));
  EXPECT_EQ(Aliases(store), (AliasText{
                                {"com.acme.User", "svc symbol src/model.User src/model/User.java"},
                                {"com.acme.User.save", "svc symbol src/model.User.save src/model/User.java"},
                            }));
}

TEST(ImportAliases, ARunThatFindsNothingClearsTheIndexSilently) {
  facts::Store store;
  store.Add({F("symbol", "src/model.User").Repo("svc").Prop("fqn", "com.acme.User"),
             F("symbol", "app.Main").Repo("svc").Rel("calls", "com.acme.User")});
  BindLogged(store);
  // Makes sure an index was installed first, without which the null check at the end would prove
  // nothing about clearing.
  ASSERT_EQ(Aliases(store).size(), 1u);
  // The symbol with the qualified name stays; only the relation that named it goes, so the second
  // run has no target to alias.
  store.RemoveWhere([](const facts::Fact& f) { return f.name == "app.Main"; });
  EXPECT_THAT(BindLogged(store), IsEmpty());
  // Checked on the store itself, because the Aliases helper shows a null index and an empty one
  // alike.
  EXPECT_EQ(store.Aliases(), nullptr);
}

}  // namespace
}  // namespace tarvo::binders::importaliases
