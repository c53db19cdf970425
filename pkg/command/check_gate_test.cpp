// The gate end to end over dated rules, producer sets that differ between
// the baseline and the working tree, git authorship and the law line: runs
// through the runner with the real engine over git repositories whose
// commits carry chosen authors and dates.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/fs.h"
#include "internal/base/json_reader.h"
#include "internal/base/process.h"
#include "internal/base/value.h"
#include "internal/engine/engine.h"
#include "internal/engine/testutil.h"
#include "internal/facts/fact.h"
#include "pkg/command/check_scenario_test.h"
#include "pkg/plugin/optional.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::command {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// 2024-05-01T10:00:00Z, the author time of the back-dated breach.
constexpr int64_t kGateBreachTime = 1714557600;

// An extractor of its own for the documents under docs/: the second
// producer a configuration can enable or leave out beside TypeScript.
class GateNotesExtractor : public plugin::Extractor, public plugin::FileOwner {
 public:
  // Agrees to any repository, which leaves the configured extractor list to decide whether notes
  // takes part.
  base::Result<bool> Detect(std::string_view) override { return true; }
  // Makes one document fact for each owned file, named by its path. The list may hold other files,
  // so ownership is checked here too. The fixture's only match is docs/guide.md, which is the 1
  // fact the partial verdict reports as excluded.
  base::Result<plugin::FactList> Extract(const base::Context&, std::string_view,
                                         const plugin::FileList& files) override {
    plugin::FactList out;
    for (const std::string& f : files) {
      if (!OwnsFile(f)) continue;
      facts::Fact fact;
      fact.kind = "document";
      fact.name = f;
      fact.file = f;
      fact.line = 1;
      out.push_back(std::move(fact));
    }
    return out;
  }
  // The name a configuration lists and the report prints when this producer is left out.
  std::string Name() override { return "notes"; }
  bool OwnsFile(std::string_view path) override { return path.starts_with("docs/") && path.ends_with(".md"); }
};

