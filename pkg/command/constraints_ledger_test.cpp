/*
 * Runs the ledger subcommand through the runner against a snapshot written by hand, with no
 * generation step. The fixture lays down one source file and, on request, the facts, insights and
 * metadata files that the command loads from the repository's .tarvo directory. The recorded hash
 * is taken from the same constant as the source file, so the snapshot starts out current and a
 * test makes it stale by rewriting that file. Each run clears the captured streams first, so the
 * expectations concern the latest run alone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/json_reader.h"
#include "internal/base/json_writer.h"
#include "internal/base/scoped_env.h"
#include "internal/base/sha256.h"
#include "internal/engine/testutil.h"
#include "internal/facts/fact_json.h"
#include "internal/facts/snapshot.h"
#include "pkg/command/engine_factory_test.h"
#include "pkg/command/runner.h"

namespace tarvo::command {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Written to disk and hashed into the metadata. Both uses must see the same bytes, or every report
// would start out stale.
constexpr char kLedgerSource[] = "export const a = 1;\n";

// A repository whose output directory holds a hand-written snapshot: one
// declared rule with a breach, and the recorded hash of its one file.
class ConstraintsLedgerTest : public testing::RunnerTest {
 protected:
  // The working directory is saved in the initializer, before the body changes it. The repository
  // path is canonical so that a temporary directory reached through a link still matches the
  // absolute path the command prints.
  ConstraintsLedgerTest() : saved_cwd_(std::filesystem::current_path()) {
    repo_ = std::filesystem::canonical(t_.path()).string() + "/repo";
    std::filesystem::current_path(t_.path());
    t_.Write("repo/src/a.ts", kLedgerSource);
  }
  // Runs before the base class is torn down, so the process has left the temporary directory by
  // then and later tests start where this one did.
  ~ConstraintsLedgerTest() override { std::filesystem::current_path(saved_cwd_); }

  // Writes all three snapshot files, replacing those of an earlier call. The flag governs only the
  // rule fact: the module fact and the breach are there either way, so passing false gives a
  // finding that no declared rule accounts for.
  void WriteSnapshot(bool with_rule) {
    std::string facts_text;
    facts::Fact module;
    module.kind = "module";
    module.name = "src";
    module.file = "src";
    std::vector<facts::Fact> list = {module};
    if (with_rule) {
      facts::Fact rule;
      rule.kind = "intent";
      rule.name = "rule:no-db";
      rule.SetProp("intent_kind", base::Value(base::Str("rule")));
      rule.SetProp("rule", base::Value(base::Str("no-db")));
      rule.SetProp("mode", base::Value(base::Str("strict")));
      list.push_back(rule);
    }
    // One JSON value to a line, each with a fresh writer because every line is a document of its
    // own.
    for (const facts::Fact& f : list) {
      base::JsonWriter w(facts_text);
      facts::WriteFact(w, f);
      facts_text += '\n';
    }
    t_.Write("repo/.tarvo/facts.jsonl", facts_text);

    std::string insights;
    base::JsonWriter iw(insights);
    iw.begin_array();
    facts::Insight breach;
    breach.title = "Strict constraint no-db violated: src/a.ts";
    breach.source = "constraints";
    facts::WriteInsight(iw, breach);
    iw.end_array();
    t_.Write("repo/.tarvo/insights.json", insights);

    facts::SnapshotMeta meta;
    meta.generated_at = "2024-06-15T10:00:00Z";
    meta.repo_path = repo_;
    // This hash decides staleness. While src/a.ts holds kLedgerSource it matches; changing the 1
    // in it to 2 makes the report say "1 modified".
    meta.file_hashes = {{"src/a.ts", base::sha256_hex(kLedgerSource), ""}};
    std::string meta_text;
    base::JsonWriter mw(meta_text);
    facts::WriteJSON(mw, meta);
    t_.Write("repo/.tarvo/snapshot.meta.json", meta_text);
  }

  int run(std::vector<std::string> args) {
    clearStreams();
    return r_.Constraints(args);
  }

  std::filesystem::path saved_cwd_;
  std::string repo_;
};

TEST_F(ConstraintsLedgerTest, BadFlagsExitTwoAndHelpZeroWithTheUsage) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"ledger", "--bogus"}, std::vector<std::string>{"ledger", "-h"}}) {
    EXPECT_EQ(run(args), args[1] == "-h" ? 0 : 2);
    EXPECT_THAT(err_, HasSubstr("Usage: tarvo constraints ledger [--json] [repo_path]\n\nEvery declared rule"));
    EXPECT_THAT(err_, EndsWith("A report, never a gate — nothing here fails a build.\n\nFlags:\n  -json\n    \tprint "
                               "the ledger as JSON\n"));
    EXPECT_EQ(out_, "");
  }
  // Both runs return from flag parsing, before a target is resolved, so no engine is made.
  EXPECT_EQ(engines_, 0);
}

TEST_F(ConstraintsLedgerTest, OnlyTheExactWordReachesTheLedger) {
  EXPECT_EQ(run({"Ledger"}), 2);
  EXPECT_THAT(err_, StartsWith("Usage: tarvo constraints <lint|mine|init|explain|ledger> [repo_path|config_path]\n"));
  EXPECT_EQ(out_, "");
}

TEST_F(ConstraintsLedgerTest, NoSnapshotAndUnreadableSuppressionsExitTwo) {
  EXPECT_EQ(run({"ledger", repo_}), 2);
  EXPECT_THAT(err_, EndsWith("constraints ledger: no snapshot for " + repo_ + "; generate one first\n"));
  // The snapshot is looked for before the suppressions, so a valid one must exist for the second
  // run to reach the malformed YAML.
  WriteSnapshot(true);
  t_.Write("repo/.tarvo/suppressions.yaml", "entries: [[[\n");
  EXPECT_EQ(run({"ledger", repo_}), 2);
  EXPECT_THAT(err_, StartsWith("constraints ledger: parsing .tarvo/suppressions.yaml: "));
  EXPECT_EQ(out_, "");
}

TEST_F(ConstraintsLedgerTest, TextReportAndStaleness) {
  WriteSnapshot(true);
  ASSERT_EQ(run({"ledger", repo_}), 0) << err_;
  EXPECT_EQ(out_,
            "law: 1 rule · 1 breach · none excused\n"
            "read from the snapshot generated 2024-06-15T10:00:00Z — a rule declared since then is not counted "
            "here\n\n"
            "no-db [strict] — 1 breach reported, 0 excused\n");

  // Only the source changes and the snapshot stays as it was, so its recorded hash no longer fits.
  t_.Write("repo/src/a.ts", "export const a = 2;\n");
  ASSERT_EQ(run({"ledger", repo_}), 0) << err_;
  EXPECT_THAT(out_, HasSubstr("read from the snapshot generated 2024-06-15T10:00:00Z, which is STALE relative to the "
                              "working tree: 1 modified (e.g. src/a.ts)\nRe-snapshot before trusting"));
}

TEST_F(ConstraintsLedgerTest, JSONDocumentAndNoRules) {
  WriteSnapshot(true);
  ASSERT_EQ(run({"ledger", "--json", repo_}), 0) << err_;
  ASSERT_THAT(out_, StartsWith("{\n  \"summary\": {\n    \"rules\": 1,"));
  EXPECT_THAT(out_, EndsWith("\"generated_at\": \"2024-06-15T10:00:00Z\"\n}\n"));
  auto doc = base::parse_json(out_);
  ASSERT_TRUE(doc.ok());

  // Same repository without the rule fact. The breach is still in insights.json, yet the report
  // counts rules from the facts and says none are declared.
  WriteSnapshot(false);
  ASSERT_EQ(run({"ledger", repo_}), 0) << err_;
  EXPECT_THAT(out_, StartsWith("No rules declared — nothing to excuse.\n"));
  ASSERT_EQ(run({"ledger", "--json", repo_}), 0) << err_;
  EXPECT_THAT(out_, Not(HasSubstr("\"rules\": [")));
}

}  // namespace
}  // namespace tarvo::command
