/*
 * Checks how call targets are split, normalised and paired between providers: first the text
 * helpers alone, then whole runs of pairAcrossProviders. Call builds a fact with its call
 * relations, Pair runs the pairing over lists of such facts, and the tests read the returned lists
 * or the filled records. Order in the input matters: the lowest list index that shares a call
 * keeps it, and within a list the earlier copy pairs first.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/providers/agreement.h"

namespace tarvo::providers {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A provider fact at file:line with one call relation per target.
facts::Fact Call(std::string_view name, std::string_view file, int32_t line, std::vector<std::string> targets) {
  facts::Fact f;
  // With this kind the fact can't mark an alias site, which takes a "dependency" fact without
  // relations.
  f.kind = "symbol";
  f.name = name;
  f.file = file;
  f.line = line;
  for (const auto& t : targets) f.AddRelation("calls", t);
  return f;
}

std::vector<std::string> TargetsOf(const facts::Fact& f) {
  std::vector<std::string> out;
  for (const auto& r : f.Rels()) out.push_back(r.target.str());
  return out;
}

struct Pairing {
  std::vector<std::vector<facts::Fact>> lists;
  std::vector<facts::ProviderRecord> records;
};

Pairing Pair(std::vector<std::vector<facts::Fact>> lists) {
  std::vector<std::string> names;
  Pairing p;
  for (size_t i = 0; i < lists.size(); ++i) {
    // List 0 becomes "a", list 1 "b" and so on; the expected examples below rely on these names.
    names.push_back(std::string(1, static_cast<char>('a' + i)));
    // The pairing indexes the records by provider and doesn't grow them, so there must be one per
    // list before the call.
    p.records.push_back({});
    p.records.back().name = names.back();
  }
  p.lists = pairAcrossProviders(names, std::move(lists), p.records);
  return p;
}

TEST(SplitCallee, SplitsAtTheLastSeparator) {
  struct Case {
    const char* target;
    const char* receiver;  // null: cannot be split
    const char* sep;
    const char* method;
  } cases[] = {{"Foo#bar", "Foo", "#", "bar"},        {"A::B.c", "A::B", ".", "c"}, {"a.b#c", "a.b", "#", "c"},
               {"a#b.c", "a#b", ".", "c"},            {"plain", nullptr, "", ""},     {"#bar", nullptr, "", ""},
               {"Foo.", nullptr, "", ""}};
  for (const Case& c : cases) {
    auto got = splitCallee(c.target);
    ASSERT_EQ(got.has_value(), c.receiver != nullptr) << c.target;
    if (!got) continue;
    EXPECT_EQ(got->receiver, c.receiver);
    EXPECT_EQ(got->sep, c.sep);
    EXPECT_EQ(got->method, c.method);
  }
}

// In "a<b<c>d>e" the first "<" takes the first ">" and the second "<" the next, so all four go. In
// "<<a>" the first "<" uses up the only ">", which leaves "<a". In "a>b<c" the ">" comes before
// the "<", so nothing pairs. The scope is dropped after the markers, which is why "<::Foo>" gives
// "Foo".
TEST(NormaliseReceiver, MarkerPairsGoAndOneLeadingScopeDoes) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {{"Foo<T>", "FooT"},   {"::Foo::Bar", "Foo::Bar"}, {"<::Foo>", "Foo"},    {"Foo>", "Foo>"},
               {"<Foo", "<Foo"},     {"a<b<c>d>e", "abcde"},     {"a>b<c", "a>b<c"},  {"::::X", "::X"},
               {"<<a>", "<a"},       {"a<>b<", "ab<"},           {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(normaliseReceiver(c.in), c.want) << c.in;

  // Unpaired markers count for nothing here, while normaliseReceiver keeps them; this gap is what
  // yields the "singleton-spelling" cause.
  EXPECT_TRUE(sameButForMarkers({"Foo>", "Foo", "<Foo"}));
  EXPECT_FALSE(sameButForMarkers({"Foo", "Bar"}));
}

TEST(PairAcrossProviders, OneProviderIsLeftAsItIs) {
  // With a single list the function returns before it collects any call, so even the one-sided
  // counter stays at zero.
  Pairing p = Pair({{Call("f", "app.rb", 4, {"Foo#bar"}), Call("g", "app.rb", 4, {"Foo#bar"})}});
  ASSERT_EQ(p.lists[0].size(), 2u);
  EXPECT_EQ(TargetsOf(p.lists[0][1]), std::vector<std::string>{"Foo#bar"});
  EXPECT_EQ(p.records[0].one_sided, 0);
  EXPECT_FALSE(p.lists[0][0].Prop("resolution_agreement"));
}

TEST(PairAcrossProviders, AgreedCallsAreKeptOnceByTheFirstProvider) {
  // Copies pair by position up to the smallest count among the providers: a has one Foo#bar and b
  // has two, so min(1, 2) = 1 pair is made. Other#x has another method and is thus a site of its
  // own.
  Pairing p = Pair({{Call("app.rb:4 Foo#bar", "app.rb", 4, {"Foo#bar"})},
                    {Call("b1", "app.rb", 4, {"Foo#bar"}), Call("b2", "app.rb", 4, {"Foo#bar", "Other#x"})}});
  // The first of b's is the one that agrees; b2's call stays one-sided.
  ASSERT_EQ(p.lists[0].size(), 1u);
  const facts::Fact& kept = p.lists[0][0];
  EXPECT_EQ(TargetsOf(kept), std::vector<std::string>{"Foo#bar"});
  EXPECT_EQ(kept.name, "app.rb:4 Foo#bar");
  EXPECT_EQ(kept.PropString("resolution_agreement"), "agreement");
  ASSERT_EQ(p.lists[1].size(), 1u);  // b1 had only the agreed relation
  EXPECT_EQ(p.lists[1][0].name, "b2");
  EXPECT_EQ(TargetsOf(p.lists[1][0]), (std::vector<std::string>{"Foo#bar", "Other#x"}));
  EXPECT_EQ(p.records[0].agreed, 1);
  EXPECT_EQ(p.records[1].agreed, 1);
  EXPECT_EQ(p.records[1].one_sided, 2);  // b2's Foo#bar and Other#x
  EXPECT_EQ(p.records[0].one_sided, 0);
  EXPECT_THAT(p.records[0].differences, IsEmpty());
}

TEST(PairAcrossProviders, AgreementRewritesTheTargetIntoItsNormalForm) {
  struct Case {
    const char* a;
    const char* b;
    const char* kept;
    const char* name;  // of the kept fact, which was "call <a's target>"
  } cases[] = {
      {"Foo#bar", "Foo.bar", "Foo.bar", "call Foo.bar"},  // "." wins
      {"Foo<T>#bar", "FooT#bar", "FooT#bar", "call FooT#bar"},
      {"::Foo#bar", "Foo#bar", "Foo#bar", "call Foo#bar"},
  };
  // The target is rebuilt when normalising shortened the receiver or some provider wrote ".". The
  // fact's name loses the old target at its end and gains the new one: "call Foo#bar" becomes
  // "call " and then "call Foo.bar".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    Pairing p = Pair({{Call(std::string("call ") + c.a, "x.rb", 1, {c.a})}, {Call("b", "x.rb", 1, {c.b})}});
    EXPECT_EQ(TargetsOf(p.lists[0][0]), std::vector<std::string>{c.kept});
    EXPECT_EQ(p.lists[0][0].name, c.name);
    EXPECT_THAT(p.lists[1], IsEmpty());
  }
  // A name that does not end with the old target gets the new one added;
  // a fact keeping several agreements takes them in the order of their keys.
  Pairing p = Pair({{Call("caller", "x.rb", 1, {"Foo#bar"})}, {Call("b", "x.rb", 1, {"Foo.bar"})}});
  EXPECT_EQ(p.lists[0][0].name, "callerFoo.bar");
  // Foo#a is collected first, but the key texts sort Bar before Foo. Neither old target ends the
  // name when its turn comes, so both are appended: "x", "xBar#b", "xBar#bFoo#a".
  Pairing both = Pair({{Call("x", "x.rb", 1, {"Foo#a", "Bar#b"})}, {Call("y", "x.rb", 1, {"Foo#a", "Bar#b"})}});
  EXPECT_EQ(both.lists[0][0].name, "xBar#bFoo#a");
  EXPECT_EQ(both.records[1].agreed, 2);
}

TEST(PairAcrossProviders, DisagreementsAreCountedByCauseWithExamples) {
  struct Case {
    const char* a;
    const char* b;
    bool alias;
    // The alias cause is tested before the spelling one, and "differing" is what remains. "Foo>"
    // has no "<" to pair with, so it stays a different key from "Foo" and the site doesn't agree.
    const char* cause;
  } cases[] = {{"Foo#bar", "Baz#bar", false, "differing"},
               {"Foo#bar", "Baz#bar", true, "alias-resolved"},
               {"Foo>#bar", "Foo#bar", false, "singleton-spelling"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    std::vector<facts::Fact> b = {Call("b", "app.rb", 4, {c.b})};
    if (c.alias) {
      // It must have no relations and the call's own file and line, since alias sites are looked
      // up by those two.
      facts::Fact alias;
      alias.kind = "dependency";
      alias.name = "alias";
      alias.file = "app.rb";
      alias.line = 4;
      alias.SetProp("resolution_cause", "alias");
      b.push_back(alias);
    }
    Pairing p = Pair({{Call("a", "app.rb", 4, {c.a})}, b});
    for (const auto& r : p.records) {
      EXPECT_EQ(r.differing, 1);
      EXPECT_EQ(r.agreed, 0);
      ASSERT_EQ(r.differences.size(), 1u);
      EXPECT_EQ(r.differences[0].cause, c.cause);
      EXPECT_EQ(r.differences[0].count, 1);
      // Examples show the targets as the providers wrote them, sorted by their "name=target" text.
      EXPECT_THAT(r.differences[0].examples,
                  ElementsAre(std::string("app.rb:4 a=") + c.a + " b=" + c.b));
    }
    EXPECT_EQ(p.lists[1][0].Rels().size(), 1u);  // nothing is dropped
  }
}

TEST(PairAcrossProviders, ExamplesStopAtTenAndCausesComeSorted) {
  std::vector<facts::Fact> a, b;
  // Eleven sites are one more than the example limit, so the count reaches 11 while the last site
  // gives no example.
  for (int line = 1; line <= 11; ++line) {
    a.push_back(Call("a", "f.rb", line, {"Foo#m"}));
    b.push_back(Call("b", "f.rb", line, {"Bar#m"}));
  }
  a.push_back(Call("a", "g.rb", 1, {"X>#m"}));
  b.push_back(Call("b", "g.rb", 1, {"X#m"}));
  Pairing p = Pair({a, b});
  ASSERT_EQ(p.records[0].differences.size(), 2u);
  EXPECT_EQ(p.records[0].differences[0].cause, "differing");
  EXPECT_EQ(p.records[0].differences[0].count, 11);
  ASSERT_EQ(p.records[0].differences[0].examples.size(), 10u);
  // Sites by file, then by line as a number.
  EXPECT_EQ(p.records[0].differences[0].examples[0], "f.rb:1 a=Foo#m b=Bar#m");
  EXPECT_EQ(p.records[0].differences[0].examples[9], "f.rb:10 a=Foo#m b=Bar#m");
  EXPECT_EQ(p.records[0].differences[1].cause, "singleton-spelling");
  EXPECT_EQ(p.records[0].differing, 12);
}

TEST(PairAcrossProviders, WithASkippedPartnerEveryCallIsOneSided) {
  // The empty second list still gets past the check for fewer than two lists, so the calls are
  // collected and counted.
  Pairing p = Pair({{Call("a", "x.rb", 1, {"Foo#bar", "nosep", "Foo.", "A.b"})}, {}});
  EXPECT_EQ(p.records[0].one_sided, 2);  // targets that cannot be split count nowhere
  EXPECT_EQ(p.records[0].agreed, 0);
  // Targets that can't be split are only left out of the pairing; their relations stay in the
  // fact.
  EXPECT_EQ(TargetsOf(p.lists[0][0]).size(), 4u);
}

}  // namespace
}  // namespace tarvo::providers
