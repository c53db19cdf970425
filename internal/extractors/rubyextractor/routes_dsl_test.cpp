// The routes DSL walk over small route files: the routes each call makes
// under its scope, draws, mounts, concerns and the calls left uncounted.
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
using ::testing::IsEmpty;
using ::testing::Pair;

// Returns the whole parse result, for the tests that also look at draws, mounts, unresolved calls
// or line numbers. The file name is fixed, so a "declares" relation in these tests points at its
// directory, "config".
routeFileResult rdslParse(std::string_view src, std::string_view prefix = "", const routeFormat& format = {}) {
  return parseRouteFile(src, "config/routes.rb", prefix, format, nullptr);
}

// One fact as "METHOD name handler => handled_by", the parts it lacks left
// out.
std::string rdslFactLine(const facts::Fact& f) {
  // The parts come in a fixed order: a verb route reads "GET /a a#b => AController#b", while a
  // mount, which has no handler text, reads "MOUNT /cable/ => ActionCable". An expected line
  // without "=>" therefore also states that the fact has no handled_by relation.
  std::string out = std::string(f.PropString("method").view()) + " " + std::string(f.name.view());
  if (const std::string_view h = f.PropString("handler").view(); !h.empty()) out += " " + std::string(h);
  for (const facts::Relation& r : f.Rels()) {
    // Other relations, such as "declares", are passed over, so a test that cares about them has to
    // check the fact itself.
    if (r.kind == "handled_by") out += " => " + std::string(r.target.view());
  }
  return out;
}

// Keeps the facts in the order the walk made them, so the expected lists also pin the order of
// visits. Draws, mounts and unresolved calls are dropped here; use rdslParse when they matter.
std::vector<std::string> rdslLines(std::string_view src, std::string_view prefix = "") {
  std::vector<std::string> out;
  // The range is a member of the returned temporary, which keeps the whole result alive until the
  // loop ends. A function call returning a reference into that temporary would not give the same
  // guarantee before C++23.
  for (const facts::Fact& f : rdslParse(src, prefix).facts) out.push_back(rdslFactLine(f));
  return out;
}

// One table row: a label for the failure message, the Ruby source, and the expected fact lines in
// order. An empty want is a real expectation: the source must give no fact at all.
struct rdslCase {
  const char* what;
  const char* src;
  std::vector<std::string> want;
};

void rdslExpectCases(const std::vector<rdslCase>& cases) {
  for (const rdslCase& c : cases) {
    // The match is exact in count and order, so a surplus route fails just as a missing one does.
    // EXPECT rather than ASSERT lets the later rows run after a failure, and the label and source
    // tell which row it was.
    EXPECT_THAT(rdslLines(c.src), ElementsAreArray(c.want)) << c.what << "\n" << c.src;
  }
}

