// Laravel route files, their mounts and resource routes: each route as one
// line "METHOD path handler name action" (absent props left out).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/phpextractor/hooks.h"
#include "internal/extractors/phpextractor/testutil.h"

namespace tarvo::phpextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using namespace testutil;

// Checks route, mount and resource extraction by parsing short PHP snippets and comparing the
// results with expected lines. Routes and Mounts prepend the opening tag, parse the text and call
// the extractor, while RouteLines flattens facts into strings so that a whole result, order
// included, fits one matcher. The mount tests cover what one file declares, and then how
// laravelMountStacks composes such mounts from hand-built maps. Tables of cases stream the snippet
// into the assertion, so a failure shows its source.
std::vector<std::string> RouteLines(const FactVec& facts) {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) {
    std::string line = std::string(f.PropString("method").view()) + " " + std::string(f.name.view());
    for (const char* key : {"handler", "name", "action"}) {
      // Values are printed without their keys, so a lone word after the path may be a handler, a
      // name or an action. In GET /admin/user-profiles index it is the action.
      if (const std::string_view v = f.PropString(key).view(); !v.empty()) line += " " + std::string(v);
    }
    out.push_back(line);
  }
  return out;
}

FactVec Routes(std::string_view body, const std::vector<phpScopeStack>& stacks = {},
               std::string_view rel = "routes/web.php") {
  const std::string src = "<?php\n" + std::string(body);
  const ParsedPHP p = ParsePHP(src);
  // The walker keeps a view into src and reads nodes of the parsed tree, so both locals must last
  // until the extractor returns.
  return extractLaravelRoutes(p.root, src, rel, stacks);
}

// rel matters here because __DIR__ in a snippet is resolved against it: from routes/web.php,
// __DIR__.'/admin.php' means routes/admin.php.
std::vector<routeMount> Mounts(std::string_view body, std::string_view rel) {
  const std::string src = "<?php\n" + std::string(body);
  const ParsedPHP p = ParsePHP(src);
  return extractLaravelMounts(p.root, src, rel);
}

TEST(LaravelRoutes, ChainsGroupsAndHandlers) {
  struct Case {
    const char* src;
    std::vector<std::string> want;
  };
  // The controller case shows that a scope ends with its group: index inside it becomes
  // OrderController::index, while the same string on /loose gives no handler. The last case lists
  // forms that are not read as routes, and an /inner route that must not surface from the closure
  // of /outer.
  const std::vector<Case> cases = {
      {"use App\\Http\\Controllers\\UserController;\n"
       "Route::get('/users', [UserController::class, 'index'])->name('users.index');",
       {"GET /users App\\Http\\Controllers\\UserController::index users.index"}},
      {"Route::prefix('admin/')->group(function () { Route::post('/posts/{post}', 'PostController@update'); });",
       {"POST /admin/posts/{post} PostController::update"}},
      {"Route::group(['prefix' => 'beta', 'namespace' => 'Api'], function () {\n"
       "  Route::get('x', 'ItemController@index'); Route::get('y', 'Api\\ItemController@index'); });",
       {"GET /beta/x Api\\ItemController::index", "GET /beta/y Api\\ItemController::index"}},
      {"use App\\Http\\Controllers\\OrderController;\n"
       "Route::controller(OrderController::class)->group(fn () => Route::get('/orders', 'index'));\n"
       "Route::get('/loose', 'index');",
       {"GET /orders App\\Http\\Controllers\\OrderController::index", "GET /loose"}},
      {"Route::match(['get', 'post'], '/form', 'F@x'); Route::match([], '/none', 'F@x'); Route::any('/x', 'F@y');",
       {"GET /form F::x", "POST /form F::x", "ANY /x F::y"}},
      {"Route::get('/x', ['as' => 'home', 'uses' => 'HomeController@index']);", {"GET /x HomeController::index home"}},
      {"Route::get('/profile', ShowProfile::class); Route::get('/c', function () {});",
       {"GET /profile ShowProfile::__invoke", "GET /c"}},
      {"Route::prefix('api')->group(function () { Route::get($path, 'A@b'); }); Route::get($path, 'A@b');",
       {}},  // a path that is no literal gives no route, never its prefix alone
      {"Route::name('admin.')->prefix('admin')->group(function () { Route::get('/d', 'D@i')->name('dash'); });",
       {"GET /admin/d D::i dash"}},
      {"\\Route::get('/a', 'A@b'); Illuminate\\Support\\Facades\\Route::get('/b', 'A@b'); $router->get('/c', 'A@b');"
       "Route::view('/v', 'v'); Route::redirect('/r', '/s');"
       "Route::get('/outer', function () { Route::get('/inner', 'A@b'); });",
       {"GET /outer"}},
  };
  // ElementsAreArray compares order as well as content, so this also holds the walk to source
  // order and match to the order of its verbs.
  for (const Case& c : cases) EXPECT_THAT(RouteLines(Routes(c.src)), ElementsAreArray(c.want)) << c.src;
}

