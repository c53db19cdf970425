/*
 * Tests which function a client call is credited to, on facts built by hand. Most cases parse one
 * TypeScript source and let Attribute derive the spans from its tree and the symbol facts; the
 * last passes spans directly to AttributeSpans, without a parser. Fact lines count from 1 and must
 * match the source, while spans count rows from 0.
 */
#include "internal/extractors/callsite/callsite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "internal/grammars/grammars.h"

namespace tarvo::callsite {
namespace {

using facts::Fact;

Fact Symbol(std::string name, int line) {
  Fact f;
  f.kind = "symbol";
  f.name = name;
  f.line = line;
  return f;
}

// A fact that qualifies for a caller by default; tests alter one property to disqualify it.
Fact Client(int line, std::string source = "ts-http-client") {
  Fact f;
  f.kind = "route";
  f.name = "GET /x";
  f.line = line;
  f.SetProp("role", "client");
  f.SetProp("source", source);
  return f;
}

std::string Caller(const Fact& f) { return f.PropString("caller").str(); }

// The numbers beside the lines are the ones the facts use, so inserting a line shifts the facts of
// the tests below.
const char* kSource =
    "class Api {\n"              // 1
    "  load() {\n"               // 2
    "    fetch('/a');\n"         // 3
    "  }\n"                      // 4
    "}\n"                        // 5
    "const handler =\n"          // 6
    "  async () => {\n"          // 7
    "    fetch('/b');\n"         // 8
    "  };\n"                     // 9
    "function outer() {\n"       // 10
    "  const f = () => { fetch('/c'); };\n"  // 11
    "}\n"                        // 12
    "fetch('/d');\n";            // 13

class AttributeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const TSLanguage* ts = grammars::typescript();
    TSParser* parser = ts_parser_new();
    ts_parser_set_language(parser, ts);
    tree_ = ts_parser_parse_string(parser, nullptr, kSource, static_cast<uint32_t>(std::strlen(kSource)));
    // A tree does not depend on its parser, which can go at once; the tree itself lives until
    // TearDown.
    ts_parser_delete(parser);
    const auto& kinds = tsutil::KindsFor(ts);
    spans_ = kinds.Set({"class_declaration", "method_definition", "function_declaration", "arrow_function"});
    wrappers_ = kinds.Set({"variable_declarator", "lexical_declaration", "export_statement", "pair",
                           "assignment_expression"});
  }
  void TearDown() override { ts_tree_delete(tree_); }
  void Run(std::vector<Fact>& facts) { Attribute(spans_, wrappers_, ts_tree_root_node(tree_), facts); }

  TSTree* tree_ = nullptr;
  tsutil::KindSet spans_, wrappers_;
};

TEST_F(AttributeTest, InnermostNamedFunctionMakesTheCall) {
  std::vector<Fact> facts = {Symbol("Api", 1),   Symbol("Api.load", 2), Symbol("handler", 6),
                             Symbol("outer", 10), Client(3),            Client(8),
                             Client(11),          Client(13)};
  facts[7].SetProp("caller", "stale");
  Run(facts);
  EXPECT_EQ(Caller(facts[4]), "Api.load");  // the method, not the class around it
  EXPECT_EQ(Caller(facts[5]), "handler");   // found through the declaration's wrapper kinds
  EXPECT_EQ(Caller(facts[6]), "outer");     // the inner arrow function has no symbol of its own
  EXPECT_EQ(Caller(facts[7]), "stale");     // outside every function
  EXPECT_EQ(facts[0].Prop("caller"), nullptr);
}

TEST_F(AttributeTest, AmbiguousRowIsNoSpan) {
  std::vector<Fact> facts = {Symbol("Api", 1), Symbol("Api.load", 2), Symbol("Api.alias", 2), Client(3)};
  Run(facts);
  EXPECT_EQ(Caller(facts[3]), "Api");
}

TEST_F(AttributeTest, OnlyClientRouteFactsGetACaller) {
  std::vector<Fact> facts = {Symbol("Api.load", 2), Client(3, "express"), Client(0), Client(3)};
  facts[3].SetProp("role", base::Value(base::StringList{"client"}));
  Fact server = Client(3);
  server.SetProp("role", "server");
  facts.push_back(server);
  Fact call = Client(3);
  call.kind = "call";
  facts.push_back(call);
  Run(facts);
  for (size_t i = 1; i < facts.size(); ++i) EXPECT_EQ(facts[i].Prop("caller"), nullptr) << i;
}

// Client(4) is row 3, inside two spans of equal size, so the earlier wins. Client(12) is row 11,
// where 10 to 12 beats 0 to 20.
TEST(AttributeSpans, SmallestSpanWinsAndTiesGoToTheFirst) {
  std::vector<Span> spans = {{0, 20, "Outer"}, {2, 5, "first"}, {2, 5, "second"}, {10, 12, "other"}};
  std::vector<Fact> facts = {Client(4), Client(12), Client(1), Client(30)};
  AttributeSpans(spans, facts);
  EXPECT_EQ(Caller(facts[0]), "first");
  EXPECT_EQ(Caller(facts[1]), "other");
  EXPECT_EQ(Caller(facts[2]), "Outer");
  EXPECT_EQ(facts[3].Prop("caller"), nullptr);
}

}  // namespace
}  // namespace tarvo::callsite
