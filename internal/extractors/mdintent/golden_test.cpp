// Extract over the small repository under testdata/, as the engine drives
// it; the whole output is compared with its expected.jsonl. Run with
// TARVO_UPDATE_GOLDEN=1 to rewrite it after an intended change, and review
// the diff.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/golden_test.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/mdintent/mdintent.h"
#include "internal/facts/testing.h"

namespace tarvo::mdintent {
namespace {

using ::testing::HasSubstr;

// Both the tree that is extracted and the place where expected.jsonl lives.
const std::string kMdGoldenRoot = std::string(TARVO_TESTDATA) + "/docs-repo";

struct MdGoldenRun {
  plugin::FactList facts;
  std::string log;
};

// Each call walks and extracts anew. If Extract fails, the test is marked as failed and the caller
// gets an empty fact list with the log.
MdGoldenRun mdGoldenExtract() {
  std::vector<std::string> files = detectnames::Walk(kMdGoldenRoot);
  // The expected output lies inside the tree it describes. Left in the list, it would be one more
  // path that links could resolve to.
  std::erase(files, "expected.jsonl");
  Extractor x;
  ::testing::internal::CaptureStderr();
  auto got = x.Extract(base::Context(), kMdGoldenRoot, files);
  MdGoldenRun run;
  // The capture is ended before the result is looked at, so it is closed on failure too.
  run.log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(got.ok()) << got.error().message();
  if (got.ok()) run.facts = std::move(*got);
  return run;
}

TEST(MdGolden, OutputMatchesExpected) {
  const MdGoldenRun run = mdGoldenExtract();
  const std::string out = facts::testing::FactLines(run.facts);
  base::testing::ExpectGoldenFile(kMdGoldenRoot + "/expected.jsonl", out);
}

// What a user looks for first, checked by name so that a refreshed golden
// cannot quietly lose it.
TEST(MdGolden, CarriesDocumentsIntentAndCoverage) {
  const MdGoldenRun run = mdGoldenExtract();
  // Gives null when no such fact exists, so the tests below assert on it before they use the
  // pointer.
  auto find = [&](std::string_view kind, std::string_view name) {
    return facts::testing::FindFact(run.facts, kind, name);
  };
  const facts::Fact* guide = find("symbol", "docs/guide.md");
  ASSERT_NE(guide, nullptr);
  EXPECT_EQ(guide->PropString("title"), "Developer guide");
  EXPECT_TRUE(guide->HasRelation("names", "README.md"));
  // The third slug belongs to a heading whose own slug, "setup-1", was already taken by a repeat.
  for (const char* slug : {"setup", "setup-1", "setup-1-1"}) {
    EXPECT_TRUE(guide->HasRelation("declares", std::string("docs/guide.md#") + slug)) << slug;
  }
  const facts::Fact* dev = find("symbol", "docs/guide.md#developer-guide");
  ASSERT_NE(dev, nullptr);
  EXPECT_TRUE(dev->HasRelation("names", "src/billing/invoice.go"));
  // A link may name a directory as well as a file.
  EXPECT_TRUE(dev->HasRelation("names", "src/billing"));
  const facts::Fact* setup = find("symbol", "docs/guide.md#setup");
  ASSERT_NE(setup, nullptr);
  EXPECT_TRUE(setup->HasRelation("names", "scripts/setup.sh"));
  EXPECT_TRUE(setup->HasRelation("names", "docs/adr/001.md"));

  // The same file is absent as a symbol and present as an intent fact.
  EXPECT_EQ(find("symbol", "docs/adr/001.md"), nullptr) << "an intent page is no document";
  EXPECT_NE(find("intent", "page: docs/adr/001.md"), nullptr);
  EXPECT_EQ(find("symbol", "docs/_archive/old.md"), nullptr);

  const facts::Fact* coverage = find("extraction", "mdintent:links");
  ASSERT_NE(coverage, nullptr);
  // The causes add up to the three unresolved links in the last log line checked below.
  EXPECT_EQ(coverage->PropString("unresolved_macros"), "external=1,missing=1,outside-repo=1");

  EXPECT_THAT(run.log, HasSubstr("[mdintent] docs/adr/001.md: page=true 1 relation(s), 0 seam(s), 0 layer set(s), "
                                 "1 claim(s)\n"));
  EXPECT_THAT(run.log, HasSubstr("[mdintent] 2 document(s), 5 section(s), 6 link(s) resolved on disk, 3 not\n"));
}

}  // namespace
}  // namespace tarvo::mdintent
