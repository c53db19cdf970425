// package.json with package-lock.json or yarn.lock; pnpm and bun locks are
// only noted as present.
#include <utility>

#include "internal/base/json_reader.h"
#include "internal/extractors/manifestextractor/manifest.h"

namespace tarvo::manifestextractor {

namespace {

// An object member that must be an object or null (absent counts as null);
// false when it is of another type, so the document does not decode.
bool npmObjectMember(const base::ValueMap& m, std::string_view key, const base::ValueMap** out) {
  *out = nullptr;
  const base::Value* v = m.find(key);
  if (v == nullptr || v->is_null()) return true;
  *out = v->as_map();
  return *out != nullptr;
}

// A string or null (""); false for any other type.
bool npmStringValue(const base::Value& v, std::string* out) {
  if (v.is_null()) {
    out->clear();
    return true;
  }
  const base::Str* s = v.as_string();
  if (s == nullptr) return false;
  *out = std::string(s->view());
  return true;
}

struct npmManifestShape {
  std::vector<std::pair<std::string, std::string>> deps, devDeps;
};

bool npmDecodeDepObject(const base::ValueMap& root, std::string_view key,
                        std::vector<std::pair<std::string, std::string>>* out) {
  const base::ValueMap* obj = nullptr;
  if (!npmObjectMember(root, key, &obj)) return false;
  if (obj == nullptr) return true;
  for (const auto& [name, value] : *obj) {
    std::string req;
    if (!npmStringValue(value, &req)) return false;
    out->emplace_back(std::string(name.view()), std::move(req));
  }
  return true;
}

// None makes readPackageJSON return no dependencies at all: one non-string requirement in either
// object discards both. A document that is just null decodes to an empty shape instead.
std::optional<npmManifestShape> npmDecodeManifest(std::string_view content) {
  auto doc = base::parse_json(content);
  if (!doc.ok()) return std::nullopt;
  npmManifestShape shape;
  if (doc->is_null()) return shape;
  const base::ValueMap* root = doc->as_map();
  if (root == nullptr) return std::nullopt;
  if (!npmDecodeDepObject(*root, "dependencies", &shape.deps)) return std::nullopt;
  if (!npmDecodeDepObject(*root, "devDependencies", &shape.devDeps)) return std::nullopt;
  return shape;
}

// The "version" members of one lock object; false when its shape is wrong.
bool npmLockVersions(const base::ValueMap& root, std::string_view key,
                     std::vector<std::pair<std::string_view, std::string>>* out) {
  const base::ValueMap* obj = nullptr;
  if (!npmObjectMember(root, key, &obj)) return false;
  if (obj == nullptr) return true;
  for (const auto& [k, entry] : *obj) {
    // Stays empty for a null entry or one without a version; the name still goes out.
    std::string version;
    if (!entry.is_null()) {
      const base::ValueMap* e = entry.as_map();
      if (e == nullptr) return false;
      if (const base::Value* v = e->find("version"); v != nullptr && !npmStringValue(*v, &version)) return false;
    }
    // The key goes out as a view, not a copy, so the parsed document must outlive out; npmLock
    // holds doc until it returns.
    out->emplace_back(k.view(), std::move(version));
  }
  return true;
}

}  // namespace

std::optional<VersionMap> npmLock(std::string_view content) {
  auto doc = base::parse_json(content);
  if (!doc.ok()) return std::nullopt;
  VersionMap versions;
  if (doc->is_null()) return versions;
  const base::ValueMap* root = doc->as_map();
  if (root == nullptr) return std::nullopt;
  std::vector<std::pair<std::string_view, std::string>> packages, legacy;
  if (!npmLockVersions(*root, "packages", &packages) || !npmLockVersions(*root, "dependencies", &legacy))
    return std::nullopt;
  constexpr std::string_view kPrefix = "node_modules/";
  for (auto& [key, version] : packages) {
    // Keeps the packages installed at the top level: "node_modules/@s/p" gives "@s/p". Keys
    // without the prefix, such as the root's "", are skipped, and so is
    // "node_modules/a/node_modules/b", a copy nested under a.
    if (!key.starts_with(kPrefix)) continue;
    std::string_view rest = key.substr(kPrefix.size());
    if (rest.find(kPrefix) != std::string_view::npos) continue;
    versions.insert_or_assign(std::string(rest), std::move(version));
  }
  // try_emplace leaves the names taken from packages alone, so the dependencies object just fills
  // in the others.
  for (auto& [key, version] : legacy) versions.try_emplace(std::string(key), std::move(version));
  return versions;
}

std::string yarnSpecName(std::string_view spec) {
  std::string s = unquote(spec);
  std::string_view v = s;
  // yarnLock cuts a header such as "a@^1, a@^2" at the comma, which leaves a lone quote on each
  // half. unquote removes matching pairs only, so the loops below take these off.
  auto isQuote = [](char c) { return c == '"' || c == '\''; };
  while (!v.empty() && isQuote(v.front())) v.remove_prefix(1);
  while (!v.empty() && isQuote(v.back())) v.remove_suffix(1);
  if (v.empty()) return "";
  // The cut at the colon comes before the search for the last @: "x@npm:@s/y@1" becomes "x@npm"
  // and gives x, where the full text would give "x@npm:@s/y".
  if (auto colon = v.find(':'); colon != std::string_view::npos && colon != 0) v = v.substr(0, colon);
  auto at = v.rfind('@');
  // An @ at position 0 belongs to a scope, so "@s/p" alone has no range and yields no name.
  if (at == std::string_view::npos || at == 0) return "";
  return std::string(v.substr(0, at));
}

std::optional<VersionMap> yarnLock(std::string_view content) {
  VersionMap versions;
  // Names from the current header, waiting for their version. The first version line empties the
  // list, so later indented lines are passed over until the next header.
  std::vector<std::string> current;
  for (const auto& line : lines(content)) {
    if (line.empty() || line.front() == '#') continue;
    if (line.front() != ' ') {
      current.clear();
      std::string_view header = trimSpace(line);
      if (!header.ends_with(':')) continue;
      header.remove_suffix(1);
      size_t start = 0;
      for (;;) {
        size_t comma = header.find(',', start);
        auto name = yarnSpecName(header.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (!name.empty()) current.push_back(std::move(name));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
      continue;
    }
    // Also skips the body of a header with no @ in it, such as "__metadata:", whose version line
    // must not be taken for a package's.
    if (current.empty()) continue;
    std::string_view body = trimSpace(line);
    if (!body.starts_with("version")) continue;
    std::string_view rest = trimSpace(body.substr(7));
    // The colon is optional, so version "1.0.0" and version: 1.0.0 both give 1.0.0.
    if (rest.starts_with(':')) rest = trimSpace(rest.substr(1));
    std::string version = unquote(rest);
    if (version.empty()) continue;
    // The first entry wins when a package is locked at several versions: a@^1 at 1.0.0 followed by
    // a@^2 at 2.0.0 leaves 1.0.0 for a.
    for (auto& name : current) versions.try_emplace(std::move(name), version);
    current.clear();
  }
  return versions;
}

// The choice turns on hit.path, not hit.map: a damaged package-lock.json has a path and no map,
// and returning there keeps yarn.lock and the unread locks from answering in its place. The map
// belongs to ctx, so the result must not outlive it.
NpmResolution npmResolution(readCtx& ctx, std::string_view manifest) {
  if (auto hit = ctx.lock(manifest, "package-lock.json", npmLock); !hit.path.empty()) return {hit.map, ""};
  if (auto hit = ctx.lock(manifest, "yarn.lock", yarnLock); !hit.path.empty()) return {hit.map, ""};
  if (auto p = ctx.exists(manifest, "pnpm-lock.yaml"); !p.empty()) return {nullptr, p};
  if (auto p = ctx.exists(manifest, "bun.lockb"); !p.empty()) return {nullptr, p};
  return {};
}

DepList readPackageJSON(readCtx& ctx, std::string_view manifest) {
  auto shape = npmDecodeManifest(ctx.read(manifest));
  if (!shape) return {};
  auto res = npmResolution(ctx, manifest);
  DepList out;
  auto add = [&](const std::pair<std::string, std::string>& member, bool dev) {
    pkgDep d;
    d.Name = member.first;
    d.Ecosystem = "npm";
    d.Constraint = member.second;
    if (res.map != nullptr)
      if (auto it = res.map->find(d.Name); it != res.map->end()) d.Resolved = it->second;
    d.Dev = dev;
    d.Manifest = std::string(manifest);
    // Set even when the constraint is exact; props decides whether it shows.
    d.LockUnread = res.unread;
    out.push_back(std::move(d));
  };
  for (const auto& m : shape->deps) add(m, false);
  // A package in both objects gives two entries. With dependencies added first, factsFor keeps
  // that constraint, and the non-dev entry clears dev.
  for (const auto& m : shape->devDeps) add(m, true);
  return out;
}

}  // namespace tarvo::manifestextractor
