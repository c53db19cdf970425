/*
 * Tests the search that tells at which stored revision a matching line appeared or went away. Two
 * tests check matching and counting by themselves; the others write gzipped revision files into a
 * temporary history root, walk the entries with BlameLines or BlameUnion and check the events. The
 * fixture turns whole images into a chain of patches, so a later member can be read only through
 * the ones before it. One test adds a shared store, whose revisions are merged with the local ones
 * by BuildUnion before the walk.
 */
#include "pkg/history/blame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "internal/base/json_writer.h"
#include "internal/base/temp_tree_test.h"
#include "pkg/history/blobs.h"
#include "pkg/history/gzip.h"
#include "pkg/history/patch.h"
#include "pkg/history/share_fixture.h"
#include "pkg/history/topology_fixture.h"

namespace tarvo::history::blame_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Image = std::vector<std::string>;

// The name is pasted in without JSON escaping, so pass only names that need none; a quote or
// backslash would break the line.
std::string serviceLine(std::string_view name) {
  return R"({"kind":"service","name":")" + std::string(name) + R"("})";
}

// A history root whose segments are written the way the writer stores
// them, with one committed entry per member.
class BlameTest : public ::testing::Test {
 protected:
  // Segment s reaching each fact image (and finding image) in turn; the
  // entries come back in member order.
  std::vector<Entry> writeSegment(int64_t segment, const std::vector<Image>& facts,
                                  const std::vector<Image>& findings = {}) {
    // Both previous images start empty, so the first member's patch adds its whole image and later
    // members store just the difference.
    std::vector<Entry> out;
    Image prevFacts;
    Image prevFindings;
    for (size_t i = 0; i < facts.size(); ++i) {
      Image f = facts[i];
      // Findings are optional per member: a missing image counts as empty, so a list shorter than
      // facts makes the next member delete the findings of the one before.
      Image in = i < findings.size() ? findings[i] : Image{};
      // The patches and the hash are taken from sorted copies, so a test may list its lines in any
      // order. Duplicates stay, since the searches count them.
      std::sort(f.begin(), f.end());
      std::sort(in.begin(), in.end());
      Revision r;
      // The first member has no parent. From the second on, the parent is the hash of the sorted
      // image before it, so prevFacts must not be replaced until the revision is complete.
      if (i > 0) r.Parent = HashLines(prevFacts);
      r.FactsHash = HashLines(f);
      r.Facts = ComputePatch(prevFacts, f);
      r.Insights = ComputePatch(prevFindings, in);
      // Members count from 1 because a replay reads files 1 up to the wanted member; member 0 is
      // refused.
      const int64_t member = static_cast<int64_t>(i + 1);
      writeMember(segment, member, r);
      out.push_back(entryFor(segment, member));
      prevFacts = std::move(f);
      prevFindings = std::move(in);
    }
    return out;
  }

  // Replaces a file that already exists, which lets a test swap a good member for a bad one. The
  // stream is a temporary, so the file is flushed and closed before the next statement. A failed
  // ASSERT leaves only this method, and writeSegment would carry on.
  void writeMember(int64_t segment, int64_t member, const Revision& r) {
    std::string bytes;
    ASSERT_TRUE(Encode(r, bytes).ok());
    std::filesystem::create_directories(SegmentDir(root_, segment));
    std::ofstream(RevisionPath(root_, segment, member), std::ios::binary) << *gzipCompress(bytes);
  }

  // Builds an entry without writing contents for it, so its blob may name a file that does not
  // exist.
  Entry entryFor(int64_t segment, int64_t member) {
    Entry e;
    ++seq_;
    // The digits are 4 for the segment, 3 for the member and 57 zeros, 64 in all. Segment 1 member
    // 3 starts with 0001003, the form the damage test expects in its error message.
    e.ID = fmt::format("sha256:{:04d}{:03d}{:057d}", segment, member, 0);
    e.Repo = "github.com/acme/shop";
    e.Seq = seq_;
    // The minute wraps: entry 60 gets 10:00, earlier than entry 1 at 10:01. Tests that depend on
    // time order must stay below that or set At themselves.
    e.At = fmt::format("2026-03-01T10:{:02d}:00Z", seq_ % 60);
    e.Epoch = "abcdef012345";
    e.Git = facts::GitInfo{};
    e.Git->commit = "c0ffee";
    e.Blob = BlobRef{segment, member};
    return e;
  }

