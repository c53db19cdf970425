/*
 * Checks how Rails route files become facts, at two levels. One test calls the emit functions on a
 * hand-filled walker and looks at the props and relations of single facts. The others write a
 * small Ruby repository to a temporary directory, pass its root and file list to the extractor,
 * and flatten the resulting facts into short strings. Those strings are matched with ElementsAre,
 * which also fixes their order, so a change in the order in which files are visited fails here
 * even when the same routes are found.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/rubyextractor/hooks.h"
#include "internal/extractors/rubyextractor/passes.h"
#include "internal/extractors/rubyextractor/resolve_testutil.h"
#include "internal/extractors/rubyextractor/routes.h"

namespace tarvo::rubyextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Flattens each relation to "kind target" in stored order, so one ElementsAre checks the kinds,
// the targets, their order and that no extra relation is present.
std::vector<std::string> routesRelations(const facts::Fact& f) {
  std::vector<std::string> out;
  for (const facts::Relation& r : f.Rels()) {
    out.push_back(std::string(r.kind.view()) + " " + std::string(r.target.view()));
  }
  return out;
}

// No Ruby is parsed here: prefix, line and props are passed in by hand, so a failure points at the
// emit functions and not at the reading of route files.
TEST(RoutesTest, FactShapes) {
  routeWalker w;
  w.file = "config/routes/admin.rb";
  // The expected "declares" target is this directory, not the file.
  w.dir = "config/routes";
  // The handler's path part is turned into a constant: "admin/photos#index" must give the relation
  // target Admin::PhotosController#index, while the handler prop keeps its original text.
  facts::Props handled(facts::ValueMap{{"method", "GET"}, {"framework", "rails"}, {"language", "ruby"},
                                       {"handler", "admin/photos#index"}});
  // Capitals in the handler's path: the fact is still emitted, but with no handled_by relation,
  // the same result as for the next one, which has no handler at all.
  facts::Props odd(facts::ValueMap{{"method", "GET"}, {"handler", "Admin/Photos#index"}});
  facts::Props none(facts::ValueMap{{"method", "GET"}});
  emit(w, "/admin/photos", 3, handled);
  emit(w, "/odd", 4, odd);
  emit(w, "/plain", 5, none);
  // The fact's name is the prefix joined with the fragment's name, here "/admin" and "extra" to
  // "/admin/extra".
  emitDraw(w, "/admin", "extra", 6);
  // The space and the leading "::" are deliberate input: the mounts prop must keep them, while the
  // handled_by target must come out as plain Blog::Engine. The name also gains a trailing slash.
  emitMount(w, "/admin/blog", " ::Blog::Engine", 7);
  // Fatal on purpose, as the checks below index the facts by position.
  ASSERT_EQ(w.facts.size(), 5u);

  const facts::Fact& r = w.facts[0];
  EXPECT_EQ(r.kind, "route");
  EXPECT_EQ(r.name, "/admin/photos");
  EXPECT_EQ(r.file, "config/routes/admin.rb");
  EXPECT_EQ(r.line, 3);
  EXPECT_EQ(r.column, 0);
  EXPECT_EQ(r.PropString("handler"), "admin/photos#index");
  EXPECT_EQ(r.Prop("role"), nullptr);
  EXPECT_THAT(routesRelations(r), ElementsAre("declares config/routes", "handled_by Admin::PhotosController#index"));
  EXPECT_THAT(routesRelations(w.facts[1]), ElementsAre("declares config/routes"));
  EXPECT_THAT(routesRelations(w.facts[2]), ElementsAre("declares config/routes"));

  const facts::Fact& d = w.facts[3];
  EXPECT_EQ(d.name, "/admin/extra");
  EXPECT_EQ(d.line, 6);
  // Only three of the four props are compared by value below; the count makes an added or dropped
  // prop fail as well.
  EXPECT_EQ(d.PropCount(), 4u);
  EXPECT_EQ(d.PropString("method"), "DRAW");
  EXPECT_EQ(d.PropString("delegate"), "extra");
  EXPECT_EQ(d.PropString("language"), "ruby");
  // A draw fact carries no relation, not even the "declares" that route and mount facts have.
  EXPECT_THAT(routesRelations(d), IsEmpty());

  const facts::Fact& m = w.facts[4];
  EXPECT_EQ(m.name, "/admin/blog/");
  EXPECT_EQ(m.PropCount(), 4u);
  EXPECT_EQ(m.PropString("method"), "MOUNT");
  EXPECT_EQ(m.PropString("framework"), "rails");
  EXPECT_EQ(m.PropString("mounts"), " ::Blog::Engine");
  EXPECT_THAT(routesRelations(m), ElementsAre("declares config/routes", "handled_by Blog::Engine"));
}

// "METHOD name" of every fact, the coverage fact as "extraction name".
std::vector<std::string> routesSummary(const FactVec& facts) {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) {
    // A fact of an unexpected kind is not skipped: it shows up as "kind name" and breaks the match
    // in the calling test.
    if (f.kind == "route") {
      out.push_back(std::string(f.PropString("method").view()) + " " + std::string(f.name.view()));
    } else {
      out.push_back(std::string(f.kind.view()) + " " + std::string(f.name.view()));
    }
  }
  return out;
}

// Writes the files and returns their paths in the order given. The order matters to callers, since
// route files that nothing draws or mounts are expected in list order.
std::vector<std::string> routesFiles(const resolvetest::TempRepo& repo,
                                     const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<std::string> out;
  for (const auto& [path, src] : files) {
    repo.Write(path, src);
    out.push_back(path);
  }
  return out;
}

TEST(RoutesAssemblyTest, PrefixesOfFragmentsAndEngines) {
  resolvetest::TempRepo repo;
  std::vector<std::string> files = routesFiles(
      repo, {
                {"config/routes.rb",
                 "Rails.application.routes.draw do\n"
                 "  get '/home', to: 'pages#home'\n"
                 "  scope '/admin' do\n"
                 "    draw :admin\n"
                 "    mount Blog::Engine, at: '/blog'\n"
                 "  end\n"
                 "  draw :shared\n"
                 "  mount Blog::Engine, at: '/second'\n"
                 "  mount Sidekiq::Web => '/sidekiq'\n"
                 "  mount proc_app\n"
                 "end\n"},
                // Drawn at the first level; draws deep and mounts an engine
                // that the blog engine mounts first.
                {"config/routes/admin.rb",
                 "get '/users', to: 'users#index'\n"
                 "draw :deep\n"
                 "mount Shop::Engine, at: '/shop'\n"},
                // Draws admin again, under another prefix: admin is parsed once.
                {"config/routes/shared.rb", "draw :admin\n"},
                // A fragment drawn from a fragment, and drawing itself.
                {"config/routes/deep.rb", "get '/d', to: 'd#show'\ndraw :deep\n"},
                {"config/routes/orphan.rb", "get '/orphan', to: 'o#x'\n"},
                {"engines/blog/config/routes.rb",
                 "Blog::Engine.routes.draw do\n"
                 "  get '/posts', to: 'posts#index'\n"
                 "  draw :blog_extra\n"
                 "  mount Shop::Engine, at: '/nested'\n"
                 "end\n"},
                // The engine's fragment; what it draws is not followed.
                {"engines/blog/config/routes/blog_extra.rb", "get '/extra', to: 'extra#x'\ndraw :blog_deeper\n"},
                {"engines/blog/config/routes/blog_deeper.rb", "get '/deeper', to: 'deeper#x'\n"},
                {"engines/blog/lib/blog/engine.rb", "module Blog\n  class Engine < ::Rails::Engine\n  end\nend\n"},
                // Mounted by the blog engine; the engine it mounts is not followed.
                {"engines/shop/config/routes.rb",
                 "Shop::Engine.routes.draw do\n"
                 "  get '/items', to: 'items#index'\n"
                 "  mount Inner::Engine, at: '/inner'\n"
                 "end\n"},
                {"engines/shop/lib/shop/engine.rb", "class Shop::Engine < Rails::Engine\nend\n"},
                {"engines/inner/config/routes.rb", "get '/inner_items', to: 'inner#index'\n"},
                {"engines/inner/lib/inner/engine.rb", "class Inner::Engine < Rails::Engine; end\n"},
                {"app/models/user.rb", "class User < ApplicationRecord\nend\n"},
            });

  // Prefixes add up along the way in: the scope "/admin" and the mount at "/blog" give
  // "/admin/blog", so the engine's '/posts' becomes "/admin/blog/posts". A file's routes are
  // reported once. The second mount of the blog engine yields only its own "MOUNT /second/", and
  // deep.rb drawing itself yields a second "DRAW /admin/deep" but no second "GET /admin/d".
  const FactVec out = extractAllRoutes(repo.root(), files);
  EXPECT_THAT(routesSummary(out), ElementsAre(
                                      // main file, under the empty prefix
                                      "GET /home", "DRAW /admin/admin", "MOUNT /admin/blog/", "DRAW /shared",
                                      "MOUNT /second/", "MOUNT /sidekiq/",
                                      // first draw level, names in byte order
                                      "GET /admin/users", "DRAW /admin/deep", "MOUNT /admin/shop/", "DRAW /admin",
                                      // second level
                                      "GET /admin/d", "DRAW /admin/deep",
                                      // the blog engine under its first mount, its fragment, its nested engine
                                      "GET /admin/blog/posts", "DRAW /admin/blog/blog_extra",
                                      "MOUNT /admin/blog/nested/", "GET /admin/blog/extra",
                                      "DRAW /admin/blog/blog_deeper", "GET /admin/blog/nested/items",
                                      "MOUNT /admin/blog/nested/inner/",
                                      // leftovers, under the empty prefix
                                      "GET /orphan", "GET /deeper", "GET /inner_items", "extraction ruby:routes"));
  // The coverage fact comes last, after 22 route facts, so the resolved count checked below is 22.
  const facts::Fact& cov = out.back();
  // The one unresolved call is `mount proc_app`, which has neither a constant nor a path and
  // therefore appears in no MOUNT fact above.
  EXPECT_EQ(cov.PropString("unresolved_macros"), "mount=1");
  const facts::Value* ec = cov.Prop("edge_coverage");
  // These assertions are fatal because the lines after them dereference the pointers.
  ASSERT_NE(ec, nullptr);
  ASSERT_NE(ec->as_list(), nullptr);
  ASSERT_EQ(ec->as_list()->size(), 1u);
  const facts::ValueMap* edge = (*ec->as_list())[0].as_map();
  ASSERT_NE(edge, nullptr);
  EXPECT_EQ(edge->find("edge_type")->as_string()->view(), "rails_route_macro");
  // Route, draw and mount facts all count as resolved.
  EXPECT_EQ(*edge->find("resolved")->as_int(), static_cast<int64_t>(out.size() - 1));
  EXPECT_EQ(*edge->find("unresolved")->as_int(), 1);

  // The mount changes only the name: file, line and the "declares" directory stay those of the
  // engine's own route file. The loop would pass silently if the name were absent, but the full
  // list above already requires it.
  for (const facts::Fact& f : out) {
    if (f.name == "/admin/blog/posts") {
      EXPECT_EQ(f.file, "engines/blog/config/routes.rb");
      EXPECT_EQ(f.line, 2);
      EXPECT_THAT(routesRelations(f),
                  ElementsAre("declares engines/blog/config", "handled_by PostsController#index"));
    }
  }
}

TEST(RoutesAssemblyTest, WithoutMainFileEverythingIsALeftover) {
  resolvetest::TempRepo repo;
  std::vector<std::string> files = routesFiles(
      repo, {
                {"engines/blog/config/routes.rb",
                 "Blog::Engine.routes.draw do\n  get '/posts', to: 'posts#index'\nend\n"},
                {"engines/blog/lib/blog/engine.rb", "class Blog::Engine < Rails::Engine; end\n"},
                {"config/routes/admin.rb", "mount Blog::Engine, at: '/blog'\n"},
            });
  // The mount at '/blog' gives the engine no prefix here, so its route stays "/posts" and not
  // "/blog/posts". The engine's file comes first because it is first in the list, although
  // "config/" sorts before "engines/".
  EXPECT_THAT(routesSummary(extractAllRoutes(repo.root(), files)),
              ElementsAre("GET /posts", "MOUNT /blog/", "extraction ruby:routes"));
}

TEST(RoutesAssemblyTest, NothingToReportAndUnreadableFiles) {
  resolvetest::TempRepo repo;
  std::vector<std::string> files = routesFiles(repo, {{"app/models/user.rb", "class User; end\n"}});
  // With no route file in the list the result is empty, without even a coverage fact.
  EXPECT_THAT(extractAllRoutes(repo.root(), files), IsEmpty());

  // Route files without routes and without unresolved calls: no coverage.
  files = routesFiles(repo, {{"config/routes.rb", "Rails.application.routes.draw do\nend\n"}});
  EXPECT_THAT(extractAllRoutes(repo.root(), files), IsEmpty());

  // A listed route file that cannot be read is logged in both passes and
  // the others are still parsed.
  files.push_back("config/routes/missing.rb");
  // Listed after the missing file, so its route can appear only if reading goes on past the error.
  repo.Write("config/routes/live.rb", "get '/live', to: 'live#show'\n");
  files.push_back("config/routes/live.rb");
  ::testing::internal::CaptureStderr();
  const FactVec out = extractAllRoutes(repo.root(), files);
  // This ends the capture, so it has to come after the extraction and before the log is inspected.
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(routesSummary(out), ElementsAre("GET /live", "extraction ruby:routes"));
  EXPECT_THAT(log, HasSubstr("[ruby-extractor] error reading route file config/routes/missing.rb: "));
  size_t times = 0;
  const std::string_view line = "error reading route file config/routes/missing.rb";
  // Searching again from at + 1 counts every occurrence; two are expected, one for each pass over
  // the route files.
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++times;
  EXPECT_EQ(times, 2u) << log;
}

TEST(RoutesAssemblyTest, AcronymsNameTheControllersAndModels) {
  resolvetest::TempRepo repo;
  std::vector<std::string> files = routesFiles(
      repo, {
                {"config/initializers/inflections.rb",
                 "ActiveSupport::Inflector.inflections(:en) do |inflect|\n"
                 "  inflect.acronym \"OIDC\"\n"
                 "  inflect.acronym('API')\n"
                 "end\n"},
                // Not an initializer: its acronym is not read.
                {"lib/inflections.rb", "inflect.acronym 'HTML'\n"},
                {"config/routes.rb",
                 "Rails.application.routes.draw do\n"
                 "  namespace :oidc do\n"
                 "    resources :api_key_roles, only: :index\n"
                 "  end\n"
                 "  get '/page', to: 'html/pages#show'\n"
                 "end\n"},
                {"app/models/oidc/provider.rb",
                 "class OIDC::Provider < ApplicationRecord\n  has_many :api_keys\nend\n"},
                {"app/models/api_key.rb", "class APIKey < ApplicationRecord\nend\n"},
            });
  // Both extractions below take this by pointer, so it must outlive them.
  const railsnames::Acronyms acronyms = readAcronyms(repo.root(), files);
  std::vector<std::string> handlers;
  for (const facts::Fact& f : extractAllRoutes(repo.root(), files, &acronyms)) {
    for (const facts::Relation& r : f.Rels()) {
      // Drops the "declares" relations, leaving one entry per route that has a controller.
      if (r.kind == "handled_by") handlers.push_back(f.name.str() + " " + r.target.str());
    }
  }
  // With OIDC and API known, "oidc" and "api_key_roles" become OIDC and APIKeyRoles. HTML is set
  // only outside the initializers, so "html" gets the ordinary form Html.
  EXPECT_THAT(handlers, ElementsAre("/oidc/api_key_roles OIDC::APIKeyRolesController#index",
                                    "/page Html::PagesController#show"));
  std::vector<std::string> assoc;
  for (const facts::Fact& f : extractAssociations(repo.root(), files, &acronyms).facts) {
    assoc.push_back(f.name.str() + " " + f.PropString("target").str());
  }
  // The association's target goes through the same acronyms: api_keys is made singular, api_key,
  // and then APIKey, not ApiKey.
  EXPECT_THAT(assoc, ElementsAre("OIDC::Provider#api_keys APIKey"));
}

}  // namespace
}  // namespace tarvo::rubyextractor
