/*
 * Records snapshots into histories under a temporary directory and checks the log entries, the
 * stored contents and the messages on stderr. The fixture supplies an older and a current snapshot
 * with known differences, so expected summaries can be written out by hand. A test writes the
 * snapshot files first, then records, then reads the history back. Snapshot ids and recorded
 * hashes are made up and reused between tests, and the recorder keys its memory on them, so it
 * matters whether a test keeps one Recorder or builds another. The last test drives the line
 * reader alone, up to a file large enough to be read in pieces.
 */
#include "internal/history/recorder.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/fs.h"
#include "internal/base/json_writer.h"
#include "internal/base/sha256.h"
#include "internal/base/temp_tree_test.h"
#include "internal/facts/store.h"
#include "internal/facts/vocab.h"
#include "pkg/history/blobs.h"
#include "pkg/history/read.h"
#include "pkg/history/revision_view.h"

namespace tarvo::history::recorder_testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The older snapshot's id; the one below is the current snapshot's, which log messages shorten to
// "bbbbbbb".
const std::string kFirstID = "sha256:" + std::string(64, 'a');
const std::string kSecondID = "sha256:" + std::string(64, 'b');

// A complexity of 0 or an empty calls leaves that part out of the fact altogether. Two facts made
// with the same kind and name but complexities 1 and 2 differ in that property alone, which the
// delta counts as one changed fact.
facts::Fact MakeFact(std::string kind, std::string name, int64_t complexity = 0, std::string calls = "") {
  facts::Fact f;
  f.kind = kind;
  f.name = name;
  f.file = "src/" + name + ".ts";
  f.line = 1;
  if (complexity != 0) f.SetProp("complexity", facts::Value(complexity));
  if (!calls.empty()) f.AddRelation("calls", calls);
  return f;
}

facts::Insight MakeFinding(std::string title) {
  facts::Insight in;
  in.source = "hotspots";
  in.title = std::move(title);
  in.confidence = 0.8;
  return in;
}

facts::SnapshotMeta MakeMeta(const std::string& repo, const std::string& id, const std::string& at) {
  facts::SnapshotMeta m;
  m.repo_path = repo;
  m.generated_at = at;
  m.duration = "1s";
  m.extractors = facts::StringList{"typescript"};
  m.explainers = facts::StringList{"hotspots"};
  m.tarvo_version = "1.2.0";
  m.extractor_version = "7";
  m.config_hash = "cfg";
  m.snapshot_id = id;
  m.git = facts::GitInfo{"main", "0123456789abcdef0123456789abcdef01234567", false, ""};
  // These are not digests of the files, just strings derived from the id. The recorder takes them
  // as keys for its summary cache and its shared reads, so two metas with the same id look like
  // the same artifacts to it, whatever the files on disk hold.
  m.output_hashes = {{"facts.jsonl", "sha256:f-" + id}, {"insights.json", "sha256:i-" + id}};
  return m;
}

std::shared_ptr<facts::Snapshot> MakeSnapshot(const facts::SnapshotMeta& meta, std::vector<facts::Fact> facts,
                                              std::vector<facts::Insight> insights) {
  auto s = std::make_shared<facts::Snapshot>();
  s->meta = meta;
  s->facts = facts::FactList(std::move(facts));
  s->insights = std::move(insights);
  return s;
}

// Binary mode keeps "\r\n" and lone "\n" as given, which the line reader's cases depend on. The
// stream is a temporary, so the file is flushed and closed before the function returns and can be
// read at once.
void WriteText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The files the engine writes for a snapshot, with the project's writers.
enum SnapshotFiles { kFactsFile = 1, kInsightsFile = 2, kMetaFile = 4, kAllFiles = 7 };

