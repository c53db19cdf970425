/*
 * Checks the exact text, JSON and errors that the governing_intent, constraints_for and plan_check
 * tools return. A test builds facts with small helpers, hands them to Publish, which swaps a new
 * bundle into the fixture's engine, and then calls a tool by name through Text or Error, which
 * also assert whether the result is an error. Calls made before the first Publish see an engine
 * without facts, and the guard tests rely on that for their first assertion. A later Publish
 * replaces the store and the snapshot, so one test can walk through several states in order. The
 * plan_check fixture adds a real directory, because drift and patches are measured against files
 * on disk.
 */
#include "internal/server/tools_intent.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/cancel.h"
#include "internal/engine/engine.h"
#include "internal/engine/testutil.h"
#include "internal/engine/walk.h"
#include "internal/facts/graph_testutil.h"
#include "internal/intent/intent.h"
#include "internal/server/server.h"
#include "internal/server/testutil.h"

namespace tarvo::server {
namespace {

using facts::testing::F;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// An empty type or status leaves the property off the fact altogether, so a test can tell a page
// that declares none from one that does.
facts::Fact IntentPage(std::string_view repo, std::string_view file, std::string_view type = "",
                       std::string_view status = "") {
  F f("intent", "page:" + std::string(file));
  f.File(file).Repo(repo).Prop("intent_kind", "page");
  if (!type.empty()) f.Prop("page_type", type);
  if (!status.empty()) f.Prop("status", status);
  return f;
}

// The fact's file is the page that declares the anchor; the code it points at appears in the name
// and in the path property. Swapping page and path would make the page look like the governed
// code.
facts::Fact IntentAnchor(std::string_view repo, std::string_view page, std::string_view path) {
  return F("intent", "anchor:" + std::string(path))
      .File(page)
      .Repo(repo)
      .Prop("intent_kind", "anchor")
      .Prop("intent_owner", repo)
      .Prop("path", path);
}

facts::Evidence IntentEvidence(std::string file, std::string symbol = "", std::string fact = "") {
  facts::Evidence e;
  e.file = file;
  e.symbol = symbol;
  e.fact = fact;
  return e;
}

// Takes its arguments by value and moves them in, so callers can pass temporaries. The source
// string matters: constraints_for picks insights by it.
facts::Insight IntentInsight(std::string source, std::string title, std::vector<facts::Evidence> evidence) {
  facts::Insight in;
  in.source = std::move(source);
  in.title = std::move(title);
  in.confidence = 1;
  in.evidence = std::move(evidence);
  return in;
}

// A server whose engine serves the facts the tests publish, with a graph
// unless told otherwise, and optionally several repositories.
class IntentToolsTest : public testing::ServerTest {
 protected:
  // Each member has a default, so a test names just what it changes. Designated initializers must
  // follow the declaration order: graph, insights, repos, repo_path, hashes, generated_at.
  struct Serving {
    bool graph = true;
    std::vector<facts::Insight> insights = {};
    engine::RepoPathMap repos = {};  // empty: one repository
    std::string repo_path = "/work/shop";
    std::vector<facts::FileHash> hashes = {};
    std::string generated_at = {};
  };

  // A separate overload builds the default Serving inside a function body, where the enclosing
  // class is complete and the nested member initializers can be used.
  void Publish(std::vector<facts::Fact> list) { Publish(std::move(list), Serving{}); }
  void Publish(std::vector<facts::Fact> list, Serving serving) {
    auto store = std::make_shared<facts::Store>();
    store->Add(std::move(list));
    // The graph comes from the facts already in the store, so this has to follow Add. With graph
    // false the store holds facts but no graph, the state behind the "No graph available" error.
    if (serving.graph) store->BuildGraph();
    // Starts from a copy of the bundle now served, so whatever is not set below carries over from
    // it.
    auto bundle = std::make_shared<engine::SnapshotBundle>(*eng_->Current());
    bundle->store = store;
    auto snap = std::make_shared<facts::Snapshot>();
    snap->meta.repo_path = serving.repo_path;
    snap->meta.file_hashes = std::move(serving.hashes);
    snap->meta.generated_at = serving.generated_at;
    snap->insights = std::move(serving.insights);
    bundle->snapshot = snap;
    // Set only for a non-empty map; otherwise the copied bundle keeps the map it had, including
    // one from an earlier Publish in the same test.
    if (!serving.repos.empty()) bundle->repo_paths = std::make_shared<const engine::RepoPathMap>(serving.repos);
    eng_->PublishForTest(bundle);
  }

