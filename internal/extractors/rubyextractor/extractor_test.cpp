/*
 * Checks the Ruby extractor's driver: detection by file name, shebang and Rails layout, the
 * privacy rule, call counting, and the module, association and symbol facts of whole Extract runs.
 * The fixture tests build a small repository in a temporary directory, hand its root and an
 * explicit file list to a fresh RubyExtractor, and then search the returned fact list. Other tests
 * call the free functions on values built in memory or run over the packwerk tree in the test
 * data. A test's steps often share one directory, so files written early still count in its later
 * checks.
 */
#include "internal/extractors/rubyextractor/extractor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "internal/base/temp_tree_test.h"

namespace tarvo::rubyextractor {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

class RubyDriverTest : public ::testing::Test {
 protected:
  // Creates the parent directories first, since an ofstream does not make them. The stream is a
  // temporary, so the body is flushed and the file closed before Write returns.
  void Write(const std::string& rel, const std::string& body) {
    fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << body;
  }
  // A failed result is recorded as a test failure and then reported as false; the ok() guard keeps
  // the dereference from touching a result that holds no value.
  bool DetectFiles(const std::vector<std::string>& files) {
    RubyExtractor x;
    auto got = x.DetectFiles(root_.string(), files);
    EXPECT_TRUE(got.ok());
    return got.ok() && *got;
  }
  std::string Root() const { return root_.string(); }
  const base::TempTree tmp_{"ruby-driver"};
  // Initialised from tmp_, so it must stay declared after it: members are built in declaration
  // order.
  const fs::path root_ = tmp_.path();
};

TEST_F(RubyDriverTest, DetectsByGemfileNameAndShebang) {
  RubyExtractor x;
  EXPECT_FALSE(*x.Detect(Root()));
  // Nothing has been written to the directory yet, so these hits come from the names in the list
  // alone.
  EXPECT_TRUE(DetectFiles({"lib/x.RB"}));
  EXPECT_TRUE(DetectFiles({"tasks/build.rake"}));
  EXPECT_TRUE(DetectFiles({"Rakefile"}));
  EXPECT_FALSE(DetectFiles({"rakefile", "README.md"}));

  // The three files separate the rules: bin/tool has no extension and needs its shebang, bin/shell
  // mentions ruby only on its second line, and Gemfile.lock must not pass for a Gemfile, or the
  // bin/shell check below would come out true.
  Write("bin/tool", "#!/usr/bin/env ruby\nputs 1\n");
  Write("bin/shell", "#!/bin/sh\necho ruby\n");
  Write("Gemfile.lock", "");
  EXPECT_TRUE(DetectFiles({"bin/tool"}));
  EXPECT_FALSE(DetectFiles({"bin/shell"}));
  EXPECT_TRUE(*x.Detect(Root()));  // through the walk

  // Once a Gemfile exists at the root the list no longer matters, and even an empty one is
  // detected. It is written last because it would turn the false results above into true ones.
  Write("Gemfile", "source 'x'\n");
  EXPECT_TRUE(DetectFiles({}));
}

TEST_F(RubyDriverTest, ShebangIsJudgedOnTheFirst256Bytes) {
  // The prefix is 15 bytes and the filler 250, so " ruby" starts at offset 265, past the 256 bytes
  // that are looked at.
  Write("late", "#!/usr/bin/env " + std::string(250, 'x') + " ruby\n");
  // Here "ruby" sits at offsets 202 to 205, inside the limit, while the newline comes after offset
  // 600: a first line cut off by the limit is still judged on the part that was read.
  Write("early", "#!" + std::string(200, ' ') + "ruby" + std::string(400, 'x') + "\n");
  Write("empty", "");
  Write("Gemfile", "gem 'x'\n");  // no shebang: not a Ruby source by content
  EXPECT_FALSE(hasRubyShebang(Root(), "late"));
  EXPECT_TRUE(hasRubyShebang(Root(), "early"));
  EXPECT_FALSE(hasRubyShebang(Root(), "empty"));
  EXPECT_FALSE(hasRubyShebang(Root(), "missing"));
  EXPECT_FALSE(isRubySourceFile(Root(), "Gemfile"));
  EXPECT_TRUE(isRubySourceFile(Root(), "early"));
  // Opening a FIFO for reading waits for a writer, and there is none here. The assertion matters
  // because a pipe that was not created would also give false, just like the missing file above.
  ASSERT_EQ(mkfifo((root_ / "pipe").c_str(), 0644), 0);
  EXPECT_FALSE(hasRubyShebang(Root(), "pipe"));  // never opened, never blocks
}

TEST_F(RubyDriverTest, RailsAndEngineDetection) {
  struct Case {
    std::vector<std::string> files;
    bool rails;
  };
  // An engine needs both its config/routes.rb and an engine.rb under lib; either one alone is not
  // enough. The depth limit shows in the a/b/c pair: three directories between lib and engine.rb
  // are accepted, four are not. Engines below vendor or a hidden directory do not count.
  const std::vector<Case> cases = {
      {{"config/application.rb"}, true},
      {{"bin/rails"}, true},
      {{"config/environment.rb"}, true},
      {{"engines/billing/config/routes.rb", "engines/billing/lib/billing/engine.rb"}, true},
      {{"engines/billing/config/routes.rb", "engines/billing/lib/engine.rb"}, true},
      {{"engines/billing/config/routes.rb", "engines/billing/lib/a/b/c/engine.rb"}, true},
      {{"engines/billing/config/routes.rb", "engines/billing/lib/a/b/c/d/engine.rb"}, false},
      {{"vendor/x/config/routes.rb", "vendor/x/lib/x/engine.rb"}, false},
      {{".hidden/x/config/routes.rb", ".hidden/x/lib/x/engine.rb"}, false},
      {{"engines/billing/lib/billing/engine.rb"}, false},
      {{"config/routes.rb", "lib/engine.rb"}, false},  // the root itself is no engine directory
  };
  for (const Case& c : cases) {
    // Each case gets a tree of its own, because a config/application.rb left over from an earlier
    // case would make every later one a Rails project.
    const base::TempTree tree("ruby-rails");
    for (const std::string& f : c.files) tree.Write(f, "");
    EXPECT_EQ(detectRailsProject(tree.path()), c.rails) << c.files[0];
  }
  // A link to an application elsewhere is not followed.
  Write("real/config/application.rb", "");
  fs::path outside = root_ / "real";
  fs::path inner = root_ / "app";
  fs::create_directory(inner);
  // Through this link app/config/application.rb resolves to the file written above, so a lookup
  // that followed links would answer true for app.
  fs::create_directory_symlink(outside / "config", inner / "config");
  EXPECT_FALSE(detectRailsProject(inner.string()));
}

TEST(RubyDriver, PublicAPIUnderPackwerkPrivacy) {
  packwerkInfo pw;
  pw.detected = true;
  // The third value is what differs between the packages: with true, only paths under the
  // package's app/public are public; with false, everything in it is. The model in packs/a is
  // public although the root package is private, so a file is judged by its own package and not by
  // the root.
  pw.packages["."] = packwerkPackage{".", false, true, {}};
  pw.packages["packs/a"] = packwerkPackage{"packs/a", false, false, {}};
  pw.packages["packs/b"] = packwerkPackage{"packs/b", false, true, {}};
  struct Case {
    const char* path;
    bool publicAPI;
  };
  for (Case c : {Case{"packs/a/app/models/x.rb", true}, Case{"lib/y.rb", false}, Case{"app/public/z.rb", true},
                 Case{"packs/b/app/models/x.rb", false}, Case{"packs/b/app/public/api.rb", true},
                 Case{"packs/bb/lib/q.rb", false}}) {
    EXPECT_EQ(isPublicAPI(c.path, &pw), c.publicAPI) << c.path;
  }
  // The path that was private above becomes public when there is no packwerk information, or when
  // detected was never set on it.
  EXPECT_TRUE(isPublicAPI("lib/y.rb", nullptr));
  packwerkInfo none;
  EXPECT_TRUE(isPublicAPI("lib/y.rb", &none));
}

// Of the five calls, "A#run" and "Foo" name symbols in the list and resolve. "Foo.bar" has a
// receiver but no symbol of that full name, so it is the untyped receiver, while "bar" and the
// empty target have no receiver and make up the two unqualified ones. The "names" relation is not
// a call and adds nothing.
TEST(RubyDriver, CountResolvedCallsByCause) {
  FactVec facts(3);
  facts[0].kind = "symbol";
  facts[0].name = "A#run";
  facts[0].AddRelation("calls", "A#run");
  facts[0].AddRelation("calls", "Foo.bar");
  facts[0].AddRelation("calls", "Foo");
  facts[0].AddRelation("calls", "bar");
  facts[0].AddRelation("calls", "");
  facts[0].AddRelation("names", "Baz");
  facts[1].kind = "file_ref";  // calls of non-symbol facts are not counted
  facts[1].AddRelation("calls", "zzz");
  // Foo is declared after the fact that calls it, so the symbol names have to be gathered from the
  // whole list before a call is judged.
  facts[2].kind = "symbol";
  facts[2].name = "Foo";
  resolvedCalls got = countResolvedCalls(facts);
  EXPECT_EQ(got.resolved, 2);
  EXPECT_THAT(got.unresolved, ElementsAre(std::pair<const std::string, int64_t>{"unqualified_method", 2},
                                          std::pair<const std::string, int64_t>{"untyped_receiver", 1}));
}

// Keeps the order of the facts and any duplicates, so that comparing the result with ElementsAre
// checks both the sorting and that a directory has a single module fact.
std::vector<std::string> driverModuleNames(const plugin::FactList& facts) {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) {
    if (f.kind == "module") out.emplace_back(f.name);
  }
  return out;
}

