#include "internal/engine/identity.h"

#include <functional>

#include <gtest/gtest.h>

#include "internal/base/io.h"

namespace tarvo::engine {
namespace {

ConfigHashInputs Base() {
  ConfigHashInputs in;
  in.extractors = {"typescript", "java"};
  in.ignore = {"**/node_modules/**", "dist/**"};
  in.test_globs = {"**/*_test.go"};
  in.providers = {{"scip", {"scip", "index"}, "1.0"}, {"lsif", {"lsif"}, ""}};
  in.output_dir = ".tarvo";
  in.max_context_tokens = 8000;
  in.linking_fingerprint = std::string("vocab-v1");
  return in;
}

TEST(ConfigHash, TextStartsWithSortedSections) {
  const std::string text = ConfigText(Base());
  EXPECT_EQ(text.substr(0, 28), "extractors:\njava\ntypescript\n");
  EXPECT_NE(text.find("explainers:\nrenderers:\n"), std::string::npos);
  EXPECT_NE(text.find("output_dir:.tarvo\nmax_context_tokens:8000\nincremental:true\nlinking:\nvocab-v1"),
            std::string::npos);
  EXPECT_EQ(text.find("clients:"), std::string::npos);
}

TEST(ConfigHash, ChangesExactlyWithWhatItCovers) {
  const std::string base = ComputeConfigHash(Base());
  EXPECT_EQ(base.size(), 71u);
  struct Case {
    const char* name;
    std::function<void(ConfigHashInputs&)> edit;
    bool same;
  };
  const Case cases[] = {
      {"reordered extractors", [](auto& c) { std::swap(c.extractors[0], c.extractors[1]); }, true},
      {"reordered ignore", [](auto& c) { std::swap(c.ignore[0], c.ignore[1]); }, true},
      {"reordered providers", [](auto& c) { std::swap(c.providers[0], c.providers[1]); }, true},
      {"incremental true as omitted", [](auto& c) { c.incremental = true; }, true},
      {"incremental false", [](auto& c) { c.incremental = false; }, false},
      {"output dir", [](auto& c) { c.output_dir = "out"; }, false},
      {"max context tokens", [](auto& c) { c.max_context_tokens = 1; }, false},
      {"glob moved to test globs",
       [](auto& c) {
         c.test_globs.push_back(c.ignore.back());
         c.ignore.pop_back();
       },
       false},
      {"provider version", [](auto& c) { c.providers[0].expected_version = "2"; }, false},
      {"provider command split", [](auto& c) { c.providers[0].command = {"scip index"}; }, false},
      {"invalid vocabulary", [](auto& c) { c.linking_fingerprint = base::Error("bad overlay"); }, false},
      {"clients", [](auto& c) { c.clients_fingerprint = "web->api\n"; }, false},
  };
  for (const Case& c : cases) {
    ConfigHashInputs in = Base();
    c.edit(in);
    EXPECT_EQ(ComputeConfigHash(in) == base, c.same) << c.name;
  }
  ConfigHashInputs bad = Base();
  bad.linking_fingerprint = base::Error("bad overlay");
  EXPECT_NE(ConfigText(bad).find("linking:invalid:bad overlay\n"), std::string::npos);
}

TEST(IgnoreGlobHash, SortsBothListsTogether) {
  EXPECT_EQ(ComputeIgnoreGlobHash({}, {}), SHA256Prefixed(""));
  EXPECT_EQ(ComputeIgnoreGlobHash({"b", "a"}, {"a"}), SHA256Prefixed("a\na\nb\n"));
  EXPECT_EQ(ComputeIgnoreGlobHash({"b"}, {"a"}), ComputeIgnoreGlobHash({"a", "b"}, {}));
}

TEST(SnapshotID, CoversFactsVersionAndConfigHash) {
  facts::Store store;
  facts::Fact f;
  f.kind = "module";
  f.name = "app";
  store.Add(f);
  std::string jsonl;
  base::StringSink sink(jsonl);
  ASSERT_TRUE(store.WriteJSONL(sink).ok());

  const std::string h1 = SHA256Prefixed("one"), h2 = SHA256Prefixed("two");
  auto id1 = SnapshotIDOf(store, "0.4.29", h1);
  auto id2 = SnapshotIDOf(store, "0.4.29", h2);
  ASSERT_TRUE(id1.ok() && id2.ok());
  EXPECT_EQ(*id1, SHA256Prefixed(jsonl + "0.4.29" + h1));
  EXPECT_NE(*id1, *id2);
  EXPECT_NE(*id1, SHA256Prefixed(jsonl));
}

TEST(CoverageSummary, CountsServicesAndExtractionReports) {
  facts::Store empty;
  EXPECT_FALSE(CoverageSummaryOf(empty).has_value());

  auto coverage = [](base::ValueList entries) { return base::Value(std::move(entries)); };
  facts::Fact gap;
  gap.kind = "service";
  gap.name = "gap";
  gap.SetProp("edge_coverage", coverage({base::Value(base::ValueMap{{"detected", 3}, {"unresolved", 2.9}}),
                                         base::Value("not a map")}));
  facts::Fact linked = gap;
  linked.name = "linked";
  linked.AddRelation("depends_on", "gap");
  facts::Fact ext;
  ext.kind = "extraction";
  ext.name = "go";
  ext.SetProp("edge_coverage", coverage({base::Value(base::ValueMap{{"unresolved", 4}, {"external", "x"}})}));
  facts::Store store;
  store.Add({gap, linked, ext});

  auto s = CoverageSummaryOf(store);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->services_total, 2);
  EXPECT_EQ(s->unresolved_edges, 4);  // 2.9 truncates to 2, twice
  EXPECT_EQ(s->coverage_gaps, 1);     // a service with depends_on never is one
  EXPECT_EQ(s->extractors_reporting, 1);
  EXPECT_EQ(s->extraction_unresolved, 4);
  EXPECT_EQ(ReadCoverageField("external", ext), 0);
}

}  // namespace
}  // namespace tarvo::engine