  // Calls the tool's handler with arguments decoded against its table, as
  // the protocol layer does.
  mcp::ToolResult Call(std::string_view tool, std::string_view args_json) {
    for (const mcp::Tool* t : s_->MCP().tools()) {
      if (t->name != tool) continue;
      base::Result<mcp::Arguments> args = mcp::DecodeArguments(t->args, args_json);
      // A decoding failure becomes an error result like one from a handler, so Error can check
      // both kinds in the same way.
      if (!args.ok()) return mcp::ErrorResult(args.error().message());
      return t->handler(mcp::CallContext(), *args);
    }
    // ADD_FAILURE records the failure without leaving the function, so a result still has to be
    // returned after it.
    ADD_FAILURE() << "no tool " << tool;
    return {};
  }
  // Returns the first content item, or an empty string when there is none. EXPECT is used because
  // ASSERT can only return from a void function; the tool's own message is printed when the check
  // fails.
  std::string Text(std::string_view tool, std::string_view args_json) {
    mcp::ToolResult r = Call(tool, args_json);
    EXPECT_FALSE(r.is_error) << (r.content.empty() ? "" : r.content[0].text);
    return r.content.empty() ? "" : r.content[0].text;
  }
  std::string Error(std::string_view tool, std::string_view args_json) {
    mcp::ToolResult r = Call(tool, args_json);
    EXPECT_TRUE(r.is_error) << (r.content.empty() ? "" : r.content[0].text);
    return r.content.empty() ? "" : r.content[0].text;
  }
};

// Counts matches that do not overlap: "aa" in "aaaa" is found at 0 and 2, giving 2. The piece must
// not be empty, since the search would then stop moving forward.
size_t Occurrences(std::string_view text, std::string_view piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

TEST_F(IntentToolsTest, TheThreeToolsAndCoverageStandBetweenImpactAnalysisAndQueryInsights) {
  std::vector<std::string> names;
  for (const mcp::Tool* t : s_->MCP().tools()) names.push_back(t->name);
  const auto at = std::find(names.begin(), names.end(), "impact_analysis");
  ASSERT_NE(at, names.end());
  // Fixes the order and the neighbours at once: a tool registered anywhere inside this run of six
  // makes the test fail.
  EXPECT_THAT(std::vector<std::string>(at, std::min(at + 6, names.end())),
              ElementsAre("impact_analysis", "governing_intent", "constraints_for", "plan_check", "coverage_report",
                          "query_insights"));
  // A target left out is the protocol layer's argument error, naming it.
  EXPECT_THAT(Error("governing_intent", "{}"), HasSubstr("\"target\""));
  // No facts are published in this test, so a handler that ran would complain about missing facts.
  // The argument's name in the message shows that decoding stopped the call first.
  EXPECT_THAT(Error("constraints_for", "{}"), HasSubstr("\"target\""));
  EXPECT_THAT(Error("plan_check", R"({"paths":"src/a.ts"})"), HasSubstr("\"paths\""));
}

// ---------------------------------------------------------------- governing_intent

TEST_F(IntentToolsTest, GoverningIntentGuardsAndTheTextWithoutCompiledPages) {
  // Each step removes the cause of the previous error: nothing published, then facts without a
  // graph, then facts with a graph but an empty target.
  EXPECT_EQ(Error("governing_intent", R"({"target":"x"})"), "No facts available. Run generate_snapshot first.");
  Publish({F("module", "src", "src", "shop")}, Serving{.graph = false});
  EXPECT_EQ(Error("governing_intent", R"({"target":"x"})"), "No graph available. Run generate_snapshot first.");
  Publish({F("module", "src", "src", "shop")});
  EXPECT_EQ(Error("governing_intent", R"({"target":""})"), "target is required");
  // Without compiled pages the question is not asked, whatever the target.
  for (std::string_view args : {R"({"target":"src"})", R"({"target":"nothing/at/all.go","max_tokens":1})"}) {
    // The second case passes max_tokens 1 and still gets the whole sentence, so this text is not
    // subject to the token limit.
    EXPECT_EQ(Text("governing_intent", args),
              "No knowledge pages are compiled into this snapshot \u2014 the reverse query was not asked. Pages opt "
              "in with an tarvo_intent page declaration and compile at snapshot time; see docs/INTENT.md.");
  }
}

TEST_F(IntentToolsTest, GoverningIntentOfACompiledPageListsItsAnchorsWithTheirCoverage) {
  // The third entry is a page with no anchor of its own, needed for the second expectation.
  Publish({
      IntentPage("shop", "docs/cart.md", "adr", "accepted"),
      IntentAnchor("shop", "docs/cart.md", "app/cart"),
      IntentPage("shop", "docs/empty.md"),
      F("symbol", "cart.Add", "app/cart/add.go", "shop"),
      F("symbol", "cart.Remove", "app/cart/remove.go", "shop"),
      F("module", "app/cart", "app/cart", "shop"),
  });
  // The three facts under app/cart are two symbols and the module. The module's file is "app/cart"
  // itself, which makes three distinct files. The page and anchor facts sit in docs/cart.md and
  // are not counted.
  EXPECT_EQ(Text("governing_intent", R"({"target":"docs/cart.md"})"),
            "### docs/cart.md\n\nDeclared anchors and measured coverage:\n\n"
            "- shop app/cart \u2014 3 measured fact(s) in 3 file(s)\n");
  EXPECT_EQ(Text("governing_intent", R"({"target":"docs/empty.md"})"),
            "### docs/empty.md\n\nThe page compiles but declares no anchors \u2014 it governs no code directly.\n");
}

TEST_F(IntentToolsTest, GoverningIntentJoinsAFileInBothRepositoriesUnlessRepoScopesIt) {
  Publish({
      IntentPage("web", "web/docs/ui.md", "guide", ""),
      IntentAnchor("web", "web/docs/ui.md", "src"),
      F("symbol", "api.Util", "api/src/util.ts", "api"),
      F("symbol", "web.Util", "web/src/util.ts", "web"),
      F("symbol", "web.Util2", "web/src/util.ts", "web"),  // the same site once
  });
  // The bare path fits api/src/util.ts and web/src/util.ts, so both get a section. The anchor
  // "src" belongs to web and is relative to that repository, so it governs web's file and not the
  // one under api's own src. The page has no status, so only its type stands in brackets.
  EXPECT_EQ(Text("governing_intent", R"({"target":"src/util.ts"})"),
            "### api/src/util.ts (api)\n\nNo knowledge page anchors this file \u2014 asked, none governs.\n"
            "\n---\n\n"
            "### web/src/util.ts (web)\n\n## Governing intent\n\nKnowledge pages anchored to the target's file:\n\n"
            "- web/docs/ui.md (guide)\n\n");
  const std::string scoped = Text("governing_intent", R"({"target":"src/util.ts","repo":"web"})");
  EXPECT_THAT(scoped, StartsWith("### web/src/util.ts (web)\n\n"));
  // The inner heading "## Governing intent" has two hashes and does not add to this count, which
  // therefore equals the number of file sections.
  EXPECT_EQ(Occurrences(scoped, "### "), 1u);
  // The label-prefixed form finds the one file.
  EXPECT_EQ(Occurrences(Text("governing_intent", R"({"target":"api/src/util.ts"})"), "### "), 1u);
}

TEST_F(IntentToolsTest, GoverningIntentReportsFiveOfSixDeclaringFiles) {
  // One compiled page is needed even though it anchors nothing; without it the tool would answer
  // that the question was not asked.
  std::vector<facts::Fact> list = {IntentPage("shop", "docs/a.md")};
  for (int i = 1; i <= 6; ++i) list.push_back(F("symbol", "Handler", "src/h" + std::to_string(i) + ".go", "shop"));
  Publish(list);
  const std::string text = Text("governing_intent", R"({"target":"Handler"})");
  // Six files declare the name and five are reported. Separators stand between sections, hence
  // four of them, and the checks below show that h1 comes first and h6 is the one dropped.
  EXPECT_EQ(Occurrences(text, "### "), 5u);
  EXPECT_EQ(Occurrences(text, "\n---\n\n"), 4u);
  EXPECT_THAT(text, StartsWith("### src/h1.go (shop)\n\n"));
  EXPECT_THAT(text, Not(HasSubstr("src/h6.go")));
}

TEST_F(IntentToolsTest, GoverningIntentSkipsIntentFactsAndSaysWhenNothingMatches) {
  Publish({
      IntentPage("shop", "docs/a.md"),
      F("intent", "component: cart", "tarvo-intent.yaml", "shop").Prop("intent_kind", "component"),
      F("symbol", "cart.Add", "app/cart/add.go", "shop"),
  });
  // The only fact with this name is an intent fact, which does not count as a measured match, so
  // the lookup ends with the explanation.
  EXPECT_EQ(Text("governing_intent", R"({"target":"component: cart"})"),
            "Nothing measured matches \"component: cart\" \u2014 not a compiled page, an exact fact name, or a "
            "measured file path. File paths join in the label-prefixed and repo-relative forms; pass repo= to scope "
            "one.");
  // A name that matched only an intent fact still finds the file it names.
  Publish({
      IntentPage("shop", "docs/a.md"),
      F("intent", "app/cart/add.go", "docs/a.md", "shop").Prop("intent_kind", "anchor"),
      F("symbol", "cart.Add", "app/cart/add.go", "shop"),
  });
  // Here the anchor fact's name equals the path of a measured file. Skipping the intent fact must
  // not end the search: the file match has to be tried next.
  EXPECT_THAT(Text("governing_intent", R"({"target":"app/cart/add.go"})"), StartsWith("### app/cart/add.go (shop)"));
}

// ---------------------------------------------------------------- constraints_for

// The facts of a repository at root with a declaration of two components
// and one strict rule between them, plus the measured files.
std::vector<facts::Fact> DeclaredShop(const std::string& root) {
  // The stream is a temporary, destroyed at the end of this statement, so the file is written out
  // and closed before LoadRepoFile reads it.
  std::ofstream(root + "/tarvo-intent.yaml")
      << "components:\n"
         "  - name: controllers\n    match: ['src/controllers/**']\n"
         "  - name: repositories\n    match: ['src/repositories/**']\n"
         "rules:\n"
         "  - id: no-controller-db\n    forbid: controllers\n    to: repositories\n    via: imports\n"
         "    mode: strict\n    because: controllers reach the database through services\n";
  auto decl = intent::LoadRepoFile(root);
  // A repository without a declaration loads without error but yields an empty optional, so both
  // levels are checked. The error is read only when loading failed.
  EXPECT_TRUE(decl.ok() && decl->has_value()) << (decl.ok() ? "no declaration" : decl.error().message());
  std::vector<facts::Fact> list = {
      F("module", "src/controllers", "src/controllers/users.ts"),
      F("module", "src/repositories", "src/repositories/db.ts"),
  };
  // The expectation above does not stop the function, so this guard keeps a failed load from being
  // dereferenced. The list then lacks the components, and the caller's own checks fail as well.
  if (decl.ok() && decl->has_value()) {
    // The first star opens the Result and the second the optional inside it.
    for (facts::Fact& f : intent::CompileFacts(&**decl)) list.push_back(std::move(f));
  }
  return list;
}

TEST_F(IntentToolsTest, ConstraintsForGuardsAndTheTextWithoutComponents) {
  EXPECT_EQ(Error("constraints_for", R"({"target":"x"})"), "No facts available. Run generate_snapshot first.");
  // The file is measured but no component facts exist, which gives plain text and not an error, as
  // the call to Text confirms.
  Publish({F("module", "src", "src/a.ts")});
  EXPECT_EQ(Error("constraints_for", R"({"target":""})"), "target is required");
  EXPECT_EQ(Text("constraints_for", R"({"target":"src/a.ts"})"),
            "No constraint components are compiled into this snapshot \u2014 the contract was not asked. Components "
            "and rules ride tarvo_intent page declarations and compile at snapshot time; see docs/INTENT.md.");
}

TEST_F(IntentToolsTest, ConstraintsForAnAbsolutePathGivesItsContractAndViolationsOnce) {
  engine::testing::TempDir t;
  const std::string root = t.Mkdir("shop");
  // Both evidence items name the same file, one of them with a symbol. Reporting per item instead
  // of per insight would list this breach twice.
  const facts::Insight breach = IntentInsight(
      "constraints", "Constraint breached: no-controller-db",
      {IntentEvidence("src/controllers/users.ts"), IntentEvidence("src/controllers/users.ts", "listUsers")});
  // The neighbours of the breach each fail one condition: the first names the target but has
  // another source, the last has the right source but names another file.
  Publish(DeclaredShop(root),
          Serving{.insights = {IntentInsight("cycles", "Cycle", {IntentEvidence("src/controllers/users.ts")}), breach,
                               IntentInsight("constraints", "Other", {IntentEvidence("src/services/x.ts")})},
                  .repo_path = root});

  // The target lies under the repo_path published above, so it comes back relative to that root.
  const base::Value v = testing::ParseJson(Text("constraints_for", R"({"target":")" + root +
                                                                       R"(/src/controllers/users.ts"})"));
  EXPECT_EQ(testing::JsonText(v, "target"), "src/controllers/users.ts");
  EXPECT_EQ(testing::JsonText(v, "components", 0, "component"), "controllers");
  EXPECT_EQ(testing::JsonText(v, "components", 0, "rules", 0, "rule"), "no-controller-db");
  EXPECT_EQ(testing::JsonText(v, "components", 0, "rules", 0, "because"),
            "controllers reach the database through services");
  EXPECT_TRUE(testing::JsonAt(v, "components", 1).is_null());
  // Only the constraints insight naming the target, once for its two items.
  EXPECT_EQ(testing::JsonText(v, "violations", 0, "title"), "Constraint breached: no-controller-db");
  EXPECT_TRUE(testing::JsonAt(v, "violations", 1).is_null());

  // A file no component holds (it need not exist): null components, no
  // violations key at all.
  const std::string none = Text("constraints_for", R"({"target":"src/services/new.ts"})");
  // Comparing the whole string pins what parsed JSON would blur: components is null and not an
  // empty list, and a missing violations key is not the same as a null one.
  EXPECT_EQ(none, "{\n  \"target\": \"src/services/new.ts\",\n  \"components\": null\n}");
  // A file about to be written still matches its component's patterns.
  const base::Value planned = testing::ParseJson(Text("constraints_for", R"({"target":"src/repositories/new.ts"})"));
  EXPECT_EQ(testing::JsonText(planned, "components", 0, "component"), "repositories");
}

// ---------------------------------------------------------------- plan_check

struct PlanTargetCase {
  // Printed with each failing check, since all the cases run inside one test.
  std::string name;
  std::vector<std::string> paths;
  std::vector<std::string> symbols;
  std::string repo;
  std::string want_error = {};  // empty: the label and paths below
  // Also serves as the key for the expected root directory in the test's repository map.
  std::string want_label = {};
  std::vector<std::string> want_paths = {};
};

TEST_F(IntentToolsTest, PlanTargetInAUnionNamesExactlyOneRepository) {
  const engine::RepoPathMap repos = {{"api", "/work/api"}, {"web", "/work/web"}};
  Publish(
      {
          F("symbol", "Shared", "api/src/shared.ts", "api"),
          F("symbol", "Shared", "web/src/shared.ts", "web"),
          F("symbol", "ApiOnly", "api/src/only.ts", "api"),
      },
      Serving{.repos = repos, .repo_path = "/work/api"});
  // The first five cases are errors, the other four succeed. "api/src/a.ts" selects api and loses
  // its label, while "/work/web/src/a.ts" selects web through its root. Shared exists in both
  // repositories, so alone it is ambiguous, but with repo "web" it is accepted.
  const std::vector<PlanTargetCase> cases = {
      {"symbols in both", {}, {"Shared"}, "", "the targets are in api and web; a plan covers one repository's "
                                              "declarations, so plan each separately"},
      {"patch alone", {}, {}, "", "cannot tell which repository this plan is for: pass repo (api, web)"},
      {"unknown repo", {"api/src/a.ts"}, {}, "nope",
       "repo \"nope\" is not in this snapshot; its repositories are api, web"},
      {"path without label", {"src/a.ts"}, {}, "",
       "path \"src/a.ts\" names no repository: prefix it with its repo label (api, web) or pass repo"},
      {"label and repo disagree", {"api/src/a.ts"}, {}, "web",
       "the targets are in api and web; a plan covers one repository's declarations, so plan each separately"},
      {"label prefix", {"api/src/a.ts", "api/src/b.ts"}, {}, "", "", "api", {"src/a.ts", "src/b.ts"}},
      {"absolute path", {"/work/web/src/a.ts"}, {}, "", "", "web", {"src/a.ts"}},
      {"repo for bare paths", {"src/a.ts"}, {"Shared"}, "web", "", "web", {"src/a.ts"}},
      {"symbol of one repository", {}, {"ApiOnly"}, "", "", "api", {}},
  };
  // Held for the whole loop, so the store passed by reference to planTarget stays alive.
  const auto bundle = eng_->Current();
  for (const PlanTargetCase& c : cases) {
    base::Result<PlanScope> got = planTarget(*s_, *bundle, *bundle->store, c.paths, c.symbols, c.repo);
    if (!c.want_error.empty()) {
      EXPECT_FALSE(got.ok()) << c.name;
      // EXPECT does not stop the loop, so an unexpected success must not have its error read.
      if (!got.ok()) {
        EXPECT_EQ(got.error().message(), c.want_error) << c.name;
      }
      continue;
    }
    // Stops the test, because the checks that follow read the value, which exists only on success.
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().message();
    EXPECT_EQ(got->label, c.want_label) << c.name;
    EXPECT_EQ(got->repo_path, repos.at(c.want_label)) << c.name;
    EXPECT_EQ(got->paths, c.want_paths) << c.name;
    // The scope is marked narrow when the snapshot holds several repositories; the test after this
    // one shows it unset for a single one.
    EXPECT_TRUE(got->narrow) << c.name;
  }
}

TEST_F(IntentToolsTest, PlanTargetOfOneRepositoryIgnoresRepo) {
  Publish({F("symbol", "Shared", "src/shared.ts")}, Serving{.repo_path = "/work/shop"});
  const auto bundle = eng_->Current();
  // An absolute path under the root and a relative one are mixed on purpose: both must come out
  // relative and in the given order.
  base::Result<PlanScope> got =
      planTarget(*s_, *bundle, *bundle->store, {"/work/shop/src/a.ts", "src/b.ts"}, {}, "elsewhere");
  ASSERT_TRUE(got.ok()) << got.error().message();
  // The label equals the last element of the repo_path, not the repo argument "elsewhere".
  EXPECT_EQ(got->label, "shop");
  EXPECT_EQ(got->repo_path, "/work/shop");
  EXPECT_THAT(got->paths, ElementsAre("src/a.ts", "src/b.ts"));
  EXPECT_FALSE(got->narrow);
}

TEST_F(IntentToolsTest, PlanCheckGuardsAndScopeErrorsAreToolErrors) {
  EXPECT_EQ(Error("plan_check", R"({"paths":["src/a.ts"]})"), "No facts available. Run generate_snapshot first.");
  Publish({F("symbol", "Shared", "api/src/shared.ts", "api"), F("symbol", "Shared", "web/src/shared.ts", "web")},
          Serving{.repos = {{"api", "/work/api"}, {"web", "/work/web"}}});
  // An empty list and an empty patch count as not given, so this is the same as sending no target
  // at all.
  EXPECT_EQ(Error("plan_check", R"({"paths":[],"patch":""})"), "nothing to plan: give paths, symbols, or patch");
  // The paths inside a patch do not settle the repository in a union, so the caller has to name
  // it.
  EXPECT_EQ(Error("plan_check", R"({"patch":"--- a/x\n+++ b/x\n"})"),
            "cannot tell which repository this plan is for: pass repo (api, web)");
}

// A repository on disk served with the hashes of its files, so that the
// drift check compares against them.
class PlanCheckTest : public IntentToolsTest {
 protected:
  // The base SetUp runs first, as Publish below needs the engine. The file is then written before
  // it is hashed, so every test starts with a disk that agrees with the snapshot.
  void SetUp() override {
    IntentToolsTest::SetUp();
    root_ = t_.Mkdir("shop");
    t_.Write("shop/src/a.ts", "export const a = 1;\n");
    std::vector<facts::FileHash> hashes;
    for (const auto& [path, hash] : engine::ComputeFileHashes(base::Context::background(), root_, {"src/a.ts"})) {
      facts::FileHash h;
      h.path = path;
      h.hash = hash;
      hashes.push_back(std::move(h));
    }
    // The fact's file, the hashed path and the file on disk share the relative path src/a.ts,
    // which is what lets the drift check relate them.
    Publish({F("module", "src", "src/a.ts")},
            Serving{.repo_path = root_, .hashes = hashes, .generated_at = "2026-03-01T10:00:00Z"});
  }

