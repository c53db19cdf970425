/*
 * Tests the explainer by pairing a hand-written list of walked paths with a store of facts, since
 * a candidate needs both a licence path and enough files with facts. The cases cover which
 * directories qualify, how files and references are assigned to them, and how the results are
 * ordered and worded. Most stores come from FillDirs, which gives a directory just enough files to
 * be kept; one comes from a JSONL fixture with languages and calls. UnderDependencyParent is
 * tested by itself at the end.
 */
#include "internal/explainers/vendoredcandidates/vendoredcandidates.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/facts/store.h"

namespace tarvo::explainers::vendoredcandidates {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Runs ExplainFiles, the entry point that receives the walk. A failed result is reported and
// replaced by an empty list.
std::vector<facts::Insight> ExplainWalk(facts::Store& store, const plugin::FileList& walked) {
  auto r = Explainer().ExplainFiles(base::Context::background(), store, walked);
  EXPECT_TRUE(r.ok());
  return r.ok() ? *r : std::vector<facts::Insight>{};
}

// A store in which each directory holds three files that carry facts.
void FillDirs(facts::Store& store, const std::vector<std::string>& dirs) {
  for (const std::string& d : dirs) {
    // Three files is exactly the minimum, so a qualifying directory passes with nothing to spare.
    // No language is set, which is why the details below go straight from the file count to the
    // licence name.
    for (const char* f : {"a.c", "b.c", "c.c"}) {
      facts::Fact fact;
      fact.kind = "symbol";
      // Names take the form "deps/d0.a.c", which a later test uses as the target of a relation.
      fact.name = d + "." + f;
      fact.file = d + "/" + f;
      store.Add(fact);
    }
  }
}

TEST(VendoredCandidates, FixtureReportsCopiesWithTheirFilesLanguagesAndInboundRefs) {
  facts::Store store;
  ASSERT_TRUE(store.ReadJSONLFile(TARVO_TESTDATA "/vendored.jsonl").ok());
  const plugin::FileList walked = {
      "src/main.c",
      "third_party/zlib/inflate.c",
      "third_party/zlib/LICENSE",
      "third_party/zlib/COPYING",  // a second licence file: the first one counts
      "ios/Pods/Alamofire/LICENSE",
      "deps/small/COPYING.md",  // only 2 files with facts: dropped
      "third_party/LICENSE",    // the parent itself is no candidate
  };
  const auto insights = ExplainWalk(store, walked);
  ASSERT_THAT(insights, SizeIs(1));
  const facts::Insight& in = insights[0];
  // The total covers only the candidates that were kept: 5 files in zlib and 3 in Alamofire.
  EXPECT_EQ(in.title, "2 directories look like vendored third-party code (8 files)");
  EXPECT_DOUBLE_EQ(in.confidence, 1.0);
  EXPECT_TRUE(in.informational);
  EXPECT_EQ(in.description.substr(0, 60), "Each directory below sits under a conventionally named paren");
  ASSERT_TRUE(in.evidence.has_value());
  ASSERT_THAT(*in.evidence, SizeIs(2));
  // zlib: five files (two facts in crc32.c count one file), its own call
  // does not count as inbound, main.c's does.
  EXPECT_EQ((*in.evidence)[0].file, "third_party/zlib/LICENSE");
  EXPECT_EQ((*in.evidence)[0].detail, "5 files, c/cpp, LICENSE, 1 inbound ref");
  // Alamofire: three files, called from main.c and from zlib.
  EXPECT_EQ((*in.evidence)[1].file, "ios/Pods/Alamofire/LICENSE");
  EXPECT_EQ((*in.evidence)[1].detail, "3 files, swift, LICENSE, 2 inbound refs");
  EXPECT_THAT(in.actions,
              ElementsAre("Add to `ignore:` in the tarvo config any of these you agree are vendored:",
                          "  - \"third_party/zlib/**\"", "  - \"ios/Pods/Alamofire/**\""));
}

// The directory always gets three files with facts, so an empty result can only come from the path
// or licence rules. The cases cover depth, upper and lower case in the licence name, and the exact
// case required of the parent name.
TEST(VendoredCandidates, LicenceOneOrTwoLevelsBelowAParentMakesACandidate) {
  struct Case {
    std::string licence;
    std::string dir;  // empty: no candidate
  };
  const std::vector<Case> cases = {
      {"third_party/zlib/LICENSE", "third_party/zlib"},
      {"third_party/a/b/LICENSE", "third_party/a/b"},
      {"third_party/a/b/c/LICENSE", ""},
      {"third_party/LICENSE", ""},
      {"contrib/x/COPYING.md", "contrib/x"},
      {"external/x/License.TXT", "external/x"},
      {"pods/x/LICENSE", ""},
      {"Pods/x/LICENSE", "Pods/x"},
      {"vendored/x/README", ""},
      {"LICENSE", ""},
  };
  for (const Case& c : cases) {
    facts::Store store;
    // A licence at the top level has no slash and gives an empty directory here.
    std::string dir = c.licence.substr(0, c.licence.rfind('/') == std::string::npos ? 0 : c.licence.rfind('/'));
    FillDirs(store, {dir});
    const auto insights = ExplainWalk(store, {c.licence});
    if (c.dir.empty()) {
      EXPECT_THAT(insights, IsEmpty()) << c.licence;
      continue;
    }
    ASSERT_THAT(insights, SizeIs(1)) << c.licence;
    EXPECT_EQ(insights[0].title, "1 directory look like vendored third-party code (3 files)");
    // The walk holds a single licence, so the last action is that candidate's glob.
    EXPECT_EQ(insights[0].actions.back(), "  - \"" + c.dir + "/**\"") << c.licence;
  }
}

TEST(VendoredCandidates, MoreFilesFirstThenDirectoryName) {
  facts::Store store;
  FillDirs(store, {"deps/b", "deps/a", "deps/c"});
  // deps/c/more has no licence in the walk and is no candidate itself. Its files begin with
  // "deps/c/" and so add to that directory: 3 + 3 = 6.
  FillDirs(store, {"deps/c/more"});  // deps/c holds six files
  const auto insights = ExplainWalk(store, {"deps/b/LICENSE", "deps/c/LICENSE", "deps/a/LICENSE"});
  ASSERT_THAT(insights, SizeIs(1));
  // The wildcard stands for the heading action. deps/a and deps/b tie at three files, so the name
  // decides between them.
  EXPECT_THAT(insights[0].actions,
              ElementsAre(::testing::_, "  - \"deps/c/**\"", "  - \"deps/a/**\"", "  - \"deps/b/**\""));
  EXPECT_EQ((*insights[0].evidence)[0].detail, "6 files, LICENSE, no inbound refs");
}

TEST(VendoredCandidates, FilesBelongToACandidateByPrefixOrInnerSegmentsWhateverTheirNumber) {
  // The two sizes lie on either side of the matcher's limit of 8 candidates, so the same
  // expectations run with and without its cache. With 12, deps/d10 and deps/d11 also exist and
  // must not add to the count of deps/d1.
  for (int n : {2, 12}) {
    facts::Store store;
    plugin::FileList walked;
    for (int i = 0; i < n; ++i) {
      FillDirs(store, {"deps/d" + std::to_string(i)});
      walked.push_back("deps/d" + std::to_string(i) + "/LICENSE");
    }
    facts::Fact inner;
    inner.kind = "symbol";
    inner.name = "inner";
    inner.file = "build/deps/d1/gen.c";  // "/deps/d1/" inside the path
    // The call comes from a file assigned to deps/d1 and targets a fact in deps/d0, so it is
    // inbound for d0 and leaves d1 with none.
    inner.AddRelation("calls", "deps/d0.a.c");
    store.Add(inner);
    const auto insights = ExplainWalk(store, walked);
    ASSERT_THAT(insights, SizeIs(1)) << n;
    // The extra file gives deps/d1 four files and the first glob after the heading. The others tie
    // at three, so deps/d0 comes next by name.
    EXPECT_EQ(insights[0].actions[1], "  - \"deps/d1/**\"") << n;
    EXPECT_EQ((*insights[0].evidence)[0].detail, "4 files, LICENSE, no inbound refs") << n;
    EXPECT_EQ((*insights[0].evidence)[1].detail, "3 files, LICENSE, 1 inbound ref") << n;
  }
}

TEST(VendoredCandidates, ExplainWithoutTheWalkFindsNothing) {
  facts::Store store;
  FillDirs(store, {"deps/a"});
  auto r = Explainer().Explain(base::Context::background(), store);
  ASSERT_TRUE(r.ok());
  EXPECT_THAT(*r, IsEmpty());
  // An empty walk gives no licence files, so the facts in the store make no difference.
  EXPECT_THAT(ExplainWalk(store, {}), IsEmpty());
}

// "dependencies" contains no whole segment equal to a parent name, and "pods" differs from "Pods"
// by case, so both are refused. A parent name that is the entire path is accepted.
TEST(VendoredCandidates, UnderDependencyParentComparesWholeSegments) {
  struct Case {
    std::string path;
    bool want;
  };
  for (const Case& c : std::vector<Case>{{"src\\deps\\x.c", true},
                                         {"Carthage/Checkouts/Lib/file.txt", true},
                                         {"src/dependencies/x.c", false},
                                         {"app/pods/x.swift", false},
                                         {"bower_components", true},
                                         {"", false}}) {
    EXPECT_EQ(UnderDependencyParent(c.path), c.want) << c.path;
  }
}

}  // namespace
}  // namespace tarvo::explainers::vendoredcandidates
