// Test references: what one PHPUnit or Pest test file exercises, resolved as
// the source files' names are, its own helpers left out; and the pass over a
// repository's test files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/engine/testutil.h"
#include "internal/extractors/phpextractor/passes.h"
#include "internal/extractors/phpextractor/php.h"
#include "internal/extractors/phpextractor/testutil.h"

namespace tarvo::phpextractor {
namespace {

using engine::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using namespace testutil;

// The class calls its helper, a typed property, an inherited static method, a plain function and
// an imported class, which are the forms phpTestRefs has to name differently.
TEST(PHPTestRefs, APHPUnitClassNamesWhatItExercisesNotItsOwnHelpers) {
  const std::string src = R"(<?php
namespace Tests\Unit;

use Acme\Billing\Invoice;
use Acme\Billing\Ledger;
use PHPUnit\Framework\TestCase;

final class InvoiceTest extends TestCase
{
    private Ledger $ledger;

    public function testTotal(): void
    {
        $invoice = new Invoice(3);
        $this->assertSame(3, $invoice->total());
        $this->assertSame(0, $this->ledger->balance());
        $this->makeSubject();
        self::assertTrue(format_cents(5) === '5');
        Invoice::fromArray([]);
    }

    private function makeSubject(): Invoice
    {
        return new Invoice(1);
    }
}
)";
  const std::optional<facts::Fact> got = phpTestRefs(src, "tests/Unit/InvoiceTest.php");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->kind, "test_ref");
  EXPECT_EQ(got->name, "tests/Unit/InvoiceTest.php");
  EXPECT_EQ(got->file, got->name);
  EXPECT_EQ(got->PropString("language"), "php");
  // Language is the single prop, so a prop added to the fact has to be added here too.
  EXPECT_EQ(got->PropCount(), 1u);
  // Calls keep the walker's names: a bare method, a function as written, a
  // static call through the use import, and a typed property's call by its
  // class; an inherited one through self:: goes bare, and the test's own
  // helper is left out.
  EXPECT_THAT(Targets(*got, "calls"),
              UnorderedElementsAre("assertSame", "total", "balance", "assertTrue", "format_cents",
                                   "Acme\\Billing\\Invoice::fromArray", "Acme\\Billing\\Ledger::balance"));
  // Two places construct Invoice, testTotal() and the helper, yet there is one relation:
  // phpTestRefs keeps each pair of kind and target once.
  EXPECT_THAT(Targets(*got, "instantiates"), ElementsAre("Acme\\Billing\\Invoice"));
  // The base class arrives from the walker as an "implements" relation, which phpTestRefs turns
  // into "names".
  EXPECT_THAT(Targets(*got, "names"), ::testing::IsSupersetOf({"PHPUnit\\Framework\\TestCase"}));
  // The test's own full names and its methods' short names are both filtered, the latter because a
  // call on $this is recorded by the bare method name.
  for (const facts::Relation& r : got->Rels()) {
    EXPECT_FALSE(r.target.view().starts_with("Tests\\Unit\\InvoiceTest")) << r.target.view();
    EXPECT_NE(r.target.view(), "makeSubject");
  }
}

// Nothing here sits in a class or function, so these calls are found because phpTestRefs switches
// on fileScopeCalls before the walk.
TEST(PHPTestRefs, APestFileIsWalkedForCallsAtFileScope) {
  const std::string src = R"(<?php
use App\Models\User;
use function App\Support\slugify;

beforeEach(fn () => $this->user = User::factory()->create());

describe('slugs', function () {
    it('slugs a title', function () {
        expect(slugify('A B'))->toBe('a-b');
        $order = (new App\Orders\Checkout())->run();
    });
});
)";
  const std::optional<facts::Fact> got = phpTestRefs(src, "tests/Feature/SlugTest.php");
  ASSERT_TRUE(got.has_value());
  const std::vector<std::string> calls = Targets(*got, "calls");
  // run is listed twice, bare and by class, since its receiver is a new Checkout. create follows a
  // call whose result has no known class, so it stays bare. The superset match leaves room for
  // calls such as it() and expect().
  EXPECT_THAT(calls, ::testing::IsSupersetOf({"App\\Models\\User::factory", "create", "App\\Support\\slugify",
                                              "run", "App\\Orders\\Checkout::run"}));
  EXPECT_THAT(Targets(*got, "instantiates"), ElementsAre("App\\Orders\\Checkout"));
}

TEST(PHPTestRefs, AFileThatRefersToNothingGivesNoFact) {
  // The last source does contain a call, but $this->a() names the file's own method, so no
  // relation is left and no fact is made.
  for (const char* src : {"", "<?php\n", "<?php\n$x = 1;\n", "<?php\nclass OnlyItself { function a() { $this->a(); } }\n"}) {
    EXPECT_FALSE(phpTestRefs(src, "tests/EmptyTest.php").has_value()) << src;
  }
}

TEST(PHPTestRefs, ThePassReadsThePHPTestFilesItIsGiven) {
  TempDir t;
  t.Write("tests/Unit/ATest.php", "<?php\nclass ATest { function testA() { charge(1); } }\n");
  t.Write("tests/Unit/nothing.php", "<?php\n");
  t.Write("tests/js/a.test.js", "charge(1)\n");
  PHPExtractor ex;
  // Only the first of the four gives a fact. The missing file is logged without failing the pass,
  // nothing.php refers to nothing, and the .js file is dropped before reading.
  auto got = ex.ExtractTestRefs(base::Context::background(), t.path(),
                                {"tests/Unit/ATest.php", "tests/Unit/missing.php", "tests/Unit/nothing.php",
                                 "tests/js/a.test.js"},
                                {});
  ASSERT_TRUE(got.ok());
  // A size of one also shows that the missing file adds no coverage fact.
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].name, "tests/Unit/ATest.php");
  EXPECT_THAT(Targets((*got)[0], "calls"), ElementsAre("charge"));
  // With no PHP file among the test files the pass returns an empty list before it sets up its
  // guard or reads anything.
  auto none = ex.ExtractTestRefs(base::Context::background(), t.path(), {"tests/js/a.test.js"}, {});
  ASSERT_TRUE(none.ok());
  EXPECT_THAT(*none, IsEmpty());
}

}  // namespace
}  // namespace tarvo::phpextractor
