/*
 * Parses short TypeScript snippets and compares the names that call resolution and its type
 * lookups give. The field and return type lookups produce the same kind of map that resolveTSCall
 * takes, but the resolver tests write those maps by hand, so a failure points to one step.
 * Expected names are the directory, a dot and the symbol, or the import's target for an imported
 * name. An empty string or a missing map entry stands for something that was not resolved.
 */
#include "internal/extractors/tsextractor/calls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/tsextractor/testutil.h"

namespace tarvo::tsextractor {
namespace {

using testing::ParsedTS;
using testing::ParseTS;
using testing::AllOfKind;
using testing::FirstOfKind;

struct ResolveCase {
  const char* src;  // the last call of the snippet is resolved
  const char* class_name;
  const char* want;
};

TEST(CallResolution, TargetsSpelledLikeSymbolNames) {
  const NameMap imports = {{"helper", "src/lib.helper"}, {"OrderRepo", "src/repo.OrderRepo"}};
  const NameMap member_roots = {{"api", "src/api"}};
  const NameMap return_types = {{"makeClient", "src/app.ApiClient"}};
  const NameMap field_types = {{"repo", "src/repo.OrderRepo"}};
  // The makeClient row goes through return_types: the factory gives src/app.ApiClient and
  // .fetchAll is appended. otherFactory has no entry there, so its row expects "". A bare name
  // found in no map, such as other, is taken as a symbol of the directory.
  const ResolveCase cases[] = {
      {"other();", "", "src/app.other"},
      {"helper();", "", "src/lib.helper"},
      {"this.total();", "Cart", "src/app.Cart.total"},
      {"this.#secret();", "Cart", "src/app.Cart.#secret"},
      {"this.total();", "", ""},
      {"api.list();", "", "src/api.list"},
      {"unknown.list();", "", ""},
      {"makeClient().fetchAll();", "", "src/app.ApiClient.fetchAll"},
      {"otherFactory().fetchAll();", "", ""},
      {"this.repo.save(o);", "Svc", "src/repo.OrderRepo.save"},
      {"this.other.save(o);", "Svc", ""},
      {"super.init();", "Svc", ""},
      {"obj[\"x\"]();", "", ""},
      {"(await load())();", "", ""},
      {"a.b.c();", "", ""},
  };
  for (const ResolveCase& c : cases) {
    ParsedTS p = ParseTS(c.src);
    std::vector<TSNode> calls = AllOfKind(p, "call_expression");
    // The assertion ends the test before front() could be called on an empty vector.
    ASSERT_FALSE(calls.empty()) << c.src;
    EXPECT_EQ(resolveTSCall(*p.kinds, calls.front(), p.source, "src/app", c.class_name, imports, &field_types,
                            member_roots, return_types),
              c.want)
        << c.src;
  }
}

// A class name is given here; it is the null field_types that leaves this.repo without a type. The
// result is the same "" as for a member absent from the map.
TEST(CallResolution, FieldTypesNeedAClass) {
  ParsedTS p = ParseTS("this.repo.save(o);");
  const NameMap empty;
  EXPECT_EQ(resolveTSCall(*p.kinds, FirstOfKind(p, "call_expression"), p.source, "src", "C", empty, nullptr, empty,
                          empty),
            "");
}

TEST(FieldTypes, ParameterPropertiesAndTypedOrConstructedFields) {
  // Four names must stay out of the result: items is an array, maybe a union, plain has no
  // modifier, and x belongs to a method other than the constructor.
  ParsedTS p = ParseTS(
      "import { OrderRepo } from './repo';\n"
      "class Svc {\n"
      "  items: Item[];\n"
      "  repo2: Repository<User>;\n"
      "  client = new ApiClient();\n"
      "  private http = inject(HttpClient);\n"
      "  maybe: Foo | null;\n"
      "  constructor(private readonly repo: OrderRepo, plain: Plain, public log?: Logger, readonly ro: Ro) {}\n"
      "  other(private x: X) {}\n"
      "}\n");
  const NameMap imports = {{"OrderRepo", "src/repo.OrderRepo"}, {"HttpClient", "@angular/common/http.HttpClient"}};
  std::optional<NameMap> types = classFieldTypes(*p.kinds, FirstOfKind(p, "class_body"), p.source, "src", imports);
  ASSERT_TRUE(types.has_value());
  EXPECT_EQ(*types, (NameMap{{"client", "src.ApiClient"},
                             {"http", "@angular/common/http.HttpClient"},
                             {"log", "src.Logger"},
                             {"repo", "src/repo.OrderRepo"},
                             {"repo2", "src.Repository"},
                             {"ro", "src.Ro"}}));
  // A null body gives no map at all, which callers can tell apart from an empty one.
  EXPECT_FALSE(classFieldTypes(*p.kinds, TSNode{}, p.source, "src", imports).has_value());
}

TEST(FieldTypes, LaterEntriesReplaceEarlierOnes) {
  // Both declarations are named a. The field follows the constructor, so d.Second replaces
  // d.First.
  ParsedTS p = ParseTS("class S { constructor(private a: First) {} a: Second; }");
  std::optional<NameMap> types = classFieldTypes(*p.kinds, FirstOfKind(p, "class_body"), p.source, "d", {});
  ASSERT_TRUE(types.has_value());
  EXPECT_EQ(*types, (NameMap{{"a", "d.Second"}}));
}

TEST(ReturnTypes, OnlyPlainTypeNamesOfTopLevelFunctions) {
  // Promise<ApiClient> gives no entry here, although a generic field type such as Repository<User>
  // does give one in classFieldTypes. The method m and the nested inner are left out because they
  // are not top-level functions.
  ParsedTS p = ParseTS(
      "export function makeClient(): ApiClient { return x }\n"
      "async function later(): Promise<ApiClient> { return x }\n"
      "function maybe(): Client | null { return x }\n"
      "function many(): Client[] { return x }\n"
      "const arrow = (): Repo => x;\n"
      "export const fn = function (): Imported { return x };\n"
      "function untyped() {}\n"
      "class K { m(): Nope { return x } }\n"
      "{ function inner(): Nope { return x } }\n");
  const NameMap imports = {{"Imported", "lib.Imported"}};
  EXPECT_EQ(fileReturnTypes(*p.kinds, p.root, p.source, "src", imports),
            (NameMap{{"arrow", "src.Repo"}, {"fn", "lib.Imported"}, {"makeClient", "src.ApiClient"}}));
}

TEST(Superclasses, PlainIdentifiersOnly) {
  for (auto [src, want] : {std::pair{"class A extends B {}", "B"}, std::pair{"class A extends React.Component {}", ""},
                           std::pair{"class A extends mixin(B) {}", ""}, std::pair{"class A {}", ""},
                           std::pair{"class A implements I {}", ""},
                           std::pair{"class A extends /* base */ B implements I {}", "B"},
                           std::pair{"class A extends Base<T> {}", "Base"}}) {
    ParsedTS p = ParseTS(src);
    EXPECT_EQ(tsSuperclassName(*p.kinds, FirstOfKind(p, "class_declaration"), p.source), want) << src;
  }
  // A class expression has the node kind "class", not "class_declaration", so it needs its own
  // check.
  ParsedTS expr = ParseTS("const A = class extends Base {};");
  EXPECT_EQ(tsSuperclassName(*expr.kinds, FirstOfKind(expr, "class"), expr.source), "Base");
}

}  // namespace
}  // namespace tarvo::tsextractor