  // Must stay declared before root_, which is initialised from its path.
  const base::TempTree tmp_{"tarvo-blame-test"};
  const std::string root_ = tmp_.path();
  // Runs on across segments, so entries from several writeSegment calls still get rising Seq
  // values.
  int64_t seq_ = 0;
};

TEST(BlameMatch, NeedleIsEscapedLikeTheStoredJSONAndFoldsCase) {
  struct Case {
    std::string pattern;
    std::string line;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"Map<K>", R"({"name":"map\u003ck\u003e"})", true},
      {"a&b", R"({"name":"A\u0026B"})", true},
      {"a&b", R"({"name":"a&b"})", false},
      {"INTERNAL/SERVER", R"({"file":"internal/server/x.go"})", true},
      {"internal/server", R"({"file":"INTERNAL/SERVER/x.go"})", true},
      {"\"kind\":\"module\"", R"({"kind":"module"})", true},
      {"internal/facts", R"({"file":"internal/fact"})", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lineMatches(c.line, canonicalNeedle(c.pattern)), c.matches) << c.pattern << " in " << c.line;
  }
  EXPECT_EQ(canonicalNeedle("<A>&"), "\\u003ca\\u003e\\u0026");
}

TEST(BlameMatch, DeltaCountsOccurrences) {
  // From prev to cur, a falls from 2 to 1 and is removed once, c rises from 0 to 2 and is added
  // twice, and b stays at 1 and gives nothing.
  const MatchCounts prev = {{"a", 2}, {"b", 1}};
  const MatchCounts cur = {{"a", 1}, {"c", 2}, {"b", 1}};
  const MatchDelta d = matchDelta(prev, cur);
  EXPECT_THAT(d.Added, ElementsAre("c", "c"));
  EXPECT_THAT(d.Removed, ElementsAre("a"));
  // The keys are whole lines in their own case, so XA and xa both match but are counted apart; in
  // byte order the capital comes first.
  EXPECT_THAT(matching({"xa", "xa", "y", "XA"}, "xa"), ElementsAre(std::pair<const std::string, int64_t>("XA", 1),
                                                                  std::pair<const std::string, int64_t>("xa", 2)));
}

TEST_F(BlameTest, StableMatchesGiveOneEventAtTheOldestRevision) {
  const Image shared = {serviceLine("cart-a"), serviceLine("cart-b"), serviceLine("cart-c")};
  Image second = shared;
  second.push_back(serviceLine("billing"));
  // The second member adds only a line that does not match, and the third has an empty patch, so
  // neither may give an event.
  auto entries = writeSegment(1, {shared, second, second});
  auto got = BlameLines(root_, entries, "CART", false, false);
  ASSERT_TRUE(got.ok()) << got.error().message();
  ASSERT_EQ(got->Events.size(), 1u);
  EXPECT_EQ(got->Events[0].Entry.ID, entries[0].ID);
  EXPECT_THAT(got->Events[0].Added, ElementsAre(shared[0], shared[1], shared[2]));
  EXPECT_THAT(got->Events[0].Origins, ElementsAre("local"));
  EXPECT_EQ(got->Scanned, 3);
  EXPECT_TRUE(got->Present());
  ASSERT_TRUE(got->Introduced().has_value());
  EXPECT_EQ(got->Introduced()->ID, entries[0].ID);
}

TEST_F(BlameTest, AppearancesRemovalsAndDuplicates) {
  const std::string dup = serviceLine("queue");
  auto entries = writeSegment(1, {{serviceLine("web")}, {serviceLine("web"), dup, dup}, {dup}, {}});
  // The origin affects only the label of the event; the contents are still read from the local
  // segment.
  entries[1].Origin = "laptop";
  auto got = BlameLines(root_, entries, "queue", false, false);
  ASSERT_TRUE(got.ok()) << got.error().message();
  // The match counts over the four members are 0, 2, 1, 0, so members 2, 3 and 4 give events and
  // member 1 gives none.
  ASSERT_EQ(got->Events.size(), 3u);
  EXPECT_THAT(got->Events[0].Added, ElementsAre(dup, dup));
  EXPECT_THAT(got->Events[0].Origins, ElementsAre("local (pulled from laptop)"));
  EXPECT_THAT(got->Events[1].Added, IsEmpty());
  EXPECT_THAT(got->Events[1].Removed, ElementsAre(dup));
  EXPECT_THAT(got->Events[2].Removed, ElementsAre(dup));
  EXPECT_FALSE(got->Present());
  EXPECT_EQ(got->Introduced()->ID, entries[1].ID);
}