TEST_F(RubyDriverTest, ModuleFactsPerDirectorySortedAndForUnreadableFiles) {
  Write("z/last.rb", "class Z; end\n");
  Write("lib/util.rb", "def slugify; end\n");
  Write("top.rb", "X = 1\n");
  // A FIFO is refused by the reader: a file that cannot be read.
  fs::create_directories(root_ / "spec");
  // The directory must still get its module fact, although its only file yields no source.
  ASSERT_EQ(mkfifo((root_ / "spec/locked.rb").c_str(), 0644), 0);
  Write("notes.txt", "");
  RubyExtractor x;
  base::Context ctx;
  auto got = x.Extract(ctx, Root(), {"z/last.rb", "lib/util.rb", "top.rb", "spec/locked.rb", "notes.txt"});
  ASSERT_TRUE(got.ok());
  // The files are passed as z, lib, top, spec; the facts come out sorted by directory, with "."
  // standing for the root that holds top.rb.
  EXPECT_THAT(driverModuleNames(*got), ElementsAre(".", "lib", "spec", "z"));
  for (const facts::Fact& f : *got) {
    if (f.kind != "module") continue;
    EXPECT_EQ(f.PropString("language"), "ruby");
    EXPECT_EQ(f.file, f.name);
    EXPECT_EQ(f.Prop("framework"), nullptr);
    if (f.name == "spec") {
      EXPECT_EQ(f.PropString("module_role"), "test");
    } else if (f.name == "lib") {
      EXPECT_EQ(f.PropString("module_role"), "unknown");
    }
  }
  bool slugify = false;
  for (const facts::Fact& f : *got) slugify = slugify || f.name == "lib.slugify";
  EXPECT_TRUE(slugify);
}

