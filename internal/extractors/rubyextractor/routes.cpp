// The Rails routes pass: every route file parsed once under the prefix that
// applies to it (the main file at the root, a drawn fragment under the
// prefix of its draw call, an engine's routes under its mount point), and
// the shape of every route fact the DSL walk emits.
#include "internal/extractors/rubyextractor/routes.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/log.h"
#include "internal/extractors/extcoverage/extcoverage.h"
#include "internal/extractors/rubyextractor/hooks.h"
#include "internal/extractors/rubyextractor/jsonapi.h"
#include "internal/extractors/sourceguard/sourceguard.h"
#include "internal/factpath/factpath.h"
#include "internal/railsnames/railsnames.h"

namespace tarvo::rubyextractor {
namespace {

// The state of one routes pass: every route file is parsed at most once,
// under the prefix of the first parse asked for it.
struct routesAssembly {
  std::string_view root;
  routeFormat format;
  jsonapiResolver* resolver = nullptr;
  const railsnames::Acronyms* acronyms = nullptr;
  std::set<std::string, std::less<>> visited;
  FactVec facts;
  CauseCounts unresolved;

  // The file's parse result; none when it was parsed (or tried) before or
  // cannot be read, which is never tried again.
  std::optional<routeFileResult> parse(const std::string& file, std::string_view prefix) {
    if (!visited.insert(file).second) return std::nullopt;
    base::Result<std::string> src = sourceguard::ReadSource(root, file);
    if (!src.ok()) {
      base::logf("[ruby-extractor] error reading route file {}: {}", file, src.error());
      return std::nullopt;
    }
    routeFileResult res = parseRouteFile(*src, file, prefix, format, resolver, acronyms);
    for (facts::Fact& f : res.facts) facts.push_back(std::move(f));
    res.facts.clear();
    for (const auto& [cause, n] : res.unresolved) unresolved[cause] += n;
    return res;
  }
};

// The engine route file a mount designates, or null.
const std::string* routesEngineFile(const routeMount& m, const PathMap& constants, const PathMap& engineRoutes) {
  auto c = constants.find(normalizeConstant(m.constant));
  if (c == constants.end()) return nullptr;
  auto r = engineRoutes.find(c->second);
  return r == engineRoutes.end() ? nullptr : &r->second;
}

}  // namespace

FactVec extractAllRoutes(std::string_view root, const std::vector<std::string>& files,
                         const railsnames::Acronyms* acronyms) {
  const routeFileIndex idx = indexRouteFiles(files);
  if (idx.allFiles.empty()) return {};

  jsonapiResolver resolver = newJsonapiResolver(root, files);
  routesAssembly a;
  a.root = root;
  a.format = jsonapiRouteFormat(root, files);
  a.resolver = &resolver;
  a.acronyms = acronyms;

  // Every route file's jsonapi declarations are known before any route is
  // walked, so a relationship can name a type declared further down.
  for (const std::string& f : idx.allFiles) {
    base::Result<std::string> src = sourceguard::ReadSource(root, f);
    if (!src.ok()) {
      base::logf("[ruby-extractor] error reading route file {}: {}", f, src.error());
      continue;
    }
    // Only jsonapi_resources calls declare types; a file without the word
    // is not parsed a second time.
    if (src->find("jsonapi_resources") != std::string::npos) collectJsonapiDeclarations(*src, resolver);
  }

  std::vector<routeMount> mounts;
  PathMap level;
  if (!idx.mainFile.empty()) {
    if (auto res = a.parse(idx.mainFile, "")) {
      level = std::move(res->draws);
      mounts = std::move(res->mounts);
    }
  }
  // Fragments drawn from fragments, level by level; the first drawing file
  // in this order gives a name its prefix.
  while (!level.empty()) {
    PathMap next;
    for (const auto& [name, prefix] : level) {
      auto drawn = idx.drawFiles.find(name);
      if (drawn == idx.drawFiles.end()) continue;
      for (const std::string& f : drawn->second) {
        auto res = a.parse(f, prefix);
        if (!res) continue;
        for (auto& [n, p] : res->draws) next.try_emplace(n, std::move(p));
        for (routeMount& m : res->mounts) mounts.push_back(std::move(m));
      }
    }
    level = std::move(next);
  }

  // Engines under their first mount; their own fragments and nested
  // engines one level deep, deeper ones fall to the leftovers.
  const PathMap constants = engineConstants(root, idx.engineRoutes, files);
  for (const routeMount& m : mounts) {
    const std::string* engineFile = routesEngineFile(m, constants, idx.engineRoutes);
    if (!engineFile) continue;
    auto res = a.parse(*engineFile, m.prefix);
    if (!res) continue;
    for (const auto& [name, prefix] : res->draws) {
      auto drawn = idx.drawFiles.find(name);
      if (drawn == idx.drawFiles.end()) continue;
      for (const std::string& f : drawn->second) a.parse(f, prefix);
    }
    for (const routeMount& nested : res->mounts) {
      if (const std::string* nestedFile = routesEngineFile(nested, constants, idx.engineRoutes)) {
        a.parse(*nestedFile, nested.prefix);
      }
    }
  }

  for (const std::string& f : idx.allFiles) a.parse(f, "");

  FactVec out = std::move(a.facts);
  extcoverage::Causes causes(a.unresolved.begin(), a.unresolved.end());
  const auto resolved = static_cast<int64_t>(out.size());
  if (auto cov = extcoverage::Fact(root, "ruby:routes", "rails_route_macro", resolved, causes)) {
    out.push_back(std::move(*cov));
  }
  return out;
}

void emit(routeWalker& w, std::string_view path, int line, const facts::Props& props) {
  facts::Fact f;
  f.kind = "route";
  f.name = path;
  f.file = w.file;
  f.line = line;
  f.props = props;
  f.AddRelation("declares", w.dir);
  if (props.get()) {
    if (const facts::Value* h = props->find("handler")) {
      if (const facts::Str* s = h->as_string(); s && !s->empty()) {
        std::string sym = railsnames::ControllerAction(s->view(), w.acronyms);
        if (!sym.empty()) f.AddRelation("handled_by", sym);
      }
    }
  }
  w.facts.push_back(std::move(f));
}

void emitDraw(routeWalker& w, std::string_view prefix, std::string_view name, int line) {
  facts::Fact f;
  f.kind = "route";
  std::string path(prefix);
  path += '/';
  path += name;
  f.name = path;
  f.file = w.file;
  f.line = line;
  facts::ValueMap& props = f.props.mut();
  props.set("method", "DRAW");
  props.set("framework", "rails");
  props.set("language", "ruby");
  props.set("delegate", name);
  w.facts.push_back(std::move(f));
}

void emitMount(routeWalker& w, std::string_view mountPrefix, std::string_view constant, int line) {
  facts::Fact f;
  f.kind = "route";
  std::string path(mountPrefix);
  path += '/';
  f.name = path;
  f.file = w.file;
  f.line = line;
  facts::ValueMap& props = f.props.mut();
  props.set("method", "MOUNT");
  props.set("framework", "rails");
  props.set("language", "ruby");
  props.set("mounts", constant);
  f.AddRelation("declares", w.dir);
  f.AddRelation("handled_by", normalizeConstant(constant));
  w.facts.push_back(std::move(f));
}

}  // namespace tarvo::rubyextractor
