/*
 * Exercises SvelteKit support from the outside in: project detection, reading aliases out of
 * config text, merging them into alias tables, and turning file paths into route facts. Tests that
 * depend on files build scratch repositories with TempRepo, while the text and path functions are
 * fed strings directly, mostly through tables of cases. The alias tests follow the data upwards,
 * from the brace scan to the parsed pairs, then single table entries and finally whole roots, so
 * the lowest failing test usually points nearest to the cause.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "internal/extractors/tsextractor/hooks.h"
#include "internal/extractors/tsextractor/svelte.h"
#include "internal/extractors/tsextractor/testutil.h"

namespace tarvo::tsextractor::sveltekit_test {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using testing::TempRepo;

// Each block has its own repository, so one marker at a time decides the result.
TEST(SvelteKitDetect, ConfigFileOrKitDependencyMarksTheProject) {
  {
    TempRepo repo;  // a plain Vite + Svelte project counts too
    repo.Write("svelte.config.js", "export default {}");
    EXPECT_TRUE(detectSvelteKit(repo.path()));
  }
  {
    TempRepo repo;
    // devDependencies are enough on their own, with no config file present.
    repo.Write("package.json", R"({"devDependencies": {"@sveltejs/kit": "^2.0.0"}})");
    EXPECT_TRUE(detectSvelteKit(repo.path()));
  }
  {
    TempRepo repo;  // a directory of that name counts as well
    repo.Write("package.json", R"({"dependencies": {"svelte": "^4"}})");
    repo.Mkdir("svelte.config.ts");
    EXPECT_TRUE(detectSvelteKit(repo.path()));
  }
  {
    TempRepo repo;
    // Neither the plain "svelte" dependency nor a peer dependency on the kit marks a project.
    repo.Write("package.json", R"({"dependencies": {"svelte": "^4"}, "peerDependencies": {"@sveltejs/kit": "2"}})");
    EXPECT_FALSE(detectSvelteKit(repo.path()));
  }
}

// Covers both probes of detectSvelteKit: the marker sits at the repository root in the first case
// and beside web/tsconfig.json in the second.
TEST(SvelteKitDetect, SubdirectoryTypeScriptRootFallsBackToTheRepositoryRoot) {
  TempRepo repo;
  repo.Write("web/tsconfig.json", "{}");
  repo.Write("svelte.config.js", "export default {}");
  EXPECT_TRUE(detectSvelteKit(repo.path()));

  TempRepo kit_below;
  kit_below.Write("web/tsconfig.json", "{}");
  kit_below.Write("web/svelte.config.mjs", "export default {}");
  EXPECT_TRUE(detectSvelteKit(kit_below.path()));

  // The TypeScript root is the repository root: nothing else is probed.
  TempRepo root_only;
  // With tsconfig.json at the top, the config file in web/ goes unnoticed, because detection does
  // not search subdirectories for it.
  root_only.Write("tsconfig.json", "{}");
  root_only.Write("web/svelte.config.js", "export default {}");
  EXPECT_FALSE(detectSvelteKit(root_only.path()));
}

// The link has the right name and its target exists, so only the check that the path stays inside
// the root can turn it down.
TEST(SvelteKitDetect, ConfigLinkedFromOutsideTheRootDoesNotCount) {
  TempRepo outside;
  outside.Write("svelte.config.js", "export default {}");
  TempRepo repo;
  std::filesystem::create_symlink(outside.path() + "/svelte.config.js", repo.path() + "/svelte.config.js");
  EXPECT_FALSE(detectSvelteKit(repo.path()));
}

// The expected bodies keep their inner spaces, since the function returns the exact text between
// the braces without trimming. Cases with nullopt cover a key inside a longer word, a value that
// is not an object, and a body that never closes.
TEST(JsObjectPropertyBody, FindsTheBalancedBodyOfTheFirstProperty) {
  struct Case {
    std::string src, key;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"export default { kit: { adapter: a() } }", "kit", " adapter: a() "},
      {R"(const c = { "kit" : {} })", "kit", ""},
      {"{ 'alias':{ a: '}{', b: `{` } }", "alias", R"( a: '}{', b: `{` )"},
      {R"({ kit: { s: "\"}" } })", "kit", R"( s: "\"}" )"},
      {"{ kit: { nested: { x: 1 } }, y: 2 }", "kit", " nested: { x: 1 } "},
      {"{ toolkit: { a: 1 } }", "kit", std::nullopt},  // the bare key needs word boundaries
      {"{ kit: adapter }", "kit", std::nullopt},
      {"{ kit: { never: 'closes' ", "kit", std::nullopt},
      {"{ '$lib': { a: 1 }, alib: {} }", "$lib", " a: 1 "},  // metacharacters of the key are escaped
  };
  for (const Case& c : cases) {
    std::optional<std::string_view> got = jsObjectPropertyBody(c.src, c.key);
    // Presence is compared first and with ASSERT, so the dereferences below cannot hit an empty
    // optional; an empty body and no body are different results.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.src;
    if (got) EXPECT_EQ(*got, *c.want) << c.src;
  }
}

// The config mixes entries that must be read with ones that must not: a commented-out alias
// object, a function call and a variable. Bare, single-quoted and double-quoted keys all occur.
TEST(SvelteConfigAliases, ReadsStringValuedEntriesOfKitAlias) {
  const std::string config = R"(
import adapter from '@sveltejs/adapter-auto';
// alias: { commented: 'out' }
/** @type {import('@sveltejs/kit').Config} */
const config = {
  kit: {
    adapter: adapter(),
    alias: {
      $components: 'src/components',
      '$utils/*': "src/utils/*",
      computed: path.resolve('src/x'),
      fromVar: base,
      "@ui": './src/ui', /* trailing */
    },
  },
};
export default config;
)";
  std::optional<SvelteAliasPairs> pairs = svelteConfigAliases(config);
  ASSERT_TRUE(pairs);
  // ElementsAre also pins the order of the pairs, which the alias merge relies on when two keys
  // compete for one prefix entry.
  EXPECT_THAT(*pairs, ElementsAre(Pair("$components", "src/components"), Pair("$utils/*", "src/utils/*"),
                                  Pair("@ui", "./src/ui")));

  EXPECT_FALSE(svelteConfigAliases("export default { kit: { adapter: a() } }"));
  // An alias object outside kit does not count.
  EXPECT_FALSE(svelteConfigAliases("export default { alias: { $x: 'src/x' } }"));
  // An alias object without entries is still found, so the result is an empty map and not nullopt.
  std::optional<SvelteAliasPairs> empty = svelteConfigAliases("export default { kit: { alias: {} } }");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// The last four cases want an empty table: an absolute value, a template placeholder, an empty