// files is a mask of SnapshotFiles; leaving a bit out produces a directory that lacks that
// artifact. A failed ASSERT here leaves only this helper, not the test that called it.
void WriteSnapshotFiles(const std::string& dir, const facts::Snapshot& s, int files = kAllFiles) {
  fs::create_directories(dir);
  facts::Store store;
  store.Add(std::vector<facts::Fact>(s.facts->begin(), s.facts->end()));
  if (files & kFactsFile) {
    ASSERT_TRUE(store.WriteJSONLFile(dir + "/facts.jsonl").ok());
  }
  if (files & kInsightsFile) {
    auto text = store.MarshalInsights(s.insights);
    ASSERT_TRUE(text.ok());
    WriteText(dir + "/insights.json", *text);
  }
  if (files & kMetaFile) {
    std::string json;
    base::JsonWriter w(json);
    facts::WriteJSON(w, s.meta);
    WriteText(dir + "/snapshot.meta.json", json);
  }
}

class RecorderTest : public ::testing::Test {
 protected:
  RecorderTest() { fs::create_directories(repo_); }

  // An absolute hist is used as it stands, while a relative one such as "hist" ends up under each
  // record's RepoPath, which is how several tests get one history per repository from a single
  // Recorder.
  RecorderOptions Options(const std::string& hist) const {
    RecorderOptions o;
    o.Dir = hist;
    return o;
  }

  // The current snapshot, written into out/ with an older one in out/previous/.
  SnapshotRecord Current(const std::string& out) const {
    // Against Previous(): a is unchanged, b goes from complexity 1 to 2, c is gone, and d is new
    // with one call edge to a. Finding x stays, y is resolved and z is new.
    auto s = MakeSnapshot(MakeMeta(repo_, kSecondID, "2026-01-02T10:00:00Z"),
                          {MakeFact("symbol", "a"), MakeFact("symbol", "b", 2), MakeFact("route", "d", 0, "a")},
                          {MakeFinding("finding x"), MakeFinding("finding z")});
    WriteSnapshotFiles(out, *s);
    // out/previous is only named here, not created. Unless a test writes it, the recorder finds no
    // previous side and the summary is an initial one. Proceed and FactLines keep their empty
    // defaults, so the revision is stored without asking and the facts are read back from the
    // file.
    return SnapshotRecord{repo_, s->meta, s, out + "/facts.jsonl", out + "/previous", {}, {}};
  }

  std::shared_ptr<facts::Snapshot> Previous(const std::string& version = "1.2.0") const {
    auto meta = MakeMeta(repo_, kFirstID, "2026-01-01T10:00:00Z");
    meta.tarvo_version = version;
    return MakeSnapshot(meta, {MakeFact("symbol", "a"), MakeFact("symbol", "b", 1), MakeFact("symbol", "c")},
                        {MakeFinding("finding x"), MakeFinding("finding y")});
  }

  // A log that cannot be read fails the test and gives no entries, so the caller's ASSERT on the
  // size stops it before it indexes into the result.
  std::vector<Entry> Log(const std::string& hist) const {
    auto entries = Read(hist);
    EXPECT_TRUE(entries.ok()) << entries.error().message();
    return entries.ok() ? *entries : std::vector<Entry>{};
  }

  // The order of these members matters: dir_ is built from tmp_ and repo_ from dir_, and members
  // are initialised in the order they are declared.
  const base::TempTree tmp_{"tarvo-recorder"};
  const std::string dir_ = tmp_.path();
  const std::string repo_ = dir_ + "/repo";
};

