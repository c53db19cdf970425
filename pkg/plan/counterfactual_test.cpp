/*
 * Drives the patch comparison through Compute, first with scripted generators and finally with the
 * real engine, and tests the removal of scratch trees on its own. The fixture points TMPDIR at a
 * directory of its own, so scratch directories appear there and leftovers() shows whether one
 * stayed behind. Its factory hands out scripted runs in call order: the first serves the unpatched
 * tree, the second the patched copy. The call counter lives in the fixture, so a test that calls
 * Compute repeatedly has to reset it.
 */
#include "pkg/plan/counterfactual.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/base/scoped_env.h"
#include "internal/config/config.h"
#include "internal/engine/testutil.h"
#include "internal/facts/snapshot.h"
#include "internal/facts/store.h"
#include "pkg/bootstrap/engine.h"
#include "pkg/plan/plan.h"

// Records are written with designated initializers naming only what a
// case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarvo::plan {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

// The description ends in "Because: reason of " plus the title, so a test can predict the parsed
// reason from the title alone.
facts::Insight cfFinding(const std::string& title, const std::string& source = "constraints") {
  facts::Insight in;
  in.title = title;
  in.source = source;
  in.description = "About " + title + ". Because: reason of " + title;
  in.evidence = std::vector<facts::Evidence>{{.file = "src/x.ts", .detail = "d", .line = 3}};
  return in;
}

// With declares set, the snapshot holds one intent fact of kind "component", which is what turns
// ConstraintsDeclared on.
std::shared_ptr<const facts::Snapshot> cfSnapshot(std::vector<facts::Insight> insights, bool declares = false) {
  auto s = std::make_shared<facts::Snapshot>();
  std::vector<facts::Fact> facts;
  if (declares) {
    facts::Fact f{.kind = "intent", .name = "component: c"};
    f.SetProp("intent_kind", facts::Value("component"));
    facts.push_back(f);
  }
  s->facts = facts::FactList(std::move(facts));
  s->insights = std::move(insights);
  return s;
}

// What a run is handed, and what it answers.
using cfRunFn = std::function<base::Result<std::shared_ptr<const facts::Snapshot>>(const base::Context&,
                                                                                  const std::string& dir)>;

// Hands each snapshot request to a function, so a test can inspect the directory while the run is
// in progress and choose the answer.
class cfGenerator : public Generator {
 public:
  explicit cfGenerator(cfRunFn fn) : fn_(std::move(fn)) {}
  base::Result<std::shared_ptr<const facts::Snapshot>> GenerateSnapshot(const base::Context& ctx,
                                                                       std::string_view dir, bool append) override {
    EXPECT_FALSE(append);
    return fn_(ctx, std::string(dir));
  }

 private:
  cfRunFn fn_;
};

// Every file and link under dir with its content or link text.
std::map<std::string, std::string> cfListing(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).string();
    // The link check comes first because is_regular_file follows links and would list the target's
    // content instead.
    if (e.is_symlink()) {
      out[rel] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      out[rel] = engine::testing::Slurp(e.path().string());
    } else {
      out[rel] = "<dir>";
    }
  }
  return out;
}

class PlanCounterfactualTest : public ::testing::Test {
 protected:
  PlanCounterfactualTest() : tmp_(t_.Mkdir("tmp")), tmpdir_("TMPDIR", tmp_.c_str()) {
    root_ = t_.Mkdir("work/myrepo");
    t_.Write("work/myrepo/a.txt", "one\ntwo\n");
    // Stands for earlier snapshot output, so a test can tell whether the output directory reached
    // the copy.
    t_.Write("work/myrepo/.tarvo/facts.jsonl", "{}\n");
  }

  // A factory whose nth generator (from 0) runs runs[n].
  EngineFactory factory(std::vector<cfRunFn> runs) {
    // The list is captured by value, but the counter is reached through this, so the factory must
    // not outlive the fixture.
    return [this, runs]() -> base::Result<std::unique_ptr<Generator>> {
      // Counts failed calls too. With a single run in the list, the second call gives "no engine
      // 1".
      const size_t n = calls_++;
      if (n >= runs.size() || !runs[n]) return base::Error("no engine " + std::to_string(n));
      return std::unique_ptr<Generator>(std::make_unique<cfGenerator>(runs[n]));
    };
  }

