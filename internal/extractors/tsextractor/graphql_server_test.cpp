/*
 * Exercises the GraphQL server recogniser from its smallest readers up to the decision for a whole
 * repository. The SDL tests feed templates and documents through extraction and compare field
 * names and lines, while the template, string and comment tests pin exact offsets, on which those
 * lines rest. The detection tests cover single files first and then a small set of files with
 * their contents. Table cases carry a label or the input, which a failure prints.
 */
#include "internal/extractors/tsextractor/graphql_server.h"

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

// Pins the two patterns by length, so a character lost or added in either raw string shows up
// here; a deliberate change has to update the number.
TEST(GraphQLServerPatterns, QuotedLengthsHold) {
  EXPECT_EQ(sdlTemplateLeadInPattern.size(), 208u);
  EXPECT_EQ(rootTypeHeadPattern.size(), 67u);
}

TEST(GraphQLServerSDL, RootFieldsAtTheLinesOfTheirNames) {
  // The arguments first and id stand in parentheses and User is no root type, so neither they nor
  // User's id become fields.
  const std::string src =
      "import { gql } from 'graphql-tag';\n"        // 1
      "export const typeDefs = gql`\n"              // 2
      "  type Query {\n"                            // 3
      "    users(first: Int = 10): [User!]! @auth\n"  // 4
      "    user(id: ID!): User\n"                   // 5
      "  }\n"
      "  type User { id: ID! }\n"
      "`;\n";
  const FactVec facts = extractGraphQLServerSDL(src, "src/schema.ts");
  EXPECT_THAT(NamesAndLines(facts), ElementsAre(Pair("Query.users", 4), Pair("Query.user", 5)));
  // Has to stop the test on a wrong count, since facts[0] is read next.
  ASSERT_EQ(facts.size(), 2u);
  const facts::Fact& f = facts[0];
  EXPECT_EQ(f.kind, "route");
  EXPECT_EQ(f.file, "src/schema.ts");
  EXPECT_EQ(f.PropString("framework"), "graphql-sdl");
  EXPECT_EQ(f.PropString("role"), "server");
  EXPECT_EQ(f.PropString("type"), "graphql");
  EXPECT_EQ(f.PropString("source"), "graphql-sdl");
  EXPECT_EQ(f.PropString("language"), "typescript");
  EXPECT_TRUE(f.Rels().empty());
}

TEST(GraphQLServerSDL, LeadInsThatAreReadAndOnesThatAreNot) {
  struct Case {
    const char* label;
    std::string src;
    std::vector<std::string> want;
  };
  // The case without a schema word before the tag still has "schema" in its trailing comment, so
  // it gets past the word filter and is turned away by the lead-in pattern itself. In the two
  // comment cases the lead-in is blanked before the search.
  const std::vector<Case> cases = {
      {"typed schema variable", "export const userSchema: string = `type Query { me: User }`;", {"Query.me"}},
      {"object key", "new ApolloServer({ typeDefs: `type Mutation { login(u: String): Token }`, resolvers });",
       {"Mutation.login"}},
      {"buildSchema call", "const s = buildSchema(`type Query { hello: String }`);", {"Query.hello"}},
      {"no schema word before the tag", "const doc = gql`type Query { hidden: Int }`; // schema", {}},
      {"lead-in inside a comment", "// const typeDefs = `type Query { old: Int }`\nconst schema = 1;", {}},
      {"block comment", "/* typeDefs: `type Query { old: Int }` */ const Schema = 2;", {}},
      {"no backtick", "const typeDefs = 'type Query { a: Int }';", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const facts::Fact& f : extractGraphQLServerSDL(c.src, "a.ts")) got.push_back(f.name.str());
    EXPECT_EQ(got, c.want) << c.label;
  }
}

