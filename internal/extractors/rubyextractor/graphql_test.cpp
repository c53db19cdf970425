/*
 * Checks the two text scans that turn GraphQL in Ruby files into route facts, and the patterns and
 * helpers beneath them. The server tests feed root type classes to one scan, the client tests feed
 * strings and heredocs to the other, and both compare names and lines through graphqlNamesLines.
 * Sources are passed as literals with a path, and nothing is read from disk. The path is part of
 * the input, since it helps decide whether a file counts at all.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <utility>
#include <vector>

#include "internal/extractors/rubyextractor/graphql.h"
#include "internal/extractors/rubyextractor/hooks.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::rubyextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// Name and line of each fact, in output order.
std::vector<std::pair<std::string, int>> graphqlNamesLines(const FactVec& facts) {
  // Keeping the output order lets the tests also pin which of several repeated fields was kept, by
  // its line.
  std::vector<std::pair<std::string, int>> out;
  for (const facts::Fact& f : facts) out.emplace_back(f.name.str(), f.line);
  return out;
}

// The length is checked against the quoted text, so a dropped or doubled
// byte shows even where the pattern still compiles.
TEST(GraphqlPatterns, EachCompilesWithItsExactLength) {
  // For the heredoc end, the tag is part of the length: 8 characters before it, 7 for GRAPHQL and
  // 4 after it make 19.
  const struct {
    const char* name;
    std::string pattern;
    size_t bytes;
  } cases[] = {
      {"root type", std::string(graphqlRootTypePattern), 58},
      {"field", std::string(graphqlFieldPattern), 35},
      {"string operation", std::string(graphqlStringOpPattern), 89},
      {"heredoc opening", std::string(graphqlHeredocOpenPattern), 35},
      {"heredoc end", graphqlHeredocEndPattern("GRAPHQL"), 19},
  };
  for (const auto& c : cases) {
    // The options are those the scans compile with, so a pattern is accepted or refused here as it
    // is there.
    RE2 re(c.pattern, textmatch::textOptions());
    EXPECT_TRUE(re.ok()) << c.name << ": " << re.error();
    EXPECT_EQ(c.pattern.size(), c.bytes) << c.name;
  }
  EXPECT_EQ(graphqlHeredocEndPattern("GQL"), R"((?m)^\s*GQL\s*$)");
}

// Edge cases of the split at underscores: a leading one leaves an empty first piece, so the next
// piece is capitalised; a trailing one simply disappears; a digit has no upper case and stays as
// it is.
TEST(GraphqlCamelize, SnakeToLowerCamel) {
  const std::pair<const char*, const char*> cases[] = {
      {"user_profile", "userProfile"}, {"user__id", "userId"}, {"_private", "Private"},
      {"name", "name"},                {"a_b_c", "aBC"},       {"trailing_", "trailing"},
      {"user_2fa", "user2fa"},         {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(graphqlCamelize(in), want) << in;
}

constexpr const char* kGraphqlQueryType =
    "module Types\n"
    "  class QueryType < Types::BaseObject\n"
    "\n"
    "\n"
    "    field :user_profile, type: UserType\n"
    "    field :orders, [OrderType], null: false\n"
    "    field :user_profile, type: UserType\n"
    "  end\n"
    "end\n";

TEST(GraphqlServerRoutes, RootTypeFieldsBecomeServerRoutes) {
  const FactVec got = extractGraphQLRubyRoutes(kGraphqlQueryType, "app/graphql/types/query_type.rb");
  // Blank lines before a field do not move it; a repeated field is one fact.
  EXPECT_THAT(graphqlNamesLines(got), ElementsAre(Pair("Query.userProfile", 5), Pair("Query.orders", 6)));
  // The checks below index got[0], so an empty result has to end the test here.
  ASSERT_FALSE(got.empty());
  const facts::Fact& f = got[0];
  EXPECT_EQ(f.kind, "route");
  EXPECT_EQ(f.file, "app/graphql/types/query_type.rb");
  EXPECT_EQ(f.PropString("language"), "ruby");
  EXPECT_EQ(f.PropString("framework"), "graphql-ruby");
  EXPECT_EQ(f.PropString("role"), "server");
  EXPECT_EQ(f.PropString("type"), "graphql");
  EXPECT_EQ(f.PropString("source"), "graphql-ruby-dsl");
  // Server routes carry no relations; they are identified by name and properties alone.
  EXPECT_TRUE(f.Rels().empty());
}

// Each row varies one condition: the path, the form of the class name, or the form of the field
// line. QueryTypes fails because the pattern needs a word boundary after Type. In the last row, a
// comment sign before field, a quoted name and an upper-case symbol each break the field pattern.
TEST(GraphqlServerRoutes, WhatDecidesTheRootAndWhetherAFileCounts) {
  const struct {
    const char* path;
    const char* src;
    std::vector<std::pair<std::string, int>> want;
  } cases[] = {
      // Not under a graphql path: nothing, whatever it declares.
      {"app/types/query_type.rb", kGraphqlQueryType, {}},
      // The first root class names every field of the file.
      {"app/graphql/types/root.rb",
       "class Types::MutationType < BaseObject\n  field :create_user\nend\nclass QueryType\n  field :viewer\nend\n",
       {{"Mutation.createUser", 2}, {"Mutation.viewer", 5}}},
      {"lib/graphql_schema.rb", "class Schema::Api::SubscriptionType\n  field :order_shipped\nend\n",
       {{"Subscription.orderShipped", 2}}},
      // No root type class: plain object types are not served operations.
      {"app/graphql/types/user_type.rb", "class UserType\n  field :email\nend\n", {}},
      {"app/graphql/types/query_types.rb", "class QueryTypes\n  field :email\nend\n", {}},
      // Only symbol fields on their own line count.
      {"app/graphql/query_type.rb", "class QueryType\n  # field :gone\n  field 'named'\n  field :Big\nend\n", {}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(graphqlNamesLines(extractGraphQLRubyRoutes(c.src, c.path)), ::testing::ElementsAreArray(c.want))
        << c.path;
  }
}

// One operation is named, takes variables and sits in double quotes; the other is anonymous and in
// single quotes. The text in parentheses is consumed before the brace, so $id is not taken for a
// field.
TEST(GraphqlClientOps, StringOperationYieldsItsTopLevelFields) {
  const char* src =
      "class UsersClient\n"
      "  QUERY = \"query GetUser($id: ID!) { user(id: $id) { name } }\"\n"
      "  def fetch\n"
      "    post('query { user { id } viewer { login } }')\n"
      "  end\n"
      "end\n";
  const FactVec got = extractGraphQLRubyClientOps(src, "app/clients/users_client.rb");
  // The nested field yields nothing; user, asked twice, is one fact.
  EXPECT_THAT(graphqlNamesLines(got), ElementsAre(Pair("Query.user", 2), Pair("Query.viewer", 4)));
  ASSERT_FALSE(got.empty());
  const facts::Fact& f = got[0];
  EXPECT_EQ(f.kind, "route");
  EXPECT_EQ(f.file, "app/clients/users_client.rb");
  EXPECT_EQ(f.PropString("language"), "ruby");
  EXPECT_EQ(f.PropString("framework"), "graphql");
  EXPECT_EQ(f.PropString("role"), "client");
  EXPECT_EQ(f.PropString("type"), "graphql");
  EXPECT_EQ(f.PropString("source"), "graphql-ruby-string");
}

// The three openings cover the squiggly, dash and quoted forms, and the second closes on an
// indented tag. GRAPHQL is used twice, so each body must end at the first closing line after its
// own opening; otherwise the first would swallow the rest.
TEST(GraphqlClientOps, HeredocOperationsAreReadBetweenItsTags) {
  const char* src =
      "CREATE = <<~GRAPHQL\n"           // 1
      "  # make one\n"                  // 2
      "  mutation CreateOrder($in: OrderInput!) {\n"  // 3
      "    createOrder(input: $in) { id }\n"
      "    notify { ok }\n"
      "  }\n"
      "GRAPHQL\n"                       // 7
      "LIST = <<-'GQL'\n"               // 8
      "  subscription { orderShipped { id } }\n"  // 9
      "  GQL\n"
      "AGAIN = <<~GRAPHQL\n"            // 11
      "  query {\n"                     // 12
      "    me\n"
      "  }\n"
      "GRAPHQL\n";
  // Fields take the line of their operation's keyword: createOrder and notify both report 3, not
  // their own lines, and not 1, where the heredoc opens.
  EXPECT_THAT(graphqlNamesLines(extractGraphQLRubyClientOps(src, "app/services/orders.rb")),
              ElementsAre(Pair("Mutation.createOrder", 3), Pair("Mutation.notify", 3),
                          Pair("Subscription.orderShipped", 9), Pair("Query.me", 12)));
}

TEST(GraphqlClientOps, FilesAndHeredocsThatYieldNothing) {
  // This heredoc is well formed and would give Query.me under an ordinary path, so in the first
  // two rows the path alone is what excludes it.
  const char* heredoc = "Q = <<~GRAPHQL\n  query { me }\nGRAPHQL\n";
  const struct {
    const char* path;
    const char* src;
  } cases[] = {
      {"app/graphql/client.rb", heredoc},        // a graphql/ directory holds the server
      {"spec/services/client_spec.rb", heredoc},  // tests
      {"app/services/client.rb", "class QueryType\nend\nQ = \"query { me }\"\n"},  // a server type file
      {"app/services/client.rb", "Q = <<~GRAPHQL\n  query { me }\n"},                // never closed
      {"app/services/client.rb", "Q = <<~GRAPHQL"},                                 // no body at all
      {"app/services/client.rb", "Q = <<~GRAPHQL\n  query { me }\nGRAPHQL_END\n"},   // another tag
      {"app/services/client.rb", "Q = \"fetch { me }\"\nR = \"queryx { me }\"\n"},  // no operation keyword
      {"app/services/client.rb", "Q = \"QUERY { me }\"\n"},
  };
  // The rows stop at different points. The server type file is dropped by the root class check and
  // upper-case QUERY by the case-sensitive keyword test. queryx passes that test, as it contains
  // query, and fails only at the word boundary in the string pattern.
  for (const auto& c : cases) {
    // Several rows share one path, so the failure message carries the source as well.
    EXPECT_THAT(extractGraphQLRubyClientOps(c.src, c.path), IsEmpty()) << c.path << ": " << c.src;
  }
}

}  // namespace
}  // namespace tarvo::rubyextractor
