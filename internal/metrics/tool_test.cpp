/*
 * Checks the package_metrics tool from its JSON arguments to its answer text, and the summary
 * functions behind the report. The fixture class registers the tool on a fresh server for each
 * call, decodes the arguments through the tool's own specifications and runs the handler, so a
 * test also covers argument decoding. Whole answers are compared with golden files; the other
 * tests read single figures or package names out of the full JSON, or match parts of the text.
 * Stores come from fixture files or are built fact by fact.
 */
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/json_reader.h"
#include "internal/mcp/mcp.h"
#include "internal/metrics/metrics.h"
#include "internal/metrics/testfacts.h"
#include "internal/mcp/values_testutil.h"

namespace tarvo::metrics {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::ExpectGolden;
using testing::Module;
using testing::StoreOf;
using testing::Type;

// Call returns the raw result, Text adds the checks for a successful answer, and Json parses that
// text. Googletest builds a new object for each test, so both fixture stores are loaded anew every
// time.
class PackageMetricsTool : public ::testing::Test {
 protected:
  // The tool's answer over the store for the arguments (a JSON object).
  mcp::ToolResult Call(std::shared_ptr<facts::Store> store, const std::string& args_json = "{}") {
    mcp::Server server({"tarvo", "test"}, "");
    Register(server, [store] { return store; });
    const auto tools = server.tools();
    EXPECT_EQ(tools.size(), 1u);
    auto args = mcp::DecodeArguments(tools[0]->args, args_json);
    EXPECT_TRUE(args.ok()) << args_json;
    // Arguments that fail to decode have already failed the test above; the handler still runs,
    // with none set, so that the caller gets a result to look at.
    return tools[0]->handler(mcp::CallContext{}, args.ok() ? *args : mcp::Arguments{});
  }

  // Expects success and a single content item, so a test of an error answer has to use Call.
  std::string Text(std::shared_ptr<facts::Store> store, const std::string& args_json = "{}") {
    const mcp::ToolResult r = Call(std::move(store), args_json);
    EXPECT_FALSE(r.is_error);
    EXPECT_EQ(r.content.size(), 1u);
    return r.content.empty() ? "" : r.content[0].text;
  }

  // The arguments must ask for output_mode full, since the other modes do not answer in JSON.
  base::Value Json(std::shared_ptr<facts::Store> store, const std::string& args_json) {
    auto v = base::parse_json(Text(std::move(store), args_json));
    EXPECT_TRUE(v.ok());
    return v.ok() ? std::move(*v) : base::Value();
  }

