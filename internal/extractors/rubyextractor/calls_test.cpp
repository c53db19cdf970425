// The call walk: which calls, names and instantiates relations a scope's
// fact gets, in which order, and the dynamic-dispatch prefixes of a file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/rubyextractor/walker.h"
#include "internal/facts/testing.h"

namespace tarvo::rubyextractor {
namespace {

using facts::testing::FindFact;

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The fact's relations as "kind:target", declares left out.
std::vector<std::string> callsRels(const facts::Fact* f) {
  // A null fact gives an empty list, the same result as a fact with no relations. A caller that
  // needs the fact to exist has to check that itself, as callsOfMethod does before it calls here.
  std::vector<std::string> out;
  if (f == nullptr) return out;
  for (const facts::Relation& r : f->Rels()) {
    // The expected lists below are compared whole, so a declares relation let through here would
    // count as an extra element and fail them.
    if (r.kind == "declares") continue;
    out.push_back(r.kind.str() + ":" + r.target.str());
  }
  return out;
}

// The relations of C#m for the method body, with the parameters given.
std::vector<std::string> callsOfMethod(std::string_view params, std::string_view body) {
  // The body goes on lines of its own between def and end, so a case can hold several statements.
  // With params "x" and body "User.find(x)" the method starts "def m(x)", which makes x a local;
  // with empty params it starts "def m()" and a bare x would be a call.
  std::string src = "class C\n  def m(" + std::string(params) + ")\n" + std::string(body) + "\n  end\nend\n";
  FactVec facts = extractFileAST(src, "app/c.rb", false, true);
  const facts::Fact* f = FindFact(facts, "symbol", "C#m");
  // EXPECT rather than ASSERT, because ASSERT_* returns without a value and cannot stand in a
  // function that returns a vector. On a null fact the run goes on and callsRels returns an empty
  // list.
  EXPECT_NE(f, nullptr) << src;
  return callsRels(f);
}

// One method body and the exact relations it must give, in order. The params decide which bare
// identifiers are locals: "file" is declared in the one-shot case and gives nothing, while the
// undeclared x of the chained-call case gives "calls:x".
struct callsCase {
  const char* name;
  const char* params;
  const char* body;
  std::vector<std::string> rels;
};

// Each list fixes order, content and the absence of repeats. In the first case the second
// User.find adds nothing, since "calls:User.find" and "calls:User" are already there and x is a
// parameter, while the undeclared params becomes "calls:params".
TEST(RubyCalls, MethodBodyRelationsInOrder) {
  const callsCase cases[] = {
      {"constant call with element reference, repeated", "x", "User.find(params[:id])\nUser.find(x)",
       {"calls:User.find", "calls:User", "calls:params"}},
      {"one-shot instantiation: the outer call's own target comes first", "file", "Importer.new(file).run",
       {"calls:run", "instantiates:Importer", "calls:Importer.new", "calls:Importer"}},
      {"core class is neither instantiated nor referenced", "", "String.new\nRails.logger",
       {"calls:String.new", "calls:Rails.logger"}},
      {"dispatch with a literal name, then the bare send", "", "send(:archive!)",
       {"calls:archive!", "calls:send", "names:archive!"}},
      {"dispatch on a receiver with a string name", "rec", "rec.try(\"total\")", {"calls:total", "calls:rec.try"}},
      {"untyped receiver: named, method call by shape, neutral", "",
       "@order.total\n@order.grand_total\n@order.valid?\n@order.name",
       {"names:total", "calls:grand_total", "calls:valid?"}},
      {"class-holding receiver is a method call", "klass, record", "klass.new\nrecord.new",
       {"calls:new", "names:new"}},
      {"block argument symbol is called", "", "items.map(&:price)",
       {"calls:items.map", "calls:items", "calls:price"}},
      {"symbol lists are names", "", "%i[open closed]\n[:shut, :gone]",
       {"names:open", "names:closed", "names:shut", "names:gone"}},
      {"self.class calls the method bare; self.class alone nothing", "", "self.class.name\nself.class",
       {"calls:name"}},
      {"self receiver", "", "self.save\nself.class", {"calls:save"}},
      {"chained call on a call with arguments", "orders", "orders.where(x).pluck(:id)",
       {"calls:where.pluck", "calls:orders.where", "calls:x", "names:id"}},
      {"identifier receiver without arguments gives no target", "user", "user.reload", {"names:reload"}},
      {"rooted scoped constant is one reference", "", "::Billing::Invoice", {"calls:Billing::Invoice"}},
      {"bare super calls the method's own name", "", "super", {"calls:m"}},
      {"super with arguments too", "a", "super(a)", {"calls:m"}},
      {"method named by a string", "", "register(\"Reports::Monthly#render\")",
       {"calls:register", "names:render"}},
      {"locals are no calls", "", "x = compute\nx.go(1)", {"calls:compute", "calls:x.go"}},
      {"keywords, operators and literals give nothing of their own", "a",
       "puts a\nraise ArgumentError\nInteger(a)\n\"a,b\".split(\",\")\n(a + 1).abs",
       {}},
      {"pair values that are symbols are names", "", "validate only: :show", {"calls:validate", "names:show"}},
  };
  for (const callsCase& c : cases) {
    // ElementsAreArray compares length and order too, so an unexpected extra relation fails a case
    // as surely as a missing one.
    EXPECT_THAT(callsOfMethod(c.params, c.body), ElementsAreArray(c.rels)) << c.name;
  }
}

// The one_shot_call prop pairs a class with the method called directly on its new instance, as in
// "Importer.run", and joins several pairs with a space. In the third case one Importer.new stands
// without a following call, so the prop is absent although the other is followed by run; the class
// is still listed once under instantiates.
TEST(RubyCalls, InstantiationAndOneShot) {
  struct Case {
    const char* body;
    std::vector<std::string> instantiates;
    const char* oneShot;  // "" when the prop must be absent
  };
  const Case cases[] = {
      {"Importer.new(file).run", {"Importer"}, "Importer.run"},
      {"Importer.new.run", {"Importer"}, "Importer.run"},
      {"Importer.new\nImporter.new(x).run", {"Importer"}, ""},
      {"Importer.new(x).run\nExporter.new(y).call", {"Importer", "Exporter"}, "Importer.run Exporter.call"},
      {"::Billing::Service.new.call", {"Billing::Service"}, "Billing::Service.call"},
      {"String.new(x).strip", {}, ""},
  };
  for (const Case& c : cases) {
    std::string src = "class C\n  def m(file, x, y)\n" + std::string(c.body) + "\n  end\nend\n";
    FactVec facts = extractFileAST(src, "app/c.rb", false, true);
    const facts::Fact* f = FindFact(facts, "symbol", "C#m");
    // The fact is dereferenced right below, so a missing one has to end the test here.
    ASSERT_NE(f, nullptr);
    std::vector<std::string> inst;
    for (const facts::Relation& r : f->Rels()) {
      if (r.kind == "instantiates") inst.push_back(r.target.str());
    }
    EXPECT_THAT(inst, ElementsAreArray(c.instantiates)) << c.body;
    // The pointer is fetched first so that an absent prop can be told from one that holds an empty
    // string.
    const facts::Value* shot = f->Prop("one_shot_call");
    if (*c.oneShot == '\0') {
      EXPECT_EQ(shot, nullptr) << c.body;
    } else {
      EXPECT_EQ(f->PropString("one_shot_call"), c.oneShot) << c.body;
    }
  }
  // An endless method's body is the call itself: the walk starts at it.
  for (const auto& [body, shot] : std::vector<std::pair<std::string, std::string>>{
           {"def m(x) = Importer.new(x).run", "Importer.run"}, {"def m(x) = Importer.new(x)", ""}}) {
    FactVec facts = extractFileAST("class C\n  " + body + "\nend\n", "app/c.rb", false, true);
    const facts::Fact* f = FindFact(facts, "symbol", "C#m");
    ASSERT_NE(f, nullptr) << body;
    // Contains is enough here, because the same fact may also carry calls relations that this
    // check does not care about.
    EXPECT_THAT(f->Rels(), Contains(facts::Relation{"instantiates", "Importer"})) << body;
    EXPECT_EQ(f->PropString("one_shot_call"), shot) << body;
  }
  // Importer.new.run: "run" comes first because its receiver is a call.
  EXPECT_THAT(callsOfMethod("", "Importer.new.run"),
              ElementsAre("calls:run", "instantiates:Importer", "calls:Importer.new", "calls:Importer"));
}

// Shows how the same statement differs by scope: "x = compute" gives "calls:x" and "calls:compute"
// in a class body, but just "calls:compute" inside a method, where x is a local.
TEST(RubyCalls, ScopesOutsideMethods) {
  // A class body: macros' arguments are names, and identifiers are calls
  // since there are no locals there. super has no method to call.
  FactVec facts = extractFileAST(
      "class PostsController\n  before_action :authenticate, only: :show\n  x = compute\n  super\n  def m; end\nend\n",
      "app/c.rb", false, true);
  std::vector<std::string> cls = callsRels(FindFact(facts, "symbol", "PostsController"));
  for (const char* want : {"calls:before_action", "names:authenticate", "names:show", "calls:x", "calls:compute"}) {
    EXPECT_THAT(cls, ::testing::Contains(want));
  }
  // The class has a method m after the super, so a super wrongly tied to a method would show up as
  // "calls:m". The next check makes sure that the class body's relations do not land on m either.
  EXPECT_THAT(cls, ::testing::Not(::testing::Contains("calls:m")));
  EXPECT_THAT(callsRels(FindFact(facts, "symbol", "PostsController#m")), IsEmpty());

  // Top-level code lands on the file fact; a class alone leaves none.
  facts = extractFileAST("require 'x'\nBoot.run(1)\n", "lib/boot.rb", false, true);
  EXPECT_THAT(callsRels(FindFact(facts, "file_ref", "lib/boot.rb")), ElementsAre("calls:Boot.run", "calls:Boot"));
  facts = extractFileAST("class A\n  def m; go; end\nend\n", "lib/a.rb", false, true);
  // The call to go belongs to A#m, so nothing is left at top level to hang on a file fact.
  EXPECT_EQ(FindFact(facts, "file_ref", "lib/a.rb"), nullptr);
}

// Returns the string list held by one prop of the file fact. A missing fact, a missing prop and a
// value of another type all come back as an empty list, so an empty expectation below covers each
// of them. The strings are copied out because the facts end with this function.
std::vector<std::string> callsPrefixes(std::string_view src, const char* prop = "dynamic_send_prefixes") {
  FactVec facts = extractFileAST(src, "app/x.rb", false, true);
  const facts::Fact* f = FindFact(facts, "file_ref", "app/x.rb");
  std::vector<std::string> out;
  if (f == nullptr) return out;
  if (const facts::Value* v = f->Prop(prop)) {
    if (const base::StringList* l = v->as_string_list()) {
      for (const base::Str& s : *l) out.push_back(s.str());
    }
  }
  return out;
}

// A prefix is the literal text before the first interpolation: "export_#{f}" gives "export_".
// "#{f}_job" has no such text, and "on_" is too short to be kept. In the last case define comes
// before send(:x) yet "build_" counts, so dispatching is a property of the whole scope and not of
// what precedes the string.
TEST(RubyCalls, DynamicSendPrefixes) {
  struct Case {
    const char* src;
    std::vector<std::string> prefixes;
  };
  const Case cases[] = {
      {"class A\n  def go(f)\n    public_send(\"export_#{f}\")\n  end\nend\n", {"export_"}},
      // An interpolated string counts only in a scope that dispatches.
      {"class A\n  def go(f)\n    log(\"export_#{f}\")\n  end\n  def other\n    send(:x)\n  end\nend\n", {}},
      // An interpolated symbol counts anywhere.
      {"class A\n  def go(f)\n    handlers[:\"handle_#{f}\"]\n  end\nend\n", {"handle_"}},
      {"class A\n  def go(f)\n    send(\"on_#{f}\")\n    send(\"#{f}_job\")\n  end\nend\n", {}},
      // Class-body and top-level scopes dispatch too.
      {"class A\n  define(\"build_#{k}\")\n  send(:x)\nend\nsend(\"zap_it_#{y}\")\n", {"build_", "zap_it_"}},
  };
  for (const Case& c : cases) EXPECT_THAT(callsPrefixes(c.src), ElementsAreArray(c.prefixes)) << c.src;
}

// The literal end of a name a dispatching scope builds counts the same way.
TEST(RubyCalls, DynamicSendSuffixes) {
  struct Case {
    const char* src;
    std::vector<std::string> suffixes;
  };
  // In the first case the string is assigned to m and reaches send through the variable, and the
  // suffix still counts because the scope dispatches. In the second "_changed?" is expected before
  // "_job", which is sorted order and not source order. "_job" is long enough to keep and "_x" is
  // not; " done" holds a space, so it cannot end a method name.
  const Case cases[] = {
      {"class S\n  def set(name, v)\n    m = \"#{name}_from_params\"\n    send m, v if respond_to?(m)\n  end\nend\n",
       {"_from_params"}},
      {"class A\n  def go(f)\n    send(\"#{f}_job\")\n    public_send(:\"#{f}_changed?\")\n  end\nend\n",
       {"_changed?", "_job"}},
      // Not in a dispatching scope, too short, text after it, or no name.
      {"class A\n  def go(f)\n    log(\"#{f}_from_params\")\n  end\nend\n", {}},
      {"class A\n  def go(f)\n    send(\"#{f}_x\")\n  end\nend\n", {}},
      {"class A\n  def go(f, g)\n    send(\"#{f}_to_#{g}\")\n    send(\"#{f} done\")\n  end\nend\n", {}},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(callsPrefixes(c.src, "dynamic_send_suffixes"), ElementsAreArray(c.suffixes)) << c.src;
  }
}

// The input is the literal with its quotes, single or double. It must be a constant path, then "#"
// or ".", then a method name that starts in lower case and may end in "!" or "?"; the method name
// alone is returned. Anything else gives an empty result, such as a lower-case class, a
// capitalised or empty method, or a stray hyphen, space or slash.
TEST(RubyCalls, MethodNamedByString) {
  const std::pair<const char*, const char*> cases[] = {
      {"\"Report#generate\"", "generate"},
      {"'Admin::Report.build!'", "build!"},
      {"\"Widget#render?\"", "render?"},
      {"\"report#generate\"", ""},
      {"\"Admin::Report\"", ""},
      {"\"Report#Generate\"", ""},
      {"\"Report#\"", ""},
      {"\"Report#gen-erate\"", ""},
      {"\"Some Report#x\"", ""},
      {"\"app/Report#x\"", ""},
      {"\"\"", ""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(methodNamedByString(text), want) << text;
}

// Both tables reach beyond the strict Ruby terms: require_relative and block_given? are Kernel
// methods, and SecureRandom comes from the standard library.
TEST(RubyCalls, WordTablesSharedWithOtherWalks) {
  EXPECT_TRUE(isRubyKeyword("require_relative"));
  EXPECT_TRUE(isRubyKeyword("block_given?"));
  EXPECT_FALSE(isRubyKeyword("render"));
  EXPECT_TRUE(isRubyCoreClass("SecureRandom"));
  EXPECT_FALSE(isRubyCoreClass("User"));
}

// Wide and deep trees are walked without recursion.
TEST(RubyCalls, LongExpressionAndDeepNesting) {
  // The sum parses into a left-leaning tree about 100,000 levels deep, which would exhaust the
  // stack of a recursive walk. All the n(1) calls fold into one relation, and total gives none
  // because the assignment makes it a local.
  std::string body = "total = n(1)";
  for (int i = 0; i < 100000; ++i) body += " + n(1)";
  body += "\nfinish(total)";
  EXPECT_THAT(callsOfMethod("", body), ElementsAre("calls:n", "calls:finish"));

  // Nests 5,000 do blocks around a single call, with one "end" for each opener so that the source
  // stays well formed. Passing core as a parameter keeps "calls:core" out of the result.
  std::string nested;
  for (int i = 0; i < 5000; ++i) nested += "wrap do\n";
  nested += "core.deep(1)\n";
  for (int i = 0; i < 5000; ++i) nested += "end\n";
  EXPECT_THAT(callsOfMethod("core", nested), ElementsAre("calls:wrap", "calls:core.deep"));
}

}  // namespace
}  // namespace tarvo::rubyextractor