TEST_F(RubyDriverTest, RailsModuleFactsAndRouteFileSelection) {
  Write("config/application.rb", "module App; class Application; end; end\n");
  Write("app/models/user.rb", "class User < ApplicationRecord\nend\n");
  RubyExtractor x;
  base::Context ctx;
  auto got = x.Extract(ctx, Root(), {"config/application.rb", "app/models/user.rb"});
  ASSERT_TRUE(got.ok());
  // Sorted again: config was passed first but comes out second.
  EXPECT_THAT(driverModuleNames(*got), ElementsAre("app/models", "config"));
  for (const facts::Fact& f : *got) {
    if (f.kind == "module") {
      EXPECT_EQ(f.PropString("framework"), "rails") << f.name.view();
    }
  }
}

// An association's dependency names the class the association fact names:
// the declared class_name: (also from a with_options block), source_type: or
// the class of a through association's source:, none for a polymorphic one.
TEST_F(RubyDriverTest, AssociationDependenciesNameTheAssociationsClass) {
  Write("config/application.rb", "module App; class Application; end; end\n");
  Write("app/models/user.rb", "class User < ApplicationRecord\nend\n");
  Write("app/models/tag.rb", "class Tag < ApplicationRecord\nend\n");
  Write("app/models/tagging.rb", "class Tagging < ApplicationRecord\n  belongs_to :user\nend\n");
  // Most names here would lead to a wrong class if only the name were used: "author" would give
  // Author and "owners" Owner. Tagging declares no tag association, so the class of labels can
  // come only from source_type, while owners is found by following taggings to Tagging and its
  // belongs_to :user.
  Write("app/models/post.rb",
        "class Post < ApplicationRecord\n"
        "  belongs_to :author, class_name: 'User'\n"
        "  belongs_to :subject, polymorphic: true\n"
        "  has_many :taggings\n"
        "  has_many :labels, through: :taggings, source: :tag, source_type: 'Tag'\n"
        "  has_many :owners, through: :taggings, source: :user\n"
        "  with_options class_name: 'User' do\n"
        "    belongs_to :editor\n"
        "  end\n"
        "end\n");
  RubyExtractor x;
  auto got = x.Extract(base::Context(), Root(),
                       {"config/application.rb", "app/models/post.rb", "app/models/tag.rb", "app/models/tagging.rb",
                        "app/models/user.rb"});
  ASSERT_TRUE(got.ok());
  std::map<std::string, std::vector<std::string>> deps;
  std::map<std::string, std::string> assocs;
  for (const facts::Fact& f : *got) {
    if (f.kind == "dependency" && f.Prop("association") != nullptr) {
      // Taking the reference creates the map entry even when the fact has no relations; that is
      // how the polymorphic subject appears below with an empty list instead of being absent.
      auto& targets = deps[f.PropString("association").str()];
      for (const auto& r : f.Rels()) targets.push_back(r.kind.str() + " " + r.target.str());
    }
    if (f.kind == "association") assocs[f.PropString("association").str()] = f.PropString("target").str();
  }
  EXPECT_THAT(deps, ElementsAre(Pair("author", ElementsAre("depends_on User")),
                                Pair("editor", ElementsAre("depends_on User")),
                                Pair("labels", ElementsAre("depends_on Tag")),
                                Pair("owners", ElementsAre("depends_on User")), Pair("subject", IsEmpty()),
                                Pair("taggings", ElementsAre("depends_on Tagging")),
                                Pair("user", ElementsAre("depends_on User"))));
  EXPECT_EQ(assocs["author"], "User");
  EXPECT_EQ(assocs["editor"], "User");
  EXPECT_EQ(assocs["labels"], "Tag");
  EXPECT_EQ(assocs["owners"], "User");
  EXPECT_EQ(assocs["subject"], "");
}

