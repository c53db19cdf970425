/*
 * Tests of reading stored history back: the path layout, the replay of patch chains, the
 * rebuilding of a snapshot, the line decoders and the listing of segments. The fixture writes real
 * compressed member files under a temporary root, and the replay and load tests read them through
 * the public functions, so encoding, compression and replay are exercised together. Damage is made
 * by overwriting or removing single members of a chain that was whole when written. Error texts
 * are compared closely, so rewording a message in the reader means changing it here too.
 */
#include "pkg/history/blobs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "internal/base/temp_tree_test.h"
#include "pkg/history/gzip.h"

namespace tarvo::history {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ChainLines = std::vector<std::string>;

// The name goes in unescaped, so it must need no JSON escaping. The lines differ only in the name,
// so for the names used here they sort as the names do.
std::string factLine(std::string_view name) {
  return R"({"kind":"service","name":")" + std::string(name) + R"("})";
}

class BlobsTest : public ::testing::Test {
 protected:
  // An existing member is overwritten, which is how tests damage one link of a finished chain. A
  // failed assertion leaves only this helper, not the calling test.
  void writeMember(int64_t segment, int64_t member, const Revision& r) {
    std::string bytes;
    ASSERT_TRUE(Encode(r, bytes).ok());
    std::filesystem::create_directories(SegmentDir(root_, segment));
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // test reads the file.
    std::ofstream(RevisionPath(root_, segment, member), std::ios::binary) << *gzipCompress(bytes);
  }

  // Writes segment s as a chain reaching each image in turn, the way the
  // writer stores one; member i's receipt carries the id "sha256:rev<i>".
  void writeChain(int64_t segment, const std::vector<ChainLines>& facts, const std::vector<ChainLines>& insights) {
    // Both images start empty, so member 1's patches add every line and hold the full image.
    ChainLines prev_facts;
    ChainLines prev_insights;
    for (size_t i = 0; i < facts.size(); ++i) {
      ChainLines f = facts[i];
      ChainLines in = insights[i];
      // Patches and hashes are taken over sorted lines, so a test may list an image in whatever
      // order reads best.
      std::sort(f.begin(), f.end());
      std::sort(in.begin(), in.end());
      Revision r;
      // The parent is named by the hash of its facts alone. Member 1 has none, so its field keeps
      // its default.
      if (i > 0) r.Parent = HashLines(prev_facts);
      r.FactsHash = HashLines(f);
      r.Receipt.snapshot_id = "sha256:rev" + std::to_string(i + 1);
      r.Receipt.repo_path = "/src/shop";
      r.Receipt.fact_count = static_cast<int64_t>(f.size());
      r.Facts = ComputePatch(prev_facts, f);
      r.Insights = ComputePatch(prev_insights, in);
      writeMember(segment, static_cast<int64_t>(i + 1), r);
      // The images move on only now, after the hash, the count, the patch and the write have used
      // them.
      prev_facts = std::move(f);
      prev_insights = std::move(in);
    }
  }