// out/previous does not exist here, so there is no delta to count: only the totals are filled and
// Initial is set.
TEST_F(RecorderTest, FirstSnapshotIsAnInitialRevisionWithItsContents) {
  const std::string hist = dir_ + "/hist";
  SnapshotRecord rec = Current(dir_ + "/out");
  rec.Parents = [] { return std::vector<std::string>{"p1", "p2"}; };
  rec.Repos = [] { return std::vector<RepoRef>{{"api", "c1", true}, {"web", "", false}}; };
  Recorder r(Options(hist));

  ::testing::internal::CaptureStderr();
  r.Record(rec);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("[history] recorded history revision bbbbbbb (initial: 3 facts, 2 findings)\n"));

  const std::vector<Entry> entries = Log(hist);
  ASSERT_EQ(entries.size(), 1u);
  const Entry& e = entries[0];
  EXPECT_EQ(e.ID, kSecondID);
  EXPECT_EQ(e.Repo, facts::RepoIdentity(rec.Meta));
  EXPECT_EQ(e.At, "2026-01-02T10:00:00Z");
  EXPECT_EQ(e.Epoch, Epoch(rec.Meta));
  ASSERT_TRUE(e.Git.has_value());
  EXPECT_EQ(e.Git->commit, rec.Meta.git->commit);
  EXPECT_EQ(e.Parents, (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(e.Repos, (std::vector<RepoRef>{{"api", "c1", true}, {"web", "", false}}));
  EXPECT_TRUE(e.Refs.empty());
  EXPECT_TRUE(e.Origin.empty());
  Summary want;
  want.FactCount = 3;
  want.InsightCount = 2;
  want.Initial = true;
  EXPECT_EQ(e.Summary, want);

  // The stored fact lines are facts.jsonl as written.
  ASSERT_TRUE(e.Blob.has_value());
  auto stored = LoadLines(hist, e.Blob->Segment, e.Blob->Member);
  ASSERT_TRUE(stored.ok()) << stored.error().message();
  auto read = readSharedLines(rec.FactsPath);
  ASSERT_TRUE(read.ok());
  std::vector<std::string> written = toStrings((*read)->lines);
  // The stored lines are expected in sorted order, whatever order the file has them in, so the
  // file's lines are sorted before the comparison.
  std::sort(written.begin(), written.end());
  EXPECT_EQ(stored->FactLines, written);
  EXPECT_EQ(stored->InsightLines.size(), 2u);
  EXPECT_EQ(stored->Last.Receipt.snapshot_id, kSecondID);
}

// A revision is compressed while the digest of its facts is worked out,
// its header last: whether one slice, many slices or several members, the
// file is the gzip of its image with that digest in place, and it loads.
TEST_F(RecorderTest, ARevisionCompressedBeforeItsFactsHashCarriesIt) {
  for (const int facts_count : {3, 20000, 120000}) {
    SCOPED_TRACE(facts_count);
    const std::string out = dir_ + "/out" + std::to_string(facts_count);
    const std::string hist = dir_ + "/hist" + std::to_string(facts_count);
    std::vector<facts::Fact> all;
    // i % 7 + 1 runs from 1 to 7 and is never 0, so every fact carries a complexity: i = 6 gives 7
    // and i = 7 gives 1 again.
    for (int i = 0; i < facts_count; ++i) all.push_back(MakeFact("symbol", "s" + std::to_string(i), i % 7 + 1));
    auto s = MakeSnapshot(MakeMeta(repo_, kSecondID, "2026-01-02T10:00:00Z"), all, {MakeFinding("finding x")});
    WriteSnapshotFiles(out, *s);
    Recorder r(Options(hist));
    r.Record(SnapshotRecord{repo_, s->meta, s, out + "/facts.jsonl", out + "/previous", {}, {}});

    const std::vector<Entry> entries = Log(hist);
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_TRUE(entries[0].Blob.has_value());
    // The replay checks the lines against the hash the file carries.
    auto stored = LoadLines(hist, entries[0].Blob->Segment, entries[0].Blob->Member);
    ASSERT_TRUE(stored.ok()) << stored.error().message();
    EXPECT_EQ(stored->FactLines.size(), static_cast<size_t>(facts_count));

    auto file = base::read_file(RevisionPath(hist, entries[0].Blob->Segment, entries[0].Blob->Member));
    ASSERT_TRUE(file.ok());
    auto image = gzipDecompress(*file);
    ASSERT_TRUE(image.ok());
    auto facts_text = base::read_file(out + "/facts.jsonl");
    ASSERT_TRUE(facts_text.ok());
    base::Sha256 h;
    h.update(*facts_text);
    // The expected hash is worked out from the file's real bytes, not taken from the meta's
    // output_hashes, whose "sha256:f-..." value would not match. The line feeds on both sides pin
    // it to a line of its own.
    EXPECT_THAT(*image, HasSubstr("\nfacts sha256:" + h.finish_hex() + "\n"));
    // Compressing the whole image in one go must give the bytes on disk, so the way the recorder
    // split the work leaves no trace in the file.
    auto again = gzipCompress(*image);
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(*again == *file) << "compressed at once, the image gives other bytes";
  }
}

// The engine may hand over the lines it wrote instead of the file: the
// revision is the one a read of the file back gives, byte for byte, in
// one slice, many slices and several members, and the file is not read.
TEST_F(RecorderTest, LinesHandedOverRecordTheRevisionOfTheFileReadBack) {
  for (const int facts_count : {3, 20000, 120000}) {
    SCOPED_TRACE(facts_count);
    const std::string out = dir_ + "/lines" + std::to_string(facts_count);
    std::vector<facts::Fact> all;
    for (int i = 0; i < facts_count; ++i) all.push_back(MakeFact("symbol", "s" + std::to_string(i), i % 7 + 1));
    auto s = MakeSnapshot(MakeMeta(repo_, kSecondID, "2026-01-02T10:00:00Z"), all, {MakeFinding("finding x")});
    WriteSnapshotFiles(out, *s);
    // Text and views live in one object because the views point into the text and must not outlive
    // it.
    struct Held {
      std::string text;
      std::vector<std::string_view> lines;
    };
    auto held = std::make_shared<Held>();
    held->text = *base::read_file(out + "/facts.jsonl");
    // Each step takes one line and drops its line feed. The text has to end in a line feed:
    // without one, find gives npos, npos + 1 wraps to 0 and rest would stop shrinking.
    for (std::string_view rest = held->text; !rest.empty();) {
      const size_t nl = rest.find('\n');
      held->lines.push_back(rest.substr(0, nl));
      rest.remove_prefix(nl + 1);
    }

    const std::string read_back = out + "/hist-read", handed = out + "/hist-handed";
    Recorder(Options(read_back)).Record(SnapshotRecord{repo_, s->meta, s, out + "/facts.jsonl", out + "/previous", {}, {}});
    // The facts path names a file that does not exist, so any attempt to read it back would log a
    // warning, and the check on stderr below would catch it.
    SnapshotRecord rec{repo_, s->meta, s, out + "/missing.jsonl", out + "/previous", {}, {}};
    // The pointer refers to the lines but shares ownership of the whole Held, so the text stays
    // alive as long as the recorder keeps the lines.
    rec.FactLines = std::shared_ptr<const std::vector<std::string_view>>(held, &held->lines);
    ::testing::internal::CaptureStderr();
    Recorder(Options(handed)).Record(rec);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), Not(HasSubstr("warning")));

    const std::vector<Entry> want = Log(read_back), got = Log(handed);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(want.size(), 1u);
    ASSERT_TRUE(got[0].Blob.has_value());
    EXPECT_EQ(got[0].Blob, want[0].Blob);
    auto a = base::read_file(RevisionPath(read_back, want[0].Blob->Segment, want[0].Blob->Member));
    auto b = base::read_file(RevisionPath(handed, got[0].Blob->Segment, got[0].Blob->Member));
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_TRUE(*a == *b) << "the handed lines give another revision";
  }
}