// The rows pin where a handler comes from. An own "to" beats the scope's controller and action;
// without it, the scope's controller is used, then a "controller/action" path such as
// 'photos/search', or the enclosing module. A scope controller that can't be read stops the
// search: neither an outer controller nor the module may fill in, so the route stays without a
// handler. For the relation, "admin/photos#show" becomes Admin::PhotosController#show.
TEST(RubyRoutesDsl, VerbRoutesAndTheirHandlers) {
  rdslExpectCases({
      {"to inside a namespace gets the module",
       "namespace :admin do\n  get '/photos/:id', to: 'photos#show'\nend",
       {"GET /admin/photos/:id admin/photos#show => Admin::PhotosController#show"}},
      {"an absolute to loses its slash and no module",
       "namespace :admin do\n  get '/photos/:id', to: '/photos#show'\nend",
       {"GET /admin/photos/:id photos#show => PhotosController#show"}},
      {"a shorthand path names its handler", "get 'photos/search'",
       {"GET /photos/search photos#search => PhotosController#search"}},
      {"a path with a parameter names none", "get 'photos/:id'", {"GET /photos/:id"}},
      {"an interpolated path gives no route", "get \"photos/search#{x}\"", {}},
      {"controller and action options", "get '/x', controller: 'pages', action: 'x'",
       {"GET /x pages#x => PagesController#x"}},
      {"a hash-rocket pair gives path and handler", "post '/status' => 'health#show'",
       {"POST /status health#show => HealthController#show"}},
      {"the path option wins over the positional path", "patch :ignored, path: 'kept', to: 'a#b'",
       {"PATCH /kept a#b => AController#b"}},
      {"an empty path option ends the call", "get :x, path: ''", {}},
      {"no path, no route", "delete to: 'a#b'", {}},
      {"an unknown scope controller ends the search",
       "controller :pages do\n  scope controller: some_variable do\n    get :about\n  end\nend",
       {"GET /about"}},
      {"a controller block gives the controller", "controller :pages do\n  get :about\nend",
       {"GET /about pages#about => PagesController#about"}},
      {"an absolute controller block keeps no module",
       "namespace :admin do\n  controller '/pages' do\n    get :about\n  end\nend",
       {"GET /admin/about pages#about => PagesController#about"}},
      {"optional segments give the bare and the full path", "get 'photos(/:page)(.:format)', to: 'photos#index'",
       {"GET /photos photos#index => PhotosController#index",
        "GET /photos/:page.:format photos#index => PhotosController#index"}},
      {"the block of a verb is not walked", "get '/a', to: 'a#b' do\n  get '/c', to: 'c#d'\nend",
       {"GET /a a#b => AController#b"}},
      {"a scope action is every route's action, an own action option wins",
       "scope controller: 'api/deprecated', action: 'index' do\n  get 'api_key'\n  get 'x', action: :show\n"
       "  get 'y', to: 'y#z'\nend",
       {"GET /api_key api/deprecated#index => Api::DeprecatedController#index",
        "GET /x api/deprecated#show => Api::DeprecatedController#show", "GET /y y#z => YController#z"}},
      {"without a controller the module is the controller",
       "namespace :webhooks do\n  post 'plaid'\n  scope module: :v2 do\n    post :stripe\n  end\nend\n"
       "get 'bare'",
       {"POST /webhooks/plaid webhooks#plaid => WebhooksController#plaid",
        "POST /webhooks/stripe webhooks/v2#stripe => Webhooks::V2Controller#stripe", "GET /bare"}},
      {"an unknown controller is not the module's",
       "namespace :admin do\n  scope controller: some_variable do\n    get :about\n  end\nend",
       {"GET /admin/about"}},
  });
}

// A match makes one route per verb in via, in the order written, and none when via is missing or
// :all. Its "to" is kept as written inside a namespace, whereas controller and action options do
// take the module: 'twofa' under :my becomes my/twofa#show. A root adds "/" to its prefix, hence
// "/admin/" with the slash at the end, and it's still a route when its handler is not a literal.
TEST(RubyRoutesDsl, MatchAndRootRoutes) {
  rdslExpectCases({
      {"match without via makes nothing", "match '/a', to: 'x#y'", {}},
      {"match with two verbs", "match '/a', to: 'x#y', via: [:get, :post]",
       {"GET /a x#y => XController#y", "POST /a x#y => XController#y"}},
      {"via all makes nothing", "match '/a', to: 'x#y', via: :all", {}},
      {"the match handler stays as written in a namespace",
       "namespace :api do\n  match 'a(/:b)', to: 'x#y', via: :get\nend",
       {"GET /api/a x#y => XController#y", "GET /api/a/:b x#y => XController#y"}},
      {"match without to names its handler by controller and action",
       "match 'my/account', :controller => 'my', :action => 'account', :via => :get\n"
       "match 'my/page', via: :get\n"
       "match ':id/edit', via: :get\n"
       "controller :pages do\n  match 'about', via: :get\nend",
       {"GET /my/account my#account => MyController#account", "GET /my/page my#page => MyController#page",
        "GET /:id/edit", "GET /about pages#about => PagesController#about"}},
      {"match with controller and action options",
       "match 'settings/edit', :controller => 'settings', :action => 'edit', :via => [:get, :post]",
       {"GET /settings/edit settings#edit => SettingsController#edit",
        "POST /settings/edit settings#edit => SettingsController#edit"}},
      {"match options take the namespace's module",
       "namespace :my do\n  match 'twofa', controller: 'twofa', action: 'show', via: :get\nend",
       {"GET /my/twofa my/twofa#show => My::TwofaController#show"}},
      {"match with a hash rocket", "match '/logout' => 'sessions#destroy', via: [:get, :delete]",
       {"GET /logout sessions#destroy => SessionsController#destroy",
        "DELETE /logout sessions#destroy => SessionsController#destroy"}},
      {"a verb with a path goes to its scope's controller and action",
       "scope controller: 'api/deprecated', action: 'index' do\n  put 'api_key/reset'\n"
       "  match 'old/path', via: :get\n  get 'own/path', to: 'own#path'\nend",
       {"PUT /api_key/reset api/deprecated#index => Api::DeprecatedController#index",
        "GET /old/path api/deprecated#index => Api::DeprecatedController#index",
        "GET /own/path own#path => OwnController#path"}},
      {"root at the top", "root to: 'home#index'", {"GET / home#index => HomeController#index"}},
      {"root in a namespace", "namespace :admin do\n  root 'home#index'\nend",
       {"GET /admin/ admin/home#index => Admin::HomeController#index"}},
      {"root without a literal handler", "root to: target", {"GET /"}},
  });
}

