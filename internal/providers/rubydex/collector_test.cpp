#include "internal/providers/rubydex/collector.h"
#include "internal/providers/rubydex/locked_gems.h"

#include <sys/stat.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/golden_test.h"
#include "internal/base/json_writer.h"
#include "internal/base/scoped_env.h"
#include "internal/facts/testing.h"
#include "internal/providers/rubydex/testdata/standin/standin_control.h"
#include "internal/workspace/testtree.h"

namespace tarvo::rubydex {
namespace {

using ::testing::ElementsAre;
using testing::Standin;
using facts::testing::ExpectFact;
using workspace::testing::TempTree;

// The facts as facts.jsonl lines, then the census.
std::string Rendered(const Collected& c) {
  std::string out = facts::testing::FactLines(c.facts);
  out += "census ";
  base::JsonWriter w(out);
  facts::WriteJSON(w, c.census);
  out += "\n";
  return out;
}

int64_t IntProp(const facts::Fact& f, std::string_view key) {
  const int64_t* v = f.PropAny(key).as_int();
  return v == nullptr ? -1 : *v;
}

std::vector<std::string> Prefixes(const facts::Fact& f) {
  std::vector<std::string> out;
  if (const auto* list = f.PropAny("path_prefixes").as_string_list()) {
    for (const auto& s : *list) out.emplace_back(s.view());
  }
  return out;
}

// A workspace with a Gemfile, no bundle on PATH, and the stand-in library.
class CollectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.Write("Gemfile", "source 'https://rubygems.org'\n");
    tree_.Mkdir("app");  // the stand-in lists documents only for a graph that indexed something
    auto lib = Open(testing::StandinPath());
    // A fatal failure here keeps the test body from running with an empty lib_.
    ASSERT_TRUE(lib.ok()) << lib.error().message();
    lib_ = *lib;
  }
  // The test body's locals are gone by now, so a block still live was leaked by the collection
  // rather than held by a local result.
  void TearDown() override {
    EXPECT_EQ(standin_.Live(), 0) << "a block of the library was not released";
    EXPECT_EQ(standin_.BadFrees(), 0);
  }

  // Collects the workspace over the fixture graph testdata/collect/<name>,
  // ignoring vendor/ and tmp/, and compares the result with its want.jsonl.
  Collected CollectCase(const std::string& name) {
    const std::string dir = std::string(TARVO_TESTDATA) + "/collect/" + name;
    standin_.ScriptFile(dir + "/graph.json", tree_.path());
    Collected c = Collect(base::Context::background(), lib_, tree_.path(), [](std::string_view path) {
      return path.starts_with("vendor/") || path.starts_with("tmp/");
    });
    // EXPECT rather than ASSERT: the fatal form returns without a value and does not compile in a
    // function that returns one.
    EXPECT_EQ(c.skip, "");
    base::testing::ExpectGoldenFile(dir + "/want.jsonl", Rendered(c));
    return c;
  }

  TempTree tree_;
  TempTree emptyPath_;
  // Declared after emptyPath_, whose path it reads while being constructed; members are
  // initialised in declaration order.
  base::ScopedEnv path_{"PATH", emptyPath_.path().c_str()};
  Standin standin_;
  Library lib_;
};

TEST_F(CollectTest, AncestryStopsAtTheLibrarysCore) {
  const Collected c = CollectCase("ancestry");
  // Child's ancestors: itself, M, Parent, a gem's class, then Kernel of the
  // core and BasicObject after it.
  const auto& m = ExpectFact(c.facts, "dependency", "rubydex-ancestor: Child -> M");
  EXPECT_EQ(m.file, "app/child.rb");
  EXPECT_EQ(m.line, 3);
  // The distance is the position in the ancestor list: Child itself is 0, M is 1 and Parent is 2.
  EXPECT_EQ(IntProp(m, "ancestor_distance"), 1);
  EXPECT_TRUE(m.PropBool("declared_in_workspace"));
  EXPECT_EQ(facts::testing::Targets(m, "implements"), std::vector<std::string>{"M"});
  EXPECT_EQ(IntProp(ExpectFact(c.facts, "dependency", "rubydex-ancestor: Child -> Parent"), "ancestor_distance"), 2);
  EXPECT_FALSE(ExpectFact(c.facts, "dependency", "rubydex-ancestor: Child -> Gemmy::Base").PropBool("declared_in_workspace"));
  // The walk ends at the first core ancestor, so BasicObject, which comes after Kernel, gets no
  // fact either.
  EXPECT_EQ(facts::testing::FindFact(c.facts, "dependency", "rubydex-ancestor: Child -> Kernel"), nullptr);
  EXPECT_EQ(facts::testing::FindFact(c.facts, "dependency", "rubydex-ancestor: Child -> BasicObject"), nullptr);
}