// Counts occurrences that don't overlap, since the search resumes after the whole piece: "aa" is
// found twice in "aaaa". The piece must not be empty, or the search would stay at the same place
// forever.
int gateCount(std::string_view text, std::string_view piece) {
  int n = 0;
  for (size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

// The description of every finding of a verdict document's bucket, by title.
std::map<std::string, std::string> gateBucket(const std::string& json, std::string_view bucket) {
  // A bucket that is absent and one that is empty both give an empty map. Two findings with the
  // same title would leave only the later one, so a size check counts distinct titles.
  std::map<std::string, std::string> out;
  auto doc = base::parse_json(json);
  EXPECT_TRUE(doc.ok()) << json;
  if (!doc.ok() || doc->as_map() == nullptr) return out;
  const base::Value* list = doc->as_map()->find(bucket);
  if (list == nullptr || list->as_list() == nullptr) return out;
  for (const base::Value& item : *list->as_list()) {
    const base::ValueMap* m = item.as_map();
    if (m == nullptr) continue;
    const base::Value* title = m->find("title");
    const base::Value* description = m->find("description");
    if (title == nullptr || title->as_string() == nullptr) continue;
    // A finding without a description keeps its title with an empty string, so it still counts.
    out[std::string(title->as_string()->view())] =
        description && description->as_string() ? std::string(description->as_string()->view()) : "";
  }
  return out;
}

// The scenario repository with a rule dated 2024-06-01, a document for the
// notes extractor, and a history whose authors and dates each test picks:
// it starts with one commit by ann on 2024-04-01.
class CheckGateTest : public CheckScenarioTest {
 protected:
  CheckGateTest() {
    // The factory is held by value in the lambda, because the runner calls it after this
    // constructor has returned.
    auto real = testing::RealEngineFactory(&engines_, notes_);
    r_.new_engine = [real](std::string_view path,
                           config::Origin origin) -> base::Result<std::shared_ptr<engine::Engine>> {
      auto eng = real(path, origin);
      // Added to each engine as it is built, so pins and checks alike can have the notes producer.
      // A failed build is passed on untouched.
      if (eng.ok()) (*eng)->RegisterExtractor(std::make_shared<GateNotesExtractor>());
      return eng;
    };
    // The date lies between the back-dated breach of 2024-05-01 and the commits made at the time
    // of the run, so the tests can put a breach on either side of it.
    write("tarvo-intent.yaml", intentText("    since: 2024-06-01\n"));
    write("docs/guide.md", "# Guide\n");
    write("src/repositories/cache.ts", "export const cache = { users: [] };\n");
    // Has to come before the init: run over an existing repository, git would keep its history,
    // and the authors and dates would no longer be the chosen ones.
    fs::remove_all(repo_ + "/.git");
    git("ann", "", {"init", "-q", "-b", "main"});
    // Keeps the pinned output and the extractor list out of `git add -A`, as the tests rewrite
    // both between commits.
    write(".git/info/exclude", ".tarvo/\nskelda.yaml\n");
    commit("ann", "2024-04-01T10:00:00Z", "start");
  }

  // git as author (also the committer); date empty means now.
  void git(const std::string& author, const std::string& date, std::vector<std::string> words) {
    // The caller gives the git subcommand first. `-C` runs it in whatever `repo_` names at the
    // time of the call.
    std::vector<std::string> argv{"git", "-C", repo_};
    argv.insert(argv.end(), words.begin(), words.end());
    // Author and committer are set alike, and the user's and system's git settings are shut out,
    // so that signing, hooks or aliases set there can't change the outcome.
    std::vector<std::string> env{"GIT_AUTHOR_NAME=" + author,    "GIT_AUTHOR_EMAIL=" + author + "@example.com",
                                 "GIT_COMMITTER_NAME=" + author, "GIT_COMMITTER_EMAIL=" + author + "@example.com",
                                 "GIT_CONFIG_GLOBAL=/dev/null",  "GIT_CONFIG_NOSYSTEM=1"};
    if (!date.empty()) {
      env.push_back("GIT_AUTHOR_DATE=" + date);
      env.push_back("GIT_COMMITTER_DATE=" + date);
    }
    auto r = base::run_process(argv, env);
    ASSERT_TRUE(r.ok());
    // A fatal assertion leaves only this helper, not the test that called it; the subcommand is
    // printed to tell which step failed.
    ASSERT_EQ(r->exit_code, 0) << words[0];
  }

  // Stages the whole tree, so edits written earlier go in as well. Git refuses a commit with no
  // changes, and that would fail the test, so something must have been written since the last one.
  void commit(const std::string& author, const std::string& date, const std::string& message) {
    git(author, date, {"add", "-A"});
    git(author, date, {"commit", "-q", "-m", message});
  }

  // Replaces the list for the pins and checks that follow; a baseline already pinned keeps the
  // producers it was made with.
  void useExtractors(const std::string& list) { write("skelda.yaml", "extractors: [" + list + "]\n"); }

  // The blob id of the file as it now stands in the working tree, committed or not. The line end
  // git prints is cut, because the id is compared as a quoted JSON key.
  std::string blobOf(const std::string& rel) {
    auto r = base::run_process({"git", "-C", repo_, "hash-object", "--", rel});
    EXPECT_TRUE(r.ok());
    std::string id = r.ok() ? r->out : "";
    while (!id.empty() && id.back() == '\n') id.pop_back();
    return id;
  }

  // Built from `repo_` on each call, so it follows a test that changes the directory.
  std::string cachePath() const { return repo_ + "/.tarvo/blame_cache.json"; }
};

// The baseline is pinned with both producers and the check runs with one, so only TypeScript facts
// are graded. The breach is dated a month before the rule, which makes it an advisory and the
// status 0, while the later one by bob fails.
TEST_F(CheckGateTest, ABreachOlderThanItsRulePassesAPartialVerdictOverTheSharedExtractors) {
  useExtractors("typescript, notes");
  pin();
  breakTheRule();
  commit("ann", "2024-05-01T10:00:00Z", "reach the database");
  useExtractors("typescript");
  const std::string old_breach =
      "Strict constraint no-controller-db violated: src/controllers -> src/repositories/db "
      "via imports";
  const std::string old_note =
      " Last changed 2024-05-01 by git's author date, before the rule's date, so it is reported rather than graded.";

  EXPECT_EQ(check({repo_}), 0) << err_ << out_;
  EXPECT_THAT(out_, StartsWith("PASS (partial verdict) — "));
  EXPECT_THAT(out_, Not(HasSubstr("Regressions (fail):")));
  EXPECT_THAT(out_, HasSubstr("\nPartial verdict — the two snapshots were produced by different producer sets, "
                              "so only\nfacts from producers present in BOTH snapshots were graded. This is NOT a "
                              "full verdict.\n  Graded over the shared producer set (1 family: typescript).\n"
                              "  Excluded from grading: notes (current lacks it) — 1 fact on the baseline side not "
                              "graded.\n"));
  EXPECT_THAT(out_, HasSubstr("      src/controllers/users.ts:1\n"));

  EXPECT_EQ(check({"-json", repo_}), 0) << err_;
  EXPECT_THAT(out_, HasSubstr("\"status\": \"partial_clean\""));
  // The old breach must be absent from the failures and present in the advisories, so it is
  // neither graded nor lost.
  EXPECT_THAT(gateBucket(out_, "failures"), IsEmpty());
  auto advisories = gateBucket(out_, "advisories");
  // Looked up before the index below, which would insert an empty entry for a missing title and
  // hide the real cause.
  ASSERT_TRUE(advisories.contains(old_breach)) << out_;
  EXPECT_THAT(advisories[old_breach], EndsWith(old_note));

  // A breach added today is graded, partial verdict or not; the old one
  // stays reported.
  write("src/controllers/admin.ts",
        "import { cache } from \"../repositories/cache\";\nexport function admins() {\n  return cache.users;\n}\n");
  // No date is given, so git uses the current time, which is after the rule's date.
  commit("bob", "", "admins");
  EXPECT_EQ(check({repo_}), 1) << err_ << out_;
  EXPECT_THAT(out_, StartsWith("FAIL (partial verdict) — 1 structural regression introduced.\n"));
  EXPECT_THAT(out_, HasSubstr("Regressions (fail):\n  - [constraints] 1.00 — Strict constraint no-controller-db "
                              "violated: src/controllers -> src/repositories/cache"));
  EXPECT_THAT(out_, HasSubstr("  Excluded from grading: notes (current lacks it)"));

  EXPECT_EQ(check({"-json", repo_}), 1) << err_;
  EXPECT_THAT(out_, HasSubstr("\"status\": \"partial_regression\""));
  auto failures = gateBucket(out_, "failures");
  // Fatal, because the lines below read the first entry and there would be none in an empty map.
  ASSERT_EQ(failures.size(), 1u) << out_;
  EXPECT_THAT(failures.begin()->first, HasSubstr("src/repositories/cache"));
  // Matched from the middle, as the day in front of it is the day of the run.
  EXPECT_THAT(failures.begin()->second, HasSubstr(" by git's author date, after the rule's date, so it was "
                                                  "introduced after the date."));
  advisories = gateBucket(out_, "advisories");
  ASSERT_TRUE(advisories.contains(old_breach)) << out_;
  EXPECT_THAT(advisories[old_breach], EndsWith(old_note));
}

TEST_F(CheckGateTest, TheFirstDatedRunKeepsTheBlameAndTheNextRunBlamesNothing) {
  pin();
  breakTheRule();
  commit("ann", "2024-05-01T10:00:00Z", "reach the database");
  // The pin has left no cache, so the file found later comes from the check.
  ASSERT_FALSE(fs::exists(cachePath()));

  // Without -write too: the cache is the run's own memory, not an artifact.
  EXPECT_EQ(check({repo_}), 0) << err_ << out_;
  EXPECT_THAT(out_, StartsWith("PASS — "));
  ASSERT_TRUE(fs::exists(cachePath()));
  auto first = base::read_file(cachePath());
  ASSERT_TRUE(first.ok());
  const auto first_time = fs::last_write_time(cachePath());

  // Keyed by the witness file's blob, holding the witness line's author time.
  auto cache = base::parse_json(*first);
  ASSERT_TRUE(cache.ok()) << *first;
  EXPECT_THAT(*first, HasSubstr("\"version\":\"1\""));
  EXPECT_THAT(*first, HasSubstr("\"" + blobOf("src/controllers/users.ts") + "\""));
  // The key is the line number of the import inside the file's entry, and the value is the author
  // time in Unix seconds.
  EXPECT_THAT(*first, HasSubstr("\"1\":{\"at\":" + std::to_string(kGateBreachTime)));
  EXPECT_EQ(fs::status(cachePath()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

  EXPECT_EQ(check({"-json", repo_}), 0) << err_;
  EXPECT_THAT(out_, HasSubstr(" Last changed 2024-05-01 by git's author date, before the rule's date"));
  auto second = base::read_file(cachePath());
  ASSERT_TRUE(second.ok());
  // Equal bytes could also come from writing the same content again; the unchanged modification
  // time rules that out.
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(fs::last_write_time(cachePath()), first_time);
  EXPECT_THAT(err_, Not(HasSubstr("blame cache not written")));
}

TEST_F(CheckGateTest, ALineGitCannotDateGradesAsABreachWithOneNote) {
  // Uncommitted: the witness line has no author date yet.
  pin();
  breakTheRule();
  // The same breach passes when committed before the rule's date. Here git has no date for it, and
  // an undated breach is graded.
  EXPECT_EQ(check({repo_}), 1) << err_ << out_;
  EXPECT_THAT(out_, HasSubstr("Regressions (fail):\n  - [constraints] 1.00 — Strict constraint no-controller-db"));
  EXPECT_EQ(gateCount(out_, "Rules dated 2024-06-01 could not be dated by git: the witness line is uncommitted"), 1);

  // Outside git: a copy of the tree without its history and two breaches,
  // yet one note.
  const std::string copy = t_.path() + "/copy";
  fs::copy(repo_, copy, fs::copy_options::recursive);
  // Without its history the copy has nothing to blame, and without the old output neither the
  // baseline nor a blame cache carries over.
  fs::remove_all(copy + "/.git");
  fs::remove_all(copy + "/.tarvo");
  // The helpers work on `repo_`, so from here on they write, pin and check in the copy.
  repo_ = copy;
  // The copied file already holds the breach. It is put back to a plain version first, or the new
  // baseline would include it.
  write("src/controllers/users.ts", "export function listUsers() {\n  return [];\n}\n");
  pin();
  breakTheRule();
  write("src/controllers/admin.ts",
        "import { cache } from \"../repositories/cache\";\nexport function admins() {\n  return cache.users;\n}\n");
  EXPECT_EQ(check({repo_}), 1) << err_ << out_;
  // The two imports reach different targets, db and cache, so they count as two regressions, yet
  // the reason git can't date them is told once.
  EXPECT_THAT(out_, StartsWith("FAIL — 2 structural regressions introduced.\n"));
  EXPECT_EQ(gateCount(out_, "Rules dated 2024-06-01 could not be dated by git: no git history"), 1) << out_;
  EXPECT_THAT(out_, Not(HasSubstr("by git's author date")));
}

TEST_F(CheckGateTest, ReviewersNameTheOwnerOfTheTouchedModule) {
  // Ten commits touch the controllers: nine by ann (with the first), one by bob.
  for (int i = 1; i <= 9; ++i) {
    // One more blank line each time makes the content differ, so every commit has something to
    // record.
    write("src/controllers/users.ts",
          "export function listUsers() {\n  return [];\n}\n" + std::string(static_cast<size_t>(i), '\n'));
    // Eight of the nine are by ann and the fifth is by bob. With the starting commit ann has 9 of
    // 10, the 90% expected below.
    commit(i == 5 ? "bob" : "ann", "", "tweak " + std::to_string(i));
  }
  pin();
  breakTheRule();

  // The status is 1 because of the breach; naming reviewers doesn't alter it.
  EXPECT_EQ(check({"-reviewers", "-author", "ann", repo_}), 1) << err_ << out_;
  EXPECT_THAT(out_, HasSubstr("\nReviewers for this change (1) — authorship over the last 500 commits;\n"
                              "steering, never graded:\n"
                              "  src/controllers — owner: ann (90%), 0 minor contributor(s) of 2\n"));

  // A smaller window changes both the heading and what is said of the module's ownership.
  EXPECT_EQ(check({"-reviewers", "-reviewer-window", "3", "-author", "ann", repo_}), 1) << err_;
  EXPECT_THAT(out_, HasSubstr("Reviewers for this change (1) — authorship over the last 3 commits;\n"));
  EXPECT_THAT(out_, HasSubstr("  src/controllers — no single contributor above 50%"));

  // The section appears only when it is asked for.
  EXPECT_EQ(check({repo_}), 1) << err_;
  EXPECT_THAT(out_, Not(HasSubstr("Reviewers for this change")));
}

TEST_F(CheckGateTest, TheVerdictOverDeclaredRulesCarriesTheLawAndThePackageMetrics) {
  // Classes make the two packages measurable; the breach couples them.
  write("src/controllers/users.ts", "export class UsersController {\n  list() {\n    return [];\n  }\n}\n");
  write("src/repositories/db.ts", "export class Db {\n  users = [];\n}\nexport const db = new Db();\n");
  // Committed and pinned with the classes in place but no import between them, so the import added
  // next is the only change measured.
  commit("ann", "2024-04-02T10:00:00Z", "classes");
  pin();
  write("src/controllers/users.ts",
        "import { db } from \"../repositories/db\";\nexport class UsersController {\n  list() {\n"
        "    return db.users;\n  }\n}\n");

  EXPECT_EQ(check({repo_}), 1) << err_;
  // One declared rule with one breach. The import is uncommitted, so the rule's date doesn't
  // excuse it.
  EXPECT_THAT(out_, HasSubstr("\nlaw: 1 rule · 1 breach · none excused\n"));
  EXPECT_THAT(out_, HasSubstr("\nPackage metrics (2 moved; "));
  EXPECT_THAT(out_, HasSubstr(") — reported, never graded:\n  avg D "));

  EXPECT_EQ(check({"-json", repo_}), 1) << err_;
  auto doc = base::parse_json(out_);
  ASSERT_TRUE(doc.ok()) << out_;
  EXPECT_THAT(out_, HasSubstr("\"law\": {\n    \"rules\": 1,"));
  EXPECT_THAT(out_, HasSubstr("\"breaches\": 1,"));
  const base::Value* metrics = doc->as_map()->find("package_metrics");
  ASSERT_NE(metrics, nullptr);
  ASSERT_NE(metrics->as_map(), nullptr);
  const base::Value* packages = metrics->as_map()->find("packages");
  ASSERT_NE(packages, nullptr) << out_;
  ASSERT_NE(packages->as_list(), nullptr);
  // One import moves both packages, as src/controllers gains an outgoing dependency and
  // src/repositories an incoming one.
  EXPECT_EQ(packages->as_list()->size(), 2u);

  // Back as it was: the law still reads, nothing moved, so the text has no
  // metrics section and the JSON only the two sides' aggregates.
  write("src/controllers/users.ts", "export class UsersController {\n  list() {\n    return [];\n  }\n}\n");
  // The file again matches what was pinned, so the delta is empty and the status returns to 0.
  EXPECT_EQ(check({repo_}), 0) << err_;
  EXPECT_THAT(out_, HasSubstr("\nlaw: 1 rule · no breaches\n"));
  EXPECT_THAT(out_, Not(HasSubstr("Package metrics")));
  EXPECT_EQ(check({"-json", repo_}), 0) << err_;
  EXPECT_THAT(out_, HasSubstr("\"package_metrics\": {"));
  // The metrics object is still written, but without the list of packages that moved.
  EXPECT_THAT(out_, Not(HasSubstr("\"packages\"")));
}

}  // namespace
}  // namespace tarvo::command
