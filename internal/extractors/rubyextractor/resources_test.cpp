// The resource calls of the routes DSL: the action tables, their filters,
// nesting, shallow routes and the options that rename paths, parameters,
// modules and controllers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/rubyextractor/routes.h"
#include "internal/extractors/rubyextractor/routes_dsl.h"

namespace tarvo::rubyextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Pair;

// "METHOD name handler => handled_by" of each fact of one parse.
std::vector<std::string> resTestLines(std::string_view src, const routeFormat& format = {}) {
  // Lines come in the order the routes were emitted, so comparing them also checks the order of
  // the action table. The null last argument means no resolver is used.
  std::vector<std::string> out;
  for (const facts::Fact& f : parseRouteFile(src, "config/routes.rb", "", format, nullptr).facts) {
    std::string line = std::string(f.PropString("method").view()) + " " + std::string(f.name.view());
    // The handler is left out when the controller is not known, which makes such a line end after
    // the path.
    if (const std::string_view h = f.PropString("handler").view(); !h.empty()) line += " " + std::string(h);
    for (const facts::Relation& r : f.Rels()) {
      if (r.kind == "handled_by") line += " => " + std::string(r.target.view());
    }
    out.push_back(std::move(line));
  }
  return out;
}

// The "METHOD name" pairs only.
std::vector<std::string> resTestPaths(std::string_view src) {
  // For cases about paths alone, where handlers would only add noise. It parses with the default
  // route format.
  std::vector<std::string> out;
  for (const facts::Fact& f : parseRouteFile(src, "config/routes.rb", "", {}, nullptr).facts) {
    out.push_back(std::string(f.PropString("method").view()) + " " + std::string(f.name.view()));
  }
  return out;
}

// The base case in full: a namespace adds its name to both the path and the controller. Update
// appears twice, once for PATCH and once for PUT, which makes eight routes out of seven actions.
TEST(RubyResources, AdminPhotosGiveTheEightStandardRoutes) {
  const routeFileResult r =
      parseRouteFile("namespace :admin do\n  resources :photos\nend\n", "config/routes.rb", "", {}, nullptr);
  std::vector<std::string> lines;
  for (const facts::Fact& f : r.facts) {
    lines.push_back(std::string(f.PropString("method").view()) + " " + std::string(f.name.view()) + " " +
                    std::string(f.PropString("handler").view()) + " " + std::string(f.PropString("action").view()));
    EXPECT_EQ(f.PropString("resource"), "photos");
    // The route carries the line of the resources call, which is the second one, not that of the
    // namespace around it.
    EXPECT_EQ(f.line, 2);
    // The handler "admin/photos" is also linked to the Ruby class name, so the slash becomes "::"
    // and each part is camelized with Controller at the end.
    EXPECT_TRUE(f.HasRelation("handled_by", "Admin::PhotosController#" + std::string(f.PropString("action").view())));
  }
  EXPECT_THAT(lines, ElementsAre("GET /admin/photos admin/photos#index index",
                                 "POST /admin/photos admin/photos#create create",
                                 "GET /admin/photos/new admin/photos#new new",
                                 "GET /admin/photos/:id admin/photos#show show",
                                 "PATCH /admin/photos/:id admin/photos#update update",
                                 "PUT /admin/photos/:id admin/photos#update update",
                                 "GET /admin/photos/:id/edit admin/photos#edit edit",
                                 "DELETE /admin/photos/:id admin/photos#destroy destroy"));
}

// Singular resources have no index route and no id in the path. The checks cover the plural
// default controller, an explicit one, and how a singular resource behaves as child and as parent.
TEST(RubyResources, SingularResources) {
  // A singular resource is served by the plural controller.
  EXPECT_THAT(resTestLines("resource :profile"),
              ElementsAre("POST /profile profiles#create => ProfilesController#create",
                          "GET /profile/new profiles#new => ProfilesController#new",
                          "GET /profile profiles#show => ProfilesController#show",
                          "PATCH /profile profiles#update => ProfilesController#update",
                          "PUT /profile profiles#update => ProfilesController#update",
                          "GET /profile/edit profiles#edit => ProfilesController#edit",
                          "DELETE /profile profiles#destroy => ProfilesController#destroy"));
  // An explicit controller is used as written and is not pluralized. The two remaining routes keep
  // the order of the table.
  EXPECT_THAT(resTestLines("resource :profile, controller: 'accounts', only: [:show, :edit]"),
              ElementsAre("GET /profile accounts#show => AccountsController#show",
                          "GET /profile/edit accounts#edit => AccountsController#edit"));
  struct Case {
    const char* what;
    const char* src;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"in a namespace", "namespace :api do\n  resource :user, only: [:show, :update]\nend",
       {"GET /api/user api/users#show => Api::UsersController#show",
        "PATCH /api/user api/users#update => Api::UsersController#update",
        "PUT /api/user api/users#update => Api::UsersController#update"}},
      {"nested in a plural resource",
       "resources :articles, only: [] do\n  resource :favorite, only: [:create, :destroy]\nend",
       {"POST /articles/:article_id/favorite favorites#create => FavoritesController#create",
        "DELETE /articles/:article_id/favorite favorites#destroy => FavoritesController#destroy"}},
      {"irregular plural", "resource :person, only: :show", {"GET /person people#show => PeopleController#show"}},
      {"routes in its block go to the same controller",
       "resource :user, only: [] do\n  get :avatar\n  post :verify, on: :member\nend",
       {"GET /user/avatar users#avatar => UsersController#avatar",
        "POST /user/verify users#verify => UsersController#verify"}},
  };
  // The nested case shows the two sides of a path: the plural parent adds ":article_id", while
  // favorite adds no parameter. In the last case the routes of the block follow the pluralized
  // users controller, and on: :member adds no id because the owner is singular.
  for (const Case& c : cases) EXPECT_THAT(resTestLines(c.src), ElementsAreArray(c.want)) << c.what;
  // A singular parent has no member parameter of its own.
  EXPECT_THAT(resTestPaths("resource :account do\n  resources :keys, only: :index\nend"),
              ElementsAre("POST /account", "GET /account/new", "GET /account", "PATCH /account", "PUT /account",
                          "GET /account/edit", "DELETE /account", "GET /account/keys"));
}