  const base::TempTree tmp_{"tarvo-blobs-test"};
  // Initialised from tmp_, so it must stay declared after it.
  const std::string root_ = tmp_.path();
};

TEST_F(BlobsTest, PathsFollowTheSegmentLayout) {
  // The zero padding is a minimum width: 1 becomes 000001, while 1234567 keeps its seven digits. A
  // root ending in a slash gets no second one.
  EXPECT_EQ(SegmentDir("/h", 1), "/h/seg/000001");
  EXPECT_EQ(RevisionPath("/h/", 12, 3), "/h/seg/000012/0003.rev.gz");
  EXPECT_EQ(RevisionPath("/h", 1234567, 64), "/h/seg/1234567/0064.rev.gz");
}

TEST_F(BlobsTest, ReplayRebuildsEachMember) {
  writeChain(1,
             {{factLine("a"), factLine("b")}, {factLine("c"), factLine("b")}, {factLine("c"), factLine("b")}},
             {{"i1"}, {"i1", "i2"}, {"i2"}});
  auto got = LoadLines(root_, 1, 3);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_THAT(got->FactLines, ElementsAre(factLine("b"), factLine("c")));
  EXPECT_THAT(got->InsightLines, ElementsAre("i2"));
  EXPECT_EQ(got->Last.Receipt.snapshot_id, "sha256:rev3");
  EXPECT_EQ(got->Last.FactsHash, HashLines(got->FactLines));
  // Members 2 and 3 have the same facts in this chain, so the last patch is empty and the lines
  // come wholly from the earlier members.
  EXPECT_TRUE(got->Last.Facts.Empty());

  got = LoadLines(root_, 1, 2);
  ASSERT_TRUE(got.ok());
  EXPECT_THAT(got->InsightLines, ElementsAre("i1", "i2"));
  EXPECT_EQ(got->Last.Receipt.snapshot_id, "sha256:rev2");

  // Members are counted from 1, so 0 is refused with a message of its own.
  got = LoadLines(root_, 1, 0);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "segment 1 has no member 0");
}

// A chain longer than a batch of hashing workers: every member's image is
// checked, and the first damage in member order is the one reported.
TEST_F(BlobsTest, LongChainMatchesAStepByStepReplay) {
  // A fixed seed gives the same chain on every run.
  std::mt19937 rng(7);
  std::vector<ChainLines> facts;
  std::vector<ChainLines> insights;
  ChainLines image;
  for (int i = 0; i < 40; ++i) {
    if (i % 5 != 3) {  // some members leave the facts as they were
      for (int k = 0; k < 3; ++k) image.push_back(factLine("f" + std::to_string(rng() % 50)));
      // Repeated lines are part of the test. 32 of the 40 steps add three lines and all but the
      // first of those remove one, leaving 96 - 31 = 65 lines drawn from only 50 names, so a
      // replay that treated the image as a set would fail.
      if (image.size() > 4) image.erase(image.begin() + static_cast<std::ptrdiff_t>(rng() % image.size()));
    }
    facts.push_back(image);
    insights.push_back({"in" + std::to_string(i % 4)});
  }
  writeChain(2, facts, insights);
  for (int64_t m : {1, 9, 17, 40}) {
    auto got = LoadLines(root_, 2, m);
    ASSERT_TRUE(got.ok()) << got.error().message();
    ChainLines want = facts[static_cast<size_t>(m - 1)];
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got->FactLines, want) << m;
    // Member m holds image m - 1: member 40 was written at i = 39, and 39 % 4 gives "in3".
    EXPECT_THAT(got->InsightLines, ElementsAre("in" + std::to_string((m - 1) % 4)));
  }

  // Member 13 records a wrong hash and member 30 is gone: the mismatch comes
  // first.
  Revision bad = *ReadRevisionFile(RevisionPath(root_, 2, 13));
  // Only the recorded hash changes. The patch still fits its parent, so the comparison of hashes
  // is what has to catch it.
  bad.FactsHash = "sha256:0000000000";
  writeMember(2, 13, bad);
  std::filesystem::remove(RevisionPath(root_, 2, 30));
  auto got = LoadLines(root_, 2, 40);
  ASSERT_FALSE(got.ok());
  ChainLines want13 = facts[12];
  std::sort(want13.begin(), want13.end());
  // Hashes are shown by seven digits: substr(7, 7) skips the seven characters of "sha256:" and
  // takes the next seven.
  EXPECT_EQ(got.error().message(),
            "segment 2 member 13: reconstruction does not match the recorded facts hash (got " +
                HashLines(want13).substr(7, 7) +
                ", want 0000000) — the stored history is damaged at this revision");
  EXPECT_TRUE(LoadLines(root_, 2, 12).ok());
  // Even when the missing member itself is asked for, the earlier damage is reported.
  got = LoadLines(root_, 2, 30);
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.error().message(), HasSubstr("member 13"));
}