  std::shared_ptr<facts::Store> packages_ = testing::LoadOrFail("packages.jsonl");
  std::shared_ptr<facts::Store> languages_ = testing::LoadOrFail("languages.jsonl");
};

// The package names of a full answer, in order.
std::vector<std::string> Listed(const base::Value& answer) {
  // An answer without a package list gives an empty vector, and an entry without a name gives "?",
  // which keeps the length and the positions right for the tests.
  std::vector<std::string> out;
  const base::ValueMap* map = answer.as_map();
  const base::Value* packages = map ? map->find("packages") : nullptr;
  if (packages == nullptr || packages->as_list() == nullptr) return out;
  for (const base::Value& p : *packages->as_list()) {
    const base::Value* name = p.as_map() ? p.as_map()->find("package") : nullptr;
    out.emplace_back(name && name->as_string() ? name->as_string()->view() : "?");
  }
  return out;
}

// A key that is missing or not a number gives -1, which no test expects, so the comparison fails
// instead of passing by chance.
double Number(const base::Value& answer, std::string_view key) {
  const base::Value* v = answer.as_map() ? answer.as_map()->find(key) : nullptr;
  return v && v->as_float() ? *v->as_float() : -1;
}

// The arguments also vary in form: "SUMMARY" and " Compact " show that case and surrounding spaces
// of the output mode do not matter. A change of wording in the tool shows up here as a difference
// from a golden file.
TEST_F(PackageMetricsTool, EveryModeByteForByte) {
  struct Case {
    std::string golden, store, args;
  } cases[] = {
      {"summary.golden", "packages", "{}"},
      {"summary-filtered.golden", "packages", R"({"package":"models"})"},
      {"summary-repo.golden", "packages", R"({"repo":"shop","output_mode":"SUMMARY"})"},
      {"compact.golden", "packages", R"({"output_mode":" Compact ","sort_by":"distance","limit":5})"},
      {"full.golden", "packages", R"({"output_mode":"full","sort_by":"name"})"},
      {"languages-summary.golden", "languages", "{}"},
      {"languages-compact.golden", "languages", R"({"output_mode":"compact","sort_by":"name"})"},
      {"languages-full.golden", "languages", R"({"output_mode":"full"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    ExpectGolden(c.golden, Text(c.store == "packages" ? packages_ : languages_, c.args));
  }
}

// The first store is null and the second exists but holds no facts; both must give the same
// message.
TEST_F(PackageMetricsTool, NoFactsIsAnError) {
  for (auto store : {std::shared_ptr<facts::Store>(), std::make_shared<facts::Store>()}) {
    const mcp::ToolResult r = Call(store);
    EXPECT_TRUE(r.is_error);
    ASSERT_EQ(r.content.size(), 1u);
    EXPECT_EQ(r.content[0].text, "No facts available. Run generate_snapshot first.");
  }
}

TEST_F(PackageMetricsTool, SortKeys) {
  struct Case {
    std::string sort_by, first, second;
  } cases[] = {
      {"", "src/core", "src/a1"},  // Ca, then the name
      {"ca", "src/core", "src/a1"},
      {"CE", "src/a1", "src/a2"},  // a documented value in any case
      {"ce", "src/a1", "src/a2"},
      {"classes", "src/abstract", "src/core"},
      {"instability", "src/a1", "src/a2"},
      {"distance", "src/abstract", "src/core"},
      {"name", "src/a1", "src/a2"},
  };
  for (const Case& c : cases) {
    const auto listed = Listed(Json(packages_, R"({"output_mode":"full","sort_by":")" + c.sort_by + R"("})"));
    // Stops the test when fewer than two packages are listed, as the lines below index both
    // places.
    ASSERT_GE(listed.size(), 2u);
    EXPECT_EQ(listed[0], c.first) << c.sort_by;
    EXPECT_EQ(listed[1], c.second) << c.sort_by;
  }
}

// The store holds 1200 typed packages, more than the greatest limit, so each case has to cut the
// list. The total stays 1200 because it is counted before the cut.
TEST_F(PackageMetricsTool, LimitBoundsThePackagesListed) {
  std::vector<facts::Fact> facts;
  for (int i = 0; i < 1200; ++i) {
    const std::string name = fmt::format("pkg/p{:04}", i);
    facts.push_back(Module(name));
    facts.push_back(Type(name + ".T", name));
  }
  auto store = StoreOf(std::move(facts));
  struct Case {
    std::string limit;
    // The first case sends no limit at all and gets the default of 100.
    double want;
  } cases[] = {{"", 100}, {",\"limit\":3", 3}, {",\"limit\":1000", 1000}};
  for (const Case& c : cases) {
    const base::Value answer = Json(store, R"({"output_mode":"full")" + c.limit + "}");
    EXPECT_EQ(Number(answer, "returned"), c.want) << c.limit;
    EXPECT_EQ(Number(answer, "total"), 1200) << c.limit;
  }
  const std::string compact = Text(store, R"({"output_mode":"compact","limit":2})");
  EXPECT_THAT(compact, StartsWith("Package metrics — 1200 package(s) with types (showing 2):\n\n"));
}

TEST_F(PackageMetricsTool, FiltersAndTypelessPackages) {
  // Compact hides type-less packages and says how many; full lists them.
  EXPECT_THAT(Text(packages_, R"({"output_mode":"compact","package":"src/"})"),
              StartsWith("Package metrics — 8 package(s) with types (showing 8; 1 type-less hidden):\n\n"));
  // The nine names are the eight typed packages and the type-less one that the table above hides.
  // Both filters match everything here, so the repository-wide count is also 9.
  const base::Value full = Json(packages_, R"({"output_mode":"full","package":"src/","repo":"shop"})");
  EXPECT_EQ(Listed(full).size(), 9u);
  EXPECT_EQ(Number(full, "repo_wide_packages"), 9);
  EXPECT_TRUE(Listed(Json(packages_, R"({"output_mode":"full","repo":"other"})")).empty());
  // The package filter is case-sensitive.
  EXPECT_TRUE(Listed(Json(packages_, R"({"output_mode":"full","package":"SRC"})")).empty());
}

// Text and JSON carry different notices when cut, because a cut JSON answer can no longer be
// parsed.
TEST_F(PackageMetricsTool, MaxTokensCutsTheAnswer) {
  const std::string text = Text(packages_, R"({"max_tokens":20})");
  EXPECT_THAT(text, HasSubstr("\n\n[truncated: output exceeded max_tokens=20. "));
  EXPECT_THAT(Text(packages_, R"({"output_mode":"full","max_tokens":20})"),
              HasSubstr("[truncated: JSON output exceeded max_tokens=20 and is no longer valid JSON."));
}

TEST_F(PackageMetricsTool, DescriptionAndArguments) {
  mcp::Server server({"tarvo", "test"}, "");
  // The getter returns null, which is enough here: just the registered tool is examined and its
  // handler is not run.
  Register(server, [] { return std::shared_ptr<facts::Store>(); });
  const mcp::Tool& tool = *server.tools().at(0);
  EXPECT_EQ(tool.name, "package_metrics");
  EXPECT_THAT(tool.description,
              StartsWith("Robert C. Martin's (JDepend) package metrics, to assess responsibility, extensibility and "
                         "stability. Per package: classes_interfaces (N),"));
  EXPECT_THAT(tool.description,
              ::testing::EndsWith("Off-main-sequence packages also appear in "
                                  "query_insights(explainer=\"package-metrics\")."));
  std::vector<std::string> keys;
  for (const mcp::ArgSpec& a : tool.args) {
    keys.push_back(a.key);
    EXPECT_FALSE(a.required) << a.key;
  }
  EXPECT_THAT(keys, ElementsAre("package", "repo", "sort_by", "limit", "output_mode", "max_tokens"));
  // A wrong type is the protocol layer's error, naming the argument.
  auto bad = mcp::DecodeArguments(tool.args, R"({"limit":"ten"})");
  // Ends the test if decoding succeeded, since there would be no error to read below.
  ASSERT_FALSE(bad.ok());
  EXPECT_THAT(bad.error().message(), HasSubstr("\"limit\""));
}

TEST(Summarize, ReportFigures) {
  // A null store must leave the defaults standing, including a floor of 5 and the two fixed
  // thresholds.
  const Summary empty = Summarize(nullptr);
  EXPECT_EQ(empty.Analyzed + empty.Typeless + empty.ExcludedTestTooling + empty.OffMain, 0);
  EXPECT_EQ(empty.RigidCaFloor, 5);
  EXPECT_EQ(empty.MostCoupledPackage, "");
  EXPECT_EQ(empty.MostCoupledCa, 0);
  EXPECT_EQ(empty.PainfulDistance, 0.7);
  EXPECT_EQ(empty.MinPainfulTypes, 3);

  auto store = testing::LoadOrFail("packages.jsonl");
  const Summary s = Summarize(store.get());
  EXPECT_EQ(s.Analyzed, 8);
  EXPECT_EQ(s.Typeless, 1);
  EXPECT_EQ(s.ExcludedTestTooling, 3);
  // Exact comparison works for these averages because 0.75 and 0.375 are sums of powers of two and
  // have an exact binary form.
  EXPECT_EQ(s.AvgI, 0.75);
  EXPECT_EQ(s.AvgD, 0.375);
  EXPECT_EQ(s.OffMain, 2);
  // Above the minimum of 5, so this floor is derived from the fixture's Ca values and is not the
  // default.
  EXPECT_EQ(s.RigidCaFloor, 6);
  EXPECT_EQ(s.MostCoupledPackage, "src/core");
  EXPECT_EQ(s.MostCoupledCa, 6);
}

// Covers both counts zero, each one alone and both together, where the comma appears.
TEST(ExcludedNote, Parts) {
  EXPECT_EQ(ExcludedNote(0, 0), "");
  EXPECT_EQ(ExcludedNote(2, 0), " (2 type-less excluded)");
  EXPECT_EQ(ExcludedNote(0, 3), " (3 test/tooling excluded)");
  EXPECT_EQ(ExcludedNote(2, 3), " (2 type-less, 3 test/tooling excluded)");
}

// The numbers are how many arguments the helpers checked. A new argument with listed values or a
// stated range raises one of them, and the expectation has to follow.
TEST(ToolArguments, DocumentedValuesAndRangesAreTheOnlyOnesAccepted) {
  mcp::Server server({"tarvo", "test"}, "");
  Register(server, [] { return std::shared_ptr<facts::Store>(); });
  ASSERT_EQ(server.tools().size(), 1u);
  EXPECT_EQ(mcp::testing::ExpectDocumentedValuesOnly(*server.tools()[0]), 2);  // sort_by and output_mode
  EXPECT_EQ(mcp::testing::ExpectStatedRangesOnly(*server.tools()[0]), 1);  // limit
}

}  // namespace
}  // namespace tarvo::metrics