TEST_F(BlameTest, UnreadableRevisionIsFoldedIntoTheNextReadableOne) {
  auto entries = writeSegment(1, {{serviceLine("a")}, {serviceLine("a"), serviceLine("ghost")}, {serviceLine("a")},
                                  {serviceLine("a"), serviceLine("late")}});
  // Only the entries lose their blobs. The member files stay on disk, and member 4 still needs
  // them, since its replay starts at member 1.
  entries[1].Blob.reset();  // contents gone: the line that appeared there is never seen
  entries[2].Blob.reset();
  auto got = BlameLines(root_, entries, "late", false, false);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->Skipped, 2);
  EXPECT_EQ(got->Scanned, 2);
  // Member 4 is compared with member 1, the last one read, so the two skipped entries give no
  // events of their own.
  ASSERT_EQ(got->Events.size(), 1u);
  EXPECT_EQ(got->Events[0].Entry.ID, entries[3].ID);
  EXPECT_THAT(got->Events[0].Added, ElementsAre(serviceLine("late")));
}

TEST_F(BlameTest, FirstStopsAtTheFirstAddition) {
  auto entries = writeSegment(1, {{serviceLine("a")}, {serviceLine("cart")}, {serviceLine("a")}, {serviceLine("cart")}});
  auto got = BlameLines(root_, entries, "cart", false, true);
  ASSERT_TRUE(got.ok()) << got.error().message();
  ASSERT_EQ(got->Events.size(), 1u);
  EXPECT_EQ(got->Events[0].Entry.ID, entries[1].ID);
  // The last argument ends the walk at the first event that adds a line. Members 3 and 4 would
  // change the count again, so 2 shows that they were not walked.
  EXPECT_EQ(got->Scanned, 2);
}

TEST_F(BlameTest, FindingsSearchTheFindingLines) {
  auto entries = writeSegment(1, {{serviceLine("cycle-a")}, {serviceLine("cycle-a")}},
                              {{}, {R"({"title":"Cycle between a and b"})"}});
  // The fourth argument chooses between fact lines and finding lines. The same pattern occurs in
  // both here, but from member 1 in the facts and from member 2 in the findings, so a mix-up would
  // name the wrong entry.
  auto facts = BlameLines(root_, entries, "cycle", false, false);
  auto findings = BlameLines(root_, entries, "cycle", true, false);
  ASSERT_TRUE(facts.ok() && findings.ok());
  ASSERT_EQ(facts->Events.size(), 1u);
  EXPECT_EQ(facts->Events[0].Entry.ID, entries[0].ID);
  ASSERT_EQ(findings->Events.size(), 1u);
  EXPECT_EQ(findings->Events[0].Entry.ID, entries[1].ID);
}

