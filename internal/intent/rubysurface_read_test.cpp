/*
 * Checks the Ruby reading layer one helper at a time, on real syntax trees. Most tests wrap a
 * snippet as a call such as x(...), let RbReadFixture parse it, and hand the first statement or
 * its arguments to a SurfaceReader. The last two skip the fixture and call the parser itself, once
 * without a grammar and once on very deep nesting.
 */
#include "internal/intent/rubysurface_read.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/grammars/grammars.h"

namespace tarvo::intent {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The first statement of a parsed source and a reader over it.
class RbReadFixture {
 public:
  // The text must hold at least one statement, since at(0) throws when the root has no children.
  explicit RbReadFixture(std::string text)
      : source_(std::move(text)),
        tree_(grammars::ruby(), source_),
        reader(grammars::ruby(), source_, "f.rb"),
        statement(reader.namedChildren(tree_.root()).at(0)),
        arguments(reader.argumentNodes(statement)) {}

 private:
  // Members initialise in declaration order, so the text and its tree must stay above the reader
  // and nodes made from them. A TSNode also points into its tree, so tree_ has to live as long as
  // the nodes do.
  std::string source_;
  RubyTree tree_;

 public:
  SurfaceReader reader;
  TSNode statement;
  std::vector<TSNode> arguments;
};

TEST(RubySurfaceGrammar, EveryKindAndFieldTheReadersUseExists) {
  const TSLanguage* ruby = grammars::ruby();
  const tsutil::KindTable& table = tsutil::KindsFor(ruby);
  for (int i = 0; i < static_cast<int>(RubyKind::kCount); ++i) {
    const std::string_view name = rubyKindName(static_cast<RubyKind>(i));
    // The last argument asks for named nodes, so a name that exists just as a keyword or
    // punctuation token gives 0.
    const TSSymbol symbol = ts_language_symbol_for_name(ruby, name.data(), static_cast<uint32_t>(name.size()), true);
    EXPECT_NE(symbol, 0) << "no named node kind " << name;
    EXPECT_FALSE(table.Set({name}).empty()) << name;
  }
  for (int i = 0; i < static_cast<int>(RubyField::kCount); ++i) {
    const std::string_view name = rubyFieldName(static_cast<RubyField>(i));
    EXPECT_NE(ts_language_field_id_for_name(ruby, name.data(), static_cast<uint32_t>(name.size())), 0)
        << "no field " << name;
  }
}

TEST(RubySurfaceRead, SymbolOrStringOfEachValueKind) {
  struct Case {
    const char* value;
    const char* want;
  };
  // Text inside quotes is kept as written: "a\nb" yields a backslash and an n, not a line break,
  // and an interpolation stays unexpanded. Values that can't serve as a name, such as nil or a.b,
  // yield an empty string.
  const Case cases[] = {
      {":jobs", "jobs"},
      {"\"jobs\"", "jobs"},
      {"'jobs'", "jobs"},
      {"jobs", "jobs"},
      {"Jobs", "Jobs"},
      {"42", "42"},
      {":\"jobs\"", ""},  // a quoted symbol is no name
      {R"("a\nb")", R"(a\nb)"},
      {R"("a#{b}c")", R"(a#{b}c)"},
      {"%q(x)", "%q(x)"},  // no leading quote, so nothing is stripped
      {"true", ""},
      {"false", ""},
      {"nil", ""},
      {"1.5", ""},
      {"Foo::Bar", ""},
      {"a.b", ""},
  };
  for (const Case& c : cases) {
    RbReadFixture f(std::string("x(") + c.value + ")");
    ASSERT_EQ(f.arguments.size(), 1u) << c.value;
    EXPECT_EQ(f.reader.symbolOrString(f.arguments[0]), c.want) << c.value;
  }
}

TEST(RubySurfaceRead, StringContentDropsOnePairOfMatchingQuotes) {
  struct Case {
    const char* text;
    const char* want;
  };
  // Outer blanks are ignored and at most one pair of quotes goes. A lone quote is too short to be
  // a pair, and ""a"" keeps its inner quotes.
  const Case cases[] = {
      {"  \"a\"  ", "a"}, {"'a'", "a"}, {"\"a'", "\"a'"}, {"\"", "\""}, {"''", ""}, {"\"\"a\"\"", "\"a\""},
  };
  for (const Case& c : cases) EXPECT_EQ(stringContent(c.text), c.want) << c.text;
}

TEST(RubySurfaceRead, ListsOpenBracketAndPercentArrays) {
  struct Case {
    const char* value;
    std::vector<std::string> want;
  };
  // A single string counts as a list of one and nil as an empty list. Elements without a name are
  // skipped, so [nil, 1.5, "a"] gives just a.
  const Case cases[] = {
      {R"(["a", :b, c])", {"a", "b", "c"}}, {"%w[a b]", {"a", "b"}}, {"%i[a b]", {"a", "b"}},
      {"[nil, 1.5, \"a\"]", {"a"}},         {"\"a\"", {"a"}},        {"nil", {}},
  };
  for (const Case& c : cases) {
    RbReadFixture f(std::string("x(") + c.value + ")");
    EXPECT_EQ(f.reader.stringList(f.arguments.at(0)), c.want) << c.value;
  }
}

TEST(RubySurfaceRead, ArgumentListReaders) {
  struct Case {
    const char* arguments;
    std::vector<std::string> parts, symbols, literals;
  };
  // In the fifth row, partList opens the array and gives s, p, t, q; symbolList stays at the top
  // level with s and p; literalList keeps what was written as a string, s and t. The to: pair
  // belongs to none of them.
  const Case cases[] = {
      {":a, :b", {"a", "b"}, {"a", "b"}, {}},
      // symbolList never opens an array, whatever its brackets
      {"[:a, :b]", {"a", "b"}, {}, {}},
      {"%w[a b]", {"a", "b"}, {}, {"a", "b"}},
      {"%i[a b]", {"a", "b"}, {}, {}},
      {R"("s", :p, ["t", :q], to: :r)", {"s", "p", "t", "q"}, {"s", "p"}, {"s", "t"}},
      {"{k: :v}, :a", {"a"}, {"a"}, {}},
  };
  for (const Case& c : cases) {
    RbReadFixture f(std::string("x(") + c.arguments + ")");
    EXPECT_EQ(f.reader.partList(f.arguments), c.parts) << c.arguments;
    EXPECT_EQ(f.reader.symbolList(f.arguments), c.symbols) << c.arguments;
    EXPECT_EQ(f.reader.literalList(f.arguments), c.literals) << c.arguments;
  }
}

TEST(RubySurfaceRead, BareAndBracedKeywordsReadAlike) {
  for (const char* source : {"x :a, only: [:b, :c], via: \"imports\"", "x(:a, {only: %i[b c], \"via\" => :imports})"}) {
    RbReadFixture f(source);
    std::vector<std::string> keys;
    for (const KeywordPair& pair : f.reader.keywordPairs(f.arguments)) {
      keys.emplace_back(f.reader.symbolOrString(pair.key));
    }
    EXPECT_THAT(keys, ElementsAre("only", "via")) << source;
    EXPECT_THAT(f.reader.partsNamedBy(f.arguments, "only"), ElementsAre("b", "c")) << source;
    EXPECT_THAT(f.reader.partsNamedBy(f.arguments, "via"), ElementsAre("imports")) << source;
    // A key must match whole; a prefix of only finds nothing.
    EXPECT_THAT(f.reader.partsNamedBy(f.arguments, "onl"), IsEmpty()) << source;
    EXPECT_EQ(f.reader.symbolOrString(f.reader.firstOrNil(f.arguments)), "a") << source;
  }
}

TEST(RubySurfaceRead, CommentsAreNeverArguments) {
  RbReadFixture f(
      "part(\n  # the models\n  :models, # trailing\n  files: "
      "\"app/models/**\")");
  // The grammar makes comments named nodes too, so without filtering this call would have four
  // arguments.
  ASSERT_EQ(f.arguments.size(), 2u);
  EXPECT_EQ(f.reader.symbolOrString(f.reader.firstOrNil(f.arguments)), "models");
}

TEST(RubySurfaceRead, HashKeepsScalarsWithTheirKinds) {
  using Kind = WhereValue::Kind;
  RbReadFixture f(
      R"(x({s: "x", y: :sym, "q" => Const, n: 3, neg: -2, f: 1.5, nf: -0.5, t: true, no: false,
                      z: nil, l: [1], e: a.b, s: "later"}))");
  const std::optional<WhereMap> map = f.reader.hash(f.arguments.at(0));
  ASSERT_TRUE(map.has_value());
  // The second s replaces the first, and nil, the array and the call a.b are dropped. Numbers and
  // booleans keep their source text, with the kind telling 3 from "3".
  const WhereMap want{
      {"s", {Kind::kText, "later"}},  {"y", {Kind::kText, "sym"}},     {"q", {Kind::kText, "Const"}},
      {"n", {Kind::kInteger, "3"}},   {"neg", {Kind::kInteger, "-2"}}, {"f", {Kind::kFloat, "1.5"}},
      {"nf", {Kind::kFloat, "-0.5"}}, {"t", {Kind::kBoolean, "true"}}, {"no", {Kind::kBoolean, "false"}},
  };
  EXPECT_EQ(*map, want);
}

