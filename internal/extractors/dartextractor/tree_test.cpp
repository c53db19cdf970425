// The syntax-tree helpers on the shapes the pinned grammar gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/dartextractor/testutil.h"

namespace tarvo::dartextractor {
namespace {

using testutil::FirstOfKind;
using testutil::ParseDart;

// TSNode{} is the null node, the same value the lookups return for "none", so a caller may feed
// one query's result into the next without testing it in between.
TEST(DartTree, AbsentNodesGiveNothing) {
  EXPECT_TRUE(namedChildren(TSNode{}).empty());
  EXPECT_TRUE(ts_node_is_null(childOfKind(TSNode{}, dartK().identifier)));
  EXPECT_TRUE(ts_node_is_null(firstOfKind(TSNode{}, dartK().identifier)));
  EXPECT_FALSE(isAsync(TSNode{}));
  EXPECT_FALSE(hasToken(TSNode{}, "static"));
  EXPECT_EQ(stringLiteralValue(TSNode{}, ""), "");
}

// Two parameter lists lie beneath the signature of m: its own, a direct child, and "(int x)" of
// the callback cb further down. Taking the inner one would give m one parameter in place of two.
TEST(DartTree, FirstOfKindPrefersTheShallowestMatch) {
  const auto p = ParseDart("class A { void m(void cb(int x), int y) {} }\n");
  const TSNode sig = FirstOfKind(p.root, "function_signature");
  const TSNode list = firstOfKind(sig, dartK().formal_parameter_list);
  EXPECT_EQ(nodeText(list, p.source), "(void cb(int x), int y)");
}

TEST(DartTree, AnnotationsBeforeStopAtAComment) {
  const auto names = [](const std::string& body) {
    const auto p = ParseDart("class A {\n" + body + "  void m() {}\n}\n");
    const NodeList kids = namedChildren(FirstOfKind(p.root, "class_body"));
    // annotationsBefore works on a sibling list and a position in it, so the method is searched
    // for by index.
    for (size_t i = 0; i < kids.size(); ++i) {
      if (kindOf(kids[i]) == "method_signature") return annotationsBefore(kids, i, p.source);
    }
    return Names{};
  };
  // Comments are siblings too. The doc comment stands above both annotations, so both are
  // collected before it ends the backward scan, and they come out in source order.
  EXPECT_EQ(names("  /// docs\n  @override\n  @visibleForTesting\n"), (Names{"override", "visibleForTesting"}));
  // Here the comment parts the two annotations: the scan from m meets visibleForTesting, then the
  // comment, and override is lost.
  EXPECT_EQ(names("  @override\n  // note\n  @visibleForTesting\n"), (Names{"visibleForTesting"}));
}

TEST(DartTree, NamesOfAnnotationsSupertypesSignaturesAndConstructors) {
  const auto p = ParseDart(
      "@JsonKey(name: 'id')\n"
      "class A<T> extends B<C> with M implements I, B {\n"
      "  int get count => 1;\n"
      "  Future<void> load(String id) async {}\n"
      "  Cart(this.total);\n"
      "  factory Cart.fromJson(Map json) => Cart(1);\n"
      "  static void f() {}\n"
      "}\n");
  EXPECT_EQ(annotationName(FirstOfKind(p.root, "annotation"), p.source), "JsonKey");
  // B is named by both extends and implements and is kept once, at its first place; the type
  // argument C is not listed.
  EXPECT_EQ(supertypeNames(FirstOfKind(p.root, "class_definition"), p.source), (Names{"B", "M", "I"}));
  EXPECT_EQ(signatureName(FirstOfKind(p.root, "getter_signature"), p.source), "count");
  EXPECT_EQ(signatureName(FirstOfKind(p.root, "function_signature"), p.source), "load");
  // The enclosing class is A, yet the result is "Cart", in line with the owner the caller passes
  // in.
  EXPECT_EQ(constructorName(FirstOfKind(p.root, "constructor_signature"), "Cart", p.source), "Cart");
  EXPECT_EQ(constructorName(FirstOfKind(p.root, "factory_constructor_signature"), "Cart", p.source),
            "Cart.fromJson");
  const NodeList members = namedChildren(FirstOfKind(p.root, "class_body"));
  // A method's body is a sibling following its signature, so the last two members are the
  // signature and the body of f, and size() - 2 is the signature.
  EXPECT_TRUE(hasToken(members[members.size() - 2], "static")) << "the keyword one level below the method signature";
  EXPECT_FALSE(hasToken(members.front(), "static"));
}

TEST(DartTree, AsyncMarksOfBodies) {
  const auto p = ParseDart("a() async {}\nb() async* {}\nc() sync* {}\nd() {}\n");
  std::vector<bool> got;
  for (const TSNode c : namedChildren(p.root)) {
    if (kindOf(c) == "function_body") got.push_back(isAsync(c));
  }
  // A sync* body is a generator but not asynchronous, so it reads the same as the unmarked d.
  EXPECT_EQ(got, (std::vector<bool>{true, true, false, false}));
}

// Raw and triple quotes are stripped, and an escape stays as its two characters. A caller can't
// tell the empty literal '' from an interpolated string or the identifier x, as all of them give
// "".
TEST(DartTree, StringLiteralValues) {
  struct Case {
    std::string literal, want;
  } cases[] = {
      {"'abc'", "abc"},   {"r'abc'", "abc"},      {"'''t'''", "t"},       {"\"\"\"x\"\"\"", "x"},
      {"'a$b'", ""},      {"'a${b}c'", ""},       {"'a\\nb'", "a\\nb"},  {"''", ""},
      {"x", ""},
  };
  for (const Case& c : cases) {
    const auto p = ParseDart("var v = " + c.literal + ";\n");
    const TSNode value = FirstOfKind(p.root, "initialized_identifier");
    // The declarator's last named child is the initial value; the name v comes before it.
    const TSNode lit = ts_node_named_child(value, ts_node_named_child_count(value) - 1);
    EXPECT_EQ(stringLiteralValue(lit, p.source), c.want) << c.literal;
  }
}

TEST(DartTree, ArgumentReaders) {
  const auto p = ParseDart("var r = GoRoute('pos', path: '/a', ref: Routes.home, name: x);\n");
  const TSNode args = FirstOfKind(p.root, "arguments");
  EXPECT_EQ(stringArg(args, "path", -1, p.source), "/a");
  // With no argument labelled "missing", n = 0 falls back to the first positional one; the -1
  // below switches that fallback off.
  EXPECT_EQ(stringArg(args, "missing", 0, p.source), "pos");
  EXPECT_EQ(stringArg(args, "missing", -1, p.source), "");
  EXPECT_EQ(stringArg(args, "name", 0, p.source), "") << "a named argument that is no literal wins";
  EXPECT_EQ(namedArgText(args, "ref", p.source), "Routes.home");
  // Positions count unlabelled arguments: the call has four arguments but one positional, so index
  // 1 is absent.
  EXPECT_TRUE(ts_node_is_null(positionalArg(args, 1)));
}

}  // namespace
}  // namespace tarvo::dartextractor