// The members of a union record one facts.jsonl text at once, each into
// the history beside it; a member whose other files could not be written
// works its revision out and stores nothing.
TEST_F(RecorderTest, MembersOfAUnionRecordAtOnceAndAFailedWriteStoresNothing) {
  // All members copy this record's meta, so they carry the same recorded facts hash and can share
  // one read of the file. Their roots differ, so the lock that orders the records of one history
  // does not hold them apart.
  const SnapshotRecord base = Current(dir_ + "/out");
  Recorder r(Options("hist"));
  constexpr int kMembers = 4;
  std::vector<SnapshotRecord> recs(kMembers, base);
  // Sized before the threads start and never resized. Each thread writes only its own element, so
  // the counters need no lock.
  std::vector<int> asked(kMembers, 0);
  for (int i = 0; i < kMembers; ++i) {
    recs[i].RepoPath = dir_ + "/member" + std::to_string(i);
    recs[i].Meta.repo_path = recs[i].RepoPath;
    recs[i].Proceed = [&asked, i] {
      ++asked[i];
      return i != 2;
    };
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < kMembers; ++i) threads.emplace_back([&r, &recs, i] { r.Record(recs[i]); });
  for (std::thread& t : threads) t.join();

  auto read = readSharedLines(base.FactsPath);
  ASSERT_TRUE(read.ok());
  std::vector<std::string> written = toStrings((*read)->lines);
  std::sort(written.begin(), written.end());
  for (int i = 0; i < kMembers; ++i) {
    SCOPED_TRACE(recs[i].RepoPath);
    // Member 2 is asked once too: the question comes after the summary and contents are worked out
    // and just before anything is appended, which is why its history directory does not even
    // exist.
    EXPECT_EQ(asked[i], 1);
    const std::string hist = recs[i].RepoPath + "/hist";
    if (i == 2) {
      EXPECT_FALSE(fs::exists(hist));
      continue;
    }
    const std::vector<Entry> entries = Log(hist);
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_TRUE(entries[0].Blob.has_value());
    auto stored = LoadLines(hist, entries[0].Blob->Segment, entries[0].Blob->Member);
    ASSERT_TRUE(stored.ok()) << stored.error().message();
    EXPECT_EQ(stored->FactLines, written);
    // The fact lines may be shared, but the receipt comes from each record's own meta, so every
    // history names its own repository.
    EXPECT_EQ(stored->Last.Receipt.repo_path, recs[i].RepoPath);
  }
  // Asked again, the member that stored nothing records its revision.
  recs[2].Proceed = {};
  // A refused record returns before the recorder remembers its id, so the same Recorder does not
  // take this for a repeat.
  r.Record(recs[2]);
  EXPECT_EQ(Log(recs[2].RepoPath + "/hist").size(), 1u);
}

