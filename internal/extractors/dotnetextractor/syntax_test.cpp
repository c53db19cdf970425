// The C# syntax helpers and name tables, through small parsed snippets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "internal/extractors/dotnetextractor/testutil.h"

namespace tarvo::dotnetextractor {
namespace {

using testutil::FirstOfKind;
using testutil::ParseCs;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// An entry added to or dropped from a table changes its size and fails here, so a table and its
// count are edited together. Swapping one entry for another keeps the size, which is why some
// names are also looked up below.
TEST(CsSyntaxTables, SizesAndExactMembership) {
  struct row {
    const char* name;
    const StringSet& table;
    size_t size;
  };
  const row rows[] = {
      {"builtin", csBuiltinTypes(), 20},       {"iterator", csIteratorMethods(), 33},
      {"io methods", csIOMethodNames(), 43},   {"io static", csIOStaticTypes(), 4},
      {"io constructed", csIOConstructedTypes(), 9}, {"trivial", csTrivialCalls(), 29},
      {"element filter", csElementFilterMethods(), 5},
  };
  for (const row& r : rows) EXPECT_EQ(r.table.size(), r.size) << r.name;
  // Membership is case-sensitive and exact.
  EXPECT_EQ(csBuiltinTypes().count("var"), 1u);
  // `String` is the library's type name, not the C# keyword `string`; folding case in the lookup
  // would break this line.
  EXPECT_EQ(csBuiltinTypes().count("String"), 0u);
  EXPECT_EQ(csIteratorMethods().count("MinBy"), 1u);
  EXPECT_EQ(csIteratorMethods().count("select"), 0u);
  EXPECT_EQ(csIOMethodNames().count("OpenWrite"), 1u);
  EXPECT_EQ(csIOMethodNames().count("GetAsyncX"), 0u);
  EXPECT_EQ(csIOConstructedTypes().count("WebClient"), 1u);
  EXPECT_EQ(csTrivialCalls().count("nameof"), 1u);
}

TEST(CsSyntax, NodeIdentityAndContainment) {
  auto p = ParseCs("class C { void M() { f(x); } }");
  // A null node goes in and a null node comes out, so lookups can be chained and tested for null
  // once at the end.
  EXPECT_TRUE(ts_node_is_null(findChildByKind(TSNode{}, "identifier")));
  TSNode cls = FirstOfKind(p, "class_declaration");
  // Anonymous children are found as well as named ones.
  EXPECT_EQ(csKind(findChildByKind(cls, "class")), "class");
  EXPECT_TRUE(ts_node_is_null(findChildByKind(cls, "no_such_kind")));

  // The argument `x` and the identifier inside it cover the same bytes. That makes them the pair
  // that tells identity from containment: sameNode has to look past the span, while contains goes
  // by the span alone.
  TSNode arg = FirstOfKind(p, "argument");
  TSNode x = firstNamedChild(arg);
  ASSERT_EQ(csKind(x), "identifier");
  EXPECT_TRUE(sameNode(arg, arg));
  EXPECT_FALSE(sameNode(arg, x));  // equal spans, different kinds
  EXPECT_FALSE(sameNode(arg, TSNode{}));
  EXPECT_TRUE(contains(cls, x));
  EXPECT_FALSE(contains(x, cls));
  EXPECT_TRUE(contains(arg, x));  // equal spans contain each other
  EXPECT_FALSE(contains(TSNode{}, x));
  // An identifier is a leaf, so it gives a null node just as a null parent does.
  EXPECT_TRUE(ts_node_is_null(firstNamedChild(x)));
  EXPECT_TRUE(ts_node_is_null(firstNamedChild(TSNode{})));
}

TEST(CsSyntax, CountsModifiersAndOperators) {
  auto p = ParseCs(
      "public static partial class C {\n"
      "  int P { get; }\n"
      "  public static void M(int a, string b) { f(); g(a, b: 1, ref c); var z = a ?? b; }\n"
      "}");
  auto calls = testutil::AllOfKind(p.root, "invocation_expression");
  // Fatal on purpose: the lines below index calls[0] and calls[1].
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(argCount(calls[0]), 0);
  // The plain `a`, the named `b: 1` and the by-reference `ref c` count as one argument each.
  EXPECT_EQ(argCount(calls[1]), 3);
  EXPECT_EQ(paramCount(FirstOfKind(p, "method_declaration")), 2);
  // A declaration without a parameter list counts as zero parameters.
  EXPECT_EQ(paramCount(FirstOfKind(p, "property_declaration")), 0);
  EXPECT_THAT(modifierSet(FirstOfKind(p, "class_declaration"), p.source),
              UnorderedElementsAre("public", "static", "partial"));
  // Modifiers are the declaration's own: neither those of the enclosing class nor those of the
  // method after it leak into the property's set.
  EXPECT_THAT(modifierSet(FirstOfKind(p, "property_declaration"), p.source), IsEmpty());
  EXPECT_EQ(operatorText(FirstOfKind(p, "binary_expression"), p.source), "??");
  // A node that has no operator yields an empty text, not a failure.
  EXPECT_EQ(operatorText(FirstOfKind(p, "method_declaration"), p.source), "");
}

TEST(CsSyntax, SimpleTypeNameAndIdentifierPath) {
  // Dots inside type arguments must not count: taking what follows the last dot of `List<Ns.T>`
  // would give `T>`. With the arguments cut first, `A.B<C>` becomes `A.B` and then `B`. A trailing
  // dot leaves an empty name.
  const std::pair<const char*, const char*> simple[] = {
      {"Ns.Inner.Type", "Type"}, {"List<int>", "List"}, {"A.B<C>", "B"},   {"List<Ns.T>", "List"},
      {"Get<Ns.Order>", "Get"},  {"Order", "Order"},    {"", ""},          {"A.", ""},
  };
  for (auto [in, want] : simple) EXPECT_EQ(simpleTypeName(in), want) << in;

  // Each segment between dots must be non-empty and must not start with a digit. A leading `@` is
  // accepted, but `Ördnung` is refused although C# allows it as an identifier.
  const std::pair<const char*, bool> paths[] = {
      {"@class.Items", true}, {"Ns.Order", true}, {"a_1.B2", true}, {"A..B", false}, {"2Fast", false},
      {"A.2B", false},        {"", false},        {"A.", false},    {".A", false},   {"A-B", false},
      {"Ördnung", false},     {"A<B>", false},    {"global::X", false},
  };
  for (auto [in, want] : paths) EXPECT_EQ(isIdentifierPath(in), want) << in;
}

// The type of the snippet's first field declaration.
TSNode fieldType(const testutil::ParsedCs& p) { return csField(FirstOfKind(p, "variable_declaration"), "type"); }

TEST(CsSyntax, TypeFullNameByShape) {
  // Type arguments go at each level of a qualified name, so `A<B>.C<D>` becomes `A.C`. Array ranks
  // and the nullable mark are peeled together: `Order?[]` ends as `Order`. A tuple has no single
  // name and comes back as written.
  const std::pair<const char*, const char*> cases[] = {
      {"System.Collections.Generic.List<Order>", "System.Collections.Generic.List"},
      {"Order?[]", "Order"},
      {"Order[][]", "Order"},
      {"(int, string)", "(int, string)"},
      {"int", "int"},
      {"A<B>.C<D>", "A.C"},
      {"global::X.Y", "global::X.Y"},
      {"Dictionary<string, List<int>>", "Dictionary"},
  };
  for (auto [type, want] : cases) {
    auto p = ParseCs(std::string("class C { ") + type + " f; }");
    EXPECT_EQ(typeFullName(fieldType(p), p.source), want) << type;
  }
  EXPECT_EQ(typeFullName(TSNode{}, ""), "");
}

// A qualified name nests one level per dot, so these 10000 parts make a tree 9999 levels deep. A
// helper that used a call frame per level could exhaust the stack.
TEST(CsSyntax, TypeFullNameOfAVeryLongQualifiedNameDoesNotRecurse) {
  std::string name = "A0";
  for (int i = 1; i < 10000; ++i) name += ".A" + std::to_string(i);
  auto p = ParseCs("class C { " + name + " f; }");
  TSNode type = fieldType(p);
  // Without this check, a parse that produced some other node could let the test pass without
  // reaching the deep nesting.
  ASSERT_EQ(csKind(type), "qualified_name");
  EXPECT_EQ(typeFullName(type, p.source), name);
}

TEST(CsSyntax, TargetForType) {
  // An empty target means the type gives nothing to relate to. Builtins stay empty under `?` and
  // `[]` too, and so do names that isIdentifierPath refuses, such as `Ördnung` and `global::X`.
  // Unlike simpleTypeName, the namespace is kept: `Ns.Order` stays whole.
  const std::pair<const char*, const char*> cases[] = {
      {"List<Order>", "List"}, {"Order[]", "Order"}, {"Order?", "Order"}, {"int?", ""},      {"var", ""},
      {"dynamic", ""},         {"string", ""},       {"int[]", ""},       {"(int, string)", ""},
      {"Ns.Order", "Ns.Order"}, {"Ördnung", ""},     {"Repo", "App.Data.OrderRepository"},
      {"global::X", ""},
  };
  for (auto [type, want] : cases) {
    auto p = ParseCs(std::string("class C { ") + type + " f; }");
    astWalker w = testutil::WalkerFor(p);
    // Set for each case, though only the `Repo` row is written with the alias; that row must come
    // back as the full name.
    w.aliases["Repo"] = "App.Data.OrderRepository";
    EXPECT_EQ(w.targetForType(fieldType(p)), want) << type;
  }
}

TEST(CsSyntax, BaseTypes) {
  // Bases come back in source order with their namespace kept. The constructor arguments in
  // `Shape(X)` and the type arguments in `IComparable<Point>` are dropped.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"record Point(int X, int Y) : Shape(X), IComparable<Point>;", {"Shape", "IComparable"}},
      {"class C : Base, Ns.IFoo, IFoo { }", {"Base", "Ns.IFoo", "IFoo"}},
      {"class C : B, B { }", {"B", "B"}},  // duplicates kept
      {"class C { }", {}},
  };
  for (const auto& [src, want] : cases) {
    auto p = ParseCs(src);
    astWalker w = testutil::WalkerFor(p);
    // The rows mix records and classes, so the declaration is taken by position, not by node kind.
    TSNode decl = firstNamedChild(p.root);
    EXPECT_EQ(w.baseTypes(decl), want) << src;
  }
}

TEST(CsSyntax, MemberName) {
  // An operator's symbol is joined without a space, `operator+`, while a conversion has a space
  // and the simple name of its target type: `Ns.Money` gives `operator Money`. An indexer has no
  // name.
  const std::pair<const char*, const char*> cases[] = {
      {"public static Money operator +(Money a, Money b) => a;", "operator+"},
      {"public static bool operator ==(Money a, Money b) => true;", "operator=="},
      {"public static implicit operator Ns.Money(decimal d) => null;", "operator Money"},
      {"public void Save() { }", "Save"},
      {"public int Total { get; }", "Total"},
      {"~C() { }", "~C"},
      {"public int this[int i] => i;", ""},
  };
  for (auto [member, want] : cases) {
    auto p = ParseCs(std::string("class C { ") + member + " }");
    astWalker w = testutil::WalkerFor(p);
    // No walk runs here to fill the stack, so the enclosing types are pushed by hand, innermost
    // last.
    w.typeStack = {"Outer", "C"};
    TSNode body = FirstOfKind(p, "declaration_list");
    EXPECT_EQ(w.memberName(firstNamedChild(body)), want) << member;
  }
}

TEST(CsSyntax, ExtensionReceiver) {
  using result = std::pair<std::string, bool>;
  // Only `this` on the first parameter makes an extension method. The receiver is reduced to its
  // simple name, so `Ns.Order[]` gives `Order`; baseTypes, by contrast, keeps the namespace.
  const std::pair<const char*, result> cases[] = {
      {"static int Count(this IEnumerable<Order> xs) => 0;", {"IEnumerable", true}},
      {"static int Count(this Ns.Order[] xs) => 0;", {"Order", true}},
      {"static int Count(IEnumerable<Order> xs, this int y) => 0;", {"", false}},
      {"static int Count() => 0;", {"", false}},
  };
  for (const auto& [method, want] : cases) {
    auto p = ParseCs(std::string("static class E { ") + method + " }");
    EXPECT_EQ(extensionReceiver(FirstOfKind(p, "method_declaration"), p.source), want) << method;
  }
}

TEST(CsSyntax, TypeBodyInventories) {
  struct row {
    const char* body;
    std::vector<std::string> names;
    bool dataHolder;
    int ctors;
  };
  // A data holder needs at least one data member, so an empty body or one with only constructors
  // is not one. Constructors beside the data do no harm, but a method, an operator or a conversion
  // rules it out, even though operators and conversions add no name. Both branches of an `#if`
  // count, since no symbol is evaluated: two constructors in `#if A` and `#elif B` give 2.
  const row rows[] = {
      {"public int Id { get; set; } public string Name { get; init; } public C(int id) { }", {"Id", "Name"}, true, 1},
      {"int a, b; event System.Action E; public void Save() { }", {"a", "b", "E", "Save"}, false, 0},
      {"public int X; public static bool operator ==(C a, C b) => true;", {"X"}, false, 0},
      {"public int X; public static implicit operator int(C c) => 0;", {"X"}, false, 0},
      {"", {}, false, 0},
      {"public C() { } public C(int x) { }", {}, false, 2},
      // Members inside conditional-compilation regions count; nested types
      // and member bodies are not entered.
      {"public int X;\n#if DEBUG\npublic void Dump() { }\n#else\npublic void Trace() { }\n#endif\n", {"X", "Dump", "Trace"},
       false, 0},
      {"public int X;\n#if A\npublic C() { }\n#elif B\npublic C(int y) { }\n#endif\n", {"X"}, true, 2},
      {"public int X; class Inner { void M() { } C() { } }", {"X"}, true, 0},
      {"public int this[int i] => i; public event System.Action E { add { } remove { } }", {}, false, 0},
  };
  for (const row& r : rows) {
    auto p = ParseCs(std::string("class C { ") + r.body + " }");
    TSNode body = FirstOfKind(p, "declaration_list");
    StringSet names = collectMemberNames(body, p.source);
    // The expected names pass through the same set type as the result, so a row can list them in
    // source order.
    EXPECT_EQ(StringList(names.begin(), names.end()), [&] {
      StringSet want(r.names.begin(), r.names.end());
      return StringList(want.begin(), want.end());
    }()) << r.body;
    EXPECT_EQ(isDataHolderBody(body), r.dataHolder) << r.body;
    EXPECT_EQ(countConstructors(body), r.ctors) << r.body;
  }
  // A type can lack a body, as `record Point(int X, int Y);` does, so a null node has to read as
  // an empty one.
  EXPECT_THAT(collectMemberNames(TSNode{}, ""), IsEmpty());
  EXPECT_FALSE(isDataHolderBody(TSNode{}));
  EXPECT_EQ(countConstructors(TSNode{}), 0);
}

TEST(CsSyntax, TypeNameShaped) {
  auto p = ParseCs("class C { void M() { Task.Run(); repo.Save(); List<int>.Empty(); } }");
  auto access = testutil::AllOfKind(p.root, "member_access_expression");
  // Fatal because the loop below indexes want[] by the number of accesses found.
  ASSERT_EQ(access.size(), 3u);
  // In source order: `Task` and `List<int>` start with a capital and look like types, `repo` does
  // not. The type arguments do not spoil the shape.
  const bool want[] = {true, false, true};
  for (size_t i = 0; i < access.size(); ++i) {
    TSNode recv = csField(access[i], "expression");
    EXPECT_EQ(isTypeNameShaped(recv, csText(recv, p.source)), want[i]) << csText(recv, p.source);
  }
  auto q = ParseCs("class C { int x = 1; }");
  TSNode lit = FirstOfKind(q, "integer_literal");
  EXPECT_FALSE(isTypeNameShaped(lit, "A"));  // the kind decides too
}

}  // namespace
}  // namespace tarvo::dotnetextractor
