// What a user finds after `--generate`: the context document written beside
// the snapshot and recorded in the receipt, and, under a small configured
// budget, the notices that say what was cut or left out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "cmd/tarvo/e2e_util.h"
#include "internal/base/json_reader.h"
#include "internal/base/sha256.h"
#include "internal/engine/testutil.h"

namespace tarvo::cmd {
namespace {

using engine::testing::Slurp;
using engine::testing::TempDir;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

TEST(ContextEndToEnd, GenerateWritesTheContextDocumentWithinTheConfiguredBudget) {
  TempDir t;
  const std::string repo = e2e::CopyFixture(TARVO_TESTDATA_DIR "/python-e2e", t.path() + "/repo");
  const e2e::Generated run = e2e::Generate(repo, t.path() + "/home");
  ASSERT_EQ(run.exit_code, 0) << run.log;
  EXPECT_THAT(run.log, HasSubstr("[engine] running renderer: llm_context\n"));

  const std::string doc = Slurp(repo + "/.tarvo/llm_context.md");
  EXPECT_THAT(doc, StartsWith("# Architecture Snapshot\n\n## Repository Map\n\n"));
  EXPECT_THAT(doc, HasSubstr("\n## Extraction Quality\n\n- Files parsed: **"));
  EXPECT_THAT(doc, HasSubstr("\n## Routes\n\n| Method | Path | File | Type |\n"));
  EXPECT_THAT(doc, EndsWith(" insights.*\n"));
  EXPECT_THAT(doc, Not(HasSubstr("*[Truncated in: ")));
  EXPECT_THAT(doc, Not(HasSubstr("*[Omitted: ")));

  // The receipt names the renderer and the document's digest.
  auto receipt = base::parse_json(Slurp(repo + "/.tarvo/receipt.json"));
  ASSERT_TRUE(receipt.ok());
  const base::ValueMap* r = receipt->as_map();
  ASSERT_NE(r, nullptr);
  const base::Value* hashes = r->find("output_hashes");
  ASSERT_TRUE(hashes != nullptr && hashes->as_map() != nullptr);
  const base::Value* digest = hashes->as_map()->find("llm_context.md");
  ASSERT_TRUE(digest != nullptr && digest->as_string() != nullptr);
  EXPECT_EQ(digest->as_string()->str(), "sha256:" + base::sha256_hex(doc));

  // The budget comes from the configuration; one token leaves room for no
  // section, so the reserved ones are written whole after the one notice
  // that names all the others.
  std::ofstream(repo + "/skelda.yaml") << "repo: .\noutput:\n  max_context_tokens: 1\n";
  const e2e::Generated small = e2e::GenerateIn(repo, t.path() + "/home");
  ASSERT_EQ(small.exit_code, 0) << small.log;
  const std::string cut = Slurp(repo + "/.tarvo/llm_context.md");
  EXPECT_THAT(cut, StartsWith("# Architecture Snapshot\n\n\n\n---\n*[Omitted: Repository Map, Entry Points, "));
  EXPECT_THAT(cut, HasSubstr(", Meta]*\n## Extraction Quality\n\n"));
  EXPECT_THAT(cut, HasSubstr("\n## Architecture Pattern\n\n"));
}

}  // namespace
}  // namespace tarvo::cmd
