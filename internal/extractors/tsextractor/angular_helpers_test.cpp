/*
 * Checks the small Angular helpers one at a time: a test parses a TypeScript snippet, or takes
 * plain strings, and compares the helper's result with a literal expectation. The tests for
 * receivers and constants need a class body and reach it through the same top-level class search
 * that has its own test, so a failure there spreads to them. Maps are compared as ordered
 * sequences, so expected pairs must stand in byte order of their keys, capitals first.
 */
#include "internal/extractors/tsextractor/angular_helpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/tsextractor/testutil.h"
#include "internal/extractors/tsextractor/walk.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::tsextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// The class body of the file's first top-level class.
TSNode firstClassBody(const testing::ParsedTS& parsed) {
  const std::vector<TSNode> classes = angularClassNodes(*parsed.kinds, parsed.root);
  // Calling front() on an empty vector is undefined, so a snippet without a top-level class gives
  // a null node instead.
  if (classes.empty()) return TSNode{};
  return findChildByKind(*parsed.kinds, classes.front(), "class_body");
}

TEST(AngularClassNodes, TopLevelAndExportedClassesOnly) {
  const testing::ParsedTS parsed = testing::ParseTS(
      "class A {}\n"
      "export class B {}\n"
      "abstract class C {}\n"
      "export abstract class D {}\n"
      "export default class E {}\n"
      "function f() { class Hidden {} }\n"
      "namespace N { export class Inner {} }\n"
      "const x = class Expr {};\n");
  std::vector<std::string> names;
  for (TSNode cls : angularClassNodes(*parsed.kinds, parsed.root)) {
    names.push_back(tsutil::Text(findChildByKind(*parsed.kinds, cls, "type_identifier"), parsed.source));
  }
  // Hidden, Inner and Expr must stay out: a function body, a namespace or an expression around a
  // class takes it off the top level, while an export does not.
  EXPECT_THAT(names, ElementsAre("A", "B", "C", "D", "E"));
}

TEST(AngularTypedReceivers, ConstructorParametersAndInjectFields) {
  const testing::ParsedTS parsed = testing::ParseTS(
      "class S {\n"
      "  http2 = inject(HttpClient);\n"
      "  declared: HttpClient;\n"
      "  other = inject(Router);\n"
      "  wrapped = foo(inject(ApiClient));\n"
      "  constructor(private http: HttpClient, api?: ApiClient, plain: string, list: HttpClient[]) {}\n"
      "  method(x: HttpClient) {}\n"
      "}\n");
  // The name set decides what counts: Router is not in it, so `other` is dropped. An inject call
  // is found inside another call, but a bare field annotation, an array type and a method
  // parameter give no receiver.
  const NameMap got = typedReceivers(*parsed.kinds, firstClassBody(parsed), parsed.source,
                                     NameSet{"HttpClient", "ApiClient"});
  EXPECT_THAT(got, ElementsAre(Pair("api", "ApiClient"), Pair("http", "HttpClient"), Pair("http2", "HttpClient"),
                               Pair("wrapped", "ApiClient")));
}

TEST(AngularClassConstants, FoldedUnderThreeKeys) {
  const testing::ParsedTS parsed = testing::ParseTS(
      "class Api {\n"
      "  base = '/api';\n"
      "  static tmpl = `/v${n}/items`;\n"
      "  joined = \"/a\" + '/b' + other + `/c`;\n"
      "  dynamic = compute();\n"
      "  empty = '';\n"
      "  declared: string;\n"
      "}\n");
  const NameMap got = angularClassConstants(*parsed.kinds, firstClassBody(parsed), parsed.source, "Api");
  // Operands that are not string text drop out of the folded value: `other` leaves "/a" + "/b" +
  // "/c", and ${n} leaves "/v" + "/items". A computed, empty or missing value gives no key at all.
  EXPECT_THAT(got, ElementsAre(Pair("Api.base", "/api"), Pair("Api.joined", "/a/b/c"), Pair("Api.tmpl", "/v/items"),
                               Pair("base", "/api"), Pair("joined", "/a/b/c"), Pair("this.base", "/api"),
                               Pair("this.joined", "/a/b/c"), Pair("this.tmpl", "/v/items"),
                               Pair("tmpl", "/v/items")));
}

TEST(AngularThisMember, LooksThroughWrappersWithinFourSteps) {
  struct Case {
    const char* expr;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"this.api", "api"},
      {"this.api.admin", "api"},
      {"(await this.api)", "api"},
      {"this.api!", "api"},
      {"other.api", std::nullopt},
      {"this", std::nullopt},
      {"this.a.b.c.d", "a"},
      {"this.a.b.c.d.e", std::nullopt},  // five member steps
  };
  for (const Case& c : cases) {
    // The async function makes `await` parse as an operator, which the third case needs.
    const testing::ParsedTS parsed = testing::ParseTS(std::string("async function f() { ") + c.expr + "; }");
    // function_declaration > statement_block > expression_statement > expression
    TSNode fn = ts_node_named_child(parsed.root, 0);
    TSNode body = ts_node_child_by_field_name(fn, "body", 4);
    TSNode expr = ts_node_named_child(ts_node_named_child(body, 0), 0);
    EXPECT_EQ(angularThisMember(*parsed.kinds, expr, parsed.source), c.want) << c.expr;
  }
}

TEST(AngularRootRequestPath, NormalisesAndRejects) {
  struct Case {
    const char* in;
    std::optional<std::string> want;
  };
  // A substitution becomes one {} segment, so "${base}/users" gives "/{}/users". The query is cut
  // off, and an absolute URL or a path with no segment gives nothing.
  const std::vector<Case> cases = {
      {"/api/users", "/api/users"}, {"users", "/users"},     {"./users", "/users"},
      {"/a/./b", "/a/b"},           {"http://x/y", std::nullopt}, {"/", std::nullopt},
      {"", std::nullopt},           {"${base}/users", "/{}/users"},  {"/users?x=1", "/users"},
      {"/shop/items/${id}", "/shop/items/{}"},
  };
  for (const Case& c : cases) EXPECT_EQ(rootRequestPath(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace tarvo::tsextractor
