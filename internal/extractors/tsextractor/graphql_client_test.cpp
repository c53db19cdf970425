/*
 * Checks how GraphQL operations in documents, tagged templates and client calls become client
 * route facts, and how a file's GraphQL imports are recorded. The tests parse small inline sources
 * and compare names with lines, so the position of each line inside a literal is part of the
 * expectation. Client-call tests go through one helper that collects the import bindings first,
 * because those bindings and the fetch check decide which strings are read. The last tests cover
 * package base names and the lookup from a callee to the export it stands for.
 */
#include "internal/extractors/tsextractor/graphql_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "internal/extractors/tsextractor/testutil.h"

namespace tarvo::tsextractor::graphql {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using testing::NamesAndLines;

// Keeps fact order and repeats but drops lines, for tests where only the names matter.
std::vector<std::string> namesOf(const FactVec& facts) {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) out.push_back(f.name.str());
  return out;
}

TEST(GraphQLClientOps, DocumentsReportEachRootFieldOnce) {
  const std::string doc =
      "query A { user { id } posts { id } }\n"
      "\n"
      "query B { user { name } }\n"
      "mutation M { login { token } }\n"
      "subscription OnEvent { eventAdded { id } }\n";
  const FactVec facts = extractGraphQLClientOps(doc, "src/ops.graphql", "graphql-operation-file");
  EXPECT_THAT(NamesAndLines(facts), ElementsAre(Pair("Query.user", 1), Pair("Query.posts", 1),
                                                Pair("Mutation.login", 4), Pair("Subscription.eventAdded", 5)));
  // ASSERT leaves the test on failure, so facts[0] below is not read from an empty vector.
  ASSERT_FALSE(facts.empty());
  const facts::Fact& f = facts[0];
  EXPECT_EQ(f.kind, "route");
  EXPECT_EQ(f.file, "src/ops.graphql");
  EXPECT_EQ(f.PropString("role"), "client");
  EXPECT_EQ(f.PropString("framework"), "graphql");
  EXPECT_EQ(f.PropString("type"), "graphql");
  EXPECT_EQ(f.PropString("language"), "typescript");
  EXPECT_EQ(f.PropString("source"), "graphql-operation-file");
  EXPECT_TRUE(f.Rels().empty());
}

TEST(GraphQLClientOps, ShorthandFragmentsAndOneLineOperations) {
  struct Case {
    const char* label;
    std::string doc;
    std::vector<std::pair<std::string, int>> want;
  };
  const std::vector<Case> cases = {
      {"two operations on one line", "query A { a } query B { b }", {{"Query.a", 1}}},
      {"only fragments", "fragment F on User { id }", {}},
      {"shorthand at the brace's line", "\n\n  { me { id } }", {{"Query.me", 3}}},
      {"shorthand after a comment", "# cached\n{ me { id } }", {}},
      {"shorthand repeats a field", "{ a b a }", {{"Query.a", 1}, {"Query.b", 1}}},
  };
  // EXPECT with the label lets the remaining cases run after a failure and names the one that
  // broke.
  for (const Case& c : cases) {
    EXPECT_EQ(NamesAndLines(extractGraphQLClientOps(c.doc, "a.graphql", "graphql-operation-file")), c.want)
        << c.label;
  }
}

TEST(GraphQLClientTags, LinesCountFromTheTemplateInTheFile) {
  std::string src;
  for (int i = 1; i < 10; ++i) src += "// line " + std::to_string(i) + "\n";
  src +=
      "const Q = gql`\n"  // line 10
      "  # users\n"
      "  query Users { users { id } }\n"  // line 12
      "`;\n"
      "const N = x.gql`query Other { other }`;\n"
      "const G = graphql`mutation { save }`;\n";  // line 15
  const testing::ParsedTS parsed = testing::ParseTS(src);
  // Node text is cut out by byte offset, so the text passed here has to be the one the tree was
  // parsed from.
  const FactVec facts = extractGraphQLTagFactsAST(parsed.source, "src/q.ts", *parsed.kinds, parsed.root);
  // Query.other is absent: the tag `x.gql` is a member expression, not the plain identifier `gql`.
  EXPECT_THAT(NamesAndLines(facts), ElementsAre(Pair("Query.users", 12), Pair("Mutation.save", 15)));
  ASSERT_FALSE(facts.empty());
  EXPECT_EQ(facts[0].PropString("source"), "graphql-tag");
}

TEST(GraphQLClientTags, TSXGrammarFindsTemplatesToo) {
  // The JSX element on the second line makes this source depend on the TSX grammar, which the last
  // argument selects.
  const testing::ParsedTS parsed = testing::ParseTS("const Q = gql`query { me { id } }`;\nconst v = <div/>;\n", true);
  EXPECT_THAT(namesOf(extractGraphQLTagFactsAST(parsed.source, "a.tsx", *parsed.kinds, parsed.root)),
              ElementsAre("Query.me"));
}

// Runs the client-call steps in the order they depend on each other: parse, collect bindings from
// that tree, test the text for a fetch body, then extract with both results.
FactVec clientCalls(const std::string& src) {
  const testing::ParsedTS parsed = testing::ParseTS(src);
  const graphqlImportBindings bindings = collectGraphQLImportBindings(*parsed.kinds, parsed.root, parsed.source);
  return extractGraphQLClientCallFactsAST(parsed.source, "src/c.ts", *parsed.kinds, parsed.root,
                                          hasGraphQLFetchBodyCandidate(parsed.source), bindings);
}

