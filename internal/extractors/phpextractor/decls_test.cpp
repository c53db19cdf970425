// The declaration walker: names through namespaces and imports, the
// symbols of every declaration kind with their props and relations, use
// dependencies and the file reference.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/phpextractor/testutil.h"

namespace tarvo::phpextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace testutil;

TEST(PHPDecls, NamespacesInStatementAndBracedForms) {
  EXPECT_THAT(NamesOf(WalkFacts("<?php namespace A; class B {}"), "symbol"), ElementsAre("A\\B"));
  // The unnamed braced namespace is the global one, so C gets no prefix.
  EXPECT_THAT(NamesOf(WalkFacts("<?php namespace A { class B {} } namespace { class C {} }"), "symbol"),
              ElementsAre("A\\B", "C"));
  // A braced namespace ends with its body; a statement lasts to the next.
  EXPECT_THAT(NamesOf(WalkFacts("<?php namespace A { function f() {} } function g() {} namespace B; const K = 1;"),
                      "symbol"),
              ElementsAre("A\\f", "g", "B\\K"));
}

// Covers a plain import, an alias with a leading backslash, a group with a nested path, and a
// function import. Each import must give a dependency and also steer how the names inside run()
// resolve.
TEST(PHPDecls, UseImportsGiveAliasesAndDependencies) {
  const FactVec facts = WalkFacts(R"(<?php
namespace App\Services;
use App\Models\User;
use \Foo\Bar as Baz;
use App\Mail\{Mailer, Queue\Job as QueuedJob};
use function App\Support\helper;
class S {
  function run() { new User(); new Baz(); new Mailer(); new QueuedJob(); helper(); }
})");
  // A dependency is named after the importing side and the imported name. The left part is the
  // directory of the walked file, app/Services, not the PHP namespace App\Services.
  EXPECT_THAT(NamesOf(facts, "dependency"),
              ElementsAre("app/Services -> App\\Models\\User", "app/Services -> Foo\\Bar",
                          "app/Services -> App\\Mail\\Mailer", "app/Services -> App\\Mail\\Queue\\Job",
                          "app/Services -> App\\Support\\helper"));
  const facts::Fact& dep = ExpectFact(facts, "dependency", "app/Services -> App\\Mail\\Queue\\Job");
  EXPECT_EQ(dep.line, 5);
  EXPECT_THAT(Targets(dep, "imports"), ElementsAre("App\\Mail\\Queue\\Job"));
  EXPECT_EQ(dep.PropString("language").view(), "php");
  const facts::Fact& run = ExpectFact(facts, "symbol", "App\\Services\\S::run");
  // The targets follow the order of the new expressions in the body, and QueuedJob shows that the
  // alias is replaced by the full imported name.
  EXPECT_THAT(Targets(run, "instantiates"),
              ElementsAre("App\\Models\\User", "Foo\\Bar", "App\\Mail\\Mailer", "App\\Mail\\Queue\\Job"));
  EXPECT_THAT(Targets(run, "calls"), ElementsAre("App\\Support\\helper"));
}

