// constraints mine over the layered TypeScript fixture and the real engine:
// the report and its artifacts, the refusals that come before any snapshot
// is read, and the failures that leave no half-written file.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/fs.h"
#include "internal/base/golden_test.h"
#include "internal/base/json_reader.h"
#include "internal/base/process.h"
#include "internal/engine/restore.h"
#include "pkg/command/constraints_fixture_test.h"

namespace tarvo::command {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

const std::string kMineGoldens = std::string(TARVO_TESTDATA) + "/constraints-mine/";
// Borrowed from another package's testdata: the scaffold test looks for eslint/package.json here
// and passes the directory to node as NODE_PATH.
const std::string kMineEslint =
    std::string(TARVO_TESTDATA) + "/../../../internal/eslintscaffold/testdata/eslint/node_modules";

class ConstraintsMineTest : public testing::ConstraintsFixture {
 protected:
  // Runs one mine command and returns its exit status, leaving the output in out_ and err_. args
  // comes in by value, so putting the subcommand in front does not change the caller's list.
  int mine(std::vector<std::string> args) {
    args.insert(args.begin(), "mine");
    return constraints(args);
  }

  // Every file under dir with its bytes.
  static std::map<std::string, std::string> tree(const std::string& dir) {
    // Keyed by full path, so comparing two maps catches added, removed and changed files alike.
    // Directories are not recorded, so a new empty one would not show.
    std::map<std::string, std::string> files;
    if (!fs::exists(dir)) return files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (e.is_regular_file()) files[e.path().string()] = base::read_file(e.path().string()).value();
    }
    return files;
  }
};

// Falls back to one shared default value when v is not a map or lacks the key, so as_string or
// as_float can follow without a null check on the lookup. A found field is a reference into v and
// must not outlive it.
const base::Value& mineField(const base::Value& v, std::string_view key) {
  static const base::Value none;
  const base::Value* found = v.as_map() ? v.as_map()->find(key) : nullptr;
  return found ? *found : none;
}

// Yields -1 when the field is absent or no number. The counts compared here are zero or more, so a
// missing field fails its check instead of passing as 0.
int64_t mineInt(const base::Value& v, std::string_view key) {
  // JSON numbers read back as floats.
  const double* n = mineField(v, key).as_float();
  return n ? static_cast<int64_t>(*n) : -1;
}

TEST_F(ConstraintsMineTest, ReportsArtifactAndScaffoldsOfTheSnapshot) {
  const std::string repo = copyFixture();
  generate(repo);
  const auto snapshot_before = tree(repo + "/.tarvo");

  // Relative output paths land under root_, which is where the checks below look for out.jsonl and
  // eslint.
  ASSERT_EQ(mine({"--min-support", "2", "--jsonl", "out.jsonl", "--scaffold-eslint", "eslint", repo}), 0) << err_;
  base::testing::ExpectGoldenFile(kMineGoldens + "report.txt", scrub(out_));
  EXPECT_EQ(scrub(err_), "tarvo constraints mine: repo DIR/layered-ts (built-in default config)\n");
  // The snapshot is read, never written.
  EXPECT_EQ(tree(repo + "/.tarvo"), snapshot_before);

  // The artifact: a header, one line per candidate, one per family; the
  // declared intent facts are no evidence.
  auto snap = engine::LoadSnapshotDir(repo + "/.tarvo");
  ASSERT_TRUE(snap.ok());
  int64_t evidence = 0, declared = 0;
  for (const facts::Fact& f : *(*snap)->facts) (f.kind == "intent" ? declared : evidence)++;
  // Without at least one intent fact, the fact_count check could not tell leaving them out from
  // counting them.
  EXPECT_GT(declared, 0);
  const std::string text = base::read_file(root_ + "/out.jsonl").value();
  std::vector<base::Value> lines;
  // Requires a newline after the last record too. With two records of 9 bytes, at goes 0, 10, 20
  // and stops at the size, 20; a cut-off last line would give npos and end the test.
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    auto v = base::parse_json(text.substr(at, end - at));
    ASSERT_TRUE(v.ok()) << text.substr(at, end - at);
    lines.push_back(*v);
    at = end + 1;
  }
  ASSERT_FALSE(lines.empty());
  const base::Value& header = lines.front();
  ASSERT_NE(mineField(header, "type").as_string(), nullptr);
  EXPECT_EQ(mineField(header, "type").as_string()->str(), "mining-report");
  EXPECT_EQ(mineInt(header, "fact_count"), evidence);
  EXPECT_EQ(mineInt(header, "min_support"), 2);
  const int64_t candidates = mineInt(header, "candidates");
  EXPECT_GT(candidates, 0);
  // One header, the candidates and five family lines: 4 candidates would make 10 lines.
  EXPECT_EQ(static_cast<int64_t>(lines.size()), 1 + candidates + 5);
  struct stat st{};
  ASSERT_EQ(::stat((root_ + "/out.jsonl").c_str(), &st), 0);
  // umask can only be read by setting it, so a throwaway value goes in and the old one is put back
  // at once.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  // The artifact must carry the mode of an ordinarily created file: with a mask of 022 that is
  // 0644.
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);

  // Nothing here is a file-local rule: every candidate stays a proposal
  // and no directory is made.
  EXPECT_FALSE(fs::exists(root_ + "/eslint"));
}

