// File ownership, Next.js routes and package names.
#include "internal/extractors/tsextractor/fsroutes.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "internal/base/json_reader.h"
#include "internal/base/path.h"
#include "internal/base/str.h"
#include "internal/base/utf8.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "internal/factpath/factpath.h"

namespace tarvo::tsextractor {
namespace {

// ".cjs" belongs here too: detection counts CommonJS files as JavaScript,
// so a repository of them must also have them extracted.
constexpr std::array<std::string_view, 13> kTypeScriptExts = {".ts",     ".tsx", ".vue", ".js",  ".jsx",
                                                              ".mjs",    ".cjs", ".svelte", ".gts", ".gjs",
                                                              ".hbs",    ".graphql", ".gql"};
constexpr std::array<std::string_view, 3> kNextConfigs = {"next.config.js", "next.config.mjs", "next.config.ts"};
constexpr std::array<std::string_view, 5> kAppRouterStems = {"page", "route", "layout", "loading", "error"};

std::string_view baseName(std::string_view p) {
  size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

// The base name without a final ".tsx", then without a final ".ts". A
// JavaScript page or route (".js", ".jsx", ".mjs") loses its extension too:
// Next.js serves pages/about.jsx at /about and app/page.js at /, exactly as
// it does their TypeScript twins.
std::string_view routeStem(std::string_view base) {
  if (base.ends_with(".tsx")) base.remove_suffix(4);
  if (base.ends_with(".ts")) return base.substr(0, base.size() - 3);
  for (std::string_view ext : {".jsx", ".js", ".mjs"}) {
    if (base.ends_with(ext)) return base.substr(0, base.size() - ext.size());
  }
  return base;
}

bool isRouteGroup(std::string_view segment) {
  return segment.size() >= 2 && segment.front() == '(' && segment.back() == ')';
}

facts::Fact routeFact(std::string_view file, std::string path, std::string_view method, std::string_view type,
                      std::string_view router) {
  facts::Fact f;
  f.kind = "route";
  f.name = path;
  f.file = file;
  f.line = 1;
  f.SetProp("method", method);
  f.SetProp("type", type);
  f.SetProp("router", router);
  f.SetProp("language", "typescript");
  f.SetProp("framework", "nextjs");
  return f;
}

std::string joinRoute(const std::vector<std::string_view>& segments) {
  std::string out = "/";
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i) out += '/';
    out += segments[i];
  }
  return out;
}

}  // namespace

std::vector<DirEntry> ListDirNoFollow(const std::string& abs) {
  std::vector<DirEntry> out;
  DIR* d = ::opendir(abs.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // The entry's own type, as lstat would give it; asked of lstat only
    // when the file system does not say.
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (::lstat((abs + "/" + name).c_str(), &st) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR || type == DT_REG) out.push_back({std::move(name), type == DT_DIR});
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

namespace {

// The "name" of a package.json text; "" when it has none.
std::string packageName(std::string_view text) {
  auto value = base::parse_json(text);
  if (!value || !value->as_map()) return "";
  // The key matches without regard to letter case; an exact "name" wins
  // over other spellings.
  const base::Value* found = value->as_map()->find("name");
  if (!found) {
    for (const auto& [key, v] : *value->as_map()) {
      if (base::ascii_lower(key.view()) == "name") {
        found = &v;
        break;
      }
    }
  }
  const base::Str* s = found ? found->as_string() : nullptr;
  return s ? std::string(s->view()) : std::string();
}

// Every directory under root with a package.json, walked with a stack of
// its own rather than the call stack, so a repository nested thousands of
// levels deep costs memory in proportion and no more. A directory whose path
// the system cannot open (past PATH_MAX) ends its branch.
void walkPackageNames(const std::string& root, PackageNames& names) {
  std::vector<std::string> pending{"."};  // repository-relative directories
  while (!pending.empty()) {
    const std::string rel = std::move(pending.back());
    pending.pop_back();
    bool has_manifest = false;
    for (DirEntry& e : ListDirNoFollow(rel == "." ? root : root + "/" + rel)) {
      if (!e.dir) {
        has_manifest = has_manifest || e.name == "package.json";
      } else if (!e.name.starts_with('.') && !tsSkipDirs(e.name) && e.name != "testdata") {
        pending.push_back(rel == "." ? std::move(e.name) : rel + "/" + e.name);
      }
    }
    if (!has_manifest) continue;
    auto text = factpath::ReadConfigInRoot(root, rel == "." ? "package.json" : rel + "/package.json", "ts-extractor");
    if (!text) continue;
    if (std::string name = packageName(*text); !name.empty()) names.insert_or_assign(rel, std::move(name));
  }
}

}  // namespace

std::string lowerExtension(std::string_view path) { return base::ascii_lower(base::path::ext(path)); }

bool isTypeScriptFile(std::string_view path) {
  const std::string ext = lowerExtension(path);
  return std::find(kTypeScriptExts.begin(), kTypeScriptExts.end(), ext) != kTypeScriptExts.end();
}

bool isAngularTemplateFile(std::string_view path) {
  const std::string ext = lowerExtension(path);
  return ext == ".html" || ext == ".htm";
}

bool TSExtractor::OwnsFile(std::string_view path) { return isTypeScriptFile(path) || isAngularTemplateFile(path); }

bool detectNextJSAt(std::string_view dir) {
  for (std::string_view config : kNextConfigs) {
    struct stat st;
    if (::stat(base::path::join(dir, config).c_str(), &st) == 0) return true;
  }
  return hasPkgDependency(dir, "next");
}

bool detectNextJS(std::string_view root) {
  auto ts_root = findTSRoot(root);
  if (ts_root && detectNextJSAt(*ts_root)) return true;
  if (!ts_root || *ts_root != root) return detectNextJSAt(root);
  return false;
}

namespace {

// The directory the first `count` elements name, "." for none.
std::string dirOf(const std::vector<std::string_view>& e, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i) out += '/';
    out += e[i];
  }
  return out.empty() ? "." : out;
}

// The project directories a router directory at element k may belong to:
// the one it lies in, and the one above a "src" it lies in.
template <typename F>
void routerProjects(const std::vector<std::string_view>& e, size_t k, F&& visit) {
  visit(dirOf(e, k));
  if (k > 0 && e[k - 1] == "src") visit(dirOf(e, k - 1));
}

bool inProject(const std::vector<std::string_view>& e, size_t k, const NameSet& projects) {
  bool found = false;
  routerProjects(e, k, [&](const std::string& dir) { found = found || projects.contains(dir); });
  return found;
}

}  // namespace