// The options select actions but do not reorder them, so only: [:show, :index] still gives index
// first.
TEST(RubyResources, FiltersKeepTableOrder) {
  struct Case {
    const char* options;
    std::vector<std::string> want;
  };
  // An empty only list gives no routes at all, unlike a missing one, which gives all eight. When
  // both options name index, only wins and the route stays.
  const Case cases[] = {
      {", only: [:show, :index]", {"GET /p", "GET /p/:id"}},
      {", only: :index", {"GET /p"}},
      {", only: []", {}},
      {", except: [:destroy, :update, :new, :edit]", {"GET /p", "POST /p", "GET /p/:id"}},
      {", only: [:index], except: [:index]", {"GET /p"}},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(resTestPaths(std::string("resources :p") + c.options), ElementsAreArray(c.want)) << c.options;
  }
  actionFilter none;
  // A filter with neither option set lets the whole table through: eight rows for a plural
  // resource and seven for a singular one, update counting twice in both.
  EXPECT_EQ(restfulActions(none).size(), 8u);
  EXPECT_EQ(restfulActionsSingular(none).size(), 7u);
}

// Nested paths carry the parent's member parameter, and shallow removes the parent from member
// routes only. Collection routes such as index need the parent to say which list is meant.
TEST(RubyResources, NestingShallowAndParam) {
  struct Case {
    const char* what;
    const char* src;
    std::vector<std::string> want;
  };
  // In the prefix case the full path would be "/v1/posts/:post_id/comments/:id". Cutting the
  // direct parent leaves "/v1/comments/:id", so the scope survives. The block inside projects
  // shows that shallow ends with its block: labels, written after it, keeps the long path.
  const Case cases[] = {
      {"nested resources use the parent's member parameter",
       "resources :posts, only: [] do\n  resources :comments, only: [:index, :show]\nend",
       {"GET /posts/:post_id/comments", "GET /posts/:post_id/comments/:id"}},
      {"shallow on the inner call",
       "resources :posts, only: [] do\n  resources :comments, shallow: true, except: [:update]\nend",
       {"GET /posts/:post_id/comments", "POST /posts/:post_id/comments", "GET /posts/:post_id/comments/new",
        "GET /comments/:id", "GET /comments/:id/edit", "DELETE /comments/:id"}},
      {"shallow on the outer call reaches the inner one",
       "resources :posts, shallow: true, only: [] do\n  resources :comments, only: [:index, :show]\nend",
       {"GET /posts/:post_id/comments", "GET /comments/:id"}},
      {"shallow under a prefix keeps the prefix",
       "scope '/v1' do\n  resources :posts, only: [] do\n    resources :comments, only: :show, shallow: true\n"
       "  end\nend",
       {"GET /v1/comments/:id"}},
      {"a shallow block makes the resources in it shallow",
       "shallow do\n  resources :posts, only: [] do\n    resources :comments, only: [:index, :show]\n  end\nend",
       {"GET /posts/:post_id/comments", "GET /comments/:id"}},
      {"a shallow block inside a resource",
       "resources :projects, only: :show do\n  shallow do\n    resources :memberships, only: [:index, :show]\n"
       "  end\n  resources :labels, only: :show\nend",
       {"GET /projects/:id", "GET /projects/:project_id/memberships", "GET /memberships/:id",
        "GET /projects/:project_id/labels/:id"}},
      {"a top-level resource is never shallow", "resources :posts, shallow: true, only: :show",
       {"GET /posts/:id"}},
      {"param renames the member, not the nesting",
       "resources :posts, param: :slug, only: [:show, :edit] do\n  resources :tags, only: :index\nend",
       {"GET /posts/:slug", "GET /posts/:slug/edit", "GET /posts/:post_id/tags"}},
      {"irregular singulars", "resources :people, only: [] do\n  resources :notes, only: :index\nend",
       {"GET /people/:person_id/notes"}},
  };
  // Two cases guard against overreach. A top-level resource has no parent to cut, so shallow
  // changes nothing there. The irregular plural people must give ":person_id", which simply
  // dropping a final letter would not produce.
  for (const Case& c : cases) EXPECT_THAT(resTestPaths(c.src), ElementsAreArray(c.want)) << c.what;
}