// A path built at run time cannot be read: the call gives no route (never
// its group's prefix alone) and is counted.
TEST(LaravelRoutes, NonLiteralPathsGiveNoRouteAndAreCounted) {
  // Double quotes alone do not make a path unreadable: "ping" is a plain literal, while the path
  // with {$endpoint} is interpolated. The calls inside foreach are still reached, as the count
  // below shows.
  const std::string src =
      "<?php\nRoute::prefix('rest')->group(function () {\n"
      "  foreach ($endpoints as $endpoint => $controller) {\n"
      "    Route::match(['get', 'post'], \"{$endpoint}{format?}\", $controller);\n"
      "    Route::get($endpoint, $controller);\n"
      "  }\n"
      "  Route::get(\"ping\", 'PingController@show');\n"
      "  Route::get('', 'IndexController@show');\n"
      "});\n";
  // Parses and calls the extractor directly because the Routes helper does not expose the counter.
  const ParsedPHP p = ParsePHP(src);
  int unreadable = 0;
  // The empty literal is a path the source states, so it yields the bare prefix /rest.
  EXPECT_THAT(RouteLines(extractLaravelRoutes(p.root, src, "routes/api.php", {}, &unreadable)),
              ElementsAre("GET /rest/ping PingController::show", "GET /rest IndexController::show"));
  // One for match and one for get: match counts its path once although it lists two verbs.
  EXPECT_EQ(unreadable, 2);
}

TEST(LaravelRoutes, FactShapeAndOneWalkPerStack) {
  const FactVec one = Routes("\n\nRoute::get('/u', 'U@s')\n  ->name('u');", {}, "routes/api/v1.php");
  ASSERT_EQ(one.size(), 1u);
  // Pins the whole serialised fact. name and path hold the same full path, declares points at the
  // file's directory, routes/api, and no action appears because a plain route has none.
  EXPECT_EQ(FactLines(one), R"({"kind":"route","name":"/u","file":"routes/api/v1.php","line":4,)"
                     R"("props":{"framework":"laravel","handler":"U::s","language":"php","method":"GET","name":"u",)"
                     R"("path":"/u","role":"server"},"relations":[{"kind":"declares","target":"routes/api"}]})" "\n");
  // The four fields are prefix, name, controller and namespace. Stacks are walked in the order
  // given, so the route under a comes before the one under b.
  const std::vector<phpScopeStack> stacks = {{{"a", "", "", ""}}, {{"b", "", "", ""}}};
  EXPECT_THAT(RouteLines(Routes("Route::get('/x', 'X@y');", stacks)), ElementsAre("GET /a/x X::y", "GET /b/x X::y"));
}

TEST(LaravelMounts, BootstrapGroupsAndRequires) {
  const auto lines = [](const std::vector<routeMount>& mounts) {
    std::vector<std::string> out;
    for (const routeMount& m : mounts) {
      std::string l = m.target;
      // A scope prints as its prefix in brackets, so [] marks a scope with an empty prefix, while
      // a target without brackets has an empty stack.
      for (const phpRouteScope& s : m.stack) l += " [" + s.prefix + "]";
      out.push_back(l);
    }
    return out;
  };
  // The web files are mounted without a scope, and the api file gets one built from apiPrefix. The
  // commands file must not appear, and the group inside the then closure adds a mount of its own.
  EXPECT_THAT(lines(Mounts("return Application::configure(basePath: dirname(__DIR__))->withRouting(\n"
                           "  web: [__DIR__.'/../routes/web.php', __DIR__.'/../routes/admin.php'],\n"
                           "  api: __DIR__.'/../routes/api.php', commands: __DIR__.'/../routes/console.php',\n"
                           "  apiPrefix: 'api/beta',\n"
                           "  then: function () { Route::prefix('hooks')->group(base_path('routes/hooks.php')); })->create();",
                           "bootstrap/app.php")),
              ElementsAre("routes/web.php", "routes/admin.php", "routes/api.php [api/beta]", "routes/hooks.php [hooks]"));
  // A prefix held in a variable cannot be read. The mount is kept all the same, under a scope with
  // an empty prefix.
  EXPECT_THAT(lines(Mounts("$app->withRouting(api: __DIR__.'/../routes/api.php', apiPrefix: $p);", "bootstrap/app.php")),
              ElementsAre("routes/api.php []"));
  // Covers both places where a group can name its file: as the sole argument after chained
  // modifiers, and second after an attribute array.
  EXPECT_THAT(lines(Mounts("Route::middleware('api')->prefix('api')->group(base_path('routes/api.php'));\n"
                           "Route::group(['prefix' => 'x'], base_path('routes/x.php'));",
                           "app/Providers/RouteServiceProvider.php")),
              ElementsAre("routes/api.php [api]", "routes/x.php [x]"));
  // A require inside a group's closure inherits the group's scope, so admin.php is mounted under
  // the prefix admin.
  EXPECT_THAT(lines(Mounts("Route::prefix('admin')->group(function () { require __DIR__.'/admin.php'; });", "routes/web.php")),
              ElementsAre("routes/admin.php [admin]"));
  // Not paths the walk evaluates, outside the repository, outside "routes",
  // or the file itself.
  EXPECT_THAT(Mounts("require 'routes/admin.php'; require __DIR__.'/../app/support.php';\n"
                     "require base_path('/routes/x.php'); require __DIR__.'/web.php';\n"
                     "require __DIR__.'/../../../etc/routes/x.php'; require resource_path('routes/y.php');",
                     "routes/web.php"),
              IsEmpty());
  // This check takes source text, not a tree. A require is enough for true, and a plain route call
  // is not.
  EXPECT_TRUE(mentionsRouteMount("require __DIR__.'/a.php';"));
  EXPECT_FALSE(mentionsRouteMount("Route::get('/x', 'A@b');"));
}