// The walk carries one segment's replay forward; whatever revisions it is
// given and in whatever order, it must answer as if each revision were read
// whole.
TEST_F(BlameTest, CarriedReplayMatchesWholeReads) {
  // A fixed seed gives the same images on every run, so a failure can be repeated.
  std::mt19937 rng(11);
  std::vector<Entry> all;
  for (int64_t segment : {1, 2}) {
    std::vector<Image> images;
    Image image;
    for (int i = 0; i < 30; ++i) {
      // For i = 3, 10, 17 and 24 the image stays as it was, which puts members with empty patches
      // in the chain.
      if (i % 7 != 3) {
        // Only 12 names exist while the image grows to 53 lines, so duplicates are certain and
        // counts matter, not just presence.
        for (int k = 0; k < 3; ++k) image.push_back(serviceLine("svc" + std::to_string(rng() % 12)));
        if (image.size() > 5) image.erase(image.begin() + static_cast<std::ptrdiff_t>(rng() % image.size()));
      }
      images.push_back(image);
    }
    auto entries = writeSegment(segment, images);
    all.insert(all.end(), entries.begin(), entries.end());
  }
  // Skip some members, and go back once to an earlier member of segment 1.
  std::vector<Entry> walked;
  for (size_t i = 0; i < all.size(); ++i) {
    // Drops 15 of the 60 entries, so the replay has to pass over members that are not asked for.
    if (i % 4 != 2) walked.push_back(all[i]);
  }
  // Position 40 lies inside segment 2, between its members 23 and 24. The walk therefore jumps to
  // segment 1 member 6, seen once already, and back again.
  walked.insert(walked.begin() + 40, all[5]);
  walked[12].Blob.reset();

  // Matches svc1, svc10 and svc11, as the needle is a plain substring.
  auto got = BlameLines(root_, walked, "svc1", false, false);
  ASSERT_TRUE(got.ok()) << got.error().message();

  std::vector<std::pair<std::string, MatchDelta>> want;
  MatchCounts prev;
  int64_t scanned = 0;
  for (const Entry& e : walked) {
    if (!e.Blob) continue;
    // LoadLines replays from member 1 on every call and carries nothing over, which makes it an
    // independent answer to compare with.
    auto lines = LoadLines(root_, e.Blob->Segment, e.Blob->Member);
    ASSERT_TRUE(lines.ok());
    ++scanned;
    MatchCounts cur = matching(lines->FactLines, canonicalNeedle("svc1"));
    MatchDelta d = matchDelta(prev, cur);
    // An entry without a blob never gets here, so prev stays at the last image read and the next
    // delta spans the gap, as in the walk.
    prev = std::move(cur);
    if (!d.Added.empty() || !d.Removed.empty()) want.emplace_back(e.ID, std::move(d));
  }
  EXPECT_EQ(got->Scanned, scanned);
  EXPECT_EQ(got->Skipped, 1);
  ASSERT_EQ(got->Events.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got->Events[i].Entry.ID, want[i].first) << i;
    EXPECT_EQ(got->Events[i].Added, want[i].second.Added) << i;
    EXPECT_EQ(got->Events[i].Removed, want[i].second.Removed) << i;
  }
}

TEST_F(BlameTest, DamagedMemberFailsNamingTheRevision) {
  auto entries = writeSegment(1, {{serviceLine("a")}, {serviceLine("b")}, {serviceLine("c")}});
  Revision bad;
  // The parent and the patch fit member 2, so the patch applies; only the recorded facts hash is
  // wrong. The error must therefore come from the hash check.
  bad.Parent = HashLines({serviceLine("b")});
  bad.FactsHash = HashLines({serviceLine("zzz")});
  bad.Facts = ComputePatch({serviceLine("b")}, {serviceLine("c")});
  writeMember(1, 3, bad);
  auto got = BlameLines(root_, entries, "a", false, false);
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.error().message(), HasSubstr("revision 0001003: segment 1 member 3: reconstruction does not match"));

  std::filesystem::remove(RevisionPath(root_, 1, 2));
  // Member 3 is still damaged, but the error must now name member 2, the earlier one, whose file
  // can no longer be inflated.
  std::ofstream(RevisionPath(root_, 1, 2)) << "not gzip";
  got = BlameLines(root_, entries, "a", false, false);
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.error().message(), HasSubstr("revision 0001002: "));
}

TEST_F(BlameTest, EmptyPatternAndEmptyResultJSON) {
  auto failed = BlameLines(root_, {}, "", false, false);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "blame needs something to look for");

  auto entries = writeSegment(1, {{serviceLine("a")}});
  auto got = BlameLines(root_, entries, "nothing", false, false);
  ASSERT_TRUE(got.ok());
  EXPECT_FALSE(got->Introduced().has_value());
  EXPECT_FALSE(got->Present());
  std::string json;
  base::JsonWriter w(json);
  WriteJSON(w, *got);
  // No events are written as null, not as an empty list, and the zero counters are still written.
  EXPECT_EQ(json, R"({"Pattern":"nothing","Events":null,"Scanned":1,"Skipped":0,"Pruned":0})");

  // This pattern also matches the "name" key, so it would hit any line made by serviceLine.
  got = BlameLines(root_, entries, "a", false, false);
  ASSERT_TRUE(got.ok());
  // The string still holds the first result, which would otherwise take part in the substring
  // checks.
  json.clear();
  base::JsonWriter w2(json);
  WriteJSON(w2, *got);
  EXPECT_THAT(json, HasSubstr(R"("Added":[")"));
  EXPECT_THAT(json, HasSubstr(R"("Removed":null,"origins":["local"]})"));
}

