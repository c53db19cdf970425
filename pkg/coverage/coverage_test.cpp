/*
 * Builds reports from hand-made service facts through a real store and checks classification,
 * tolerance of malformed properties and all three renderings. The helpers edge, service and build
 * assemble the input, and fullReport gathers the cases that the text and Markdown goldens cover.
 * Column widths and shortened names are also checked as exact lines, so a padding mistake shows
 * where it happened. Short reports and the JSON are compared as whole strings.
 */
#include "pkg/coverage/coverage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "internal/base/golden_test.h"
#include "internal/base/value.h"
#include "internal/facts/fact.h"
#include "internal/facts/store.h"

namespace tarvo::coverage {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

std::string coverageGolden(const std::string& name) { return std::string(TARVO_TESTDATA) + "/" + name; }

// One "edge_coverage" entry as the linker writes it in a run.
base::Value edge(const char* type, int64_t detected, int64_t resolved, int64_t unresolved, int64_t external = 0) {
  base::ValueMap m;
  m.set("edge_type", type);
  m.set("detected", detected);
  m.set("resolved", resolved);
  m.set("unresolved", unresolved);
  m.set("external", external);
  // A key that readEdgeCoverage does not look up; its presence must not change any result.
  m.set("declared", int64_t{9});
  return base::Value(std::move(m));
}

facts::Fact service(const std::string& name, base::ValueList cov, std::vector<std::string> depends_on = {}) {
  facts::Fact f;
  f.kind = "service";
  f.name = name;
  f.repo = name;
  // An empty list leaves the property unset, so the fact carries no coverage at all.
  if (!cov.empty()) f.SetProp("edge_coverage", std::move(cov));
  for (const auto& to : depends_on) f.AddRelation("depends_on", to);
  return f;
}

// The store lives only for this call; the returned Report holds its own strings and counts.
Report build(std::vector<facts::Fact> all, std::string_view filter = "") {
  facts::Store store;
  store.Add(std::move(all));
  return Build(store, filter);
}

TEST(CoverageBuild, ClassifiesSumsAndSortsByName) {
  facts::Fact other = service("zeta", {edge("http", 4, 0, 4)});
  other.kind = "module";  // only service facts count
  // The facts go in unsorted, and each one meets another side of the classification.
  // "no-unresolved" and "no-detected" each fail one half of the gap condition, so both end as
  // isolated.
  const Report r = build({
      service("web", {edge("http", 3, 1, 2, 1)}, {"api"}),  // connected despite unresolved
      service("gap", {edge("http", 2, 0, 2), edge("grpc", 1, 0, 1, 3)}),
      service("leaf", {}),
      service("no-unresolved", {edge("http", 2, 0, 0, 2)}),
      service("no-detected", {edge("http", 0, 0, 5)}),
      service("api", {}, {"db", "cache"}),
      other,
  });
  std::vector<std::pair<std::string, std::string>> got;
  for (const Service& s : r.Services) got.emplace_back(s.Name, s.Classification);
  // Bytewise order puts "no-detected" before "no-unresolved" and "web" last; zeta is missing
  // because its kind was changed.
  EXPECT_THAT(got, ElementsAre(std::pair<std::string, std::string>{"api", "connected"},
                               std::pair<std::string, std::string>{"gap", "coverage_gap"},
                               std::pair<std::string, std::string>{"leaf", "isolated"},
                               std::pair<std::string, std::string>{"no-detected", "isolated"},
                               std::pair<std::string, std::string>{"no-unresolved", "isolated"},
                               std::pair<std::string, std::string>{"web", "connected"}));
  EXPECT_EQ(r.Gaps(), 1);
  // Second in name order, after "api". Its totals span both edges: detected 2 + 1, unresolved 2 +
  // 1, external 0 + 3.
  const Service& gap = r.Services[1];
  EXPECT_EQ(gap.Detected(), 3);
  EXPECT_EQ(gap.Resolved(), 0);
  EXPECT_EQ(gap.UnresolvedTotal, 3);
  EXPECT_EQ(gap.ExternalTotal, 3);
  ASSERT_EQ(gap.Edges.size(), 2u);
  EXPECT_EQ(gap.Edges[0].EdgeType, "http");  // stored order, not sorted
  // The two dependencies, db and cache, count although no service fact exists for either.
  EXPECT_EQ(r.Services[0].OutboundEdges, 2);

  // "webapp" begins with the filter text and must stay out. The two facts named "web" are not
  // merged into one row.
  const Report one = build({service("web", {}), service("webapp", {}), service("web", {}, {"x"})}, "web");
  ASSERT_EQ(one.Services.size(), 2u);  // the exact name only, every fact of it
  EXPECT_EQ(one.Services[0].Name, "web");
  EXPECT_EQ(one.Services[1].Name, "web");
}

TEST(CoverageBuild, MalformedCoverageReadsAsZeroOrAbsent) {
  // Counts read back from facts.jsonl arrive as floats.
  base::ValueMap read_back;
  read_back.set("edge_type", "http");
  read_back.set("detected", 3.9);
  read_back.set("resolved", -1.7);
  read_back.set("unresolved", 2.0);
  // Far outside int64_t, so it must stop at INT64_MAX instead of reaching an undefined cast.
  read_back.set("external", 1e300);
  base::ValueMap odd;
  // Every field of this map has the wrong type: a number as the edge type, then text, a boolean
  // and a list as counts.
  odd.set("edge_type", int64_t{7});
  odd.set("detected", "5");
  odd.set("resolved", true);
  odd.set("unresolved", base::ValueList{base::Value(int64_t{1})});
  // A map of strings is a different value type from ValueMap, so its entry is dropped although it
  // has an edge_type.
  base::StringMap texts;
  texts.set("edge_type", base::Str("grpc"));
  const Report r = build({
      service("a", {base::Value(std::move(read_back)), base::Value("http"), base::Value(int64_t{4}),
                    base::Value(std::move(odd)), base::Value(std::move(texts)), base::Value()}),
  });
  ASSERT_EQ(r.Services.size(), 1u);
  const Service& a = r.Services[0];
  // Six elements go in and two are kept. The plain text, the integer, the string map and the empty
  // value are no ValueMap; the odd map is one and stays with its defaults.
  ASSERT_EQ(a.Edges.size(), 2u);
  EXPECT_EQ(a.Edges[0].EdgeType, "http");
  EXPECT_EQ(a.Edges[0].Detected, 3);
  EXPECT_EQ(a.Edges[0].Resolved, -1);
  EXPECT_EQ(a.Edges[0].Unresolved, 2);
  EXPECT_EQ(a.Edges[0].External, INT64_MAX);
  EXPECT_EQ(a.Edges[1].EdgeType, "");
  EXPECT_EQ(a.Edges[1].Detected + a.Edges[1].Resolved + a.Edges[1].Unresolved + a.Edges[1].External, 0);
  // 3 detected, 2 unresolved and no depends_on relation make a gap; the odd entry adds only zeros.
  EXPECT_EQ(a.Classification, "coverage_gap");

  // Here the property as a whole has the wrong type. Even a list of strings is not a ValueList, so
  // no entries are read and the service counts as isolated.
  for (base::Value prop : {base::Value("http"), base::Value(int64_t{3}), base::Value(base::StringList{"http"})}) {
    facts::Fact f = service("b", {});
    f.SetProp("edge_coverage", prop);
    const Report b = build({f});
    ASSERT_EQ(b.Services.size(), 1u);
    EXPECT_TRUE(b.Services[0].Edges.empty());
    EXPECT_EQ(b.Services[0].Classification, "isolated");
  }
}

TEST(CoveragePlural, SingularOnlyForExactlyOne) {
  const struct {
    int64_t n;
    const char* one;
    const char* many;
    const char* want;
  } cases[] = {
      {0, "service", "services", "0 services"},       {1, "service", "services", "1 service"},
      {2, "service", "services", "2 services"},       {1, "service is", "services are", "1 service is"},
      {3, "service is", "services are", "3 services are"}, {-1, "call", "calls", "-1 calls"},
  };
  // The count is printed on failure to tell which row of the table broke.
  for (const auto& c : cases) EXPECT_EQ(plural(c.n, c.one, c.many), c.want) << c.n;
}

// A report with every section: a connected service that still has
// unresolved sites, a gap with seven unresolved kinds, an isolated leaf, a
// name over both widths and one with non-ASCII letters.
Report fullReport() {
  // Seven kinds in unsorted order, two more than the text shows, so the sorting and the cut both
  // take effect.
  base::ValueList seven;
  for (const char* kind : {"queue", "http", "grpc", "graphql", "ws", "amqp", "kafka"}) {
    seven.push_back(edge(kind, 2, 0, 2));
  }
  return build({
      service("frontend", {edge("http", 10, 8, 2), edge("grpc", 1, 1, 0)}, {"backend"}),
      service("backend", {edge("http", 4, 4, 0, 1)}, {"billing"}),
      service("billing", std::move(seven)),
      service("ledger", {}),
      service("payments-reconciliation-nightly-batch-worker", {edge("http", 1, 0, 1)}, {"ledger"}),
      service("zählwerk", {edge("http", 1, 0, 1)}),
  });
}

TEST(CoverageRender, TextAndMarkdownGoldens) {
  // One report feeds both goldens, so the two files describe the same services.
  const Report r = fullReport();
  base::testing::ExpectGoldenFile(coverageGolden("coverage.txt"), r.RenderText());
  base::testing::ExpectGoldenFile(coverageGolden("coverage.md"), r.RenderMarkdown());
}

// The longest name has 44 bytes, so the table column is clamped to 40, and the unresolved list has
// a fixed 28. "zählwerk" fills 8 columns, which leaves 32 and 20 blanks; "billing" fills 7, which
// leaves 21 of 28.
TEST(CoverageRender, ShortenedNamesAndPaddingCountCharacters) {
  const std::string text = fullReport().RenderText();
  // 44 bytes: "…" and the last 39 in the table, "…" and the last 27 below.
  EXPECT_THAT(text, HasSubstr("\n  …nts-reconciliation-nightly-batch-worker  connected "));
  EXPECT_THAT(text, HasSubstr("\n  …iation-nightly-batch-worker http ×1\n"));
  // "ä" is two bytes but one column.
  EXPECT_THAT(text, HasSubstr("\n  zählwerk" + std::string(32, ' ') + "  coverage_gap "));
  EXPECT_THAT(text, HasSubstr("\n  zählwerk" + std::string(20, ' ') + " http ×1\n"));
  // After sorting, "queue" and "ws" come last and are the two left out.
  EXPECT_THAT(text, HasSubstr("\n  billing" + std::string(21, ' ') +
                                  " amqp ×2, graphql ×2, grpc ×2, http ×2, kafka ×2, … 2 more\n"));
}

TEST(CoverageRender, EmptyAndFullyResolvedReports) {
  const Report empty;
  EXPECT_EQ(empty.RenderText(),
            "No services in this graph, so there are no cross-repo edges to report on.\n\n"
            "Coverage compares repositories against each other, so it needs at least two loaded\n"
            "in one graph. Index a cluster and re-run:\n\n"
            "    tarvo --generate ci/cluster.yaml   # a config listing several repos under `repos:`\n"
            "    tarvo coverage ci/cluster.yaml\n");
  EXPECT_EQ(empty.JSON(), "null");

  // The only dependency is resolved and "b" has no calls, so there is neither a gap nor an
  // unresolved site.
  const Report resolved = build({service("a", {edge("http", 2, 2, 0)}, {"b"}), service("b", {})});
  // Both names have one letter, so the first column falls back to its minimum of 7. The text ends
  // after the sentence on resolved calls because the gap paragraph needs at least one gap.
  EXPECT_EQ(resolved.RenderText(),
            "Cross-repo edge coverage\n\n"
            "  service  classification  detected  resolved  unresolved\n"
            "  a        connected             2         2           0\n"
            "  b        isolated              0         0           0\n"
            "\nEvery detected outbound call site resolved to a loaded service.\n");
  const std::string md = resolved.RenderMarkdown();
  // Without a gap the warning above the table is left out, and no row carries the word either.
  EXPECT_THAT(md, Not(HasSubstr("coverage_gap")));
  EXPECT_THAT(md, HasSubstr("| a | connected | 1 | 2 | 2 | 0 | 0 |\n"));
  // The note is there because "b" is isolated.
  EXPECT_THAT(md, HasSubstr("\n`isolated` means no outbound edges"));
}

TEST(CoverageJSON, IndentedArrayLeavesOutEmptyFields) {
  const Report r = build({service("a", {edge("http", 3, 1, 2, 1), edge("grpc", 1, 1, 0)}, {"b"}), service("b", {})});
  // Compared as one string, which fixes the field order and the indentation too. The grpc entry
  // has no "external" because it is 0, and service "b" lacks both "edge_coverage" and
  // "external_total", while its zero "unresolved_total" is still written.
  EXPECT_EQ(r.JSON(),
            "[\n"
            "  {\n"
            "    \"service\": \"a\",\n"
            "    \"classification\": \"connected\",\n"
            "    \"outbound_edges\": 1,\n"
            "    \"edge_coverage\": [\n"
            "      {\n"
            "        \"edge_type\": \"http\",\n"
            "        \"detected\": 3,\n"
            "        \"resolved\": 1,\n"
            "        \"unresolved\": 2,\n"
            "        \"external\": 1\n"
            "      },\n"
            "      {\n"
            "        \"edge_type\": \"grpc\",\n"
            "        \"detected\": 1,\n"
            "        \"resolved\": 1,\n"
            "        \"unresolved\": 0\n"
            "      }\n"
            "    ],\n"
            "    \"unresolved_total\": 2,\n"
            "    \"external_total\": 1\n"
            "  },\n"
            "  {\n"
            "    \"service\": \"b\",\n"
            "    \"classification\": \"isolated\",\n"
            "    \"outbound_edges\": 0,\n"
            "    \"unresolved_total\": 0\n"
            "  }\n"
            "]");
}

}  // namespace
}  // namespace tarvo::coverage