// Path and module are separate parts of a scope, and the rows change one while holding the other.
// With module: :profiles, the namespace :profile keeps "/profile" in the path but sends handlers
// to profiles/; with path: '' it adds no path but still adds its module. The sibling rows check
// that an entry is gone once its block ends: 'a' under '/two' must not become /one/two/a.
TEST(RubyRoutesDsl, NamespacesScopesAndModules) {
  rdslExpectCases({
      {"a namespace's module option sends its handlers there, its path stays",
       "namespace :profile, module: :profiles do\n  resource :avatar, only: [:show]\nend",
       {"GET /profile/avatar profiles/avatars#show => Profiles::AvatarsController#show"}},
      {"path as a symbol", "resources :posts, path: :comments, only: [:index]\nnamespace :a, path: :b do\n"
                           "  get 'x', to: 'x#y'\nend\nscope path: :s do\n  get 'z', to: 'z#z'\nend",
       {"GET /comments posts#index => PostsController#index", "GET /b/x a/x#y => A::XController#y",
        "GET /s/z z#z => ZController#z"}},
      {"path_names rename new and edit",
       "resources :invites, only: [:new, :edit, :show], path_names: { new: 'new/:name', edit: :change }",
       {"GET /invites/new/:name invites#new => InvitesController#new",
        "GET /invites/:id invites#show => InvitesController#show",
        "GET /invites/:id/change invites#edit => InvitesController#edit"}},
      {"a namespace with a path option",
       "namespace :admin, path: 'backstage' do\n  get 'a', to: 'a#b'\nend",
       {"GET /backstage/a admin/a#b => Admin::AController#b"}},
      {"a namespace with an empty path adds only its module",
       "namespace :admin, path: '' do\n  get 'a', to: 'a#b'\nend",
       {"GET /a admin/a#b => Admin::AController#b"}},
      {"a namespace without a block is nothing", "namespace :admin\nget 'a', to: 'a#b'",
       {"GET /a a#b => AController#b"}},
      {"a scope with a path and a module",
       "scope '/v1', module: :api do\n  get 'a', to: 'a#b'\nend",
       {"GET /v1/a api/a#b => Api::AController#b"}},
      {"a scope path option and a symbol path",
       "scope path: 'x' do\n  scope :y do\n    get 'a', to: 'a#b'\n  end\nend",
       {"GET /x/y/a a#b => AController#b"}},
      {"a scope controller option and a string module",
       "scope 'shop', module: 'store', controller: :carts do\n  get :show_cart\nend",
       {"GET /shop/show_cart store/carts#show_cart => Store::CartsController#show_cart"}},
      {"parentheses of a scope stay in the prefix",
       "scope '(:locale)' do\n  get 'a(.:format)', to: 'a#b'\nend",
       {"GET /(:locale)/a a#b => AController#b", "GET /(:locale)/a.:format a#b => AController#b"}},
      {"sibling scopes never see each other",
       "scope '/one' do\nend\nscope '/two' do\n  get 'a', to: 'a#b'\nend\nget 'c', to: 'c#d'",
       {"GET /two/a a#b => AController#b", "GET /c c#d => CController#d"}},
      {"pass-through blocks add nothing",
       "constraints subdomain: 'api' do\n  devise_scope :user do\n    get 'a', to: 'a#b'\n  end\nend",
       {"GET /a a#b => AController#b"}},
  });
}