// ElementsAre fixes both the order and the full set, so an extra call fails the test as well as a
// missing one.
TEST_F(CollectTest, CallsNameTheirEnclosingMethodAndReceiver) {
  const Collected c = CollectCase("calls");
  // Worker.notify inside Worker#run is the class calling itself: dropped.
  EXPECT_THAT(facts::testing::NamesOf(c.facts, "dependency"),
              ElementsAre("rubydex-call: Other#run -> Worker#notify", "rubydex-call: Other#run -> Worker.notify",
                          "rubydex-call: Other.build -> Worker#perform",
                          "rubydex-call: app/worker.rb -> Worker#build"));
}

// Api::V1::User names three constants, yet only the longest path becomes a fact from Consumer. The
// shorter two, Api and Api::V1, are kept as its path_prefixes.
TEST_F(CollectTest, ConstantPathBecomesOneFactWithItsPrefixes) {
  const Collected c = CollectCase("references");
  const auto& user = ExpectFact(c.facts, "dependency", "rubydex-ref: Consumer -> Api::V1::User");
  EXPECT_EQ(user.line, 4);
  EXPECT_EQ(Prefixes(user), (std::vector<std::string>{"Api", "Api::V1"}));
  EXPECT_EQ(user.PropString("target_file"), "app/api/user.rb");
  EXPECT_EQ(facts::testing::FindFact(c.facts, "dependency", "rubydex-ref: Consumer -> Api::V1"), nullptr);

  const auto& missing = ExpectFact(c.facts, "dependency", "rubydex-ref: Consumer -> Missing::Thing");
  EXPECT_EQ(missing.PropString("resolution_level"), "name-only");
  EXPECT_EQ(missing.PropString("resolution_cause"), "unresolved");
  EXPECT_TRUE(missing.Rels().empty());

  // Defined in two files, or only in a gem: neither target_file nor a cause.
  for (const char* name : {"rubydex-ref: Consumer -> Shared", "rubydex-ref: Consumer -> Gemmy"}) {
    const auto& f = ExpectFact(c.facts, "dependency", name);
    EXPECT_EQ(f.Prop("target_file"), nullptr) << name;
    EXPECT_EQ(f.Prop("resolution_cause"), nullptr) << name;
  }
  EXPECT_EQ(ExpectFact(c.facts, "dependency", "rubydex-ref: Consumer -> Ghost").PropString("resolution_cause"),
            "no_definition");
}

TEST_F(CollectTest, WorkspaceWithoutGemfileIsCountedAndNotIndexed) {
  std::filesystem::remove(tree_.At("Gemfile"));
  const Collected c = Collect(base::Context::background(), lib_, tree_.path(), nullptr);
  // A missing Gemfile is no failure of the provider: skip stays empty and the cause is counted in
  // the census.
  EXPECT_EQ(c.skip, "");
  EXPECT_TRUE(c.facts.empty());
  EXPECT_EQ(Rendered(c),
            "census {\"files_seen\":0,\"declarations_parsed\":0,\"constructs_skipped\":1,"
            "\"skip_causes\":[{\"cause\":\"no Gemfile: not a workspace Rubydex can index\",\"count\":1}]}\n");
  // The Gemfile check comes before the library is used: no graph is even allocated.
  EXPECT_EQ(standin_.Calls("rdx_graph_new"), 0);
}

// The root mixes entries that must be listed with entries that must not: own_ lacks Gemfile,
// Rakefile, notes.txt and the link, while main.rb and config.ru are kept.
class WorkspacePathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.Write("Gemfile");
    tree_.Write("Rakefile");
    tree_.Write("config.ru");
    tree_.Write("main.rb");
    tree_.Write("notes.txt");
    tree_.Mkdir(".hidden");
    tree_.Mkdir("app");
    tree_.Mkdir("vendor/gems/alpha/lib");
    tree_.Mkdir("vendor/gems/alpha/app");
    tree_.Mkdir("vendor/gems/beta/lib");
    tree_.Link(tree_.At("app"), "linked");
  }

  // A bundle on PATH that runs the script body.
  void Bundle(const std::string& body) {
    const std::string path = bin_.Write("bundle", "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
  }

  std::vector<std::string> Rooted(const std::vector<std::string>& rels) {
    std::vector<std::string> out;
    for (const auto& r : rels) out.push_back(tree_.At(r));
    return out;
  }

  TempTree tree_;
  TempTree bin_;
  base::ScopedEnv path_{"PATH", bin_.path().c_str()};
  // Sorted by name in byte order, so the dot comes before the letters.
  const std::vector<std::string> own_ = {".hidden", "app", "config.ru", "main.rb", "vendor"};
};

