/*
 * Checks the role rules, the JSX search and the two naming functions against small inputs. The
 * role tests go through one helper that fills a context from flags, classifies a fresh symbol and
 * flattens its props into a string, so one comparison covers role, framework and method together.
 * Most role cases come in near pairs, where a single changed condition turns a match into an empty
 * string. The other tests loop over tables and print the failing input.
 */
#include "internal/extractors/tsextractor/webroles.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/extractors/tsextractor/testutil.h"

namespace tarvo::tsextractor {
namespace {

// Each flag is copied to the context field of the same name, so a test states just the flags that
// differ from false.
struct Flags {
  bool tsx = false;
  bool nextjs = false;
  bool vue = false;
  bool nuxt = false;
  bool sveltekit = false;
};

// The role props of one symbol as "web_component framework [method]", or
// "" when none was set.
std::string role(std::string_view file, std::string_view name, std::string_view decl_kind, Flags flags,
                 std::string_view value_src = "", bool tsx_grammar = false) {
  auto parsed = testing::ParseTS(value_src, tsx_grammar);
  tsFileContext ctx;
  ctx.file = std::string(file);
  ctx.tsx = flags.tsx;
  ctx.nextjs = flags.nextjs;
  ctx.vue = flags.vue;
  ctx.nuxt = flags.nuxt;
  ctx.sveltekit = flags.sveltekit;
  facts::Fact symbol;
  // An empty value_src is passed as a null node, so a component found without source must come
  // from the tsx flag and not from JSX.
  classifySymbol(*parsed.kinds, symbol, name, value_src.empty() ? TSNode{} : parsed.root, ctx, decl_kind);
  std::string out = symbol.PropString("web_component").str();
  if (out.empty()) return out;
  out += " " + symbol.PropString("framework").str();
  // Tests for presence, so a role without a method yields two words and not a trailing space.
  if (symbol.Prop("method") != nullptr) out += " " + symbol.PropString("method").str();
  return out;
}

TEST(ClassifySymbol, RouteHandlers) {
  const Flags none;
  Flags svelte;
  svelte.sveltekit = true;
  EXPECT_EQ(role("app/api/users/route.ts", "GET", "function", none), "route_handler nextjs GET");
  EXPECT_EQ(role("src/app/x/route.tsx", "DELETE", "function", none), "route_handler nextjs DELETE");
  // The next three cases each fail on one point: a path that is no app route file, a variable
  // instead of a function, and a lower-case verb.
  EXPECT_EQ(role("pages/api/users.ts", "GET", "function", none), "");
  EXPECT_EQ(role("app/api/users/route.ts", "GET", "variable", none), "");
  EXPECT_EQ(role("app/api/users/route.ts", "get", "function", none), "");
  EXPECT_EQ(role("src/routes/blog/+page.server.ts", "load", "function", svelte), "route_handler sveltekit");
  EXPECT_EQ(role("src/routes/+layout.ts", "load", "function", svelte), "route_handler sveltekit");
  // The first case repeats a matching path without the sveltekit flag; the second keeps the flag
  // but moves the file out of the routes directory. Both conditions are needed.
  EXPECT_EQ(role("src/routes/blog/+page.server.ts", "load", "function", none), "");
  EXPECT_EQ(role("src/lib/+page.server.ts", "load", "function", svelte), "");
  EXPECT_EQ(role("src/routes/api/+server.ts", "POST", "function", svelte), "route_handler sveltekit POST");
  EXPECT_EQ(role("src/hooks.server.ts", "handle", "function", svelte), "route_handler sveltekit");
  EXPECT_EQ(role("src/hooks.server.ts", "handleFetch", "function", svelte), "route_handler sveltekit");
  // The stem must be hooks.server exactly, so the client hooks file gives its handle function no
  // role.
  EXPECT_EQ(role("src/hooks.client.ts", "handle", "function", svelte), "");
}

TEST(ClassifySymbol, HooksAndComposables) {
  Flags vue;
  vue.vue = true;
  Flags nuxt;
  nuxt.nuxt = true;
  EXPECT_EQ(role("src/auth.ts", "useAuth", "function", {}), "hook react");
  EXPECT_EQ(role("src/auth.ts", "useAuth", "function", vue), "composable vue");
  EXPECT_EQ(role("src/auth.ts", "useAuth", "function", nuxt), "composable nuxt");
  // These names all begin with "use" but lack a capital as fourth character: "user" has 'r',
  // "useful" has 'f' and "use1" has a digit.
  EXPECT_EQ(role("src/auth.ts", "user", "function", {}), "");
  EXPECT_EQ(role("src/auth.ts", "useful", "function", {}), "");
  EXPECT_EQ(role("src/auth.ts", "use1", "function", {}), "");
  // The name fits, but the rule asks for a function declaration kind.
  EXPECT_EQ(role("src/auth.ts", "useX", "variable", {}), "");
}

TEST(ClassifySymbol, Components) {
  Flags tsx;
  tsx.tsx = true;
  Flags next_tsx = tsx;
  next_tsx.nextjs = true;
  // A capital is not enough in a plain file: without the tsx flag the value must contain JSX, and
  // this body returns a number.
  EXPECT_EQ(role("src/ui/card.ts", "Card", "function", {}, "function Card() { return 1 }"), "");
  EXPECT_EQ(role("src/ui/card.tsx", "Card", "function", tsx), "component react");
  // The class matches with no JSX to look at, and the nextjs flag changes the framework alone, not
  // the role.
  EXPECT_EQ(role("src/ui/store.tsx", "Store", "class", next_tsx), "component nextjs");
  EXPECT_EQ(role("src/ui/card.tsx", "card", "function", tsx), "");
  EXPECT_EQ(role("src/ui/card.tsx", "Card", "variable", tsx), "");
  // Outside a TSX file, JSX in the value makes a component.
  EXPECT_EQ(role("src/ui/card.js", "Card", "function", {}, "const f = () => <div><b/></div>", true),
            "component react");
}

TEST(ContainsJSX, FindsAnyJSXDescendant) {
  struct Case {
    const char* src;
    bool want;
  };
  // The third case buries the element in nested calls and blocks, which needs a full descent; the
  // last uses < and > as comparisons, which must not count.
  const Case cases[] = {
      {"const a = <div/>;", true},
      {"const a = <><b>x</b></>;", true},
      {"function f() { if (x) { return [1].map(() => <li key={1}/>); } }", true},
      {"const a = b < c && d > e;", false},
  };
  for (const Case& c : cases) {
    auto parsed = testing::ParseTS(c.src, true);
    EXPECT_EQ(containsJSX(*parsed.kinds, parsed.root), c.want) << c.src;
  }
  auto ts = testing::ParseTS("const a = 1;");
  EXPECT_FALSE(containsJSX(*ts.kinds, ts.root));
  // A null node answers false before any kind is looked up.
  EXPECT_FALSE(containsJSX(*ts.kinds, TSNode{}));
}

TEST(FileSymbolName, NamesDefaultExportsAfterTheirFile) {
  struct Case {
    const char* path;
    const char* want;
  };
  // Convention stems such as page and not-found take the parent directory's name, while user-card
  // and panel stand alone. Brackets and plus signs vanish in toPascal, so app/[slug]/page.tsx
  // becomes SlugPage.
  const Case cases[] = {
      {"src/app/page.tsx", "AppPage"},
      {"src/components/user-card.tsx", "UserCard"},
      {"index.ts", "Index"},
      {"src/routes/+page.svelte", "RoutesPage"},
      {"app/not-found.tsx", "AppNotFound"},
      {"src/pages/index.tsx", "PagesIndex"},
      {"app/models/user.ts", "User"},
      {"src/ui/panel.tsx", "Panel"},
      {"src/ui/my.widget.tsx", "MyWidget"},
      {"src/Makefile", "Makefile"},
      {"app/[slug]/page.tsx", "SlugPage"},
  };
  for (const Case& c : cases) EXPECT_EQ(fileSymbolName(c.path), c.want) << c.path;
}

TEST(ToPascal, CapitalisesRunsAndDropsTheRest) {
  struct Case {
    const char* in;
    const char* want;
  };
  // A dropped character starts a new run: in "caf\xc3\xa9s" the two-byte letter disappears and the
  // following s is capitalised, giving CafS. Input with nothing to keep gives an empty name.
  const Case cases[] = {
      {"my_component-beta", "MyComponentBeta"},
      {"2fa", "2fa"},
      {"fooBar", "FooBar"},
      {"\xc3\xa9-clair", "Clair"},
      {"a1b_c", "A1bC"},
      {"caf\xc3\xa9s", "CafS"},
      {"--", ""},
      {"\xff" "x", "X"},
  };
  for (const Case& c : cases) EXPECT_EQ(toPascal(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace tarvo::tsextractor