// The draw call with a receiver and a block is walked for its statements and makes no DRAW fact of
// its own, unlike the bare draw :name form.
TEST(RubyRoutesDsl, PrefixOfTheFileAndReceiversOfDraw) {
  const char* src = "Rails.application.routes.draw do\n  get 'a', to: 'a#b'\nend\n";
  // The file's prefix stands in front of every scope, as if the whole file sat in a scope with
  // that path: "/admin" and 'a' give /admin/a.
  EXPECT_THAT(rdslLines(src, "/admin"), ElementsAre("GET /admin/a a#b => AController#b"));
  routeFileResult r = rdslParse(src);
  // ASSERT ends the test here on a wrong count, since the lines below index the first fact.
  ASSERT_EQ(r.facts.size(), 1u);
  EXPECT_EQ(r.facts[0].file, "config/routes.rb");
  // Lines count from 1 and belong to the route's own call: the get stands on the second line,
  // below the draw.
  EXPECT_EQ(r.facts[0].line, 2);
  EXPECT_TRUE(r.facts[0].HasRelation("declares", "config"));
  EXPECT_EQ(r.facts[0].PropString("framework"), "rails");
  EXPECT_EQ(r.facts[0].PropString("language"), "ruby");
}

// The resources here use only: [], so the expected lines hold just the routes of the blocks. The
// same get gives three paths depending on where it stands: /photos/:id/preview as a member,
// /photos/search in a collection, and /photos/:photo_id/preview directly in the block. Standard
// actions on a member collapse to their RESTful path, so show is /photos/:id and not
// /photos/:id/show, while edit keeps its suffix.
TEST(RubyRoutesDsl, MemberAndCollectionRoutes) {
  rdslExpectCases({
      {"member and collection blocks",
       "resources :photos, only: [] do\n  member do\n    get :preview\n  end\n  collection do\n    get :search\n"
       "  end\nend",
       {"GET /photos/:id/preview photos#preview => PhotosController#preview",
        "GET /photos/search photos#search => PhotosController#search"}},
      {"on: member names a standard action, which collapses",
       "resources :photos, only: [] do\n  get :show, on: :member\n  get :edit, on: :member\n"
       "  get :preview\nend",
       {"GET /photos/:id photos#show => PhotosController#show",
        "GET /photos/:id/edit photos#edit => PhotosController#edit",
        "GET /photos/:photo_id/preview photos#preview => PhotosController#preview"}},
      {"a member block collapses standard actions too",
       "resources :photos, only: [] do\n  member do\n    patch :update\n  end\nend",
       {"PATCH /photos/:id photos#update => PhotosController#update"}},
      {"a singular member has no id",
       "resource :profile, only: [] do\n  get :avatar, on: :member\nend", {"GET /profile/avatar profiles#avatar => ProfilesController#avatar"}},
      {"the member of a custom param",
       "resources :posts, param: :slug, only: [] do\n  member do\n    get :preview\n  end\nend",
       {"GET /posts/:slug/preview posts#preview => PostsController#preview"}},
      {"a member block without a resource", "member do\n  get :x, to: 'a#b'\nend", {"GET /:id/x a#b => AController#b"}},
  });
}