TEST(RubySurfaceRead, HashIsAbsentWhenNothingSelects) {
  // No pairs, a nil value, a key that is no name, and arguments that are no hash all give an
  // absent map, not an empty one.
  for (const char* value : {"{}", "{z: nil}", "{1.5 => :x}", "[:a]", "\"a\""}) {
    RbReadFixture f(std::string("x(") + value + ")");
    // A braced map as the only argument is still one argument node.
    ASSERT_EQ(f.arguments.size(), 1u) << value;
    EXPECT_FALSE(f.reader.hash(f.arguments[0]).has_value()) << value;
  }
}

TEST(RubySurfaceRead, BlockBodyOfBothBlockForms) {
  for (const char* source : {"law \"x\" do\n  a\n  # c\n  b\nend", "law(\"x\") { a\n # c\n b }"}) {
    RbReadFixture f(source);
    const TSNode body = f.reader.blockBody(f.statement);
    // Stops here on a null body, before its statements are read.
    ASSERT_FALSE(ts_node_is_null(body)) << source;
    std::vector<std::string_view> names;
    for (const TSNode statement : f.reader.statements(body)) names.push_back(f.reader.methodName(statement));
    EXPECT_THAT(names, ElementsAre("a", "b")) << source;
  }
  RbReadFixture none("law \"x\"");
  EXPECT_TRUE(ts_node_is_null(none.reader.blockBody(none.statement)));
}