// Feeds laravelMountStacks a map from a file to the mounts it declares. The local alias Mounts
// hides the helper function of that name within this test.
TEST(LaravelMounts, StacksComposeDeduplicateAndEndOnCycles) {
  using Mounts = std::map<std::string, std::vector<routeMount>, std::less<>>;
  const phpScopeStack none;
  const phpScopeStack a = {{"a", "", "", ""}}, b = {{"b", "", "", ""}};
  // routes/web.php mounts the admin file three times, twice under the same scope, and x and y
  // mount each other with no entry point from outside.
  const Mounts m = {
      {"bootstrap/app.php", {{"routes/web.php", none}, {"routes/api.php", {{"api", "", "", ""}}}}},
      {"routes/web.php", {{"routes/admin.php", a}, {"routes/admin.php", b}, {"routes/admin.php", a}}},
      {"routes/x.php", {{"routes/y.php", none}}},
      {"routes/y.php", {{"routes/x.php", none}}},
  };
  const phpMountStacks got = laravelMountStacks(
      {"bootstrap/app.php", "routes/web.php", "routes/api.php", "routes/admin.php", "routes/x.php", "routes/y.php"}, m);
  // A mount under an empty stack still counts, so the result is a list holding one empty stack and
  // not an empty list.
  EXPECT_EQ(got.at("routes/web.php"), std::vector<phpScopeStack>{none});
  EXPECT_EQ(got.at("routes/api.php").at(0).at(0).prefix, "api");
  ASSERT_EQ(got.at("routes/admin.php").size(), 2u) << "equal stacks are kept once";
  // The repeated a is dropped in favour of its first occurrence, which leaves b in second place.
  EXPECT_EQ(got.at("routes/admin.php")[1].at(0).prefix, "b");
  // The cycle must end, and it still leaves one stack for both files in it.
  EXPECT_EQ(got.at("routes/x.php").size(), 1u);
  EXPECT_EQ(got.at("routes/y.php").size(), 1u);
  // A file that nothing mounts is absent from the result, not present with an empty list.
  EXPECT_FALSE(got.contains("bootstrap/app.php"));
}

// Guards two kinds of growth: depth, where ten thousand files form one chain, and width, where the
// number of stacks doubles at each level.
TEST(LaravelMounts, LongChainsAndFanOutStayBounded) {
  using Mounts = std::map<std::string, std::vector<routeMount>, std::less<>>;
  Mounts chain;
  std::vector<std::string> files;
  for (int i = 0; i < 10000; ++i) {
    files.push_back("routes/r" + std::to_string(i) + ".php");
    // r0 has no predecessor, so it is the one file here that nothing mounts. r9999 is reached
    // through 9,999 mounts.
    if (i > 0) chain[files[i - 1]].push_back(routeMount{files[i], {}});
  }
  // The mounts carry empty stacks and add no scope, so the far end still holds a single stack. One
  // nested call per file would go thousands of frames deep here.
  EXPECT_EQ(laravelMountStacks(files, chain).at(files.back()).size(), 1u);

  // Each level mounts the next twice under distinct prefixes: 2^12 stacks
  // without the cap.
  Mounts fan;
  files.clear();
  // Thirteen files for twelve levels: the loop below links f0 to f11 with their successors, and
  // f12 mounts nothing.
  for (int i = 0; i <= 12; ++i) files.push_back("routes/f" + std::to_string(i) + ".php");
  for (int i = 0; i < 12; ++i) {
    // The two prefixes differ, so deduplication cannot merge the stacks: f1 has 2, f2 has 4 and f8
    // has 256.
    fan[files[i]] = {{files[i + 1], {{"a", "", "", ""}}}, {files[i + 1], {{"b", "", "", ""}}}};
  }
  ::testing::internal::CaptureStderr();
  const phpMountStacks got = laravelMountStacks(files, fan);
  const std::string log = ::testing::internal::GetCapturedStderr();
  // 2^8 is 256, so f8 fills the cap exactly.
  EXPECT_EQ(got.at(files[8]).size(), 256u);
  // Without the cap f12 would hold 4,096 stacks.
  EXPECT_EQ(got.at(files[12]).size(), 256u);
  // f9 is the first file past the limit, with 512 possible stacks, and the message must name it.
  EXPECT_THAT(log, ::testing::HasSubstr("route file routes/f9.php is mounted under more than 256 scope stacks"));
}