TEST_F(WorkspacePathsTest, RootEntriesThenTheGemsCodeDirectories) {
  // Run in the root with exactly these arguments; lines are trimmed, blank
  // and repeated ones passed over, and gems without lib or app add nothing.
  Bundle("test \"$*\" = 'list --paths' || exit 3\n"
         "echo \"  $(pwd)/vendor/gems/alpha  \"\necho\necho \"$(pwd)/vendor/gems/beta\"\n"
         "echo \"$(pwd)/vendor/gems/alpha\"\necho /nonexistent/gem\n");
  const WorkspacePaths got = workspacePaths(base::Context::background(), tree_.path());
  // Other arguments would make the script exit 3, so this also proves that it was called with list
  // --paths.
  EXPECT_FALSE(got.bundle_failed);
  auto want = Rooted(own_);
  for (const auto& p : Rooted({"vendor/gems/alpha/lib", "vendor/gems/alpha/app", "vendor/gems/beta/lib"})) {
    want.push_back(p);
  }
  // Compared by their ends: pwd may spell the root through its real path.
  ASSERT_EQ(got.paths.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_TRUE(got.paths[i].ends_with(want[i].substr(tree_.path().size()))) << got.paths[i];
  }
  EXPECT_EQ(std::vector<std::string>(got.paths.begin(), got.paths.begin() + 5), Rooted(own_));
}

TEST_F(WorkspacePathsTest, MissingOrFailingBundleLeavesTheGemsOut) {
  for (const char* body : {"", "echo /somewhere; exit 1\n"}) {
    // The empty body comes first because a script, once written, stays in bin_ for the next round.
    // The second one prints a path and then fails, and that path must not be used.
    if (*body != '\0') Bundle(body);
    const WorkspacePaths got = workspacePaths(base::Context::background(), tree_.path());
    EXPECT_TRUE(got.bundle_failed) << body;
    EXPECT_EQ(got.paths, Rooted(own_)) << body;
  }
}

// Without Bundler nothing runs: the gems are those Gemfile.lock pins from a
// gem source, found by their full names in GEM_HOME, then GEM_PATH.
TEST_F(WorkspacePathsTest, WithoutBundlerTheLockedGemsComeFromTheGemHomes) {
  Bundle("touch ran\n");
  TempTree first, second, elsewhere;
  first.Mkdir("gems/rack-3.0.8/lib");
  second.Mkdir("gems/rack-3.0.8/app");  // found in the first home already
  second.Mkdir("gems/nokogiri-1.16.0-x86_64-linux/lib");
  second.Mkdir("gems/nokogiri-1.16.0-x86_64-linux/app");
  elsewhere.Mkdir("lib");
  // linked-1.0 is itself a link, while inner-1.0 is a real directory with a linked lib. Both are
  // locked, and neither may add a path to the result.
  first.Link(elsewhere.path(), "gems/linked-1.0");
  first.Mkdir("gems/inner-1.0");
  first.Link(elsewhere.At("lib"), "gems/inner-1.0/lib");
  // The relative entry is passed over, since only absolute gem homes are searched.
  const std::string gemPath = "relative/home:" + second.path();
  base::ScopedEnv home("GEM_HOME", first.path().c_str());
  base::ScopedEnv path("GEM_PATH", gemPath.c_str());
  tree_.Write("Gemfile.lock",
              "GEM\n  remote: https://rubygems.org/\n  specs:\n    rack (3.0.8)\n"
              "    nokogiri (1.16.0-x86_64-linux)\n      racc (~> 1.4)\n    linked (1.0)\n    inner (1.0)\n"
              "    missing (2.0)\n\nPLATFORMS\n  x86_64-linux\n");

  // The false keeps bundle from being run even though one is on PATH; that is reported as
  // withheld, not as failed.
  const WorkspacePaths got = workspacePaths(base::Context::background(), tree_.path(), false);
  EXPECT_FALSE(std::filesystem::exists(tree_.At("ran")));
  EXPECT_TRUE(got.bundle_withheld);
  EXPECT_FALSE(got.bundle_failed);
  // Order follows the lockfile, then lib before app. rack comes from the first home alone, racc is
  // only a dependency at six blanks, and missing-2.0 has no directory.
  auto want = Rooted(own_);
  want.push_back(first.At("gems/rack-3.0.8/lib"));
  want.push_back(second.At("gems/nokogiri-1.16.0-x86_64-linux/lib"));
  want.push_back(second.At("gems/nokogiri-1.16.0-x86_64-linux/app"));
  EXPECT_EQ(got.paths, want);

  // A lockfile that is no regular file pins nothing, and is not waited on.
  std::filesystem::remove(tree_.At("Gemfile.lock"));
  // Opening a FIFO for reading normally blocks until a writer comes, so reading it like a plain
  // file would hang the test.
  ASSERT_EQ(::mkfifo(tree_.At("Gemfile.lock").c_str(), 0644), 0);
  EXPECT_EQ(workspacePaths(base::Context::background(), tree_.path(), false).paths, Rooted(own_));
}