TEST_F(ConstraintsMineTest, ScaffoldsOfANamingRegularityHoldUnderESLint) {
  const std::string repo = copyFixture();
  fs::create_directories(repo + "/app/helpers");
  for (const char* word : {"Date", "Name", "Money"}) {
    // Append mode keeps what the fixture may already hold in these files. The loop yields
    // formatDate, formatName and formatMoney, the 3 of 3 symbols behind the mined pattern
    // app/helpers.format*.
    std::ofstream(repo + "/app/helpers/" + std::string(word) + ".ts", std::ios::app)
        << "export function format" << word << "(v: string): string {\n  return v;\n}\n";
  }
  generate(repo);
  ASSERT_EQ(mine({"--min-support", "2", "--scaffold-eslint", "eslint", repo}), 0) << err_;
  EXPECT_THAT(out_, HasSubstr("\n\nESLint scaffolds: 1 rule(s) under eslint (3 files)\n"
                              "  mined-app-helpers-symbol-named-app-helpers-format  <- 3/3 symbol facts under "
                              "app/helpers/ are named app/helpers.format*\n"
                              "Left as constraint proposals: "));
  EXPECT_THAT(out_, HasSubstr("\n  allow-only||app/controllers|calls: the allow-only family needs the graph\n"));
  const std::string test = root_ + "/eslint/tests/mined-app-helpers-symbol-named-app-helpers-format.test.js";
  ASSERT_TRUE(fs::exists(test));
  ASSERT_TRUE(fs::exists(root_ + "/eslint/index.js"));
  // The skips come after the checks on text and files, so those still count on a machine without
  // eslint or node.
  if (!fs::exists(kMineEslint + "/eslint/package.json")) GTEST_SKIP() << "eslint is not installed: run scripts/deps";
  auto node = base::run_process({"node", "--version"});
  if (!node.ok() || node->exit_code != 0) GTEST_SKIP() << "node is not on PATH";
  // The generated test sits outside the node_modules tree, so NODE_PATH has to tell node where to
  // find its modules.
  auto run = base::run_process({"node", test}, {"NODE_PATH=" + kMineEslint});
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run->exit_code, 0);
}

