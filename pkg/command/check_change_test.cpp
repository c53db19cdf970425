// The gate end to end over changes a team commits every day: a rename is no
// regression, a new breach is placed where the change added it, and the
// walks follow Go packages and TypeScript files as the languages resolve
// them. Each test pins a baseline over a git repository, commits the change
// and runs check with the real engine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "internal/base/json_reader.h"
#include "internal/base/value.h"
#include "internal/engine/testutil.h"
#include "pkg/command/check_scenario_test.h"

namespace tarvo::command {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A repository under git with the rules a test declares; nothing strict, so
// only what a change adds fails.
class CheckChangeTest : public CheckCommandTest {
 protected:
  // Only the path is set here. The directory becomes a git repository in start(), so a test writes
  // its baseline files first and calls start() afterwards.
  CheckChangeTest() : repo_(t_.Mkdir("repo")) {}

  // Replaces the whole file and creates missing parent directories, so a second call with the same
  // path is how a test edits a file. The ASSERT leaves only this helper when the file cannot be
  // opened; the test body runs on.
  void write(const std::string& rel, const std::string& text) {
    const fs::path p = fs::path(repo_) / rel;
    fs::create_directories(p.parent_path());
    // Binary mode keeps each newline as written; the tests expect exact line numbers in the
    // report.
    std::FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  void git(std::vector<std::string> words) { engine::testing::Git(repo_, std::move(words)); }
  // Staging with -A takes in new, edited and deleted files alike, which leaves the work tree
  // clean. The gate then derives changed files and renames from the two commits alone, not from
  // uncommitted state.
  void commit(const std::string& message) {
    git({"add", "-A"});
    git({"commit", "-q", "-m", message});
  }
  // The repository as written so far, committed and pinned as the baseline.
  void start() {
    // Naming the branch keeps the repository independent of the default branch configured on the
    // machine.
    git({"init", "-q", "-b", "main"});
    // The exclude file lives inside .git, so it has to follow init. It keeps the tool's own output
    // directory out of every later add -A without adding a .gitignore to the commit.
    write(".git/info/exclude", ".tarvo/\n");
    commit("start");
    // Pinning comes after the commit, since comparing changed files needs a commit on the baseline
    // side as well.
    ASSERT_EQ(r_.Baseline({"pin", repo_}), 0) << err_;
  }
  // Returns check's exit status: 0 when nothing enforced was violated, 1 for a regression. Without
  // --fail-on the findings would be reported and the status would stay 0, so this policy is what
  // gives the tests something to fail on.
  int gate(std::vector<std::string> flags = {}) {
    // The policy goes in front and the repository last, as the positional argument:
    // gate({"-json"}) runs check with --fail-on constraints -json and then the path.
    flags.insert(flags.begin(), {"--fail-on", "constraints"});
    flags.push_back(repo_);
    return check(flags);
  }

  std::string repo_;
};

TEST_F(CheckChangeTest, ARenamedFileKeepsItsBreachesAndAMovedImportStillCounts) {
  // The two rules judge the same pair of components differently: forbid looks at a direct import
  // edge, forbid_reach at whether a chain of imports gets there.
  write("tarvo-intent.yaml",
        "components:\n"
        "  - name: web\n    match: ['src/main/java/com/acme/web/**']\n"
        "  - name: db\n    match: ['src/main/java/com/acme/db/**']\n"
        "rules:\n"
        "  - id: no-web-db\n    forbid: web\n    to: db\n    via: imports\n    because: web goes through services\n"
        "  - id: no-web-reach-db\n    forbid_reach: web\n    to: db\n    via: imports\n"
        "    because: web goes through services\n");
  const std::string web = "src/main/java/com/acme/web/", db = "src/main/java/com/acme/db/";
  // This controller breaks the rules before the pin, so its breaches belong to the baseline.
  write(web + "JobCodeController.java",
        "package com.acme.web;\n\nimport com.acme.db.JobRepository;\nimport com.acme.db.JobRow;\n\n"
        "public class JobCodeController {\n    private final JobRepository repo = new JobRepository();\n\n"
        "    public JobRow get(String id) {\n        return repo.find(id);\n    }\n}\n");
  // Starts without imports, so that the second half of the test can add a breach to a file the
  // baseline already knows.
  write(web + "HealthController.java", "package com.acme.web;\n\npublic class HealthController {\n}\n");
  write(db + "JobRepository.java",
        "package com.acme.db;\n\npublic class JobRepository {\n    public JobRow find(String id) {\n"
        "        return new JobRow();\n    }\n}\n");
  write(db + "JobRow.java", "package com.acme.db;\n\npublic class JobRow {\n}\n");
  start();

  // The file and its class renamed, and nothing else.
  git({"mv", web + "JobCodeController.java", web + "JobSourceController.java"});
  // Only the class line differs from the old file, which keeps the two similar enough for git's -M
  // to pair them as a rename.
  write(web + "JobSourceController.java",
        "package com.acme.web;\n\nimport com.acme.db.JobRepository;\nimport com.acme.db.JobRow;\n\n"
        "public class JobSourceController {\n    private final JobRepository repo = new JobRepository();\n\n"
        "    public JobRow get(String id) {\n        return repo.find(id);\n    }\n}\n");
  commit("rename the controller");
  EXPECT_EQ(gate(), 0) << out_ << err_;
  EXPECT_THAT(out_, StartsWith("PASS — "));
  // Passing does not mean the breaches are gone: the law line still counts them, they are merely
  // not new.
  EXPECT_THAT(out_, HasSubstr("law: 2 rules · 3 breaches · none excused\n"));
  EXPECT_THAT(out_, Not(HasSubstr("Regressions (fail):")));
  // Nothing was fixed either: the one finding resolved is the dead-code
  // candidate of the old class name.
  EXPECT_THAT(out_, HasSubstr("\nResolved by this change (1):\n  - [dead-code] "));

  // The import moved into a file the baseline already had: that file now
  // breaks the rule, as the documentation says.
  write(web + "JobSourceController.java",
        "package com.acme.web;\n\nimport com.acme.db.JobRow;\n\npublic class JobSourceController {\n"
        "    public JobRow get(String id) {\n        return null;\n    }\n}\n");
  write(web + "HealthController.java",
        "package com.acme.web;\n\nimport com.acme.db.JobRepository;\n\npublic class HealthController {\n"
        "    private final JobRepository repo = new JobRepository();\n}\n");
  commit("the repository moves to the health check");
  // The baseline is still the one pinned in start(), so this run compares across both commits, the
  // rename included.
  EXPECT_EQ(gate(), 1) << out_;
  // Cuts the report before its policy line, so the checks below see only the verdict and its
  // regressions. Were that line absent, find would give npos and the whole report would be kept.
  const std::string regressions = out_.substr(0, out_.find("\nPolicy: "));
  EXPECT_THAT(regressions, StartsWith("FAIL — 2 structural regressions introduced.\n"));
  EXPECT_THAT(regressions, HasSubstr("      src/main/java/com/acme/web/HealthController.java:3\n"
                                     "      import com.acme.db.JobRepository;\n"));
  // The renamed controller still imports JobRow. That breach was in the baseline under the old
  // name and must not come back as new.
  EXPECT_THAT(regressions, Not(HasSubstr("JobSourceController.java:")));
}

TEST_F(CheckChangeTest, RenamingAFileAPathPassesThroughChangesNoReachVerdict) {
  write("package.json", "{\"name\":\"shop\"}\n");
  write("tarvo-intent.yaml",
        "components:\n"
        "  - name: app\n    match: ['src/app/**']\n"
        "  - name: db\n    match: ['src/db/**']\n"
        "rules:\n"
        "  - id: no-app-db\n    forbid_reach: app\n    to: db\n    via: imports\n    because: app stays off the database\n");
  // The chain runs main.ts to encoder.ts to query.ts. The middle file belongs to no component, yet
  // the forbidden path depends on it.
  write("src/app/main.ts", "import { encode } from \"../lib/encoder\";\nexport function run() { return encode(); }\n");
  write("src/lib/encoder.ts", "import { query } from \"../db/query\";\nexport function encode() { return query(); }\n");
  write("src/db/query.ts", "export function query() { return 1; }\n");
  start();

  git({"mv", "src/lib/encoder.ts", "src/lib/codec.ts"});
  // The importing line has to follow the rename, so both the middle file's name and the edge
  // leading to it change while the two ends stay put.
  write("src/app/main.ts", "import { encode } from \"../lib/codec\";\nexport function run() { return encode(); }\n");
  commit("encoder is a codec");
  EXPECT_EQ(gate({"-json"}), 0) << out_ << err_;
  auto doc = base::parse_json(out_);
  ASSERT_TRUE(doc.ok()) << out_;
  // A missing key, a null and an empty list all count as no failures; a value of another kind
  // fails the check.
  const base::Value* failures = doc->as_map()->find("failures");
  EXPECT_TRUE(failures == nullptr || failures->is_null() ||
              (failures->as_list() != nullptr && failures->as_list()->empty()))
      << out_;
  // The verdict names where its path starts and what it reaches.
  EXPECT_THAT(out_, HasSubstr("\"title\": \"Constraint no-app-db violated: src/app reaches src/db/query\""));
  // Intermediate hops in the title would make it change whenever a file along the path is renamed.
  EXPECT_THAT(out_, Not(HasSubstr("reaches src/db/query -> ")));
}

TEST_F(CheckChangeTest, ANewCycleIsPlacedAtTheImportThatClosedIt) {
  write("package.json", "{\"name\":\"layers\"}\n");
  write("tarvo-intent.yaml",
        "components:\n"
        "  - name: a\n    match: ['src/a/**']\n  - name: b\n    match: ['src/b/**']\n"
        "  - name: c\n    match: ['src/c/**']\n  - name: d\n    match: ['src/d/**']\n"
        "rules:\n"
        "  - id: no-cycles\n    forbid_cycles: a\n    among: [b, c, d]\n    because: the layers stay ordered\n");
  // The baseline is an open chain, a to b to c to d, with no way back, so the rule holds when it
  // is pinned.
  write("src/a/a.ts", "import { b } from \"../b/b\";\nexport const a = () => b();\n");
  write("src/b/b.ts", "import { c } from \"../c/c\";\nexport const b = () => c();\n");
  write("src/c/c.ts", "import { d } from \"../d/d\";\nexport const c = () => d();\n");
  write("src/d/d.ts", "export const d = () => 1;\n");
  start();

  write("src/d/d.ts", "export const d = () => 1;\nimport { a } from \"../a/a\";\nexport const back = () => a();\n");
  commit("d calls back into a");
  EXPECT_EQ(gate(), 1) << out_ << err_;
  EXPECT_THAT(out_, HasSubstr("violated: a, b, c, d depend on each other in a circle\n"
                              "      d reaches a\n"
                              "      src/d/d.ts:2\n"
                              "      import { a } from \"../a/a\";\n"));

  // The same tree is graded again in another format. The exit status comes from the verdict, so it
  // stays 1, and annotations are refused unless a host is named.
  EXPECT_EQ(gate({"-format", "annotations", "-host", "github"}), 1) << out_;
  EXPECT_THAT(out_, StartsWith("::error file=src/d/d.ts,line=2,title=no-cycles::"));

  EXPECT_EQ(gate({"-format", "sarif"}), 1) << out_;
  EXPECT_THAT(out_, HasSubstr("\"uri\": \"src/d/d.ts\""));
  // The rule is declared on component a, but a.ts did not change and must not be blamed for the
  // cycle.
  EXPECT_THAT(out_, Not(HasSubstr("\"uri\": \"src/a/a.ts\"")));
}

TEST_F(CheckChangeTest, AGoImportIsFollowedThroughEveryFileOfThePackage) {
  write("go.mod", "module example.com/m\n\ngo 1.21\n");
  write("tarvo-intent.yaml",
        "components:\n"
        "  - name: tls\n    match: ['modules/tls/**']\n  - name: cmd\n    match: ['cmd/**']\n"
        "rules:\n"
        "  - id: no-tls-cmd\n    forbid_reach: tls\n    to: cmd\n    via: imports\n"
        "    because: modules stay below the command line\n");
  write("modules/tls/capools.go", "package tls\n\nfunc Pool() string { return \"\" }\n");
  write("modules/pki/pki.go", "package pki\n\nfunc Name() string { return \"pki\" }\n");
  // The package already reaches cmd at the baseline, which breaks nothing as long as tls does not
  // import pki.
  write("modules/pki/command.go", "package pki\n\nimport \"example.com/m/cmd\"\n\nfunc Run() { cmd.Main() }\n");
  // A test of the package is no part of what importing it brings in.
  write("modules/pki/pki_test.go", "package pki\n\nimport \"testing\"\n\nfunc TestName(t *testing.T) {}\n");
  write("cmd/main.go", "package cmd\n\nfunc Main() {}\n");
  start();

  // The function used, Name, is declared in pki.go, which imports nothing. The breach appears only
  // if the walk also enters command.go, the package's other file.
  write("modules/tls/capools.go",
        "package tls\n\nimport \"example.com/m/modules/pki\"\n\nfunc Pool() string { return pki.Name() }\n");
  commit("pools name their authority");
  EXPECT_EQ(gate(), 1) << out_ << err_;
  // Two hops: tls to pki at capools.go:3, then pki to cmd at command.go:3. The finding is placed
  // at the first, the line this change added.
  EXPECT_THAT(out_, HasSubstr("  - [constraints] 1.00 — Constraint no-tls-cmd violated: modules/tls reaches cmd\n"
                              "      reachable in 2 hop(s): modules/tls/capools.go:3 -> modules/pki/command.go:3 -> "
                              "cmd\n"
                              "      modules/tls/capools.go:3\n"));
}

TEST_F(CheckChangeTest, ATypeScriptImportMeansTheFileBesideTheDirectoryOfItsName) {
  write("package.json", "{\"name\":\"server\"}\n");
  write("tarvo-intent.yaml",
        "components:\n"
        "  - name: handlers\n    match: ['src/handlers/**']\n"
        "  - name: core-internals\n    match: ['src/core/**']\n"
        "  - name: db\n    match: ['src/db/**']\n"
        "  - name: ambient\n    match: ['src/types/**']\n"
        "rules:\n"
        "  - id: no-core-internals\n    forbid: handlers\n    to: core-internals\n    via: imports\n"
        "    because: handlers take the core through its barrel\n"
        "  - id: no-db\n    forbid_reach: handlers\n    to: db\n    via: imports\n    because: handlers stay off the database\n"
        "  - id: no-ambient\n    forbid: handlers\n    to: ambient\n    via: imports\n"
        "    because: the global declarations are loaded once, by the entry point\n");
  write("src/core.ts", "export * from './core/result';\nexport { query } from './db/query';\n");
  write("src/core/result.ts", "export type Result = { ok: boolean };\n");
  write("src/db/query.ts", "export function query() { return 1; }\n");
  // The empty export makes this file a module, which declare global requires.
  write("src/types/global.d.ts", "declare global {\n  interface Window { shop: string }\n}\nexport {};\n");
  // The handler imports nothing at first, so each breach found later comes from the change.
  write("src/handlers/h.ts", "export function handle() { return 1; }\n");
  start();

  write("src/handlers/h.ts",
        "import type { Result } from '../core';\nimport { query } from '../core';\nimport '../types/global.d.ts';\n"
        "export function handle(): Result { query(); return { ok: true }; }\n");
  commit("handlers use the core");
  EXPECT_EQ(gate(), 1) << out_ << err_;
  // The barrel is no member of src/core/**: no false breach.
  EXPECT_THAT(out_, Not(HasSubstr("no-core-internals violated")));
  // The walk goes on through the barrel's re-exports.
  EXPECT_THAT(out_, HasSubstr("Constraint no-db violated: src/handlers reaches src/db/query\n"
                              "      reachable in 2 hop(s): src/handlers/h.ts:1 -> src/core.ts:2 -> src/db/query\n"));
  // The side-effect import of a declaration file is judged like any other.
  EXPECT_THAT(out_, HasSubstr("Constraint no-ambient violated: src/handlers -> src/types/global.d.ts via imports\n"
                              "      forbidden imports edge\n      src/handlers/h.ts:3\n"));
}

}  // namespace
}  // namespace tarvo::command
