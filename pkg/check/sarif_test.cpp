#include "pkg/check/sarif.h"

#include <string>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/json_reader.h"
#include "pkg/check/ci_verdict_test.h"
#include "pkg/check/output.h"
#include "pkg/check/verdict.h"

namespace tarvo::check {
namespace {

using citest::At;
using citest::Finding;

// The value at a path of object keys and list positions; null when absent.
base::Value sarifAt(const base::Value& root, std::vector<std::variant<std::string, size_t>> path) {
  // A string step needs an object and a number step needs a list; meeting the other kind also
  // gives null. Callers write size_t{0} so that the step is clearly a position and not a key.
  base::Value cur = root;
  for (const auto& step : path) {
    if (const auto* key = std::get_if<std::string>(&step)) {
      const base::ValueMap* m = cur.as_map();
      const base::Value* next = m ? m->find(*key) : nullptr;
      if (next == nullptr) return {};
      cur = *next;
    } else {
      const base::ValueList* l = cur.as_list();
      const size_t i = std::get<size_t>(step);
      if (l == nullptr || i >= l->size()) return {};
      cur = (*l)[i];
    }
  }
  return cur;
}

// The reader gives every number as a float; -1 when absent.
double sarifNumber(const base::Value& v) { return v.as_float() ? *v.as_float() : -1; }

std::string sarifString(const base::Value& v) { return v.as_string() ? v.as_string()->str() : "<none>"; }

// Uses EXPECT because the fatal ASSERT macros work only in functions returning void. After a
// failure it hands back a null value, on which further lookups through sarifAt find nothing.
base::Value sarifParsed(const Verdict& v, const Tool& tool = {}) {
  auto log = SARIF(v, tool);
  EXPECT_TRUE(log.ok());
  auto parsed = base::parse_json(log.ok() ? *log : "");
  EXPECT_TRUE(parsed.ok()) << *log;
  return parsed.ok() ? *parsed : base::Value();
}

class SarifGolden : public citest::EmptyWorkingDir {};

TEST_F(SarifGolden, EveryBucketMatchesTheGoldenLog) {
  // The information location is left empty and the version has its "v", so the golden text is
  // compared with the default location and a version of 0.4.29.
  auto log = SARIF(citest::EveryBucket(), Tool{"tarvo", "v0.4.29", ""});
  ASSERT_TRUE(log.ok());
  citest::ExpectGolden("sarif/every-bucket.sarif", *log);
}

// Both arrays must be present even with nothing to list. The two text checks also pin how the
// indented style prints an empty array, on one line with nothing between the brackets.
TEST(Sarif, CleanVerdictHasOneRunWithEmptyRulesAndResults) {
  auto log = SARIF(Verdict{}, {});
  ASSERT_TRUE(log.ok());
  EXPECT_THAT(*log, ::testing::HasSubstr("\"rules\": []"));
  EXPECT_THAT(*log, ::testing::HasSubstr("\"results\": []"));
  const base::Value root = *base::parse_json(*log);
  EXPECT_EQ(sarifString(sarifAt(root, {"version"})), "2.1.0");
  EXPECT_EQ(sarifString(sarifAt(root, {"$schema"})), kSarifSchema);
  EXPECT_EQ(sarifAt(root, {"runs"}).as_list()->size(), 1u);
  EXPECT_EQ(sarifString(sarifAt(root, {"runs", size_t{0}, "tool", "driver", "name"})), "tarvo");
  EXPECT_EQ(sarifString(sarifAt(root, {"runs", size_t{0}, "tool", "driver", "informationUri"})),
            kDefaultInformationURI);
}

TEST(Sarif, ToolVersionLosesOneLeadingV) {
  // "vv2" shows that a single "v" goes, and "v" that an emptied version is not replaced by the
  // default. The last row spells out the built-in product version, so it has to be changed along
  // with it.
  struct Case {
    std::string given, want;
  } cases[] = {{"v1.2.3", "1.2.3"}, {"v", ""}, {"vv2", "v2"}, {"1.0", "1.0"}, {"", "0.4.29"}};
  for (const Case& c : cases) {
    const base::Value root = sarifParsed(Verdict{}, Tool{"x", c.given, "https://i"});
    EXPECT_EQ(sarifString(sarifAt(root, {"runs", size_t{0}, "tool", "driver", "version"})), c.want) << c.given;
    EXPECT_EQ(sarifString(sarifAt(root, {"runs", size_t{0}, "tool", "driver", "informationUri"})), "https://i");
  }
}

// The numbers given to At after the file are line, column, end line and end column. Zero and
// negative values alike must vanish from the region.
TEST(Sarif, RegionFieldsOnlyWhenPositiveAndNoLocationsForTheUnlocated) {
  Verdict v;
  v.Failures = {
      Finding("Strict constraint a: column zero", "constraints", {At("a.ts", 4, 0, 6, 0)}),
      Finding("Strict constraint b: hand-edited negatives", "constraints", {At("b.ts", 5, -2, -1, -7)}),
      Finding("Strict constraint c: no file", "constraints", {At("", 9)}),
  };
  const base::Value root = sarifParsed(v);
  const base::Value results = sarifAt(root, {"runs", size_t{0}, "results"});
  ASSERT_EQ(results.as_list()->size(), 3u);
  // Placement order: the unlocated failure first, then a.ts, b.ts.
  EXPECT_TRUE(sarifAt(results, {size_t{0}, "locations"}).is_null());
  const base::Value a = sarifAt(results, {size_t{1}, "locations", size_t{0}, "physicalLocation", "region"});
  // Counting the keys is what proves the zero columns absent; the two lookups below would pass
  // with extra fields present.
  EXPECT_EQ(a.as_map()->size(), 2u);
  EXPECT_EQ(sarifNumber(sarifAt(a, {"startLine"})), 4);
  EXPECT_EQ(sarifNumber(sarifAt(a, {"endLine"})), 6);
  const base::Value b = sarifAt(results, {size_t{2}, "locations", size_t{0}, "physicalLocation", "region"});
  // All three optional fields of b.ts are negative, so startLine is left on its own.
  EXPECT_EQ(b.as_map()->size(), 1u);
  EXPECT_EQ(sarifNumber(sarifAt(b, {"startLine"})), 5);
}

TEST(Sarif, AFindingTheChangeResolvedIsNoResult) {
  // Code scanning would open an alert on an untouched line for something
  // that went away: a resolved finding, and an incidental shift the change
  // cleared (the incidental list ends with those).
  Verdict v;
  v.Resolved = {Finding("Strict constraint a: fixed", "constraints", {At("a.ts", 1, 2, 3, 4)})};
  v.Incidental = {Finding("Shift appeared", "hotspots", {At("new.ts", 7)}),
                  Finding("Shift cleared", "hotspots", {At("old.ts", 289)})};
  // Counts from the end of the incidental list: with two entries and a value of 1, the second is
  // the cleared one.
  v.IncidentalResolved = 1;
  const base::Value run = sarifAt(sarifParsed(v), {"runs", size_t{0}});
  const base::Value results = sarifAt(run, {"results"});
  ASSERT_EQ(results.as_list()->size(), 1u);
  EXPECT_EQ(sarifString(sarifAt(results, {size_t{0}, "message", "text"})), "Shift appeared");
  // Rules are gathered after resolved findings are dropped, so the fixed constraint leaves no rule
  // behind either.
  EXPECT_EQ(sarifAt(run, {"tool", "driver", "rules"}).as_list()->size(), 1u);
}

// The first row is an ordinary path that must pass through untouched. In the others a blank,
// colon, percent sign, bracket, question mark or hash becomes "%" and two upper-case hex digits,
// while the comma, parentheses and "@" stay. The path that starts with two raw bytes is encoded
// byte by byte, so one character of two bytes becomes two escapes.
TEST(Sarif, LocationUrisArePercentEncodedReferences) {
  struct Case {
    std::string path, want;
  } cases[] = {
      {"src/controllers/users-v2_x.ts", "src/controllers/users-v2_x.ts"},
      {"src/a b.ts", "src/a%20b.ts"},
      {"a:b/c%d.ts", "a%3Ab/c%25d.ts"},
      {"src/[id]/page.tsx", "src/%5Bid%5D/page.tsx"},
      {"\xc3\xbc.ts", "%C3%BC.ts"},
      {"a,b(1)@x.ts", "a,b(1)@x.ts"},
      {"q?#.ts", "q%3F%23.ts"},
  };
  for (const Case& c : cases) {
    Verdict v;
    v.Failures = {Finding("Strict constraint r: x", "constraints", {At(c.path, 1)})};
    const base::Value root = sarifParsed(v);
    EXPECT_EQ(sarifString(sarifAt(root, {"runs", size_t{0}, "results", size_t{0}, "locations", size_t{0},
                                         "physicalLocation", "artifactLocation", "uri"})),
              c.want)
        << c.path;
  }
}

// The advisory is added to the verdict first, yet failures are placed ahead of advisories, so
// alpha is described by "first" and not by "second". Sorting then puts alpha before zeta although
// zeta leads the failures. The "Because: " in front of a reason does not reach the description.
TEST(Sarif, RulesAreDistinctSortedAndDescribedByTheFirstPlacedFinding) {
  Verdict v;
  v.Advisories = {Finding("Advisory constraint alpha: later", "constraints", {At("a.ts", 1)}, "Because: second")};
  v.Failures = {
      Finding("Strict constraint zeta: z", "constraints", {At("z.ts", 1)}, "Because: zeta reason"),
      Finding("Strict constraint alpha: first", "constraints", {At("b.ts", 1)}, "Because: first"),
  };
  const base::Value run = sarifAt(sarifParsed(v), {"runs", size_t{0}});
  const base::Value rules = sarifAt(run, {"tool", "driver", "rules"});
  ASSERT_EQ(rules.as_list()->size(), 2u);
  EXPECT_EQ(sarifString(sarifAt(rules, {size_t{0}, "id"})), "alpha");
  EXPECT_EQ(sarifString(sarifAt(rules, {size_t{0}, "shortDescription", "text"})), "first");
  EXPECT_EQ(sarifString(sarifAt(rules, {size_t{1}, "id"})), "zeta");
  const base::Value results = sarifAt(run, {"results"});
  ASSERT_EQ(results.as_list()->size(), 3u);
  // Follows each index back into the rules and compares ids, so the test holds whatever order the
  // three results come in. The reader yields floats, hence the cast before the index is used as a
  // position.
  for (size_t i = 0; i < 3; ++i) {
    const double index = sarifNumber(sarifAt(results, {i, "ruleIndex"}));
    EXPECT_EQ(sarifString(sarifAt(rules, {static_cast<size_t>(index), "id"})),
              sarifString(sarifAt(results, {i, "ruleId"})));
  }
}

TEST(Sarif, PolicyPropertyFollowsFailExplainersAndWarnOnly) {
  Verdict v;
  v.Policy.FailExplainers = {"constraints"};
  v.Advisories = {Finding("x", "constraints", {}), Finding("y", "cycles", {})};
  // Captures the verdict by reference, so the second call sees WarnOnly switched on. The pairs are
  // sorted to keep the placement order out of the comparison.
  auto policies = [&] {
    const base::Value results = sarifAt(sarifParsed(v), {"runs", size_t{0}, "results"});
    std::vector<std::string> out;
    for (size_t i = 0; i < 2; ++i) {
      out.push_back(sarifString(sarifAt(results, {i, "properties", "source"})) + "=" +
                    sarifString(sarifAt(results, {i, "properties", "policy"})));
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_THAT(policies(), ::testing::ElementsAre("constraints=fail", "cycles=report"));
  v.Policy.WarnOnly = true;
  // WarnOnly softens "fail" to "warn" but does not touch a source that was merely reported.
  EXPECT_THAT(policies(), ::testing::ElementsAre("constraints=warn", "cycles=report"));
}

// JSON has no way to write NaN, so the writer refuses it. The caller must get that error in place
// of a log, not a text with a broken number in it.
TEST(Sarif, NotANumberConfidenceIsTheWritersError) {
  Verdict v;
  v.Failures = {Finding("x", "constraints", {})};
  v.Failures[0].confidence = std::numeric_limits<double>::quiet_NaN();
  auto log = SARIF(v, {});
  ASSERT_FALSE(log.ok());
  EXPECT_THAT(log.error().message(), ::testing::HasSubstr("NaN"));
}

}  // namespace
}  // namespace tarvo::check
