#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/providers/check.h"
#include "internal/providers/shared.h"

namespace tarvo::providers {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::string_view kKinds =
    "association, dependency, file_ref, lint, module, route, storage, symbol, test_ref";
constexpr std::string_view kRelations =
    "calls, declares, depends_on, handled_by, has_method, implements, imports, injects, instantiates";
constexpr std::string_view kLevels =
    "constant-receiver, convention-derived, declared, lexical-self, literal-declared, markup-declared, name-only, "
    "resolved, runtime-observed, tool-reported";

TEST(ProviderVocabulary, AllowedListsAreSorted) {
  EXPECT_EQ(joinSorted(Vocabulary::FactKinds), kKinds);
  EXPECT_EQ(joinSorted(Vocabulary::RelationKinds), kRelations);
  EXPECT_EQ(joinSorted(Vocabulary::ResolutionLevels), kLevels);
}

TEST(ProviderFactLine, EachRuleIsReportedWithItsMessage) {
  struct Case {
    std::string line;
    std::string want;  // empty: the line passes
  };
  const std::string level = R"("resolution_level":"tool-reported")";
  const Case cases[] = {
      {R"({"kind":"symbol","name":"A#b","file":"a.rb","line":3,"props":{)" + std::string(level) + R"(}})", ""},
      {R"({"kind":"extraction","name":"x"})",
       R"(kind "extraction" is not a provider-emittable fact kind (allowed: )" + std::string(kKinds) + ")"},
      // Only the first broken rule is told.
      {R"({"kind":"extraction","name":""})", R"(kind "extraction" is not a provider-emittable fact kind (allowed: )" +
                                                 std::string(kKinds) + ")"},
      {R"({"kind":"symbol","name":""})", "fact has no name"},
      {R"({"kind":"symbol","name":"x","repo":"r"})", "repo is engine-assigned; a provider must not set it"},
      {R"({"kind":"symbol","name":"x","relations":[{"kind":"uses","target":"y"}]})",
       R"(relation kind "uses" is not in the vocabulary (allowed: )" + std::string(kRelations) + ")"},
      {R"({"kind":"symbol","name":"x","relations":[{"kind":"calls","target":""}]})",
       R"(relation "calls" has no target)"},
      {R"({"kind":"symbol","name":"x"})",
       "fact \"x\" carries no resolution_level prop — a provider must say how it resolved what it emitted"},
      {R"({"kind":"symbol","name":"x","props":{"resolution_level":1}})",
       "fact \"x\" carries no resolution_level prop — a provider must say how it resolved what it emitted"},
      {R"({"kind":"symbol","name":"x","props":{"resolution_level":"guessed"}})",
       R"(fact "x" carries resolution_level "guessed", which is not in the vocabulary (allowed: )" +
           std::string(kLevels) + ")"},
      {R"({"kind":"route","name":"GET /u","props":{"resolution_level":"runtime-observed"}})",
       "fact \"GET /u\" is runtime-observed but carries no observed_via prop — a runtime fact must name its "
       "observation channel"},
      {R"({"kind":"route","name":"GET /u","props":{"resolution_level":"runtime-observed","observed_via":"otel"}})",
       ""},
      {R"({"kind":"symbol","name":"U#s","props":{"resolution_level":"declared"}})",
       "fact \"U#s\" is declared but carries no declared_in prop — a declared fact must name the signature file "
       "that claims it"},
      {R"({"kind":"symbol","name":"x","props":{)" + level + R"(,"provider":null}})",
       R"(prop "provider" is stamped by the seam; a provider must not set it)"},
      {R"({"kind":"symbol","name":"x","props":{)" + level + R"(,"provider_version":"1"}})",
       R"(prop "provider_version" is stamped by the seam; a provider must not set it)"},
      {R"({"kind":"symbol","name":"x","props":{)" + level + R"(}} {"kind":"symbol","name":"y"})",
       "trailing data after the fact object on the same line"},
      {R"({"kind":"symbol","name":"x","props":{)" + level + R"(}} x)",
       "trailing data after the fact object on the same line"},
      // Keys are exact: neither the fact nor a relation takes another one.
      {R"({"kind":"symbol","name":"x","id":"1"})", R"(json: unknown field "id")"},
      {R"({"Kind":"symbol","name":"x"})", R"(json: unknown field "Kind")"},
      {R"({"kind":"symbol","name":"x","relations":[{"kind":"calls","target":"y","why":1}]})",
       R"(json: unknown field "why")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto fact = parseFactLine(c.line);
    if (c.want.empty()) {
      EXPECT_TRUE(fact.ok()) << fact.error().message();
    } else {
      ASSERT_FALSE(fact.ok());
      EXPECT_EQ(fact.error().message(), c.want);
    }
  }
  // Malformed JSON and wrong types are refused with the reader's words.
  EXPECT_FALSE(parseFactLine(R"({"kind":"symbol",)").ok());
  EXPECT_FALSE(parseFactLine(R"({"kind":"symbol","name":"x","line":"3"})").ok());
  EXPECT_FALSE(parseFactLine("[1]").ok());
}

TEST(ProviderFacts, LinesAreNumberedFromOneBlankOnesIncluded) {
  const std::string ok = R"({"kind":"module","name":"m","props":{"resolution_level":"resolved"}})";
  auto blank = parseFacts("\n  \n\r\n");
  ASSERT_TRUE(blank.ok());
  EXPECT_TRUE(blank->empty());

  auto facts = parseFacts(ok + "\r\n\n  " + ok + "  \n" + ok);  // CRLF, padding, no final line feed
  ASSERT_TRUE(facts.ok()) << facts.error().message();
  EXPECT_EQ(facts->size(), 3u);

  auto nameless = parseFacts("\n" + std::string(R"({"kind":"symbol","name":""})") + "\n");
  ASSERT_FALSE(nameless.ok());
  EXPECT_EQ(nameless.error().message(), "line 2: fact has no name");

  // After a bad line nothing is kept, however many good ones follow.
  auto bad = parseFacts(ok + "\n" + R"({"kind":"extraction","name":"x"})" + "\n" + ok + "\n");
  ASSERT_FALSE(bad.ok());
  EXPECT_THAT(bad.error().message(), StartsWith("line 2: kind \"extraction\""));
}

TEST(ProviderFacts, ALineOverTheLimitFails) {
  FactReader reader(64);
  reader.Feed(std::string(65, 'x'));
  auto got = reader.Finish();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "line 1 is longer than 64 bytes");
}

TEST(ProviderFacts, ChunksSplitAnywhereReadAsTheWholeText) {
  const std::string text = std::string(R"({"kind":"module","name":"m1","props":{"resolution_level":"resolved"}})") +
                           "\r\n\n" + R"({"kind":"module","name":"m2","props":{"resolution_level":"resolved"}})";
  for (size_t step : {size_t{1}, size_t{2}, size_t{7}, text.size()}) {
    SCOPED_TRACE(step);
    FactReader reader;
    for (size_t at = 0; at < text.size(); at += step) reader.Feed(std::string_view(text).substr(at, step));
    auto facts = reader.Finish();
    ASSERT_TRUE(facts.ok()) << facts.error().message();
    ASSERT_EQ(facts->size(), 2u);
    EXPECT_EQ((*facts)[0].name, "m1");
    EXPECT_EQ((*facts)[1].name, "m2");
  }
}

TEST(ProviderCensus, OneLineAmongOrdinaryLogLines) {
  auto census = parseCensus(
      "starting\n  tarvo-provider-census: {\"files_seen\":4,\"declarations_parsed\":9,\"constructs_skipped\":2,"
      "\"skip_causes\":[{\"cause\":\"syntax\",\"count\":2}]} trailing words\ndone\n");
  ASSERT_TRUE(census.ok()) << census.error().message();
  ASSERT_TRUE(census->has_value());
  EXPECT_EQ((*census)->files_seen, 4);
  EXPECT_EQ((*census)->declarations_parsed, 9);
  EXPECT_EQ((*census)->constructs_skipped, 2);
  ASSERT_EQ((*census)->skip_causes.size(), 1u);
  EXPECT_EQ((*census)->skip_causes[0].cause, "syntax");
  EXPECT_EQ((*census)->skip_causes[0].count, 2);

  // No census line, or a prefix without its blank or without a body: none.
  for (const char* err : {"", "log only\n", "tarvo-provider-census:{}\n", "tarvo-provider-census: \n"}) {
    auto none = parseCensus(err);
    ASSERT_TRUE(none.ok()) << err;
    EXPECT_FALSE(none->has_value()) << err;
  }

  auto twice = parseCensus("tarvo-provider-census: {}\ntarvo-provider-census: {}\n");
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error().message(),
            "more than one \"tarvo-provider-census:\" line — a provider states its accounting exactly once");

  auto extra = parseCensus("tarvo-provider-census: {\"files_seen\":1,\"files_read\":2}\n");
  ASSERT_FALSE(extra.ok());
  EXPECT_THAT(extra.error().message(), HasSubstr("files_read"));
  EXPECT_FALSE(parseCensus("tarvo-provider-census: {\"skip_causes\":[{\"cause\":\"x\",\"why\":1}]}").ok());
  EXPECT_FALSE(parseCensus("tarvo-provider-census: [1]").ok());
}

TEST(ProviderStderrTail, KeepsTheEndFromAWordWithoutCredentials) {
  CensusReader short_err(2048);
  short_err.Feed("  fetching https://bob:s3cret@example.com/x.git failed, see 'http://tok@h:8/a'\n");
  EXPECT_EQ(short_err.Tail(), "fetching https://example.com/x.git failed, see 'http://h:8/a'");

  // Cut in the middle of a URL, its rest goes: no scheme is left to show
  // that it holds credentials.
  CensusReader long_err(40);
  long_err.Feed(std::string(100, 'x') + " git+ssh://user:pw@host/repo   and then the last words\n");
  const std::string tail = long_err.Tail();
  EXPECT_LE(tail.size(), 40u);
  EXPECT_EQ(tail, "and then the last words");

  EXPECT_EQ(withoutURLUserInfo("a://b c://d@e ://x@y https://u@h"), "a://b c://e ://x@y https://h");
}

}  // namespace
}  // namespace tarvo::providers