// key, and a value that is blank once trimmed. The "web" case shows that spaces are trimmed and
// "./" disappears when the directory is joined on.
TEST(AddSvelteAlias, ExactAndPrefixEntries) {
  struct Case {
    std::string dir, key, value;
    std::vector<std::pair<std::string, tsAlias>> want;
  };
  const Case cases[] = {
      {"", "$components", "src/components",
       {{"$components", {"src/components", "", true}}, {"$components/", {"src/components/", "", false}}}},
      {"", "$utils/*", "src/utils/*", {{"$utils/", {"src/utils/", "", false}}}},
      // no final "*" on the value: the rest still goes below the directory
      {"", "$utils/*", "src/utils", {{"$utils/", {"src/utils/", "", false}}}},
      {"web", " $shared ", " ./src/shared ",
       {{"$shared", {"web/src/shared", "", true}}, {"$shared/", {"web/src/shared/", "", false}}}},
      {"", "$abs", "/usr/lib", {}},
      {"", "$tpl", "src/${name}", {}},
      {"", "", "src/x", {}},
      {"", "$x", "  ", {}},
  };
  for (const Case& c : cases) {
    AliasTable table;
    addSvelteAlias(table, c.dir, c.key, c.value);
    // Copying the table into a vector checks that there are no extra entries as well as the
    // expected ones, in the table's own order.
    std::vector<std::pair<std::string, tsAlias>> got(table.begin(), table.end());
    EXPECT_EQ(got, c.want) << c.key << " = " << c.value;
  }
}

// Starts from a table as tsconfig might have filled it. "$lib/" and "$ui" must survive, while
// "$ui/" was absent and is filled from the new value.
TEST(AddSvelteAlias, KeepsEntriesAlreadyInTheTable) {
  AliasTable table{{"$lib/", {"app/lib/", "", false}}, {"$ui", {"tsconfig/ui", "", true}}};
  addSvelteAlias(table, "", "$lib/*", "src/lib/*");
  addSvelteAlias(table, "", "$ui", "src/ui");
  EXPECT_EQ(table.at("$lib/").replacement, "app/lib/");
  EXPECT_EQ(table.at("$ui").replacement, "tsconfig/ui");
  EXPECT_EQ(table.at("$ui/").replacement, "src/ui/");
}

