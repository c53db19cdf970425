/*
 * Checks how code-first GraphQL servers, written with decorator classes, Nexus builders or Pothos
 * builders, become one fact per root field. The GraphQLCodeFirst tests go through codeFirst, which
 * parses a source, collects its GraphQL import bindings, runs the extractor with them and keeps a
 * name, a line and a source label for comparison. The bindings matter because a decorator or
 * builder counts by where its name was imported from, which the negative cases check. The numbers
 * after the source strings are the lines the expected facts refer to. Two further tests call the
 * helper functions directly.
 */
#include "internal/extractors/tsextractor/graphql_codefirst.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "internal/extractors/tsextractor/testutil.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::tsextractor::graphql {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// Equality lets ElementsAre compare whole values, and the stream operator makes a mismatch
// readable, as in Query.users@5(graphql-code-first-decorator).
struct Found {
  std::string name;
  int line;
  std::string source;
  friend bool operator==(const Found&, const Found&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Found& f) {
    return os << f.name << "@" << f.line << "(" << f.source << ")";
  }
};

std::vector<Found> codeFirst(const std::string& src) {
  // The tree-sitter root points into its tree, so parsed has to stay in scope until the extraction
  // is done. The strings put into Found are copies and outlive it.
  const testing::ParsedTS parsed = testing::ParseTS(src);
  const graphqlImportBindings bindings = collectGraphQLImportBindings(*parsed.kinds, parsed.root, parsed.source);
  std::vector<Found> out;
  for (const facts::Fact& f :
       extractGraphQLCodeFirstAST(parsed.source, "src/r.ts", *parsed.kinds, parsed.root, bindings)) {
    out.push_back({f.name.str(), f.line, f.PropString("source").str()});
  }
  return out;
}

constexpr const char* kDeco = "graphql-code-first-decorator";
constexpr const char* kNexus = "graphql-nexus";

TEST(GraphQLCodeFirst, DecoratorsNameRootFields) {
  const std::vector<Found> got = codeFirst(
      "import { Query as Q, Resolver } from '@nestjs/graphql';\n"  // 1
      "import { Mutation } from 'type-graphql';\n"                 // 2
      "@Resolver()\n"                                              // 3
      "class R {\n"                                                // 4
      "  @Q(() => [User])\n"                                       // 5
      "  users() {}\n"
      "  @Q(() => User, { name: \"me\" })\n"  // 7
      "  currentUser() {}\n"
      "  @Mutation(\"login\")\n"  // 9
      "  signIn() {}\n"
      "  @Q(() => User, { nullable: true })\n"  // 11
      "  // a comment between\n"
      "  profile() {}\n"
      "  @Q(`${prefix}Users`)\n"  // 14
      "  dynamic() {}\n"
      "  @Q({ name: `static` })\n"  // 16
      "  templ() {}\n"
      "  @Resolver() notRoot() {}\n"
      "  @Q() #priv() {}\n"
      "}\n");
  EXPECT_THAT(got, ElementsAre(Found{"Query.users", 5, kDeco}, Found{"Query.me", 7, kDeco},
                               Found{"Mutation.login", 9, kDeco}, Found{"Query.profile", 11, kDeco},
                               Found{"Query.static", 16, kDeco}));
  const testing::ParsedTS parsed = testing::ParseTS("import { Query } from '@nestjs/graphql';\nclass A { @Query() a() {} }");
  const graphqlImportBindings b = collectGraphQLImportBindings(*parsed.kinds, parsed.root, parsed.source);
  const FactVec facts = extractGraphQLCodeFirstAST(parsed.source, "src/a.ts", *parsed.kinds, parsed.root, b);
  // Stops the test here if the count is off, because facts[0] below needs an element.
  ASSERT_EQ(facts.size(), 1u);
  EXPECT_EQ(facts[0].PropString("framework"), "graphql-code-first");
  EXPECT_EQ(facts[0].PropString("role"), "server");
  EXPECT_EQ(facts[0].PropString("type"), "graphql");
  EXPECT_EQ(facts[0].PropString("language"), "typescript");
  EXPECT_EQ(facts[0].file, "src/a.ts");
}

TEST(GraphQLCodeFirst, DecoratorsNeedTheirPackageImported) {
  // The name Query alone is not enough: here it comes from a local module, and in the next case
  // the package is imported but without Query.
  EXPECT_THAT(codeFirst("import { Query } from './local';\nclass R { @Query() users() {} }"), IsEmpty());
  EXPECT_THAT(codeFirst("import { Field } from '@nestjs/graphql';\nclass R { @Query() users() {} }"), IsEmpty());
}