// A store holding revisions this machine never recorded, one of them gone
// by retention and one lost.
TEST_F(BlameTest, StoreRevisionsJoinTheWalkWithTheirOrigins) {
  using testing::ShareTestID;
  using testing::ShareTestPayload;
  std::vector<Entry> local = writeSegment(1, {{serviceLine("api")}, {serviceLine("api"), serviceLine("billing")}});
  // A third local revision whose contents were collected; the store still has them.
  Entry collected = entryFor(9, 1);
  // Moves the entry from 10:03 to 10:30, between the lost revision at 10:20 and the teammate's at
  // 10:40. No file is written for segment 9, so its lines can come only from the store.
  collected.At = "2026-03-01T10:30:00Z";
  local.push_back(collected);

  testing::HistoryTempDir dir;
  testing::ShareStoreFixture store(dir.path());
  const std::string repo = "github.com/acme/shop";
  const std::string pruned = ShareTestID("pruned");
  const std::string lost = ShareTestID("lost");
  const std::string teammate = ShareTestID("teammate");
  store.PushRevision("m2", ShareTestPayload(local[0].ID, repo, {serviceLine("api")}), local[0].At);
  store.PushRevision("m2", ShareTestPayload(pruned, repo, {}), "2026-03-01T10:10:00Z");
  store.PushRevision("m2", ShareTestPayload(lost, repo, {}), "2026-03-01T10:20:00Z");
  store.PushRevision("m2", ShareTestPayload(collected.ID, repo, {serviceLine("api"), serviceLine("billing"),
                                                                 serviceLine("Billing-Worker")}),
                     collected.At);
  store.PushRevision("m2", ShareTestPayload(teammate, repo, {serviceLine("api")}), "2026-03-01T10:40:00Z");
  // The entry files of both pruned and lost are removed below; the recorded prune is what makes
  // one count as Pruned and the other as Skipped.
  store.Prune("m2", {pruned}, "2026-03-02T00:00:00Z", "keep-last 3");
  std::filesystem::remove(ShareEntryPath(dir.path(), pruned));
  std::filesystem::remove(ShareEntryPath(dir.path(), lost));

  auto share = OpenShare(dir.path());
  ASSERT_TRUE(share.ok()) << share.error().message();
  const auto revisions = BuildUnion(local, &*share, repo);
  // Three local and five pushed revisions share two IDs, local[0] and collected, which leaves six.
  ASSERT_EQ(revisions.size(), 6u);

  auto got = BlameUnion(root_, revisions, &*share, "billing", false, false);
  ASSERT_TRUE(got.ok()) << got.error().message();
  // Read are the two local revisions, the collected one and the teammate's; with one skipped and
  // one pruned that makes six.
  EXPECT_EQ(got->Scanned, 4);
  EXPECT_EQ(got->Skipped, 1);
  EXPECT_EQ(got->Pruned, 1);
  ASSERT_EQ(got->Events.size(), 3u);
  EXPECT_EQ(got->Events[0].Entry.ID, local[1].ID);
  EXPECT_THAT(got->Events[0].Origins, ElementsAre("local"));
  EXPECT_THAT(got->Events[0].Added, ElementsAre(serviceLine("billing")));
  EXPECT_EQ(got->Events[1].Entry.ID, collected.ID);
  EXPECT_THAT(got->Events[1].Origins, ElementsAre("local", "store:m2"));
  EXPECT_THAT(got->Events[1].Added, ElementsAre(serviceLine("Billing-Worker")));
  EXPECT_EQ(got->Events[2].Entry.ID, teammate);
  EXPECT_EQ(got->Events[2].Entry.Origin, "m2");
  EXPECT_THAT(got->Events[2].Origins, ElementsAre("store:m2"));
  // The teammate's image holds only api, so both matching lines go at once; the capital B sorts
  // first.
  EXPECT_THAT(got->Events[2].Removed, ElementsAre(serviceLine("Billing-Worker"), serviceLine("billing")));
  EXPECT_FALSE(got->Present());

  // A tampered payload is no skip: the walk fails.
  store.PutPayload(ShareTestPayload(teammate, repo, {serviceLine("api"), serviceLine("forged")}));
  // The payload keeps its ID but has another line. That line does not match the pattern, so the
  // failure comes from checking the contents and not from the search.
  auto tampered = BlameUnion(root_, revisions, &*share, "billing", false, false);
  ASSERT_FALSE(tampered.ok());
  EXPECT_TRUE(tampered.error().is(kErrTampered));
}

}  // namespace
}  // namespace tarvo::history::blame_test
