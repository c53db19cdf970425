// SvelteKit: whether the repository is a SvelteKit project, the aliases its
// svelte.config files and the built-in "$lib/" add to the alias tables, and
// the routes of its route components.
#include <re2/re2.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/base/path.h"
#include "internal/base/utf8.h"
#include "internal/extractors/tsextractor/aliases.h"
#include "internal/extractors/tsextractor/ember.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "internal/extractors/tsextractor/hooks.h"
#include "internal/extractors/tsextractor/sfc_text.h"
#include "internal/extractors/tsextractor/svelte.h"
#include "internal/factpath/factpath.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::tsextractor {
namespace {

// The order is also the precedence for aliases: addSvelteAlias keeps what the table already holds,
// so an entry from svelte.config.js beats the same entry from the .ts or .mjs file.
constexpr std::string_view kSvelteConfigNames[] = {"svelte.config.js", "svelte.config.ts", "svelte.config.mjs"};
constexpr std::string_view kSvelteKitRouteStems[] = {"+page", "+layout", "+error", "+server"};

// Group 1 is a quoted key, group 2 a bare one and group 3 the value, which must be a quoted
// literal right after the colon. So `fromVar: base` gives no pair.
const RE2& svelteAliasPairRE() {
  static const RE2 re(
      R"re((?m)(?:["']([^"']+)["']|([A-Za-z_$][A-Za-z0-9_$@./-]*))\s*:\s*["']([^"']+)["'])re",
      textmatch::textOptions());
  return re;
}

// The pattern of a property key followed by ":" and "{", one per key for
// the life of the process: a svelte.config asks for the same two keys in
// every directory.
const RE2& jsPropertyObjectRE(std::string_view key) {
  // The reference handed out stays valid after the lock is released, since entries are never
  // erased and each RE2 sits behind its own pointer.
  static std::mutex mu;
  static std::map<std::string, std::unique_ptr<RE2>, std::less<>> cache;
  std::lock_guard lock(mu);
  auto it = cache.find(key);
  if (it == cache.end()) {
    // Unquoted, the "$" of a key like "$lib" would be read as an anchor.
    const std::string quoted = RE2::QuoteMeta(re2::StringPiece(key.data(), key.size()));
    auto re = std::make_unique<RE2>(R"re((?:\b)re" + quoted + R"re(\b|["'])re" + quoted + R"re(["'])\s*:\s*\{)re",
                                    textmatch::textOptions());
    it = cache.emplace(std::string(key), std::move(re)).first;
  }
  return *it->second;
}

}  // namespace

bool detectSvelteKitAt(std::string_view root, std::string_view dir) {
  for (std::string_view name : kSvelteConfigNames) {
    if (factpath::InRoot(root, factpath::Join(dir, name)).ok()) return true;
  }
  return pkgListsDependency(root, std::string(dir), "@sveltejs/kit");
}

// Probes the TypeScript root first, then the repository root unless the two are the same. With
// web/tsconfig.json, "web" is tried and then "".
bool detectSvelteKit(std::string_view root) {
  const std::optional<std::string> ts_root = findTSRoot(root);
  if (ts_root && detectSvelteKitAt(root, relativeToRoot(root, *ts_root))) return true;
  if (!ts_root || *ts_root != root) return detectSvelteKitAt(root, "");
  return false;
}

// The result is a view into src, which must outlive it. An empty body gives an empty view; a
// missing key or a brace that never closes gives nullopt. Only the first match is tried.
std::optional<std::string_view> jsObjectPropertyBody(std::string_view src, std::string_view key) {
  re2::StringPiece match;
  if (!jsPropertyObjectRE(key).Match(re2::StringPiece(src.data(), src.size()), 0, src.size(), RE2::UNANCHORED,
                                   &match, 1)) {
    return std::nullopt;
  }
  // The pattern ends in "{", so the last byte of the match is the opening brace: in "{ kit: { x"
  // the match starts at 2 and has 6 bytes, so open is 7.
  const size_t open = static_cast<size_t>(match.data() - src.data()) + match.size() - 1;
  int depth = 1;
  for (size_t i = open + 1; i < src.size(); ++i) {
    const char c = src[i];
    // Braces inside quoted text, as in `a: '}{'`, must not change the depth.
    if (c == '"' || c == '\'' || c == '`') {
      i = quotedEnd(src, i);
      if (i == std::string_view::npos) break;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (depth == 1) return src.substr(open + 1, i - open - 1);
      --depth;
    }
  }
  return std::nullopt;
}

