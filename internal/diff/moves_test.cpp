#include "internal/diff/moves.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/diff/counts.h"
#include "internal/diff/deltatest.h"

namespace tarvo::diff {
namespace {

using deltatest::MakeEvidence;
using deltatest::MakeFact;
using deltatest::MakeFinding;
using deltatest::MakeSnapshot;
using deltatest::Titles;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(RenameMap, NamesReadThroughTheRenames) {
  const RenameMap renames({{"src/lib/encoder.ts", "src/lib/codec.ts"},
                           {"src/db/q.ts", "src/database/q.ts"},
                           {"a/x.ts", "b/x.ts"},
                           {"a/y.ts", "c/y.ts"}});
  struct Case {
    std::string name, want;
  };
  const Case cases[] = {
      {"src/lib/encoder.ts", "src/lib/codec.ts"},       // the file
      {"src/lib/encoder", "src/lib/codec"},             // as an import names it
      {"src/db", "src/database"},                       // the directory the rename moved
      {"src/db/other", "src/database/other"},           // a path inside it
      {"src/db.Repo", "src/database.Repo"},             // a member of its module
      {"src/dbx", "src/dbx"},                           // no directory of that name
      {"a", "a"},                                       // moved two ways: not mapped
      {"src/lib", "src/lib"},                           // a rename in place moves no directory
      {"src/lib/other.ts", "src/lib/other.ts"},
  };
  for (const Case& c : cases) EXPECT_EQ(renames.map(c.name), c.want) << c.name;
  EXPECT_EQ(RenameMap().map("src/db"), "src/db");
}

// A breach site as the edge forms record it: the importing file, the
// dependency fact, the target.
facts::Evidence Site(std::string_view file, std::string_view symbol, std::string_view target, int32_t line = 3) {
  facts::Evidence e = MakeEvidence(target, symbol, file);
  e.detail = "forbidden imports edge";
  e.line = line;
  return e;
}

Insight Verdict(std::string_view witness, std::vector<facts::Evidence> sites) {
  return MakeFinding("constraints", "Constraint r violated: " + std::string(witness), std::move(sites));
}

std::vector<Fact> FilesOf(std::initializer_list<std::string_view> files) {
  std::vector<Fact> out;
  for (std::string_view f : files) out.push_back(MakeFact("file_ref", f, f));
  return out;
}

TEST(BreachMoves, ABreachThatOnlyMovedWithItsFileIsNoNewFinding) {
  const std::string old_file = "web/JobCodeController.java", new_file = "web/JobSourceController.java";
  struct Case {
    std::string name;
    Insight before, after;
    std::vector<Fact> before_files, after_files;
    FileRenames renames;
    bool fresh;
  };
  const Case cases[] = {
      // git followed the file; the class in it was renamed too.
      {"renamed by git, symbol renamed", Verdict("web.JobCode -> db via imports", {Site(old_file, "web.JobCode", "db")}),
       Verdict("web.JobSource -> db via imports", {Site(new_file, "web.JobSource", "db")}), FilesOf({old_file}),
       FilesOf({new_file}), {{old_file, new_file}}, false},
      {"not followed by git, symbol renamed",
       Verdict("web.JobCode -> db via imports", {Site(old_file, "web.JobCode", "db")}),
       Verdict("web.JobSource -> db via imports", {Site(new_file, "web.JobSource", "db")}), FilesOf({old_file}),
       FilesOf({new_file}), {}, true},
      // git did not pair the files, but the same symbol reaches the same
      // target from a path the baseline did not have.
      {"same symbol in a new file", Verdict("web -> db via imports", {Site("web/a.ts", "web -> db", "db")}),
       Verdict("web -> db via imports", {Site("web/b.ts", "web -> db", "db")}), FilesOf({"web/a.ts"}),
       FilesOf({"web/b.ts"}), {}, false},
      // A file the baseline had breaks the rule anew.
      {"same symbol in a file the baseline had", Verdict("web -> db via imports", {Site("web/a.ts", "web -> db", "db")}),
       Verdict("web -> db via imports", {Site("web/b.ts", "web -> db", "db")}), FilesOf({"web/a.ts", "web/b.ts"}),
       FilesOf({"web/b.ts"}), {}, true},
      // The import's target was renamed: its name maps through the rename.
      {"renamed target", Verdict("web -> src/core via imports", {Site("web/h.ts", "web -> src/core", "src/core")}),
       Verdict("web -> src/codec via imports", {Site("web/h.ts", "web -> src/codec", "src/codec")}),
       FilesOf({"web/h.ts", "src/core.ts"}), FilesOf({"web/h.ts", "src/codec.ts"}), {{"src/core.ts", "src/codec.ts"}},
       false},
      // The same file still reaches the same target through another first
      // hop, or the title is spelt another way.
      {"same file and target", Verdict("web -> src/lib/encoder reaches db", {Site("web/m.ts", "web -> src/lib/encoder", "db")}),
       Verdict("web reaches db", {Site("web/m.ts", "web -> src/lib/codec", "db")}), FilesOf({"web/m.ts"}),
       FilesOf({"web/m.ts"}), {}, false},
      {"another target", Verdict("web -> db via imports", {Site("web/m.ts", "web -> db", "db")}),
       Verdict("web -> cache via imports", {Site("web/m.ts", "web -> cache", "cache")}), FilesOf({"web/m.ts"}),
       FilesOf({"web/m.ts"}), {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const facts::Snapshot b = MakeSnapshot(c.before_files, {c.before});
    const facts::Snapshot cur = MakeSnapshot(c.after_files, {c.after});
    const SnapshotDiff d = ComputeChanged(&b, &cur, std::nullopt, c.renames);
    if (c.fresh) {
      EXPECT_THAT(Titles(d.FindingsNew), ElementsAre(c.after.title));
      continue;
    }
    EXPECT_THAT(d.FindingsNew, IsEmpty());
    // Neither new nor gone: the baseline's breach under its new title.
    EXPECT_THAT(Titles(d.FindingsResolved), IsEmpty());
    EXPECT_THAT(Titles(d.FindingsUnattributed), IsEmpty());
    ASSERT_EQ(d.FindingsChanged.size(), 1u);
    EXPECT_EQ(d.FindingsChanged[0].Before.title, c.before.title);
    EXPECT_EQ(d.FindingsChanged[0].After.title, c.after.title);
  }
}

TEST(BreachMoves, OnlyTheSitesThatMovedLeaveAFinding) {
  // One verdict of two sites: a.ts was renamed to a2.ts, and c.ts (a file
  // the baseline had) breaks the rule for the first time.
  const Insight before = Verdict("web -> db via imports", {Site("web/a.ts", "web -> db", "db")});
  const Insight after = Verdict("web -> db via imports", {Site("web/a2.ts", "web -> db", "db"), Site("web/c.ts", "web -> db", "db")});
  const facts::Snapshot b = MakeSnapshot(FilesOf({"web/a.ts", "web/c.ts"}), {before});
  const facts::Snapshot cur = MakeSnapshot(FilesOf({"web/a2.ts", "web/c.ts"}), {after});
  const SnapshotDiff d = ComputeChanged(&b, &cur, std::nullopt, {{"web/a.ts", "web/a2.ts"}});
  ASSERT_EQ(d.FindingsNew.size(), 1u);
  ASSERT_TRUE(d.FindingsNew[0].evidence);
  EXPECT_THAT(*d.FindingsNew[0].evidence, ElementsAre(Site("web/c.ts", "web -> db", "db")));
  EXPECT_EQ(d.FindingsChanged.size(), 1u);

  // Of a finding new by its title, likewise.
  const Insight retitled =
      Verdict("web reaches db", {Site("web/a2.ts", "web -> db", "db"), Site("web/c.ts", "web -> db", "db")});
  const facts::Snapshot cur2 = MakeSnapshot(FilesOf({"web/a2.ts", "web/c.ts"}), {retitled});
  const SnapshotDiff d2 = ComputeChanged(&b, &cur2, std::nullopt, {{"web/a.ts", "web/a2.ts"}});
  ASSERT_EQ(d2.FindingsNew.size(), 1u);
  EXPECT_THAT(*d2.FindingsNew[0].evidence, ElementsAre(Site("web/c.ts", "web -> db", "db")));
  EXPECT_THAT(d2.FindingsResolved, IsEmpty());
}

TEST(BreachMoves, TheCountedDeltaCountsAMovedBreachAsAltered) {
  // Without git or the baseline's files it still sees a site that kept its
  // file and target under a new title.
  const Insight before = Verdict("web -> src/lib/encoder reaches db", {Site("web/m.ts", "web -> src/lib/encoder", "db")});
  const Insight after = Verdict("web reaches db", {Site("web/m.ts", "web -> src/lib/codec", "db")});
  const FindingCounts counts = ClassifyFindings({before}, {after}, {});
  EXPECT_EQ(counts.New, 0);
  EXPECT_EQ(counts.Resolved, 0);
  EXPECT_EQ(counts.Altered, 1);
}

TEST(AddedEvidence, ANewFindingStandsFirstWhereTheChangeAddedAFact) {
  // A circle of four parts closed by one new import in d.ts: the old
  // imports come first in the verdict's own order.
  facts::Evidence old_a = Site("src/a/a.ts", "", "src/a -> src/b", 1), old_b = Site("src/b/b.ts", "", "src/b -> src/c", 1);
  facts::Evidence closing = Site("src/d/d.ts", "", "src/d -> src/a", 1);
  const Insight cycle = Verdict("a, b, d depend on each other in a circle", {old_a, old_b, closing});
  const Fact import_a = MakeFact("dependency", "src/a -> src/b", "src/a/a.ts", "", 1);
  const Fact import_b = MakeFact("dependency", "src/b -> src/c", "src/b/b.ts", "", 1);
  const Fact import_d = MakeFact("dependency", "src/d -> src/a", "src/d/d.ts", "", 1);
  const facts::Snapshot b = MakeSnapshot({import_a, import_b});
  const facts::Snapshot cur = MakeSnapshot({import_a, import_b, import_d}, {cycle});
  const SnapshotDiff d = Compute(&b, &cur);
  ASSERT_EQ(d.FindingsNew.size(), 1u);
  EXPECT_THAT(*d.FindingsNew[0].evidence, ElementsAre(closing, old_a, old_b));

  // Where the change added nothing the finding stands on, its order stays.
  const facts::Snapshot same = MakeSnapshot({import_a, import_b, import_d});
  const facts::Snapshot cur2 = MakeSnapshot({import_a, import_b, import_d}, {cycle});
  const SnapshotDiff d2 = Compute(&same, &cur2);
  ASSERT_EQ(d2.FindingsNew.size(), 1u);
  EXPECT_THAT(*d2.FindingsNew[0].evidence, ElementsAre(old_a, old_b, closing));
}

}  // namespace
}  // namespace tarvo::diff