// Runs resource calls through the full extractor, so chain handling, option parsing and path
// building are tested together.
TEST(LaravelResources, ExpandWithOptions) {
  struct Case {
    const char* src;
    std::vector<std::string> want;
  };
  // Several cases pin precedence: apiResource drops create even when only lists it, an empty only
  // array filters nothing, and an explicit parameter replaces the singular. A controller held in a
  // variable leaves the route without a handler. Names that are empty after trimming, or that end
  // in a dot, give no routes.
  const std::vector<Case> cases = {
      {"use App\\Http\\Controllers\\PhotoController;\nRoute::resource('photos', PhotoController::class);",
       {"GET /photos App\\Http\\Controllers\\PhotoController::index index",
        "GET /photos/create App\\Http\\Controllers\\PhotoController::create create",
        "POST /photos App\\Http\\Controllers\\PhotoController::store store",
        "GET /photos/{photo} App\\Http\\Controllers\\PhotoController::show show",
        "GET /photos/{photo}/edit App\\Http\\Controllers\\PhotoController::edit edit",
        "PUT /photos/{photo} App\\Http\\Controllers\\PhotoController::update update",
        "PATCH /photos/{photo} App\\Http\\Controllers\\PhotoController::update update",
        "DELETE /photos/{photo} App\\Http\\Controllers\\PhotoController::destroy destroy"}},
      {"Route::apiResource('photos', 'P')->only(['index', 'show', 'create']);",
       {"GET /photos P::index index", "GET /photos/{photo} P::show show"}},
      {"Route::resource('photos', 'P', ['only' => [], 'except' => ['index', 'create', 'store', 'show', 'edit']]);",
       {"PUT /photos/{photo} P::update update", "PATCH /photos/{photo} P::update update",
        "DELETE /photos/{photo} P::destroy destroy"}},
      {"Route::resource('photos.comments', 'C')->only('index', 'show');",
       {"GET /photos/{photo}/comments C::index index", "GET /photos/{photo}/comments/{comment} C::show show"}},
      {"Route::resource('photos.comments', 'C', ['shallow' => true])->only('store', 'show');",
       {"POST /photos/{photo}/comments C::store store", "GET /comments/{comment} C::show show"}},
      {"Route::apiResource('admin/user-profiles', $c)->except('update', 'destroy', 'store');",
       {"GET /admin/user-profiles index", "GET /admin/user-profiles/{user_profile} show"}},
      {"Route::resource('photos', 'P')->parameters(['photos' => 'image'])->only('show');"
       "Route::resource('boxes', 'B')->parameter('boxes', 'pic')->only('show');"
       "Route::resource('categories', 'K')->only('show'); Route::resource('status', 'S')->only('show');",
       {"GET /photos/{image} P::show show", "GET /boxes/{pic} B::show show", "GET /categories/{category} K::show show",
        "GET /status/{status} S::show show"}},
      {"Route::apiResources(['photos' => PhotoController::class, 'posts' => 'PostController'], ['only' => ['index']]);",
       {"GET /photos PhotoController::index index", "GET /posts PostController::index index"}},
      {"Route::prefix('api')->group(function () { Route::resource('a', 'A')->only('index'); });", {"GET /api/a A::index index"}},
      {"Route::resource('', 'P'); Route::resource('/', 'P'); Route::resource('photos.', 'P');", {}},
  };
  // Expected lines follow the action table and not the order of a filter's arguments, so index
  // precedes show however the filter is written.
  for (const Case& c : cases) EXPECT_THAT(RouteLines(Routes(c.src)), ElementsAreArray(c.want)) << c.src;
}

}  // namespace
}  // namespace tarvo::phpextractor