// Searching for "alias" only inside the body of "kit" keeps a top-level alias object out. No such
// object gives nullopt, an empty one an empty map. Both views point into stripped, so the pairs
// are copied out as strings.
std::optional<SvelteAliasPairs> svelteConfigAliases(std::string_view text) {
  const std::string stripped = stripJSONC(text);
  const std::optional<std::string_view> kit = jsObjectPropertyBody(stripped, "kit");
  if (!kit) return std::nullopt;
  const std::optional<std::string_view> alias = jsObjectPropertyBody(*kit, "alias");
  if (!alias) return std::nullopt;
  SvelteAliasPairs pairs;
  textmatch::forEachMatch(svelteAliasPairRE(), *alias, [&](const textmatch::ReMatch& m) {
    pairs.insert_or_assign(std::string(m.firstNonEmpty({1, 2})), std::string(m.group(3)));
  });
  return pairs;
}

std::optional<SvelteAliasPairs> staticSvelteKitAliases(std::string_view root, std::string_view config_file) {
  base::Result<std::string> text = factpath::ReadInRoot(root, config_file);
  if (!text) return std::nullopt;
  return svelteConfigAliases(*text);
}

void addSvelteAlias(AliasTable& table, std::string_view dir, std::string_view key, std::string_view value) {
  key = base::trim_space(key);
  value = base::trim_space(value);
  if (key.empty() || value.empty() || value.starts_with('/') || value.find("${") != std::string_view::npos) return;
  const std::string target = factpath::Join(dir, value);
  if (key.ends_with("/*")) {
    std::string prefix(key.substr(0, key.size() - 1));
    if (table.contains(prefix)) return;
    // A value without a final "*" still names a directory: the rest of
    // the import source goes below it, not glued onto its last name.
    std::string replacement = target;
    if (value.ends_with('*')) {
      replacement.pop_back();
    } else {
      replacement += '/';
    }
    table.emplace(std::move(prefix), tsAlias{std::move(replacement), "", false});
    return;
  }
  // The two entries are checked separately: a table that already has "$ui" keeps it and still
  // gains "$ui/".
  if (!table.contains(key)) table.emplace(std::string(key), tsAlias{target, "", true});
  std::string prefix = std::string(key) + "/";
  if (!table.contains(prefix)) table.emplace(std::move(prefix), tsAlias{target + "/", "", false});
}

// With no roots given, a default one stands for the repository root, so the aliases have a table
// to go into.
std::vector<tsAliasRoot> withSvelteKitAliasFallbacks(std::string_view root, std::vector<tsAliasRoot> roots) {
  if (roots.empty()) roots.push_back(tsAliasRoot{});
  for (tsAliasRoot& alias_root : roots) {
    for (std::string_view name : kSvelteConfigNames) {
      const std::optional<SvelteAliasPairs> pairs =
          staticSvelteKitAliases(root, factpath::Join(alias_root.dir, name));
      if (!pairs) continue;
      // In key order, so a key and the same key with "/*" always settle
      // the prefix entry the same way.
      for (const auto& [key, value] : *pairs) addSvelteAlias(alias_root.aliases, alias_root.dir, key, value);
    }
    // Comes after the config files, so a "$lib/" from them or from the incoming table wins over
    // the built-in src/lib.
    if (!alias_root.aliases.contains("$lib/")) {
      alias_root.aliases.emplace("$lib/", tsAlias{factpath::Join(alias_root.dir, "src/lib") + "/", "", false});
    }
  }
  return roots;
}

std::optional<facts::Fact> detectSvelteKitRoute(std::string_view file) {
  std::vector<std::string_view> segments;
  for (size_t start = 0;;) {
    const size_t slash = file.find('/', start);
    segments.push_back(file.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  size_t routes = segments.size();
  // The bound leaves out the file name, so a file called "routes" is no match. The first "routes"
  // wins and later ones stay in the path: app/routes/admin/routes/+page.svelte gives
  // "/admin/routes".
  for (size_t i = 0; i + 1 < segments.size(); ++i) {
    if (segments[i] == "routes") {
      routes = i;
      break;
    }
  }
  if (routes == segments.size()) return std::nullopt;
  std::string_view stem = segments.back();
  if (const size_t dot = stem.rfind('.'); dot != std::string_view::npos) stem = stem.substr(0, dot);
  if (std::find(std::begin(kSvelteKitRouteStems), std::end(kSvelteKitRouteStems), stem) == std::end(kSvelteKitRouteStems)) return std::nullopt;

  std::string path;
  for (size_t i = routes + 1; i + 1 < segments.size(); ++i) {
    const std::string_view seg = segments[i];
    // Parenthesised groups add nothing to the URL: (app)/settings gives "/settings". The size
    // check also keeps front() and back() off an empty segment.
    if (seg.size() >= 2 && seg.front() == '(' && seg.back() == ')') continue;
    path += '/';
    path += seg;
  }
  if (path.empty()) path = "/";

  facts::Fact route;
  route.kind = "route";
  route.name = path;
  route.file = file;
  route.line = 1;
  route.SetProp("method", stem == "+server" ? "ALL" : "GET");
  route.SetProp("type", stem.substr(1));
  route.SetProp("router", "sveltekit");
  route.SetProp("language", "typescript");
  route.SetProp("framework", "sveltekit");
  return route;
}

}  // namespace tarvo::tsextractor