  Request request(EngineFactory f, std::string patch = kPatch) {
    return Request{.Patch = std::move(patch),
                   .Root = root_,
                   .Repo = "myrepo",
                   .Store = std::make_shared<facts::Store>(),
                   .OutputDir = ".tarvo",
                   .Factory = std::move(f)};
  }

  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(tmp_)) out.push_back(e.path().filename().string());
    return out;
  }

  // Changes the second line of a.txt from "two" to "three" and creates new.txt; /dev/null and the
  // range "-0,0" mark a file with no old side.
  static constexpr const char* kPatch =
      "--- a/a.txt\n+++ b/a.txt\n@@ -1,2 +1,2 @@\n one\n-two\n+three\n"
      "--- /dev/null\n+++ b/new.txt\n@@ -0,0 +1 @@\n+fresh\n";

  // Members initialise in declaration order: the temporary directory has to exist before tmp_ is
  // made inside it, and tmpdir_ needs the path in tmp_.
  engine::testing::TempDir t_;
  std::string tmp_;
  base::ScopedEnv tmpdir_;
  std::string root_;
  size_t calls_ = 0;
};

// The unpatched run reports b, a and c, the patched run a guidance finding, b, and c twice. By
// title, a is resolved, the guidance is new, and b and c are unchanged. The "cycle" finding has
// another source and appears in no list.
TEST_F(PlanCounterfactualTest, ComparesTheFindingsOfBothTreesByTitle) {
  std::string seen_dir, seen_a, seen_new;
  bool saw_output_dir = true;
  mode_t scratch_mode = 0;
  auto before = [&](const base::Context&, const std::string& dir) -> base::Result<std::shared_ptr<const facts::Snapshot>> {
    EXPECT_EQ(dir, root_);
    return cfSnapshot({cfFinding("Strict constraint b violated: x"), cfFinding("Constraint a violated: gone"),
                       cfFinding("Constraint c violated: y"), cfFinding("cycle", "cycles")});
  };
  // Looks at the copy during the run, because it has been removed by the time Compute returns.
  auto after = [&](const base::Context&, const std::string& dir) -> base::Result<std::shared_ptr<const facts::Snapshot>> {
    seen_dir = dir;
    seen_a = engine::testing::Slurp(dir + "/a.txt");
    seen_new = engine::testing::Slurp(dir + "/new.txt");
    saw_output_dir = fs::exists(dir + "/.tarvo");
    struct stat st;
    // The parent of the copy is the directory mkdtemp made, so this is the mode that keeps other
    // users out.
    if (::stat(fs::path(dir).parent_path().c_str(), &st) == 0) scratch_mode = st.st_mode & 07777;
    return cfSnapshot({cfFinding("Guidance for x: g"), cfFinding("Constraint c violated: y"),
                       cfFinding("Strict constraint b violated: x"), cfFinding("Constraint c violated: y")},
                      true);
  };
  auto r = Compute(base::Context::background(), request(factory({before, after})));
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_TRUE(r->Counterfactual.has_value());
  const Counterfactual& cf = *r->Counterfactual;

  // The copy, named like the repository, held the patched files and not the
  // snapshot output.
  EXPECT_THAT(seen_dir, StartsWith(tmp_ + "/tarvo-plan-"));
  EXPECT_EQ(fs::path(seen_dir).filename(), "myrepo");
  EXPECT_EQ(scratch_mode, 0700u);
  EXPECT_EQ(seen_a, "one\nthree\n");
  EXPECT_EQ(seen_new, "fresh\n");
  EXPECT_FALSE(saw_output_dir);
  // The original must be as it was: the old second line is still there and, below, new.txt does
  // not exist.
  EXPECT_EQ(engine::testing::Slurp(root_ + "/a.txt"), "one\ntwo\n");
  EXPECT_FALSE(fs::exists(root_ + "/new.txt"));
  EXPECT_THAT(leftovers(), IsEmpty());

  EXPECT_THAT(cf.PatchFiles, ElementsAre("a.txt (modify)", "new.txt (create)"));
  EXPECT_TRUE(cf.ConstraintsDeclared);
  auto titles = [](const std::vector<Verdict>& vs) {
    std::vector<std::string> out;
    for (const Verdict& v : vs) out.push_back(v.Title);
    return out;
  };
  EXPECT_THAT(titles(cf.New), ElementsAre("Guidance for x: g"));
  EXPECT_THAT(titles(cf.Resolved), ElementsAre("Constraint a violated: gone"));
  // Title c occurs once before and twice after. Both later findings are kept, as the comparison
  // does not pair findings off.
  EXPECT_THAT(titles(cf.Unchanged),
              ElementsAre("Constraint c violated: y", "Constraint c violated: y", "Strict constraint b violated: x"));
  EXPECT_EQ(cf.New[0].Rule, "g");
  EXPECT_EQ(cf.Resolved[0].Rule, "a");
  EXPECT_EQ(cf.Resolved[0].Because, "reason of Constraint a violated: gone");
  ASSERT_THAT(cf.Resolved[0].Evidence, SizeIs(1));
  EXPECT_EQ(cf.Resolved[0].Evidence[0].line, 3);

  // The patch's files are path targets; with a patch none carries a radius.
  ASSERT_TRUE(r->Targets.has_value());
  ASSERT_THAT(*r->Targets, SizeIs(2));
  EXPECT_EQ((*r->Targets)[0].Target, "a.txt");
}

