/*
 * Exercises the merge of local entries with store records, the choice of repository and the
 * reading of a revision's lines. The first tests fill a Share by hand, which is enough for merging
 * and ordering; the last one pushes payloads into a store on disk and opens it, so that its
 * payloads can be loaded, pruned, lost or altered. Local and store contents differ where both
 * exist, so an assertion can tell which side answered.
 */
#include "pkg/history/union.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pkg/history/blobs.h"
#include "pkg/history/gzip.h"
#include "pkg/history/patch.h"
#include "pkg/history/share_fixture.h"
#include "pkg/history/topology_fixture.h"

namespace tarvo::history {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::HistoryTempDir;

// Leaves Blob and Git unset, so a test that needs stored contents must add the reference itself.
Entry UnionLocal(std::string id, std::string at, int64_t seq, std::string origin = "") {
  Entry e;
  e.ID = std::move(id);
  e.Repo = "shop";
  e.At = std::move(at);
  e.Seq = seq;
  e.Origin = std::move(origin);
  return e;
}

// The line takes the place of a sequence number when revisions known only from the store are
// sorted.
ShareRecord UnionRecord(std::string id, std::string at, std::string source, int64_t line, std::string repo = "shop") {
  ShareRecord r;
  r.Kind = "revision";
  r.ID = std::move(id);
  r.At = std::move(at);
  r.Source = std::move(source);
  r.Line = line;
  r.Repo = std::move(repo);
  return r;
}

std::vector<std::string> UnionIDs(const std::vector<UnionRevision>& u) {
  std::vector<std::string> out;
  for (const auto& r : u) out.push_back(r.Entry.ID);
  return out;
}

constexpr const char* kUnionT1 = "2024-05-01T10:00:00Z";
constexpr const char* kUnionT2 = "2024-05-01T11:00:00Z";

TEST(BuildUnion, MergesLocalEntriesWithStoreRecordsByID) {
  Share share;
  share.Dir = "/shared";
  // Shares its id with the first record in the store below, so it adds the origin store:m2 but
  // must not replace m1's record.
  ShareRecord pushed_by_m2 = UnionRecord("sha256:a", kUnionT1, "m2", 1);
  pushed_by_m2.Payload = "sha256:from-m2";
  ShareRecord store_only = UnionRecord("sha256:x", kUnionT2, "m1", 2);
  // These fields have no local counterpart; the checks on x below show that they reach the entry
  // built from the record.
  store_only.Epoch = "0123456789ab";
  store_only.Git.emplace();
  store_only.Git->commit = "c0ffee";
  store_only.Summary.emplace();
  store_only.Summary->FactsAdded = 4;
  // The order matters: m1's record of sha256:a stands before m2's, which decides both the order of
  // the origins and the record kept. The last record belongs to another repository and must stay
  // out of the union for shop.
  share.Records = {UnionRecord("sha256:a", kUnionT1, "m1", 1), store_only, pushed_by_m2,
                   UnionRecord("sha256:other", kUnionT1, "m1", 3, "elsewhere")};

  const std::vector<Entry> local = {
      UnionLocal("sha256:a", kUnionT1, 1), UnionLocal("sha256:a", kUnionT1, 2),  // a repeated id: the first wins
      UnionLocal("", kUnionT1, 3),                                               // entries without an id never merge
      UnionLocal("", kUnionT1, 4),         UnionLocal("sha256:p", kUnionT1, 5, "m3"),
  };
  auto u = BuildUnion(local, &share, "shop");

  // The entries at the first instant with no origin come first, by sequence 1, 3 and 4; then
  // sha256:p with origin m3, and sha256:x an hour later.
  EXPECT_THAT(UnionIDs(u), ElementsAre("sha256:a", "", "", "sha256:p", "sha256:x"));
  EXPECT_THAT(u[0].Origins, ElementsAre("local", "store:m1", "store:m2"));
  EXPECT_TRUE(u[0].Local);
  ASSERT_TRUE(u[0].Record.has_value());
  EXPECT_EQ(u[0].Record->Source, "m1");
  // Sequence 1 shows that the first of the two entries with this id was kept.
  EXPECT_EQ(u[0].Entry.Seq, 1);
  EXPECT_EQ(u[1].Entry.Seq, 3);
  EXPECT_EQ(u[2].Entry.Seq, 4);
  EXPECT_THAT(u[3].Origins, ElementsAre("local (pulled from m3)"));
  EXPECT_FALSE(u[3].Record.has_value());

  const UnionRevision& x = u[4];
  EXPECT_FALSE(x.Local);
  EXPECT_THAT(x.Origins, ElementsAre("store:m1"));
  ASSERT_TRUE(x.Record.has_value());
  EXPECT_EQ(x.Entry.Origin, "m1");
  EXPECT_EQ(x.Entry.Repo, "shop");
  EXPECT_EQ(x.Entry.Epoch, "0123456789ab");
  EXPECT_EQ(x.Entry.Commit(), "c0ffee");
  EXPECT_EQ(x.Entry.Summary.FactsAdded, 4);
  EXPECT_EQ(x.Entry.Seq, 0);
  EXPECT_FALSE(x.Entry.Blob.has_value());

  // Without a repository every repository's records come in.
  EXPECT_EQ(BuildUnion({}, &share, "").size(), 3u);
  // With no store, sha256:x disappears and the local entries keep their order.
  EXPECT_THAT(UnionIDs(BuildUnion(local, nullptr, "shop")), ElementsAre("sha256:a", "", "", "sha256:p"));
}

TEST(BuildUnion, OrdersByInstantThenOriginLocalitySequenceAndID) {
  Share share;
  share.Records = {
      UnionRecord("sha256:s12", kUnionT1, "m1", 12), UnionRecord("sha256:s5", kUnionT1, "m1", 5),
      UnionRecord("sha256:late", "2024-05-01T13:30:00+02:00", "m0", 1),  // 11:30Z
  };
  const std::vector<Entry> local = {
      UnionLocal("sha256:pulled", kUnionT1, 9, "m1"),
      UnionLocal("sha256:mine-b", kUnionT1, 8),
      UnionLocal("sha256:mine-a", kUnionT1, 8),
      UnionLocal("sha256:noon", "2024-05-01T12:00:00+02:00", 1),  // 10:00Z: the instant counts, not the text
      UnionLocal("sha256:hand-b", "yesterday", 2),
      UnionLocal("sha256:hand-a", "last week", 3),
  };
  EXPECT_THAT(
      UnionIDs(BuildUnion(local, &share, "")),
      ElementsAre(
          // at 10:00Z: this machine's first, by seq, then by id; then source m1:
          // the pulled local revision before the store's, those by chain line
          "sha256:noon", "sha256:mine-a", "sha256:mine-b", "sha256:pulled", "sha256:s5", "sha256:s12", "sha256:late",
          // times that do not parse compare bytewise
          "sha256:hand-a", "sha256:hand-b"));
}

TEST(UnionRepo, PrefersTheGivenThenTheLocalThenTheStoresOnlyRepository) {
  // Two records from different sources name the same repository, which must count as one.
  Share one;
  one.Dir = "/shared";
  one.Records = {UnionRecord("sha256:a", kUnionT1, "m1", 1, "shop"),
                 UnionRecord("sha256:b", kUnionT1, "m2", 1, "shop")};
  Share empty;
  empty.Dir = "/shared";
  // A record that names no repository does not count, so this store has a record and still offers
  // no repository.
  empty.Records = {UnionRecord("sha256:a", kUnionT1, "m1", 1, "")};
  Share two;
  two.Dir = "/shared";
  two.Records = {UnionRecord("sha256:a", kUnionT1, "m1", 1, "web"), UnionRecord("sha256:b", kUnionT1, "m1", 2, "api")};

  // The last entry loses its name below, so the search from the end has to pass over it and stop
  // at the second.
  std::vector<Entry> named = {UnionLocal("sha256:1", kUnionT1, 1), UnionLocal("sha256:2", kUnionT1, 2),
                              UnionLocal("sha256:3", kUnionT1, 3)};
  named[0].Repo = "first";
  named[1].Repo = "last";
  named[2].Repo = "";

  struct Case {
    const char* name;
    std::vector<Entry> local;
    const Share* share;
    std::string repo;
    std::string want;
  };
  // The store with two repositories would be an error if it were consulted, so the first two cases
  // also show that a given or local name is enough.
  const Case cases[] = {
      {"given", named, &two, "given", "given"},
      {"last local entry naming one", named, &two, "", "last"},
      {"nothing without a store", {}, nullptr, "", ""},
      {"the store's only repository", {}, &one, "", "shop"},
  };
  for (const auto& c : cases) {
    auto got = UnionRepo(c.local, c.share, c.repo);
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.name;
  }

  auto none = UnionRepo({}, &empty, "");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "the store at /shared holds no revisions");
  auto many = UnionRepo({}, &two, "");
  // The message lists api before web although the records come the other way round.
  ASSERT_FALSE(many.ok());
  EXPECT_EQ(many.error().message(),
            "cannot tell which repository is meant: the local history is empty and the store holds 2 (api, web). "
            "Snapshot the repository once so its identity is recorded, or pass --repo");
}