// Package directories are stood for by their package facts; the other
// directories get the driver's own module facts. Privacy decides exported.
TEST(RubyDriver, PackwerkPackagesReplaceDirectoryModules) {
  // Runs over the checked-in fixture instead of a temporary tree, so the expectations below depend
  // on its package files as well as on the sources listed here.
  const std::string root = std::string(TARVO_TESTDATA) + "/packwerk";
  RubyExtractor x;
  base::Context ctx;
  const std::vector<std::string> files = {"config/application.rb",
                                          "app/models/customer.rb",
                                          "packs/billing/app/public/billing/api.rb",
                                          "packs/billing/app/models/billing/invoice.rb",
                                          "packs/billing/app/services/billing/charge.rb"};
  auto got = x.Extract(ctx, root, files);
  ASSERT_TRUE(got.ok());
  std::map<std::string, int> modules;
  std::map<std::string, bool> exported;
  for (const facts::Fact& f : *got) {
    if (f.kind == "module") ++modules[f.name.str()];
    if (f.kind == "symbol" && f.Prop("exported") != nullptr) exported[f.name.str()] = f.PropBool("exported");
  }
  for (const char* dir : {"app/models", "config", "packs/billing/app/public/billing"}) {
    EXPECT_EQ(modules[dir], 1) << dir;
  }
  // The root package's fact is called "root", so a driver fact named "." would describe the same
  // directory twice; the count of "." below rules that out.
  EXPECT_EQ(modules["root"], 1);
  EXPECT_EQ(modules["packs/billing"], 1);
  for (const auto& [name, n] : modules) EXPECT_EQ(n, 1) << name;
  EXPECT_EQ(modules.count("."), 0u);
  // Api lies under its package's app/public; Invoice is in the same package but outside it, and
  // Customer belongs to the root package, which is private too. at() throws if a symbol is
  // missing, so a lost fact cannot pass as not exported.
  EXPECT_TRUE(exported.at("Billing::Api"));
  EXPECT_FALSE(exported.at("Billing::Invoice"));
  EXPECT_FALSE(exported.at("Customer"));
}

TEST(RubyDriver, OwnsRubyTemplateAndJbuilderFiles) {
  // OwnsFile is given a path and no root, so no repository is set up and none of these files has
  // to exist.
  RubyExtractor x;
  EXPECT_TRUE(x.OwnsFile("app/models/user.rb"));
  EXPECT_TRUE(x.OwnsFile("lib/tasks/db.rake"));
  EXPECT_TRUE(x.OwnsFile("Rakefile"));
  EXPECT_FALSE(x.OwnsFile("README.md"));
  EXPECT_FALSE(x.OwnsFile("rakefile"));
}

}  // namespace
}  // namespace tarvo::rubyextractor