TEST(PHPDecls, ClassLikesCarryKindModifiersAndRelationsInOrder) {
  const FactVec facts = WalkFacts(R"(<?php
namespace N;
use Lib\C;
abstract class A extends B implements C, \D {
  use T1, T2;
  public function __construct(private Repo $repo, A $self, ?Log $log) {}
}
final class F {}
trait T {}
interface I extends J {}
enum Suit: string { case Hearts = 'H'; case Spades = 'S'; })");
  const facts::Fact& a = ExpectFact(facts, "symbol", "N\\A");
  EXPECT_EQ(a.PropString("symbol_kind").view(), "class");
  EXPECT_TRUE(Flag(a, "abstract"));
  // A modifier that is not written leaves no prop at all, rather than one set to false.
  EXPECT_EQ(a.Prop("final"), nullptr);
  EXPECT_TRUE(Flag(a, "exported"));
  EXPECT_THAT(Targets(a, "declares"), ElementsAre("app/Services"));
  std::vector<std::string> rels;
  for (const facts::Relation& r : a.Rels()) rels.push_back(r.kind.str() + " " + r.target.str());
  // The base class is recorded with the same "implements" relation as interfaces and traits. B has
  // no import and takes the namespace N, C follows its import, and \D only loses its backslash.
  // Constructor parameters come before the traits, although the trait line is written first. The
  // parameter of type A gives no "injects" since it is the class itself, and ?Log counts as Log.
  EXPECT_THAT(rels, ElementsAre("declares app/Services", "implements N\\B", "implements Lib\\C", "implements D",
                                "injects N\\Repo", "injects N\\Log", "implements N\\T1", "implements N\\T2"));
  EXPECT_TRUE(Flag(ExpectFact(facts, "symbol", "N\\F"), "final"));
  const facts::Fact& t = ExpectFact(facts, "symbol", "N\\T");
  // A trait shares the kind "class" and is told apart by its flag alone, which is why the Eloquent
  // pass has to test that flag.
  EXPECT_EQ(t.PropString("symbol_kind").view(), "class");
  EXPECT_TRUE(Flag(t, "trait"));
  EXPECT_EQ(ExpectFact(facts, "symbol", "N\\I").PropString("symbol_kind").view(), "interface");
  // An interface's extends clause becomes "implements" too, so one relation kind holds the whole
  // parent graph.
  EXPECT_THAT(Targets(ExpectFact(facts, "symbol", "N\\I"), "implements"), ElementsAre("N\\J"));
  EXPECT_EQ(ExpectFact(facts, "symbol", "N\\Suit").PropString("symbol_kind").view(), "enum");
  const facts::Fact& hearts = ExpectFact(facts, "symbol", "N\\Suit::Hearts");
  EXPECT_EQ(hearts.PropString("symbol_kind").view(), "constant");
  EXPECT_TRUE(Flag(hearts, "enum_case"));
  // The case sits on the line of the enum, the eleventh counting the opening tag as the first.
  EXPECT_EQ(hearts.line, 11);
}

TEST(PHPDecls, ConstantsAndPropertiesFollowTheirVisibility) {
  const FactVec facts = WalkFacts(R"(<?php
namespace N;
const Z = 3;
class Cls {
  const X = 1;
  public const Y = 2;
  protected $a, $b;
  var $c;
  public ?int $d = null;
})");
  struct Case {
    const char* name;
    const char* kind;
    bool exported;
    const char* visibility;  // nullptr: no prop
  };
  // Constants never carry a visibility prop here; their visibility shows only in the exported
  // flag, which is false for X without a modifier and true for Y. Z stands outside a class and is
  // exported. One declaration with two properties gives two symbols, and property names keep their
  // dollar sign.
  for (const Case& c : std::vector<Case>{{"N\\Z", "constant", true, nullptr},
                                         {"N\\Cls::X", "constant", false, nullptr},
                                         {"N\\Cls::Y", "constant", true, nullptr},
                                         {"N\\Cls::$a", "variable", false, "protected"},
                                         {"N\\Cls::$b", "variable", false, "protected"},
                                         {"N\\Cls::$c", "variable", false, ""},
                                         {"N\\Cls::$d", "variable", true, "public"}}) {
    SCOPED_TRACE(c.name);
    const facts::Fact& f = ExpectFact(facts, "symbol", c.name);
    EXPECT_EQ(f.PropString("symbol_kind").view(), c.kind);
    EXPECT_EQ(f.PropBool("exported"), c.exported);
    if (c.visibility == nullptr) {
      EXPECT_EQ(f.Prop("visibility"), nullptr);
    } else {
      EXPECT_EQ(f.PropString("visibility").view(), c.visibility);
    }
  }
}

TEST(PHPDecls, ClassesNamedInBodiesAndAtFileScope) {
  const FactVec facts = WalkFacts(R"(<?php
namespace App;
use Lib\Money;
class Order {
  protected $casts = ['x' => Money::class, 'y' => Order::class, 'z' => self::class];
  function total() { return Tax::RATE; }
}
return [Foo::class, Bar::BAZ, self::X, \Qux::$q];)");
  // Only Money is left: self::class is a relative word, and Order::class is the class naming
  // itself. Tax is written inside a callable, so it belongs to the method and not to the class.
  EXPECT_THAT(Targets(ExpectFact(facts, "symbol", "App\\Order"), "names"), ElementsAre("Lib\\Money"));
  EXPECT_THAT(Targets(ExpectFact(facts, "symbol", "App\\Order::total"), "names"), ElementsAre("App\\Tax"));
  ASSERT_EQ(facts.back().kind.view(), "file_ref");
  EXPECT_EQ(facts.back().name.view(), "app/Services/A.php");
  EXPECT_EQ(facts.back().line, 0);
  // Foo and Bar take the namespace, \Qux is already fully qualified, and self::X has no class to
  // stand for at file scope.
  EXPECT_THAT(Targets(facts.back(), "names"), ElementsAre("App\\Foo", "App\\Bar", "Qux"));
  // C is named in a class body, so nothing is left for the file and no file reference is emitted.
  EXPECT_EQ(Find(WalkFacts("<?php class A { const B = C::D; }"), "file_ref", "app/Services/A.php"), nullptr);
}