// Stops the work at successive stages, from the patch to the second snapshot, and checks both the
// error text and that TMPDIR is empty again.
TEST_F(PlanCounterfactualTest, EveryFailureLeavesNoScratchDirectory) {
  auto ok = [](const base::Context&, const std::string&) -> base::Result<std::shared_ptr<const facts::Snapshot>> {
    return cfSnapshot({});
  };
  auto fails = [](const base::Context&, const std::string&) -> base::Result<std::shared_ptr<const facts::Snapshot>> {
    return base::Error("extractor exploded");
  };
  // The one run that looks at its context, so the cancelled case also proves that Compute passes
  // the caller's context on to the generator.
  auto honours_ctx = [](const base::Context& ctx,
                        const std::string&) -> base::Result<std::shared_ptr<const facts::Snapshot>> {
    if (auto err = ctx.err()) return *err;
    return cfSnapshot({});
  };
  // Expects to remove "zwei" where the file has "two", so the hunk cannot match.
  const std::string stale = "--- a/a.txt\n+++ b/a.txt\n@@ -1,2 +1,2 @@\n one\n-zwei\n+three\n";
  // Gets the expected message by applying the same patch directly, which also shows that Compute
  // adds no prefix to it. The checks inside are EXPECT because ASSERT cannot be used in a function
  // that returns a value.
  auto stale_err = [&] {
    auto files = ParsePatch(stale);
    EXPECT_TRUE(files.ok());
    engine::testing::TempDir copy;
    copy.Write("a.txt", "one\ntwo\n");
    auto s = applyPatch(copy.path(), *files);
    EXPECT_FALSE(s.ok());
    return s.ok() ? std::string() : s.error().message();
  }();

  base::Context cancelled = base::Context::background().child();
  cancelled.cancel();
  // The length of runs picks the failing factory call: an empty list fails the first, a list of
  // one fails the second.
  struct Case {
    const char* name;
    std::vector<cfRunFn> runs;
    std::string patch;
    base::Context ctx;
    std::string want;
  } cases[] = {
      {"patch does not apply", {ok, ok}, stale, {}, stale_err},
      {"first factory call fails", {}, kPatch, {}, "snapshotting the unpatched tree: no engine 0"},
      {"unpatched run fails", {fails, ok}, kPatch, {}, "snapshotting the unpatched tree: extractor exploded"},
      {"second factory call fails", {ok}, kPatch, {}, "snapshotting the patched scratch copy: no engine 1"},
      {"patched run fails", {ok, fails}, kPatch, {}, "snapshotting the patched scratch copy: extractor exploded"},
      {"cancelled", {honours_ctx, honours_ctx}, kPatch, cancelled, "snapshotting the unpatched tree: context canceled"},
  };
  for (const Case& c : cases) {
    // Without the reset, later cases would start at the wrong run. The first case never reaches
    // the factory and the second uses one call, so the third would begin with its second entry,
    // ok, instead of fails.
    calls_ = 0;
    auto r = Compute(c.ctx, request(factory(c.runs), c.patch));
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().message(), c.want) << c.name;
    EXPECT_THAT(leftovers(), IsEmpty()) << c.name;
  }
  EXPECT_EQ(engine::testing::Slurp(root_ + "/a.txt"), "one\ntwo\n");
}

