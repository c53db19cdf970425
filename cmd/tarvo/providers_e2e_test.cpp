// What a user sees of configured fact providers through `--generate`: the
// log line of each merged provider, its record in snapshot.meta.json with
// its census and overlap, a per-file provider answered from the cache on
// the next run without starting it, and a missing provider skipped with
// its reason while the snapshot completes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "cmd/tarvo/e2e_util.h"
#include "internal/base/json_reader.h"
#include "internal/engine/testutil.h"

namespace tarvo::cmd {
namespace {

using engine::testing::Slurp;
using engine::testing::TempDir;
using ::testing::HasSubstr;

// The record of the named provider in snapshot.meta.json.
const base::ValueMap* ProviderRecord(const base::Value& meta, std::string_view name) {
  const base::ValueMap* m = meta.as_map();
  const base::Value* list = m == nullptr ? nullptr : m->find("providers");
  if (list == nullptr || list->as_list() == nullptr) return nullptr;
  for (const base::Value& v : *list->as_list()) {
    const base::ValueMap* r = v.as_map();
    const base::Value* n = r == nullptr ? nullptr : r->find("name");
    if (n != nullptr && n->as_string() != nullptr && *n->as_string() == name) return r;
  }
  return nullptr;
}

double Number(const base::ValueMap* m, std::string_view key) {
  const base::Value* v = m == nullptr ? nullptr : m->find(key);
  if (v == nullptr) return -1;
  if (const double* d = v->as_float()) return *d;
  if (const int64_t* i = v->as_int()) return static_cast<double>(*i);
  return -1;
}

const base::ValueMap* Member(const base::ValueMap* m, std::string_view key) {
  const base::Value* v = m == nullptr ? nullptr : m->find(key);
  return v == nullptr ? nullptr : v->as_map();
}

// The fixture's skelda.yaml is found in the working directory, so its
// programs run only with the user's leave.
e2e::Generated GenerateAllowed(const std::string& repo, const std::string& home) {
  return e2e::RunTarvoScript("cd \"$1\" && exec \"$0\" --generate --allow-provider-commands 2>\"$TARVO_E2E_STDERR\"",
                             {repo}, home);
}

TEST(ProvidersEndToEnd, ProviderFactsAreMergedRecordedAndReusedPerFile) {
  TempDir t;
  const std::string repo = e2e::CopyFixture(TARVO_TESTDATA_DIR "/providers-e2e", t.path() + "/repo");
  const std::string home = t.path() + "/home";
  const e2e::Generated first = GenerateAllowed(repo, home);
  ASSERT_EQ(first.exit_code, 0) << first.log;
  EXPECT_THAT(first.log, HasSubstr("[providers] lint (1.2.0): merged 2 facts\n"));
  EXPECT_THAT(first.log, HasSubstr("[providers] perfile (0.9): merged 2 facts\n"));
  EXPECT_THAT(first.log, HasSubstr("[providers] absent skipped: command not found: ./tools/no-such-provider\n"));
  EXPECT_EQ(Slurp(home + "/perfile-runs.log"), "run\n");

  auto meta = base::parse_json(Slurp(repo + "/.tarvo/snapshot.meta.json"));
  ASSERT_TRUE(meta.ok());
  const base::ValueMap* lint = ProviderRecord(*meta, "lint");
  ASSERT_NE(lint, nullptr);
  EXPECT_EQ(Number(lint, "fact_count"), 2);
  EXPECT_EQ(Number(Member(lint, "census"), "declarations_parsed"), 3);
  const base::ValueMap* calls = Member(Member(lint, "overlap"), "calls");
  ASSERT_NE(calls, nullptr);
  EXPECT_EQ(Number(calls, "already_resolved") + Number(calls, "respelled") + Number(calls, "conflict") +
                Number(calls, "no_extractor_symbol") + Number(calls, "provider_only"),
            1);
  const base::ValueMap* absent = ProviderRecord(*meta, "absent");
  ASSERT_NE(absent, nullptr);
  EXPECT_EQ(absent->find("skipped")->as_bool() != nullptr && *absent->find("skipped")->as_bool(), true);
  EXPECT_EQ(Number(Member(ProviderRecord(*meta, "perfile"), "reuse"), "computed"), 2);

  // The provider facts are in the snapshot, stamped with their provider.
  const std::string facts_text = Slurp(repo + "/.tarvo/facts.jsonl");
  EXPECT_THAT(facts_text, HasSubstr(R"("name":"lint/Lint#check")"));
  EXPECT_THAT(facts_text, HasSubstr(R"("provider":"lint")"));

  // Nothing changed: the per-file provider is not started again.
  const e2e::Generated second = GenerateAllowed(repo, home);
  ASSERT_EQ(second.exit_code, 0) << second.log;
  EXPECT_EQ(Slurp(home + "/perfile-runs.log"), "run\n");
  auto again = base::parse_json(Slurp(repo + "/.tarvo/snapshot.meta.json"));
  ASSERT_TRUE(again.ok());
  const base::ValueMap* reuse = Member(ProviderRecord(*again, "perfile"), "reuse");
  EXPECT_EQ(Number(reuse, "reused"), 2);
  EXPECT_EQ(Number(reuse, "computed"), 0);
  EXPECT_THAT(second.log, HasSubstr("[providers] perfile (0.9): merged 2 facts\n"));
}

}  // namespace
}  // namespace tarvo::cmd