  // Goes through Text, so a tool error fails the test before the JSON is looked at.
  base::Value Plan(std::string_view args_json) { return testing::ParseJson(Text("plan_check", args_json)); }

  engine::testing::TempDir t_;
  std::string root_;
};

TEST_F(PlanCheckTest, ReportsTheRepositoryTheSnapshotAndItsStaleness) {
  // The repo argument names no known repository, yet the answer says "shop": with one repository
  // it is not consulted.
  base::Value v = Plan(R"({"paths":["src/a.ts"],"repo":"ignored"})");
  EXPECT_EQ(testing::JsonText(v, "repo"), "shop");
  EXPECT_EQ(testing::JsonText(v, "snapshot", "generated_at"), "2026-03-01T10:00:00Z");
  // Staleness is null while the hashes agree, and counterfactual further down is null because no
  // patch was sent.
  EXPECT_TRUE(testing::JsonAt(v, "snapshot", "staleness").is_null());
  EXPECT_EQ(testing::JsonText(v, "targets", 0, "target"), "src/a.ts");
  EXPECT_EQ(testing::JsonText(v, "targets", 0, "kind"), "path");
  EXPECT_TRUE(testing::JsonAt(v, "counterfactual").is_null());

  // The new content has the same length as the old, so a comparison of sizes would miss the
  // change. Nothing is published again, so the served hash still belongs to the first version.
  t_.Write("shop/src/a.ts", "export const a = 2;\n");
  v = Plan(R"({"paths":["src/a.ts"]})");
  EXPECT_THAT(testing::JsonText(v, "snapshot", "staleness"), HasSubstr("1 modified"));
  EXPECT_THAT(testing::JsonText(v, "snapshot", "staleness"), HasSubstr("src/a.ts"));
}

TEST_F(PlanCheckTest, APatchWithoutAPlanFactoryIsAToolError) {
  // The doubled backslash leaves a backslash and an n in the string, which JSON decoding turns
  // into the line feeds a patch needs.
  const std::string patch =
      "--- a/src/a.ts\\n+++ b/src/a.ts\\n@@ -1 +1 @@\\n-export const a = 1;\\n+export const a = 3;\\n";
  EXPECT_EQ(Error("plan_check", R"({"patch":")" + patch + R"("})"),
            "the counterfactual needs an engine factory and none is wired");
}

TEST_F(PlanCheckTest, TheCounterfactualRunsOnFreshEnginesAndLeavesTheServedOneAlone) {
  int made = 0;
  // The factory counts its calls through a captured reference, so made has to stay in scope for as
  // long as a plan may run.
  s_->SetPlanFactory([&made]() -> base::Result<std::unique_ptr<engine::Engine>> {
    ++made;
    return engine::Engine::New(std::make_shared<config::Config>(config::Default()));
  });
  // Kept to compare pointers afterwards: even a newly published bundle with equal content would
  // fail that check.
  const auto served = eng_->Current();
  const std::string patch =
      "--- a/src/a.ts\\n+++ b/src/a.ts\\n@@ -1 +1 @@\\n-export const a = 1;\\n+export const a = 3;\\n";
  // A patch without paths or repo is enough here, unlike in a union, because there is one
  // repository to plan for.
  const base::Value v = Plan(R"({"patch":")" + patch + R"("})");
  EXPECT_THAT(testing::JsonText(v, "counterfactual", "patch_files", 0), StartsWith("src/a.ts"));
  // Pins how many engines a counterfactual builds, so a change that adds or reuses one shows up
  // here.
  EXPECT_EQ(made, 2);
  EXPECT_EQ(eng_->Current(), served);
  // The working tree is as it was.
  std::ifstream in(root_ + "/src/a.ts");
  // The empty braces stand for the end iterator, so the whole file is read, including its last
  // line feed.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "export const a = 1;\n");
}

}  // namespace
}  // namespace tarvo::server
