// Import resolution: use dependencies marked internal or external, and the
// directory coupling edges references make.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/phpextractor/passes.h"
#include "internal/extractors/phpextractor/testutil.h"

namespace tarvo::phpextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace testutil;

std::string sourceOf(const FactVec& facts, const std::string& name) {
  return ExpectFact(facts, "dependency", name).PropString("source").str();
}

TEST(PHPResolve, ImportsAreInternalOrExternalAndCoupleDirectories) {
  FactVec facts = WalkFiles({
      {"app/Models/User.php", "<?php namespace App\\Models; use App\\Models\\Post; class User {}"},
      {"app/Models/Post.php", "<?php namespace App\\Models; class Post {}"},
      {"app/Support/Logger.php", "<?php namespace App\\Support; class Logger {} function helper() {}"},
      {"lib/a/b/Dup.php", "<?php namespace X; class Dup {}"},
      {"src/Dup.php", "<?php namespace X; class Dup {}"},
      {"app/Services/Svc.php", R"(<?php
namespace App\Services;
use App\Models\User;
use Vendor\Pkg\Thing;
use Monolog\Logger;
use X\Dup;
class Svc {
  function a() { \App\Support\helper(); ::oops(); }
  function b() { new \App\Models\Post(); User::find(); }
  function c() { User::all(); }
})"},
      {"index.php", "<?php use App\\Models\\User;"},
  });
  FactVec edges = resolveImports(facts, false);
  EXPECT_EQ(sourceOf(facts, "app/Services -> App\\Models\\User"), "internal");
  EXPECT_EQ(sourceOf(facts, "app/Services -> Vendor\\Pkg\\Thing"), "external");
  // A vendor class that shares a repository class's short name is not the
  // repository's: its namespace is none the repository declares.
  EXPECT_EQ(sourceOf(facts, "app/Services -> Monolog\\Logger"), "external");
  EXPECT_EQ(sourceOf(facts, "app/Models -> App\\Models\\Post"), "internal");
  EXPECT_THAT(NamesOf(edges, "dependency"),
              ElementsAre(". -> app/Models", "app/Services -> app/Models", "app/Services -> app/Support",
                          "app/Services -> src"));
  const facts::Fact& e = edges[1];
  EXPECT_EQ(e.file.view(), "app/Services/_coupling.php");
  EXPECT_EQ(e.line, 0);
  EXPECT_EQ(e.PropString("source").view(), "internal");
  EXPECT_TRUE(Flag(e, "synthetic_coupling"));
  EXPECT_EQ(e.Prop("framework"), nullptr);
  EXPECT_THAT(Targets(e, "imports"), ElementsAre("app/Models"));
  EXPECT_EQ(edges[0].file.view(), "./_coupling.php");
}

// A short name falls back to the repository's class of that name only when
// it is written without a namespace or in one of the repository's own; a
// name a use binds outside makes no edge, as a call or a parent class too.
TEST(PHPResolve, BareNamesNeverCrossAUseBoundOutside) {
  FactVec facts = WalkFiles({
      {"app/Http/Requests/Request.php", "<?php namespace App\\Http\\Requests; class Request {}"},
      {"app/Services/Agent.php", R"(<?php
namespace App\Services;
use Laravel\Ai\Tools\Request;
class Agent extends Request {
  function run() { new Request(); Request::make(); }
})"},
      {"app/Jobs/Job.php", "<?php namespace App\\Jobs; class Job { function run() { new \\App\\Http\\Other\\Request(); } }"},
      {"legacy/old.php", "<?php function old() { new Request(); }"},
  });
  const FactVec edges = resolveImports(facts, false);
  EXPECT_EQ(sourceOf(facts, "app/Services -> Laravel\\Ai\\Tools\\Request"), "external");
  // A name in the repository's own namespaces, or one without a namespace,
  // may still find the class by its short name.
  EXPECT_THAT(NamesOf(edges, "dependency"), ElementsAre("app/Jobs -> app/Http/Requests", "legacy -> app/Http/Requests"));
}

TEST(PHPResolve, AnExistingSourceIsKeptAndWordPressMarksEdges) {
  FactVec facts = WalkFiles({{"inc/a.php", "<?php class A {}"}, {"lib/b.php", "<?php use A; use Gone;"}});
  for (facts::Fact& f : facts) {
    if (f.name.view() == "lib -> Gone") f.SetProp("source", "vendored");
  }
  const FactVec edges = resolveImports(facts, true);
  EXPECT_EQ(sourceOf(facts, "lib -> Gone"), "vendored");
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0].PropString("framework").view(), "wordpress");
  // Of two directories at one depth, the byte-wise smaller declares.
  FactVec tie = WalkFiles({{"x/z/t.php", "<?php namespace T; class Tie {}"},
                           {"x/y/t.php", "<?php namespace T; class Tie {}"},
                           {"app/u.php", "<?php use T\\Tie;"}});
  EXPECT_THAT(NamesOf(resolveImports(tie, false), "dependency"), ElementsAre("app -> x/y"));
  // Methods, class constants and properties are never targets.
  FactVec members = WalkFiles({{"a/x.php", "<?php class K { const C = 1; public $p; function m() {} }"},
                               {"b/y.php", "<?php function f() { m(); C(); }"}});
  EXPECT_THAT(resolveImports(members, false), IsEmpty());
}

// The passes run over ranges of facts on every core: a repository of many
// ranges binds and resolves every one of them, the same way each time.
TEST(PHPResolve, ManyFactsBindAndResolveAcrossRangesAsOnOneThread) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 1500; ++i) {
    const std::string n = std::to_string(i);
    files.push_back({"d" + std::to_string(i % 7) + "/C" + n + ".php",
                     "<?php namespace N; use N\\Lib; use Ext\\Gone" + n + "; class C" + n +
                         " { function __construct(private Lib $lib) {} function m() { $this->lib->run(); } }"});
  }
  files.push_back({"lib/Lib.php", "<?php namespace N; class Lib { function run() {} }"});
  const auto run = [&files] {
    FactVec facts = WalkFiles(files);
    bindReceiverCalls(facts);
    FactVec edges = resolveImports(facts, false);
    for (facts::Fact& e : edges) facts.push_back(std::move(e));
    return facts;
  };
  const FactVec facts = run();
  size_t bound = 0, internal = 0, external = 0;
  for (const facts::Fact& f : facts) {
    bound += f.HasRelation("calls", "N\\Lib::run");
    internal += f.PropString("source").view() == "internal" && f.Prop("synthetic_coupling") == nullptr;
    external += f.PropString("source").view() == "external";
  }
  EXPECT_EQ(bound, 1500u);
  EXPECT_EQ(internal, 1500u);
  EXPECT_EQ(external, 1500u);
  std::vector<std::string> edgeNames;
  for (const facts::Fact& f : facts) {
    if (Flag(f, "synthetic_coupling")) edgeNames.push_back(f.name.str());
  }
  EXPECT_THAT(edgeNames, ElementsAre("d0 -> lib", "d1 -> lib", "d2 -> lib", "d3 -> lib", "d4 -> lib", "d5 -> lib",
                                     "d6 -> lib"));
  EXPECT_EQ(FactLines(run()), FactLines(facts));
}

}  // namespace
}  // namespace tarvo::phpextractor