TEST(GraphQLClientCalls, GraphQLRequestFilesReadEveryString) {
  const FactVec facts = clientCalls(
      "import { request } from 'graphql-request';\n"
      "const doc = \"query Q { viewer { id } }\";\n"
      "const short = `{ me { id } }`;\n"
      "const tagged = gql`query T { tagged }`;\n"
      "request(url, 'query R { viewer { name } }');\n");
  EXPECT_THAT(NamesAndLines(facts), ElementsAre(Pair("Query.viewer", 2), Pair("Query.me", 3)));
  ASSERT_FALSE(facts.empty());
  EXPECT_EQ(facts[0].PropString("source"), "graphql-client-call");
}

TEST(GraphQLClientCalls, FetchBodiesReadOnlyTheQueryKey) {
  const FactVec facts = clientCalls(
      "await fetch('/graphql', { method: 'POST', body: JSON.stringify({\n"
      "  query: \"mutation M { login { token } }\",\n"
      "  other: \"query X { ignored }\",\n"
      "}) });\n"
      "const b = { 'query': `query Y { quoted }` };\n");
  EXPECT_THAT(NamesAndLines(facts), ElementsAre(Pair("Mutation.login", 2), Pair("Query.quoted", 5)));
}

TEST(GraphQLClientCalls, NothingWithoutRequestPackageOrFetchCandidate) {
  // The text has "query:" but no "fetch(" and no import, so neither condition for reading strings
  // is met.
  EXPECT_THAT(clientCalls("const q = { query: 'query Q { a }' };"), IsEmpty());
}

TEST(GraphQLImportBindings, RecordsGraphQLPackagesOnly) {
  const testing::ParsedTS parsed = testing::ParseTS(
      "import { request as send, gql } from 'graphql-request/dist/index';\n"
      "import * as n from 'nexus';\n"
      "import SchemaBuilder, { t } from '@pothos/core';\n"
      "import { ApolloServer } from '@apollo/server/express4';\n"
      "import { thing } from 'lodash';\n"
      "function f() { return 1; }\n");
  const graphqlImportBindings b = collectGraphQLImportBindings(*parsed.kinds, parsed.root, parsed.source);
  // ElementsAre compares in iteration order, so the names are listed sorted, not in the order of
  // the imports.
  EXPECT_THAT(b.packages, ElementsAre("@apollo/server", "@pothos/core", "graphql-request", "nexus"));
  // The key is the local name: `request as send` is stored under "send" with the value "request".
  EXPECT_THAT(b.named.at("graphql-request"), ElementsAre(Pair("gql", "gql"), Pair("send", "request")));
  EXPECT_THAT(b.namespaces.at("nexus"), ElementsAre("n"));
  EXPECT_THAT(b.defaults.at("@pothos/core"), ElementsAre("SchemaBuilder"));
  EXPECT_THAT(b.named.at("@pothos/core"), ElementsAre(Pair("t", "t")));
  // at() throws for a missing key, so this also checks that a recorded package has an entry in a
  // map for which it has no names.
  EXPECT_THAT(b.namespaces.at("@apollo/server"), IsEmpty());
  EXPECT_EQ(b.named.count("lodash"), 0u);
}

TEST(GraphQLImportBindings, CallExportThroughNamedAndNamespaceImports) {
  const testing::ParsedTS parsed = testing::ParseTS(
      "import { queryField as qf } from 'nexus';\nimport * as n from 'nexus';\nqf('a'); n.mutationField('b'); "
      "m.other('c'); queryField('d');\n");
  const graphqlImportBindings b = collectGraphQLImportBindings(*parsed.kinds, parsed.root, parsed.source);
  std::vector<std::string> got;
  const uint32_t n = ts_node_named_child_count(parsed.root);
  // The first named child of an expression statement is its call, while an import statement has
  // none of that kind there and is skipped. That leaves four calls, one per expected entry.
  for (uint32_t i = 0; i < n; ++i) {
    TSNode stmt = ts_node_named_child(parsed.root, i);
    TSNode call = ts_node_named_child(stmt, 0);
    if (std::string_view(ts_node_type(call)) != "call_expression") continue;
    // The 8 is the length of the field name "function", which the tree-sitter C API takes
    // separately.
    got.push_back(b.callExport(*parsed.kinds, ts_node_child_by_field_name(call, "function", 8), parsed.source, "nexus"));
  }
  // `qf` resolves through its alias and `n.mutationField` through the namespace. `m` is not an
  // import, and `queryField` is only the exported name, not a local one, so both give an empty
  // string.
  EXPECT_THAT(got, ElementsAre("queryField", "mutationField", "", ""));
}

TEST(GraphQLPackages, BaseNames) {
  EXPECT_EQ(graphqlPackageBase("@apollo/server/express4"), "@apollo/server");
  EXPECT_EQ(graphqlPackageBase("graphql-request/dist/index"), "graphql-request");
  // A scope with no slash after it has no second part to keep and comes back whole.
  EXPECT_EQ(graphqlPackageBase("@scoped"), "@scoped");
  EXPECT_EQ(graphqlPackageBase("nexus"), "nexus");
  // Pins the table size, so adding or removing a package means updating this number.
  EXPECT_EQ(graphqlPackageTable().size(), 14u);
}

}  // namespace
}  // namespace tarvo::tsextractor::graphql