// The summary against out/previous, for each way that directory can fall short.
TEST_F(RecorderTest, SummarisesTheDeltaAgainstThePreviousDirectory) {
  struct Case {
    std::string name;
    int files;            // of the previous snapshot
    std::string version;  // product version of the previous snapshot
    Summary want;
  };
  Summary full;
  full.FactsAdded = 1;    // d
  full.FactsRemoved = 1;  // c
  full.FactsChanged = 1;  // b's complexity
  full.EdgesAdded = 1;    // d calls a
  full.FindingsNew = 1;
  full.FindingsResolved = 1;
  // Net change per kind, added minus removed: d adds a route and c takes a symbol away. The change
  // to b does not count, and a kind that comes to 0 would be left out.
  full.ByKind = {{"route", 1}, {"symbol", -1}};
  full.FactCount = 3;
  full.InsightCount = 2;
  Summary no_insights = full;
  // Without the older insights.json the previous findings are taken as none, so x and z both count
  // as new and nothing can be resolved.
  no_insights.FindingsNew = 2;
  no_insights.FindingsResolved = 0;
  Summary other_version = full;
  // A different product version only marks the delta as not comparable; the counts are still
  // filled in.
  other_version.Incomparable = true;
  Summary initial;
  initial.FactCount = 3;
  initial.InsightCount = 2;
  initial.Initial = true;
  const Case cases[] = {
      {"complete", kAllFiles, "1.2.0", full},
      {"without_insights", kFactsFile | kMetaFile, "1.2.0", no_insights},
      {"other_version", kAllFiles, "1.1.0", other_version},
      {"without_facts", kInsightsFile | kMetaFile, "1.2.0", initial},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir_ + "/" + c.name;
    const SnapshotRecord rec = Current(out);
    WriteSnapshotFiles(rec.PreviousDir, *Previous(c.version), c.files);
    // Each case needs its own Recorder. The first three share the same ids and recorded hashes,
    // hence one summary key, and a common Recorder would answer the second and third with the
    // first one's summary.
    Recorder r(Options(out + "/hist"));
    ::testing::internal::CaptureStderr();
    r.Record(rec);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), Not(HasSubstr("warning")));
    const std::vector<Entry> entries = Log(out + "/hist");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Summary, c.want);
  }
}