// Checks which option changes which part of a route: path changes only the URL, controller only
// the handler, and module the handler of this resource and of the routes in its block.
TEST(RubyResources, PathModuleAndControllerOptions) {
  struct Case {
    const char* what;
    const char* src;
    std::vector<std::string> want;
  };
  // With path: 'images' the controller is still photos, since it comes from the name and not from
  // the path. A leading slash in '/accounts' leaves the api namespace out of the handler, while
  // the path keeps it; without the slash the handler is api/accounts.
  const Case cases[] = {
      {"path and module", "resources :photos, path: 'images', module: 'admin', only: [:index, :show]",
       {"GET /images admin/photos#index => Admin::PhotosController#index",
        "GET /images/:id admin/photos#show => Admin::PhotosController#show"}},
      {"a symbol module nests the routes inside too",
       "resources :photos, module: :media, only: [] do\n  get :popular, on: :collection\nend",
       {"GET /photos/popular media/photos#popular => Media::PhotosController#popular"}},
      {"an absolute controller in a namespace",
       "namespace :api do\n  resources :users, controller: '/accounts', only: :index\nend",
       {"GET /api/users accounts#index => AccountsController#index"}},
      {"a relative controller in a namespace",
       "namespace :api do\n  resources :users, controller: 'accounts', only: :index\nend",
       {"GET /api/users api/accounts#index => Api::AccountsController#index"}},
      {"a controller without a literal value",
       "resources :users, controller: pick, only: :index do\n  get :x, on: :collection\nend",
       {"GET /users", "GET /users/x"}},
      {"a string name loses its slashes", "resources '/items/', only: :index", {"GET /items items#index => ItemsController#index"}},
      {"the first string anywhere names the resource", "resources some_variable, path: 'items', only: :index",
       {"GET /items items#index => ItemsController#index"}},
      {"no name, no routes and no block",
       "resources some_variable do\n  get 'x', to: 'a#b'\nend", {}},
  };
  // The computed controller gives lines without a handler, for the resource and for the route in
  // its block alike. When the first argument is a variable, the string of the path option serves
  // as the name; with no string among the arguments the call yields nothing, and even the explicit
  // route in its block is skipped.
  for (const Case& c : cases) EXPECT_THAT(resTestLines(c.src), ElementsAreArray(c.want)) << c.what;
}

// The route format decides how the segment is spelled, and an unknown format stops the call
// altogether. No resolver is passed, so no resource class can remove actions here.
TEST(RubyResources, JsonapiCallsWithoutAResolver) {
  // Under the default format the segment is dasherized; nested routes use
  // the singular as written, and a singular resource's controller is named
  // as written too.
  EXPECT_THAT(resTestLines("jsonapi_resources :blog_posts, only: [:index, :show] do\n"
                           "  jsonapi_resource :author_profile, only: :show\nend"),
              ElementsAre("GET /blog-posts blog_posts#index => BlogPostsController#index",
                          "GET /blog-posts/:id blog_posts#show => BlogPostsController#show",
                          "GET /blog-posts/:blog_post_id/author-profile author_profile#show => "
                          "AuthorProfileController#show"));
  // With this format the underscore stays in the path. The controller is the same as before,
  // because the format touches only the segment.
  routeFormat underscored;
  underscored.format = "underscored";
  EXPECT_THAT(resTestLines("jsonapi_resources :blog_posts, only: :index", underscored),
              ElementsAre("GET /blog_posts blog_posts#index => BlogPostsController#index"));
  // Five routes, against the seven that a plain singular resource gives.
  EXPECT_EQ(resTestLines("jsonapi_resource :me").size(), 5u);

  // An unknown format counts the issue (or the method) and walks nothing of
  // the call; plain resources are unaffected.
  routeFormat unknown;
  unknown.format = "unknown";
  unknown.issue = "route_formatter_overrides_format";
  // Both jsonapi calls are counted under the issue, which gives 2. The route in the first one's
  // block is not emitted, so the plain tags resource leaves the only fact.
  const routeFileResult r = parseRouteFile(
      "jsonapi_resources :posts do\n  get 'x', to: 'a#b'\nend\njsonapi_resource :me\nresources :tags, only: :index\n",
      "config/routes.rb", "", unknown, nullptr);
  ASSERT_EQ(r.facts.size(), 1u);
  EXPECT_EQ(r.facts[0].name, "/tags");
  EXPECT_THAT(r.unresolved, ElementsAre(Pair("route_formatter_overrides_format", 2)));
  // Without an issue there is no reason to count under, so the name of the called method becomes
  // the key.
  unknown.issue.clear();
  EXPECT_THAT(parseRouteFile("jsonapi_resource :me\n", "config/routes.rb", "", unknown, nullptr).unresolved,
              ElementsAre(Pair("jsonapi_resource", 1)));
}

}  // namespace
}  // namespace tarvo::rubyextractor
