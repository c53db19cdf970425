// The framework surface of one file: navigation routes, HTTP client routes
// and storage facts, each looked for only under its library's import.
#include <gtest/gtest.h>

#include <string>

#include "internal/extractors/dartextractor/testutil.h"

namespace tarvo::dartextractor {
namespace {

using testutil::ExpectWants;
using testutil::FactLines;
using testutil::NamesOf;
using testutil::Walk;

const std::string kGoRouter = "import 'package:go_router/go_router.dart';\n";
const std::string kAutoRoute = "import 'package:auto_route/auto_route.dart';\n";

// Covers how a GoRoute's path is built from its ancestors. A relative path joins its parent's, an
// absolute one stands alone, and a route without a path, or a ShellRoute, adds nothing to its
// children's paths.
TEST(DartNavigation, GoRouterTrees) {
  const fileResult r = Walk(kGoRouter +
                            "final r = GoRouter(routes: [\n"
                            "  GoRoute(path: '/', builder: (c, s) => const HomeScreen(), routes: [\n"
                            "    GoRoute(path: 'details', name: 'details'),\n"
                            "    GoRoute(path: '/abs'),\n"
                            "    GoRoute(path: AppRoutes.settings),\n"
                            "    GoRoute(path: kSettingsPath),\n"
                            "    GoRoute(path: A.b.c),\n"
                            "  ]),\n"
                            "  GoRoute(path: 'users', builder: (c, s) { return UsersScreen(); }),\n"
                            "  GoRoute(routes: [GoRoute(path: 'orphan')]),\n"
                            "  ShellRoute(routes: [GoRoute(path: 'inner')]),\n"
                            "]);\n");
  // Ten GoRoute calls give seven routes: the bare constant kSettingsPath, the three-part A.b.c and
  // the route without a path yield none. Parents come before their children, and 'users' at the
  // top gains a leading slash.
  EXPECT_EQ(NamesOf(r.facts, "route"), (std::vector<std::string>{"/", "/details", "/abs", "AppRoutes.settings",
                                                                  "/users", "/orphan", "/inner"}));
  // A want of "!" means the property is absent, and "->" marks a relation's target. The
  // AppRoutes.settings route keeps its reference and its parent's path, "/", because the
  // constant's value is known only once the facts of all files are merged; resolveRoutePathRefs
  // then joins the two. The users route has no handler because its builder is a block body, not an
  // arrow.
  ExpectWants(r.facts, {{"route", "/", "handler", "HomeScreen"},
                        {"route", "/", "handled_by", "->HomeScreen"},
                        {"route", "/", "framework", "go_router"},
                        {"route", "/", "role", "server"},
                        {"route", "/", "navigation", "true"},
                        {"route", "/details", "route_name", "details"},
                        {"route", "AppRoutes.settings", "path_ref", "AppRoutes.settings"},
                        {"route", "AppRoutes.settings", "path_prefix", "/"},
                        {"route", "/users", "handler", "!"}});
  EXPECT_EQ(testutil::FindFact(r.facts, "route", "/")->line, 3) << "the line of the call's argument list";
}

// Without a path, the route's name supplies one: UserSettingsRoute loses its Route suffix, becomes
// /user-settings, and its handler is UserSettingsPage.
TEST(DartNavigation, AutoRouteLists) {
  const fileResult r = Walk(kAutoRoute +
                            "final routes = [\n"
                            "  AutoRoute(page: ProfileRoute.page),\n"
                            "  AutoRoute(page: UserSettingsRoute.page),\n"
                            "  AutoRoute(page: SplashScreen.page),\n"
                            "  AutoRoute(page: HomeRoute.page, path: '/home', initial: true),\n"
                            "  RedirectRoute(path: '/old', redirectTo: '/', children: [AutoRoute(page: XRoute.page, path: 'x')]),\n"
                            "  CustomRoute(page: ShopRoute.page, path: 'shop', children: [AutoRoute(page: CartRoute.page, initial: true)]),\n"
                            "];\n");
  // SplashScreen has neither the Route suffix nor a path, so it gives nothing. The initial flag
  // outranks a written path, which turns /home into "/". A redirect is no route itself, yet its
  // path still prefixes its child, giving /old/x. The initial child of /shop takes its parent's
  // path, so /shop is listed twice.
  EXPECT_EQ(NamesOf(r.facts, "route"),
            (std::vector<std::string>{"/profile", "/user-settings", "/", "/old/x", "/shop", "/shop"}));
  ExpectWants(r.facts, {{"route", "/profile", "handler", "ProfilePage"},
                        {"route", "/profile", "framework", "auto_route"},
                        {"route", "/user-settings", "handled_by", "->UserSettingsPage"}});
}

// Pins the choice between routing libraries when a file could match more than one, and that route
// maps count only under a Flutter import.
TEST(DartNavigation, GoRouterWinsOverAutoRouteAndFlutterMapsNeedFlutter) {
  const std::string body = "final a = AutoRoute(page: ProfileRoute.page);\nfinal g = GoRoute(path: '/g');\n";
  // With both imports present only the GoRoute is read; the AutoRoute in the same body leaves no
  // /profile.
  EXPECT_EQ(NamesOf(Walk(kGoRouter + kAutoRoute + body).facts, "route"), (std::vector<std::string>{"/g"}));
  const std::string app =
      "final app = MaterialApp(routes: {'/': (c) => Home(), '/settings': (c) => S(), 'rel': (c) => R(), "
      "'/$x': (c) => X()});\n";
  const fileResult r = Walk("import 'package:flutter/material.dart';\n" + app);
  // Map keys must be plain literals starting with a slash: 'rel' has none and the last key is
  // interpolated, so both are dropped.
  EXPECT_EQ(NamesOf(r.facts, "route"), (std::vector<std::string>{"/", "/settings"}));
  ExpectWants(r.facts, {{"route", "/", "framework", "navigator"}, {"route", "/", "handler", "!"}});
  // The same map without the Flutter import gives no routes.
  EXPECT_TRUE(NamesOf(Walk(app).facts, "route").empty());
}

// Mixes calls that must give a route with near misses. A receiver has to look like an HTTP client,
// the method must be a known one, and the address must be readable from literals alone.
TEST(DartHTTPClients, CallSites) {
  const fileResult r = Walk(
      "import 'package:http/http.dart' as http;\n"
      "void f() {\n"
      "  http.get(Uri.parse('https://api.example.com/api/users?page=2#x'));\n"
      "  _dio.post('/auth/login');\n"
      "  client.read('/r');\n"
      "  client.readBytes('/rb');\n"
      "  client.send('/s');\n"
      "  http.get(Uri.https('api.example.com', '/api/items'));\n"
      "  http.get(Uri.http('plain.example.com:8080', '/p'));\n"
      "  http.get(Uri.https('host-only.example.com'));\n"
      "  http.get('https://u:pw@secure.example.com:8443');\n"
      "  http.get('/users/$id');\n"
      "  http.get(base + '/x');\n"
      "  http.get(url);\n"
      "  http.get('relative');\n"
      "  repo.get('/repo');\n"
      "  this._dio.get('/this');\n"
      "}\n");
  // The query and the fragment are cut from the first address, and one without a path becomes "/".
  // Nothing comes from send, from Uri.https with a host only, from interpolated, concatenated,
  // variable or relative addresses, from the repo receiver, or from a receiver reached through
  // this.
  EXPECT_EQ(NamesOf(r.facts, "route"),
            (std::vector<std::string>{"/api/users", "/auth/login", "/r", "/rb", "/api/items", "/p", "/"}));
  // The called method's name gives the HTTP method. A host, with its port if written, and the
  // external mark appear only where the address names a host, so /auth/login has neither. The
  // caller is qualified by the directory of the default path, lib/a.dart.
  ExpectWants(r.facts, {{"route", "/api/users", "host", "api.example.com"},
                        {"route", "/api/users", "external", "true"},
                        {"route", "/api/users", "method", "GET"},
                        {"route", "/api/users", "caller", "lib.f"},
                        {"route", "/auth/login", "method", "POST"},
                        {"route", "/auth/login", "host", "!"},
                        {"route", "/auth/login", "external", "!"},
                        {"route", "/p", "host", "plain.example.com:8080"},
                        {"route", "/", "host", "secure.example.com:8443"}});
  // Searches the text of all facts rather than the host alone, so user info leaking into any
  // property would fail here.
  const std::string all = FactLines(r.facts);
  EXPECT_EQ(all.find("pw"), std::string::npos) << "user info never reaches a fact";
}

// Annotation names are matched with their case, so @Get gives no route, and the path must be
// positional, so the one passed as path: is not read.
TEST(DartHTTPClients, AnnotatedInterfaces) {
  const fileResult r = Walk(
      "import 'package:retrofit/retrofit.dart';\n"
      "abstract class Api {\n"
      "  @GET('/tasks/{id}')\n"
      "  @Headers({})\n"
      "  Future<Task> getTask(@Path() String id);\n"
      "  @Get('/no')\n"
      "  Future<void> no();\n"
      "  @GET(path: '/named')\n"
      "  Future<void> named();\n"
      "}\n");
  EXPECT_EQ(NamesOf(r.facts, "route"), (std::vector<std::string>{"/tasks/{id}"}));
  // The handler is the method under the annotations, found even though @Headers stands between it
  // and @GET.
  ExpectWants(r.facts, {{"route", "/tasks/{id}", "handler", "getTask"}, {"route", "/tasks/{id}", "method", "GET"}});
  // The route's line is that of the @GET annotation, not of the method two lines below it.
  EXPECT_EQ(testutil::FindFact(r.facts, "route", "/tasks/{id}")->line, 3);
  EXPECT_TRUE(NamesOf(Walk("void f() { http.get('/x'); }\n").facts, "route").empty()) << "no client import";
}

// One set of classes is walked under different imports, so each expectation shows both what a
// library picks up and that it ignores the classes of the others.
TEST(DartStorage, Stores) {
  const std::string classes =
      "class TaskItems extends Table {}\n"
      "class Tasks extends Table { @override String get tableName => 'tasks'; }\n"
      "class Dyn extends Table { String get tableName => 'x$y'; }\n"
      "@HiveType(typeId: 1)\nclass CachedUser {}\n"
      "@collection\nclass Note {}\n"
      "@Entity(tableName: 'people')\nclass Person {}\n";
  const fileResult drift = Walk("import 'package:drift/drift.dart';\n" + classes, "lib/db/tables.dart");
  // TaskItems takes its snake-case name and Tasks the literal of its override. The override of Dyn
  // is interpolated and so unreadable, which brings back the class name, dyn.
  EXPECT_EQ(NamesOf(drift.facts, "storage"), (std::vector<std::string>{"task_items", "tasks", "dyn"}));
  ExpectWants(drift.facts, {{"storage", "task_items", "class", "lib/db.TaskItems"},
                            {"storage", "task_items", "framework", "drift"},
                            {"storage", "task_items", "storage_kind", "table"}});
  // Tables found through moor are reported as drift. A file in the root directory has no directory
  // to put before the class name.
  ExpectWants(Walk("import 'package:moor/moor.dart';\n" + classes, "tables.dart").facts,
              {{"storage", "task_items", "framework", "drift"}, {"storage", "task_items", "class", "TaskItems"}});
  EXPECT_TRUE(NamesOf(Walk(classes).facts, "storage").empty());
  EXPECT_EQ(NamesOf(Walk("import 'package:hive/hive.dart';\n" + classes).facts, "storage"),
            (std::vector<std::string>{"cached_user"}));
  EXPECT_EQ(NamesOf(Walk("import 'package:isar/isar.dart';\n" + classes).facts, "storage"),
            (std::vector<std::string>{"note"}));
  // Both libraries use @Entity, so importing both gives Person twice, once for each framework. The
  // annotation's tableName argument is not read: the name is person, not people.
  EXPECT_EQ(NamesOf(Walk("import 'package:objectbox/objectbox.dart';\nimport 'package:floor/floor.dart';\n" + classes)
                        .facts,
                    "storage"),
            (std::vector<std::string>{"person", "person"}));
}

// A chained call gives a fact for each collection in the chain, and the second use of users gives
// none. A variable or an interpolated name is skipped.
TEST(DartStorage, FirestoreCollections) {
  const fileResult r = Walk(
      "import 'package:cloud_firestore/cloud_firestore.dart';\n"
      "void f() {\n"
      "  db.collection('users').doc(id).collection('orders');\n"
      "  db.collection('users');\n"
      "  db.collectionGroup('items');\n"
      "  db.collection(name);\n"
      "  db.collection('u/$id');\n"
      "}\n");
  EXPECT_EQ(NamesOf(r.facts, "storage"), (std::vector<std::string>{"users", "orders", "items"}));
  ExpectWants(r.facts, {{"storage", "users", "framework", "firestore"}, {"storage", "users", "class", "!"}});
}

}  // namespace
}  // namespace tarvo::dartextractor