TEST(RubySurfaceRead, MethodAndReceiverNames) {
  struct Case {
    const char* source;
    const char* method;
    const char* receiver;
  };
  // Only a plain lower-case identifier counts as a receiver. A constant, a chain or a string
  // leaves the receiver empty while the method name is still read; an assignment has neither.
  const Case cases[] = {
      {"rails", "rails", ""},
      {"jobs.must_not_call x", "must_not_call", "jobs"},
      {"Jobs.must_not_call x", "must_not_call", ""},
      {"a.b.must_not_call x", "must_not_call", ""},
      {"\"s\".must_not_call x", "must_not_call", ""},
      {"x = 1", "", ""},
  };
  for (const Case& c : cases) {
    RbReadFixture f(c.source);
    EXPECT_EQ(f.reader.methodName(f.statement), c.method) << c.source;
    EXPECT_EQ(f.reader.receiverName(f.statement), c.receiver) << c.source;
  }
}

TEST(RubySurfaceRead, FailNamesPathAndLine) {
  RbReadFixture f("\n\nx(1)");
  f.reader.fail(f.statement, "bad");
  f.reader.fail(TSNode{}, "no node");
  EXPECT_THAT(f.reader.problems, ElementsAre("f.rb:3: bad", "f.rb:0: no node"));
}

TEST(RubySurfaceParse, GrammarThatCannotBeSet) {
  const RubySurface got = ParseRubySurfaceWith(nullptr, "architecture do\n rails\nend\n", "tarvo/constraints/a.rb");
  EXPECT_EQ(got.file.path, "");
  EXPECT_THAT(got.file.components, IsEmpty());
  EXPECT_THAT(got.problems, ElementsAre("tarvo/constraints/a.rb: the Ruby grammar could not be loaded"));
}

TEST(RubySurfaceParse, DeeplyNestedInputCostsNoStack) {
  // Deep enough that a walk recursing once per level could exhaust the stack.
  constexpr int kDepth = 40000;
  std::string blocks;
  for (int i = 0; i < kDepth; ++i) blocks += "a do\n";
  blocks += "architecture do\n  part :deep, files: \"x/**\"\nend\n";
  for (int i = 0; i < kDepth; ++i) blocks += "end\n";
  const RubySurface in_blocks = ParseRubySurface(blocks, "deep.rb");
  EXPECT_THAT(in_blocks.problems, IsEmpty());
  ASSERT_EQ(in_blocks.file.components.size(), 1u);
  EXPECT_EQ(in_blocks.file.components[0].name, "deep");

  const std::string arrays = "architecture do\n  part :deep, files: " + std::string(kDepth, '[') + "\"x\"" +
                             std::string(kDepth, ']') + ", named: \"X*\"\nend\n";
  const RubySurface in_arrays = ParseRubySurface(arrays, "deep.rb");
  EXPECT_THAT(in_arrays.problems, IsEmpty());
  ASSERT_EQ(in_arrays.file.components.size(), 1u);
  // The string under all those brackets never reaches match, and no problem is raised. The named:
  // pattern is what lets the part be declared, as a part that selects nothing is refused.
  EXPECT_THAT(in_arrays.file.components[0].match, IsEmpty());
}

}  // namespace
}  // namespace tarvo::intent