NameSet detectNextProjects(std::string_view root, const std::vector<std::string>& files) {
  NameSet candidates;
  for (const std::string& file : files) {
    const std::vector<std::string_view> e = base::split_views(file, '/');
    for (size_t k = 0; k + 1 < e.size(); ++k) {
      if (e[k] == "pages" || e[k] == "app") routerProjects(e, k, [&](std::string dir) { candidates.insert(std::move(dir)); });
    }
  }
  NameSet out;
  for (const std::string& dir : candidates) {
    if (detectNextJSAt(dir == "." ? std::string(root) : base::path::join(root, dir))) out.insert(dir);
  }
  return out;
}

std::optional<facts::Fact> detectRoute(std::string_view file, const NameSet& projects) {
  if (projects.empty()) return std::nullopt;
  const std::vector<std::string_view> e = base::split_views(file, '/');
  const size_t n = e.size();
  const std::string_view base = e.back();
  const std::string_view stem = routeStem(base);

  if (std::find(kAppRouterStems.begin(), kAppRouterStems.end(), stem) != kAppRouterStems.end()) {
    for (size_t j = 0; j + 1 < n; ++j) {
      if (e[j] != "app" || !inProject(e, j, projects)) continue;
      std::vector<std::string_view> segments;
      for (size_t i = j + 1; i + 1 < n; ++i) {
        if (!isRouteGroup(e[i])) segments.push_back(e[i]);
      }
      return routeFact(file, joinRoute(segments), stem == "route" ? "ALL" : "GET", stem, "app");
    }
  }

  for (size_t k = 0; k + 1 < n; ++k) {
    if (e[k] != "pages" || !inProject(e, k, projects)) continue;
    if (!stem.empty() && stem.front() == '_') return std::nullopt;
    std::vector<std::string_view> segments(e.begin() + static_cast<ptrdiff_t>(k) + 1, e.end() - 1);
    if (stem != "index") segments.push_back(stem);
    const bool api = k + 1 < n && e[k + 1] == "api";
    return routeFact(file, joinRoute(segments), api ? "ALL" : "GET", "page", "pages");
  }
  return std::nullopt;
}

bool isAppRouteFile(std::string_view path) {
  if (routeStem(baseName(path)) != "route") return false;
  for (std::string_view segment : base::split_views(path, '/')) {
    if (segment == "app") return true;
  }
  return false;
}

bool isUnderRoutesDir(std::string_view path) {
  for (std::string_view segment : base::split_views(path, '/')) {
    if (segment == "routes") return true;
  }
  return false;
}

std::string svelteKitFileBasename(std::string_view path) {
  std::string_view base = baseName(path);
  size_t dot = base.rfind('.');
  return std::string(dot == std::string_view::npos ? base : base.substr(0, dot));
}

PackageNames collectPackageNames(std::string_view root) {
  PackageNames names;
  walkPackageNames(std::string(root), names);
  return names;
}

std::string nearestPackageName(const PackageNames& names, std::string_view dir) {
  std::string d = base::path::clean(dir);
  while (true) {
    if (auto it = names.find(d); it != names.end()) return it->second;
    if (d == ".") return "";
    d = base::path::dir(d);
  }
}

}  // namespace tarvo::tsextractor