// A local history whose segment 1 holds one member with the given lines.
void WriteFirstMember(const std::string& root, std::vector<std::string> facts, std::vector<std::string> insights) {
  Revision rev;
  // The hash has to be taken before the facts are moved into the revision.
  rev.FactsHash = HashLines(facts);
  rev.Facts.Add = std::move(facts);
  rev.Insights.Add = std::move(insights);
  std::string bytes;
  // A failed ASSERT returns from this helper only, which must return void for it; the calling test
  // goes on.
  ASSERT_TRUE(Encode(rev, bytes).ok());
  auto gz = gzipCompress(bytes);
  ASSERT_TRUE(gz.ok());
  // Segment 1, member 1 is the place that the blob references in these tests point to.
  HistoryTempDir::WriteAt(RevisionPath(root, 1, 1), *gz);
}

// Only the reference is set and no file is written, so the root passed to Lines decides whether
// the contents are found, gone or damaged.
UnionRevision LocalWithBlob() {
  UnionRevision r;
  r.Entry = UnionLocal("sha256:a", kUnionT1, 1);
  r.Entry.Blob = BlobRef{.Segment = 1, .Member = 1};
  r.Local = true;
  return r;
}

TEST(UnionLinesOf, ReadLocalContentsFirstAndTheStoreOnlyWhenTheyAreGone) {
  HistoryTempDir tmp;
  Share share;
  share.Dir = "/shared";  // holds no record: its loads fail with their own message
  const std::string from_store = "no revision a in the shared store at /shared";

  UnionRevision stored = LocalWithBlob();
  // With the record attached, Lines could turn to the store, whose load would fail; success below
  // therefore means that the local member was read.
  stored.Record = UnionRecord("sha256:a", kUnionT1, "m1", 1);
  WriteFirstMember(tmp.path(), {"f1", "f2"}, {"i1"});
  auto lines = stored.Lines(tmp.path(), &share);
  ASSERT_TRUE(lines.ok()) << lines.error().message();
  EXPECT_THAT(lines->FactLines, ElementsAre("f1", "f2"));
  EXPECT_THAT(lines->InsightLines, ElementsAre("i1"));

  HistoryTempDir gone;  // the segment was collected
  auto asked_store = stored.Lines(gone.path(), &share);
  ASSERT_FALSE(asked_store.ok());
  // The store's own message, rather than kErrContentsGone, proves that the store was asked.
  EXPECT_EQ(asked_store.error().message(), from_store);
  auto no_store = stored.Lines(gone.path(), nullptr);
  ASSERT_FALSE(no_store.ok());
  // With no store to ask, the same revision ends at the plain error for contents that are gone.
  EXPECT_TRUE(no_store.error().is(kErrContentsGone));

  HistoryTempDir damaged;
  // A file exists at the member's path but cannot be decompressed. Both a store and a record are
  // at hand, so the checks below show that damage does not lead to the store.
  HistoryTempDir::WriteAt(RevisionPath(damaged.path(), 1, 1), "not gzip");
  auto broken = stored.Lines(damaged.path(), &share);
  ASSERT_FALSE(broken.ok());
  EXPECT_FALSE(broken.error().is(kErrContentsGone));
  EXPECT_THAT(broken.error().message(), ::testing::Not(HasSubstr("shared store")));

  UnionRevision store_only;
  // Neither local nor with a blob, although tmp does hold a readable member.
  store_only.Record = UnionRecord("sha256:a", kUnionT1, "m1", 1);
  auto from_record = store_only.Lines(tmp.path(), &share);
  ASSERT_FALSE(from_record.ok());
  EXPECT_EQ(from_record.error().message(), from_store);  // local contents are not consulted

  UnionRevision nowhere = LocalWithBlob();
  // Without a blob and without a record, neither branch of Lines applies, even with a store given.
  nowhere.Entry.Blob.reset();
  auto unstored = nowhere.Lines(tmp.path(), &share);
  ASSERT_FALSE(unstored.ok());
  EXPECT_TRUE(unstored.error().is(kErrContentsGone));
}

