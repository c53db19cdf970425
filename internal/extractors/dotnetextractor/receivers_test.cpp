/*
 * These tests pin down how the walker ties the receiver of a call to a written type name, first on
 * single walker methods and then through a whole file walk. One helper replays the walk over a
 * snippet and lists the receivers it types, so an expectation that ends in a bare "=" means that
 * no type was found. Member types sit in a stack with one map per enclosing type, while locals and
 * parameters share one map that each method replaces. The last test follows recorded calls from
 * extraction to resolution against type symbols added afterwards.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/extractors/dotnetextractor/crossfile.h"
#include "internal/extractors/dotnetextractor/testutil.h"
#include "internal/extractors/dotnetextractor/walker.h"

namespace tarvo::dotnetextractor {
namespace {

using testutil::ParseCs;
using testutil::WalkerFor;
using ::testing::ElementsAre;
using ::testing::Pair;

// Visits the snippet in source order the way the declaration and body walks
// drive the receiver typing: a type's member map while inside it, a fresh
// local map per method bound to its parameters, noteDeclaration for every
// node, and the receiver type of every member-access call, as
// "receiver.Method=Type".
std::vector<std::string> receiversTrace(std::string_view src) {
  testutil::ParsedCs parsed = ParseCs(src);
  astWalker w = WalkerFor(parsed);
  std::vector<uint32_t> typeEnds;
  std::vector<std::string> out;
  // An explicit stack gives a preorder walk. Source order matters because a declaration must be
  // noted before the calls that follow it.
  std::vector<TSNode> stack{parsed.root};
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    // A node that starts at or past the end of the innermost type lies outside it. typeEnds and
    // memberTypes are pushed and popped together, and the loop closes several types at once when
    // their ends have all been passed.
    while (!typeEnds.empty() && ts_node_start_byte(n) >= typeEnds.back()) {
      typeEnds.pop_back();
      w.memberTypes.pop_back();
    }
    std::string_view kind = csKind(n);
    if (kind == "class_declaration" || kind == "record_declaration") {
      w.memberTypes.push_back(w.collectMemberTypes(n, csField(n, "body")));
      typeEnds.push_back(ts_node_end_byte(n));
    } else if (kind == "method_declaration") {
      // emplace discards the map of the previous method, so its locals cannot leak into this one.
      w.localTypes.emplace();
      w.bindParameterList(*w.localTypes, findChildByKind(n, "parameter_list"));
    }
    // This runs after the maps are set up, since it binds into the map of the current method.
    w.noteDeclaration(n, kind);
    if (kind == "invocation_expression") {
      TSNode fn = csField(n, "function");
      if (csKind(fn) == "member_access_expression") {
        TSNode recv = csField(fn, "expression");
        out.push_back(std::string(w.text(recv)) + "." + std::string(w.text(csField(fn, "name"))) + "=" +
                      w.receiverType(recv));
      }
    }
    // Children are pushed last to first so that the first one is popped next.
    for (uint32_t i = ts_node_child_count(n); i > 0; --i) stack.push_back(ts_node_child(n, i - 1));
  }
  return out;
}

TEST(ReceiversTest, ParameterBindings) {
  testutil::ParsedCs parsed =
      ParseCs("class C { void M(int[] a, List<Order>[] b, IList<Order> c, Order? d, int e, Data.Repo f, string s) {} }");
  astWalker w = WalkerFor(parsed);
  // The seeded entries show the three outcomes: a and e are redeclared with types that bind
  // nothing and lose "Stale", while z matches no parameter and stays.
  StringMap types = {{"a", "Stale"}, {"e", "Stale"}, {"z", "Kept"}};
  w.bindParameterList(types, testutil::FirstOfKind(parsed, "parameter_list"));
  // Arrays and built-in types give no binding and drop an earlier one.
  EXPECT_THAT(types, ElementsAre(Pair("c", "IList"), Pair("d", "Order"), Pair("f", "Data.Repo"), Pair("z", "Kept")));
}

TEST(ReceiversTest, LocalDeclarationsReplaceAndRemove) {
  // x goes from Order to nothing once it is redeclared as var from a plain call, because Build()
  // does not tell its type; a var with a new expression does. b.G checks the second declarator of
  // one statement, and p.Ship in N checks that the parameter of M is gone.
  EXPECT_THAT(receiversTrace(R"(
class S {
  void M(Order p) {
    p.Ship();
    Order x = Load();
    x.A();
    var x = Build();
    x.B();
    var y = new OrderService(1);
    y.C();
    var z = new List<Order>();
    z.D();
    using (var conn = new SqlConnection(cs)) { conn.Open(); }
    using var tx = new Tx();
    tx.Commit();
    foreach (Order o in orders) { o.E(); }
    foreach (var o in orders) { o.F(); }
    Order a = null, b = null;
    b.G();
    Load().H();
    Order[] all = null;
    all.I();
  }
  void N() { p.Ship(); }
})"),
              ElementsAre("p.Ship=Order", "x.A=Order", "x.B=", "y.C=OrderService", "z.D=List",
                          "conn.Open=SqlConnection", "tx.Commit=Tx", "o.E=Order", "o.F=", "b.G=Order", "Load().H=",
                          "all.I=", "p.Ship="));
}

TEST(ReceiversTest, MemberTypesAndThisAccess) {
  // After() stands behind the nested class on purpose: by then the map of Inner has been popped,
  // so this.own has no type again while cache is still found in Outer.
  EXPECT_THAT(receiversTrace(R"(
namespace N {
record R(IOrderRepository repo) {
  void M() { repo.Save(); }
}
class Outer {
  private readonly IRepo _repo;
  IClock Clock { get; }
  private Cache cache, other;
  void M(Other other) {
    _repo.Save();
    this._repo.Save();
    Clock.Now();
    other.repo.Save();
    other.Go();
    this.other.Go();
    base.Go();
  }
  class Inner {
    Inner2 own;
    void N() {
      _repo.Save();
      this._repo.Save();
      this.own.X();
    }
  }
  void After() { this.own.X(); cache.Get(); }
}
})"),
              ElementsAre("repo.Save=IOrderRepository",
                          // Fields, properties; a parameter hides a field, this. skips it.
                          "_repo.Save=IRepo", "this._repo.Save=IRepo", "Clock.Now=IClock", "other.repo.Save=",
                          "other.Go=Other", "this.other.Go=Cache", "base.Go=",
                          // Inside a nested type: outer maps for plain names, only the innermost for this.
                          "_repo.Save=IRepo", "this._repo.Save=", "this.own.X=Inner2",
                          "this.own.X=", "cache.Get=Cache"));
}

TEST(ReceiversTest, MemberTypeCollection) {
  testutil::ParsedCs parsed = ParseCs(R"(
class C {
  Repo repo;
  int repo { get; }
  Clock clock;
  Clock[] clocks;
  var inferred = new Thing();
  void Save() {}
  class Nested { Other nestedField; }
})");
  astWalker w = WalkerFor(parsed);
  // The first match is the outer class C, as the walk meets it before Nested.
  TSNode cls = testutil::FirstOfKind(parsed, "class_declaration");
  // A property whose type gives nothing leaves the field's binding; a field
  // declared var has the created type; nested members are not read.
  EXPECT_THAT(w.collectMemberTypes(cls, csField(cls, "body")), ElementsAre(Pair("clock", "Clock"), Pair("inferred", "Thing"), Pair("repo", "Repo")));
  // A null body node yields an empty map.
  EXPECT_TRUE(w.collectMemberTypes(cls, TSNode{}).empty());
}

TEST(ReceiversTest, NothingIsBoundOutsideAMemberBody) {
  testutil::ParsedCs parsed = ParseCs("class C { void M() { Order x = null; } }");
  astWalker w = WalkerFor(parsed);
  // No method_declaration was visited, so there is no local map, and noting the declaration must
  // not create one.
  w.noteDeclaration(testutil::FirstOfKind(parsed, "local_declaration_statement"), "local_declaration_statement");
  EXPECT_FALSE(w.localTypes.has_value());
  EXPECT_EQ(w.receiverType(TSNode{}), "");
}

}  // namespace
}  // namespace tarvo::dotnetextractor

namespace tarvo::dotnetextractor {
namespace {

// Through the whole file walk: the typed calls a member records, and their
// resolution in a loop list once the repository's types are known.
TEST(ReceiversTest, FileWalkRecordsTypedCallsThatResolve) {
  // The primary constructor parameters of the record serve as its members here, so repo and http
  // get their types without any field.
  auto [facts, scaffold] = extractFileASTFull(R"(
namespace Shop.Api;
public record OrderService(IOrderRepository repo, HttpClient http) {
  public async Task PlaceAll(List<Order> orders) {
    foreach (var o in orders) { await repo.SaveAsync(o); }
    await http.GetAsync("/x");
  }
})",
                                              "src/Api/OrderService.cs");
  const facts::Fact* place = nullptr;
  for (const auto& f : facts) {
    if (f.kind == "symbol" && f.name.view().ends_with(".PlaceAll")) place = &f;
  }
  ASSERT_NE(place, nullptr);
  const base::Value* prop = place->Prop(kTypedCallsProp);
  ASSERT_NE(prop, nullptr);
  std::vector<std::string> recorded;
  for (const typedCall& c : typedCallsOf(*prop)) recorded.push_back(c.written + "=" + c.typ);
  // Both calls are recorded, also http.GetAsync, which stands outside the loop.
  EXPECT_THAT(recorded, ElementsAre("repo.SaveAsync=IOrderRepository", "http.GetAsync=HttpClient"));

  facts::Fact iface;
  iface.kind = "symbol";
  iface.name = "src/Core.IOrderRepository";
  // The copy keeps the kind "symbol", and its name is the type symbol plus ".SaveAsync", the form
  // in which the resolved call is expected below.
  facts::Fact method = iface;
  method.name = "src/Core.IOrderRepository.SaveAsync";
  // Appending may move the stored facts, so place and prop are not used from here on and the
  // member is looked up again by name.
  facts.push_back(iface);
  facts.push_back(method);
  // This lookup knows one type only. HttpClient gets nullopt, so its call names no symbol.
  resolveTypedCalls(facts, [](std::string_view written, const facts::Fact&) -> std::optional<std::string> {
    if (written == "IOrderRepository") return std::string("src/Core.IOrderRepository");
    return std::nullopt;
  });
  for (const auto& f : facts) {
    if (f.kind != "symbol" || !f.name.view().ends_with(".PlaceAll")) continue;
    // Resolution consumes the recorded calls: the property is gone afterwards, and the resolved
    // target shows up in the loop list and as a calls relation.
    EXPECT_EQ(f.Prop(kTypedCallsProp), nullptr);
    const base::Value* loop = f.Prop("calls_in_scaling_loop");
    ASSERT_NE(loop, nullptr);
    ASSERT_NE(loop->as_string_list(), nullptr);
    EXPECT_THAT(*loop->as_string_list(), ElementsAre("src/Core.IOrderRepository.SaveAsync"));
    EXPECT_TRUE(f.HasRelation("calls", "src/Core.IOrderRepository.SaveAsync"));
    EXPECT_TRUE(f.PropBool("io_direct"));
  }
}

}  // namespace
}  // namespace tarvo::dotnetextractor
