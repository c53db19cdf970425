/*
 * Pins the JSON text of the snapshot records and the small computations on them. The tests build a
 * record, encode it with Json and compare the result as text, so a renamed key, a changed order or
 * a different omission rule shows up as a string difference. Decoders are checked by encoding what
 * they return and comparing it with the text of the original record. FullMeta supplies a fresh
 * filled meta to the key order, read-back and receipt tests; the others build small records by
 * hand.
 */
#include "internal/facts/snapshot.h"

#include <gtest/gtest.h>

#include "internal/facts/graph_testutil.h"

namespace tarvo::facts {
namespace {

using testing::Json;

// A meta with every field set, nested records included.
SnapshotMeta FullMeta() {
  // A field added to the meta needs a value here and a place in the text of MetaKeysInFieldOrder.
  // Left empty, an optional key would be omitted and the tests would pass without covering it.
  SnapshotMeta m;
  m.repo_path = "/work/api";
  m.repo_label = "api";
  m.generated_at = "2025-01-31T12:00:00Z";
  m.duration = "1m2.5s";
  m.extractors = StringList{"go", "ts"};
  m.explainers = StringList{"cycles"};
  m.renderers = StringList{"llm_context"};
  m.file_hashes = {{"a.go", "ab12", "2025-01-30T10:00:00Z"}};
  m.fact_count = 12;
  m.insight_count = 2;
  ProviderRecord p;
  p.name = "scip";
  p.version = "1.2";
  p.fact_count = 5;
  p.skipped = true;
  p.reason = "failed";
  p.excluded_by_ignore = 1;
  // The nested records are filled by position, so the values follow the declaration order in the
  // header. Inserting a member in the middle there shifts the values here.
  p.census = ProviderCensus{3, 2, 1, {{"syntax", 1}}};
  // The zero is outside_scope; its key is therefore missing from the expected text, while reused
  // and computed would appear even as zeros.
  p.reuse = ProviderReuse{4, 1, 2, 3, 0, "miss", "files"};
  p.agreed = 7;
  p.differing = 1;
  p.one_sided = 2;
  p.differences = {{"respelled", 1, {"a -> b"}}};
  p.overlap["calls"] = RelationOverlap{1, 2, 3, 4, 5, {{"s", "p", "e"}}, {}};
  p.commit = "abc";
  p.dirty = true;
  p.commit_source = "provider";
  m.providers = {p};
  m.tarvo_version = "0.4.29";
  m.snapshot_id = "sha256:00";
  m.git = GitInfo{"main", "abc", true, "githost/team/api"};
  m.config_hash = "ch";
  m.extractor_version = "v332";
  m.files_seen = 10;
  m.files_parsed = 4;
  m.source_bytes = 4096;
  m.files_skipped = 3;
  m.dirs_skipped = 1;
  m.skipped_sample = {"vendor/ (glob: vendor/**)"};
  m.ignore_glob_hash = "ig";
  m.shadowed_extractors = {"old"};
  m.parse_errors = 1;
  m.parse_error_sample = {{"go", "bad.go", "unexpected EOF"}};
  m.heuristic_insights = 1;
  m.coverage = CoverageSummary{2, 1, 3, 4, 5, 6};
  // The counts add up as Sums requires: 4 parsed + 3 ignored + 2 excluded by kind + 1 skipped = 10
  // walked.
  m.census = FileCensus{10, 4, 3, 2, {{".md", 2}}, 1, {{"too big", 1}}};
  m.output_hashes = {{"facts.jsonl", "sha256:ff"}};
  m.unseen = UnseenCensus{3, 1, {{"scip", "failed", {{"x", 1}}}}, {{"imports", 2}}, {{"github.com/x", 2}}, 0, 0};
  return m;
}

TEST(FactsSnapshot, MetaKeysInFieldOrder) {
  EXPECT_EQ(
      Json(FullMeta()),
      R"j({"repo_path":"/work/api","repo_label":"api","generated_at":"2025-01-31T12:00:00Z",)j"
      R"j("duration":"1m2.5s","extractors":["go","ts"],"explainers":["cycles"],"renderers":["llm_context"],)j"
      R"j("file_hashes":[{"path":"a.go","hash":"ab12","mod_time":"2025-01-30T10:00:00Z"}],)j"
      R"j("fact_count":12,"insight_count":2,"providers":[{"name":"scip","version":"1.2","fact_count":5,)j"
      R"j("skipped":true,"reason":"failed","excluded_by_ignore":1,"census":{"files_seen":3,)j"
      R"j("declarations_parsed":2,"constructs_skipped":1,"skip_causes":[{"cause":"syntax","count":1}]},)j"
      R"j("reuse":{"reused":4,"computed":1,"files_reused":2,"files_computed":3,"cache":"miss","miss":"files"},)j"
      R"j("agreed":7,"differing":1,"one_sided":2,"differences":[{"cause":"respelled","count":1,)j"
      R"j("examples":["a -\u003e b"]}],"overlap":{"calls":{"already_resolved":1,"respelled":2,"conflict":3,)j"
      R"j("no_extractor_symbol":4,"provider_only":5,"respellings":[{"source":"s","provider":"p",)j"
      R"j("extractor":"e"}]}},"commit":"abc","dirty":true,"commit_source":"provider"}],)j"
      R"j("tarvo_version":"0.4.29","snapshot_id":"sha256:00","git":{"ref":"main","commit":"abc",)j"
      R"j("dirty":true,"remote":"githost/team/api"},"config_hash":"ch","extractor_version":"v332",)j"
      R"j("files_seen":10,"files_parsed":4,"source_bytes":4096,"files_skipped":3,"dirs_skipped":1,)j"
      R"j("skipped_sample":["vendor/ (glob: vendor/**)"],"ignore_glob_hash":"ig",)j"
      R"j("shadowed_extractors":["old"],"parse_errors":1,"parse_error_sample":[{"extractor":"go",)j"
      R"j("file":"bad.go","msg":"unexpected EOF"}],"heuristic_insights":1,"coverage":{"services_total":2,)j"
      R"j("coverage_gaps":1,"unresolved_edges":3,"external_edges":4,"extractors_reporting":5,)j"
      R"j("extraction_unresolved":6},"census":{"files_walked":10,"parsed":4,"excluded_by_ignore":3,)j"
      R"j("excluded_by_kind":2,"excluded_kinds":{".md":2},"skipped_with_cause":1,)j"
      R"j("top_skip_causes":[{"cause":"too big","count":1}]},"output_hashes":{"facts.jsonl":"sha256:ff"},)j"
      R"j("unseen":{"files_excluded_by_ignore":3,"dirs_excluded_by_ignore":1,"provider_skips":[{"name":"scip",)j"
      R"j("reason":"failed","causes":[{"cause":"x","count":1}]}],"outside_graph":{"imports":2},)j"
      R"j("outside_graph_prefixes":{"github.com/x":2},"dead_exemptions":0,"dynamic_feature_classes":0}})j");
}

TEST(FactsSnapshot, EmptyMetaWritesOnlyTheAlwaysKeys) {
  SnapshotMeta m;
  EXPECT_EQ(Json(m),
            R"j({"repo_path":"","generated_at":"","duration":"","extractors":null,"explainers":null,)j"
            R"j("renderers":[],"fact_count":0,"insight_count":0})j");
  // The default is a present, empty list, written as []. Resetting the optional makes the list
  // absent, and the key then stays with the value null.
  m.renderers.reset();
  EXPECT_NE(Json(m).find(R"j("renderers":null)j"), std::string::npos);
}

TEST(FactsSnapshot, RecordsReadBackAsWritten) {
  const SnapshotMeta meta = FullMeta();
  const std::string text = Json(meta, base::JsonStyle::Indented);
  auto back = ParseSnapshotMeta(text);
  ASSERT_TRUE(back.ok()) << back.error().message();
  // The records declare no equality, so their encoded texts are compared. A key missing from both
  // encoder and decoder would not show here; for the meta, MetaKeysInFieldOrder catches it.
  EXPECT_EQ(Json(*back, base::JsonStyle::Indented), text);

  const Receipt receipt = meta.Receipt();
  auto receipt_back = ParseReceipt(Json(receipt));
  ASSERT_TRUE(receipt_back.ok()) << receipt_back.error().message();
  EXPECT_EQ(Json(*receipt_back), Json(receipt));

  GraphReceipt g;
  g.generated_at = "t";
  g.coverage = CoverageSummary{1, 0, 0, 0, 0, 0};
  // The empty ref and remote are left out of the git object, but dirty is written although false.
  g.repos = std::vector<GraphRepoEntry>{{"api", "/w/api", GitInfo{"", "c", false, ""}, "t0", "5s", 3, "t1", 9}};
  g.writer = GraphWriter{42, 7};
  auto g_back = ParseGraphReceipt(Json(g));
  ASSERT_TRUE(g_back.ok()) << g_back.error().message();
  EXPECT_EQ(Json(*g_back), Json(g));
  EXPECT_EQ(Json(g),
            R"j({"generated_at":"t","tarvo_version":"","snapshot_id":"","fact_count":0,"insight_count":0,)j"
            R"j("service_count":0,"cross_repo_edge_count":0,"coverage":{"services_total":1,"coverage_gaps":0,)j"
            R"j("unresolved_edges":0},"repos":[{"label":"api","path":"/w/api","git":{"commit":"c","dirty":false},)j"
            R"j("added_at":"t0","in_graph_for":"5s","fact_count":3,"commit_changed_at":"t1","source_bytes":9}],)j"
            R"j("writer":{"pid":42,"client_pid":7}})j");
}

TEST(FactsSnapshot, DecodingIgnoresUnknownKeysAndNamesBadOnes) {
  // The unknown key holds a nested object, which the decoder has to skip as a whole to reach the
  // keys after it. The null for renderers must replace the default empty list with an absent one.
  auto m = ParseSnapshotMeta(
      R"j({"repo_path":"/r","future":{"x":[1]},"extractors":null,"renderers":null,"git":null,"fact_count":3})j");
  ASSERT_TRUE(m.ok()) << m.error().message();
  EXPECT_EQ(m->repo_path, "/r");
  EXPECT_EQ(m->fact_count, 3);
  EXPECT_FALSE(m->extractors);
  EXPECT_FALSE(m->renderers);
  EXPECT_FALSE(m->git);

  struct Case {
    const char* json;
    const char* want;
  };
  // The first three messages name the field, the JSON type found and the type expected. In the
  // last case the document itself is not an object, so there is no field to name.
  const Case cases[] = {
      {R"j({"fact_count":"3"})j", "json: cannot unmarshal string into field fact_count of type integer"},
      {R"j({"extractors":"go"})j", "json: cannot unmarshal string into field extractors of type array"},
      {R"j({"git":[]})j", "json: cannot unmarshal array into field git of type object"},
      {R"j([1])j", "json: cannot unmarshal array into an object"},
  };
  for (const Case& c : cases) {
    auto r = ParseSnapshotMeta(c.json);
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error().message(), c.want);
  }
  EXPECT_FALSE(ParseReceipt("{").ok());
}

TEST(FactsSnapshot, LabelFallsBackToTheDirectoryName) {
  SnapshotMeta m;
  // The trailing slash must not yield an empty directory name.
  m.repo_path = "/work/api/";
  EXPECT_EQ(m.Label(), "api");
  m.repo_label = "billing";
  EXPECT_EQ(m.Label(), "billing");
}

TEST(FactsSnapshot, ReceiptCarriesTheCompactFieldsAndEveryQualityCount) {
  SnapshotMeta m;
  m.repo_path = "/work/api";
  m.repo_label = "api";
  m.generated_at = "2025-01-31T12:00:00Z";
  m.duration = "3.25s";
  m.extractors = StringList{"go"};
  // A present but empty list is written as [] here. The renderers, also empty, disappear from the
  // receipt, where they are a plain list that is omitted when empty.
  m.explainers = StringList{};
  m.file_hashes = {{"a.go", "h", ""}};
  m.source_bytes = 100;
  m.shadowed_extractors = {"x"};
  m.unseen = UnseenCensus{};
  m.snapshot_id = "sha256:ab";
  m.tarvo_version = "0.4.29";
  m.fact_count = 4;
  const Receipt r = m.Receipt();
  EXPECT_EQ(r.format_version, 1);
  EXPECT_EQ(Json(r, base::JsonStyle::Indented), R"j({
  "snapshot_id": "sha256:ab",
  "format_version": 1,
  "tarvo_version": "0.4.29",
  "generated_at": "2025-01-31T12:00:00Z",
  "duration": "3.25s",
  "repo_path": "/work/api",
  "extractors": [
    "go"
  ],
  "explainers": [],
  "fact_count": 4,
  "insight_count": 0,
  "quality": {
    "files_seen": 0,
    "files_parsed": 0,
    "files_skipped": 0,
    "dirs_skipped": 0,
    "parse_errors": 0,
    "heuristic_insights": 0
  }
})j");
  // The fields the receipt takes over.
  const Receipt full = FullMeta().Receipt();
  // The keys are searched with their quotes, so that "git" does not match the start of the remote
  // "githost/team/api".
  const std::string text = Json(full);
  for (const char* key : {"\"extractor_version\"", "\"git\"", "\"renderers\"", "\"providers\"",
                          "\"config_hash\"", "\"ignore_glob_hash\"", "\"output_hashes\"",
                          "\"skipped_sample\"", "\"parse_error_sample\"", "\"coverage\"", "\"census\""}) {
    EXPECT_NE(text.find(key), std::string::npos) << key;
  }
  // FullMeta fills all of these, so their absence shows that the receipt drops them, not that they
  // were empty.
  for (const char* key : {"\"repo_label\"", "\"file_hashes\"", "\"source_bytes\"",
                          "\"shadowed_extractors\"", "\"unseen\""}) {
    EXPECT_EQ(text.find(key), std::string::npos) << key;
  }
}

TEST(FactsSnapshot, RanProvidersAreSortedNamesOfThoseNotSkipped) {
  std::vector<ProviderRecord> ps(3);
  ps[0].name = "b";
  ps[1].name = "a";
  ps[2].name = "c";
  ps[2].skipped = true;
  EXPECT_EQ(RanProviders(ps), (StringList{"a", "b"}));
  // With every provider skipped the result is absent, not an empty list; the same holds for no
  // providers at all.
  ps[0].skipped = ps[1].skipped = true;
  EXPECT_EQ(RanProviders(ps), std::nullopt);
  EXPECT_EQ(RanProviders({}), std::nullopt);
}

TEST(FactsSnapshot, RepoLabelsListsUpToTheLimit) {
  auto receipt = [](int n) {
    GraphReceipt g;
    // Makes the list present, which push_back through the optional requires. It also keeps
    // receipt(0), an empty list, distinct from the default GraphReceipt below, whose list is
    // absent; both give an empty text.
    g.repos.emplace();
    for (int i = 1; i <= n; ++i) {
      GraphRepoEntry e;
      e.label = "r" + std::to_string(i);
      g.repos->push_back(e);
    }
    return g;
  };
  // Eight labels with a limit of 6 leave 8 - 6 = 2 for the suffix. Exactly six labels get no
  // suffix.
  EXPECT_EQ(receipt(8).RepoLabels(6), "r1, r2, r3, r4, r5, r6 and 2 more");
  EXPECT_EQ(receipt(6).RepoLabels(6), "r1, r2, r3, r4, r5, r6");
  EXPECT_EQ(receipt(2).RepoLabels(6), "r1, r2");
  EXPECT_EQ(receipt(0).RepoLabels(6), "");
  EXPECT_EQ(GraphReceipt{}.RepoLabels(6), "");
}

TEST(FactsSnapshot, CensusSums) {
  FileCensus c;
  c.files_walked = 10;
  c.parsed = 4;
  c.excluded_by_ignore = 3;
  c.excluded_by_kind = 2;
  c.skipped_with_cause = 1;
  EXPECT_TRUE(c.Sums());
  // Now 5 + 3 + 2 + 1 = 11 for 10 files walked: counting a file twice breaks the sum just as
  // missing one does.
  c.parsed = 5;
  EXPECT_FALSE(c.Sums());
}

TEST(FactsSnapshot, SnapshotWritesAbsentListsAsNull) {
  Snapshot s;
  // The closing brace in the pattern pins artifacts as the last key. The meta, written first, is
  // not part of the match.
  EXPECT_NE(Json(s).find(R"j("facts":null,"insights":null,"artifacts":null})j"), std::string::npos);
  Fact f;
  f.kind = "module";
  f.name = "m";
  s.facts = FactList(std::vector<Fact>{f});
  s.insights = std::vector<Insight>{};
  // The middle value is the artifact's content, which must not reach the JSON: the expected object
  // has just name and type.
  s.artifacts = std::vector<Artifact>{{"llm_context.md", "never written", "markdown"}};
  EXPECT_NE(Json(s).find(R"j("facts":[{"kind":"module","name":"m"}],"insights":[],)j"
                         R"j("artifacts":[{"name":"llm_context.md","type":"markdown"}]})j"),
            std::string::npos)
      << Json(s);
}

}  // namespace
}  // namespace tarvo::facts