// Unlike a missing directory, the previous side exists here and fails only once its facts are
// parsed. The totals are set before the delta is counted, so FactCount is still 3.
TEST_F(RecorderTest, ADeltaThatCannotBeCountedGivesAnInitialSummary) {
  const SnapshotRecord rec = Current(dir_ + "/out");
  WriteText(rec.PreviousDir + "/facts.jsonl", "{not json\n");
  Recorder r(Options(dir_ + "/hist"));
  ::testing::internal::CaptureStderr();
  r.Record(rec);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("[history] warning: could not summarize the delta against previous/: "));
  const std::vector<Entry> entries = Log(dir_ + "/hist");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].Summary.Initial);
  EXPECT_EQ(entries[0].Summary.FactCount, 3);
}

TEST_F(RecorderTest, TheSameSnapshotIsRecordedOnce) {
  const std::string hist = dir_ + "/hist";
  const SnapshotRecord rec = Current(dir_ + "/out");
  Recorder r(Options(hist));
  ::testing::internal::CaptureStderr();
  r.Record(rec);
  // This repeat is stopped by the id the Recorder remembers for the root; the new Recorder below
  // has no such memory and has to find the revision at the end of the log.
  r.Record(rec);
  // A new process finds it as the log's last revision and skips it quietly.
  Recorder(Options(hist)).Record(rec);
  const std::string log = ::testing::internal::GetCapturedStderr();
  // Equal positions mean the message appears at most once, since both searches also agree, on
  // npos, when it is absent. The single log entry checked below rules that out.
  EXPECT_EQ(log.find("recorded history revision"), log.rfind("recorded history revision"));
  EXPECT_THAT(log, Not(HasSubstr("warning")));
  EXPECT_EQ(Log(hist).size(), 1u);
}

// A run that changed nothing repeats the last revision: a new process skips
// it before reading anything back, so a facts.jsonl it could not read costs
// no warning, and a changed git state is still a revision of its own.
TEST_F(RecorderTest, ARepeatedRevisionIsSkippedBeforeAnythingIsRead) {
  const std::string hist = dir_ + "/hist";
  SnapshotRecord rec = Current(dir_ + "/out");
  Recorder(Options(hist)).Record(rec);
  fs::remove(rec.FactsPath);
  ::testing::internal::CaptureStderr();
  Recorder(Options(hist)).Record(rec);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(Log(hist).size(), 1u);

  rec.Meta.git = facts::GitInfo{};
  rec.Meta.git->commit = "c0ffee";
  ::testing::internal::CaptureStderr();
  // A new Recorder is needed: one that had already recorded this id would skip it on the id alone,
  // without looking at the git state. The facts file is still gone, so a warning is logged as
  // well, and only part of the output is matched.
  Recorder(Options(hist)).Record(rec);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("recorded history revision bbbbbbb"));
  EXPECT_EQ(Log(hist).size(), 2u);
}