TEST(GraphQLCodeFirst, NexusBuilders) {
  const std::vector<Found> got = codeFirst(
      "import { queryType, extendType, objectType, queryField } from 'nexus';\n"  // 1
      "import * as n from 'nexus';\n"                                             // 2
      "export const Q = queryType({ definition(t) {\n"                            // 3
      "  t.field(\"me\", { type: \"User\", resolve() { t.field(\"hidden\") } });\n"  // 4
      "  t.list.string(\"tags\");\n"                                              // 5
      "  t.implements(\"Node\");\n"
      "} });\n"
      "extendType({ type: \"Mutation\", definition: (t) => { t.boolean(\"logout\") } });\n"  // 8
      "extendType({ type: \"User\", definition(t) { t.string(\"name\") } });\n"
      "objectType({ name: \"Query\", definition(t) { t.string(\"x\") } });\n"
      "queryField(\"ping\", { type: \"String\" });\n"  // 11
      "queryField((t) => { t.string(\"pong\") });\n"  // 12
      "n.mutationField(\"x\", { type: \"Int\" });\n"  // 13
      "queryField(\"ping\", {});\n");
  EXPECT_THAT(got, ElementsAre(Found{"Query.me", 4, kNexus}, Found{"Query.tags", 5, kNexus},
                               Found{"Mutation.logout", 8, kNexus}, Found{"Query.ping", 11, kNexus},
                               Found{"Query.pong", 12, kNexus}, Found{"Mutation.x", 13, kNexus}));
}

TEST(GraphQLCodeFirst, PothosBuilderMethods) {
  const std::vector<Found> got = codeFirst(
      "import SchemaBuilder from '@pothos/core';\n"
      "const builder = new SchemaBuilder({});\n"
      "builder.queryField(\"hello\", (t) => t.string({}));\n"
      "builder.queryType({ fields: (t) => ({}) });\n"
      "other.queryField(\"nope\", (t) => t.string({}));\n");
  EXPECT_THAT(got, ElementsAre(Found{"Query.hello", 3, "graphql-pothos"}));
  // Without the import the same constructor name does not make builder a Pothos builder.
  EXPECT_THAT(codeFirst("const builder = new SchemaBuilder({});\nbuilder.queryField(\"hello\", (t) => t);"),
              IsEmpty());
}

TEST(GraphQLCodeFirst, OneFactPerRootFieldAcrossStyles) {
  const std::vector<Found> got = codeFirst(
      "import { Query } from '@nestjs/graphql';\n"
      "import { queryField } from 'nexus';\n"
      "class R { @Query() ping() {} }\n"
      "queryField(\"ping\", {});\n");
  EXPECT_THAT(got, ElementsAre(Found{"Query.ping", 3, kDeco}));
}

TEST(GraphQLCodeFirstParts, DecoratorFieldNames) {
  // decided with an empty name means that the arguments do give a name, but one that cannot be
  // read from the source, as with someVar. Undecided means they give none, which leaves the method
  // name to be used.
  struct Case {
    const char* args;
    bool decided;
    std::string name;
  };
  // An empty first string does not decide, so the object after it is still read. The last case
  // shows that a quoted key works and that the search goes on past an object without a name.
  const std::vector<Case> cases = {
      {"()", false, ""},
      {"(\"named\")", true, "named"},
      {"(\"\", { name: 'fromObject' })", true, "fromObject"},
      {"(() => U, { nullable: true })", false, ""},
      {"(() => U, { name: someVar })", true, ""},
      {"(() => U, { name: `t${x}` })", true, ""},
      {"(`plain`)", true, "plain"},
      {"({ nullable: true }, { 'name': \"second\" })", true, "second"},
  };
  for (const Case& c : cases) {
    const testing::ParsedTS parsed = testing::ParseTS(std::string("Q") + c.args + ";");
    // Each case is parsed as a plain call such as Q("named"); without the @ sign. The root's first
    // named child is the expression statement, and the call is the first named child of that.
    TSNode call = ts_node_named_child(ts_node_named_child(parsed.root, 0), 0);
    const decoratorFieldName got =
        graphqlDecoratorFieldName(*parsed.kinds, ts_node_child_by_field_name(call, "arguments", 9), parsed.source);
    EXPECT_EQ(got.decided, c.decided) << c.args;
    EXPECT_EQ(got.name, c.name) << c.args;
  }
}

TEST(GraphQLCodeFirstParts, FirstDescendantIncludesTheNodeItself) {
  const testing::ParsedTS parsed = testing::ParseTS("f(a, b);");
  TSNode found = firstDescendantOfKind(*parsed.kinds, parsed.root, "identifier");
  EXPECT_EQ(tsutil::Text(found, parsed.source), "f");
  // Searching from a node that already has the kind must return that very node, not look below it.
  EXPECT_TRUE(ts_node_eq(firstDescendantOfKind(*parsed.kinds, found, "identifier"), found));
  EXPECT_TRUE(ts_node_is_null(firstDescendantOfKind(*parsed.kinds, parsed.root, "class_body")));
}

}  // namespace
}  // namespace tarvo::tsextractor::graphql
