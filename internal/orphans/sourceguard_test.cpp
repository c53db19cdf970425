#include "internal/orphans/sourceguard.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/base/temp_tree_test.h"
#include "internal/facts/store.h"
#include "internal/orphans/orphans.h"
#include "internal/orphans/testutil.h"
#include "pkg/plugin/optional.h"

namespace tarvo::orphans {
namespace {

using testing::Sym;

class SourceGuardTest : public ::testing::Test {
 protected:
  void Write(const std::string& rel, const std::string& text) {
    const std::filesystem::path p = std::filesystem::path(root_) / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
    files_.push_back(rel);
  }

  facts::Fact RepoSym(const char* name, const char* kind, const char* file) {
    facts::Fact f = Sym(name, kind, file);
    f.repo = "app";
    return f;
  }

  // The names the guard clears, in input order.
  std::vector<std::string> Cleared(std::vector<facts::Fact> fs, std::string_view prefix = "") {
    facts::Store store;
    store.Add(std::move(fs));
    collected c = collect(store);
    const guardSources sources{root_, "app", prefix, files_, {}};
    const size_t n = guardBySource(base::Context::background(), c, sources);
    std::vector<std::string> out;
    for (const symInput& in : c.inputs) {
      if (in.NamedElsewhere) out.push_back(in.Name.str());
    }
    EXPECT_EQ(n, out.size());
    return out;
  }

  const base::TempTree tmp_{"orphans-guard"};
  const std::string root_ = tmp_.path();
  std::vector<std::string> files_;
};

TEST_F(SourceGuardTest, ClearsANameThatAnotherFileSpellsAsCode) {
  Write("lib/handlers.dart", "bool enterHandler(String c) => true;\nbool legacyHandler(String c) => false;\n");
  Write("lib/keys.dart", "final keys = [Shortcut(handler: enterHandler)]; // legacyHandler\n");
  Write("lib/more.dart", "final s = 'legacyHandler';\n");
  EXPECT_EQ(Cleared({RepoSym("lib.enterHandler", "function", "lib/handlers.dart"),
                     RepoSym("lib.legacyHandler", "function", "lib/handlers.dart")}),
            std::vector<std::string>{"lib.enterHandler"});
}

TEST_F(SourceGuardTest, TheSymbolsOwnFileAndOtherRepositoriesDoNotCount) {
  Write("a.py", "def lonely():\n    return lonely()\n");
  Write("b.py", "other = 1\n");
  facts::Fact elsewhere = Sym("b.other", "function", "b.py");
  elsewhere.repo = "another";
  EXPECT_TRUE(Cleared({RepoSym("a.lonely", "function", "a.py"), elsewhere}).empty());
}

TEST_F(SourceGuardTest, ReferencedSymbolsAreNotSoughtAndPathsCarryTheUnionsPrefix) {
  Write("x/Main.java", "class Main { void run() { Helper.go(); Used.call(); } }\n");
  Write("x/Helper.java", "class Helper { static void go() {} }\n");
  facts::Fact caller = RepoSym("app/x.Main.run", "method", "app/x/Main.java");
  caller.AddRelation("calls", "Used.call");
  // In a union the facts' paths start with the label; the walk's do not.
  EXPECT_EQ(Cleared({RepoSym("app/x.Helper", "class", "app/x/Helper.java"), caller,
                     RepoSym("app/x.Used", "class", "app/x/Used.java")},
                    "app/"),
            std::vector<std::string>{"app/x.Helper"});
}

TEST(SimpleName, TheIdentifierALanguageSpellsTheSymbolBy) {
  struct Case {
    std::string name, want;
  };
  const std::vector<Case> cases = {
      {"src/main/java/io/acme.UsersApi.create", "create"},
      {"ArticlesController#index", "index"},
      {"App\\Http\\Requests\\CreateArticle", "CreateArticle"},
      {"App\\Support\\LegacyHasher::digest", "digest"},
      {"db.kv::DBImpl", "DBImpl"},
      {"Account#email=", "email"},
      {"User#valid?", "valid"},
      {"Foo.<init>", ""},
      {"pkg.Vec[T]", "Vec"},
      {"Foo.+", ""},
      {"Foo.2nd", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(simpleName(c.name), c.want) << c.name;
}

TEST_F(SourceGuardTest, TheAnnotationRecordsTheVerdictForLaterReadsOfTheStore) {
  Write("lib/a.dart", "bool enterHandler(String c) => true;\nbool legacyHandler(String c) => false;\n");
  Write("lib/b.dart", "final k = enterHandler;\n");
  facts::Store store;
  store.Add({RepoSym("lib.enterHandler", "function", "lib/a.dart"),
             RepoSym("lib.legacyHandler", "function", "lib/a.dart")});
  Explainer ex;
  const plugin::WalkedSources sources{root_, "app", "", files_, {}};
  ASSERT_TRUE(ex.AnnotateSources(base::Context::background(), store, sources).ok());
  std::vector<std::string> named;
  for (const facts::Fact& f : store.ByKind("symbol")) {
    if (f.Prop(kNamedElsewhereProp) != nullptr) named.push_back(f.name.str());
  }
  EXPECT_EQ(named, std::vector<std::string>{"lib.enterHandler"});
  // A store read back later (the tool's, the report's) answers the same.
  std::vector<std::string> orphans;
  for (const Orphan& o : Detect(store)) orphans.push_back(o.Name.str());
  EXPECT_EQ(orphans, std::vector<std::string>{"lib.legacyHandler"});
}

}  // namespace
}  // namespace tarvo::orphans