// Once the exception is caught, unwinding has destroyed the scratch directory's owner, and the
// directory with it.
TEST_F(PlanCounterfactualTest, AnExceptionStillRemovesTheScratchDirectory) {
  auto throws = [](const base::Context&, const std::string&) -> base::Result<std::shared_ptr<const facts::Snapshot>> {
    throw std::runtime_error("boom");
  };
  EXPECT_THROW((void)Compute(base::Context::background(), request(factory({throws}))), std::runtime_error);
  EXPECT_THAT(leftovers(), IsEmpty());
}

// Both failures come before any snapshot. The factory has no runs, so reaching it would give a "no
// engine 0" error instead.
TEST_F(PlanCounterfactualTest, TheScratchDirectoryAndTheCopyCanFailToBeMade) {
  {
    // mkdtemp does not create missing parents, so it fails with ENOENT, which is expected to
    // surface as NotFound.
    base::ScopedEnv missing("TMPDIR", (tmp_ + "/absent").c_str());
    auto r = Compute(base::Context::background(), request(factory({})));
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error().message(), HasSubstr(tmp_ + "/absent/tarvo-plan-"));
    EXPECT_TRUE(r.error().is(base::ErrorKind::NotFound));
  }
  Request req = request(factory({}));
  req.Root = t_.path() + "/work/no-such-repo";
  auto r = Compute(base::Context::background(), req);
  ASSERT_FALSE(r.ok());
  // The scratch directory already exists when the copy fails, so the check below covers its
  // removal.
  EXPECT_THAT(r.error().message(), StartsWith("materializing the scratch copy: "));
  EXPECT_THAT(leftovers(), IsEmpty());
}

// Puts links to a directory, to a file and to nothing inside the tree; the links must go while
// their targets stay.
TEST(PlanScratchRemoval, RemovesTheTreeWithoutFollowingLinks) {
  engine::testing::TempDir t;
  const std::string outside = t.Mkdir("outside");
  t.Write("outside/keep.txt", "keep");
  const std::string tree = t.Mkdir("tree");
  t.Write("tree/sub/deep/f.txt");
  t.Write("tree/locked/f.txt");
  t.Mkdir("tree/sealed");
  fs::create_directory_symlink(outside, tree + "/to-outside-dir");
  fs::create_symlink(outside + "/keep.txt", tree + "/sub/to-outside-file");
  fs::create_symlink("nowhere", tree + "/dangling");
  // Mode 0500 lets the directory be opened but not emptied, while mode 0 on "sealed" refuses even
  // the open. The two reach different chmod steps of the removal.
  ASSERT_EQ(::chmod((tree + "/locked").c_str(), 0500), 0);
  ASSERT_EQ(::chmod((tree + "/sealed").c_str(), 0), 0);

  removeTreeNoFollow(tree);
  // symlink_status looks at the path itself, so even a link left in the tree's place would fail
  // the check.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(engine::testing::Slurp(outside + "/keep.txt"), "keep");
  EXPECT_THAT(cfListing(outside), SizeIs(1));
}

