// The cross-file rewrite over hand-made facts, as the file walks leave
// them: call, type and import targets turned into the repository's own
// symbol names and directories, with the first fact of a full name winning.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/scalaextractor/pipeline.h"
#include "internal/extractors/scalaextractor/testutil.h"

namespace tarvo::scalaextractor {
namespace {

using ::testing::ElementsAre;

facts::Fact crossSymbolFact(std::string_view name, std::string_view file, std::string_view kind,
                            std::string_view fqn) {
  facts::Fact f;
  f.kind = "symbol";
  f.name = name;
  f.file = file;
  f.SetProp("symbol_kind", kind);
  if (!fqn.empty()) f.SetProp("fqn", fqn);
  return f;
}

facts::Fact crossUser(std::string_view file, std::string_view kind, std::string_view relKind, std::string_view target) {
  facts::Fact f = crossSymbolFact("user", file, kind, "");
  f.AddRelation(relKind, target);
  return f;
}

facts::Fact crossImport(std::string_view file, std::string_view import, std::string_view source,
                        bool wildcard = false) {
  facts::Fact f;
  f.kind = "dependency";
  f.name = std::string(scalaDir(file)) + " -> " + std::string(import);
  f.file = file;
  f.SetProp("import", import);
  f.SetProp("source", source);
  if (wildcard) f.SetProp("wildcard", true);
  f.AddRelation("imports", import);
  return f;
}

// A repository with a model package under app/model (a class, a nested
// case class, a trait, an alias, an object and a method), a Java package
// known only to the index, and files of two packages that use them.
struct crossRepo {
  FactVec facts = {
      crossSymbolFact("app/model.User", "app/model/User.scala", "class", "com.acme.model.User"),
      crossSymbolFact("app/model.User.Address", "app/model/User.scala", "class", "com.acme.model.User.Address"),
      crossSymbolFact("app/model.Repo", "app/model/Repo.scala", "interface", "com.acme.model.Repo"),
      crossSymbolFact("app/model.Id", "app/model/Repo.scala", "type", "com.acme.model.Id"),
      crossSymbolFact("app/model.Color", "app/model/Color.scala", "enum", "com.acme.model.Color"),
      // Not type-like, or without a full name: no entry.
      crossSymbolFact("app/model.helper", "app/model/Repo.scala", "function", "com.acme.model.helper"),
      crossSymbolFact("app/model.Loose", "app/model/Repo.scala", "class", ""),
  };
  jvmsrc::PackageIndex index = {{"com.acme.util", "lib/src/main/java/com/acme/util"},
                                {"com.acme.model", "app/model"}};
  HashMap filePackages = {{"app/model/User.scala", "com.acme.model"},
                          {"app/svc/Service.scala", "com.acme.svc"},
                          {"app/model/Use.scala", "com.acme.model"}};