TEST(LockedGems, TheGemSourcesSpecsByFullName) {
  struct Case {
    std::string_view name, lockfile;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"specs, not their dependencies, each once",
       "GEM\n  remote: https://rubygems.org/\n  specs:\n    a (1.0)\n      b (>= 0)\n    b (2.1.0.rc1)\n    a (1.0)\n",
       {"a-1.0", "b-2.1.0.rc1"}},
      {"every GEM section, with its platform; line ends of either kind",
       "GEM\r\n  specs:\r\n    x (1-java)\r\n\r\nGEM\n  remote: https://other/\n  specs:\n    y_z (3)\n",
       {"x-1-java", "y_z-3"}},
      {"git and path sources and the other sections are passed over",
       "GIT\n  remote: https://g/r.git\n  revision: abc\n  specs:\n    g (1)\n\nPATH\n  remote: .\n  specs:\n"
       "    p (1)\n\nDEPENDENCIES\n  d (1)\n\nCHECKSUMS\n  c (1) sha256=00\n",
       {}},
      {"a name or version that is no plain path element",
       "GEM\n  specs:\n    ../up (1)\n    a/b (1)\n    c (../1)\n    d (1) \n    e(1)\n    f ()\n     g (1)\n    ok (1)\n",
       {"ok-1"}},
  };
  // In the last row ../up, a/b and ../1 fail on the slash, d ends in a blank instead of a
  // parenthesis, e has no blank before its parenthesis, f has an empty version and g sits five
  // blanks in. Only ok-1 is left.
  for (const Case& c : cases) EXPECT_EQ(LockedGems(c.lockfile), c.want) << c.name;
}

TEST(CollectorNames, Table) {
  struct Case {
    std::string_view in, plain;
  };
  // Only one layer is taken off. A::B::<B> loses its last part, A::<A>() loses just the
  // parentheses, and <main> stays because no owner stands before it.
  for (const Case& c : {Case{"A::B::<B>", "A::B"}, Case{"<main>", "<main>"}, Case{"Worker#run()", "Worker#run"},
                        Case{"()", ""}, Case{"A::<A>()", "A::<A>"}, Case{"Api::V1", "Api::V1"}}) {
    EXPECT_EQ(plainName(c.in), c.plain) << c.in;
  }
  // The part before # or . must equal the owner in full, so Api::Worker is not Worker.
  EXPECT_TRUE(sameLexicalOwner("Worker#run", "Worker"));
  EXPECT_TRUE(sameLexicalOwner("Worker.build", "Worker"));
  EXPECT_TRUE(sameLexicalOwner("Worker", "Worker"));
  EXPECT_FALSE(sameLexicalOwner("Other#run", "Worker"));
  EXPECT_FALSE(sameLexicalOwner("Api::Worker#run", "Worker"));

  // The ending of the whole path decides and case counts: .rb alone passes, a.RB and dir.rb/notes
  // do not.
  for (std::string_view yes : {"a.rb", "lib/tasks/db.rake", "sig/a.rbs", "config.ru", ".rb"}) {
    EXPECT_TRUE(Indexable(yes)) << yes;
  }
  for (std::string_view no : {"Gemfile", "Rakefile", "a.RB", "a.rb.txt", "dir.rb/notes", "a.erb.md"}) {
    EXPECT_FALSE(Indexable(no)) << no;
  }
}

}  // namespace
}  // namespace tarvo::rubydex