// Two repositories whose histories lie beside them, handed the same pair of
// snapshots: the pair is counted once, so a previous facts.jsonl changed in
// between (its recorded hashes unchanged) does not show.
TEST_F(RecorderTest, APairOfSnapshotsIsSummarisedOncePerProcess) {
  const SnapshotRecord first = Current(dir_ + "/out");
  WriteSnapshotFiles(first.PreviousDir, *Previous());
  Recorder r(Options("hist"));
  r.Record(first);
  // With the previous facts emptied, a fresh count would find nothing removed. The second entry
  // still showing 1 removed, for c, proves that its summary came from the cache.
  WriteText(first.PreviousDir + "/facts.jsonl", "");
  SnapshotRecord second = first;
  // Another RepoPath gives another root, so the record is not skipped as a repeat, while the ids
  // and hashes that make up the summary key stay the same.
  second.RepoPath = dir_ + "/other";
  r.Record(second);
  const std::vector<Entry> a = Log(first.RepoPath + "/hist"), b = Log(second.RepoPath + "/hist");
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(a[0].Summary.FactsRemoved, 1);
  EXPECT_EQ(b[0].Summary, a[0].Summary);
}

TEST_F(RecorderTest, WithoutContentsStorageTheEntryHasNoBlob) {
  const std::string hist = dir_ + "/hist";
  RecorderOptions o = Options(hist);
  o.Blobs = false;
  Recorder(o).Record(Current(dir_ + "/out"));
  const std::vector<Entry> entries = Log(hist);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(entries[0].Blob.has_value());
  EXPECT_FALSE(fs::exists(hist + "/seg"));
}

// Losing the contents does not lose the revision: the entry is appended with its summary and
// without a blob, so both the warning and the success message are logged.
TEST_F(RecorderTest, AFactsFileGoneBeforeTheReadBackIsRecordedWithoutContents) {
  const std::string hist = dir_ + "/hist";
  const SnapshotRecord rec = Current(dir_ + "/out");
  fs::remove(rec.FactsPath);
  Recorder r(Options(hist));
  ::testing::internal::CaptureStderr();
  r.Record(rec);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("[history] warning: could not read " + rec.FactsPath + " back for the history: "));
  EXPECT_THAT(log, HasSubstr("[history] recorded history revision bbbbbbb"));
  const std::vector<Entry> entries = Log(hist);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(entries[0].Blob.has_value());
}

TEST_F(RecorderTest, AFailingHistoryDirIsLoggedAndTriedAgainLater) {
  // A regular file in place of a parent directory keeps the history directory from being created,
  // so the append fails.
  const std::string blocker = dir_ + "/blocker";
  WriteText(blocker, "a file where the history's parent should be");
  const std::string hist = blocker + "/hist";
  const SnapshotRecord rec = Current(dir_ + "/out");
  Recorder r(Options(hist));
  ::testing::internal::CaptureStderr();
  r.Record(rec);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("[history] warning: could not record history: "));

  fs::remove(blocker);
  ::testing::internal::CaptureStderr();
  // The same Recorder tries again because it remembers an id only after the append has succeeded.
  r.Record(rec);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("recorded history revision bbbbbbb"));
  EXPECT_EQ(Log(hist).size(), 1u);
}

TEST_F(RecorderTest, RecordsWithoutASnapshotOrAnIdAreIgnored) {
  const std::string hist = dir_ + "/hist";
  SnapshotRecord rec = Current(dir_ + "/out");
  Recorder r(Options(hist));
  SnapshotRecord no_snapshot = rec;
  no_snapshot.Snapshot = nullptr;
  r.Record(no_snapshot);
  SnapshotRecord no_id = rec;
  // A root with nothing recorded yet counts as having an empty last id, so an empty id compares
  // equal to it and is dropped like a repeat.
  no_id.Meta.snapshot_id.clear();
  r.Record(no_id);
  EXPECT_FALSE(fs::exists(hist));
}

