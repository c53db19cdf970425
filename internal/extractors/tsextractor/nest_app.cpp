/*
 * Regular expressions over a bootstrap file's raw text fill one nestApp record, and the records
 * later rewrite the names of NestJS server route facts. Prefix and exclusions are stored without
 * outer slashes, which the exclusion test relies on when it compares them with a trimmed route
 * path. Rewriting starts from a route's current name, so applyNestApps has to run once per set of
 * facts; a second pass would put the prefix on again.
 */
#include "internal/extractors/tsextractor/nest_app.h"

#include <re2/re2.h>

#include "internal/base/path.h"
#include "internal/extractors/tsextractor/sfc_text.h"
#include "internal/extractors/tsextractor/text_scan.h"
#include "internal/facts/vocab.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::tsextractor {
namespace {

using textmatch::forEachMatch;
using textmatch::ReMatch;
using textmatch::textOptions;

// The raw strings need the re delimiter because the patterns themselves contain a closing
// parenthesis followed by a double quote, which would end a plain raw string. Each quoting style
// has its own capture group, so callers take the first non-empty one.
struct NestAppPatterns {
  RE2 prefix{R"re(\.\s*setGlobalPrefix\s*\(\s*(?:"([^"]*)"|'([^']*)'|`([^`]*)`))re", textOptions()};
  RE2 versioning{R"re(\.\s*enableVersioning\s*\()re", textOptions()};
  RE2 exclude{R"re(\bexclude\s*:\s*\[)re", textOptions()};
  RE2 quoted{R"re((?:"([^"]*)"|'([^']*)'|`([^`]*)`))re", textOptions()};
  RE2 defaultVersion{R"re(\bdefaultVersion\s*:\s*\[?\s*(?:"([^"]*)"|'([^']*)'|`([^`]*)`))re", textOptions()};
  RE2 versionPrefix{R"re(\bprefix\s*:\s*(?:"([^"]*)"|'([^']*)'|`([^`]*)`|(false)))re", textOptions()};
  RE2 uriType{R"re(\btype\s*:\s*(?:VersioningType\s*\.\s*URI\b|['"]uri['"]))re", textOptions()};
};

// The patterns are compiled on the first call and shared by all later ones.
const NestAppPatterns& nestAppPatterns() {
  static const NestAppPatterns p;
  return p;
}

std::string_view trimSlashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

// The text of the parenthesised or bracketed list that opens at open, or "".
std::string_view listAt(std::string_view src, size_t open, char o, char c) {
  // An opening bracket without its partner gives an empty list, so searches inside it simply find
  // nothing.
  const size_t close = balancedEnd(src, open, o, c);
  return close == std::string_view::npos ? std::string_view() : src.substr(open + 1, close - open - 1);
}

// The first match's first non-empty group inside text, or none.
std::optional<std::string> firstQuoted(const RE2& re, std::string_view text) {
  // No match leaves this unset, while a match on an empty literal gives an empty string;
  // readNestApp needs the difference to keep its defaults.
  std::optional<std::string> out;
  forEachMatch(re, text, [&](const ReMatch& m) {
    if (!out) out = std::string(m.firstNonEmpty({1, 2, 3, 4}));
  });
  return out;
}

// Entries were trimmed when read, so only the path is trimmed here. A bare wildcard leaves an
// empty head and excludes every path.
bool excluded(const nestApp& app, std::string_view path) {
  const std::string_view p = trimSlashes(path);
  for (const std::string& e : app.exclude) {
    std::string_view pattern = e;
    if (pattern == p) return true;
    for (std::string_view wild : {"(.*)", "*"}) {
      if (pattern.ends_with(wild)) {
        const std::string_view head = trimSlashes(pattern.substr(0, pattern.size() - wild.size()));
        // With "health/(.*)" the head is "health", which covers "health" and "health/live" but not
        // "healthz". The equality test comes first, so the index after the head is within the
        // path.
        if (head.empty() || p == head || (p.starts_with(head) && p[head.size()] == '/')) return true;
      }
    }
  }
  return false;
}

// The directory a bootstrap file's project spans: the file's directory, or
// its parent when that is a "src" directory.
std::string projectDir(std::string_view file) {
  // "apps/api/src/main.ts" gives "apps/api", and "src/main.ts" gives "", which stands for the
  // whole repository.
  std::string dir = base::path::dir(file);
  if (dir == "src" || dir == ".") return "";
  if (dir.ends_with("/src")) dir.resize(dir.size() - 4);
  return dir;
}

}  // namespace

std::optional<nestApp> readNestApp(std::string_view src, std::string_view file) {
  if (!routes::containsAny(src, {"setGlobalPrefix", "enableVersioning"})) return std::nullopt;
  const NestAppPatterns& re = nestAppPatterns();
  nestApp app;
  app.file = std::string(file);
  bool found = false;
  forEachMatch(re.prefix, src, [&](const ReMatch& m) {
    // The first setGlobalPrefix call with a literal argument wins.
    if (found) return;
    found = true;
    app.prefix = std::string(trimSlashes(m.firstNonEmpty({1, 2, 3})));
    // The match starts at the dot and allows only spaces before the call's parenthesis, so the
    // first one found from there opens the argument list.
    const size_t open = src.find('(', m.start(0));
    const std::string_view args = listAt(src, open, '(', ')');
    forEachMatch(re.exclude, args, [&](const ReMatch& e) {
      const std::string_view list = listAt(args, e.end(0) - 1, '[', ']');
      forEachMatch(re.quoted, list, [&](const ReMatch& q) {
        app.exclude.emplace_back(trimSlashes(q.firstNonEmpty({1, 2, 3})));
      });
    });
  });
  forEachMatch(re.versioning, src, [&](const ReMatch& m) {
    if (app.uri_versioning) return;
    const std::string_view args = listAt(src, m.end(0) - 1, '(', ')');
    // Other versioning types add nothing to the path, so the call is passed over and a later URI
    // call can still count.
    if (!RE2::PartialMatch(re2::StringPiece(args.data(), args.size()), re.uriType)) return;
    found = true;
    app.uri_versioning = true;
    if (std::optional<std::string> v = firstQuoted(re.defaultVersion, args)) app.default_version = *v;
    // The unquoted literal false is captured as text and means a bare version segment, "/1"
    // instead of "/v1". Without a prefix option the default "v" stays.
    if (std::optional<std::string> p = firstQuoted(re.versionPrefix, args)) app.version_prefix = *p == "false" ? "" : *p;
  });
  if (!found) return std::nullopt;
  return app;
}

void applyNestApps(const std::vector<nestApp>& apps, std::vector<facts::Fact>& facts) {
  if (apps.empty()) return;
  std::vector<std::pair<std::string, const nestApp*>> scopes;
  // The scopes point into apps, which stays unchanged for the whole call.
  for (const nestApp& app : apps) scopes.emplace_back(projectDir(app.file), &app);
  for (facts::Fact& f : facts) {
    if (f.kind != "route" || f.PropString("framework") != "nestjs" || f.PropString("role") != "server") continue;
    const std::string_view file = f.file.view();
    const nestApp* app = nullptr;
    size_t best = 0;
    for (const auto& [dir, a] : scopes) {
      // The slash test keeps "apps/api" from claiming files under "apps/api2".
      const bool inside = dir.empty() || (file.starts_with(dir) && file.size() > dir.size() && file[dir.size()] == '/');
      // The null test lets a root scope of length 0 be chosen at all; between equally deep scopes
      // the earlier one stays.
      if (inside && (app == nullptr || dir.size() > best)) {
        app = a;
        best = dir.size();
      }
    }
    if (app == nullptr) continue;
    std::string version = f.PropString("version").str();
    // A version on the route itself takes precedence over the application's default.
    if (version.empty()) version = app->default_version;
    std::string added;
    if (app->uri_versioning && !version.empty() && version != "neutral") added = "/" + app->version_prefix + version;
    // The exclusion test sees the controller's path before any version is added, and an excluded
    // route still keeps its version segment. For prefix "api", version "1" and route "/cats" the
    // parts come in the order api, v1, cats.
    if (!app->prefix.empty() && !excluded(*app, f.name.view())) added = facts::JoinRoutePath(app->prefix, added);
    if (added.empty()) continue;
    f.name = facts::JoinRoutePath(added, f.name.view());
    f.SetProp("mount_prefix", added);
  }
}

}  // namespace tarvo::tsextractor
