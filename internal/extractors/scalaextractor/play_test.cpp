// Play routes files: route lines into server routes, routers mounted by the
// main file under their prefixes or reported unmounted, the path, handler
// and router-name rules, and what the reader never opens.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "internal/engine/testutil.h"
#include "internal/extractors/scalaextractor/pipeline.h"
#include "internal/extractors/scalaextractor/play.h"
#include "internal/extractors/scalaextractor/testutil.h"

namespace tarvo::scalaextractor {
namespace {

namespace fs = std::filesystem;
using engine::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// "name method handler file:line", with " unmounted" for such a route, of
// each route in order.
std::vector<std::string> playSummary(const FactVec& facts) {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) {
    std::string s = f.name.str() + " " + f.PropString("method").str() + " " + f.PropString("handler").str() + " " +
                    f.file.str() + ":" + std::to_string(f.line);
    // The suffix appears only for a flagged route, so an expected string without it also checks
    // that the route counts as mounted.
    if (testutil::Flag(f, "unmounted")) s += " unmounted";
    out.push_back(std::move(s));
  }
  return out;
}

TEST(ScalaPlayRoutes, RouteLinesOfTheMainFileAreServerRoutes) {
  TempDir repo;
  // Only six of these lines are routes. The comment, the "+" modifier, the blank line, the
  // lower-case method, "*", TRACE, the path without a handler and the commented-out route must all
  // yield nothing, yet they still count as lines, so the first route is reported at 4.
  repo.Write("conf/routes",
             "# Routes\n"
             "+ nocsrf\n"
             "\n"
             "GET     /                controllers.Home.index\n"
             "GET     /users/:id       controllers.Users.show(id: Long)\n"
             "  POST  /users  controllers.Users.create()  \n"
             "get /lower controllers.X.y\n"
             "*   /any controllers.X.y\n"
             "TRACE /trace controllers.X.y\n"
             "GET /nohandler\n"
             "#GET /commented controllers.X.y\n"
             "DELETE /items/$id<[0-9]+>   controllers.Items.delete(id: Long)\n"
             "GET /files/*file controllers.Assets.at(path=\"/public\", file)\n"
             "OPTIONS relative controllers.Cors.options\n");
  const FactVec got = extractPlayRoutes(repo.path());
  // Names carry the normalized path: "$id<[0-9]+>" becomes ":id", "*file" becomes ":file", and
  // "relative" gains its leading slash. Handlers lose their argument lists.
  EXPECT_THAT(playSummary(got), ElementsAre("/ GET controllers.Home.index conf/routes:4",
                                            "/users/:id GET controllers.Users.show conf/routes:5",
                                            "/users POST controllers.Users.create conf/routes:6",
                                            "/items/:id DELETE controllers.Items.delete conf/routes:12",
                                            "/files/:file GET controllers.Assets.at conf/routes:13",
                                            "/relative OPTIONS controllers.Cors.options conf/routes:14"));

  const facts::Fact& f = testutil::ExpectFact(got, "route", "/users/:id");
  EXPECT_EQ(f.PropString("language"), "scala");
  EXPECT_EQ(f.PropString("framework"), "play");
  EXPECT_EQ(f.PropString("source"), "play-routes");
  EXPECT_EQ(f.PropString("role"), "server");
  EXPECT_EQ(f.PropString("path"), "/users/:id");
  // For a mounted route the property is absent altogether, not present with a false value.
  EXPECT_EQ(f.Prop("unmounted"), nullptr);
  // The seven are the five checked above plus "method" and "handler", so a property added to these
  // routes fails here until the count is raised.
  EXPECT_EQ(f.PropCount(), 7u);
  // The relation names the directory that holds the routes file, not the file itself.
  EXPECT_EQ(f.Rels(), (facts::RelationList{{"declares", "conf"}}));
  // A route fact carries only its starting line; the end line and the column stay at zero.
  EXPECT_EQ(f.end_line, 0);
  EXPECT_EQ(f.column, 0);
  EXPECT_TRUE(f.repo.empty());
}

TEST(ScalaPlayRoutes, PathHandlerAndRouterRules) {
  struct PathCase {
    std::string in, want;
  };
  for (const PathCase& c : std::vector<PathCase>{
           {"/users/:id", "/users/:id"},
           {"/items/$id<[0-9]+>", "/items/:id"},
           {"/a/$x<[a-z]{2}>/b/$y<.+>", "/a/:x/b/:y"},
           // The constraint ends at its first ">".
           {"/r/$id<a>b>", "/r/:idb>"},
           {"/files/*file", "/files/:file"},
           {"/*rest/x*", "/:rest/x*"},
           {"relative/path", "/relative/path"},
           {"*all", "/:all"},
           {"/trailing/", "/trailing/"},
       }) {
    // The input is streamed into the message because the rows share this one expectation, and a
    // failure must tell which row it was.
    EXPECT_EQ(normalizePlayPath(c.in), c.want) << c.in;
  }
  // The handler is trimmed and cut at its opening parenthesis, so the types and defaults of its
  // arguments never reach the fact.
  EXPECT_EQ(normalizePlayHandler("  controllers.Users.show(id: Long, x: Int)"), "controllers.Users.show");
  EXPECT_EQ(normalizePlayHandler("controllers.Home.index"), "controllers.Home.index");
  EXPECT_EQ(normalizePlayHandler("controllers.A.b (x)"), "controllers.A.b");

  struct StemCase {
    std::string router, want;
  };
  // The stem is what ties a router class to its file, as admin.Routes to admin.routes. Final
  // "Routes" or "routes" segments are dropped, even two in a row ("x.routes.Routes" gives "x"),
  // then the last segment left is taken. A lone "Routes" has nothing before it and stays.
  for (const StemCase& c : std::vector<StemCase>{{"admin.Routes", "admin"},
                                                 {"controllers.admin.Routes", "admin"},
                                                 {"api.routes", "api"},
                                                 {"Routes", "Routes"},
                                                 {"x.routes.Routes", "x"},
                                                 {"plain", "plain"}}) {
    EXPECT_EQ(playRouterStem(c.router), c.want) << c.router;
  }

  struct ComposeCase {
    std::string prefix, path, want;
  };
  // An empty prefix leaves the path untouched, "/a/" included, while under "/" the same path loses
  // its trailing slash. A path that already starts with the whole prefix is not prefixed again,
  // but the match is by segments: "/administrators" does not start with "/admin", and sharing just
  // "/v1" with "/v1/api" is not enough.
  for (const ComposeCase& c : std::vector<ComposeCase>{
           {"", "/a/", "/a/"},
           {"/admin", "/dashboard", "/admin/dashboard"},
           {"/admin", "/admin/users", "/admin/users"},
           {"/admin", "/admin", "/admin"},
           {"/admin", "/administrators", "/admin/administrators"},
           {"/admin/", "/", "/admin"},
           {"/", "/a/", "/a"},
           {"/", "/", "/"},
           {"/v1/api", "/v1/x", "/v1/api/v1/x"},
       }) {
    EXPECT_EQ(composePlayPath(c.prefix, c.path), c.want) << c.prefix << " + " << c.path;
  }
}

TEST(ScalaPlayRoutes, TheMainFileMountsRoutersUnderTheirPrefixes) {
  TempDir repo;
  // Besides plain mounts, this covers words after the router name, which are ignored, a second
  // mount of admin.Routes, which adds no second set of routes under "/again", and a router without
  // a file, which yields nothing.
  repo.Write("conf/routes",
             "GET /home controllers.Home.index\n"
             "-> /admin admin.Routes\n"
             "->   /api    controllers.api.Routes  trailing words\n"
             "-> /again admin.Routes\n"
             "-> /ghost missing.Routes\n"
             "-> / root.routes\n");
  // "/dashboard" becomes "/admin/dashboard", while "/admin/users" already holds the prefix and
  // stays as it is. The mount of nested.Routes has no effect, since mounts inside a mounted router
  // are not followed.
  repo.Write("conf/admin.routes",
             "# admin\n"
             "\n"
             "GET /dashboard controllers.Admin.dash\n"
             "GET /admin/users controllers.Admin.users\n"
             "-> /nested nested.Routes\n");
  repo.Write("conf/api.routes", "POST /orders controllers.Api.create\n");
  // Mounted under "/", this path is composed to "/a", without its trailing slash.
  repo.Write("conf/root.routes", "GET /a/ controllers.Root.a\n");
  repo.Write("conf/nested.routes", "GET /deep controllers.Nested.deep\n");
  // Unmounted routers come in byte order of their keys ("a" before "a-b"),
  // not of their file names ("a-b.routes" before "a.routes").
  repo.Write("conf/a-b.routes", "GET /ab controllers.AB.x\n");
  // In the file names "-" (0x2D) sorts before "." (0x2E), which would put a-b.routes first; with
  // the suffix removed, "a" is a prefix of "a-b" and precedes it. The route shares its name "/a"
  // with the one in root.routes, and both are kept.
  repo.Write("conf/a.routes", "GET /a controllers.A.x\n");
  // The key here is the empty string, which sorts before the other unmounted keys.
  repo.Write("conf/.routes", "GET /empty-key controllers.E.x\n");
  // The main file's own route comes first, then those of the mounted routers, then the unmounted
  // ones with their paths as written.
  EXPECT_THAT(playSummary(extractPlayRoutes(repo.path())),
              ElementsAre("/home GET controllers.Home.index conf/routes:1",
                          "/admin/dashboard GET controllers.Admin.dash conf/admin.routes:3",
                          "/admin/users GET controllers.Admin.users conf/admin.routes:4",
                          "/api/orders POST controllers.Api.create conf/api.routes:1",
                          "/a GET controllers.Root.a conf/root.routes:1",
                          "/empty-key GET controllers.E.x conf/.routes:1 unmounted",
                          "/a GET controllers.A.x conf/a.routes:1 unmounted",
                          "/ab GET controllers.AB.x conf/a-b.routes:1 unmounted",
                          "/deep GET controllers.Nested.deep conf/nested.routes:1 unmounted"));
}

TEST(ScalaPlayRoutes, WithoutAMainFileEveryRouterIsUnmounted) {
  TempDir repo;
  // With no main file there is no prefix to compose, so "/v1/x/" keeps its trailing slash, and the
  // "->" line does not mount sub.routes.
  repo.Write("conf/api.routes", "GET /v1/x/ controllers.Api.x\n-> /sub sub.Routes\n");
  repo.Write("conf/sub.routes", "GET /y controllers.Sub.y\n");
  EXPECT_THAT(playSummary(extractPlayRoutes(repo.path())),
              ElementsAre("/v1/x/ GET controllers.Api.x conf/api.routes:1 unmounted",
                          "/y GET controllers.Sub.y conf/sub.routes:1 unmounted"));
}

TEST(ScalaPlayRoutes, OnlyTheRoutesFilesOfTheRootConfAreRead) {
  TempDir repo;
  // A repository without a conf directory gives an empty result.
  EXPECT_THAT(extractPlayRoutes(repo.path()), IsEmpty()) << "no conf";
  repo.Write("conf/Routes", "GET /capital controllers.X.y\n");
  repo.Write("conf/routes.txt", "GET /txt controllers.X.y\n");
  repo.Write("conf/application.conf", "GET /conf controllers.X.y\n");
  // Here conf/routes is a directory, as is conf/dir.routes below: a matching name is not enough,
  // it has to be a file.
  repo.Write("conf/routes/inner", "GET /dir controllers.X.y\n");
  repo.Write("conf/dir.routes/inner", "GET /dir controllers.X.y\n");
  repo.Write("sub/conf/routes", "GET /sub controllers.X.y\n");
  EXPECT_THAT(extractPlayRoutes(repo.path()), IsEmpty());
}

TEST(ScalaPlayRoutes, EachSubProjectOfAMultiProjectBuildReadsItsOwnConf) {
  TempDir repo;
  // The root mounts a sub-project's router by its class, admin.Routes for
  // modules/admin/conf/admin.routes, as the build compiles them together.
  repo.Write("conf/routes", "GET / controllers.Home.index\n-> /admin admin.Routes\n");
  repo.Write("modules/admin/conf/admin.routes", "GET /dashboard controllers.admin.Dash.show\n");
  repo.Write("modules/admin/conf/routes", "GET /users controllers.admin.Users.list\n-> /api api.Routes\n");
  repo.Write("modules/admin/conf/api.routes", "POST /items controllers.admin.Api.create\n");
  repo.Write("modules/admin/app/controllers/admin/Users.scala", "package controllers.admin\n");
  // A conf without app sources beside it is no Play project.
  repo.Write("docs/conf/routes", "GET /docs controllers.X.y\n");
  repo.Write("docs/notes.md", "");
  const std::vector<std::string> files = {"conf/routes", "modules/admin/conf/routes", "modules/admin/conf/api.routes",
                                          "modules/admin/conf/admin.routes",
                                          "modules/admin/app/controllers/admin/Users.scala", "docs/conf/routes",
                                          "docs/notes.md"};
  // Sub-projects are worked out from the list of paths alone. The root is not among them, though
  // it has a conf/routes of its own.
  EXPECT_THAT(playSubProjects(files), ElementsAre("modules/admin"));
  // The sub-project's main file is read like the root's, without a prefix, so "/users" stays bare
  // and its "/api" mount finds the api.routes beside it. Its admin.routes is mounted by the root,
  // so it must not appear a second time as unmounted.
  const FactVec got = extractPlayRoutes(repo.path(), files);
  EXPECT_THAT(playSummary(got),
              ElementsAre("/ GET controllers.Home.index conf/routes:1",
                          "/admin/dashboard GET controllers.admin.Dash.show modules/admin/conf/admin.routes:1",
                          "/users GET controllers.admin.Users.list modules/admin/conf/routes:1",
                          "/api/items POST controllers.admin.Api.create modules/admin/conf/api.routes:1"));
  ASSERT_EQ(got.size(), 4u);
  // Each route declares the conf directory of its own file, even when another project's main file
  // mounts it.
  EXPECT_TRUE(got[0].HasRelation("declares", "conf"));
  EXPECT_TRUE(got[1].HasRelation("declares", "modules/admin/conf"));
}

TEST(ScalaPlayRoutes, LinksOutOfTheRepositoryFifosAndALinkedConfAreNotRead) {
  TempDir outside;
  outside.Write("conf/routes", "GET /outside controllers.X.y\n");
  outside.Write("admin.routes", "GET /outside-admin controllers.X.y\n");

  {
    // A conf that is a link lists nothing, wherever it leads.
    TempDir repo;
    fs::create_symlink(fs::path(outside.path()) / "conf", fs::path(repo.path()) / "conf");
    EXPECT_THAT(extractPlayRoutes(repo.path()), IsEmpty());
    TempDir inner;
    inner.Write("real/routes", "GET /inner controllers.X.y\n");
    // This link stays inside the repository and still gives nothing, unlike a linked routes file,
    // which is read when its target is inside.
    fs::create_symlink("real", fs::path(inner.path()) / "conf");
    EXPECT_THAT(extractPlayRoutes(inner.path()), IsEmpty());
  }

  TempDir repo;
  repo.Mkdir("conf");
  // Opening a FIFO for reading blocks until something writes to it, so a reader that opened this
  // one would hang the test.
  ASSERT_EQ(::mkfifo((repo.path() + "/conf/routes").c_str(), 0644), 0);
  fs::create_symlink(fs::path(outside.path()) / "admin.routes", fs::path(repo.path()) / "conf/admin.routes");
  // A link that stays inside the repository reads as its target.
  repo.Write("shared/api.routes", "GET /api controllers.Api.x\n");
  fs::create_symlink("../shared/api.routes", fs::path(repo.path()) / "conf/api.routes");
  ::testing::internal::CaptureStderr();
  const FactVec got = extractPlayRoutes(repo.path());
  // The FIFO and the link out of the repository are passed over silently, with no log line.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // The reported file is the link's path under conf, not its target. The route is unmounted
  // because the FIFO leaves no main file to mount it.
  EXPECT_THAT(playSummary(got), ElementsAre("/api GET controllers.Api.x conf/api.routes:1 unmounted"));
}

TEST(ScalaPlayRoutes, CrlfEndingsLongLinesAndBinaryJunkKeepTheRoutes) {
  TempDir repo;
  std::string junk;
  // Each byte value occurs 16 times, so the junk includes NUL bytes and 16 line feeds.
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>(i % 256);
  // This is 10 MiB (10,485,760 bytes), used once as a junk line and once inside a handler, so that
  // a limit on line length would show.
  const std::string longLine(10 << 20, 'x');
  repo.Write("conf/routes", "GET /a controllers.A.a\r\n"
                            "# comment\r\n"
                            "POST\t/b\tcontrollers.B.b(x: Int)\r\n" +
                                longLine + "\n" + junk + "\n" + "GET /c controllers.C.c\r\n" +
                                "GET /long controllers.L." + longLine + "\n" + "GET /\xff\xfe controllers.\xe9.x\r\n" +
                                "GET /last controllers.Last.x");
  const FactVec got = extractPlayRoutes(repo.path());
  ASSERT_EQ(got.size(), 6u);
  // The third expected string takes its line from the result itself, so this checks only name,
  // method, handler and file; the line is checked separately below.
  EXPECT_THAT(playSummary({got[0], got[1], got[2]}),
              ElementsAre("/a GET controllers.A.a conf/routes:1", "/b POST controllers.B.b conf/routes:3",
                          "/c GET controllers.C.c conf/routes:" + std::to_string(got[2].line)));
  // The junk holds line feeds of its own: the lines after it are counted
  // past them.
  EXPECT_GT(got[2].line, 5);
  EXPECT_EQ(got[3].name, "/long");
  // The handler must come through at full length, not cut short.
  EXPECT_EQ(got[3].PropString("handler").size(), std::string("controllers.L.").size() + longLine.size());
  // Bytes that are not valid UTF-8 are kept as they are in both path and handler.
  EXPECT_EQ(got[4].name, "/\xff\xfe");
  EXPECT_EQ(got[4].PropString("handler"), "controllers.\xe9.x");
  EXPECT_EQ(got[5].name, "/last");
  // The last line has no line feed and is still a route, as the input ended without an error.
  EXPECT_EQ(got[5].line, got[4].line + 1);
}

// Gives its bytes, then fails.
class playFailingSource : public base::ByteSource {
 public:
  explicit playFailingSource(std::string data) : data_(std::move(data)) {}
  base::Result<size_t> Read(char* buf, size_t n) override {
    if (done_) return base::Error("input/output error");
    done_ = true;
    // Only the first call gives data, and whatever exceeds n is lost, so a test's text must fit
    // into the reader's first request.
    const size_t k = std::min(n, data_.size());
    data_.copy(buf, k);
    return k;
  }

 private:
  std::string data_;
  bool done_ = false;
};

TEST(ScalaPlayRoutes, AReadErrorIsLoggedAndKeepsWhatWasRead) {
  // The last line is left without a line feed on purpose: when the read fails there, it may be cut
  // short, so it must not become a route.
  playFailingSource source("GET /a controllers.A.a\n-> /x x.Routes\nGET /partial controllers.P.p");
  ::testing::internal::CaptureStderr();
  const playRoutesFile got = parsePlayRoutes(source, "conf/routes");
  const std::vector<std::string> log = engine::testing::LogLines(::testing::internal::GetCapturedStderr());
  EXPECT_THAT(log, ElementsAre("[scala-extractor] error reading conf/routes: input/output error"));
  ASSERT_EQ(got.routes.size(), 1u);
  EXPECT_EQ(got.routes[0].path, "/a");
  ASSERT_EQ(got.includes.size(), 1u);
  // The parser keeps the router name as written, with its line counted from 1; it is not turned
  // into a stem at this stage.
  EXPECT_EQ(got.includes[0].router, "x.Routes");
  EXPECT_EQ(got.includes[0].line, 2);
}

}  // namespace
}  // namespace tarvo::scalaextractor