TEST(RubyRoutesDsl, ControlFlowIsWalkedDefinitionsAreNot) {
  // Each call has its own letter, so the list of paths shows which constructs were entered. Both
  // sides of a condition, a when branch, a rescue body, a trailing if and a parenthesized call are
  // in the source, next to a method definition and an assignment.
  const char* src =
      "if Rails.env.development?\n  get 'a', to: 'a#a'\nelse\n  get 'b', to: 'b#b'\nend\n"
      "unless x\n  get 'c', to: 'c#c'\nend\n"
      "case y\nwhen 1 then get 'd', to: 'd#d'\nend\n"
      "begin\n  get 'e', to: 'e#e'\nrescue\n  get 'f', to: 'f#f'\nend\n"
      "get 'g', to: 'g#g' if z\n"
      "def helper\n  get 'h', to: 'h#h'\nend\n"
      "x = get 'i', to: 'i#i'\n"
      "(get 'j', to: 'j#j')\n";
  std::vector<std::string> paths;
  for (const facts::Fact& f : rdslParse(src).facts) paths.emplace_back(f.name.view());
  // The gaps are the point: "/h" sits in a def and "/i" is the value of an assignment, so neither
  // is a statement of the routes.
  EXPECT_THAT(paths, ElementsAre("/a", "/b", "/c", "/d", "/e", "/f", "/g", "/j"));
  // A call in a condition is not a statement of the routes.
  EXPECT_THAT(rdslLines("if get('x', to: 'x#x')\nend"), IsEmpty());
}

TEST(RubyRoutesDsl, DrawsMountsAndUnresolvedCalls) {
  // The two equal draws, the string draw, the mount without a constant and the two frobnicate
  // calls are there for the separate lists checked below, not just for the facts.
  routeFileResult r = rdslParse(
      "scope '/admin' do\n"
      "  draw :admin\n"
      "  mount Blog::Engine, at: '/blog'\n"
      "end\n"
      "draw :api\n"
      "draw :api\n"
      "draw 'ignored'\n"
      "mount Api => '/'\n"
      "mount ActionCable.server => '/cable'\n"
      "mount Sidekiq::Web, at: 'sidekiq/'\n"
      "mount proc_object\n"
      "mount Rack::App\n"
      "frobnicate :x\n"
      "frobnicate :y do\n  get 'z', to: 'z#z'\nend\n"
      "devise_for :users\n"
      "helper_call 'no symbol'\n");
  std::vector<std::string> lines;
  for (const facts::Fact& f : r.facts) lines.push_back(rdslFactLine(f));
  // A mount fact's name is its prefix plus "/", so 'sidekiq/' gives "/sidekiq/" with a single
  // slash at each end, and a mount with no path lands at "/". ActionCable.server is reduced to its
  // constant. The last line shows that the block of an unresolved call is still walked.
  EXPECT_THAT(lines, ElementsAre("DRAW /admin/admin", "MOUNT /admin/blog/ => Blog::Engine", "DRAW /api",
                                 "DRAW /api", "MOUNT / => Api", "MOUNT /cable/ => ActionCable",
                                 "MOUNT /sidekiq/ => Sidekiq::Web", "MOUNT / => Rack::App", "GET /z z#z => ZController#z"));
  // Each pair is a route file's name and the prefix to parse it with. The repeated draw :api gives
  // two facts but one entry here, and draw 'ignored' gives neither, because its argument is a
  // string and not a symbol.
  EXPECT_THAT(r.draws, ElementsAre(Pair("admin", "/admin"), Pair("api", "")));
  // Five of the six mount calls name a constant; mount proc_object makes no entry and turns up
  // among the unresolved calls instead. The count must hold before the entries are indexed.
  ASSERT_EQ(r.mounts.size(), 5u);
  EXPECT_EQ(r.mounts[0].constant, "Blog::Engine");
  // The prefix in a mount entry has no slash at the end, unlike the fact's name "/admin/blog/", so
  // a mount at "/" has an empty prefix. That way paths starting with "/" can be put behind it
  // without doubling the slash.
  EXPECT_EQ(r.mounts[0].prefix, "/admin/blog");
  EXPECT_EQ(r.mounts[1].prefix, "");
  EXPECT_EQ(r.mounts[3].prefix, "/sidekiq");
  EXPECT_EQ(r.mounts[4].prefix, "");
  // The pairs come by name, not by first appearance: the failing mount stands before both
  // frobnicate calls in the source. A call counts with or without a block, whereas devise_for and
  // a call whose argument is a string are left out.
  EXPECT_THAT(r.unresolved, ElementsAre(Pair("frobnicate", 2), Pair("mount", 1)));
  // A draw fact has no relations; a mount fact declares its directory.
  EXPECT_TRUE(r.facts[0].Rels().empty());
  EXPECT_EQ(r.facts[0].PropString("delegate"), "admin");
  EXPECT_TRUE(r.facts[1].HasRelation("declares", "config"));
  EXPECT_EQ(r.facts[1].PropString("mounts"), "Blog::Engine");
}