TEST(UnionOverAStore, StoreOnlyRevisionsReadTheirLinesFromThePayload) {
  HistoryTempDir root;
  HistoryTempDir dir;
  testing::ShareStoreFixture store(dir.path());
  using testing::ShareTestID;
  using testing::ShareTestPayload;
  const std::string a = ShareTestID("a");
  const std::string b = ShareTestID("b");
  const std::string x = ShareTestID("x");
  const std::string pruned = ShareTestID("pruned");
  const std::string lost = ShareTestID("lost");
  const std::string bent = ShareTestID("bent");

  // Both sources push the same revision, which must come out as one with two store origins; b is
  // pushed by m1 alone.
  store.PushRevision("m1", ShareTestPayload(a, "shop", {"f1", "f2"}, {"i1"}), kUnionT1);
  store.PushRevision("m2", ShareTestPayload(a, "shop", {"f1", "f2"}, {"i1"}), kUnionT1);
  store.PushRevision("m1", ShareTestPayload(b, "shop", {"fb"}), kUnionT1);
  store.PushRevision("m2", ShareTestPayload(x, "shop", {"fx2", "fx1"}, {"ix"}), kUnionT2);
  store.PushRevision("m2", ShareTestPayload(pruned, "shop", {}), kUnionT2);
  store.PushRevision("m2", ShareTestPayload(lost, "shop", {}), kUnionT2);
  store.PushRevision("m2", ShareTestPayload(bent, "shop", {"fy"}), kUnionT2);
  store.PushRevision("m2", ShareTestPayload(ShareTestID("web"), "web", {}), kUnionT2);
  // Two payload files are removed, but only this one has its pruning recorded first. That
  // difference separates kErrPruned from kErrGap below.
  store.Prune("m2", {pruned}, "2024-05-01T12:00:00Z", "keep-last 4");
  std::filesystem::remove(ShareEntryPath(dir.path(), pruned));
  std::filesystem::remove(ShareEntryPath(dir.path(), lost));
  store.PutPayload(ShareTestPayload(bent, "shop", {"fy", "fz"}));  // altered after it was recorded

  auto share = OpenShare(dir.path());
  ASSERT_TRUE(share.ok()) << share.error().message();
  // Both revisions are known locally, but only the first gets a blob; the second has to read its
  // lines from the store.
  std::vector<Entry> local = {UnionLocal(a, kUnionT1, 1), UnionLocal(b, kUnionT1, 2)};
  local[0].Blob = BlobRef{.Segment = 1, .Member = 1};
  // The text differs from the f1 and f2 that the store holds for the same revision, so the result
  // reveals its source.
  WriteFirstMember(root.path(), {"local-1"}, {});

  auto u = BuildUnion(local, &*share, "shop");
  // The last four share an instant and an origin, so their records' lines order them as they were
  // pushed; the revision of web is filtered out.
  ASSERT_THAT(UnionIDs(u), ElementsAre(a, b, x, pruned, lost, bent));
  EXPECT_THAT(u[0].Origins, ElementsAre("local", "store:m1", "store:m2"));
  EXPECT_THAT(u[1].Origins, ElementsAre("local", "store:m1"));
  EXPECT_THAT(u[2].Origins, ElementsAre("store:m2"));
  EXPECT_EQ(u[2].Entry.Origin, "m2");
  EXPECT_EQ(u[2].Entry.Epoch, "0123456789ab");

  // The indices follow the sorted order checked above: 0 is a, 1 is b, 2 is x, then pruned, lost
  // and bent.
  auto lines = [&](size_t i) { return u[i].Lines(root.path(), &*share); };
  auto own = lines(0);  // stored locally: the local contents win
  ASSERT_TRUE(own.ok()) << own.error().message();
  EXPECT_THAT(own->FactLines, ElementsAre("local-1"));
  auto without_blob = lines(1);  // known locally, contents only in the store
  ASSERT_TRUE(without_blob.ok()) << without_blob.error().message();
  EXPECT_THAT(without_blob->FactLines, ElementsAre("fb"));
  auto store_only = lines(2);
  ASSERT_TRUE(store_only.ok()) << store_only.error().message();
  EXPECT_THAT(store_only->FactLines, ElementsAre("fx2", "fx1"));  // in stored order
  EXPECT_THAT(store_only->InsightLines, ElementsAre("ix"));

  auto gone = lines(3);
  ASSERT_FALSE(gone.ok());
  EXPECT_TRUE(gone.error().is(kErrPruned));
  auto missing = lines(4);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().is(kErrGap));
  auto tampered = lines(5);
  ASSERT_FALSE(tampered.ok());
  // The payload now has an extra line fz, so it no longer matches what was recorded and is refused
  // instead of returned.
  EXPECT_TRUE(tampered.error().is(kErrTampered));

  // The local contents gone: the store answers for a revision it holds.
  HistoryTempDir collected;
  // An empty root makes the blob reference of a lead nowhere, and its record then yields f1 and f2
  // in place of local-1.
  auto fallback = u[0].Lines(collected.path(), &*share);
  ASSERT_TRUE(fallback.ok()) << fallback.error().message();
  EXPECT_THAT(fallback->FactLines, ElementsAre("f1", "f2"));
}

}  // namespace
}  // namespace tarvo::history
