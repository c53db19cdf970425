/*
 * Tags function and class symbols with their web role and builds symbol names from file paths.
 * classifySymbol tries its rules in a fixed order and stops at the first match: Next.js verbs,
 * SvelteKit files, use-prefixed names, then components. A symbol that fits no rule keeps its props
 * as they were. The component rule may search the syntax tree for JSX, while the naming functions
 * work on text alone.
 */
#include "internal/extractors/tsextractor/webroles.h"

#include <string>
#include <string_view>

#include "internal/base/path.h"
#include "internal/base/utf8.h"
#include "internal/extractors/tsextractor/fsroutes.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::tsextractor {
namespace {

namespace path = base::path;

constexpr std::string_view kRouteHandlerVerbs[] = {"GET", "POST", "PUT", "DELETE", "PATCH", "HEAD", "OPTIONS"};
constexpr std::string_view kSvelteKitLoadFiles[] = {"+page", "+layout", "+page.server", "+layout.server"};
constexpr std::string_view kSvelteKitHooks[] = {"handle", "handleError", "handleFetch"};
// Stems that many directories share, so fileSymbolName puts the parent directory's name in front
// to tell such files apart.
constexpr std::string_view kRouteConventionStems[] = {
    "page",   "index",   "route",  "+page",   "error",   "+error",   "layout",
    "default", "loading", "+layout", "+server", "template", "not-found",
};

template <size_t N>
bool oneOf(const std::string_view (&set)[N], std::string_view s) {
  for (std::string_view x : set) {
    if (x == s) return true;
  }
  return false;
}

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

// An empty method leaves the prop unset instead of blank, so readers can test for its presence.
void setRole(facts::Fact& symbol, std::string_view role, std::string_view framework, std::string_view method = {}) {
  symbol.SetProp("web_component", role);
  symbol.SetProp("framework", framework);
  if (!method.empty()) symbol.SetProp("method", method);
}

}  // namespace

void classifySymbol(const tsutil::KindTable& kinds, facts::Fact& symbol, std::string_view name, TSNode value,
                    const tsFileContext& ctx, std::string_view decl_kind) {
  const bool function = decl_kind == "function";
  const std::string_view file = ctx.file;
  // Must run before the component rule: GET starts with a capital, so in a TSX route file it would
  // otherwise become a component.
  if (function && oneOf(kRouteHandlerVerbs, name) && isAppRouteFile(file)) {
    setRole(symbol, "route_handler", "nextjs", name);
    return;
  }
  // A function that matches none of these three cases falls through to the general rules below.
  if (function && ctx.sveltekit) {
    const std::string stem = svelteKitFileBasename(file);
    if (name == "load" && isUnderRoutesDir(file) && oneOf(kSvelteKitLoadFiles, stem)) {
      setRole(symbol, "route_handler", "sveltekit");
      return;
    }
    if (oneOf(kRouteHandlerVerbs, name) && isUnderRoutesDir(file) && stem == "+server") {
      setRole(symbol, "route_handler", "sveltekit", name);
      return;
    }
    // No routes check here, because the hooks file can lie outside that directory, as
    // src/hooks.server.ts does.
    if (oneOf(kSvelteKitHooks, name) && stem == "hooks.server") {
      setRole(symbol, "route_handler", "sveltekit");
      return;
    }
  }
  // The size test guards name[3] and rejects a bare "use"; "useful" and "use1" fail because the
  // fourth character must be an ASCII capital.
  if (function && name.size() > 3 && name.starts_with("use") && isUpper(name[3])) {
    if (ctx.vue || ctx.nuxt) {
      setRole(symbol, "composable", ctx.nuxt ? "nuxt" : "vue");
    } else {
      setRole(symbol, "hook", "react");
    }
    return;
  }
  // ctx.tsx is tested first to spare the tree walk: in a TSX file the capital is enough, even
  // without JSX in the value.
  if (!name.empty() && isUpper(name.front()) && (function || decl_kind == "class") &&
      (ctx.tsx || containsJSX(kinds, value))) {
    setRole(symbol, "component", ctx.nextjs ? "nextjs" : "react");
  }
}

bool containsJSX(const tsutil::KindTable& kinds, TSNode node) {
  if (ts_node_is_null(node)) return false;
  // A fragment (<>...</>) is a jsx_element with an empty opening tag in this
  // grammar; it has no kind of its own.
  const tsutil::KindSet jsx = kinds.Set({"jsx_element", "jsx_self_closing_element"});
  if (jsx.empty()) return false;  // a grammar without JSX
  bool found = false;
  // Each visit overwrites found, so the walk has to end at the first hit for the result to stay
  // true.
  tsutil::Preorder(node, [&](TSNode n) {
    found = jsx.Has(n);
    return found ? tsutil::Visit::kStop : tsutil::Visit::kDescend;
  });
  return found;
}

std::string fileSymbolName(std::string_view file) {
  std::string base = path::base(file);
  std::string_view stem = base;
  if (size_t dot = stem.rfind('.'); dot != std::string_view::npos) stem = stem.substr(0, dot);
  if (!oneOf(kRouteConventionStems, stem)) return toPascal(stem);
  std::string dir_base = path::base(path::dir(file));
  // Without a usable parent name the stem stands alone: index.ts gives Index, whereas
  // src/pages/index.tsx gives PagesIndex.
  if (dir_base.empty() || dir_base == "." || dir_base == "/") return toPascal(stem);
  return toPascal(dir_base) + toPascal(stem);
}

std::string toPascal(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  bool run_start = true;
  while (!name.empty()) {
    base::DecodedRune r = base::decode_rune(name);
    // Stepping at least one byte keeps the loop finite if a zero width comes back.
    name.remove_prefix(r.width == 0 ? 1 : r.width);
    char32_t c = r.rune;
    bool lower = c >= 'a' && c <= 'z';
    bool kept = lower || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // Invalid bytes decode to U+FFFD with width 1; they are dropped like
    // any other non-ASCII character.
    if (!kept || r.width != 1) {
      run_start = true;
      continue;
    }
    // ASCII cases lie 32 apart: 'a' is 97 and 'A' is 65. A digit also ends the run start, so "2fa"
    // stays "2fa".
    out.push_back(lower && run_start ? static_cast<char>(c - 32) : static_cast<char>(c));
    run_start = false;
  }
  return out;
}

}  // namespace tarvo::tsextractor
