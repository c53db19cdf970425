// Receiver typing in the walk and the binding of typed calls across files.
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

// Follows typed calls through both stages: the walk notes them as "receiver_calls" on the calling
// symbol, and binding replaces the notes with "calls" targets. The first tests look at the notes
// straight after the walk of one source text. The later ones walk several files together, because
// parents, traits and implementers are found only through an index over all their facts. Expected
// lists are compared in order, so they also fix the order in which calls are noted and bound.
TEST(PHPReceivers, TypedReceiversAreNotedOnTheCaller) {
  const FactVec facts = WalkFacts(R"(<?php
namespace App;
use App\Mail\Mailer;
class Svc {
  public function __construct(private Mailer $mailer, UserRepository $repo, Clock|Timer $both) {
    $this->repo = $repo;
    $this->other = $both;
  }
  private Logger $log;
  function run(?Report $r, int $n, Clock|Timer $t) {
    $this->mailer->send();
    $this->mailer->send();
    $this->repo->find();
    $this->log->info();
    $r?->render();
    (new Report())->render();
    $this->format();
    $t->tick();
    $local = new Report(); $local->print();
    $this->other->go();
  }
})");
  const facts::Fact& run = ExpectFact(facts, "symbol", "App\\Svc::run");
  // Nine receivers are written in ways that could carry a type or not, and five entries remain.
  // The second send() and the render() on a new Report repeat earlier entries. $t and $this->other
  // have a union type of two classes, and $local is a plain variable that no declaration types.
  EXPECT_THAT(Strings(run, "receiver_calls"),
              ElementsAre("App\\Mail\\Mailer::send", "App\\UserRepository::find", "App\\Logger::info",
                          "App\\Report::render", "App\\Svc::format"));
  // The union-typed $both names no single class, so it is not injected.
  EXPECT_THAT(Targets(ExpectFact(facts, "symbol", "App\\Svc"), "injects"),
              ElementsAre("App\\Mail\\Mailer", "App\\UserRepository"));
}

// The constructor stands first in the body, so p is typed Old when the declaration is reached; the
// declaration then replaces it with New_. Both steps happen before the calls in m are looked up.
TEST(PHPReceivers, ATypedPropertyAfterTheConstructorWinsOverAnAssignment) {
  const FactVec facts = WalkFacts(R"(<?php
class A {
  function __construct(Old $p) { $this->p = $p; }
  function m() { $this->p->go(); }
  private New_ $p;
})");
  EXPECT_THAT(Strings(ExpectFact(facts, "symbol", "A::m"), "receiver_calls"), ElementsAre("New_::go"));
}

// Walks the files as one set, binds them, and checks on every fact that the temporary property is
// gone, so no test using it can pass with notes left behind.
FactVec bound(const std::vector<std::pair<std::string, std::string>>& files) {
  FactVec facts = WalkFiles(files);
  bindReceiverCalls(facts);
  for (const facts::Fact& f : facts) EXPECT_EQ(f.Prop("receiver_calls"), nullptr) << f.name.view();
  return facts;
}

TEST(PHPReceivers, BindingFollowsParentsTraitsAndSingleImplementers) {
  const FactVec facts = bound({
      {"app/Mail/Mailer.php", "<?php namespace App\\Mail; class Mailer extends Base { use Sends; }"},
      {"app/Mail/Base.php", "<?php namespace App\\Mail; class Base { function format() {} }"},
      {"app/Mail/Sends.php", "<?php namespace App\\Mail; trait Sends { function send() {} }"},
      {"app/Repo/Repo.php", "<?php namespace App\\Repo; interface Repo { function find(); }"},
      {"app/Repo/Sql.php", "<?php namespace App\\Repo; class Sql implements Repo { function find() {} }"},
      {"app/Repo/Cache.php", "<?php namespace App\\Repo; interface Cache { function get(); }"},
      {"app/Repo/A.php", "<?php namespace App\\Repo; class A implements Cache { function get() {} }"},
      {"app/Repo/B.php", "<?php namespace App\\Repo; class B implements Cache { function get() {} }"},
      {"app/Services/Svc.php", R"(<?php
namespace App\Services;
use App\Mail\Mailer;
use App\Repo\{Repo, Cache};
use Illuminate\Database\Eloquent\Model;
class User extends Model { function touchAll() { $this->save(); } }
class Svc {
  function __construct(private Mailer $mailer) {}
  function run(Repo $repo, Cache $cache, User $u, Vendor $v) {
    $this->mailer->send();
    $this->mailer->format();
    $this->mailer->send();
    $repo->find();
    $cache->get();
    $u->save();
    $v->call();
    $this->run();
  }
})"},
  });
  // The seven bare names come from the walk, and binding appends its targets after them. Mailer
  // finds send in its trait and format in its parent. Repo has one implementer, so Sql::find joins
  // Repo::find, while Cache has two and stops at Cache::get. Vendor is no known class and adds
  // nothing, and the call to run from run itself gets no bound target.
  EXPECT_THAT(Targets(ExpectFact(facts, "symbol", "App\\Services\\Svc::run"), "calls"),
              ElementsAre("send", "format", "find", "get", "save", "call", "run", "App\\Mail\\Sends::send",
                          "App\\Mail\\Base::format", "App\\Repo\\Repo::find", "App\\Repo\\Sql::find",
                          "App\\Repo\\Cache::get", "App\\Services\\User::save"));
  // Inside the model itself no fallback target is made.
  EXPECT_THAT(Targets(ExpectFact(facts, "symbol", "App\\Services\\User::touchAll"), "calls"), ElementsAre("save"));
}

// Fixes the depth limit from both sides, with m declared on C9 alone: from C1 the chain C2 to C9
// is eight levels and succeeds, from C0 it is nine and gives an empty string.
TEST(PHPReceivers, DeclaringMethodStopsAfterEightAncestorLevels) {
  std::vector<std::pair<std::string, std::string>> files;
  // C0 extends C1 ... C8 extends C9; m is declared on C8, then on C9.
  for (int i = 0; i < 9; ++i) {
    files.push_back({"a/C" + std::to_string(i) + ".php",
                     "<?php class C" + std::to_string(i) + " extends C" + std::to_string(i + 1) + " {}"});
  }
  // The second C1, which extends C0, closes a cycle, so the lookup must also end when ancestors
  // lead back to the start.
  files.push_back({"a/C9.php", "<?php class C9 { function m() {} } class C1 extends C0 {}"});
  const classIndex idx = newClassIndex(WalkFiles(files));
  EXPECT_EQ(idx.declaringMethod("C1", "m"), "C9::m");
  EXPECT_EQ(idx.declaringMethod("C0", "m"), "") << "nine levels up is too far; the cycle C0-C1 ends";
}

}  // namespace
}  // namespace tarvo::phpextractor