TEST(GraphQLServerSDL, RootTypeHeadsAndFieldReading) {
  struct Case {
    const char* label;
    std::string sdl;
    std::vector<std::string> want;
  };
  // Queryable fails on the word boundary after Query. A head may run over interfaces and
  // directives up to its brace, and field arguments such as reason or x are never fields. The
  // unclosed body and the quoted brace check that the body end is found from structure and not
  // from the first "}".
  const std::vector<Case> cases = {
      {"extend type", "extend type Mutation { logout: Boolean }", {"Mutation.logout"}},
      {"not a root type", "type Queryable { a: Int }", {}},
      {"implements and directive arguments", "type Query implements Node @key(fields: \"id\") { node: Node }",
       {"Query.node"}},
      {"description holding a head", "\"\"\"\ntype Query {\n\"\"\"\ntype Thing { a: Int }", {}},
      {"commented head", "# type Mutation {\ntype Thing { a: Int }", {}},
      {"fields again in an extension", "type Query { a: Int }\nextend type Query { a: Int b: Int }",
       {"Query.a", "Query.a", "Query.b"}},
      {"directive name with arguments is no field", "type Query { a: Int @deprecated(reason: \"x\") b: Int }",
       {"Query.a", "Query.b"}},
      {"comment between name and colon", "type Query {\n  a # note\n  : Int\n}", {"Query.a"}},
      {"unclosed body runs to the end", "type Query { a: Int\n b(x: Int): Int", {"Query.a", "Query.b"}},
      {"brace inside a string argument default", "type Query { a(x: String = \"}\"): Int b: Int }",
       {"Query.a", "Query.b"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const facts::Fact& f : sdlRootFields(c.sdl, "schema.graphql", 1)) got.push_back(f.name.str());
    EXPECT_EQ(got, c.want) << c.label;
  }
}

TEST(GraphQLServerSDL, FieldAfterBlockDescriptionGetsTheLineOfItsName) {
  const std::string sdl =
      "type Query {\n"   // 10
      "  \"\"\"\n"       // 11
      "  All users.\n"   // 12
      "  \"\"\"\n"       // 13
      "  users: [User]\n"  // 14
      "}\n";
  EXPECT_THAT(NamesAndLines(sdlRootFields(sdl, "s.graphql", 10)), ElementsAre(Pair("Query.users", 14)));
}

TEST(GraphQLServerSDL, FieldNamesWithLineOffsets) {
  // The string before b holds a line feed, which is why b has offset 3 and not 2. The d after "@"
  // is a directive; the one after the comma is a field on the same line as c.
  EXPECT_THAT(sdlFieldNames("\n a: Int\n \"x\ny\" b(z: Int): T @d\n c: [C]! , d:D"),
              ElementsAre(sdlField{"a", 1}, sdlField{"b", 3}, sdlField{"c", 4}, sdlField{"d", 4}));
}

TEST(GraphQLServerTemplates, BodiesNestThroughInterpolations) {
  const std::string text = "x`a${ `in${ {b:1} }ner` }c`tail";
  // The backtick is at index 1, after the x. The inner template and the object braces open and
  // close inside the interpolation, so the first backtick at the outer level is the one after c.
  const templateSpan span = templateBody(text, 1);
  EXPECT_EQ(span.body, "a${ `in${ {b:1} }ner` }c");
  EXPECT_EQ(text.substr(span.end), "tail");

  const templateSpan unclosed = templateBody("`abc${ `x` ", 0);
  EXPECT_TRUE(unclosed.body.empty());
  // An unclosed template reports the length of the text, here 11, although the inner `x` did
  // close.
  EXPECT_EQ(unclosed.end, 11u);

  EXPECT_EQ(templateBody("`a\\`b`", 0).body, "a\\`b");
  EXPECT_EQ(skipInterpolation("a { b } } rest", 0), 9u);
}

TEST(GraphQLServerTemplates, DeepNestingDoesNotExhaustTheStack) {
  // Each round opens an interpolation and a template, so the scan holds 400001 frames at its
  // deepest, far more than recursion could be expected to survive. The body is the whole text
  // without the two outer backticks.
  std::string text = "`";
  for (int i = 0; i < 200000; ++i) text += "${`";
  for (int i = 0; i < 200000; ++i) text += "`}";
  text += "`";
  const templateSpan span = templateBody(text, 0);
  EXPECT_EQ(span.end, text.size());
  EXPECT_EQ(span.body.size(), text.size() - 2);
}

TEST(GraphQLServerStrings, SkipAndBlank) {
  // The escaped quote at index 3 does not end the string; the one at index 5 does. The two open
  // strings below end at the length of their text.
  EXPECT_EQ(skipSDLString(R"("a\"b" x)", 0), 6u);
  EXPECT_EQ(skipSDLString(R"("""a"b""" x)", 0), 9u);
  EXPECT_EQ(skipSDLString(R"("""open)", 0), 7u);
  EXPECT_EQ(skipSDLString(R"("open)", 0), 5u);
  EXPECT_EQ(blankSDLNonStructuralText("a \"{\n}\" # {x\nb"), "a   \n       \nb");
  // The braces at 5 and 10 are inside a string and a comment. The one at 13 closes the inner brace
  // from 2, and the one at 15 closes the body.
  EXPECT_EQ(matchingBrace("a { \"}\" # }\n } } z", 0), 15u);
  EXPECT_EQ(matchingBrace("a { b", 0), 5u);
}

TEST(GraphQLServerDetection, SignalsAndSchemaDocuments) {
  struct Case {
    const char* label;
    std::string src;
    bool server;
    std::vector<std::string> docs;
  };
  // The yoga case shows that a path below a package counts as the package. The schema import
  // without a server expects no documents, although the import itself is recognised.
  const std::vector<Case> cases = {
      {"apollo constructor", "const s = new ApolloServer({ typeDefs, resolvers });", true, {}},
      {"apollo with type arguments", "const s = new ApolloServer<Ctx>({ typeDefs });", true, {}},
      {"schema import with builder", "import doc from './schema.graphql';\nmakeExecutableSchema({ typeDefs: doc });",
       true, {"src/schema.graphql"}},
      {"import of a package", "import { createYoga } from 'graphql-yoga/node';", true, {}},
      {"schema import without a server", "import doc from '../schema.graphql';\nconsole.log(doc);", false, {}},
      {"member callee is no builder", "x.buildSchema(`type Query { a: Int }`);", false, {}},
  };
  for (const Case& c : cases) {
    const serverSignals got = graphQLServerASTSignals(c.src, "src/server.ts");
    EXPECT_EQ(got.server, c.server) << c.label;
    EXPECT_EQ(got.documents, c.docs) << c.label;
  }
}

TEST(GraphQLServerDetection, RepositoryContext) {
  // src/unread.ts has no entry in contents, and the test file shows a server and imports a
  // document, yet neither may add anything. The mixed case of Hasura/Metadata checks that its path
  // is compared without regard to case.
  const std::vector<std::string> files = {"src/server.ts", "src/schema.graphql", "Hasura/Metadata/actions.graphql",
                                          "test/server.test.ts", "src/unread.ts"};
  std::map<std::string, std::string, std::less<>> contents = {
      {"src/server.ts", "import typeDefs from './schema.graphql';\nconst s = new ApolloServer({ typeDefs });"},
      {"src/schema.graphql", "type Query { a: Int }"},
      {"Hasura/Metadata/actions.graphql", "type Mutation { act: Int }"},
      {"test/server.test.ts", "import x from './other.graphql'; new ApolloServer({});"},
  };
  const graphqlServerContext ctx = detectGraphQLServerUsage(files, contents);
  EXPECT_TRUE(ctx.enabled);
  EXPECT_THAT(ctx.sdlDocuments, ElementsAre("Hasura/Metadata/actions.graphql", "src/schema.graphql"));

  // With the server file and the Hasura document gone from contents, src/schema.graphql is still
  // there, but nothing imports it and so it enables nothing by itself.
  contents.erase("src/server.ts");
  contents.erase("Hasura/Metadata/actions.graphql");
  const graphqlServerContext none = detectGraphQLServerUsage(files, contents);
  EXPECT_FALSE(none.enabled);
  EXPECT_THAT(none.sdlDocuments, IsEmpty());
}

TEST(GraphQLServerDetection, HasuraPaths) {
  EXPECT_TRUE(isHasuraSDLPath("hasura/metadata/actions.graphql"));
  EXPECT_TRUE(isHasuraSDLPath("infra/HASURA/Metadata/x.gql"));
  EXPECT_FALSE(isHasuraSDLPath("myhasura/metadata/x.graphql"));
  // Here metadata is the beginning of a file name and not a directory, so the slash expected after
  // it is missing.
  EXPECT_FALSE(isHasuraSDLPath("hasura/metadata.graphql"));
}

TEST(GraphQLServerComments, BlankedKeepingOffsetsAndLines) {
  const std::string src = "a; // x\n/* y\nz */ b;";
  const std::string blanked = blankTSComments(src, "a.ts");
  EXPECT_EQ(blanked, "a;     \n    \n     b;");
  EXPECT_EQ(blanked.size(), src.size());
}

}  // namespace
}  // namespace tarvo::tsextractor::graphql