// The repository has no snapshot, so the exit status is 2 for every row. The message tells how far
// the command got: a refused value names its flag, an accepted one ends at the missing snapshot.
TEST_F(ConstraintsMineTest, ThresholdsAreCheckedBeforeAnySnapshotIsRead) {
  struct Case {
    std::vector<std::string> flags;
    std::string message;  // empty: accepted, so the missing snapshot is what fails
  };
  const std::string outside =
      " is outside (0..1] — a floor of nothing admits everything, and one above 1 admits nothing";
  // The bounds are tried from both sides: 0 is out, 1e-07 and 1 are in, 1.5 is out. The row with
  // support -3 and confidence 2 expects only the confidence message, which fixes the order of the
  // two checks.
  const std::vector<Case> cases = {
      {{"--min-confidence", "0"}, "--min-confidence 0" + outside},
      {{"--min-confidence=1.5"}, "--min-confidence 1.5" + outside},
      {{"--min-confidence", "-0.25"}, "--min-confidence -0.25" + outside},
      {{"--min-confidence", "1e-07"}, ""},
      {{"--min-confidence", "1"}, ""},
      {{"--min-support", "0"}, "--min-support 0 must be at least 1"},
      {{"--min-support", "-3", "--min-confidence", "2"}, "--min-confidence 2" + outside},
      {{"--max-exceptions", "-1"}, "--max-exceptions -1 must not be negative"},
      {{"--max-exceptions", "0", "--top", "-4"}, ""},
  };
  const std::string repo = copyFixture();
  for (const Case& c : cases) {
    std::vector<std::string> args = c.flags;
    args.push_back(repo);
    EXPECT_EQ(mine(args), 2) << c.flags.front();
    EXPECT_EQ(out_, "");
    if (c.message.empty()) {
      // flags[1] exists for the accepted rows, which spell flag and value apart; the row with an
      // equals sign has one element and is refused.
      EXPECT_THAT(scrub(err_), HasSubstr("tarvo constraints mine: no snapshot at DIR/layered-ts/.tarvo — ")) << c.flags[1];
    } else {
      // Compared whole, so a refusal must also come before the line that names the repository.
      EXPECT_EQ(err_, "tarvo constraints mine: " + c.message + "\n");
    }
  }
  // Only the accepted ones got as far as the engine.
  EXPECT_EQ(engines_, 3);
  // NaN is no floor either: the flag parser refuses it as a value.
  EXPECT_EQ(mine({"--min-confidence", "NaN", repo}), 2);
  EXPECT_THAT(err_, StartsWith("invalid value \"NaN\" for flag -min-confidence"));
  EXPECT_EQ(engines_, 3);
  EXPECT_FALSE(fs::exists(repo + "/.tarvo"));
}

TEST_F(ConstraintsMineTest, UsageAndBadFlagsExitTwo) {
  EXPECT_EQ(mine({"-h"}), 0);
  EXPECT_EQ(out_, "");
  base::testing::ExpectGoldenFile(kMineGoldens + "usage.txt", err_);
  const std::string usage = err_;
  EXPECT_EQ(mine({"--depth", "3"}), 2);
  EXPECT_EQ(err_, "flag provided but not defined: -depth\n" + usage);
  EXPECT_EQ(mine({"--top", "many"}), 2);
  EXPECT_THAT(err_, StartsWith("invalid value \"many\" for flag -top"));
  EXPECT_EQ(engines_, 0);
}

TEST_F(ConstraintsMineTest, MissingSnapshotIsFatalAndNothingIsGenerated) {
  const std::string repo = copyFixture();
  // The second positional argument must not change which repository is mined: the messages name
  // the first.
  EXPECT_EQ(mine({"--jsonl", "out.jsonl", repo, "ignored"}), 2);
  EXPECT_EQ(out_, "");
  EXPECT_THAT(scrub(err_), HasSubstr("tarvo constraints mine: repo DIR/layered-ts (built-in default config)\n"
                                     "tarvo constraints mine: no snapshot at DIR/layered-ts/.tarvo — mining reads an "
                                     "existing snapshot and never generates one; run `tarvo --generate` first ("));
  EXPECT_FALSE(fs::exists(repo + "/.tarvo"));
  EXPECT_FALSE(fs::exists(root_ + "/out.jsonl"));
}

TEST_F(ConstraintsMineTest, ZeroCandidatesStillReportAndCreateNothing) {
  const std::string repo = copyFixture();
  generate(repo);
  ASSERT_EQ(mine({"--min-support", "100000", "--scaffold-eslint", "eslint", repo}), 0) << err_;
  EXPECT_THAT(scrub(out_), StartsWith("Snapshot: DIR/layered-ts/.tarvo\nMined 0 candidate constraints over "));
  EXPECT_THAT(out_, HasSubstr("\n\nESLint scaffolds: 0 rule(s) under eslint (0 files)\n"));
  EXPECT_THAT(out_, ::testing::Not(HasSubstr("Left as constraint proposals")));
  EXPECT_FALSE(fs::exists(root_ + "/eslint"));
}