// The lines of a file, as views of its bytes; the file's digest is their
// hash only when the file is exactly its lines, each ended by a line feed.
TEST(ReadSharedLines, KeepsEveryNonEmptyLineAsWritten) {
  const base::TempTree tree("tarvo-readlines");
  const std::string& dir = tree.path();
  auto digest = [](std::string_view text) {
    base::Sha256 h;
    h.update(text);
    return "sha256:" + h.finish_hex();
  };
  struct Case {
    std::string text;
    std::vector<std::string> want;
    bool exact;
  };
  // Only the "\r" right before a line feed is taken off, so "x\ry" is kept whole and its file is
  // still exact. Spaces count as content. Dropped empty lines, a removed "\r" or a last line
  // without its line feed each make the file inexact, while an empty file is exact with no lines.
  const Case cases[] = {
      {"", {}, true},
      {"a\nb\n", {"a", "b"}, true},
      {"a\r\nb\r\n", {"a", "b"}, false},
      {"\n\na\n\n", {"a"}, false},
      {"  a \nlast", {"  a ", "last"}, false},
      {"x\ry\n", {"x\ry"}, true},
  };
  auto read = [&](const std::string& path) -> base::Result<std::vector<std::string>> {
    auto lines = readSharedLines(path);
    if (!lines) return lines.error();
    return toStrings((*lines)->lines);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    WriteText(dir + "/f", c.text);
    auto lines = readSharedLines(dir + "/f");
    ASSERT_TRUE(lines.ok()) << lines.error().message();
    EXPECT_EQ(toStrings((*lines)->lines), c.want);
    EXPECT_EQ((*lines)->exact, c.exact);
    // The digest covers the file's bytes as they are, exact or not; only for an exact file does
    // hashing the lines give the same value.
    EXPECT_EQ((*lines)->digest.get(), digest(c.text));
    if (c.exact) {
      EXPECT_EQ((*lines)->digest.get(), hashLineViews((*lines)->lines));
    }
  }

  // Lines span the reads; a line past the buffer's limit is an error.
  const std::string wide(3 << 20, 'w');
  WriteText(dir + "/f", "a\n" + wide + "\nb");
  auto lines = read(dir + "/f");
  ASSERT_TRUE(lines.ok());
  EXPECT_EQ(*lines, (std::vector<std::string>{"a", wide, "b"}));
  // 10 << 20 is 10,485,760 bytes, the limit itself. The line feed has to fit too, so the longest
  // line accepted is one byte shorter and this one is refused.
  WriteText(dir + "/f", "a\n" + std::string(10 << 20, 'w') + "\n");
  EXPECT_FALSE(read(dir + "/f").ok());
  EXPECT_FALSE(read(dir + "/missing").ok());

  // A large file is read in pieces: lines that cross a piece's edge, "\r\n"
  // and empty lines there, a long line and an unterminated last line come
  // out as a reading in turn gives them.
  std::string text;
  std::vector<std::string> want;
  // Just over 40 MiB makes three pieces, starting at 0, 16 and 32 MiB, the last one short.
  for (int i = 0; text.size() < (size_t{40} << 20); ++i) {
    std::string line = "line " + std::to_string(i) + std::string(static_cast<size_t>(i % 300), 'x');
    if (i % 7 == 0) line += "\r";
    // This line begins about 16.05 million bytes in and is over 3 MiB long, so it runs across the
    // first piece edge at 16,777,216.
    if (i == 100'000) line += std::string(3 << 20, 'l');
    text += line + "\n";
    if (i % 11 == 0) text += "\n";
    // The "\r" is taken off only after the line has gone into the text, so the file has it and the
    // expected line does not. The extra line feeds above add nothing to want, since empty lines
    // are dropped.
    if (line.back() == '\r') line.pop_back();
    want.push_back(std::move(line));
  }
  text += "last";
  want.push_back("last");
  WriteText(dir + "/f", text);
  lines = read(dir + "/f");
  ASSERT_TRUE(lines.ok()) << lines.error().message();
  EXPECT_EQ(lines->size(), want.size());
  EXPECT_TRUE(*lines == want);
  // The text ends in "last" with no line feed, so the added bytes lengthen that line to 10,485,764
  // bytes, past the limit.
  WriteText(dir + "/f", text + std::string(10 << 20, 'w'));
  EXPECT_FALSE(read(dir + "/f").ok());
}

}  // namespace
}  // namespace tarvo::history::recorder_testing