TEST(SvelteKitAliasFallbacks, NoTSConfigRootsGiveOneRootWithConfigAliasesAndLib) {
  TempRepo repo;
  repo.Write("svelte.config.js", "export default { kit: { alias: { $utils: 'src/utils', '$utils/*': 'lib/*' } } }");
  repo.Write("svelte.config.ts", "export default { kit: { alias: { $utils: 'other' } } }");
  std::vector<tsAliasRoot> roots = withSvelteKitAliasFallbacks(repo.path(), {});
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0].dir, "");
  const AliasTable want{{"$lib/", {"src/lib/", "", false}},
                        {"$utils", {"src/utils", "", true}},
                        {"$utils/", {"src/utils/", "", false}}};
  EXPECT_EQ(roots[0].aliases, want);
}

// Aliases must not leak between roots: each table gets only the config in its own directory, and
// targets are written relative to the repository, as in "web/src/web".
TEST(SvelteKitAliasFallbacks, EachRootReadsItsOwnDirectory) {
  TempRepo repo;
  repo.Write("svelte.config.js", "export default { kit: { alias: { $root: 'x' } } }");
  repo.Write("web/svelte.config.js", "export default { kit: { alias: { $web: 'src/web' } } }");
  std::vector<tsAliasRoot> roots =
      withSvelteKitAliasFallbacks(repo.path(), {tsAliasRoot{"", {{"$lib/", {"shared/", "", false}}}},
                                                tsAliasRoot{"web", {}}});
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0].aliases.at("$lib/").replacement, "shared/");  // tsconfig wins, no fallback
  EXPECT_TRUE(roots[0].aliases.contains("$root"));
  EXPECT_FALSE(roots[0].aliases.contains("$web"));
  EXPECT_EQ(roots[1].aliases.at("$lib/").replacement, "web/src/lib/");
  EXPECT_EQ(roots[1].aliases.at("$web").replacement, "web/src/web");
  EXPECT_FALSE(roots[1].aliases.contains("$root"));

  // The config at the repository root is not read when no root with that directory is passed in.
  std::vector<tsAliasRoot> web_only = withSvelteKitAliasFallbacks(repo.path(), {tsAliasRoot{"web", {}}});
  ASSERT_EQ(web_only.size(), 1u);
  EXPECT_FALSE(web_only[0].aliases.contains("$root"));
}

// Besides plain paths, the cases cover bracketed parameters kept as written, groups in parentheses
// left out, even an empty "()", and a second "routes" directory kept in the name. The four without
// a route fail on the stem, on the missing "routes" directory, or because "routes" is the file
// name itself.
TEST(SvelteKitRoute, RouteComponentsUnderRoutes) {
  struct Case {
    std::string file;
    std::string name, method, type;  // name empty: no route
  };
  const Case cases[] = {
      {"src/routes/+page.svelte", "/", "GET", "page"},
      {"src/routes/blog/[slug]/+page.svelte", "/blog/[slug]", "GET", "page"},
      {"src/routes/(app)/settings/+layout.svelte", "/settings", "GET", "layout"},
      {"src/routes/+error.svelte", "/", "GET", "error"},
      {"src/routes/api/+server.svelte", "/api", "ALL", "server"},
      {"src/routes/[[lang]]/[...rest]/[id=integer]/+page.svelte", "/[[lang]]/[...rest]/[id=integer]", "GET", "page"},
      {"app/routes/admin/routes/+page.svelte", "/admin/routes", "GET", "page"},
      {"src/routes/()/x/+page.svelte", "/x", "GET", "page"},
      {"src/routes/about.svelte", "", "", ""},
      {"src/routes/+page@.svelte", "", "", ""},
      {"src/lib/+page.svelte", "", "", ""},
      {"routes", "", "", ""},
  };
  for (const Case& c : cases) {
    std::optional<facts::Fact> got = detectSvelteKitRoute(c.file);
    // The continue keeps the field checks below away from an empty optional.
    if (c.name.empty()) {
      EXPECT_FALSE(got) << c.file;
      continue;
    }
    ASSERT_TRUE(got) << c.file;
    EXPECT_EQ(got->name, c.name);
    EXPECT_EQ(got->file, c.file);
    EXPECT_EQ(got->line, 1);
    EXPECT_EQ(got->PropString("method"), c.method);
    EXPECT_EQ(got->PropString("type"), c.type);
    EXPECT_EQ(got->PropString("router"), "sveltekit");
    EXPECT_EQ(got->PropString("framework"), "sveltekit");
    EXPECT_TRUE(got->Rels().empty());
  }
}

}  // namespace
}  // namespace tarvo::tsextractor::sveltekit_test