// A path whose text holds an interpolation cannot be read whole: it gives no
// route and counts as unresolved, never a route cut where the
// interpolation begins.
TEST(RubyRoutesDsl, InterpolatedPathsAreUnresolved) {
  // The body of the each block is walked once, not once per element, so the two words of the array
  // still give a count of one for each call inside. The last get has optional parts but no
  // interpolation and must survive.
  routeFileResult r = rdslParse(
      "%w[raw blame].each do |action|\n"
      "  get \"/-/revisions/:rev/#{action}(/*path)\", to: \"revisions##{action}\"\n"
      "  match \"/#{action}\", to: 'a#b', via: :get\n"
      "end\n"
      "get '(projects/:id)/search', to: 'search#show'\n");
  std::vector<std::string> lines;
  for (const facts::Fact& f : r.facts) lines.push_back(rdslFactLine(f));
  // The path starts with its optional part, so leaving that out gives "//search" once the leading
  // slash is added; squeezing turns it into "/search".
  EXPECT_THAT(lines, ElementsAre("GET /search search#show => SearchController#show",
                                 "GET /projects/:id/search search#show => SearchController#show"));
  EXPECT_THAT(r.unresolved, ElementsAre(Pair("get", 1), Pair("match", 1)));
}

TEST(RubyRoutesDsl, ConcernsReplayUnderTheReplayingScope) {
  // The source puts a concerns call ahead of the definition and an unknown name in the namespace.
  routeFileResult r = rdslParse(
      "concerns :commentable\n"
      "concern :commentable do\n"
      "  resources :comments, only: :index\n"
      "end\n"
      "resources :posts, only: [], concerns: [:commentable]\n"
      "namespace :admin do\n"
      "  concerns :commentable, :unknown\n"
      "end\n");
  std::vector<std::string> lines;
  for (const facts::Fact& f : r.facts) lines.push_back(rdslFactLine(f));
  // Two lines only: the early call finds no definition yet and is not made up for later, and
  // :unknown adds nothing. The same body gives different paths and handlers because it runs under
  // the scope of the call that replays it: the parent's :post_id in one case, the admin path and
  // module in the other.
  EXPECT_THAT(lines, ElementsAre("GET /posts/:post_id/comments comments#index => CommentsController#index",
                                 "GET /admin/comments admin/comments#index => Admin::CommentsController#index"));
  // Replayed routes carry the line inside the definition.
  EXPECT_EQ(r.facts[0].line, 3);
}

// The limit is what makes a concern that names itself end.
TEST(RubyRoutesDsl, ConcernReplaysNestAtMostTwoDeep) {
  // Each replay of :loop replays :loop again; the third level is cut off.
  routeFileResult r = rdslParse(
      "concern :loop do\n"
      "  scope 'x' do\n"
      "    get 'a', to: 'a#a'\n"
      "    concerns :loop\n"
      "  end\n"
      "end\n"
      "concerns :loop\n"
      "get 'after', to: 'b#b'\n");
  std::vector<std::string> paths;
  for (const facts::Fact& f : r.facts) paths.emplace_back(f.name.view());
  // The call at the top runs the first level, which gives /x/a, and the call inside it runs the
  // second under another 'x', which gives /x/x/a. "/after" shows that the cut ends just that
  // branch: the walk goes on, with the scope back at the top.
  EXPECT_THAT(paths, ElementsAre("/x/a", "/x/x/a", "/after"));
}

// Defining the concern makes no route by itself, so the single expected line comes from the
// replay, under the resource's own scope with :post_id.
TEST(RubyRoutesDsl, ConcernDefinedInsideAResourceIsKnownToItsReplay) {
  // The concerns option replays after the block, so a definition in the
  // block already counts.
  EXPECT_THAT(rdslLines("resources :posts, only: [], concerns: :c do\n"
                        "  concern :c do\n    get 'x', to: 'a#b'\n  end\nend"),
              ElementsAre("GET /posts/:post_id/x a#b => AController#b"));
}

