/*
 * Checks how paths are recognized as route files, how they are indexed, and how engine classes are
 * traced back to engine roots. The checks follow the order in which the code builds on itself: a
 * path must pass isRouteFile before indexRouteFiles sorts it, and the names that engineClassNames
 * finds become the keys of engineConstants. Most inputs are literal strings; only the
 * engineConstants test writes files, to a temporary repository, because that function reads the
 * sources itself. Maps are compared with ElementsAre, so their entries are listed in iteration
 * order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/rubyextractor/hooks.h"
#include "internal/extractors/rubyextractor/resolve_testutil.h"
#include "internal/extractors/rubyextractor/routes.h"

namespace tarvo::rubyextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

TEST(RouteFilesTest, WhichFilesAreRouteFiles) {
  struct {
    std::string_view path;
    bool route;
  } cases[] = {
      {"config/routes.rb", true},
      {"engines/blog/config/routes.rb", true},
      {"lib/config/routes.rb", true},
      {"spec/dummy/config/routes.rb", true},
      {"config/routes/admin.rb", true},
      {"config/routes/admin/users.rb", true},
      {"engines/blog/config/routes/api.rb", true},
      {"myfixtures/config/routes.rb", true},  // whole segments only
      {"routes.rb", false},
      {"app/routes.rb", false},
      {"config/routes", false},
      {"config/routes.txt", false},
      {"app/config/routes.rb.bak", false},
      {"config/routes.RB", false},
      {"config/other.rb", false},
      {"config/routesx/admin.rb", false},
      {"spec/fixtures/config/routes.rb", false},
      {"test/dummy_app/config/routes.rb", false},
      {"lib/generators/x/templates/config/routes.rb", false},
      {"spec/testing_support/config/routes/admin.rb", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isRouteFile(c.path), c.route) << c.path;
  // Called directly because isRouteFile would turn down both paths for lacking ".rb", which would
  // hide the segment rule. The second path shows that "generator" does not count as "generators".
  EXPECT_TRUE(isNonLiveRoutePath("a/generators/b"));
  EXPECT_FALSE(isNonLiveRoutePath("a/generator/b"));
}

TEST(RouteFilesTest, IndexSortsMainEnginesAndFragments) {
  const std::vector<std::string> files = {
      "app/models/user.rb",
      "config/routes/admin.rb",
      "engines/blog/config/routes.rb",
      "config/routes.rb",
      "config/routes/admin/users.rb",
      "engines/blog/config/routes/admin.rb",
      "lib/config/routes.rb",
      "spec/fixtures/config/routes.rb",
      "config/routes/notes.txt",
  };
  // Six of the nine paths are indexed: the model, the file under fixtures and the .txt file are
  // dropped before any sorting.
  const routeFileIndex idx = indexRouteFiles(files);
  EXPECT_EQ(idx.mainFile, "config/routes.rb");
  // Any directory in front of config/routes.rb becomes a root, so "lib" is listed although nothing
  // else marks it as an engine.
  EXPECT_THAT(idx.engineRoutes, ElementsAre(Pair("engines/blog", "engines/blog/config/routes.rb"),
                                            Pair("lib", "lib/config/routes.rb")));
  // Fragments of the application and of its engines share one name space.
  EXPECT_THAT(idx.drawFiles,
              ElementsAre(Pair("admin", ElementsAre("config/routes/admin.rb", "engines/blog/config/routes/admin.rb")),
                          Pair("admin/users", ElementsAre("config/routes/admin/users.rb"))));
  // This list keeps the input order, unlike the maps, which are ordered by key.
  EXPECT_THAT(idx.allFiles, ElementsAre("config/routes/admin.rb", "engines/blog/config/routes.rb", "config/routes.rb",
                                        "config/routes/admin/users.rb", "engines/blog/config/routes/admin.rb",
                                        "lib/config/routes.rb"));

  EXPECT_TRUE(indexRouteFiles({"app/models/user.rb"}).allFiles.empty());
}

TEST(RouteFilesTest, EngineClassNames) {
  struct {
    const char* src;
    std::vector<std::string> want;
  } cases[] = {
      {"module Blog\n  class Engine < ::Rails::Engine\n  end\nend\n", {"Blog::Engine"}},
      {"class Shop::Engine < Rails::Engine\nend\n", {"Shop::Engine"}},
      {"module A\n  module B\n    class Engine < Rails::Engine; end\n  end\nend\n", {"A::B::Engine"}},
      // A class names its children whatever it inherits from; names end
      // with the node that pushed them.
      {"class Outer < Base\n  class Engine < Rails::Engine; end\nend\nclass Engine < Rails::Engine; end\n",
       {"Outer::Engine", "Engine"}},
      {"module M\nend\nclass Top::Engine < Rails::Engine; end\n", {"Top::Engine"}},
      // Only a direct subclass of Rails::Engine counts.
      {"class Sub < Blog::Engine\nend\nclass E < Rails::EngineX\nend\n", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(engineClassNames(c.src), c.want) << c.src;
}

// A recursive walk would need a stack frame for every level of these 5000 modules; the cursor walk
// only grows its vectors.
TEST(RouteFilesTest, EngineClassNamesSurviveDeepNesting) {
  std::string src;
  for (int i = 0; i < 5000; ++i) src += "module M\n";
  src += "class Engine < Rails::Engine; end\n";
  for (int i = 0; i < 5000; ++i) src += "end\n";
  StringList names = engineClassNames(src);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0].ends_with("M::M::Engine"));
  // Each enclosing module adds "M::", three characters, and "Engine" adds six: 15000 + 6 = 15006.
  EXPECT_EQ(names[0].size(), 5000 * 3 + 6);
}

TEST(RouteFilesTest, EngineConstantsMapClassesToTheirRoots) {
  resolvetest::TempRepo repo;
  // This source goes into both engines, so that Shared::Engine is defined under two roots and the
  // test can see which one wins.
  const char* shared = "module Shared\n  class Engine < Rails::Engine; end\nend\n";
  repo.Write("engines/shop/lib/shop/engine.rb", shared);
  repo.Write("engines/blog/lib/blog/engine.rb",
             "module Blog\n  class Engine < ::Rails::Engine\n  end\nend\n" + std::string(shared));
  repo.Write("engines/blog/engine.rb", "class Outside::Engine < Rails::Engine; end\n");
  // The class itself would qualify, but its directory is not a key of engineRoutes, so the file
  // never becomes a candidate and is not read.
  repo.Write("engines/norout/lib/norout/engine.rb", "class Norout::Engine < Rails::Engine; end\n");
  const PathMap engineRoutes = {{"engines/blog", "engines/blog/config/routes.rb"},
                                {"engines/shop", "engines/shop/config/routes.rb"},
                                {"engines/gone", "engines/gone/config/routes.rb"}};
  const std::vector<std::string> files = {
      "engines/shop/lib/shop/engine.rb",  // listed first, but shop sorts after blog
      "engines/blog/lib/blog/engine.rb",
      "engines/blog/engine.rb",            // not below lib
      "engines/norout/lib/norout/engine.rb",  // no route file for its root
      "engines/gone/lib/gone/engine.rb",  // listed, cannot be read
  };
  // Shared::Engine maps to blog because roots are handled in ascending order, not in the order of
  // files. The unreadable gone engine adds nothing and does not stop the others.
  EXPECT_THAT(engineConstants(repo.root(), engineRoutes, files),
              ElementsAre(Pair("Blog::Engine", "engines/blog"), Pair("Shared::Engine", "engines/blog")));
  // Without engine roots no file can be matched to one, so the result is empty even though the
  // sources exist.
  EXPECT_THAT(engineConstants(repo.root(), {}, files), IsEmpty());
}

TEST(RouteFilesTest, NormalizeConstant) {
  EXPECT_EQ(normalizeConstant("  ::Blog::Engine \n"), "Blog::Engine");
  EXPECT_EQ(normalizeConstant("Blog::Engine"), "Blog::Engine");
  // Only one leading "::" is removed; the function does not loop until none is left.
  EXPECT_EQ(normalizeConstant("::::X"), "::X");
  EXPECT_EQ(normalizeConstant(" "), "");
}

}  // namespace
}  // namespace tarvo::rubyextractor