TEST_F(BlobsTest, DamagedChainsFailAtTheDamagedMember) {
  // These lines are not JSON; replay compares and hashes lines without decoding them.
  writeChain(1, {{"a"}, {"a", "b"}, {"b"}}, {{"x"}, {"x"}, {"y"}});

  // A missing member makes it and every later member unreadable.
  std::filesystem::remove(RevisionPath(root_, 1, 2));
  auto got = LoadLines(root_, 1, 3);
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().is(kErrContentsGone));
  EXPECT_TRUE(LoadLines(root_, 1, 1).ok());

  // A patch that does not fit its parent, in the facts and in the insights.
  Revision r;
  // The hash is that of member 1's image, so the removal of "q" is the fault under test.
  r.FactsHash = HashLines({"a"});
  r.Facts.Del = {"q"};
  writeMember(1, 2, r);
  got = LoadLines(root_, 1, 2);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(),
            "segment 1 member 2: patch removes a line the parent does not have (q) — applied to the wrong parent");
  // With no facts patch the image stays {"a"} and matches the hash set above, so the replay gets
  // as far as the insights.
  r.Facts = {};
  r.Insights.Del = {"q"};
  writeMember(1, 2, r);
  got = LoadLines(root_, 1, 2);
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.error().message(), ::testing::StartsWith("segment 1 member 2 insights: patch removes"));

  // A file that is not a revision names its path.
  std::ofstream(RevisionPath(root_, 1, 2), std::ios::binary) << "junk";
  got = LoadLines(root_, 1, 3);
  ASSERT_FALSE(got.ok());
  // Four bytes are fewer than the ten of a gzip header, so the text is about the length, not about
  // a wrong header.
  EXPECT_EQ(got.error().message(), "reading " + RevisionPath(root_, 1, 2) + ": unexpected EOF");
}

TEST_F(BlobsTest, LoadRebuildsTheSnapshot) {
  writeChain(1, {{factLine("api"), factLine("db")}}, {{R"({"title":"t","description":"","confidence":1,"evidence":null})"}});
  Entry e;
  // The id must equal the one writeChain puts in member 1's receipt.
  e.ID = "sha256:rev1";
  e.Blob = BlobRef{1, 1};
  auto snap = Load(root_, e);
  ASSERT_TRUE(snap.ok()) << snap.error().message();
  const facts::Snapshot& s = **snap;
  ASSERT_TRUE(s.facts.has_value());
  ASSERT_EQ(s.facts->size(), 2u);
  EXPECT_EQ((*s.facts)[0].name, "api");
  EXPECT_EQ((*s.facts)[1].kind, "service");
  ASSERT_TRUE(s.insights.has_value());
  ASSERT_EQ(s.insights->size(), 1u);
  EXPECT_EQ((*s.insights)[0].title, "t");
  EXPECT_EQ(s.meta.snapshot_id, "sha256:rev1");
  EXPECT_EQ(s.meta.repo_path, "/src/shop");
  EXPECT_EQ(s.meta.fact_count, 2);
  EXPECT_EQ(s.meta.repo_label, "");
  EXPECT_FALSE(s.artifacts.has_value());

  // An entry without an id takes the contents as they are.
  e.ID.clear();
  EXPECT_TRUE(Load(root_, e).ok());
}

