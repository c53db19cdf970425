/*
 * Feeds short Ruby sources to extractFileAST and checks the facts it returns: which symbols are
 * declared, under which scoped name, on which line, and with which properties and relations. The
 * tests are independent of each other and share just declNames, which turns the facts into an
 * ordered list of names, while FindFact picks single facts for the finer checks. The path argument
 * matters although the source is passed as a string, since top-level methods and constants are
 * named after its directory. The last tests turn to sources that are broken, very deep or very
 * long.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/rubyextractor/walker.h"
#include "internal/facts/testing.h"

namespace tarvo::rubyextractor {
namespace {

using facts::testing::FindFact;

using ::testing::ElementsAre;

// Keeps the order of the facts and any duplicates, so an ElementsAre on the result also fails on a
// wrong order, a repeated fact or an extra one.
std::vector<std::string> declNames(const FactVec& facts, std::string_view kind) {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) {
    if (f.kind == kind) out.emplace_back(f.name);
  }
  return out;
}

// The separator carries meaning: "#" joins an instance method to its owner, "." a singleton
// method, "::" a nested class, module or constant. Without an enclosing scope the directory takes
// the owner's place, so slugify becomes "app/lib.slugify".
TEST(DeclarationsWalker, NamesFollowTheScopes) {
  const std::string src =
      "module Billing\n"
      "  class Invoice\n"
      "    MAX_LINES = 10\n"
      "    def total\n"
      "    end\n"
      "    class << self\n"
      "      def build; end\n"
      "    end\n"
      "    def self.load; end\n"
      "  end\n"
      "end\n"
      "def slugify(x); end\n"
      "API_URL = 'x'\n"
      "module Util\n"
      "  module_function\n"
      "  def pad; end\n"
      "end\n"
      "module M\n"
      "  class_methods do\n"
      "    def x; end\n"
      "  end\n"
      "end\n";
  // The two flags are the Rails switch and whether the file belongs to the public API, the way
  // Extract passes them.
  FactVec facts = extractFileAST(src, "app/lib/util.rb", false, true);
  EXPECT_THAT(declNames(facts, "symbol"),
              ElementsAre("Billing", "Billing::Invoice", "Billing::Invoice::MAX_LINES", "Billing::Invoice#total",
                          "Billing::Invoice.build", "Billing::Invoice.load", "app/lib.slugify", "app/lib.API_URL",
                          "Util", "Util.pad", "M", "M#x"));

  // Positions count from 1 and the end column is exclusive: "def total" follows four spaces, so it
  // starts in column 5, and its "end" fills columns 5 to 7, which gives 8.
  const facts::Fact* total = FindFact(facts, "symbol", "Billing::Invoice#total");
  ASSERT_NE(total, nullptr);
  EXPECT_EQ(total->line, 4);
  EXPECT_EQ(total->end_line, 5);
  EXPECT_EQ(total->column, 5);
  EXPECT_EQ(total->end_column, 8);
  EXPECT_EQ(total->PropString("symbol_kind"), "method");
  EXPECT_EQ(total->PropString("language"), "ruby");
  // Stops the test before Rels()[0] would index an empty list.
  ASSERT_FALSE(total->Rels().empty());
  EXPECT_EQ(total->Rels()[0], (facts::Relation{"declares", "app/lib"}));
  // A method of class << self and one after module_function both count as functions, as def
  // self.load does in its name; only instance methods have the kind "method".
  EXPECT_EQ(FindFact(facts, "symbol", "Billing::Invoice.build")->PropString("symbol_kind"), "function");
  EXPECT_EQ(FindFact(facts, "symbol", "Util.pad")->PropString("symbol_kind"), "function");
  EXPECT_EQ(FindFact(facts, "symbol", "app/lib.API_URL")->PropString("symbol_kind"), "constant");
  // module_function methods are singletons: the module gets no instance
  // method from them; M's block method is one.
  EXPECT_FALSE(FindFact(facts, "symbol", "Util")->PropBool("abstract"));
  EXPECT_TRUE(FindFact(facts, "symbol", "M")->PropBool("abstract"));
  EXPECT_EQ(FindFact(facts, "symbol", "Util")->PropString("symbol_kind"), "interface");
}

// A class built from a block and assigned to a constant is that class: the
// methods of the block are its own, and the builder's argument its base.
TEST(DeclarationsWalker, AClassBuiltFromABlockOwnsItsMethods) {
  // Plain is the counterexample: it has a builder but no block, and its mixed-case name does not
  // pass as a constant either, so it yields no symbol.
  const std::string src =
      "module Jobs\n"
      "  Executor = Struct.new(:url, :payload) do\n"
      "    def call\n"
      "      post(url)\n"
      "    end\n"
      "  end\n"
      "  Worker = Class.new(Base) do\n"
      "    def perform; end\n"
      "  end\n"
      "  Point = Data.define(:x) { def norm; end }\n"
      "  Plain = Struct.new(:a)\n"
      "end\n";
  FactVec facts = extractFileAST(src, "app/jobs.rb", false, true);
  EXPECT_THAT(declNames(facts, "symbol"), ElementsAre("Jobs", "Jobs::Executor", "Jobs::Executor#call", "Jobs::Worker",
                                                      "Jobs::Worker#perform", "Jobs::Point", "Jobs::Point#norm"));
  const facts::Fact* executor = FindFact(facts, "symbol", "Jobs::Executor");
  ASSERT_NE(executor, nullptr);
  EXPECT_EQ(executor->PropString("symbol_kind"), "class");
  EXPECT_EQ(executor->line, 2);
  // For Struct.new the base is the builder call itself without its arguments, whereas
  // Class.new(Base) yields the argument, "Base".
  EXPECT_EQ(executor->PropString("superclass"), "Struct.new");
  EXPECT_EQ(FindFact(facts, "symbol", "Jobs::Worker")->PropString("superclass"), "Base");
  // The substring match leaves open how the target is qualified; what counts is that the block's
  // method owns the call.
  EXPECT_THAT(facts::testing::Targets(*FindFact(facts, "symbol", "Jobs::Executor#call"), "calls"),
              ::testing::Contains(::testing::HasSubstr("post")));
}

// One lower-case letter is enough to rule a name out, as in Foo and Foo_bar, while digits and
// underscores are fine. FOO would pass by its name, but ||= is not a plain assignment and declares
// nothing here.
TEST(DeclarationsWalker, OnlyUpperCaseConstantsAreDeclared) {
  FactVec facts = extractFileAST("FOO ||= 1\nFoo = 1\nFoo_bar = 2\nMAX_2 = 2\nV2 = 3\n", "lib/c.rb", false, true);
  EXPECT_THAT(declNames(facts, "symbol"), ElementsAre("lib.MAX_2", "lib.V2"));
  EXPECT_EQ(FindFact(facts, "symbol", "lib.MAX_2")->line, 4);
}

// A bare private lasts until public or the end of the body, and it hides constants and nested
// classes along with methods. Nested modules are the exception: Mod::Deep stays exported though it
// follows private.
TEST(DeclarationsWalker, ExportedFollowsVisibilityAndPublicAPI) {
  const std::string src =
      "class A\n"
      "  def open; end\n"
      "  private\n"
      "  def hidden; end\n"
      "  SECRET = 1\n"
      "  class Inner; end\n"
      "  public\n"
      "  def again; end\n"
      "end\n"
      "module Mod\n"
      "  private\n"
      "  module Deep; end\n"
      "end\n";
  struct Case {
    const char* name;
    bool exported;
  };
  // The path has no directory, which does not show in the expected names because classes and
  // modules take no directory prefix.
  FactVec pub = extractFileAST(src, "a.rb", false, true);
  for (Case c : {Case{"A", true}, Case{"A#open", true}, Case{"A#hidden", false}, Case{"A::SECRET", false},
                 Case{"A::Inner", false}, Case{"A#again", true}, Case{"Mod", true}, Case{"Mod::Deep", true}}) {
    const facts::Fact* f = FindFact(pub, "symbol", c.name);
    // Ends the whole test at the first missing symbol, since the next line dereferences the
    // pointer.
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->PropBool("exported"), c.exported) << c.name;
  }
  // Outside the package's public API nothing is exported, modules included.
  for (const facts::Fact& f : extractFileAST(src, "a.rb", false, false)) {
    EXPECT_FALSE(f.PropBool("exported")) << f.name.view();
  }
}

// A method defined as the argument of a call is declared: under private or
// protected it is hidden, and the scope's own visibility does not change.
// Shapes of real code whose declarations were lost: each keeps every
// declaration of its file, on its own line.
TEST(DeclarationsWalker, DeclarationsOfOddShapesAreKept) {
  // Each case lists all symbols of its source as pairs of name and line, in order, so a
  // declaration too many fails just as a lost one does.
  struct Case {
    const char* shape;
    const char* src;
    std::vector<std::pair<std::string, int>> symbols;
  };
  const std::vector<Case> cases = {
      {"a block class under a scoped name",
       "module Net\n"
       "  HTTP::Request = Struct.new(:path) do\n"
       "    def self.from_hash(h); end\n"
       "    def route; end\n"
       "  end\n"
       "end\n",
       {{"Net", 1}, {"Net::HTTP::Request", 2}, {"Net::HTTP::Request.from_hash", 3}, {"Net::HTTP::Request#route", 4}}},
      {"a method whose value a call takes (def ... end.freeze)",
       "class Auth\n"
       "  def call(env)\n"
       "    run(env)\n"
       "  end.freeze\n"
       "  def after; end\n"
       "end\n",
       {{"Auth", 1}, {"Auth#call", 2}, {"Auth#after", 5}}},
      {"a shift the grammar reads as a heredoc start (cs<<1)",
       "module Lexer\n"
       "  def self.run(data)\n"
       "    keys = (cs<<1) ;\n"
       "    emit(keys)\n"
       "  end\n"
       "  LIMIT = 2\n"
       "  def self.emit(k); end\n"
       "end\n",
       {{"Lexer", 1}, {"Lexer.run", 2}, {"Lexer::LIMIT", 6}, {"Lexer.emit", 7}}},
  };
  for (const Case& c : cases) {
    FactVec facts = extractFileAST(c.src, "lib/x.rb", false, true);
    std::vector<std::pair<std::string, int>> got;
    for (const facts::Fact& f : facts) {
      if (f.kind == "symbol") got.emplace_back(f.name, f.line);
    }
    EXPECT_EQ(got, c.symbols) << c.shape;
  }
  // Picks the def ... end.freeze case by its index, so inserting a case before it would break this
  // part. It shows that the body's calls are kept along with the declaration.
  const FactVec auth = extractFileAST(cases[1].src, "lib/x.rb", false, true);
  const facts::Fact* run = FindFact(auth, "symbol", "Auth#call");
  ASSERT_NE(run, nullptr);
  EXPECT_THAT(facts::testing::Targets(*run, "calls"), ::testing::Contains(::testing::HasSubstr("run")));
}

// Covers both directions: "private def" hides just run_it, so after stays exported, and "public
// def" exposes shown although a bare private is in force. A call such as memoize, which is no
// visibility keyword, leaves the method as it was.
TEST(DeclarationsWalker, MethodsPassedToCallsAreDeclared) {
  const std::string src =
      "class Job\n"
      "  private def run_it\n"
      "    helper\n"
      "  end\n"
      "  protected def guarded; end\n"
      "  memoize def cached; end\n"
      "  private_class_method def self.make; end\n"
      "  def after; end\n"
      "  private\n"
      "  public def shown; end\n"
      "end\n";
  FactVec facts = extractFileAST(src, "app/jobs/job.rb", false, true);
  struct Case {
    const char* name;
    bool exported;
    const char* kind;
  };
  for (Case c : {Case{"Job#run_it", false, "method"}, Case{"Job#guarded", false, "method"},
                 Case{"Job#cached", true, "method"}, Case{"Job.make", true, "function"},
                 Case{"Job#after", true, "method"}, Case{"Job#shown", true, "method"}}) {
    const facts::Fact* f = FindFact(facts, "symbol", c.name);
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->PropBool("exported"), c.exported) << c.name;
    EXPECT_EQ(f->PropString("symbol_kind"), c.kind) << c.name;
  }
  EXPECT_EQ(FindFact(facts, "symbol", "Job#run_it")->line, 2);
}

// Being a model depends on the superclass and on the body: Base and ApplicationRecord mark
// themselves abstract and get no storage fact, and Widget derives from no model class. Base comes
// before ApplicationRecord in the source, so the order of declaration must not matter.
TEST(DeclarationsWalker, ModelsGetStorageFacts) {
  const std::string src =
      "class Admin::User < ApplicationRecord\n"
      "end\n"
      "class Base < ApplicationRecord\n"
      "  self.abstract_class = true\n"
      "end\n"
      "class ApplicationRecord < ActiveRecord::Base\n"
      "  primary_abstract_class\n"
      "end\n"
      "class Item < Sequel::Model(:items)\n"
      "end\n"
      "class Thing < Sequel::Model\n"
      "end\n"
      "class Widget < Struct.new(:a)\n"
      "end\n";
  FactVec facts = extractFileAST(src, "app/models/user.rb", true, true);
  EXPECT_THAT(declNames(facts, "storage"), ElementsAre("Admin::User", "Item", "Thing"));
  const facts::Fact* user = FindFact(facts, "storage", "Admin::User");
  EXPECT_EQ(user->PropString("storage_kind"), "model");
  // No table is named in the class body, so the source of the table name is "derived"; a
  // self.table_name would make it "declared".
  EXPECT_EQ(user->PropString("table_source"), "derived");
  EXPECT_EQ(user->PropString("framework"), "rails");
  EXPECT_EQ(user->line, 1);
  const facts::Fact* item = FindFact(facts, "storage", "Item");
  // Sequel names the table in the superclass argument, here the symbol :items without its colon.
  EXPECT_EQ(item->PropString("table"), "items");
  EXPECT_EQ(item->PropString("framework"), "sequel");
  EXPECT_EQ(FindFact(facts, "storage", "Thing")->PropString("framework"), "sequel");

  const facts::Fact* widget = FindFact(facts, "symbol", "Widget");
  // The struct's arguments are dropped in the property and in the relation alike, so both say
  // "Struct.new".
  EXPECT_EQ(widget->PropString("superclass"), "Struct.new");
  EXPECT_TRUE(widget->HasRelation("implements", "Struct.new"));
  EXPECT_EQ(FindFact(facts, "symbol", "Admin::User")->PropString("framework"), "rails");
}

// self.table_name names the table of the model whose body holds it, also
// after a nested model was declared in that body.
TEST(DeclarationsWalker, DeclaredTableGoesToTheInnermostModel) {
  // Nested is already closed when table_name is assigned. Code that remembered just the latest
  // model would give the table to Nested instead of Outer.
  const std::string src =
      "class Outer < ApplicationRecord\n"
      "  class Nested < ApplicationRecord\n"
      "  end\n"
      "  self.table_name = \"outers_table\"\n"
      "end\n"
      "class Person < ApplicationRecord\n"
      "  self.table_name = 'people_v2'\n"
      "end\n";
  FactVec facts = extractFileAST(src, "app/models/outer.rb", true, true);
  const facts::Fact* outer = FindFact(facts, "storage", "Outer");
  const facts::Fact* nested = FindFact(facts, "storage", "Outer::Nested");
  ASSERT_NE(outer, nullptr);
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(outer->PropString("table"), "outers_table");
  EXPECT_EQ(outer->PropString("table_source"), "declared");
  // Checks the other half: the nested model did not pick up the outer one's table.
  EXPECT_EQ(nested->PropString("table_source"), "derived");
  EXPECT_EQ(FindFact(facts, "storage", "Person")->PropString("table"), "people_v2");
}

// Taggable has no methods at all and is abstract because it is a concern, while Helpers has just a
// singleton method and is not.
TEST(DeclarationsWalker, ModuleFlagsAndTablePrefix) {
  const std::string src =
      "module Taggable\n"
      "  extend ActiveSupport::Concern\n"
      "end\n"
      "module Helpers\n"
      "  def self.x; end\n"
      "end\n"
      "module Billing\n"
      "  def self.table_name_prefix\n"
      "    'billing_'\n"
      "  end\n"
      "end\n";
  FactVec facts = extractFileAST(src, "app/models/taggable.rb", true, true);
  const facts::Fact* concern = FindFact(facts, "symbol", "Taggable");
  EXPECT_TRUE(concern->PropBool("concern"));
  EXPECT_TRUE(concern->PropBool("abstract"));
  EXPECT_EQ(concern->PropString("framework"), "rails");
  const facts::Fact* helpers = FindFact(facts, "symbol", "Helpers");
  EXPECT_FALSE(helpers->PropBool("abstract"));
  // The property is absent rather than false on a plain module, hence the null check instead of
  // PropBool.
  EXPECT_EQ(helpers->Prop("concern"), nullptr);
  // The prefix is read from the string literal in the body of self.table_name_prefix.
  EXPECT_EQ(FindFact(facts, "symbol", "Billing")->PropString("table_name_prefix"), "billing_");
}

// Calls in a class body go to the class; calls directly in class << self
// and at the top level go to the file fact.
TEST(DeclarationsWalker, CallOwners) {
  const std::string src =
      "class A\n"
      "  Registry.add(self)\n"
      "  class << self\n"
      "    Hooks.install\n"
      "  end\n"
      "end\n"
      "Boot.run\n";
  FactVec facts = extractFileAST(src, "lib/a.rb", false, true);
  const facts::Fact* file = FindFact(facts, "file_ref", "lib/a.rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->line, 0);
  EXPECT_TRUE(file->HasRelation("calls", "Hooks.install"));
  EXPECT_TRUE(file->HasRelation("calls", "Boot.run"));
  EXPECT_FALSE(file->HasRelation("calls", "Registry.add"));
  EXPECT_TRUE(FindFact(facts, "symbol", "A")->HasRelation("calls", "Registry.add"));
}

// The call to y belongs to A#x, which leaves the file itself with nothing to report. An empty
// source yields no facts of any kind.
TEST(DeclarationsWalker, FileFactOnlyWhenItCarriesSomething) {
  FactVec only = extractFileAST("class A\n  def x; y; end\nend\n", "a.rb", false, true);
  EXPECT_TRUE(declNames(only, "file_ref").empty());
  EXPECT_TRUE(extractFileAST("", "a.rb", false, true).empty());
}

// Syntax errors do not stop the walk: declarations around them are found.
TEST(DeclarationsWalker, SurvivesBrokenSource) {
  // The parameter list of x is never closed. How much of A survives depends on the parser's
  // recovery, so the test asks just for B.
  FactVec facts = extractFileAST("class A\n  def x(\nend\nclass B\n  def y; end\nend\n", "a.rb", false, true);
  EXPECT_NE(FindFact(facts, "symbol", "B"), nullptr);
}

// Each part builds a different kind of depth: nested scopes, nested blocks, and one long
// expression. A walk that recursed once per level could exhaust the stack on them.
TEST(DeclarationsWalker, DeepNestingAndLongExpressionsDoNotOverflow) {
  std::string deep;
  constexpr int kDepth = 5000;
  for (int i = 0; i < kDepth; ++i) deep += "module M\n";
  deep += "def leaf; end\n";
  for (int i = 0; i < kDepth; ++i) deep += "end\n";
  FactVec facts = extractFileAST(deep, "lib/deep.rb", false, true);
  // Every module M is a fact of its own although they share the short name, so 5000 modules and
  // the leaf make 5001 facts, the leaf last.
  ASSERT_EQ(facts.size(), static_cast<size_t>(kDepth) + 1);
  EXPECT_TRUE(facts.back().name.view().ends_with("::M#leaf"));

  std::string blocks = "class C\n";
  for (int i = 0; i < kDepth; ++i) blocks += "x do\n";
  blocks += "def inner; end\n";
  for (int i = 0; i < kDepth; ++i) blocks += "end\n";
  blocks += "end\n";
  // The do blocks add nothing to the name: after 5000 of them the method still belongs to C.
  EXPECT_NE(FindFact(extractFileAST(blocks, "lib/blocks.rb", false, true), "symbol", "C#inner"), nullptr);

  // Binary operators group to the left, so 100000 additions nest just as deep in a syntax tree
  // although the source is one line. Finding the method after them shows that the walk got past
  // the expression.
  std::string expr = "X = 1";
  for (int i = 0; i < 100000; ++i) expr += " + a";
  expr += "\ndef after; end\n";
  FactVec flat = extractFileAST(expr, "lib/expr.rb", false, true);
  EXPECT_NE(FindFact(flat, "symbol", "lib.after"), nullptr);
}

}  // namespace
}  // namespace tarvo::rubyextractor