TEST_F(ConstraintsMineTest, TopLimitsOnlyThePrintedCandidates) {
  const std::string repo = copyFixture();
  generate(repo);
  // Zero and a negative limit both mean no limit, so the two reports must be identical; the run
  // with 1 must be shorter and say that it left some out.
  ASSERT_EQ(mine({"--min-support", "2", "--top", "0", repo}), 0);
  const std::string all = out_;
  ASSERT_EQ(mine({"--min-support", "2", "--top", "-1", repo}), 0);
  EXPECT_EQ(out_, all);
  ASSERT_EQ(mine({"--min-support", "2", "--top", "1", repo}), 0);
  EXPECT_THAT(out_, HasSubstr(" more candidates below rank 1 — raise --top or read the --jsonl artifact."));
  EXPECT_LT(out_.size(), all.size());
}

TEST_F(ConstraintsMineTest, FailedWritesAreFatalAndLeaveOldFilesWhole) {
  const std::string repo = copyFixture();
  generate(repo);
  // An artifact that cannot be written whole: the report is out, the
  // earlier artifact untouched and no temporary file left.
  ASSERT_TRUE(base::make_dirs(root_ + "/art").ok());
  std::ofstream(root_ + "/art/out.jsonl") << "earlier\n";
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going over RLIMIT_FSIZE raises SIGXFSZ, which by default kills the process. With the signal
  // ignored, write fails with EFBIG instead, the error the test wants to see reported.
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // 64 bytes is too little for the artifact. Only the soft limit drops, so the process may raise
  // it again without privileges.
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The status is kept and checked later, so that limit and handler are restored before any
  // assertion reports.
  const int code = mine({"--min-support", "2", "--jsonl", "art/out.jsonl", repo});
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(code, 2);
  EXPECT_THAT(out_, StartsWith("Snapshot: "));
  EXPECT_THAT(out_, ::testing::Not(HasSubstr("JSONL artifact")));
  EXPECT_THAT(err_, HasSubstr("tarvo constraints mine: writing art/out.jsonl: write "));
  EXPECT_THAT(err_, HasSubstr(": file too large\n"));
  EXPECT_EQ(base::read_file(root_ + "/art/out.jsonl").value(), "earlier\n");
  // One file means the old artifact alone; a leftover temporary would make it two.
  EXPECT_EQ(tree(root_ + "/art").size(), 1u);

  // An artifact whose directory is missing.
  EXPECT_EQ(mine({"--min-support", "2", "--jsonl", "missing/out.jsonl", repo}), 2);
  EXPECT_THAT(err_, HasSubstr("tarvo constraints mine: writing missing/out.jsonl: "));

  // A scaffold directory that is a file: the report and the artifact are
  // already out.
  fs::create_directories(repo + "/app/helpers");
  for (const char* word : {"Date", "Name", "Money"}) {
    std::ofstream(repo + "/app/helpers/" + std::string(word) + ".ts")
        << "export function format" << word << "(v: string): string {\n  return v;\n}\n";
  }
  // The earlier snapshot predates the helpers, and without them there is no rule to scaffold, so
  // the blocked path would not be touched.
  generate(repo);
  std::ofstream(root_ + "/taken") << "x";
  EXPECT_EQ(mine({"--min-support", "2", "--jsonl", "art/out.jsonl", "--scaffold-eslint", "taken", repo}), 2);
  EXPECT_THAT(err_, HasSubstr("tarvo constraints mine: writing ESLint scaffolds under taken: "));
  EXPECT_THAT(out_, HasSubstr("\nJSONL artifact: art/out.jsonl\n"));
  EXPECT_THAT(out_, ::testing::Not(HasSubstr("ESLint scaffolds:")));
  EXPECT_EQ(base::read_file(root_ + "/taken").value(), "x");
}

}  // namespace
}  // namespace tarvo::command