TEST(PHPDecls, DeclarationsInsideBodiesYieldNothing) {
  const FactVec facts = WalkFacts(R"(<?php
function outer() { class Inner {} function nested() {} interface J {} }
class Named { function f() { return new class { function g() {} }; } })");
  // Whatever is declared within a callable is left out, including the method of the anonymous
  // class that f() returns. The three outer symbols must still appear.
  EXPECT_THAT(NamesOf(facts, "symbol"), ElementsAre("outer", "Named", "Named::f"));
}

// The methods of an anonymous class written outside callables (every
// anonymous Laravel migration) are methods of no named class: "::" and the
// method's name, with their calls.
TEST(PHPDecls, AnonymousClassMethodsOutsideCallablesAreSymbols) {
  const FactVec facts = WalkFacts(R"(<?php
use Illuminate\Database\Migrations\Migration;
return new class extends Migration {
    protected $table = 'users';
    public function up(): void { Schema::create('users', fn () => null); $this->seed(); }
    private function seed() {}
};
$h = new class { public function run() { helper(); } };)");
  // The methods of both anonymous classes share the "::" prefix, and the $table property gives no
  // symbol.
  EXPECT_THAT(NamesOf(facts, "symbol"), ElementsAre("::up", "::seed", "::run"));
  const facts::Fact& up = ExpectFact(facts, "symbol", "::up");
  EXPECT_EQ(up.PropString("symbol_kind").view(), "method");
  EXPECT_EQ(up.line, 5);
  EXPECT_EQ(ExpectFact(facts, "symbol", "::seed").PropString("visibility").view(), "private");
  EXPECT_THAT(Targets(ExpectFact(facts, "symbol", "::run"), "calls"), ElementsAre("helper"));
}

TEST(PHPDecls, BrokenCodeYieldsWhatTheTreeHolds) {
  // The valid class comes before the broken parts and must survive them. No exact list is
  // asserted, because what else appears depends on how the parser recovers.
  const FactVec facts = WalkFacts("<?php\nclass Ok { function a() {} }\nclass { function }\nfunction b( {");
  EXPECT_NE(Find(facts, "symbol", "Ok"), nullptr);
  EXPECT_NE(Find(facts, "symbol", "Ok::a"), nullptr);
  // Without any PHP code there is not even a file reference.
  EXPECT_THAT(WalkFacts(""), IsEmpty());
  EXPECT_THAT(WalkFacts("<html>no php here</html>"), IsEmpty());
}

// A 20,000-term sum parses some 20,000 levels deep; no walk recurses on it.
TEST(PHPDecls, DeepTreesDoNotExhaustTheStack) {
  std::string sum = "$x";
  for (int i = 0; i < 20000; ++i) sum += " + Foo::A";
  // The sum stands once in a function and once at file scope, so the walk of a callable and the
  // walk for file names both meet the deep tree. The foreach after the first sum checks that loop
  // depth is still counted, giving 1.
  const FactVec facts = WalkFacts("<?php function f() { $y = " + sum + "; foreach ($a as $b) { g(); } }\n$z = " + sum + ";");
  const facts::Fact& f = ExpectFact(facts, "symbol", "f");
  // All 20,000 mentions of Foo collapse into one relation.
  EXPECT_THAT(Targets(f, "names"), ElementsAre("Foo"));
  EXPECT_EQ(Int(f, "loop_depth"), 1);
  EXPECT_THAT(Targets(ExpectFact(facts, "file_ref", "app/Services/A.php"), "names"), ElementsAre("Foo"));
}

}  // namespace
}  // namespace tarvo::phpextractor
