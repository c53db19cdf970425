/*
 * Exercises the Ember resolver binder through the link stages, on fixture files and on small fact
 * lists. Each run yields the linked outcome and the text written to stderr; the store is then
 * rendered as lines of relations, marks and coverage, which the tests compare with expected lists.
 * Several tests feed one run's output store into the next, because the binder must add nothing
 * twice and must drop marks that no longer hold. Others check that repositories, files and store
 * order do not influence each other's bindings.
 */
#include "internal/linkers/binders/emberresolver/emberresolver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/facts/graph_testutil.h"
#include "internal/facts/store.h"
#include "internal/facts/testing.h"
#include "internal/linkers/linktest/linktest.h"

namespace tarvo::binders::emberresolver {
namespace {

using facts::testing::F;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Pairs the outcome with the log because the binder writes its summary line only when it added at
// least one relation, so a missing line is itself a result the tests check.
struct EmberRun {
  linktest::Outcome out;
  std::string log;
};

// Runs the stages with this binder alone. googletest allows one stderr capture at a time, so the
// capture started here is ended before the function returns and the next run can start its own.
EmberRun BindOnce(const facts::Store& store) {
  linktest::Plugins plugins;
  plugins.binders = {std::make_shared<Binder>()};
  ::testing::internal::CaptureStderr();
  auto out = linktest::RunStages(store, plugins);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(out.ok()) << out.error().message();
  return EmberRun{std::move(*out), std::move(log)};
}

EmberRun BindOnce(std::vector<facts::Fact> facts) {
  facts::Store store;
  store.Add(std::move(facts));
  return BindOnce(store);
}

EmberRun BindFixture(std::string_view name) {
  auto fixture = linktest::LoadFixture(std::string(TARVO_TESTDATA) + "/" + std::string(name));
  EXPECT_TRUE(fixture.ok()) << fixture.error().message();
  return BindOnce(**fixture);
}

std::string Joined(const std::vector<std::string>& list) {
  std::string out;
  for (const std::string& s : list) out += (out.empty() ? "" : " ") + s;
  return out;
}

// "repo name kind target" for every relation the binder may write, and
// "repo name prop: values" for its two marks, in store order.
std::vector<std::string> Bound(const facts::Store& store) {
  std::vector<std::string> out;
  for (const facts::Fact& f : store.All()) {
    const std::string who = f.repo.str() + " " + f.name.str();
    for (const facts::Relation& r : f.Rels()) {
      // Drops just these two kinds, which the binder does not write. Any other relation shows up
      // in the comparison, so an unexpected one fails the test.
      if (r.kind != "declares" && r.kind != "imports") out.push_back(who + " " + r.kind.str() + " " + r.target.str());
    }
    // Marks come after the relations of the same fact, so the expected lists must name a fact's
    // relations first and ember_invoked_as or ember_unresolved last.
    for (std::string_view prop : {"ember_invoked_as", "ember_unresolved"}) {
      if (f.Prop(prop) != nullptr) {
        out.push_back(who + " " + std::string(prop) + ": " + Joined(facts::testing::Strings(f, prop)));
      }
    }
  }
  return out;
}

// "repo file detected/resolved/unresolved macros [misses=N]" per coverage fact.
std::vector<std::string> Coverage(const facts::Store& store) {
  std::vector<std::string> out;
  for (const facts::Fact& f : store.ByKind("extraction")) {
    if (f.name != "ember:templates") continue;
    std::string s = f.repo.str() + " " + f.file.str() + " " + f.PropString("extractor").str() + "/" +
                    f.PropString("language").str();
    // The counts are added only when edge_coverage is a list of exactly one map. Any other shape
    // leaves them out of the line, and the comparison with the expected text fails.
    if (const base::ValueList* l = f.PropAny("edge_coverage").as_list(); l != nullptr && l->size() == 1) {
      if (const base::ValueMap* m = (*l)[0].as_map()) {
        // Accepts a count stored as an integer or as a float, and gives "?" for one that is absent
        // or of another type, so that a bad count shows in the failure text.
        const auto count = [&](std::string_view key) {
          const base::Value* v = m->find(key);
          if (v != nullptr && v->as_int() != nullptr) return std::to_string(*v->as_int());
          if (v != nullptr && v->as_float() != nullptr) return std::to_string(static_cast<int64_t>(*v->as_float()));
          return std::string("?");
        };
        const base::Value* type = m->find("edge_type");
        s += " " + (type != nullptr && type->as_string() ? type->as_string()->str() : std::string("?")) + " " +
             count("detected") + "/" + count("resolved") + "/" + count("unresolved");
      }
    }
    s += " " + f.PropString("unresolved_macros").str();
    // The binder's coverage has this prop only where some template had a miss, so a repository
    // with none gets a line without "misses=".
    if (f.Prop("templates_with_misses") != nullptr) {
      s += " misses=" + std::to_string(facts::testing::Int(f, "templates_with_misses"));
    }
    out.push_back(s);
  }
  return out;
}

TEST(EmberResolver, BindsAnAppAndASecondRunChangesNothing) {
  EmberRun first = BindFixture("app.jsonl");
  // The number covers relations newly added in this run. A relation the fact already had is not
  // counted, and neither are the marks.
  EXPECT_THAT(first.log, HasSubstr("[binder:ember-resolver] bound 21 Ember reference(s)\n"));
  const std::vector<std::string> bound = {
      // Routes through routes/ only (the controller of posts loses), the
      // second route of a name too, an engine's route under its addon tree.
      "web /posts handled_by app/routes.PostsRoute",
      "web /posts/:post_id handled_by app/routes/posts.PostsShowRoute",
      "web /articles handled_by app/routes.PostsRoute",
      "web /billing/invoices handled_by lib/billing/addon/routes.InvoicesRoute",
      // A route template's references land on its route class: links to
      // posts.index find posts, links to unknown routes are dropped.
      "web app/routes.PostsRoute calls /posts",
      "web app/routes.PostsRoute calls /posts/:post_id",
      "web app/routes.PostsRoute calls app/components.PostCard",
      "web app/routes.PostsRoute calls app/helpers.formatDate",
      "web app/routes.PostsRoute calls lib/shared-ui/addon/components.SharedBadge",
      // A route class calls the template-tag component of its route template.
      "web app/routes/posts.PostsShowRoute calls app/templates/posts.Show",
      // Invoked by templates and, whatever the store order, by Show.
      "web app/components.PostCard injects app/services.SessionService",
      "web app/components.PostCard calls app/components/ui.Button",
      "web app/components.PostCard calls app/components/ui.PanelHeader",
      "web app/components.PostCard ember_invoked_as: PostCard post-card",
      "web app/components/ui.Button ember_invoked_as: Ui::Button ui/button",
      "web app/pods/user-menu.UserMenu ember_invoked_as: user-menu",
      "web app/helpers.formatDate ember_invoked_as: format-date helper:format-date",
      "web lib/shared-ui/addon/components.SharedBadge ember_invoked_as: SharedBadge",
      "web app/templates/components.Legacy calls app/helpers.formatDate",
      "web app/templates/posts.Show calls app/components.PostCard",
      "web app/templates/posts.Show calls /posts",
      "web app/models.Post depends_on app/models.Comment",
      "web app/models.Post depends_on app/transforms.MoneyTransform",
      "web app/serializers.PostSerializer depends_on app/models.Post",
      "web app/templates/posts.hbs ember_unresolved: missing-thing",
      // Templates without an owner, or whose owner file has no single
      // class, keep their references themselves.
      "web app/templates/application.hbs calls app/components.PostCard",
      "web app/templates/application.hbs calls app/pods/user-menu.UserMenu",
      "web app/templates/application.hbs ember_unresolved: ghost-widget",
      "web app/components/broken.hbs calls app/components.PostCard",
  };
  EXPECT_EQ(Bound(*first.out.store), bound);
  // Detected is the sum of the other two, 14 = 12 + 2. Only references held by templates count,
  // including the route links that resolved, and not those a class makes itself. The two misses
  // are missing-thing in posts.hbs and ghost-widget in application.hbs.
  const std::vector<std::string> coverage = {
      "web web ember/ember ember_binding 14/12/2 unresolved_binding=2 misses=2"};
  EXPECT_EQ(Coverage(*first.out.store), coverage);
  // Relations bound after linking must also be found in the graph the stages return, not only in
  // the store.
  ASSERT_NE(first.out.graph, nullptr);
  EXPECT_THAT(first.out.graph->ForwardEdges("app/routes.PostsRoute"), Not(IsEmpty()));

  // Append mode binds the kept facts again.
  EmberRun second = BindOnce(*first.out.store);
  // Every relation is already present on the second run, so nothing is added and no line is
  // logged. The facts stay equal because the old coverage record is removed before a new one is
  // written; otherwise there would be two.
  EXPECT_THAT(second.log, Not(HasSubstr("[binder:ember-resolver]")));
  EXPECT_EQ(facts::testing::FactLines(second.out.store->All()), facts::testing::FactLines(first.out.store->All()));
}

TEST(EmberResolver, RepositoriesWithTheSamePathsBindApart) {
  EmberRun run = BindFixture("cluster.jsonl");
  // Four of the lines below are relations: one injects, two calls and one depends_on. The other
  // three are marks, which the count leaves out.
  EXPECT_THAT(run.log, HasSubstr("[binder:ember-resolver] bound 4 Ember reference(s)\n"));
  // admin's Badge is no component (not exported): shop's is not taken for
  // it, nor shop's service, model relationships or invocation names.
  const std::vector<std::string> bound = {
      "shop app/components.Card injects app/services.Session",
      "shop app/components.Card calls app/components.Badge",
      "shop app/components.Badge ember_invoked_as: Badge",
      "shop app/models.Post depends_on app/models.Comment",
      "admin app/components.Card calls app/components.Tag",
      "admin app/components.Tag ember_invoked_as: Tag",
      "admin app/components/card.hbs ember_unresolved: Badge",
  };
  EXPECT_EQ(Bound(*run.out.store), bound);
  // In admin, Tag resolved and Badge did not, hence 2/1/1 with one template missing something;
  // shop's single reference resolved, hence 1/1/0.
  const std::vector<std::string> coverage = {
      "admin admin ember/ember ember_binding 2/1/1 unresolved_binding=1 misses=1",
      "shop shop ember/ember ember_binding 1/1/0 unresolved_binding=0",
  };
  EXPECT_EQ(Coverage(*run.out.store), coverage);
}

// Builds an exported class in repository "web" with the props of an Ember component. The binder
// reads web_component and framework together when it looks for template-tag components in .gjs and
// .gts files.
F Component(std::string_view name, std::string_view file) {
  return F("symbol", name, file, "web")
      .Prop("symbol_kind", "class")
      .Prop("exported", true)
      .Prop("ember_default_export", true)
      .Prop("web_component", "component")
      .Prop("framework", "ember");
}

// Uses the path as both name and file. The binder treats a file_ref as a template only if
// ember_template is true, and without an ember_owner_file it looks for an owner through the path,
// so tests that need a given owner add that prop.
F Template(std::string_view path, std::vector<base::Str> invocations) {
  return F("file_ref", path, path, "web")
      .Prop("ember_template", true)
      .Prop("ember_invocations", base::StringList(std::move(invocations)));
}

TEST(EmberResolver, MarksFollowTheCurrentStore) {
  // A run that finds the missing component drops the template's mark; one
  // that no longer finds it drops the component's.
  EmberRun missing = BindOnce({Template("app/templates/index.hbs", {"UserCard"})});
  EXPECT_THAT(Bound(*missing.out.store), ElementsAre("web app/templates/index.hbs ember_unresolved: UserCard"));

  // Starts from the first run's output, with the unresolved mark and the coverage record still in
  // it, so the second run has something to clear.
  facts::Store store;
  store.Add(missing.out.store->All());
  store.Add(facts::Fact(Component("app/components.UserCard", "app/components/user-card.js")));
  EmberRun found = BindOnce(store);
  EXPECT_THAT(Bound(*found.out.store),
              ElementsAre("web app/templates/index.hbs calls app/components.UserCard",
                          "web app/components.UserCard ember_invoked_as: UserCard"));

  // Keeps only the symbol, which still has its ember_invoked_as mark but no longer has a template
  // that invokes it. Its ember_ props keep the binder from returning early, so the stale mark is
  // reached and deleted. No relation is added, so nothing is logged.
  store.Clear();
  for (const facts::Fact& f : found.out.store->All()) {
    if (f.kind == "symbol") store.Add(f);
  }
  EmberRun gone = BindOnce(store);
  EXPECT_THAT(Bound(*gone.out.store), IsEmpty());
  EXPECT_THAT(gone.log, Not(HasSubstr("[binder:ember-resolver]")));
}

TEST(EmberResolver, InvocationNamesDoNotDependOnStoreOrder) {
  const facts::Fact card = Component("app/components.Card", "app/components/card.js");
  // Card is invoked under two names: the "component:" prefix is cut from the second, giving "Card"
  // and "card", sorted with the capital first. Both resolve to the same symbol, so List still gets
  // a single calls relation.
  const facts::Fact list = Component("app/components.List", "app/components/list.gts")
                               .Prop("ember_invocations", base::StringList{"Card", "component:card", "List"});
  const std::vector<std::string> want = {
      "web app/components.Card ember_invoked_as: Card card",
      "web app/components.List calls app/components.Card",
  };
  // With Card stored first, its mark would miss List's names if each symbol were marked as soon as
  // it was visited. The binder gathers all names in an earlier pass, so both orders must give the
  // same result.
  for (const auto& facts : {std::vector<facts::Fact>{card, list}, std::vector<facts::Fact>{list, card}}) {
    std::vector<std::string> got = Bound(*BindOnce(facts).out.store);
    // Lines follow store order, which differs between the two rounds, so they are sorted before
    // comparing.
    std::sort(got.begin(), got.end());
    // List invokes itself too: no relation, no name.
    EXPECT_EQ(got, want) << facts.front().name.view();
  }
}

// Two files of one directory may declare components of one class name: each
// keeps the calls of its own template and the names it is invoked by.
TEST(EmberResolver, ComponentsOfOneNameInTwoFilesKeepTheirOwnBindings) {
  const std::string name = "app/components.SignUpComponent";
  // Repository and class name are equal for both components, so only the file in the binder's key
  // separates them. Each template names its owner's file, and index.hbs invokes Nav, which must
  // mark the class in nav.js and leave the one in article-meta.js without a name.
  EmberRun run = BindOnce({
      Component(name, "app/components/nav.js"),
      Component(name, "app/components/article-meta.js"),
      Component("app/components.UserCard", "app/components/user-card.js"),
      Component("app/components.Tag", "app/components/tag.js"),
      Template("app/components/nav.hbs", {"UserCard"}).Prop("ember_owner_file", "app/components/nav.js"),
      Template("app/components/article-meta.hbs", {"Tag"})
          .Prop("ember_owner_file", "app/components/article-meta.js"),
      Template("app/templates/index.hbs", {"Nav"}),
  });
  std::vector<std::string> got;
  for (const facts::Fact& f : run.out.store->All()) {
    if (f.name != name) continue;
    // The line starts with the file because the name, shared by both symbols, would not tell them
    // apart.
    std::string line = f.file.str() + ":";
    for (const facts::Relation& r : f.Rels()) {
      if (r.kind == "calls") line += " calls " + r.target.str();
    }
    if (f.Prop("ember_invoked_as") != nullptr) line += " as " + Joined(facts::testing::Strings(f, "ember_invoked_as"));
    got.push_back(std::move(line));
  }
  EXPECT_THAT(got, ElementsAre("app/components/nav.js: calls app/components.UserCard as Nav",
                               "app/components/article-meta.js: calls app/components.Tag"));
}

// Route navigation of other frameworks is bound although nothing of Ember's
// is in the store.
TEST(EmberResolver, NavigationRoutesAreBoundWithoutEmberFacts) {
  // The nav_route_ props alone must keep the binder from returning early. The link "settings" is
  // matched against the route's nav_route_name, but the relation targets the fact's name,
  // route:settings. The link "missing" matches no route and is dropped without a mark.
  EmberRun run = BindOnce({
      F("route", "route:settings", "lib/router.dart", "app").Prop("nav_route_name", "settings"),
      F("symbol", "lib/home.HomePage", "lib/home.dart", "app")
          .Prop("nav_route_links", base::StringList{"settings", "missing"}),
  });
  EXPECT_THAT(Bound(*run.out.store), ElementsAre("app lib/home.HomePage calls route:settings"));
}

TEST(EmberResolver, AStoreWithoutEmberFactsOnlyLosesTheOldCoverage) {
  // Only the first fact concerns the binder: it is the coverage record of an earlier run,
  // recognised by its kind and name. The stimulus record has the same kind but another name, so it
  // must survive. With no template left to count, no new coverage is written.
  const std::vector<facts::Fact> facts = {
      F("extraction", "ember:templates", "web", "web").Prop("extractor", "ember"),
      F("extraction", "stimulus:actions", "web", "web").Prop("extractor", "stimulus"),
      F("symbol", "app.main", "app/main.ts", "web").Prop("exported", true),
      F("route", "/users", "app/server.ts", "web").Prop("method", "GET"),
      F("file_ref", "README.md", "README.md", "web"),
  };
  EmberRun run = BindOnce(facts);
  EXPECT_THAT(run.log, Not(HasSubstr("[binder:ember-resolver]")));
  // Expects every fact but the first, unchanged and in the same order, so the old coverage record
  // has to stay at the head of the list.
  EXPECT_EQ(facts::testing::FactLines(run.out.store->All()),
            facts::testing::FactLines(std::vector<facts::Fact>(facts.begin() + 1, facts.end())));
}

}  // namespace
}  // namespace tarvo::binders::emberresolver
