/*
 * Checks the path from Ruby source to client routes for paths held in constants. The scan and the
 * sort are tested on their own, the resolution mostly through a helper that runs declarations,
 * scan, sort and resolution over small in-memory files. That helper turns each route into one line
 * of text, so a test compares place, method, path and derivation at once. The causes of unresolved
 * calls are compared as a whole map, so an unexpected cause fails a test just as a missing one
 * does.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "internal/extractors/rubyextractor/hooks.h"
#include "internal/extractors/rubyextractor/walker.h"

namespace tarvo::rubyextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The result in a form that is easy to compare; causes maps the reason a call gave no route to its
// count.
struct constTestRun {
  std::vector<std::string> facts;  // "file:line METHOD path derived [via]"
  int64_t resolved = 0;
  std::map<std::string, int64_t> causes;
};

// The whole constant derivation over a few files, as the driver runs it:
// declarations and scans per file, then the sort and the resolution.
constTestRun constTestResolve(const std::map<std::string, std::string>& files) {
  FactVec facts;
  std::vector<rubyConstAssign> assigns;
  std::vector<rubyConstSink> sinks;
  // Reversed, so the sort has something to do.
  for (auto it = files.rbegin(); it != files.rend(); ++it) {
    FactVec decls = extractFileAST(it->second, it->first, false, true);
    // The declarations are needed as well as the scans, because the resolution learns classes and
    // superclasses only from these facts.
    facts.insert(facts.end(), decls.begin(), decls.end());
    rubyConstScan scan = scanRubyClientConstants(it->second, it->first);
    assigns.insert(assigns.end(), scan.assigns.begin(), scan.assigns.end());
    sinks.insert(sinks.end(), scan.sinks.begin(), scan.sinks.end());
  }
  // Without the sort the reversed files would reach the resolution in the wrong order.
  sortConstInputs(assigns, sinks);
  rubyConstResolution r = resolveRubyClientConstants(facts, assigns, sinks);
  constTestRun out{{}, r.resolved, {r.unresolved.begin(), r.unresolved.end()}};
  for (const facts::Fact& f : r.facts) {
    std::string s = f.file.str() + ":" + std::to_string(f.line) + " " + f.PropString("method").str() + " " +
                    f.name.str() + " " + f.PropString("derived").str();
    // The suffix appears only when the property exists, so a plain constant route that gained one
    // would no longer match.
    if (f.Prop("via_class") != nullptr) s += " via=" + f.PropString("via_class").str();
    out.facts.push_back(std::move(s));
  }
  return out;
}

// One source mixes lines that must be taken with near misses, so both the captures and the
// refusals are checked.
TEST(ClientConstScan, AssignmentsAndSinks) {
  rubyConstScan scan = scanRubyClientConstants(
      "USERS_PATH = \"/users\".freeze\n"
      "  ORDERS = '/orders' # the orders\n"
      "BASE = \"/a\" + x\n"
      "client.get(USERS_PATH)\n"
      "PaymentsClient.post(Api::Paths::CHARGES, body)\n"
      "connection.get(self.class::PATH)\n"
      "client.get(USERS_PATH + \"/x\")\n"
      "cache.get(USERS_PATH)\n"
      "conn.get Users\n",
      "app/clients/users_client.rb");
  ASSERT_EQ(scan.assigns.size(), 2u);
  EXPECT_EQ(scan.assigns[0].name, "USERS_PATH");
  EXPECT_EQ(scan.assigns[0].value, "/users");
  EXPECT_EQ(scan.assigns[0].line, 1);
  EXPECT_EQ(scan.assigns[1].name, "ORDERS");
  EXPECT_EQ(scan.assigns[1].value, "/orders");
  EXPECT_EQ(scan.assigns[1].file, "app/clients/users_client.rb");

  std::vector<std::string> sinks;
  for (const rubyConstSink& s : scan.sinks) {
    sinks.push_back(std::to_string(s.line) + " " + s.recv + "." + s.verb + " [" + s.scope + "]" + s.name + " api=" +
                    s.api + " hint=" + s.hint);
  }
  EXPECT_THAT(sinks, ElementsAre("4 client.get []USERS_PATH api=users_client hint=",
                                 "5 PaymentsClient.post [Api::Paths::]CHARGES api=users_client hint=payments",
                                 "6 connection.get [self.class::]PATH api=users_client hint="));

  // A sink without a receiver hint takes the file's environment hint.
  rubyConstScan hinted = scanRubyClientConstants("BASE = ENV['SEARCH_URL']\nclient.get(PATH)\n", "a.rb");
  // The ENV line is not an assignment of a literal, but SEARCH_URL in it supplies the hint
  // "search" because the receiver "client" has none.
  ASSERT_EQ(hinted.sinks.size(), 1u);
  EXPECT_EQ(hinted.sinks[0].hint, "search");
}

TEST(ClientConstSort, ByFileThenLineKeepingTies) {
  std::vector<rubyConstAssign> assigns = {{"b.rb", 3, "X", "1"}, {"a.rb", 9, "Y", "2"}, {"b.rb", 1, "Z", "3"},
                                          {"b.rb", 1, "W", "4"}};
  // Only file and line take part in the order, so the other fields stay unset.
  std::vector<rubyConstSink> sinks(3);
  sinks[0].file = "z.rb", sinks[0].line = 2;
  sinks[1].file = "a.rb", sinks[1].line = 5;
  sinks[2].file = "z.rb", sinks[2].line = 1;
  sortConstInputs(assigns, sinks);
  std::vector<std::string> got;
  for (const auto& a : assigns) got.push_back(a.file + ":" + std::to_string(a.line) + a.name);
  EXPECT_THAT(got, ElementsAre("a.rb:9Y", "b.rb:1Z", "b.rb:1W", "b.rb:3X"));
  got.clear();
  for (const auto& s : sinks) got.push_back(s.file + ":" + std::to_string(s.line));
  EXPECT_THAT(got, ElementsAre("a.rb:5", "z.rb:1", "z.rb:2"));
}

// Two GET calls and one POST use the same constant. The GETs collapse into one route, the POST
// stays separate because the verb is part of the key.
TEST(ClientConstResolve, SameClassAndDeduplication) {
  constTestRun got = constTestResolve({{"app/clients/users_client.rb",
                                        "class UsersClient\n"
                                        "  USERS_PATH = \"/users\".freeze\n"
                                        "  def all\n    client.get(USERS_PATH)\n  end\n"
                                        "  def again\n    client.get(USERS_PATH)\n  end\n"
                                        "  def create(body)\n    client.post(USERS_PATH, body)\n  end\n"
                                        "end\n"}});
  EXPECT_THAT(got.facts, ElementsAre("app/clients/users_client.rb:2 GET /users constant",
                                     "app/clients/users_client.rb:2 POST /users constant"));
  EXPECT_EQ(got.resolved, 2);
  EXPECT_THAT(got.causes, IsEmpty());
}

// Checks the properties of a single route directly, with a handwritten sink in another file than
// the definition, to show which side supplies which value.
TEST(ClientConstResolve, FactShape) {
  FactVec decls = extractFileAST("class UsersClient\n  PATH = '/u'\nend\n", "lib/paths.rb", false, true);
  std::vector<rubyConstAssign> assigns = {{"lib/paths.rb", 2, "PATH", "/u"}};
  // No class is declared for this file, so the qualifier UsersClient is resolved without a
  // surrounding namespace.
  std::vector<rubyConstSink> sinks = {
      {"app/clients/b.rb", 7, "UsersClient::", "PATH", "get", "Billing::InvoiceClient", "b", "invoice"}};
  rubyConstResolution r = resolveRubyClientConstants(decls, assigns, sinks);
  ASSERT_EQ(r.facts.size(), 1u);
  const facts::Fact& f = r.facts[0];
  EXPECT_EQ(f.kind, "route");
  EXPECT_EQ(f.name, "/u");
  // File and line come from the definition, while api "b" and hint "invoice" below come from the
  // sink.
  EXPECT_EQ(f.file, "lib/paths.rb");
  EXPECT_EQ(f.line, 2);
  EXPECT_EQ(f.PropString("method"), "GET");
  EXPECT_EQ(f.PropString("framework"), "http-client");
  EXPECT_EQ(f.PropString("api"), "b");
  EXPECT_EQ(f.PropString("target_hint"), "invoice");
  EXPECT_EQ(f.PropString("role"), "client");
  EXPECT_EQ(f.PropString("derived"), "constant");
  // The property is absent, not empty, when the constant was not reached through self.class.
  EXPECT_EQ(f.Prop("via_class"), nullptr);
  // The relation points to the directory of the defining file, lib, not to that of the caller.
  EXPECT_EQ(f.Rels()[0], (facts::Relation{"declares", "lib"}));
}

// The classes form a tree: A and B under BaseClient, C under B, D under C. The leading "::" in B's
// superclass must not keep it from being found.
TEST(ClientConstResolve, InheritedThroughSelfClass) {
  const std::map<std::string, std::string> files = {
      {"app/clients/base_client.rb",
       "class BaseClient\n  def fetch\n    connection.get(self.class::PATH)\n  end\nend\n"},
      {"app/clients/a.rb", "class A < BaseClient\n  PATH = \"/a\"\nend\n"},
      {"app/clients/b.rb", "class B < ::BaseClient\n  PATH = \"/b\"\nend\n"},
      {"app/clients/c.rb", "class C < B\n  PATH = \"/c\"\n  PATH = \"/c2\"\nend\nclass D < C\n  PATH = \"/d\"\nend\n"},
  };
  constTestRun got = constTestResolve(files);
  // The walk goes breadth first from BaseClient, which defines nothing itself. C has two different
  // values and is counted as ambiguous, yet D below it still gives /d.
  EXPECT_THAT(got.facts, ElementsAre("app/clients/a.rb:2 GET /a inherited-constant via=BaseClient",
                                     "app/clients/b.rb:2 GET /b inherited-constant via=BaseClient",
                                     "app/clients/c.rb:6 GET /d inherited-constant via=BaseClient"));
  EXPECT_EQ(got.causes, (std::map<std::string, int64_t>{{"constant-ambiguous", 1}}));

  // Outside any class, or with no class of the walk defining it.
  EXPECT_EQ(constTestResolve({{"x.rb", "connection.get(self.class::PATH)\n"}}).causes,
            (std::map<std::string, int64_t>{{"constant-unresolved", 1}}));
  // The walk visits only X, finds no definition and counts the call once.
  EXPECT_EQ(constTestResolve({{"x.rb", "class X\n  def f\n    conn.get(self.class::PATH)\n  end\nend\n"}}).causes,
            (std::map<std::string, int64_t>{{"constant-unresolved", 1}}));
}

// Each case is a small repository of its own with the routes and causes it must give.
TEST(ClientConstResolve, LookupRules) {
  struct Case {
    std::string_view name;
    std::map<std::string, std::string> files;
    std::vector<std::string> facts;
    std::map<std::string, int64_t> causes;
  };
  // The first two cases differ only in class against module: Paths is found as Api::Paths when it
  // is a class, but a module gives no class symbol and the call stays unresolved. In the ancestor
  // case the call stands outside any class, so Kid is found as written and ROOT comes from its
  // parent Base. In the loop case the chain runs A, B and stops at A again.
  const Case cases[] = {
      {"qualifier through the enclosing namespace",
       {{"api/client.rb", "module Api\n  class Client\n    def f\n      client.get(Paths::USERS)\n    end\n  end\nend\n"},
        {"api/paths.rb", "module Api\n  class Paths\n    USERS = '/users'\n  end\nend\n"}},
       {"api/paths.rb:3 GET /users constant"},
       {}},
      {"qualifier naming a module",
       {{"api/client.rb", "module Api\n  class Client\n    def f\n      client.get(Paths::USERS)\n    end\n  end\nend\n"},
        {"api/paths.rb", "module Api\n  module Paths\n    USERS = '/users'\n  end\nend\n"}},
       {},
       {{"constant-unresolved", 1}}},
      {"qualified constant found in an ancestor",
       {{"a.rb", "class Base\n  ROOT = '/root'\nend\nclass Kid < Base\nend\nclient.get(Kid::ROOT)\n"}},
       {"a.rb:2 GET /root constant"},
       {}},
      {"bare constant in an ancestor",
       {{"a.rb", "class Base\n  ROOT = '/root'\nend\n"},
        {"b.rb", "class Kid < Base\n  def f\n    client.get(ROOT)\n  end\nend\n"}},
       {"a.rb:2 GET /root constant"},
       {}},
      {"bare constant falls back to the file's top level",
       {{"a.rb", "USERS = '/users'\nclass C\n  def f\n    client.get(USERS)\n  end\nend\n"}},
       {"a.rb:1 GET /users constant"},
       {}},
      {"top level of another file is not seen",
       {{"a.rb", "USERS = '/users'\n"}, {"b.rb", "class C\n  def f\n    client.get(USERS)\n  end\nend\n"}},
       {},
       {{"constant-unresolved", 1}}},
      {"defined twice with different values",
       {{"a.rb", "class C\n  P = '/a'\n  P = '/b'\n  def f\n    client.get(P)\n  end\nend\n"}},
       {},
       {{"constant-ambiguous", 1}}},
      {"defined twice with the same value",
       {{"a.rb", "class C\n  P = '/a'\n  P = \"/a\"\n  def f\n    client.get(P)\n  end\nend\n"}},
       {"a.rb:2 GET /a constant"},
       {}},
      {"full URL and interpolation-only values",
       {{"a.rb", "class C\n  U = 'https://x.io/a'\n  I = \"#{a}/#{b}\"\n  def f\n    client.get(U)\n    client.get(I)\n"
                 "  end\nend\n"}},
       {},
       {{"constant-unresolved", 2}}},
      {"classes that inherit from each other end the chain",
       {{"a.rb", "class A < B\nend\nclass B < A\nend\nclass A\n  def f\n    client.get(NOPE)\n  end\nend\n"}},
       {},
       {{"constant-unresolved", 1}}},
      {"no constant call: nothing at all", {{"a.rb", "class C\n  P = '/a'\nend\n"}}, {}, {}},
  };
  for (const Case& c : cases) {
    constTestRun got = constTestResolve(c.files);
    // The case name is streamed because the cases share these lines, and EXPECT lets the remaining
    // ones run after a failure.
    EXPECT_THAT(got.facts, ElementsAreArray(c.facts)) << c.name;
    // The counter rises once per emitted route, so it must equal the number of expected facts.
    EXPECT_EQ(got.resolved, static_cast<int64_t>(c.facts.size())) << c.name;
    EXPECT_EQ(got.causes, c.causes) << c.name;
  }
}

}  // namespace
}  // namespace tarvo::rubyextractor