  // The target of one relation made in file, after the rewrite.
  std::string rewritten(std::string_view file, std::string_view relKind, std::string_view target) {
    FactVec all = facts;
    all.push_back(crossUser(file, "method", relKind, target));
    canonicalizeTargets(all, index, filePackages);
    return all.back().Rels().at(0).target.str();
  }
};

TEST(ScalaCrossFile, CallTargetsBecomeMembersOfTheRepositorysSymbols) {
  struct Case {
    std::string file, target, want;
  };
  crossRepo repo;
  for (const Case& c : std::vector<Case>{
           {"app/svc/Service.scala", "com.acme.model.User.save", "app/model.User.save"},
           {"app/svc/Service.scala", "com.acme.model.User.Address.parse", "app/model.User.Address.parse"},
           // Through the file's own package.
           {"app/model/Use.scala", "User.save", "app/model.User.save"},
           {"app/model/Use.scala", "User.Address.of", "app/model.User.Address.of"},
           {"app/svc/Service.scala", "User.save", "User.save"},
           {"app/other/NoPackage.scala", "User.save", "User.save"},
           // Already a directory-based name, in a directory or at the root.
           {"app/model/Use.scala", "app/model.User.save", "app/model.User.save"},
           {"Root.scala", "..User.save", "..User.save"},
           // Nothing to split.
           {"app/svc/Service.scala", "save", "save"},
           {"app/svc/Service.scala", ".save", ".save"},
           {"app/svc/Service.scala", "com.acme.model.User.", "com.acme.model.User."},
           // Not type-like: functions name no owner.
           {"app/svc/Service.scala", "com.acme.model.helper.x", "com.acme.model.helper.x"},
           {"app/svc/Service.scala", "com.acme.model.Loose.x", "com.acme.model.Loose.x"},
           {"app/svc/Service.scala", "scala.concurrent.Future.apply", "scala.concurrent.Future.apply"},
       }) {
    EXPECT_EQ(repo.rewritten(c.file, "calls", c.target), c.want) << c.file << " " << c.target;
  }
}

TEST(ScalaCrossFile, TypeTargetsBecomeSymbolsOrTheirPackagesDirectories) {
  struct Case {
    std::string file, kind, target, want;
  };
  crossRepo repo;
  for (const Case& c : std::vector<Case>{
           {"app/svc/Service.scala", "implements", "com.acme.model.Repo", "app/model.Repo"},
           {"app/svc/Service.scala", "instantiates", "com.acme.model.User", "app/model.User"},
           {"app/svc/Service.scala", "injects", "com.acme.model.Id", "app/model.Id"},
           {"app/svc/Service.scala", "implements", "com.acme.model.Color", "app/model.Color"},
           // A bare name in the file's package, or left as it is.
           {"app/model/Use.scala", "instantiates", "User", "app/model.User"},
           {"app/model/Use.scala", "instantiates", "Missing", "Missing"},
           {"app/svc/Service.scala", "instantiates", "User", "User"},
           {"app/other/NoPackage.scala", "instantiates", "User", "User"},
           // A class of a known package that no Scala symbol declares, such
           // as a Java class; a lower-case name under it is left alone.
           {"app/svc/Service.scala", "implements", "com.acme.util.Clock", "lib/src/main/java/com/acme/util.Clock"},
           {"app/svc/Service.scala", "implements", "com.acme.util.clock", "com.acme.util.clock"},
           {"app/svc/Service.scala", "implements", "com.acme.util.", "com.acme.util."},
           // An enclosing type is a package of its own for the types in it.
           {"app/svc/Service.scala", "instantiates", "com.acme.model.User.Kind", "app/model.Kind"},
           {"app/svc/Service.scala", "instantiates", "com.acme.unknown.Thing", "com.acme.unknown.Thing"},
           {"app/svc/Service.scala", "implements", "", ""},
           // Other relations stay as written.
           {"app/svc/Service.scala", "declares", "com.acme.model.User", "com.acme.model.User"},
           {"app/svc/Service.scala", "uses", "com.acme.model.User", "com.acme.model.User"},
       }) {
    EXPECT_EQ(repo.rewritten(c.file, c.kind, c.target), c.want) << c.kind << " " << c.target;
  }
}

TEST(ScalaCrossFile, ImportsOfTheRepositorysOwnPackagesBecomeInternalEdgesToTheirDirectories) {
  struct Case {
    std::string import, source;
    bool wildcard;
    std::string wantSource, wantTarget;
  };
  crossRepo repo;
  for (const Case& c : std::vector<Case>{
           {"com.acme.model.User", "external", false, "internal", "app/model"},
           {"com.acme.model.User.apply", "external", false, "internal", "app/model"},
           {"com.acme.model", "external", true, "internal", "app/model"},
           {"com.acme.model.User", "external", true, "internal", "app/model"},
           {"com.acme.util.Clock", "external", false, "internal", "lib/src/main/java/com/acme/util"},
           {"com.acme.util", "external", false, "internal", "lib/src/main/java/com/acme/util"},
           // A wildcard is resolved only as a whole.
           {"com.acme.util.sub", "external", true, "external", "com.acme.util.sub"},
           {"com.acme.util.sub", "external", false, "internal", "lib/src/main/java/com/acme/util"},
           {"com.acme.model.User.Address.x", "external", false, "internal", "app/model"},
           {"org.typelevel.cats", "external", false, "external", "org.typelevel.cats"},
           {"cats", "external", false, "external", "cats"},
           // The standard library is never looked up, even when a package
           // of the repository bears its name.
           {"com.acme.model.User", "stdlib", false, "stdlib", "com.acme.model.User"},
       }) {
    FactVec all = repo.facts;
    all.push_back(crossImport("app/svc/Service.scala", c.import, c.source, c.wildcard));
    canonicalizeTargets(all, repo.index, repo.filePackages);
    const facts::Fact& dep = all.back();
    EXPECT_EQ(dep.PropString("source"), c.wantSource) << c.import;
    EXPECT_THAT(testutil::Targets(dep, "imports"), ElementsAre(c.wantTarget)) << c.import;
    EXPECT_EQ(dep.PropString("import"), c.import);
    EXPECT_EQ(dep.name, "app/svc -> " + c.import);
  }

  // Without an import prop nothing is looked up; other relations of a
  // dependency are never rewritten.
  facts::Fact bare;
  bare.kind = "dependency";
  bare.file = "app/svc/Service.scala";
  bare.SetProp("source", "external");
  bare.AddRelation("imports", "com.acme.model.User");
  facts::Fact withCall = crossImport("app/svc/Service.scala", "com.acme.model.User", "external");
  withCall.AddRelation("calls", "com.acme.model.User.save");
  FactVec all = repo.facts;
  all.push_back(bare);
  all.push_back(withCall);
  canonicalizeTargets(all, repo.index, repo.filePackages);
  EXPECT_EQ(all[all.size() - 2].PropString("source"), "external");
  EXPECT_THAT(testutil::Targets(all[all.size() - 2], "imports"), ElementsAre("com.acme.model.User"));
  EXPECT_THAT(testutil::Targets(all.back(), "imports"), ElementsAre("app/model"));
  EXPECT_THAT(testutil::Targets(all.back(), "calls"), ElementsAre("com.acme.model.User.save"));
}

TEST(ScalaCrossFile, TheFirstFactOfAFullNameWinsEveryRewrite) {
  FactVec facts = {
      crossSymbolFact("b/model.User", "b/model/User.scala", "class", "com.acme.model.User"),
      crossSymbolFact("a/model.User", "a/model/User.scala", "class", "com.acme.model.User"),
      // The package directory a full name reveals is the first one's too,
      // and the index's own entry wins over both.
      crossSymbolFact("c/x.T", "c/x/T.scala", "class", "com.acme.extra.T"),
      crossSymbolFact("d/x.T", "d/x/T.scala", "class", "com.acme.extra.T2"),
      crossSymbolFact("e/x.U", "e/x/U.scala", "class", "com.acme.indexed.U"),
  };
  facts::Fact user = crossUser("app/Use.scala", "method", "calls", "com.acme.model.User.save");
  user.AddRelation("implements", "com.acme.model.User");
  user.AddRelation("implements", "com.acme.extra.Other");
  user.AddRelation("implements", "com.acme.indexed.Other");
  user.AddRelation("instantiates", "User");
  facts.push_back(user);
  facts.push_back(crossImport("app/Use.scala", "com.acme.model.User", "external"));
  facts.push_back(crossImport("app/Use.scala", "com.acme.extra", "external", true));
  const jvmsrc::PackageIndex index = {{"com.acme.indexed", "lib/indexed"}};
  const HashMap filePackages = {{"app/Use.scala", "com.acme.model"}};
  canonicalizeTargets(facts, index, filePackages);
  EXPECT_THAT(testutil::Targets(facts[5], "calls"), ElementsAre("b/model.User.save"));
  EXPECT_THAT(testutil::Targets(facts[5], "implements"),
              ElementsAre("b/model.User", "c/x.Other", "lib/indexed.Other"));
  EXPECT_THAT(testutil::Targets(facts[5], "instantiates"), ElementsAre("b/model.User"));
  EXPECT_THAT(testutil::Targets(facts[6], "imports"), ElementsAre("b/model"));
  EXPECT_THAT(testutil::Targets(facts[7], "imports"), ElementsAre("c/x"));
}

TEST(ScalaCrossFile, EachFactIsReadInItsOwnFilesPackageAndOnlyRelationsChange) {
  crossRepo repo;
  FactVec all = repo.facts;
  // The files interleave, so the package of the last fact's file must not
  // carry over to the next one.
  for (const char* file : {"app/model/Use.scala", "app/svc/Service.scala", "app/model/Use.scala"}) {
    facts::Fact f = crossUser(file, "method", "calls", "User.save");
    f.SetProp("calls_in_loop", base::StringList{"User.save"});
    all.push_back(f);
  }
  facts::Fact route;
  route.kind = "route";
  route.name = "/users";
  route.file = "app/model/Use.scala";
  route.AddRelation("declares", "app/model");
  all.push_back(route);
  const facts::Fact untouched = all[all.size() - 3];
  canonicalizeTargets(all, repo.index, repo.filePackages);
  const size_t n = all.size();
  EXPECT_THAT(testutil::Targets(all[n - 4], "calls"), ElementsAre("app/model.User.save"));
  EXPECT_THAT(testutil::Targets(all[n - 3], "calls"), ElementsAre("User.save"));
  EXPECT_THAT(testutil::Targets(all[n - 2], "calls"), ElementsAre("app/model.User.save"));
  // The loop lists keep the walk's local targets.
  EXPECT_THAT(testutil::Strings(all[n - 4], "calls_in_loop"), ElementsAre("User.save"));
  EXPECT_THAT(testutil::Targets(all.back(), "declares"), ElementsAre("app/model"));
  // A fact nothing rewrote still shares its relations with its copies.
  EXPECT_EQ(&all[n - 3].Rels(), &untouched.Rels());
  // The tables' own facts are not changed.
  for (size_t i = 0; i < repo.facts.size(); ++i) {
    EXPECT_EQ(all[i].name, repo.facts[i].name);
    EXPECT_EQ(all[i].PropCount(), repo.facts[i].PropCount());
  }
}

}  // namespace
}  // namespace tarvo::scalaextractor
