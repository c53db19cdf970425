// The would-be YAML and the two report writers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/golden_test.h"
#include "internal/base/io.h"
#include "internal/base/json_reader.h"
#include "internal/linkers/linktest/linktest.h"
#include "internal/mining/mining.h"

namespace tarvo::mining {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Pins the exact output of the YAML declaration renderer and of the report's text and JSON-lines
// writers. Most report tests build a Report by hand from reportCandidate and reportOf, change a
// field or two, then look for fragments in what the writers put into a string sink. The last test
// mines a fixture instead and compares both outputs with golden files. Expected strings depend on
// the numbers set in the builders, so a change there has to be carried into the tests.
TEST(MiningYaml, QuotesEveryScalar) {
  struct Case {
    std::string in, want;
  };
  // A printable non-ASCII letter stays as it is, while a no-break space, control bytes and a byte
  // that is not valid UTF-8 come out as visible escapes.
  const Case cases[] = {
      {"a\"b\\c\nd", "\"a\\\"b\\\\c\\nd\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"nb\xc2\xa0sp", "\"nb\\u00a0sp\""},
      {"\x01\x7f", "\"\\x01\\x7f\""},
      {"bad\xff", "\"bad\\xff\""},
  };
  for (const Case& c : cases) EXPECT_EQ(yamlQuote(c.in), c.want) << c.in;
}

TEST(MiningYaml, RendersComponentsAndEachForm) {
  intent::ConstraintComponent a{.name = "mined-app", .service = "api", .match = {"app/**"}, .kind = "symbol"};
  intent::ConstraintComponent b{.name = "mined-lib", .match = {"lib/**"}};
  intent::ConstraintRule allow;
  allow.id = "r";
  allow.allow = "mined-app";
  allow.via = "calls";
  allow.mode = "advisory";
  allow.because = "why";
  // Empty fields of a component leave no line, so the second one has neither service nor kind. An
  // allow rule still gets its "only:" heading when that list is empty.
  EXPECT_EQ(renderDeclarationYAML({a, b}, allow),
            "components:\n"
            "  - name: \"mined-app\"\n    service: \"api\"\n    kind: \"symbol\"\n    match:\n      - \"app/**\"\n"
            "  - name: \"mined-lib\"\n    match:\n      - \"lib/**\"\n"
            "rules:\n  - id: \"r\"\n    allow: \"mined-app\"\n    only:\n    via: \"calls\"\n"
            "    mode: \"advisory\"\n    because: \"why\"\n");
  intent::ConstraintRule req;
  req.id = "q";
  req.require = "mined-app";
  req.when_prop_contains = intent::PropMatch{"p", "v"};
  req.must_prop_contain = intent::PropMatch{"m", "w"};
  req.mode = "advisory";
  // With no components the "components:" heading remains. Only the start is compared, so the lines
  // after the two prop blocks are not pinned here.
  EXPECT_THAT(renderDeclarationYAML({}, req),
              ::testing::StartsWith("components:\nrules:\n  - id: \"q\"\n    require: \"mined-app\"\n"
                                    "    when_prop_contains:\n      prop: \"p\"\n      value: \"v\"\n"
                                    "    must_prop_contain:\n      prop: \"m\"\n      value: \"w\"\n"));
}

// The index keeps identities and statements distinct and counts from 0, so the candidate printed
// at rank 50 reads "statement 49". Exceptions stay empty unless a test fills them.
Candidate reportCandidate(int i) {
  Candidate c;
  c.Family = "naming";
  c.Kind = "symbol";
  c.Identity = "id" + std::to_string(i);
  c.Statement = "statement " + std::to_string(i);
  c.Numerator = 9;
  c.Denominator = 10;
  c.Confidence = 0.9;
  return c;
}

// Suppressed gets one zeroed entry per family in kFamilies order, and tests index it by that
// position. The candidates are not sorted here, so their order is the order of i.
Report reportOf(size_t n) {
  Report r;
  r.Config = Config{10, 0.9, 20, false};
  r.FactCount = 1234;
  for (size_t i = 0; i < n; ++i) r.Candidates.push_back(reportCandidate(static_cast<int>(i)));
  for (const char* f : kFamilies) r.Suppressed.push_back(SuppressedCount{f, 0, 0, 0});
  return r;
}

std::string reportText(const Report& r, int64_t top) {
  std::string out;
  base::StringSink sink(out);
  r.WriteText(sink, top);
  return out;
}

TEST(MiningReport, TopCutsTheTextReport) {
  const Report r = reportOf(120);
  const std::string cut = reportText(r, 50);
  // Ranks are right-aligned to three columns, hence the space before 50 and none before 120.
  EXPECT_THAT(cut, HasSubstr("\n 50. 0.900 x 10     [naming symbol] statement 49\n"));
  EXPECT_THAT(cut, Not(HasSubstr(" 51. ")));
  // 120 candidates less the 50 printed leaves 70.
  EXPECT_THAT(cut, HasSubstr("\n... and 70 more candidates below rank 50 — raise --top or read the --jsonl artifact.\n"));
  // A top of 0 means no limit, and 200 exceeds the 120 candidates, so both print the whole list
  // without the closing note.
  for (int64_t top : {0, 200}) {
    const std::string all = reportText(r, top);
    EXPECT_THAT(all, HasSubstr("\n120. 0.900 x 10     [naming symbol] statement 119\n"));
    EXPECT_THAT(all, Not(HasSubstr("more candidates below rank")));
  }
  EXPECT_THAT(cut, HasSubstr("\n  prop-implication: 0 would-be"));
  EXPECT_THAT(cut, HasSubstr("\n  naming:           0 would-be"));
  EXPECT_THAT(cut, Not(HasSubstr("tautological candidate(s) suppressed")));
}

TEST(MiningReport, ExceptionsInTextAndJson) {
  Report r = reportOf(2);
  // The second exception has neither file nor detail: the text then drops the parentheses and the
  // JSON drops both keys.
  r.Candidates[1].Exceptions = {{"a -> b", "app/x.rb", "calls edge into lib"}, {"c", "", ""}};
  r.Suppressed[3].Tautological = 2;
  const std::string text = reportText(r, 0);
  EXPECT_THAT(text, HasSubstr("     exceptions: none in the mined snapshot\n"));
  EXPECT_THAT(text, HasSubstr("     exceptions (2): a -> b (app/x.rb), c\n"));
  EXPECT_THAT(text, ::testing::EndsWith(
                        "2 tautological candidate(s) suppressed — the statement holds by construction; "
                        "--include-tautologies prints them\n"));
  std::string jsonl;
  base::StringSink sink(jsonl);
  ASSERT_TRUE(r.WriteJSONL(sink).ok());
  // The first candidate has no exceptions, which is written as null and not as an empty array.
  EXPECT_THAT(jsonl, HasSubstr("\"exceptions\":null,"));
  EXPECT_THAT(jsonl, HasSubstr("{\"name\":\"a -\\u003e b\",\"file\":\"app/x.rb\",\"detail\":\"calls edge into lib\"},"
                               "{\"name\":\"c\"}"));
}

TEST(MiningReport, EmptyReportJsonLines) {
  const Report r = reportOf(0);
  std::string jsonl;
  base::StringSink sink(jsonl);
  ASSERT_TRUE(r.WriteJSONL(sink).ok());
  EXPECT_THAT(jsonl, ::testing::StartsWith("{\"candidates\":0,\"fact_count\":1234,\"max_exceptions\":20,"
                                           "\"min_confidence\":0.9,\"min_support\":10,\"type\":\"mining-report\"}\n"
                                           "{\"type\":\"suppressed\",\"family\":\"allow-only\","));
  // One header line plus one line for each of the five families, even though all their counts are
  // zero.
  EXPECT_EQ(std::count(jsonl.begin(), jsonl.end(), '\n'), 6);
}

class reportFailingSink : public base::ByteSink {
 public:
  int writes = 0;
  base::Status Write(std::string_view) override {
    // Only the second call fails. A writer that ignored the error would go on and raise the count
    // past 2.
    if (++writes == 2) return base::Error("disk full");
    return {};
  }
};

// Three candidates guarantee that output is still pending when the second write fails.
TEST(MiningReport, JsonLinesStopAtTheFirstFailedWrite) {
  reportFailingSink sink;
  const base::Status st = reportOf(3).WriteJSONL(sink);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "disk full");
  EXPECT_EQ(sink.writes, 2);
}

TEST(MiningReport, GoldenReportsOfTheLayeredFixture) {
  auto store = linktest::LoadFixture(std::string(TARVO_TESTDATA) + "/layered-ts.jsonl");
  ASSERT_TRUE(store.ok()) << store.error().message();
  const Report r = Mine(**store, Config{2, 0.7, 3, false});
  base::testing::ExpectGoldenFile(std::string(TARVO_TESTDATA) + "/layered-ts.report.txt", reportText(r, 0));
  std::string jsonl;
  base::StringSink sink(jsonl);
  ASSERT_TRUE(r.WriteJSONL(sink).ok());
  base::testing::ExpectGoldenFile(std::string(TARVO_TESTDATA) + "/layered-ts.report.jsonl", jsonl);
  // Each line is one JSON object.
  size_t start = 0;
  // The walk relies on a newline after every line, the last included: start then lands exactly on
  // the size and the loop ends.
  while (start < jsonl.size()) {
    const size_t nl = jsonl.find('\n', start);
    EXPECT_TRUE(base::parse_json(jsonl.substr(start, nl - start)).ok());
    start = nl + 1;
  }
}

}  // namespace
}  // namespace tarvo::mining