// Guards the explicit stack of bodies: a walk that called itself for each block would need
// thousands of native frames here.
TEST(RubyRoutesDsl, DeeplyNestedScopesDoNotExhaustTheStack) {
  constexpr int kDepth = 5000;
  std::string src;
  for (int i = 0; i < kDepth; ++i) src += "scope 's' do\n";
  src += "get 'leaf', to: 'a#b'\n";
  for (int i = 0; i < kDepth; ++i) src += "end\n";
  // This route follows the last end, so its plain path shows that all the scope entries have been
  // cut away again.
  src += "get 'top', to: 'c#d'\n";
  routeFileResult r = rdslParse(src);
  ASSERT_EQ(r.facts.size(), 2u);
  std::string want;
  for (int i = 0; i < kDepth; ++i) want += "/s";
  // The full path holds "/s" 5000 times before "/leaf", so a scope entry lost or added twice at
  // any depth changes the name.
  EXPECT_EQ(r.facts[0].name, want + "/leaf");
  EXPECT_EQ(r.facts[1].name, "/top");
}

// The scope has no end, so the parser has to recover from the error. Only the route before the
// broken part is checked, because what the tree holds after it depends on that recovery.
TEST(RubyRoutesDsl, BrokenSourceIsWalkedAsTheTreeStands) {
  std::vector<std::string> lines = rdslLines("get 'a', to: 'a#b'\nscope '/x' do\n  get 'c', to: 'c#d'\n");
  // front() on an empty vector is undefined, so the test has to stop here if nothing was found.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "GET /a a#b => AController#b");
}

TEST(RubyRoutesDsl, OptionalSegments) {
  struct Case {
    const char* path;
    std::vector<std::string> want;
  };
  // The bare form drops everything inside parentheses at any depth, the full form drops just the
  // parentheses. Nested parts give no form in between: "/a(/:b(/:c))" yields "/a" and "/a/:b/:c",
  // not "/a/:b". Unpaired parentheses vanish without taking text along, so both forms of "/a)b("
  // are "/ab" and one is returned. For "()" both are empty, which still counts as one result.
  const Case cases[] = {
      {"/photos", {"/photos"}},
      {"/photos(.:format)", {"/photos", "/photos.:format"}},
      {"/a(/:b(/:c))", {"/a", "/a/:b/:c"}},
      {"/a)b(", {"/ab"}},
      {"()", {""}},
      // The router squeezes the slashes an omitted part leaves behind.
      {"/(projects/:id)/search", {"/search", "/projects/:id/search"}},
      {"/(/:locale)/x", {"/x", "/:locale/x"}},
  };
  for (const Case& c : cases) EXPECT_THAT(expandOptionalSegments(c.path), ElementsAreArray(c.want)) << c.path;
}

TEST(RubyRoutesDsl, ScopePrefixesAndModules) {
  // An entry like that of a resource block: its member parameter is kept apart from the path, so
  // that a prefix can be built with or without it.
  routeScope posts;
  posts.pathPrefix = "/posts";
  posts.memberParam = "post_id";
  posts.module = "blog";
  // An entry like that of a member block: it brings its own "/:id" and tells the entry before it
  // to leave its parameter out.
  routeScope member;
  member.pathPrefix = "/:id";
  member.dropParentMember = true;
  routeScope admin;
  admin.module = "admin";
  EXPECT_EQ(buildPrefix({posts}), "/posts/:post_id");
  // Without dropParentMember the result would be "/posts/:post_id/:id", with two parameters for
  // one record.
  EXPECT_EQ(buildPrefix({posts, member}), "/posts/:id");
  EXPECT_EQ(collectionPrefix({posts}), "/posts");
  EXPECT_EQ(collectionPrefix({}), "");
  // The middle entry has no module and is skipped, so no empty piece leaves a double slash between
  // "blog" and "admin".
  EXPECT_EQ(buildModule({posts, member, admin}), "blog/admin");
}

}  // namespace
}  // namespace tarvo::rubyextractor