TEST_F(BlobsTest, LoadRefusesWhatItCannotTrust) {
  // '~' sorts after '{', so the undecodable line is at index 1 of member 2's sorted image.
  writeChain(1, {{factLine("api")}, {factLine("api"), "~not json"}}, {{}, {}});
  Entry e;
  // No blob is set yet, so there is nothing to look up.
  e.ID = "sha256:abcdef0123456789";
  auto got = Load(root_, e);
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().is(kErrContentsGone));
  EXPECT_EQ(got.error().message(), "this revision's contents are no longer stored");

  e.Blob = BlobRef{1, 1};
  got = Load(root_, e);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(),
            "revision abcdef0 points at stored contents belonging to rev1 (segment 1 member 1) — the history's "
            "segment numbering has been disturbed, so this revision's contents are effectively lost");

  // The id now matches member 2's receipt, which lets the load get past the id check to the
  // decoding.
  e.ID = "sha256:rev2";
  e.Blob = BlobRef{1, 2};
  got = Load(root_, e);
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.error().message(), ::testing::StartsWith("decoding reconstructed fact 1: "));

  e.Blob = BlobRef{3, 1};
  got = Load(root_, e);
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().is(kErrContentsGone));
}

TEST_F(BlobsTest, DecodersNameTheFailingLine) {
  // Indexes count from 0, and an empty line is an error, not skipped.
  auto facts_got = decodeFactLines({factLine("a"), "", factLine("b")});
  ASSERT_FALSE(facts_got.ok());
  EXPECT_THAT(facts_got.error().message(), ::testing::StartsWith("decoding reconstructed fact 1: "));
  // Well-formed JSON fails too when a field has the wrong type.
  facts_got = decodeFactLines({factLine("a"), R"({"kind":"x","name":"b","line":"seven"})"});
  ASSERT_FALSE(facts_got.ok());
  EXPECT_THAT(facts_got.error().message(), ::testing::StartsWith("decoding reconstructed fact 1: "));

  auto insights_got = decodeInsightLines({R"({"title":"a"})", "nope"});
  ASSERT_FALSE(insights_got.ok());
  EXPECT_THAT(insights_got.error().message(), ::testing::StartsWith("decoding reconstructed insight 1: "));
}

TEST_F(BlobsTest, InsightLinesAreSortedCompactAndEscaped) {
  facts::Insight b;
  b.title = "b <x>";
  b.confidence = 0.5;
  facts::Insight a;
  a.title = "a & b";
  a.source = "cycles";
  facts::Evidence ev;
  ev.file = "f.go";
  ev.line = 3;
  a.evidence = std::vector<facts::Evidence>{ev};
  // Handed in as b, a, so the order of the result comes from sorting.
  auto lines = InsightLines({b, a});
  ASSERT_TRUE(lines.ok());
  // An empty source is left out, while an empty description and unset evidence are still written.
  EXPECT_THAT(*lines,
              ElementsAre(R"({"title":"a \u0026 b","source":"cycles","description":"","confidence":0,"evidence":[{"file":"f.go","line":3}]})",
                          R"({"title":"b \u003cx\u003e","description":"","confidence":0.5,"evidence":null})"));
  auto back = decodeInsightLines(*lines);
  ASSERT_TRUE(back.ok()) << back.error().message();
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[0].title, "a & b");
  EXPECT_EQ((*back)[1].title, "b <x>");
}

TEST_F(BlobsTest, SegmentsListsNumberedDirectories) {
  // A root without a seg directory is an empty history, not an error.
  auto got = Segments(root_);
  ASSERT_TRUE(got.ok());
  EXPECT_TRUE(got->empty());

  for (const char* dir : {"000010", "000002", "7x", "abc", " 3"}) {
    std::filesystem::create_directories(std::filesystem::path(root_) / "seg" / dir);
  }
  std::ofstream(std::filesystem::path(root_) / "seg" / "000005") << "a file";
  got = Segments(root_);
  ASSERT_TRUE(got.ok());
  // The order is by number, not by name: "7x" counts as 7 and comes before 000010. " 3" is read as
  // 3, while "abc" and the plain file 000005 are passed over.
  EXPECT_THAT(*got, ElementsAre(2, 3, 7, 10));

  std::ofstream(std::filesystem::path(root_) / "plain") << "x";
  // Here the root is a file, so listing fails, unlike the missing directory above.
  got = Segments(root_ + "/plain");
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.error().message(), ::testing::StartsWith("listing segments: "));
}

}  // namespace
}  // namespace tarvo::history
