/*
 * Tests the jsonapi support at two levels. The lower tests call the format, resolver and handler
 * functions directly, on source strings, hand-filled resolvers or small temporary repositories.
 * The route tests write a repository, run the whole routes pass over it and compare one text line
 * per route fact, so they also cover how the walk combines the format, the declared types and the
 * resource classes. The expected lists are mostly ordered, which makes the order of emission part
 * of what is checked.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <re2/re2.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "internal/extractors/rubyextractor/hooks.h"
#include "internal/extractors/rubyextractor/jsonapi.h"
#include "internal/extractors/rubyextractor/resolve_testutil.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::rubyextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

using jsonapiFiles = std::map<std::string, std::string>;

// Writes the files and returns their paths as the file list. jsonapiFiles is a std::map, so the
// list comes out sorted by path whatever order a test writes it in; the tests where the first or
// last file wins depend on that.
std::vector<std::string> jsonapiWrite(const resolvetest::TempRepo& repo, const jsonapiFiles& files) {
  std::vector<std::string> list;
  for (const auto& [rel, src] : files) {
    repo.Write(rel, src);
    list.push_back(rel);
  }
  return list;
}

// The routes pass over a repository of these files.
FactVec jsonapiRoutes(const jsonapiFiles& files) {
  // The repository stays in scope until the routes pass has returned, so its files can be read
  // throughout the extraction. The facts outlive it.
  resolvetest::TempRepo repo;
  return extractAllRoutes(repo.root(), jsonapiWrite(repo, files));
}

// "METHOD path action handler" per route fact; the coverage fact left out.
std::vector<std::string> jsonapiLines(const FactVec& facts) {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) {
    if (f.kind != "route") continue;
    // An absent property leaves its separating space behind. A route without a handler therefore
    // ends in a space, and one without an action has two spaces in the middle, as in "GET /x
    // x#y"; the expected strings below rely on both.
    out.push_back(std::string(f.PropString("method")) + " " + std::string(f.name) + " " +
                  std::string(f.PropString("action")) + " " + std::string(f.PropString("handler")));
  }
  return out;
}

// Needs the method as well as the path, since several verbs share one path. The pointer goes into
// `facts`, so the caller has to keep that vector alive; null means no such route.
const facts::Fact* jsonapiFind(const FactVec& facts, std::string_view method, std::string_view name) {
  for (const facts::Fact& f : facts) {
    if (f.kind == "route" && f.name == name && f.PropString("method") == method) return &f;
  }
  return nullptr;
}

// The patterns in jsonapi.cpp sit in an unnamed namespace and cannot be reached from here, so
// these are copies: a pattern changed there has to be changed here too. RE2 does not throw on a
// bad pattern but reports it through ok(), which is why that is asserted.
TEST(JsonapiPatternsTest, Compile) {
  for (const char* p : {R"re(route_format\s*=\s*(\S+))re", R"re(class\s+(\w*)RouteFormatter\s*<\s*([\w:]+))re",
                        R"re((?m)^\s*def\s+(self\.)?format\b)re"}) {
    RE2 re(p, textmatch::textOptions());
    EXPECT_TRUE(re.ok()) << p << ": " << re.error();
  }
}

// Covers the two recognised bases with and without a scope, an override as class method and as
// instance method, a base that is no known formatter, and a source with no formatter class at all.
// The last two give the same issue, because neither tells what the paths look like.
TEST(JsonapiFormatTest, ClassifyFormatter) {
  struct {
    std::string_view src;
    std::string format, issue;
  } cases[] = {
      {"class MyRouteFormatter < JSONAPI::DasherizedRouteFormatter\nend", "dasherized", ""},
      {"class RouteFormatter < ::UnderscoredRouteFormatter\nend", "underscored", ""},
      {"class MyRouteFormatter < JSONAPI::UnderscoredRouteFormatter\n  def self.format(x)\n  end\nend", "unknown",
       "route_formatter_overrides_format"},
      {"class MyRouteFormatter < DasherizedRouteFormatter\n  def format(x)\n  end\nend", "unknown",
       "route_formatter_overrides_format"},
      {"class MyRouteFormatter < JSONAPI::RouteFormatter\nend", "unknown", "route_formatter_unknown"},
      {"config.route_format = :custom_route", "unknown", "route_formatter_unknown"},
      // "def formatted" is no override: the word must end there.
      {"class XRouteFormatter < DasherizedRouteFormatter\n  def formatted\n  end\nend", "dasherized", ""},
  };
  for (const auto& c : cases) {
    routeFormat got = classifyFormatter(c.src);
    EXPECT_EQ(got.format, c.format) << c.src;
    EXPECT_EQ(got.issue, c.issue) << c.src;
  }
}

// Runs from the plain values, as symbol and as quoted string, to custom formatters. For
// :custom_route the answer comes from a class in the same file, and without such a class the
// format is unknown. In the three-file case a.rb has no match and b.rb decides, so the unknown
// formatter in c.rb is not reached.
TEST(JsonapiFormatTest, FirstInitializerThatSetsIt) {
  struct {
    jsonapiFiles files;
    std::string format, issue;
  } cases[] = {
      {{}, "dasherized", ""},
      {{{"config/initializers/jsonapi.rb", "JSONAPI.configure { |c| c.route_format = :underscored_route }"}},
       "underscored", ""},
      {{{"config/initializers/jsonapi.rb", "config.route_format = \"Underscored\""}}, "underscored", ""},
      {{{"config/initializers/jsonapi.rb", "config.route_format = :dasherized_route"}}, "dasherized", ""},
      {{{"config/initializers/jsonapi.rb",
         "config.route_format = :custom_route\nclass CustomRouteFormatter < JSONAPI::DasherizedRouteFormatter\nend"}},
       "dasherized", ""},
      {{{"config/initializers/jsonapi.rb", "config.route_format = :custom_route"}}, "unknown",
       "route_formatter_unknown"},
      // The first file in list order with a match decides; files without
      // a match, outside the directory or not Ruby are passed over.
      {{{"config/initializers/a.rb", "# nothing here"},
        {"config/initializers/b.rb", "config.route_format = :underscored_route"},
        {"config/initializers/c.rb", "config.route_format = :custom_route"}},
       "underscored", ""},
      {{{"config/initializers/sub/x.rb", "config.route_format = :underscored_route"},
        {"config/initializers/x.txt", "config.route_format = :underscored_route"},
        {"config/x.rb", "config.route_format = :underscored_route"}},
       "dasherized", ""},
  };
  for (const auto& c : cases) {
    resolvetest::TempRepo repo;
    std::vector<std::string> list = jsonapiWrite(repo, c.files);
    // Stands at the end of the list, so it is reached only in the cases where no written file
    // decides. Those must still end in the dasherized default and not in an error.
    list.push_back("config/initializers/missing.rb");  // unreadable: skipped
    routeFormat got = jsonapiRouteFormat(repo.root(), list);
    EXPECT_EQ(got.format, c.format) << testing::PrintToString(c.files);
    EXPECT_EQ(got.issue, c.issue) << testing::PrintToString(c.files);
  }
}

TEST(JsonapiResolverTest, ResourceKeysAndFileMaps) {
  // Shows the limits of the key: a directory without a slash before it and a file name that is
  // nothing but the suffix have none, while a file without the suffix keeps its full name.
  const std::pair<std::string_view, std::optional<std::string>> keys[] = {
      {"app/resources/post_resource.rb", "post"},
      {"app/resources/api/post_resource.rb", "api/post"},
      {"resources/post_resource.rb", std::nullopt},
      {"app/resources/_resource.rb", std::nullopt},
      {"app/resources/other.rb", "other.rb"},
      {"app/x/resources/y/resources/z_resource.rb", "y/resources/z"},
  };
  for (const auto& [path, want] : keys) EXPECT_EQ(resourceKey(path), want) << path;

  // Only the path strings are looked at, so /repo does not have to exist.
  jsonapiResolver r = newJsonapiResolver("/repo", {"app/resources/post_resource.rb",
                                                   "engines/x/resources/post_resource.rb",
                                                   "app/models/admin/user.rb", "app/models/post.rb",
                                                   "app/models/note.txt", "lib/app/models/x.rb"});
  EXPECT_EQ(r.repoPath, "/repo");
  // Both resource files have the key "post", and the engine's file wins because it comes later in
  // the list.
  EXPECT_THAT(r.resourceFiles, ElementsAre(Pair("post", "engines/x/resources/post_resource.rb")));
  // note.txt fails on the extension, and lib/app/models/x.rb on the prefix, which has to stand at
  // the start of the path.
  EXPECT_THAT(r.modelFiles, ElementsAre(Pair("admin/user", "app/models/admin/user.rb"),
                                        Pair("post", "app/models/post.rb")));
}

// Goes through the ways a namespace can grow: namespace with a symbol, and scope with module: as
// symbol or as string. It also has the calls that must not change it, scope with only path: and a
// nested jsonapi_resources.
TEST(JsonapiResolverTest, DeclarationsFollowNamespacesAndScopes) {
  jsonapiResolver r;
  collectJsonapiDeclarations(
      "Rails.application.routes.draw do\n"
      "  jsonapi_resources :blog_posts\n"
      "  namespace :api do\n"
      "    jsonapi_resources :people do\n"
      "      jsonapi_resources :comments\n"
      "    end\n"
      "    scope module: :v2 do\n"
      "      jsonapi_resources :tags\n"
      "    end\n"
      "    scope '/x', module: 'v3' do\n"
      "      jsonapi_resources :tags\n"
      "    end\n"
      "    scope path: 'y' do\n"
      "      jsonapi_resources :labels\n"
      "    end\n"
      "  end\n"
      "  namespace do\n"
      "    jsonapi_resources :orphans\n"
      "  end\n"
      "  namespace :api do\n"
      "    namespace do\n"
      "      jsonapi_resources :trailing\n"
      "    end\n"
      "  end\n"
      "  jsonapi_resource :profile\n"
      "  jsonapi_resources 'strings'\n"
      "  jsonapi_resources :posts\n"
      "  jsonapi_resources :posts_v2\n"
      "end\n",
      r);
  // Comments sits inside people but is keyed api/comment, since nesting resources adds no
  // namespace. The two tags declarations stay apart through v2 and v3. The singular
  // jsonapi_resource and the string argument are missing from the map because only symbols of the
  // plural call are collected. posts_v2 has no plural ending, so key and value are equal.
  EXPECT_THAT(r.declaredTypes,
              UnorderedElementsAre(Pair("blog_post", "blog_posts"), Pair("api/person", "people"),
                                   Pair("api/comment", "comments"), Pair("api/v2/tag", "tags"),
                                   Pair("api/v3/tag", "tags"), Pair("api/label", "labels"),
                                   Pair("orphan", "orphans"), Pair("api//trailing", "trailing"),
                                   Pair("post", "posts"), Pair("posts_v2", "posts_v2")));
}

// Guards the explicit stack in collectJsonapiDeclarations: a recursive visit would need call
// frames for each of the 5000 levels. Each level also stores its full prefix, of 1, 3, 5 and so on
// characters, about 25 million in total, so a much larger depth would cost memory quadratically.
TEST(JsonapiResolverTest, DeeplyNestedScopesDeclare) {
  constexpr int kDepth = 5000;
  std::string src;
  for (int i = 0; i < kDepth; ++i) src += "namespace :n do\n";
  src += "jsonapi_resources :posts\n";
  for (int i = 0; i < kDepth; ++i) src += "end\n";
  jsonapiResolver r;
  collectJsonapiDeclarations(src, r);
  std::string key;
  for (int i = 0; i < kDepth; ++i) key += "n/";
  EXPECT_THAT(r.declaredTypes, ElementsAre(Pair(key + "post", "posts")));
}

// One repository serves the parsing of resource classes, the cache and the model lookup. The first
// resource class has a model_name that points to a namespaced model, so the association checks
// show that the lookup follows it and not the resource's own name.
TEST(JsonapiResolverTest, ResourceClassesAndModelAssociations) {
  resolvetest::TempRepo repo;
  std::vector<std::string> files = jsonapiWrite(
      repo, {{"app/resources/post_resource.rb",
              "class PostResource < JSONAPI::Resource\n"
              "  immutable\n"
              "  model_name 'Admin::Article'\n"
              "  has_many :comments, :tags, class_name: 'Note'\n"
              "  has_one :author\n"
              "  def self.x\n    has_one :late\n  end\n"
              "end\n"},
             {"app/resources/api/post_resource.rb",
              "class Api::PostResource < JSONAPI::Resource\n"
              "  immutable true\n  model_name 'A'\n  model_name 'B'\nend\n"},
             {"app/models/admin/article.rb",
              "class Admin::Article < ApplicationRecord\n"
              "  has_many :reviews, class_name: 'Comment'\n"
              "  has_many :authors, through: :authorships, source: :users\n"
              "  has_many :editors, through: :edits\n"
              "  belongs_to :owner\n"
              "  belongs_to :writer, class_name: 'Person'\n"
              "  belongs_to :writer, class_name: 'User'\n"
              "end\n"}});
  jsonapiResolver r = newJsonapiResolver(repo.root(), files);

  const jsonapiResourceClass* post = resourceClass(r, "", "posts");
  ASSERT_NE(post, nullptr);
  EXPECT_TRUE(post->immutable);
  EXPECT_EQ(post->modelName, "Admin::Article");
  // Two entries come from the single has_many with two symbols, one is author, and one is the
  // has_one inside the method body, which is collected like the others.
  ASSERT_EQ(post->relationships.size(), 4u);
  const auto rel = [](const jsonapiRelationship& x) { return x.name + (x.toMany ? " many " : " one ") + x.className; };
  EXPECT_EQ(rel(post->relationships[0]), "comments many Note");
  EXPECT_EQ(rel(post->relationships[1]), "tags many Note");
  EXPECT_EQ(rel(post->relationships[2]), "author one ");
  EXPECT_EQ(rel(post->relationships[3]), "late one ");
  // Comparing the pointers shows that the second call hit the cache. "post" and "posts" lead to
  // the same key because the name is singularised first.
  EXPECT_EQ(resourceClass(r, "", "post"), post) << "parsed once, then cached";

  const jsonapiResourceClass* api = resourceClass(r, "api", "posts");
  ASSERT_NE(api, nullptr);
  EXPECT_FALSE(api->immutable) << "immutable with an argument is not the bare statement";
  // With two model_name calls the later one stands.
  EXPECT_EQ(api->modelName, "B");
  // The module is part of the key, so admin/post is not answered with the top-level post.
  EXPECT_EQ(resourceClass(r, "admin", "posts"), nullptr);

  // The map orders by association name, not by declaration. editors has through: but no source:,
  // and owner has no options, so neither is recorded; source: :users gives User, and the second
  // writer overrides Person.
  EXPECT_THAT(parseModelAssociations(repo.root(), "app/models/admin/article.rb"),
              ElementsAre(Pair("authors", "User"), Pair("reviews", "Comment"), Pair("writer", "User")));
  // The model_name Admin::Article leads to admin/article, so the "post" passed as singular name
  // plays no part.
  EXPECT_EQ(associationClassName(r, *post, "post", "reviews"), std::make_pair(std::string("Comment"), true));
  EXPECT_EQ(associationClassName(r, *post, "post", "owner"), std::make_pair(std::string(), false));
  // A default class has no model_name, so the key is the bare "article", while the model is filed
  // under "admin/article".
  EXPECT_EQ(associationClassName(r, jsonapiResourceClass{}, "article", "reviews"),
            std::make_pair(std::string(), false))
      << "no model file under the singular name";
}

// The resource file is in the map but cannot be read. The result is an empty class and not null,
// which means a caller cannot tell it from a resource class without declarations. The cache entry
// keeps later calls from trying the file again.
TEST(JsonapiResolverTest, UnreadableResourceFileGivesAnEmptyCachedClass) {
  jsonapiResolver r = newJsonapiResolver("/nonexistent-root", {"app/resources/post_resource.rb"});
  const jsonapiResourceClass* cls = resourceClass(r, "", "posts");
  ASSERT_NE(cls, nullptr);
  EXPECT_THAT(cls->relationships, IsEmpty());
  EXPECT_FALSE(cls->immutable);
  EXPECT_EQ(r.relCache.size(), 1u);
}

// The resolver is filled by hand and has no model files, so the model step finds nothing and each
// case is settled by class_name or by the relationship name. In module api, people becomes person,
// Person and then the key api/person, which gives api/people. comments in api gives nothing,
// although a top-level comment type is declared.
TEST(JsonapiResolverTest, HandlersOfRelatedResources) {
  jsonapiResolver r;
  r.declaredTypes = {{"comment", "comments"}, {"user", "users"}, {"api/person", "people"}};
  const jsonapiResourceClass cls;
  struct {
    std::string module, rel;
    bool toMany;
    std::string className, want;
  } cases[] = {
      {"", "comments", true, "", "comments"},      // singularised, then camelised
      {"", "comment", false, "", "comments"},
      {"", "reviews", true, "Comment", "comments"},  // class_name decides
      {"", "writer", false, "User", "users"},
      {"", "tags", true, "", ""},                  // no declared type
      {"api", "people", true, "", "api/people"},
      {"api", "comments", true, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(handlerFor(r, c.module, c.rel, c.toMany, c.className, cls, "post"), c.want) << c.rel;
  }
  // Plural names are singularised for the lookup and come back as declared, with the module in
  // front.
  EXPECT_EQ(controllerFor(r, "", "comments"), "comments");
  EXPECT_EQ(controllerFor(r, "api", "people"), "api/people");
  EXPECT_EQ(controllerFor(r, "", "posts"), "");
}

// No initializer means dasherized paths, but only the path segments change: the parameter
// :blog_post_id, the controller and the resource property keep their underscores. With no resource
// files there are no relationship routes. The parent's six routes come before those of the nested
// resource, and the singular resource keeps its name unpluralised in the handler.
TEST(JsonapiRoutesTest, PlainResourcesWithoutInitializer) {
  FactVec got = jsonapiRoutes({{"config/routes.rb",
                                "Rails.application.routes.draw do\n"
                                "  jsonapi_resources :blog_posts do\n"
                                "    jsonapi_resources :comments\n"
                                "  end\n"
                                "  jsonapi_resource :profile, only: [:show]\n"
                                "end\n"}});
  EXPECT_THAT(jsonapiLines(got),
              ElementsAre("GET /blog-posts index blog_posts#index", "POST /blog-posts create blog_posts#create",
                          "GET /blog-posts/:id show blog_posts#show", "PATCH /blog-posts/:id update blog_posts#update",
                          "PUT /blog-posts/:id update blog_posts#update",
                          "DELETE /blog-posts/:id destroy blog_posts#destroy",
                          "GET /blog-posts/:blog_post_id/comments index comments#index",
                          "POST /blog-posts/:blog_post_id/comments create comments#create",
                          "GET /blog-posts/:blog_post_id/comments/:id show comments#show",
                          "PATCH /blog-posts/:blog_post_id/comments/:id update comments#update",
                          "PUT /blog-posts/:blog_post_id/comments/:id update comments#update",
                          "DELETE /blog-posts/:blog_post_id/comments/:id destroy comments#destroy",
                          "GET /profile show profile#show"));
  const facts::Fact* index = jsonapiFind(got, "GET", "/blog-posts");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->PropString("resource"), "blog_posts");
}

// The plain `get` in the routes is a control: it has to appear under both formats, including the
// one where the jsonapi call produces nothing.
TEST(JsonapiRoutesTest, RouteFormats) {
  const std::string routes =
      "Rails.application.routes.draw do\n  jsonapi_resources :blog_posts, only: [:index]\n  get 'x', to: 'x#y'\nend\n";
  {
    FactVec got = jsonapiRoutes({{"config/routes.rb", routes},
                                 {"config/initializers/jsonapi.rb", "c.route_format = :underscored_route"}});
    EXPECT_THAT(jsonapiLines(got), ElementsAre("GET /blog_posts index blog_posts#index", "GET /x  x#y"));
  }
  {
    FactVec got = jsonapiRoutes(
        {{"config/routes.rb", routes},
         {"config/initializers/jsonapi.rb",
          "c.route_format = :custom_route\n"
          "class CustomRouteFormatter < JSONAPI::DasherizedRouteFormatter\n  def self.format(n)\n  end\nend\n"}});
    // The jsonapi call makes nothing and counts its issue; the rest of the
    // file is walked as usual.
    EXPECT_THAT(jsonapiLines(got), ElementsAre("GET /x  x#y"));
    // back() on an empty vector is undefined, so an empty result has to stop the test here. The
    // last fact is the coverage fact, and its count is 1 because the file holds one jsonapi call.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().kind, "extraction");
    EXPECT_EQ(got.back().PropString("unresolved_macros"), "route_formatter_overrides_format=1");
  }
}

// The empty only: lists remove the restful routes but still declare the types, which leaves just
// the relationship routes of posts. Its four relationships cover the ways to a target: comments by
// its own name, author with no declared type, reviews through the model's class_name, and writers
// through source: :user.
TEST(JsonapiRoutesTest, RelationshipRoutes) {
  const std::string resource =
      "class PostResource < JSONAPI::Resource\n"
      "  has_many :comments\n"
      "  has_one :author\n"
      "  has_many :reviews\n"
      "  has_many :writers\n"
      "end\n";
  FactVec got = jsonapiRoutes({{"config/routes.rb",
                                "Rails.application.routes.draw do\n"
                                "  jsonapi_resources :posts, only: []\n"
                                "  jsonapi_resources :comments, only: []\n"
                                "  jsonapi_resources :users, only: []\n"
                                "end\n"},
                               {"app/resources/post_resource.rb", resource},
                               {"app/models/post.rb",
                                "class Post < ApplicationRecord\n"
                                "  has_many :reviews, class_name: 'Comment'\n"
                                "  has_many :writers, through: :authorships, source: :user\n"
                                "end\n"}});
  // A to-many relationship gives six routes and the to-one author five, as it has no POST: 6 + 5 +
  // 6 + 6 = 23. The rows under /relationships/ name the posts controller, the related route names
  // the target's, and the one for author ends in a space because it has no handler.
  EXPECT_THAT(
      jsonapiLines(got),
      ElementsAre(
          "GET /posts/:post_id/relationships/comments show_relationship posts#show_relationship",
          "PATCH /posts/:post_id/relationships/comments update_relationship posts#update_relationship",
          "PUT /posts/:post_id/relationships/comments update_relationship posts#update_relationship",
          "DELETE /posts/:post_id/relationships/comments destroy_relationship posts#destroy_relationship",
          "POST /posts/:post_id/relationships/comments create_relationship posts#create_relationship",
          "GET /posts/:post_id/comments get_related_resources comments#get_related_resources",
          "GET /posts/:post_id/relationships/author show_relationship posts#show_relationship",
          "PATCH /posts/:post_id/relationships/author update_relationship posts#update_relationship",
          "PUT /posts/:post_id/relationships/author update_relationship posts#update_relationship",
          "DELETE /posts/:post_id/relationships/author destroy_relationship posts#destroy_relationship",
          "GET /posts/:post_id/author get_related_resource ",
          "GET /posts/:post_id/relationships/reviews show_relationship posts#show_relationship",
          "PATCH /posts/:post_id/relationships/reviews update_relationship posts#update_relationship",
          "PUT /posts/:post_id/relationships/reviews update_relationship posts#update_relationship",
          "DELETE /posts/:post_id/relationships/reviews destroy_relationship posts#destroy_relationship",
          "POST /posts/:post_id/relationships/reviews create_relationship posts#create_relationship",
          "GET /posts/:post_id/reviews get_related_resources comments#get_related_resources",
          "GET /posts/:post_id/relationships/writers show_relationship posts#show_relationship",
          "PATCH /posts/:post_id/relationships/writers update_relationship posts#update_relationship",
          "PUT /posts/:post_id/relationships/writers update_relationship posts#update_relationship",
          "DELETE /posts/:post_id/relationships/writers destroy_relationship posts#destroy_relationship",
          "POST /posts/:post_id/relationships/writers create_relationship posts#create_relationship",
          "GET /posts/:post_id/writers get_related_resources users#get_related_resources"));

  const facts::Fact* related = jsonapiFind(got, "GET", "/posts/:post_id/comments");
  ASSERT_NE(related, nullptr);
  // The line is that of the jsonapi_resources call in the routes file, not of the has_many in the
  // resource class.
  EXPECT_EQ(related->line, 2);
  EXPECT_EQ(related->PropString("resource"), "posts");
  EXPECT_EQ(related->PropString("relationship"), "comments");
  // The handler property comments#get_related_resources shows up in the relation with the
  // controller's class name.
  EXPECT_THAT(related->Rels(), ElementsAre(facts::Relation{"declares", "config"},
                                           facts::Relation{"handled_by", "CommentsController#get_related_resources"}));
}

// Combines three variations. The immutable resource in a namespace keeps only its GET routes, the
// relationship ones included. The singular resource has no id in its paths. Underscored
// relationship names are dasherized in the path.
TEST(JsonapiRoutesTest, ImmutableNamespacedAndSingular) {
  FactVec got = jsonapiRoutes({{"config/routes.rb",
                                "Rails.application.routes.draw do\n"
                                "  namespace :api do\n"
                                "    jsonapi_resources :blog_posts\n"
                                "  end\n"
                                "  jsonapi_resource :account\n"
                                "end\n"},
                               {"app/resources/api/blog_post_resource.rb",
                                "class Api::BlogPostResource < JSONAPI::Resource\n"
                                "  immutable\n  has_many :top_tags\nend\n"},
                               {"app/resources/account_resource.rb",
                                "class AccountResource < JSONAPI::Resource\n  has_one :owner_profile\nend\n"}});
  // top_tags would need a declared api/top_tag, so its related route has no handler. The routes of
  // account itself do have one, but its relationship rows do not: controllerFor looks in the
  // declared types, where a jsonapi_resource call adds nothing.
  EXPECT_THAT(jsonapiLines(got),
              ElementsAre("GET /api/blog-posts index api/blog_posts#index",
                          "GET /api/blog-posts/:id show api/blog_posts#show",
                          "GET /api/blog-posts/:blog_post_id/relationships/top-tags show_relationship "
                          "api/blog_posts#show_relationship",
                          "GET /api/blog-posts/:blog_post_id/top-tags get_related_resources ",
                          "POST /account create account#create", "GET /account show account#show",
                          "PATCH /account update account#update", "PUT /account update account#update",
                          "DELETE /account destroy account#destroy",
                          "GET /account/relationships/owner-profile show_relationship ",
                          "PATCH /account/relationships/owner-profile update_relationship ",
                          "PUT /account/relationships/owner-profile update_relationship ",
                          "DELETE /account/relationships/owner-profile destroy_relationship ",
                          "GET /account/owner-profile get_related_resource "));
}

}  // namespace
}  // namespace tarvo::rubyextractor