// The plan over the real engine: a TypeScript repository with a strict rule
// and a patch that breaks it.
TEST_F(PlanCounterfactualTest, RealEngineNamesTheWouldBeBreachAndTouchesNothing) {
  auto w = [&](const std::string& rel, const std::string& text) { t_.Write("work/myrepo/" + rel, text); };
  // Clears the fixture's seed files, so that the output directory holds only what the real engine
  // writes below.
  fs::remove_all(root_ + "/.tarvo");
  fs::remove(root_ + "/a.txt");
  w("tarvo-intent.yaml",
    "components:\n"
    "  - name: controllers\n    match: ['src/controllers/**']\n"
    "  - name: repositories\n    match: ['src/repositories/**']\n"
    "rules:\n"
    "  - id: no-controller-db\n    forbid: controllers\n    to: repositories\n    via: imports\n"
    "    mode: strict\n    because: controllers reach the database through services\n");
  w("src/controllers/users.ts", "export function listUsers() {\n  return [];\n}\n");
  w("src/repositories/db.ts", "export const db = { users: [] };\n");
  // This import of the repository layer is allowed, since the rule forbids it to controllers only;
  // the unpatched tree therefore starts without a breach.
  w("src/services/users.ts",
    "import { db } from \"../repositories/db\";\nexport function allUsers() {\n  return db.users;\n}\n");

  // A snapshot and an extractor cache in the output directory, as a pinned
  // repository has them.
  auto cfg = std::make_shared<config::Config>(config::Default());
  {
    auto e = bootstrap::NewEngineFromConfig(cfg);
    ASSERT_TRUE(e.ok()) << e.error().message();
    auto snap = (*e)->GenerateSnapshot(base::Context::background(), root_, false);
    ASSERT_TRUE(snap.ok()) << snap.error().message();
    ASSERT_TRUE((*e)->WriteArtifacts(root_).ok());
  }
  // Taken after the artifacts are written, so the comparison at the end covers the cache and the
  // facts file as well as the sources.
  const auto listing = cfListing(root_);
  // Makes sure there is output to protect; without these files the final comparison would say
  // nothing about them.
  ASSERT_EQ(listing.count(".tarvo/extractor_cache.json"), 1u);
  ASSERT_EQ(listing.count(".tarvo/facts.jsonl"), 1u);

  // Adds the forbidden import and uses it. Three old lines become four: one added, one replaced
  // and two kept, which matches "-1,3 +1,4".
  const std::string patch =
      "--- a/src/controllers/users.ts\n+++ b/src/controllers/users.ts\n"
      "@@ -1,3 +1,4 @@\n+import { db } from \"../repositories/db\";\n export function listUsers() {\n"
      "-  return [];\n+  return db.users;\n }\n";
  auto store = ContractStore(root_, {}, nullptr);
  ASSERT_TRUE(store.ok()) << store.error().message();
  Request req{.Patch = patch,
              .Root = root_,
              .Repo = "myrepo",
              .Store = *store,
              .OutputDir = ".tarvo",
              .Factory = bootstrap::PlanEngineFactory(*cfg)};
  auto r = Compute(base::Context::background(), req);
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_TRUE(r->Counterfactual.has_value());
  const Counterfactual& cf = *r->Counterfactual;
  EXPECT_TRUE(cf.ConstraintsDeclared);
  EXPECT_THAT(cf.PatchFiles, ElementsAre("src/controllers/users.ts (modify)"));
  // Only the patched tree breaks the rule, so the breach is the single new finding and nothing is
  // resolved.
  ASSERT_THAT(cf.New, SizeIs(1));
  EXPECT_THAT(cf.New[0].Title, StartsWith("Strict constraint no-controller-db violated: "));
  EXPECT_EQ(cf.New[0].Rule, "no-controller-db");
  EXPECT_THAT(cf.New[0].Because, HasSubstr("controllers reach the database through services"));
  EXPECT_THAT(cf.Resolved, IsEmpty());

  // Neither the snapshots nor the patch may have added, removed or altered an entry in the
  // repository.
  EXPECT_EQ(cfListing(root_), listing);
  EXPECT_THAT(leftovers(), IsEmpty());
}

}  // namespace
}  // namespace tarvo::plan
