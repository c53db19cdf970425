/*
 * Checks how API classes written in Ruby become route facts. The route tests hand grapeRun a map
 * from file path to source; it puts the files on disk, gathers their per-file facts and runs the
 * repository-wide pass over both. grapeRoutes then flattens the result to strings, so content and
 * order are compared at once. Other tests call a single step directly: the segment rule, the
 * discovery of files from superclass facts, and the parse of one source.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "internal/extractors/rubyextractor/grape.h"
#include "internal/extractors/rubyextractor/hooks.h"
#include "internal/extractors/rubyextractor/resolve_testutil.h"

namespace tarvo::rubyextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Writes the files, declares them as the per-file pass would and runs the
// Grape pass over what that pass gathered.
FactVec grapeRun(const std::map<std::string, std::string>& files) {
  // The temporary repository has to outlive the pass: the gathered facts name files by relative
  // path, and the pass reads the sources under repo.root(). The map hands the files over in path
  // order, whatever order a test lists them in.
  resolvetest::TempRepo repo;
  FactVec gathered;
  for (const auto& [rel, src] : files) {
    repo.Write(rel, src);
    FactVec f = extractFileAST(src, rel, false, true);
    gathered.insert(gathered.end(), f.begin(), f.end());
  }
  return extractGrapeRoutes(base::Context(), repo.root(), gathered);
}

// "METHOD path handler" per route fact, in output order.
std::vector<std::string> grapeRoutes(const FactVec& facts) {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) {
    // With all three parts in one string, a single matcher checks verb, composed path, declaring
    // class and order together.
    out.push_back(std::string(f.PropString("method")) + " " + std::string(f.name) + " " +
                  std::string(f.PropString("handler")));
  }
  return out;
}

// Outer blanks and slashes go, one leading slash is put on, and inner slashes stay, so a/b/
// becomes /a/b. Blank input and a lone slash give the empty string, so composing such a segment
// adds nothing to a prefix.
TEST(GrapeSegmentTest, Normalises) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"users", "/users"}, {"/users", "/users"}, {"/users/", "/users"}, {"  users ", "/users"},
      {"", ""},            {"/", ""},            {"  ", ""},            {":id", "/:id"},
      {"a/b/", "/a/b"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(grapeSegment(in), want) << "segment " << in;
}

TEST(GrapeRoutesTest, FactShape) {
  FactVec got = grapeRun({{"app/api/api.rb",
                           "class API < Grape::API\n"
                           "  prefix 'api'\n"
                           "  version 'v1'\n"
                           "  resource :users do\n"
                           "    get ':id' do\n"
                           "    end\n"
                           "  end\n"
                           "end\n"}});
  // ASSERT stops the test here when the count is wrong, since got[0] below must exist.
  ASSERT_EQ(got.size(), 1u);
  const facts::Fact& f = got[0];
  EXPECT_EQ(f.kind, "route");
  EXPECT_EQ(f.name, "/api/v1/users/:id");
  EXPECT_EQ(f.file, "app/api/api.rb");
  EXPECT_EQ(f.line, 5);
  // The count pins the property set: an added property fails here even when the four values below
  // still hold.
  EXPECT_EQ(f.PropCount(), 4u);
  EXPECT_EQ(f.PropString("method"), "GET");
  EXPECT_EQ(f.PropString("framework"), "grape");
  EXPECT_EQ(f.PropString("language"), "ruby");
  EXPECT_EQ(f.PropString("handler"), "API");
  EXPECT_THAT(f.Rels(), ElementsAre(facts::Relation{"declares", "app/api"}, facts::Relation{"handled_by", "API"}));
}

// One class body per case, so each shows one rule of the endpoint language.
TEST(GrapeRoutesTest, EndpointLanguage) {
  // The whole route list is compared for each case, so an endpoint that should stay out, such as
  // 'hidden', fails the case if it appears.
  struct {
    std::string_view name;
    std::string body;
    std::vector<std::string> want;
  } cases[] = {
      {"header version adds no segment, its block is walked",
       "version 'v2', using: :header do\n get 'x'\nend\nversion 'v3', using: :param\npost 'y'\n",
       {"GET /x A", "POST /y A"}},
      {"path version with a block scopes only the block",
       "version 'v1', using: :path do\n get 'a'\nend\nget 'b'\n",
       {"GET /v1/a A", "GET /b A"}},
      {"route_param under a namespace, a verb without path",
       // A bare verb is an identifier, not a call, and declares nothing.
       "namespace :users do\n route_param :id do\n  get do\n  end\n  delete\n end\nend\n",
       {"GET /users/:id A"}},
      {"empty composed path is /", "get do\nend\n", {"GET / A"}},
      {"route_param with a string name and every verb",
       "route_param 'slug' do\n get()\n post()\n put()\n patch()\n delete()\n head()\n options()\nend\n",
       {"GET /:slug A", "POST /:slug A", "PUT /:slug A", "PATCH /:slug A", "DELETE /:slug A", "HEAD /:slug A",
        "OPTIONS /:slug A"}},
      {"a prefix inside a namespace block still applies to the whole class",
       "get 'early'\nnamespace 'n' do\n prefix '/api/'\n get 'x'\nend\n",
       {"GET /api/early A", "GET /api/n/x A"}},
      {"ignored calls keep their blocks closed, other calls open them",
       "desc 'x' do\n get 'hidden'\nend\nhelpers do\n get 'hidden'\nend\nwith_stuff :a do\n get 'shown'\nend\n"
       "group :g do\n segment 's' do\n  resources 'r/' do\n   put()\n  end\n end\nend\n",
       {"GET /shown A", "PUT /g/s/r A"}},
      {"a verb's block is not walked", "get 'a' do\n get 'b'\nend\n", {"GET /a A"}},
      {"namespace without a block adds nothing", "namespace :x\nget 'y'\n", {"GET /y A"}},
  };
  for (const auto& c : cases) {
    // The wrapper supplies the class line and its closing end, so each body must balance its own
    // do and end. It also makes A the handler in each expected string.
    FactVec got = grapeRun({{"api.rb", "class A < Grape::API\n" + c.body + "end\n"}});
    EXPECT_THAT(grapeRoutes(got), ElementsAreArray(c.want)) << c.name;
  }
}

// Users has one endpoint and is reached three ways. From Other, at: 'people' gives /people/:id.
// From Root, the namespaced mount gives /api, /v2, /users and /:id in turn, and the plain one
// /api/:id. Missing names no class here and adds nothing. The handler stays Users, the class that
// declares the endpoint, not the one that mounts it.
TEST(GrapeRoutesTest, MountsComposeAlongChains) {
  FactVec got = grapeRun({
      {"app/api/root.rb",
       "class Root < Grape::API\n"
       "  prefix 'api'\n"
       "  namespace :v2 do\n"
       "    mount Users => '/users'\n"
       "  end\n"
       "  mount Users\n"
       "  mount Missing\n"
       "end\n"},
      {"app/api/users.rb",
       "class Users < Grape::API\n"
       "  get ':id'\n"
       "end\n"},
      {"app/api/other.rb",
       "class Other < Grape::API\n"
       "  mount Users, at: 'people'\n"
       "end\n"},
  });
  // Roots in name order (Other, Root); a class mounted twice comes out under
  // each mount; Users is mounted, so no root of its own.
  EXPECT_THAT(grapeRoutes(got), ElementsAre("GET /people/:id Users", "GET /api/v2/users/:id Users",
                                            "GET /api/:id Users"));
}

// Root reaches A at /a, and A reaches B at /a/b. B's mount of A is dropped because A is still on
// the chain being expanded, so no path contains /again.
TEST(GrapeRoutesTest, MountCyclesStopOnTheChain) {
  FactVec got = grapeRun({{"api.rb",
                           "class Root < Grape::API\n  get 'r'\n  mount A => '/a'\nend\n"
                           "class A < Grape::API\n  get 'x'\n  mount B => '/b'\nend\n"
                           "class B < Grape::API\n  get 'y'\n  mount A => '/again'\nend\n"
                           "class C < Grape::API\n  get 'c'\n  mount D\nend\n"
                           "class D < Grape::API\n  get 'd'\n  mount C\nend\n"}});
  // C and D mount only each other: no roots, no routes.
  EXPECT_THAT(grapeRoutes(got), ElementsAre("GET /r Root", "GET /a/x A", "GET /a/b/y B"));
}

// Classes that each mount the next one twice double the endpoints at every
// level; the expansion stops at its budget with one log line and keeps what
// it made.
TEST(GrapeRoutesTest, MultiplyingMountsStopAtTheBudget) {
  constexpr int kLevels = 18;  // 2^18 endpoints, past the budget
  std::string src;
  // Each class but the last mounts its successor at /a and at /b, so the count doubles per level:
  // 2, 4, and 262144 after 18. The last class holds the only verb.
  for (int i = 0; i < kLevels; ++i) {
    const std::string next = "C" + std::to_string(i + 1);
    src += "class C" + std::to_string(i) + " < Grape::API\n  mount " + next + " => '/a'\n  mount " + next +
           " => '/b'\nend\n";
  }
  src += "class C" + std::to_string(kLevels) + " < Grape::API\n  get 'x'\nend\n";
  ::testing::internal::CaptureStderr();
  FactVec got = grapeRun({{"api.rb", src}});
  const std::string log = ::testing::internal::GetCapturedStderr();
  // The budget is exact: of the 262144 possible routes, the first 200000 are kept.
  EXPECT_EQ(got.size(), 200000u);
  std::string first;
  // Mounts are expanded depth first in source order, so the first route takes /a at all 18 levels
  // before its own /x.
  for (int i = 0; i < kLevels; ++i) first += "/a";
  EXPECT_EQ(got.front().name, first + "/x");
  EXPECT_THAT(log, HasSubstr("grape mounts expand past 200000 routes"));
  // find and rfind also agree when the text is absent, as both give npos, so this check relies on
  // the HasSubstr before it.
  EXPECT_EQ(log.find("grape mounts"), log.rfind("grape mounts")) << "logged once";
}

// Users derives from Base rather than from Grape::API itself, yet its route is reported. Inner is
// a class of its own: its name extends that of Users, but its path does not. Base2 is a different
// name from Base, so not_grape.rb adds nothing.
TEST(GrapeRoutesTest, ClassNamesAndDiscovery) {
  FactVec got = grapeRun({
      {"app/api/base.rb", "module Api\n  class Base < Grape::API::Instance\n  end\nend\n"},
      {"app/api/v1/users.rb",
       "module API\n"
       "  module V1\n"
       "    class Users < Base\n"
       "      get 'u'\n"
       "      class Inner < Grape::API\n"
       "        get 'i'\n"
       "      end\n"
       "    end\n"
       "  end\n"
       "  class Root < Grape::API\n"
       "    mount V1::Users\n"
       "  end\n"
       "end\n"},
      {"app/api/docs.rb", "class Docs < Grape::API\n  desc 'x'\n  helpers do\n  end\nend\n"},
      {"app/api/not_grape.rb", "class Plain < Base2\n  get 'no'\nend\n"},
  });
  // V1::Users written inside API does not name API::V1::Users, which stays
  // a root; a class with only desc and helpers is not kept.
  EXPECT_THAT(grapeRoutes(got),
              ElementsAre("GET /u API::V1::Users", "GET /i API::V1::Users::Inner"));
}

TEST(GrapeRoutesTest, FirstFileOfAClassNameWins) {
  // b.rb is listed first, but a.rb comes first in path order and supplies the only Dup that is
  // kept.
  FactVec got = grapeRun({{"b.rb", "class Dup < Grape::API\n  get 'from_b'\nend\n"},
                          {"a.rb", "class Dup < Grape::API\n  get 'from_a'\nend\n"}});
  EXPECT_THAT(grapeRoutes(got), ElementsAre("GET /from_a Dup"));
}

// Hand-built facts check the discovery without parsing Ruby. Leaf names Base without its module
// and still reaches App::Base; Deeper gets there through Leaf. z.rb declares two API classes but
// is listed once, and the result is sorted by file rather than in fact order.
TEST(GrapeRoutesTest, ApiFilesFromSuperclassIndex) {
  auto cls = [](std::string name, std::string file, std::string super) {
    facts::Fact f;
    f.kind = "symbol";
    f.name = name;
    f.file = file;
    f.SetProp("symbol_kind", "class");
    f.SetProp("superclass", super);
    return f;
  };
  FactVec facts = {cls("Z", "z.rb", "::Grape::API"), cls("App::Base", "base.rb", "Grape::API::Instance"),
                   cls("Leaf", "leaf.rb", "Base"), cls("Deeper", "deeper.rb", "Leaf"),
                   cls("Other", "other.rb", "Object"), cls("Again", "z.rb", "Grape::API")};
  // The superclass alone does not qualify a fact: this one has the right superclass but is a
  // method, so m.rb must stay out.
  facts::Fact method = cls("M", "m.rb", "Grape::API");
  method.SetProp("symbol_kind", "method");
  facts.push_back(method);
  EXPECT_THAT(grapeAPIFiles(facts), ElementsAre("base.rb", "deeper.rb", "leaf.rb", "z.rb"));
}

TEST(GrapeRoutesTest, UnreadableFileIsLoggedAndSkipped) {
  resolvetest::TempRepo repo;
  // The facts come from a string and nothing is written to the repository, so the pass knows of
  // gone.rb but cannot read it.
  FactVec gathered = extractFileAST("class Gone < Grape::API\n  get 'x'\nend\n", "gone.rb", false, true);
  ::testing::internal::CaptureStderr();
  FactVec got = extractGrapeRoutes(base::Context(), repo.root(), gathered);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(got, IsEmpty());
  EXPECT_THAT(log, HasSubstr("[ruby-extractor] error reading grape file gone.rb: "));
}

TEST(GrapeRoutesTest, DeeplyNestedNamespacesAndModules) {
  // A walk that recursed once per level would need thousands of stack frames for this source: 5000
  // modules around the class and 5000 namespaces inside it.
  constexpr int kDepth = 5000;
  std::string src;
  for (int i = 0; i < kDepth; ++i) src += "module M\n";
  src += "class A < Grape::API\n";
  for (int i = 0; i < kDepth; ++i) src += "namespace :a do\n";
  src += "get 'x'\n";
  // The ends close from the inside out: first the namespaces, then the class, then the modules.
  for (int i = 0; i < kDepth; ++i) src += "end\n";
  src += "end\n";
  for (int i = 0; i < kDepth; ++i) src += "end\n";
  std::vector<grapeClass> classes = parseGrapeFile(src, "deep.rb");
  ASSERT_EQ(classes.size(), 1u);
  ASSERT_EQ(classes[0].routes.size(), 1u);
  // 5000 times "/a" plus "/x" is 10002 characters; the name below is 5000 times "M::" plus "A",
  // 15001.
  EXPECT_EQ(classes[0].routes[0].path.size(), 2u * kDepth + 2);
  EXPECT_EQ(classes[0].name.size(), 3u * kDepth + 1);
}

}  // namespace
}  // namespace tarvo::rubyextractor
